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
bool FolderIsAppendOnly(int Folder, const std::string& Name) {
  int Fd = KeepAboveStd(
      SysOpenAt(Folder, FolderOf(Name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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

// Whether the folder of Name, a sticky one, will refuse this user the
// rename over Old.
bool RenameWillBeRefused(int Folder, const std::string& Name, const struct stat& Old) {
  struct stat Dir {};
  if (Sys.FStatAt(Folder, FolderPartOf(Name).c_str(), &Dir, AT_EMPTY_PATH) != 0) return false;
  return RenameRefused(Dir.st_mode, Dir.st_uid, Old.st_uid, geteuid());
}

SaveFacts FactsOf(int Folder, const std::string& Name, const struct stat* Old, bool First) {
  SaveFacts F;
  F.Old = Old != nullptr;
  F.Names = Old ? static_cast<unsigned long>(Old->st_nlink) : 1;
  F.RenameRefused = Old && RenameWillBeRefused(Folder, Name, *Old);
  F.AppendOnly = FolderIsAppendOnly(Folder, Name);
  F.First = First;
  return F;
}

// How making the temporary file went, from what it gave (Err, 0 where it
// was made).
SaveStep TempOutcome(int Err, bool SameAccess) {
  if (Err != 0) return IsPermissionError(Err) ? SaveStep::Refused : SaveStep::Failed;
  return SameAccess ? SaveStep::Made : SaveStep::MadeWithoutAccess;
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
// with.  Interrupts wait from here until the file is old or new again.  0,
// or the errno.
int OpenOld(Save& S) {
  struct stat St {};
  int Failed = OpenNoWaitIn(S.Folder, S.Name, O_RDWR | O_NOFOLLOW, S.Fd);
  if (Failed == 0)
    Failed = Sys.FStat(S.Fd, &St) != 0 ? errno
             : !SameInode(St, S.Old)   ? ESTALE  // replaced meanwhile
                                       : 0;
  if (Failed != 0) {
    if (S.Fd >= 0) Sys.Close(S.Fd);
    S.Fd = -1;
    return Failed;
  }
  S.OldSize = static_cast<std::uint64_t>(St.st_size);
  HoldSignals(S.HeldFrom);
  S.HoldsSignals = true;
  return 0;
}

// Sets the save's way, the one place that does: WayOf's answer for the
// save's facts after Step.  A way other than a new file lets the temporary
// file go; a rewrite in place opens the old file, and where it cannot the
// save has no way.  0, or the errno of that opening.
int TakeWay(Save& S, SaveStep Step) {
  SaveWay Way = WayOf(S.Facts, Step);
  if (Way != SaveWay::NewFile && S.Temp.Fd >= 0) DropTemp(S.Temp);
  int Err = Way == SaveWay::InPlace ? OpenOld(S) : 0;
  S.Way = Err == 0 ? Way : SaveWay::Refused;
  return Err;
}

// Writes Size bytes at Offset over the old file, keeping first the old bytes
// they replace; bytes that stand there already are not written again.
// 0, or the errno.
int WriteOver(Save& S, const char* Data, std::size_t Size, std::uint64_t Offset) {
  std::size_t Old = Offset < S.OldSize ? std::min<std::uint64_t>(Size, S.OldSize - Offset) : 0;
  std::string Was;
  if (int Err = ReadAt(S.Fd, Offset, Old, Was)) return Err;
  if (Was.size() == Size && Was.compare(0, Size, Data, Size) == 0) return 0;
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
    Whole = Tried([&] { return WriteAllAt(S.Fd, U->Was.data(), U->Was.size(), U->Offset) == 0; }) &&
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
    if (int Err = ReadAt(S.Fd, Length, static_cast<std::size_t>(S.OldSize - Length), Cut)) {
      S.Fail = FailedErrno(Err, true);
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

// The content of the finished temporary file New goes over the old file,
// which TakeWay opened.
Failure CopyOver(Save& S, std::uint64_t Length, TempFile& New) {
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
  int Err = RenameOver(S.Temp, S.Name, Syncs, S.Facts.First);
  if (Err == 0) return {};
  bool NotRenamed = !S.Temp.Name.empty();
  if (S.Facts.First && Err == EEXIST && NotRenamed) {
    DropTemp(S.Temp);
    Raced = true;
    return {};
  }
  if (!IsPermissionError(Err) || !NotRenamed) {
    DropTemp(S.Temp);
    return FailedErrno(Err, true);
  }
  // The folder refused the rename after all: the way is asked again.
  TempFile New = S.Temp;
  S.Temp = TempFile{};
  Err = TakeWay(S, SaveStep::RenameRefused);
  if (S.Way == SaveWay::InPlace) return CopyOver(S, Length, New);
  DropTemp(New);
  return Err != 0 ? FailedErrno(Err, true) : FailedWith(kErrAccessDenied);
}

// The first step of a save by WayOf's first answer for Facts: where that
// is a new file, TryNewFile makes the temporary file (or only asks whether
// it could be made) and says how it went.  Err: why there is no way, where
// WayOf or TryNewFile says so.
template <typename Step>
SaveStep FirstStep(const SaveFacts& Facts, int& Err, Step TryNewFile) {
  SaveWay Way = WayOf(Facts, SaveStep::NotTried);
  if (Way == SaveWay::Refused) Err = EPERM;  // no file made there could take the name
  return Way == SaveWay::NewFile ? TryNewFile() : SaveStep::NotTried;
}

}  // namespace

int StartSave(Save& S, int Folder, const std::string& Name, const struct stat* Old, bool First) {
  S = Save{};
  S.Folder = Folder;
  S.Name = Name;
  if (Old) S.Old = *Old;
  S.Facts = FactsOf(Folder, Name, Old, First);
  int Err = 0;
  SaveStep Step = FirstStep(S.Facts, Err, [&] {
    bool SameAccess = true;
    Err = MakeTemp(S.Temp, Folder, Name, Old, SameAccess);
    return TempOutcome(Err, SameAccess);
  });
  int OpenErr = TakeWay(S, Step);
  if (S.Way != SaveWay::Refused) return 0;
  return OpenErr != 0 ? OpenErr : Err;
}

int ForeseenRefusal(int Folder, const std::string& Name, const struct stat* Old, bool First) {
  SaveFacts Facts = FactsOf(Folder, Name, Old, First);
  int Err = 0;
  SaveStep Step = FirstStep(Facts, Err, [&] {
    Err = FileMakingRefusal(Folder, Name);
    return TempOutcome(Err, true);
  });
  return WayOf(Facts, Step) == SaveWay::Refused ? Err : 0;
}

void PutAt(Save& S, const char* Data, std::size_t Size, std::uint64_t Offset) {
  if (S.Fail) return;
  int Err = S.Way == SaveWay::InPlace ? WriteOver(S, Data, Size, Offset)
                                      : WriteAllAt(S.Temp.Fd, Data, Size, Offset);
  if (Err != 0) S.Fail = FailedErrno(Err, true);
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
