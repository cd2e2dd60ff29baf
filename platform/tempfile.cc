#include "platform/tempfile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/runerror.h"

namespace {

const char kMarker[] = "bbsgraph-";
constexpr std::size_t kRandomPart = 6;  // mkostemp's XXXXXX

// ".NAME.bbsgraph-": the old name tells an operator what a file left by a
// power cut was.
std::string TempPrefix(const std::string& Target) {
  std::string Prefix(1, '.');
  Prefix.append(Target, Target.rfind('/') + 1, 200);
  Prefix += '.';
  Prefix += kMarker;
  return Prefix;
}

bool IsRandomPart(const std::string& S) {
  for (char C : S)
    if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9')))
      return false;
  return S.size() == kRandomPart;
}

bool IsTempOf(const std::string& Name, const std::string& Prefix) {
  return Name.size() == Prefix.size() + kRandomPart && Name.compare(0, Prefix.size(), Prefix) == 0 &&
         IsRandomPart(Name.substr(Prefix.size()));
}

mode_t CurrentUmask() {
  mode_t Mask = umask(0);
  umask(Mask);
  return Mask;
}

// A new owner is harmless where the old owner's read and write bits are
// granted to the group or to everyone as well, as on a board whose nodes
// share a group: whoever owned the file keeps what it needs.
bool OwnerLosesNothing(mode_t Mode) {
  mode_t Owner = (Mode >> 6) & 6, Group = (Mode >> 3) & 6, Other = Mode & 6;
  return (Owner & ~Group) == 0 || (Owner & ~Other) == 0;
}

bool TakeOverAttributes(int Fd, const struct stat& Old) {
  // Only root may give the file to another owner; a member of the file's
  // group may still give it that group.
  if (fchown(Fd, Old.st_uid, Old.st_gid) != 0) {
    [[maybe_unused]] int Ignored = fchown(Fd, static_cast<uid_t>(-1), Old.st_gid);
  }
  [[maybe_unused]] int Ignored = fchmod(Fd, Old.st_mode & 07777);
  struct stat New {};
  if (fstat(Fd, &New) != 0) return false;
  if (New.st_gid != Old.st_gid || (New.st_mode & 07777) != (Old.st_mode & 07777)) return false;
  return New.st_uid == Old.st_uid || OwnerLosesNothing(Old.st_mode);
}

}  // namespace

std::string FolderOf(const std::string& Path) {
  std::size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

std::string ResolveLinks(std::string Path) {
  for (int Hop = 0; Hop < 40; ++Hop) {
    struct stat St {};
    if (lstat(Path.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) return Path;
    std::string Link(static_cast<std::size_t>(St.st_size) + 1, '\0');
    ssize_t N = readlink(Path.c_str(), Link.data(), Link.size());
    if (N <= 0 || static_cast<std::size_t>(N) >= Link.size()) return Path;
    Link.resize(static_cast<std::size_t>(N));
    Path = Link.front() == '/' ? Link : FolderOf(Path) + "/" + Link;
  }
  return Path;
}

int KeepAboveStd(int Fd) {
  if (Fd < 0 || Fd > STDERR_FILENO) return Fd;
  int High = fcntl(Fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int Err = errno;
  close(Fd);
  errno = Err;
  return High;
}

bool MakeTemp(TempFile& T, const std::string& Target, const struct stat* Old,
              bool& SameAccess, int& Err) {
  std::string Template = FolderOf(Target) + "/" + TempPrefix(Target) + "XXXXXX";
  SignalsHeld Held;
  int Fd = KeepAboveStd(mkostemp(Template.data(), O_CLOEXEC));
  if (Fd < 0) {
    Err = errno;
    return false;
  }
  flock(Fd, LOCK_EX | LOCK_NB);  // marks it as a live run's; cannot be contended yet
  SetPendingTempFile(Template);
  T.Path = Template;
  T.Fd = Fd;
  if (Old) {
    SameAccess = TakeOverAttributes(Fd, *Old);
  } else {
    SameAccess = true;
    [[maybe_unused]] int Ignored = fchmod(Fd, 0666 & ~CurrentUmask());
  }
  return true;
}

int RenameOver(TempFile& T, const std::string& Target, const char* Where) {
  if (fsync(T.Fd) != 0) RunErrorErrno(errno, Where, true);
  {
    SignalsHeld Held;
    if (rename(T.Path.c_str(), Target.c_str()) != 0) return errno;
    ClearPendingTempFile();
    T.Path.clear();
  }
  SetPendingFolderSync(FolderOf(Target));
  return 0;
}

void CloseTemp(TempFile& T, const char* Where) {
  int Fd = T.Fd;
  T.Fd = -1;
  if (Fd >= 0 && close(Fd) != 0) RunErrorErrno(errno, Where, true);
}

void DropTemp(TempFile& T) {
  SignalsHeld Held;
  if (T.Fd >= 0) close(T.Fd);
  T.Fd = -1;
  if (!T.Path.empty()) unlink(T.Path.c_str());
  T.Path.clear();
  ClearPendingTempFile();
}

void SweepStaleTemps(const std::string& Target) {
  std::string Folder = FolderOf(Target), Prefix = TempPrefix(Target);
  int FolderFd = KeepAboveStd(open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (FolderFd < 0) return;
  DIR* D = fdopendir(FolderFd);
  if (!D) {
    close(FolderFd);
    return;
  }
  while (dirent* E = readdir(D)) {
    std::string Name = E->d_name;
    if (!IsTempOf(Name, Prefix)) continue;
    int Fd = KeepAboveStd(
        openat(FolderFd, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (Fd < 0) continue;
    struct stat St {};
    // A live run holds its temporary file locked; a killed one does not.
    if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && flock(Fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(FolderFd, Name.c_str(), 0);
    close(Fd);
  }
  closedir(D);
}
