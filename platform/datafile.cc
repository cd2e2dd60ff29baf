#include "platform/datafile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/runerror.h"

namespace {

bool LockWaiting(int Fd) {
  int Locked;
  while ((Locked = flock(Fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  return Locked == 0;
}

void LockFolder(DataFile& D) {
  int Fd = KeepAboveStd(open(FolderOf(D.Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Fd >= 0 && !LockWaiting(Fd)) {
    close(Fd);
    Fd = -1;
  }
  D.FolderLockFd = Fd;
}

enum class Opening { Done, Missing, Refused, Again };

Opening OpenTarget(DataFile& D, bool CreateIfMissing) {
  struct stat St {};
  if (stat(D.Target.c_str(), &St) == 0 && S_ISREG(St.st_mode) && HasNoWriteBit(St))
    return Opening::Refused;
  int Fd = OpenNoWait(D.Target, O_RDWR);
  if (Fd < 0 && errno == ENOENT) {
    if (!CreateIfMissing) return Opening::Missing;
    Fd = OpenNoWait(D.Target, O_RDWR | O_CREAT | O_EXCL);
    if (Fd < 0 && errno == EEXIST) return Opening::Again;  // another node made it first
  }
  if (Fd < 0) return Opening::Refused;
  // A pipe or a device would hang the run, or feed it without end.
  if (fstat(Fd, &D.St) != 0 || !S_ISREG(D.St.st_mode)) {
    close(Fd);
    return Opening::Refused;
  }
  D.F.Fd = Fd;
  return Opening::Done;
}

// With the file itself locked, a save by the run that held the lock before
// may have put a new file under the name: the lock on the old one guards
// nothing then.
bool LockedFileIsCurrent(DataFile& D) {
  if (!LockWaiting(D.F.Fd)) return true;  // no locks here at all: go on as DOS did
  struct stat Now {};
  return stat(D.Target.c_str(), &Now) == 0 && Now.st_dev == D.St.st_dev &&
         Now.st_ino == D.St.st_ino;
}

void CloseData(DataFile& D) {
  if (D.F.Fd >= 0) close(D.F.Fd);
  D.F.Fd = -1;
}

// The span of New that differs from the old bytes: for a count, the two
// bytes of one counter; for a new day, the last link slot and the new record.
void ChangedSpan(const std::string& Old, const std::string& New, std::size_t& First,
                 std::size_t& End) {
  First = 0;
  while (First < New.size() && First < Old.size() && New[First] == Old[First]) ++First;
  End = New.size();
  while (End > First && End <= Old.size() && New[End - 1] == Old[End - 1]) --End;
}

void RewriteInPlace(DataFile& D, const std::string& New, const char* Where) {
  SignalsHeld Held;
  int Fd = D.F.Fd;
  std::size_t First = 0, End = 0;
  ChangedSpan(D.Old, New, First, End);
  bool Written = WriteAllAt(Fd, New.data() + First, End - First, First);
  if (Written && New.size() < D.OldSize)
    Written = ftruncate(Fd, static_cast<off_t>(New.size())) == 0;
  if (Written && fsync(Fd) == 0) return;
  int Err = errno;
  // Put the old file back as it was: its bytes over the span, its length.
  std::size_t OldEnd = std::min(End, D.Old.size());
  if (OldEnd > First) WriteAllAt(Fd, D.Old.data() + First, OldEnd - First, First);
  [[maybe_unused]] int Ignored = ftruncate(Fd, static_cast<off_t>(D.OldSize));
  fsync(Fd);
  RunErrorErrno(Err, Where, true);
}

}  // namespace

DataOpen OpenDataFile(DataFile& D, const std::string& Name, bool CreateIfMissing) {
  D = DataFile{};
  D.Target = ResolveLinks(Name);
  D.F.Name = Name;
  LockFolder(D);
  if (D.FolderLockFd >= 0) SweepStaleTemps(D.Target);
  while (true) {
    switch (OpenTarget(D, CreateIfMissing)) {
      case Opening::Missing: return DataOpen::Missing;
      case Opening::Refused: return DataOpen::Refused;
      case Opening::Again: continue;
      case Opening::Done: break;
    }
    if (D.FolderLockFd >= 0) return DataOpen::Opened;
    if (LockedFileIsCurrent(D)) {
      SweepStaleTemps(D.Target);
      return DataOpen::Opened;
    }
    CloseData(D);
  }
}

void LoadWhole(DataFile& D, const char* Where) {
  D.OldSize = static_cast<std::uint64_t>(D.St.st_size);
  D.Old.reserve(static_cast<std::size_t>(D.OldSize));
  std::string Chunk(64 * 1024, '\0');
  while (std::size_t N = ReadBlock(D.F, Chunk.data(), Chunk.size(), Where))
    D.Old.append(Chunk, 0, N);
  D.OldSize = std::max<std::uint64_t>(D.OldSize, D.Old.size());
}

void LoadFirst(DataFile& D, std::size_t Count, const char* Where) {
  D.Old.assign(Count, '\0');
  ReadExactly(D.F, D.Old.data(), Count, Where);
  D.OldSize = std::max<std::uint64_t>(static_cast<std::uint64_t>(D.St.st_size), Count);
}

bool BeginSave(DataFile& D, const char* Where) {
  bool Existing = D.F.Fd >= 0;
  // Every name of a file with several must show the new count.
  if (Existing && D.St.st_nlink > 1) return D.InPlace = true;
  bool SameAccess = true;
  int Err = 0;
  if (!MakeTemp(D.Temp, D.Target, Existing ? &D.St : nullptr, SameAccess, Err)) {
    if (!IsPermissionError(Err)) RunErrorErrno(Err, Where, true);
    return D.InPlace = Existing;
  }
  if (!SameAccess) {
    DropTemp(D.Temp);
    D.InPlace = true;
  }
  return true;
}

void FinishSave(DataFile& D, const std::string& New, const char* Where) {
  if (D.InPlace) return RewriteInPlace(D, New, Where);
  if (!WriteAllAt(D.Temp.Fd, New.data(), New.size(), 0)) {
    int Err = errno;
    DropTemp(D.Temp);
    RunErrorErrno(Err, Where, true);
  }
  int Err = RenameOver(D.Temp, D.Target, Where);
  if (Err == 0) return;
  DropTemp(D.Temp);
  // A sticky folder, or a file of another owner: the old file takes the bytes.
  if (IsPermissionError(Err) && D.F.Fd >= 0) return RewriteInPlace(D, New, Where);
  RunErrorErrno(Err, Where, true);
}

void ReleaseDataFile(DataFile& D) {
  CloseData(D);
  if (D.FolderLockFd >= 0) close(D.FolderLockFd);
  D.FolderLockFd = -1;
}
