#include "platform/files.h"
#include "platform/sys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/failure.h"
#include "platform/signals.h"

namespace {

// Writes the old file over from its first byte; Commit cuts it to the new
// length, so the file is never empty on the way.  It is opened for reading
// too: each write first keeps the old bytes it replaces.
bool OpenInPlace(OutFile& F, int& Err) {
  F.Fd = OpenNoWaitIn(F.Folder, F.Target, O_RDWR | O_NOFOLLOW);
  struct stat St {};
  if (F.Fd >= 0 && Sys.FStat(F.Fd, &St) != 0) {
    Sys.Close(F.Fd);
    F.Fd = -1;
  }
  if (F.Fd < 0) Err = errno;
  F.InPlace = F.Fd >= 0;
  F.OldSize = static_cast<std::uint64_t>(St.st_size);
  if (F.InPlace && !F.HoldsSignals) {
    HoldSignals(F.HeldFrom);
    F.HoldsSignals = true;
  }
  return F.Fd >= 0;
}

// Reads the old bytes from Offset up to the old length, at most Size of them.
bool OldBytesAt(const OutFile& F, std::uint64_t Offset, std::size_t Size, std::string& Was) {
  std::size_t Old = Offset < F.OldSize ? std::min<std::uint64_t>(Size, F.OldSize - Offset) : 0;
  return ReadAt(F.Fd, Offset, Old, Was);
}

// Writes Size bytes at Offset over the old file, keeping first the old bytes
// they replace; bytes that stand there already are not written again.
bool WriteOver(OutFile& F, const char* Data, std::size_t Size, std::uint64_t Offset) {
  std::string Was;
  if (!OldBytesAt(F, Offset, Size, Was)) return false;
  if (Was.size() == Size && Was.compare(0, Size, Data, Size) == 0) return true;
  if (!Was.empty()) F.Changes.push_back({Offset, std::move(Was)});
  return WriteAllAt(F.Fd, Data, Size, Offset);
}

// A failed write is kept, and what follows is dropped: the drawing code
// writes on, and whoever commits the file learns of the failure.
void Flush(OutFile& F) {
  if (!F.Failed) {
    bool Done = F.IsStd || !F.InPlace ? WriteAllAt(F.Fd, F.Buf.data(), F.Used, UINT64_MAX)
                                      : WriteOver(F, F.Buf.data(), F.Used, F.Written);
    if (!Done) F.Failed = FailedErrno(errno, true);
  }
  F.Written += F.Used;
  F.Used = 0;
}

// A refused rename (a sticky folder, a file of another owner): the content
// of the finished temporary file goes over the old file instead.
Failure CopyOver(OutFile& F) {
  int Err = 0;
  if (!OpenInPlace(F, Err)) {
    DropTemp(F.Temp);
    return FailedErrno(Err, true);
  }
  std::string Chunk(64 * 1024, '\0');
  std::uint64_t At = 0;
  while (true) {
    ssize_t N = Sys.PRead(F.Temp.Fd, Chunk.data(), Chunk.size(), static_cast<off_t>(At));
    if (N < 0 && errno == EINTR) continue;
    if (N == 0) break;
    if (N < 0 || !WriteOver(F, Chunk.data(), static_cast<std::size_t>(N), At)) {
      Err = errno;
      DropTemp(F.Temp);
      F.Written = At;
      return FailedErrno(Err, N >= 0);
    }
    At += static_cast<std::uint64_t>(N);
  }
  DropTemp(F.Temp);
  F.Written = At;
  return {};
}

// Whether the folder of Target, a sticky one, will refuse this user the
// rename over Old.
bool RenameWillBeRefused(int Folder, const std::string& Target, const struct stat& Old) {
  struct stat Dir {};
  if ((Folder >= 0 ? Sys.FStat(Folder, &Dir) : Sys.Stat(FolderOf(Target).c_str(), &Dir)) != 0) return false;
  return RenameRefused(Dir.st_mode, Dir.st_uid, Old.st_uid, geteuid());
}

// In a folder made append-only (chattr +a) no name can be removed or
// replaced: a temporary file could neither be renamed over the old file nor
// removed after, and every save would leave one behind for good.
bool AppendOnlyFolder(int Folder, const std::string& Target) {
  int Fd = KeepAboveStd(Folder >= 0 ? SysOpenAt(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                    : SysOpen(FolderOf(Target).c_str(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Fd < 0) return false;  // a folder the run may not read: none known
  int Flags = 0;
  bool AppendOnly = ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0 && (Flags & FS_APPEND_FL) != 0;
  Sys.Close(Fd);
  return AppendOnly;
}

}  // namespace

bool ReadAt(int Fd, std::uint64_t Offset, std::size_t Size, std::string& Bytes) {
  Bytes.assign(Size, '\0');
  for (std::size_t Got = 0; Got < Size;) {
    ssize_t N = Sys.PRead(Fd, Bytes.data() + Got, Size - Got, static_cast<off_t>(Offset + Got));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      if (N == 0) errno = EIO;  // the file is shorter than it was
      return false;
    }
    Got += static_cast<std::size_t>(N);
  }
  return true;
}

void PutBackOld(int Fd, const std::vector<OldBytes>& Changes, std::uint64_t OldSize) {
  for (auto U = Changes.rbegin(); U != Changes.rend(); ++U)
    WriteAllAt(Fd, U->Was.data(), U->Was.size(), U->Offset);
  [[maybe_unused]] int Ignored = Sys.FTruncate(Fd, static_cast<off_t>(OldSize));
  Sys.FSync(Fd);
}

bool HasNoWriteBit(const struct stat& St) {
  return (St.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool IsPermissionError(int Err) { return Err == EACCES || Err == EPERM; }

int OpenNoWait(const std::string& Path, int Flags) { return OpenNoWaitIn(-1, Path, Flags); }

int OpenNoWaitIn(int Folder, const std::string& Path, int Flags) {
  Flags |= O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int Fd = KeepAboveStd(Folder < 0 ? SysOpen(Path.c_str(), Flags, 0666)
                                   : SysOpenAt(Folder, BaseOf(Path).c_str(), Flags, 0666));
  if (Fd >= 0) fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  return Fd;
}

bool StatIn(int Folder, const std::string& Path, struct stat& St) {
  return Folder < 0 ? Sys.LStat(Path.c_str(), &St) == 0
                    : Sys.FStatAt(Folder, BaseOf(Path).c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0;
}

SaveWay StartSave(TempFile& T, const std::string& Target, int Folder, const struct stat* Old,
                  int& Err) {
  SaveFacts F;
  F.Old = Old != nullptr;
  F.Names = Old ? static_cast<unsigned long>(Old->st_nlink) : 1;
  F.RenameRefused = Old && RenameWillBeRefused(Folder, Target, *Old);
  F.AppendOnly = AppendOnlyFolder(Folder, Target);
  SaveWay Way = WayOf(F, TempMade::NotTried);
  if (Way == SaveWay::Refused) Err = EPERM;  // no file can be made there that could take the name
  if (Way != SaveWay::NewFile) return Way;
  bool SameAccess = true;
  TempMade Made = TempMade::Made;
  if (!MakeTemp(T, Target, Folder, Old, SameAccess, Err))
    Made = IsPermissionError(Err) ? TempMade::Refused : TempMade::Failed;
  else if (!SameAccess)
    Made = TempMade::MadeWithoutAccess;
  Way = WayOf(F, Made);
  if (Way != SaveWay::NewFile && T.Fd >= 0) DropTemp(T);
  return Way;
}

Failure PutInPlace(TempFile& T, const std::string& Target, FolderSync& Syncs, bool& Refused) {
  Refused = false;
  int Err = RenameOver(T, Target, Syncs);
  if (Err == 0) return {};
  Refused = IsPermissionError(Err) && !T.Name.empty();
  if (Refused) return {};
  DropTemp(T);
  return FailedErrno(Err, true);
}

bool WriteAllAt(int Fd, const char* Data, std::size_t Size, std::uint64_t Offset) {
  while (Size > 0) {
    ssize_t N = Offset == UINT64_MAX ? Sys.Write(Fd, Data, Size)
                                     : Sys.PWrite(Fd, Data, Size, static_cast<off_t>(Offset));
    if (N < 0 && errno == EINTR) continue;
    if (N == 0) errno = ENOSPC;
    if (N <= 0) return false;
    Data += N;
    Size -= static_cast<std::size_t>(N);
    if (Offset != UINT64_MAX) Offset += static_cast<std::uint64_t>(N);
  }
  return true;
}

bool OpenForReading(File& F, const std::string& Path, int& Err, bool RegularOnly) {
  // Path may be F.Name itself: it is copied before F is made anew.
  std::string Name = Path;
  F = File{};
  F.Name = Name;
  if (Name.empty()) {
    F.Fd = STDIN_FILENO;
    F.IsStd = true;
    if (fcntl(STDIN_FILENO, F_GETFD) >= 0) return true;
    Err = EBADF;
    F.Fd = -1;
    return false;
  }
  std::string Target;
  int Folder = -1;
  bool KernelLink = false;
  if (!ResolveTrusted(Name, Target, F.Untrusted, &Folder, &KernelLink)) {
    Err = ELOOP;
    return false;
  }
  // A pipe is waited for here, its writer being what the run reads; unless
  // only a regular file will do, and then nothing is waited for.
  const int Flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (KernelLink ? 0 : O_NOFOLLOW) |
                    (RegularOnly ? O_NONBLOCK : 0);
  F.Fd = KeepAboveStd(Folder >= 0 ? SysOpenAt(Folder, BaseOf(Target).c_str(), Flags)
                                  : SysOpen(Target.c_str(), Flags));
  if (Folder >= 0) {
    int Kept = errno;
    Sys.Close(Folder);
    errno = Kept;
  }
  struct stat St {};
  if (F.Fd >= 0 && Sys.FStat(F.Fd, &St) == 0 &&
      (S_ISDIR(St.st_mode) || (RegularOnly && !S_ISREG(St.st_mode)))) {
    Sys.Close(F.Fd);
    F.Fd = -1;
    errno = S_ISDIR(St.st_mode) ? EISDIR : EINVAL;
  }
  if (F.Fd < 0) Err = errno;
  return F.Fd >= 0;
}

Failure ReadBlock(File& F, void* Buf, std::size_t Count, std::size_t& Got) {
  Got = 0;
  if (F.Fd < 0) return FailedWith(kErrFileNotOpen);
  auto* Out = static_cast<std::uint8_t*>(Buf);
  Got = std::min(Count, F.Pushback.size());
  std::copy_n(F.Pushback.begin(), Got, Out);
  F.Pushback.erase(0, Got);
  while (Got < Count) {
    ssize_t N = Sys.Read(F.Fd, Out + Got, Count - Got);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return FailedErrno(errno);
    if (N == 0) break;
    Got += static_cast<std::size_t>(N);
  }
  return {};
}

Failure ReadExactly(File& F, void* Buf, std::size_t Count) {
  std::size_t Got = 0;
  Failure Fail = ReadBlock(F, Buf, Count, Got);
  if (!Fail && Got != Count) Fail = FailedWith(kErrReadPastEnd);
  return Fail;
}

void Rewind(File& F, const std::uint8_t* AlreadyRead, std::size_t Count) {
  F.Pushback.insert(0, reinterpret_cast<const char*>(AlreadyRead), Count);
}

Failure CloseFile(File& F) {
  if (F.Fd < 0) return FailedWith(kErrFileNotOpen);
  int Fd = F.Fd;
  F.Fd = -1;
  if (!F.IsStd && Sys.Close(Fd) != 0) return FailedErrno(errno);
  return {};
}

namespace {

int ReadToEnd(int Fd, std::string& Bytes) {
  char Chunk[65536];
  while (true) {
    ssize_t N = Sys.Read(Fd, Chunk, sizeof Chunk);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return errno;
    if (N == 0) return 0;
    Bytes.append(Chunk, static_cast<std::size_t>(N));
  }
}

}  // namespace

int ReadWholeFile(const std::string& Path, std::string& Bytes, bool RegularOnly) {
  bool FromStdin = Path.empty();
  // A pipe may be waited for; what must be a regular file is not.
  int Flags = O_RDONLY | O_CLOEXEC | (RegularOnly ? O_NONBLOCK : 0);
  int Fd = FromStdin ? STDIN_FILENO : KeepAboveStd(SysOpen(Path.c_str(), Flags));
  if (Fd < 0) return errno;
  struct stat St {};
  int Err = Sys.FStat(Fd, &St) != 0              ? errno
            : S_ISDIR(St.st_mode)            ? EISDIR
            : RegularOnly && !S_ISREG(St.st_mode) ? EINVAL
                                             : 0;
  if (Err == 0 && RegularOnly) fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  if (Err == 0) Err = ReadToEnd(Fd, Bytes);
  if (!FromStdin) Sys.Close(Fd);
  return Err;
}

bool SameFile(const std::string& A, const std::string& B) {
  if (A.empty() || B.empty()) return false;
  std::string RealA = ResolveLinks(A), RealB = ResolveLinks(B);
  struct stat StA {}, StB {};
  bool HaveA = Sys.Stat(RealA.c_str(), &StA) == 0, HaveB = Sys.Stat(RealB.c_str(), &StB) == 0;
  if (HaveA || HaveB) return HaveA && HaveB && SameInode(StA, StB);
  return BaseOf(RealA) == BaseOf(RealB) && Sys.Stat(FolderOf(RealA).c_str(), &StA) == 0 &&
         Sys.Stat(FolderOf(RealB).c_str(), &StB) == 0 && SameInode(StA, StB);
}

bool CreateAnew(OutFile& F, std::string Name, std::size_t BufSize, int& Err) {
  F = OutFile{};
  F.Buf.resize(BufSize);
  if (Name.empty()) {
    F.Fd = STDOUT_FILENO;
    F.IsStd = true;
    return true;
  }
  if (!ResolveTrusted(Name, F.Target, F.Untrusted, &F.Folder)) {
    Err = ELOOP;
    return false;
  }
  struct stat St {};
  bool Exists = StatIn(F.Folder, F.Target, St);
  if (Exists && S_ISDIR(St.st_mode)) {
    Err = EISDIR;
    return false;
  }
  if (Exists && !S_ISREG(St.st_mode)) {
    // A device or a pipe; a pipe that nobody reads is refused, not waited on.
    F.Fd = OpenNoWaitIn(F.Folder, F.Target, O_WRONLY | O_NOFOLLOW);
    if (F.Fd < 0) Err = errno;
    return F.Fd >= 0;
  }
  bool Writable = F.Folder < 0 ? access(F.Target.c_str(), W_OK) == 0
                                : faccessat(F.Folder, BaseOf(F.Target).c_str(), W_OK, 0) == 0;
  if (Exists && (HasNoWriteBit(St) || !Writable)) {
    Err = EACCES;
    return false;
  }
  switch (StartSave(F.Temp, F.Target, F.Folder, Exists ? &St : nullptr, Err)) {
    case SaveWay::Refused: return false;
    case SaveWay::InPlace: return OpenInPlace(F, Err);
    case SaveWay::NewFile: break;
  }
  F.Fd = F.Temp.Fd;
  return true;
}

void WriteOut(OutFile& F, const char* Bytes, std::size_t Size) {
  for (std::size_t At = 0; At < Size;) {
    std::size_t Take = std::min(F.Buf.size() - F.Used, Size - At);
    std::memcpy(F.Buf.data() + F.Used, Bytes + At, Take);
    F.Used += Take;
    At += Take;
    if (F.Used == F.Buf.size()) Flush(F);
  }
}

char* Room(OutFile& F, std::size_t Size) {
  if (Size > F.Buf.size()) return nullptr;
  if (F.Buf.size() - F.Used < Size) Flush(F);
  return F.Buf.data() + F.Used;
}

void Keep(OutFile& F, std::size_t Size) {
  F.Used += Size;
  if (F.Used == F.Buf.size()) Flush(F);
}

bool CreateReplacing(OutFile& F, const std::string& Name, std::size_t BufSize, int& Err) {
  F = OutFile{};
  F.Buf.resize(BufSize);
  F.Target = Name;
  F.NeverInPlace = true;
  bool SameAccess = true;
  if (!MakeTemp(F.Temp, Name, -1, nullptr, SameAccess, Err)) return false;
  F.Fd = F.Temp.Fd;
  return true;
}

namespace {

Failure FinishWritten(OutFile& F, FolderSync& Syncs);

Failure Finish(OutFile& F, FolderSync& Syncs) {
  Flush(F);
  // Written through a temporary file, the descriptor is the temporary
  // file's, which the temporary file's routines close.
  if (F.Temp.Fd >= 0 && F.Fd == F.Temp.Fd) F.Fd = -1;
  Failure Fail = F.Failed;
  if (Fail && F.Temp.Fd >= 0) DropTemp(F.Temp);
  if (!Fail) Fail = FinishWritten(F, Syncs);
  if (Fail && F.InPlace && F.Fd >= 0) PutBackOld(F.Fd, F.Changes, F.OldSize);
  if (!F.IsStd && F.Fd >= 0) Sys.Close(F.Fd);
  F.Fd = -1;
  if (F.HoldsSignals) ReleaseSignals(F.HeldFrom);
  F.HoldsSignals = false;
  return Fail;
}

// The rest of Finish, once every byte has been written: the rename, or the
// cut and sync of a file written in place.  F.Fd is left to Finish.
Failure FinishWritten(OutFile& F, FolderSync& Syncs) {
  if (F.IsStd) return {};
  if (F.Temp.Fd >= 0) {
    bool Refused = false;
    if (Failure Fail = PutInPlace(F.Temp, F.Target, Syncs, Refused)) return Fail;
    if (!Refused) {
      // Synced before its rename: a close that reports an error takes
      // nothing from the file.
      CloseTemp(F.Temp);
      return {};
    }
    if (F.NeverInPlace) {
      DropTemp(F.Temp);
      return FailedWith(kErrAccessDenied);
    }
    if (Failure Fail = CopyOver(F)) return Fail;
  }
  struct stat St {};
  bool Regular = Sys.FStat(F.Fd, &St) == 0 && S_ISREG(St.st_mode);
  if (F.InPlace && Regular && F.Written < F.OldSize) {
    // The bytes that the cut takes are kept too, for a sync that fails.
    std::string Cut;
    if (!OldBytesAt(F, F.Written, static_cast<std::size_t>(F.OldSize - F.Written), Cut))
      return FailedErrno(errno, true);
    F.Changes.push_back({F.Written, std::move(Cut)});
    if (Sys.FTruncate(F.Fd, static_cast<off_t>(F.Written)) != 0) return FailedErrno(errno, true);
  }
  if (Regular && Sys.FSync(F.Fd) != 0) return FailedErrno(errno, true);
  int Fd = F.Fd;
  F.Fd = -1;
  // Synced: a close that reports an error takes nothing from the file.
  Sys.Close(Fd);
  return {};
}

}  // namespace

void DropOutFile(OutFile& F) {
  if (F.Fd >= 0 && !F.IsStd && F.Fd != F.Temp.Fd) Sys.Close(F.Fd);
  if (F.Temp.Fd >= 0) Sys.Close(F.Temp.Fd);
  if (F.Temp.DirFd >= 0) Sys.Close(F.Temp.DirFd);
  if (F.Folder >= 0) Sys.Close(F.Folder);
  F.Fd = F.Temp.Fd = F.Temp.DirFd = F.Folder = -1;
}

Failure Commit(OutFile& F, FolderSync& Syncs) {
  Failure Fail = Finish(F, Syncs);
  if (F.Folder >= 0) Sys.Close(F.Folder);
  F.Folder = -1;
  return Fail;
}
