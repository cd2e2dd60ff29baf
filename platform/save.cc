#include "platform/save.h"
#include "platform/sys.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include "platform/io.h"
#include "platform/signals.h"
#include "platform/walk.h"

// In a folder made append-only (chattr +a) no name can be removed or
// replaced: a temporary file could neither be renamed over the old file nor
// removed after, and every save would leave one behind for good.
bool FolderIsAppendOnly(int Folder, const std::string& Target) {
  int Fd = KeepAboveStd(Folder >= 0 ? SysOpenAt(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                    : SysOpen(FolderOf(Target).c_str(),
                                              O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Fd < 0) return false;  // a folder the run may not read: none known
  int Flags = 0;
  bool AppendOnly = Sys.GetInodeFlags(Fd, &Flags) == 0 && (Flags & FS_APPEND_FL) != 0;
  Sys.Close(Fd);
  return AppendOnly;
}

namespace {

// How many times each step of putting old bytes back is tried: a write
// that failed once may well go through the next time, and a file left
// neither old nor new is the one outcome a save must avoid.
constexpr int kPutBackTries = 3;

// Whether the folder of Target, a sticky one, will refuse this user the
// rename over Old.
bool RenameWillBeRefused(int Folder, const std::string& Target, const struct stat& Old) {
  struct stat Dir {};
  if ((Folder >= 0 ? Sys.FStat(Folder, &Dir) : Sys.Stat(FolderOf(Target).c_str(), &Dir)) != 0)
    return false;
  return RenameRefused(Dir.st_mode, Dir.st_uid, Old.st_uid, geteuid());
}


SaveFacts FactsOf(const Save& S, const struct stat* Old) {
  SaveFacts F;
  F.Old = Old != nullptr;
  F.Names = Old ? static_cast<unsigned long>(Old->st_nlink) : 1;
  F.RenameRefused = Old && RenameWillBeRefused(S.Folder, S.Target, *Old);
  F.AppendOnly = FolderIsAppendOnly(S.Folder, S.Target);
  return F;
}

// How making the temporary file went, from what it gave.
TempMade TempOutcome(bool Made, int Err, bool SameAccess) {
  if (!Made) return IsPermissionError(Err) ? TempMade::Refused : TempMade::Failed;
  return SameAccess ? TempMade::Made : TempMade::MadeWithoutAccess;
}

void Release(Save& S) {
  if (S.HoldsSignals) ReleaseSignals(S.HeldFrom);
  S.HoldsSignals = false;
}

void CloseOld(Save& S) {
  // Synced, or put back and synced: a close that reports an error takes
  // nothing from the file.
  if (S.Fd >= 0) Sys.Close(S.Fd);
  S.Fd = -1;
  Release(S);
}

// Opens the old file to write over it, for reading too (each write first
// keeps the bytes it replaces); it must still be the file the save began
// with.  Interrupts wait from here until the file is old or new again.
bool OpenOld(Save& S, const struct stat& Old, int& Err) {
  S.Fd = OpenNoWaitIn(S.Folder, S.Target, O_RDWR | O_NOFOLLOW);
  struct stat St {};
  int Failed = S.Fd < 0                         ? errno
               : Sys.FStat(S.Fd, &St) != 0      ? errno
               : !SameInode(St, Old)            ? ESTALE  // replaced meanwhile
                                                : 0;
  if (Failed != 0) {
    if (S.Fd >= 0) Sys.Close(S.Fd);
    S.Fd = -1;
    Err = Failed;
    return false;
  }
  S.Way = SaveWay::InPlace;
  S.OldSize = static_cast<std::uint64_t>(St.st_size);
  HoldSignals(S.HeldFrom);
  S.HoldsSignals = true;
  return true;
}

// Writes Size bytes at Offset over the old file, keeping first the old bytes
// they replace; bytes that stand there already are not written again.
bool WriteOver(Save& S, const char* Data, std::size_t Size, std::uint64_t Offset) {
  std::size_t Old = Offset < S.OldSize ? std::min<std::uint64_t>(Size, S.OldSize - Offset) : 0;
  std::string Was;
  if (!ReadAt(S.Fd, Offset, Old, Was)) return false;
  if (Was.size() == Size && Was.compare(0, Size, Data, Size) == 0) return true;
  if (!Was.empty()) S.Changes.push_back({Offset, std::move(Was)});
  return WriteAllAt(S.Fd, Data, Size, Offset);
}

template <typename Step>
bool Tried(Step Do) {
  for (int Try = 0; Try < kPutBackTries; ++Try)
    if (Do()) return true;
  return false;
}

// Puts back the old bytes, latest first (where two writes overlap, the
// oldest bytes win), and the old length, and syncs, so that readers find
// the old file whole; false where some of it could not be done.
bool PutBack(Save& S) {
  bool Whole = true;
  for (auto U = S.Changes.rbegin(); U != S.Changes.rend(); ++U)
    Whole = Tried([&] { return WriteAllAt(S.Fd, U->Was.data(), U->Was.size(), U->Offset); }) &&
            Whole;
  Whole = Tried([&] { return Sys.FTruncate(S.Fd, static_cast<off_t>(S.OldSize)) == 0; }) && Whole;
  Whole = Tried([&] { return Sys.FSync(S.Fd) == 0; }) && Whole;
  S.Changes.clear();
  return Whole;
}

Failure EndInPlace(Save& S, std::uint64_t Length) {
  if (!S.Fail && Length < S.OldSize) {
    // The bytes the cut takes are kept too, for a sync that fails.
    std::string Cut;
    if (!ReadAt(S.Fd, Length, static_cast<std::size_t>(S.OldSize - Length), Cut)) {
      S.Fail = FailedErrno(errno, true);
    } else {
      S.Changes.push_back({Length, std::move(Cut)});
      if (Sys.FTruncate(S.Fd, static_cast<off_t>(Length)) != 0) S.Fail = FailedErrno(errno, true);
    }
  }
  if (!S.Fail && Sys.FSync(S.Fd) != 0) S.Fail = FailedErrno(errno, true);
  if (S.Fail)
    S.Fail.Damaged = !PutBack(S);
  else
    NoteSaveKept();
  CloseOld(S);
  return S.Fail;
}

// A refused rename (a sticky folder, a file of another owner): the content
// of the finished temporary file goes over the old file instead.
Failure CopyOver(Save& S, std::uint64_t Length, const struct stat& Old) {
  TempFile New = S.Temp;
  S.Temp = TempFile{};
  int Err = 0;
  if (!OpenOld(S, Old, Err)) {
    DropTemp(New);
    return FailedErrno(Err, true);
  }
  std::string Chunk(64 * 1024, '\0');
  for (std::uint64_t At = 0; At < Length && !S.Fail;) {
    std::size_t Want = static_cast<std::size_t>(std::min<std::uint64_t>(Chunk.size(), Length - At));
    ssize_t N = Sys.PRead(New.Fd, Chunk.data(), Want, static_cast<off_t>(At));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      S.Fail = FailedErrno(N == 0 ? EIO : errno);
      break;
    }
    PutAt(S, Chunk.data(), static_cast<std::size_t>(N), At);
    At += static_cast<std::uint64_t>(N);
  }
  DropTemp(New);
  return EndInPlace(S, Length);
}

Failure EndNewFile(Save& S, std::uint64_t Length, FolderSync& Syncs, bool& Raced) {
  if (S.Fail) {
    DropTemp(S.Temp);
    return S.Fail;
  }
  int Err = RenameOver(S.Temp, S.Target, Syncs, S.First);
  if (Err == 0) return {};
  bool NotRenamed = !S.Temp.Name.empty();
  if (S.First && Err == EEXIST && NotRenamed) {
    DropTemp(S.Temp);
    Raced = true;
    return {};
  }
  bool Refused = IsPermissionError(Err) && NotRenamed;
  if (Refused && S.HadOld) return CopyOver(S, Length, S.Old);
  DropTemp(S.Temp);
  return Refused ? FailedWith(kErrAccessDenied) : FailedErrno(Err, true);
}

// The way WayOf chooses for Facts; where that is a new file, TryNewFile
// makes the temporary file (or only asks whether it could be made) and says
// how it went, which may turn the way.  Refused with Err set where there is
// none.
template <typename Step>
SaveWay ChooseWay(const SaveFacts& Facts, int& Err, Step TryNewFile) {
  SaveWay Way = WayOf(Facts, TempMade::NotTried);
  if (Way == SaveWay::Refused) Err = EPERM;  // no file made there could take the name
  if (Way == SaveWay::NewFile) Way = WayOf(Facts, TryNewFile());
  return Way;
}

}  // namespace

SaveWay StartSave(Save& S, const std::string& Target, int Folder, const struct stat* Old,
                  int& Err) {
  S = Save{};
  S.Target = Target;
  S.Folder = Folder;
  S.HadOld = Old != nullptr;
  if (Old) S.Old = *Old;
  SaveWay Way = ChooseWay(FactsOf(S, Old), Err, [&] {
    bool SameAccess = true;
    bool Made = MakeTemp(S.Temp, Target, Folder, Old, SameAccess, Err);
    return TempOutcome(Made, Err, SameAccess);
  });
  if (Way != SaveWay::NewFile && S.Temp.Fd >= 0) DropTemp(S.Temp);
  if (Way == SaveWay::InPlace && !OpenOld(S, *Old, Err)) Way = SaveWay::Refused;
  S.Way = Way;
  return Way;
}

SaveWay ForeseenWay(const std::string& Target, int Folder, const struct stat* Old, int& Err) {
  Save S;
  S.Target = Target;
  S.Folder = Folder;
  return ChooseWay(FactsOf(S, Old), Err, [&] {
    int Refusal = FileMakingRefusal(Target, Folder);
    if (Refusal != 0) Err = Refusal;
    return TempOutcome(Refusal == 0, Refusal, true);
  });
}

void PutAt(Save& S, const char* Data, std::size_t Size, std::uint64_t Offset) {
  if (S.Fail) return;
  bool Done = S.Way == SaveWay::InPlace ? WriteOver(S, Data, Size, Offset)
                                         : WriteAllAt(S.Temp.Fd, Data, Size, Offset);
  if (!Done) S.Fail = FailedErrno(errno, true);
}

Failure EndSave(Save& S, std::uint64_t Length, FolderSync& Syncs, bool& Raced) {
  Raced = false;
  if (S.Way == SaveWay::InPlace) return EndInPlace(S, Length);
  return EndNewFile(S, Length, Syncs, Raced);
}

void CloseSave(Save& S) {
  CloseTemp(S.Temp);
  CloseOld(S);
}

void DropSave(Save& S) {
  // A rewrite in place that a run left half done is put back, as an
  // interrupt would have waited for it to be, and a temporary file not
  // renamed yet goes.
  if (S.Way == SaveWay::InPlace && S.Fd >= 0) PutBack(S);
  CloseOld(S);
  if (S.Temp.Fd >= 0 || S.Temp.DirFd >= 0) DropTemp(S.Temp);
}
