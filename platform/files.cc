#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runerror.h"

namespace {

int FolderLockFd = -1;

bool HasNoWriteBit(const struct stat& St) {
  return (St.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Refuses a regular file without any write bit before open() is asked,
// because root would be let through.
bool RefuseReadOnly(const std::string& Name, int& Err) {
  struct stat St {};
  if (stat(Name.c_str(), &St) == 0 && S_ISREG(St.st_mode) && HasNoWriteBit(St)) {
    Err = EACCES;
    return true;
  }
  return false;
}

bool OpenFd(File& F, std::string Name, int Flags, int& Err) {
  F = File{};
  F.Name = Name;  // Name is a copy: the caller may pass F.Name itself
  if (Name.empty()) {
    F.Fd = STDIN_FILENO;
    F.IsStd = true;
    return true;
  }
  if (RefuseReadOnly(Name, Err)) return false;
  F.Fd = open(Name.c_str(), Flags | O_CLOEXEC, 0666);
  if (F.Fd < 0) {
    Err = errno;
    return false;
  }
  return true;
}

std::string FolderOf(const std::string& Path) {
  std::size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

// Follows symbolic links to the path whose content a save replaces.  The
// final path need not exist yet.
std::string ResolveLinks(std::string Path) {
  for (int Hop = 0; Hop < 40; ++Hop) {
    struct stat St {};
    if (lstat(Path.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) return Path;
    std::string Link(static_cast<std::size_t>(St.st_size) + 1, '\0');
    ssize_t N = readlink(Path.c_str(), Link.data(), Link.size());
    if (N < 0 || static_cast<std::size_t>(N) >= Link.size()) return Path;
    Link.resize(static_cast<std::size_t>(N));
    Path = Link.front() == '/' ? Link : FolderOf(Path) + "/" + Link;
  }
  return Path;
}

mode_t CurrentUmask() {
  mode_t Mask = umask(0);
  umask(Mask);
  return Mask;
}

// Signals are held back while a temporary file is made or renamed, so that
// its name is always known to the handlers that remove it.
struct SignalsHeld {
  sigset_t Old;
  SignalsHeld() {
    sigset_t Set;
    sigemptyset(&Set);
    sigaddset(&Set, SIGINT);
    sigaddset(&Set, SIGTERM);
    sigaddset(&Set, SIGHUP);
    sigprocmask(SIG_BLOCK, &Set, &Old);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &Old, nullptr); }
};

// The temporary file of a save of Target is ".NAME.XXXXXX" beside it.  The
// old name in it tells an operator what a file left by a power cut was; it
// is shortened so that the name stays legal.
std::string TempPrefix(const std::string& Target) {
  return "." + Target.substr(Target.rfind('/') + 1).substr(0, 200) + ".";
}

void RemoveStaleTemps(const std::string& Target) {
  std::string Folder = FolderOf(Target), Prefix = TempPrefix(Target);
  DIR* D = opendir(Folder.c_str());
  if (!D) return;
  while (dirent* E = readdir(D)) {
    std::string Name = E->d_name;
    if (Name.size() != Prefix.size() + 6 || Name.compare(0, Prefix.size(), Prefix) != 0) continue;
    struct stat St {};
    std::string Path = Folder + "/" + Name;
    if (lstat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode)) unlink(Path.c_str());
  }
  closedir(D);
}

bool MakeTempBeside(OutFile& F, const struct stat* Old, int& Err) {
  std::string Template = FolderOf(F.Target) + "/" + TempPrefix(F.Target) + "XXXXXX";
  SignalsHeld Held;
  int Fd = mkostemp(Template.data(), O_CLOEXEC);
  if (Fd < 0) {
    Err = errno;
    return false;
  }
  SetPendingTempFile(Template);
  F.TempPath = Template;
  F.Fd = Fd;
  if (Old) {
    // Best effort: only root can give the file back to another owner, and
    // a file of the caller's own needs nothing.
    [[maybe_unused]] int Ignored = fchown(Fd, Old->st_uid, Old->st_gid);
    fchmod(Fd, Old->st_mode & 07777);
  } else {
    fchmod(Fd, 0666 & ~CurrentUmask());
  }
  return true;
}

bool OpenDirect(OutFile& F, int Flags, int& Err) {
  F.Fd = open(F.Target.c_str(), Flags | O_WRONLY | O_CLOEXEC, 0666);
  if (F.Fd < 0) Err = errno;
  return F.Fd >= 0;
}

void Flush(OutFile& F, const char* Where) {
  std::size_t Done = 0;
  while (Done < F.Buf.size()) {
    ssize_t N = write(F.Fd, F.Buf.data() + Done, F.Buf.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) RunError(errno == EBADF ? kErrFileNotOpen : kErrDiskWrite, Where);
    if (N == 0) RunError(kErrDiskWrite, Where);
    Done += static_cast<std::size_t>(N);
  }
  F.Buf.clear();
}

void SyncFolder(const std::string& Folder) {
  int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;
  fsync(Fd);
  close(Fd);
}

}  // namespace

bool OpenExisting(File& F, const std::string& Name, int& Err) {
  return OpenFd(F, Name, O_RDWR, Err);
}

bool CreateIfMissing(File& F, const std::string& Name, int& Err) {
  return OpenFd(F, Name, O_RDWR | O_CREAT | O_EXCL, Err);
}

std::size_t ReadBlock(File& F, void* Buf, std::size_t Count, const char* Where) {
  if (F.Fd < 0) RunError(kErrFileNotOpen, Where);
  auto* Out = static_cast<std::uint8_t*>(Buf);
  std::size_t Got = 0;
  std::size_t FromPushback = std::min(Count, F.Pushback.size());
  std::copy_n(F.Pushback.begin(), FromPushback, Out);
  F.Pushback.erase(0, FromPushback);
  Got = FromPushback;
  while (Got < Count) {
    ssize_t N = read(F.Fd, Out + Got, Count - Got);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) RunErrorErrno(errno, Where);
    if (N == 0) break;
    Got += static_cast<std::size_t>(N);
  }
  return Got;
}

void Rewind(File& F, const std::uint8_t* AlreadyRead, std::size_t Count,
            const char* Where) {
  if (F.IsStd) {
    // A pipe cannot be wound back: serve what was read once more instead.
    if (lseek(F.Fd, 0, SEEK_SET) != 0)
      F.Pushback.assign(reinterpret_cast<const char*>(AlreadyRead), Count);
    return;
  }
  std::string Name = F.Name;
  CloseFile(F, Where);
  int Err = 0;
  if (!OpenExisting(F, Name, Err)) RunErrorErrno(Err, Where);
}

void CloseFile(File& F, const char* Where) {
  if (F.Fd < 0) RunError(kErrFileNotOpen, Where);
  int Fd = F.Fd;
  F.Fd = -1;
  if (!F.IsStd && close(Fd) != 0) RunErrorErrno(errno, Where);
}

bool CreateAnew(OutFile& F, std::string Name, std::size_t BufSize, int& Err) {
  F = OutFile{};
  F.BufSize = BufSize;
  if (Name.empty()) {
    F.Fd = STDOUT_FILENO;
    F.IsStd = true;
    return true;
  }
  F.Target = ResolveLinks(Name);
  struct stat St {};
  bool Exists = stat(F.Target.c_str(), &St) == 0;
  if (Exists && !S_ISREG(St.st_mode)) {
    if (S_ISDIR(St.st_mode)) {
      Err = EISDIR;
      return false;
    }
    return OpenDirect(F, 0, Err);  // a device or a pipe
  }
  if (Exists && (HasNoWriteBit(St) || access(F.Target.c_str(), W_OK) != 0)) {
    Err = EACCES;
    return false;
  }
  F.Regular = true;
  if (MakeTempBeside(F, Exists ? &St : nullptr, Err)) return true;
  // A folder that takes no new file: rewrite the old file where it stands,
  // as the programs always did, rather than lose the count.
  if (Exists) return OpenDirect(F, O_TRUNC, Err);
  return false;
}

void WriteBytes(OutFile& F, const std::string& Bytes, const char* Where) {
  for (std::size_t At = 0; At < Bytes.size();) {
    std::size_t Take = std::min(F.BufSize - F.Buf.size(), Bytes.size() - At);
    F.Buf.append(Bytes, At, Take);
    At += Take;
    if (F.Buf.size() == F.BufSize) Flush(F, Where);
  }
}

void Commit(OutFile& F, const char* Where) {
  Flush(F, Where);
  if (F.IsStd) return;
  if (F.Regular && fsync(F.Fd) != 0) RunErrorErrno(errno, Where);
  if (close(F.Fd) != 0) RunErrorErrno(errno, Where);
  F.Fd = -1;
  if (F.TempPath.empty()) return;
  {
    SignalsHeld Held;
    if (rename(F.TempPath.c_str(), F.Target.c_str()) != 0) RunErrorErrno(errno, Where);
    ClearPendingTempFile();
  }
  SyncFolder(FolderOf(F.Target));
}

void LockFolderOf(const std::string& Name) {
  std::string Target = ResolveLinks(Name);
  FolderLockFd = open(FolderOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder without read permission cannot be locked; the run then goes on
  // as the DOS program did, unlocked.
  if (FolderLockFd < 0) return;
  int Locked;
  while ((Locked = flock(FolderLockFd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (Locked == 0) RemoveStaleTemps(Target);
}

void UnlockFolder() {
  if (FolderLockFd < 0) return;
  close(FolderLockFd);
  FolderLockFd = -1;
}
