#include "platform/datafile.h"
#include "platform/sys.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/lock.h"
#include "platform/failure.h"
#include "platform/signals.h"

namespace {

enum class Opening { Done, Missing, Refused, Again };

Opening OpenTarget(DataFile& D, bool CreateIfMissing) {
  struct stat St {};
  if (StatIn(D.Folder, D.Target, St) && S_ISREG(St.st_mode) && HasNoWriteBit(St))
    return Opening::Refused;
  // The name was resolved link by link, and is opened in the folder the
  // walk found: a link put there since is not followed.
  int Fd = OpenNoWaitIn(D.Folder, D.Target, O_RDWR | O_NOFOLLOW);
  if (Fd < 0 && errno == ENOENT) {
    if (!CreateIfMissing) return Opening::Missing;
    Fd = OpenNoWaitIn(D.Folder, D.Target, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (Fd < 0 && errno == EEXIST) return Opening::Again;  // another node made it first
    if (Fd >= 0 && D.Folder >= 0) {
      [[maybe_unused]] int Ignored = Sys.FChmod(Fd, NewFileModeIn(D.Folder));
    }
  }
  if (Fd < 0) return Opening::Refused;
  // A pipe or a device would hang the run, or feed it without end.
  if (Sys.FStat(Fd, &D.St) != 0 || !S_ISREG(D.St.st_mode)) {
    Sys.Close(Fd);
    return Opening::Refused;
  }
  D.F.Fd = Fd;
  return Opening::Done;
}

// A save by the run that held the lock before may have put a new file
// under the name: the lock on the old one guards nothing then.
bool NameLeadsToOpenFile(const DataFile& D) {
  struct stat Now {};
  return StatIn(D.Folder, D.Target, Now) && SameInode(Now, D.St);
}

void CloseData(DataFile& D) {
  if (D.F.Fd >= 0) Sys.Close(D.F.Fd);
  D.F.Fd = -1;
}

void CloseFolder(DataFile& D) {
  if (D.Folder >= 0) Sys.Close(D.Folder);
  D.Folder = -1;
}

// Writes only what the run changed: the spans ChangeBytes replaced and what
// it appended.  If a write fails, the old bytes and length are put back.
Failure RewriteInPlace(DataFile& D) {
  SignalsHeld Held;
  int Fd = D.F.Fd;
  // What lies on the disk past the loaded bytes (the rest of a file that was
  // read for its first block) is what a cut or an append there replaces: it
  // is kept, so that a failure puts it back too.
  std::string Tail;
  if (D.OldSize > D.Loaded &&
      !ReadAt(Fd, D.Loaded, static_cast<std::size_t>(D.OldSize - D.Loaded), Tail))
    return FailedErrno(errno);
  bool Written = true;
  for (const OldBytes& U : D.Changes)
    Written = Written && WriteAllAt(Fd, D.Bytes.data() + U.Offset, U.Was.size(), U.Offset);
  if (Written && D.Bytes.size() > D.Loaded)
    Written = WriteAllAt(Fd, D.Bytes.data() + D.Loaded, D.Bytes.size() - D.Loaded, D.Loaded);
  if (Written && D.Bytes.size() < D.OldSize)
    Written = Sys.FTruncate(Fd, static_cast<off_t>(D.Bytes.size())) == 0;
  if (Written && Sys.FSync(Fd) == 0) return {};
  int Err = errno;
  // No change lies in the tail: where it goes back among them is all one.
  if (!Tail.empty()) D.Changes.push_back({D.Loaded, std::move(Tail)});
  PutBackOld(Fd, D.Changes, D.OldSize);
  return FailedErrno(Err, true);
}

}  // namespace

DataOpen OpenDataFile(DataFile& D, const std::string& Name, bool CreateIfMissing,
                      bool LookOnly) {
  CloseFolder(D);  // of a file opened before, when a save goes round again
  D = DataFile{};
  if (!ResolveTrusted(Name, D.Target, D.Untrusted, &D.Folder)) return DataOpen::Untrusted;
  D.F.Name = Name;
  while (true) {
    switch (OpenTarget(D, CreateIfMissing)) {
      case Opening::Missing: return DataOpen::Missing;
      case Opening::Refused: return DataOpen::Refused;
      case Opening::Again: continue;
      case Opening::Done: break;
    }
    Locking Lock = LockExclusive(D.F.Fd);
    if (Lock == Locking::TimedOut) {
      CloseData(D);
      return DataOpen::StayedLocked;
    }
    if (Lock == Locking::Failed) {
      D.LockFail = FailedErrno(errno);
      CloseData(D);
      return DataOpen::LockFailed;
    }
    if (Lock == Locking::NoLocks || NameLeadsToOpenFile(D)) {
      if (!LookOnly) SweepStaleTemps(D.Target, D.Folder);
      return DataOpen::Opened;
    }
    CloseData(D);
  }
}

Failure LoadWhole(DataFile& D) {
  D.OldSize = static_cast<std::uint64_t>(D.St.st_size);
  D.Bytes.reserve(static_cast<std::size_t>(D.OldSize) + 64);  // room for a new record
  std::string Chunk(64 * 1024, '\0');
  std::size_t N = 0;
  do {
    if (Failure Fail = ReadBlock(D.F, Chunk.data(), Chunk.size(), N)) return Fail;
    D.Bytes.append(Chunk, 0, N);
  } while (N > 0);
  D.Loaded = D.Bytes.size();
  D.OldSize = std::max<std::uint64_t>(D.OldSize, D.Loaded);
  return {};
}

Failure LoadFirst(DataFile& D, std::size_t Count) {
  D.Bytes.assign(Count, '\0');
  if (Failure Fail = ReadExactly(D.F, D.Bytes.data(), Count)) return Fail;
  D.Loaded = Count;
  D.OldSize = std::max<std::uint64_t>(static_cast<std::uint64_t>(D.St.st_size), Count);
  return {};
}

void ChangeBytes(DataFile& D, std::size_t Offset, const std::string& New) {
  std::size_t Have = std::min(D.Loaded, D.Bytes.size());
  std::size_t Within = Offset < Have ? std::min(New.size(), Have - Offset) : 0;
  if (Within > 0 && D.Bytes.compare(Offset, Within, New, 0, Within) != 0)
    D.Changes.push_back({Offset, D.Bytes.substr(Offset, Within)});
  if (Offset + New.size() > D.Bytes.size()) D.Bytes.resize(Offset + New.size());
  D.Bytes.replace(Offset, New.size(), New);
}

void CutBytes(DataFile& D, std::size_t Size) {
  // The bytes cut off stay on the disk until the save; a save in place that
  // fails puts back the old length and bytes.
  if (Size < D.Bytes.size()) D.Bytes.resize(Size);
}

void ReplaceBytes(DataFile& D, const std::string& New) {
  ChangeBytes(D, 0, New);
  CutBytes(D, New.size());
}

Failure BeginSave(DataFile& D, bool& Started) {
  bool Existing = D.F.Fd >= 0;
  int Err = 0;
  Started = true;
  switch (StartSave(D.Temp, D.Target, D.Folder, Existing ? &D.St : nullptr, Err)) {
    case SaveWay::NewFile: return {};
    case SaveWay::InPlace: D.InPlace = true; return {};
    case SaveWay::Refused: break;
  }
  // With no old file, a file that cannot be made (a folder that refuses
  // it, or is not there) is the save that cannot start; with one, only a
  // full disk or the like refuses the temporary file, a run-time error.
  Started = false;
  return Existing ? FailedErrno(Err, true) : Failure{};
}

Failure FinishSave(DataFile& D, SaveEnd& End, FolderSync& Syncs) {
  End = SaveEnd::Saved;
  if (D.InPlace) return RewriteInPlace(D);
  if (!WriteAllAt(D.Temp.Fd, D.Bytes.data(), D.Bytes.size(), 0)) {
    int Err = errno;
    DropTemp(D.Temp);
    return FailedErrno(Err, true);
  }
  bool First = D.F.Fd < 0;
  // A first save never replaces a file that another run made meanwhile:
  // that run's counts would be lost.
  int Err = RenameOver(D.Temp, D.Target, Syncs, First);
  if (Err == 0) return {};
  if (First && Err == EEXIST && !D.Temp.Name.empty()) {
    DropTemp(D.Temp);
    End = SaveEnd::Raced;
    return {};
  }
  bool Refused = IsPermissionError(Err) && !D.Temp.Name.empty();
  DropTemp(D.Temp);
  if (!Refused) return FailedErrno(Err, true);
  // A sticky folder, or a file of another owner: the old file takes the bytes.
  if (!First) return RewriteInPlace(D);
  return FailedWith(kErrAccessDenied);
}

SaveRound SaveGoingRound(DataFile& D, const std::string& Name, FolderSync& Syncs,
                         const char* Step, const std::function<void()>& Begun,
                         const std::function<bool(DataFile&)>& Redo) {
  using End = SaveRound::End;
  bool Started = false;
  if (Failure Fail = BeginSave(D, Started)) return {End::Failed, Fail.At(Step)};
  if (!Started) return {End::CannotStart, {}};
  if (Begun) Begun();
  while (true) {
    SaveEnd Ended = SaveEnd::Saved;
    if (Failure Fail = FinishSave(D, Ended, Syncs)) return {End::Failed, Fail.At(Step)};
    if (Ended == SaveEnd::Saved) return {};
    DataOpen Made = OpenDataFile(D, Name, false);
    if (Made != DataOpen::Opened) return {End::NotReopened, {}, Made};
    if (!Redo || !Redo(D)) return {End::NotRedone, {}};
    if (Failure Fail = BeginSave(D, Started)) return {End::Failed, Fail.At(Step)};
    // The file just opened is there to save over, or to rewrite in place.
    if (!Started) return {End::Failed, FailedWith(kErrAccessDenied).At(Step)};
  }
}

void DropDataFile(DataFile& D) {
  if (D.Temp.Fd >= 0) Sys.Close(D.Temp.Fd);
  if (D.Temp.DirFd >= 0) Sys.Close(D.Temp.DirFd);
  D.Temp.Fd = D.Temp.DirFd = -1;
  CloseData(D);
  CloseFolder(D);
}

Failure ReleaseDataFile(DataFile& D, FolderSync& Syncs) {
  Failure Fail;
  if (int Err = SyncFolder(Syncs); Err != 0) Fail = FailedErrno(Err, true);
  // The file a save renamed into place has been locked since it was made:
  // a run that opens the new file waits here until this run has written
  // its display too.  Its bytes were synced before the rename, so a close
  // that reports an error takes nothing from the save.
  CloseTemp(D.Temp);
  CloseData(D);
  CloseFolder(D);
  return Fail;
}
