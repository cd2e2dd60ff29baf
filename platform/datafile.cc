#include "platform/datafile.h"
#include "platform/sys.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/io.h"
#include "platform/lock.h"
#include "platform/tempfile.h"
#include "platform/failure.h"

namespace {

enum class Opening { Done, Missing, Refused, Again };

Opening OpenTarget(DataFile& D, bool CreateIfMissing, bool LookOnly) {
  struct stat St {};
  if (LStatIn(D.Folder, D.Last, St) == 0 && S_ISREG(St.st_mode) && HasNoWriteBit(St)) {
    D.Refusal = EACCES;
    return Opening::Refused;
  }
  // The name was resolved link by link, and is opened in the folder the
  // walk found: a link put there since is not followed.
  int Fd = -1;
  int Err = OpenNoWaitIn(D.Folder, D.Last, O_RDWR | O_NOFOLLOW, Fd);
  if (Err == ENOENT) {
    if (!CreateIfMissing) return Opening::Missing;
    if ((D.Refusal = FileMakingRefusal(D.Folder, D.Last)) != 0) return Opening::Refused;
    if (LookOnly) return Opening::Missing;  // it would be made here
    Err = OpenNoWaitIn(D.Folder, D.Last, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, Fd);
    if (Err == EEXIST) return Opening::Again;  // another node made it first
    if (Err == 0) {
      [[maybe_unused]] int Ignored = Sys.FChmod(Fd, NewFileModeIn(D.Folder, D.Last));
    }
  }
  if (Err != 0) {
    D.Refusal = Err;
    return Opening::Refused;
  }
  // A pipe or a device would hang the run, or feed it without end.
  if (Sys.FStat(Fd, &D.St) != 0 || !S_ISREG(D.St.st_mode)) {
    D.Refusal = D.St.st_mode == 0 ? errno : S_ISDIR(D.St.st_mode) ? EISDIR : EINVAL;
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
  return LStatIn(D.Folder, D.Last, Now) == 0 && SameInode(Now, D.St);
}

void CloseData(DataFile& D) {
  if (D.F.Fd >= 0) Sys.Close(D.F.Fd);
  D.F.Fd = -1;
}

void CloseFolder(DataFile& D) {
  if (D.Folder >= 0) Sys.Close(D.Folder);
  D.Folder = -1;
}

// Starts the save.  Started is false when there is no old file and no file
// can be made for the save (a folder that refuses new files, or is
// missing); nothing changes then.
Failure BeginSave(DataFile& D, bool& Started) {
  bool Existing = D.F.Fd >= 0;
  // A first save never replaces a file that another run made meanwhile:
  // that run's counts would be lost.
  int Err = StartSave(D.S, D.Folder, D.Last, Existing ? &D.St : nullptr, !Existing);
  Started = Err == 0;
  if (Started) return {};
  // With no old file, a file that cannot be made (a folder that refuses
  // it, or is not there) is the save that cannot start; with one, only a
  // full disk or the like refuses the temporary file, a run-time error.
  return Existing ? FailedErrno(Err, true) : Failure{};
}

// Writes the working copy in place of the old content and makes it
// durable, its rename noted in Syncs; Raced: another run's first save came
// first, and nothing changed.
Failure FinishSave(DataFile& D, bool& Raced, FolderSync& Syncs) {
  const std::size_t Size = D.Bytes.size();
  if (D.S.Way == SaveWay::InPlace) {
    // Only what the run changed is written: the spans ChangeBytes replaced
    // (those a cut left), and what lies past the loaded bytes.
    for (const DataFile::Span& C : D.Changed)
      if (C.Offset < Size)
        PutAt(D.S, D.Bytes.data() + C.Offset, std::min(C.Size, Size - C.Offset), C.Offset);
    if (Size > D.Loaded) PutAt(D.S, D.Bytes.data() + D.Loaded, Size - D.Loaded, D.Loaded);
  } else {
    PutAt(D.S, D.Bytes.data(), Size, 0);
  }
  return EndSave(D.S, Size, Syncs, Raced);
}

}  // namespace

DataOpen OpenDataFile(DataFile& D, const std::string& Name, bool CreateIfMissing,
                      bool LookOnly) {
  CloseFolder(D);  // of a file opened before, when a save goes round again
  D = DataFile{};
  if (!ResolveTrusted(Name, D.Target, D.Untrusted, &D.Folder, &D.Last))
    return DataOpen::Untrusted;
  D.F.Name = Name;
  while (true) {
    switch (OpenTarget(D, CreateIfMissing, LookOnly)) {
      case Opening::Missing: return DataOpen::Missing;
      case Opening::Refused: return DataOpen::Refused;
      case Opening::Again: continue;
      case Opening::Done: break;
    }
    int Lock = LockExclusive(D.F.Fd);
    if (Lock == EWOULDBLOCK) {
      CloseData(D);
      return DataOpen::StayedLocked;
    }
    if (Lock != 0 && !MeansNoLocks(Lock)) {
      D.LockFail = FailedErrno(Lock);
      CloseData(D);
      return DataOpen::LockFailed;
    }
    if (Lock != 0 || NameLeadsToOpenFile(D)) {  // a file system without locks
      // A second name that the sweep took from the file is one name fewer
      // for the choice of the save's way.
      if (!LookOnly && SweepStaleTemps(D.Folder, D.Last)) {
        struct stat Now {};
        if (Sys.FStat(D.F.Fd, &Now) == 0) D.St = Now;
      }
      return DataOpen::Opened;
    }
    CloseData(D);
  }
}

bool DataHoldsText(const DataFile& D) {
  std::string Head = HeadOf(D.F.Fd);
  return HoldsText(Head.data(), Head.size());
}

Failure LoadWhole(DataFile& D) {
  D.OldSize = static_cast<std::uint64_t>(D.St.st_size);
  D.Bytes.reserve(static_cast<std::size_t>(D.OldSize) + 64);  // room for a new record
  std::string Chunk(64 * 1024, '\0');
  std::size_t N = 0;
  do {
    if (int Err = ReadBlock(D.F, Chunk.data(), Chunk.size(), N)) return FailedErrno(Err);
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
    D.Changed.push_back({Offset, Within});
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

SaveRound SaveGoingRound(DataFile& D, const std::string& Name, FolderSync& Syncs,
                         const char* Step, const std::function<void()>& Begun,
                         const std::function<bool(DataFile&)>& Redo) {
  using End = SaveRound::End;
  bool Started = false;
  if (Failure Fail = BeginSave(D, Started)) return {End::Failed, Fail.At(Step)};
  if (!Started) return {End::CannotStart, {}};
  if (Begun) Begun();
  while (true) {
    bool Raced = false;
    if (Failure Fail = FinishSave(D, Raced, Syncs)) return {End::Failed, Fail.At(Step)};
    if (!Raced) return {};
    DataOpen Made = OpenDataFile(D, Name, false);
    if (Made != DataOpen::Opened) return {End::NotReopened, {}, Made};
    if (!Redo || !Redo(D)) return {End::NotRedone, {}};
    if (Failure Fail = BeginSave(D, Started)) return {End::Failed, Fail.At(Step)};
    // The file just opened is there to save over, or to rewrite in place.
    if (!Started) return {End::Failed, FailedWith(kErrAccessDenied).At(Step)};
  }
}

void DropDataFile(DataFile& D) {
  DropSave(D.S);
  CloseData(D);
  CloseFolder(D);
}

Failure ReleaseDataFile(DataFile& D, FolderSync& Syncs) {
  FolderSync None;
  int Ignored = 0;
  return ReleaseDataFile(D, Syncs, None, Ignored);
}

Failure ReleaseDataFile(DataFile& D, FolderSync& Syncs, FolderSync& Also, int& AlsoErr) {
  Failure Fail;
  int Err = 0;
  SyncFolders(Syncs, Also, Err, AlsoErr);
  if (Err != 0) Fail = FailedErrno(Err, true);
  // The file a save renamed into place has been locked since it was made:
  // a run that opens the new file waits here until this run has written
  // its display too.  Its bytes were synced before the rename, so a close
  // that reports an error takes nothing from the save.
  CloseSave(D.S);
  CloseData(D);
  CloseFolder(D);
  return Fail;
}
