#include "platform/runerror.h"

#include "platform/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The state of a run that must outlive any one call, all of it here.
//
// A run has one console, and whether it is standard output or standard
// error, and whether a line has failed, belong to the process.  The pending
// temporary file must be global: the handlers of Ctrl-C and the termination
// signals remove it, and they can reach nothing else (hence plain variables
// a handler can read safely).  The pending folder sync joins the renames of
// a run's data and display files into one sync, and the run-time error stop
// makes them durable too, wherever the run ends.
bool ConsoleIsStderr = false;
int ConsoleFailed = 0;

// The folder whose renames are not synced yet, and a file in it (on its
// file system) for when the folder cannot be opened for syncing.
int PendingFolderFd = -1, PendingFileFd = -1;

int PendingTempDirFd = -1;
char PendingTemp[4096] = {0};

int ConsoleFd() { return ConsoleIsStderr ? STDERR_FILENO : STDOUT_FILENO; }

void RemovePendingTemp() {
  if (PendingTemp[0] != 0) unlinkat(PendingTempDirFd, PendingTemp, 0);
  PendingTemp[0] = 0;
}

bool SameFolder(int A, int B) {
  struct stat StA {}, StB {};
  return fstat(A, &StA) == 0 && fstat(B, &StB) == 0 && StA.st_dev == StB.st_dev &&
         StA.st_ino == StB.st_ino;
}

void ClosePending() {
  if (PendingFolderFd >= 0) close(PendingFolderFd);
  if (PendingFileFd >= 0) close(PendingFileFd);
  PendingFolderFd = PendingFileFd = -1;
}

extern "C" void OnInterrupt(int) {
  RemovePendingTemp();
  _exit(kExitInterrupted);
}

extern "C" void OnTerminate(int Sig) {
  RemovePendingTemp();
  signal(Sig, SIG_DFL);
  raise(Sig);
}

}  // namespace

int DosErrorFromErrno(int Err, bool Writing) {
  switch (Err) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kErrPathNotFound;
    case EMFILE: case ENFILE: return kErrTooManyOpenFiles;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: case EEXIST:
      return kErrAccessDenied;
    case EROFS: return kErrWriteProtected;
    case ENOSPC: case EFBIG: case EDQUOT: return kErrDiskWrite;
    case EBADF: return kErrFileNotOpen;
    case ENOMEM: return kErrOutOfMemory;
    case EIO: case EPIPE: return Writing ? kErrDeviceWriteFault : kErrDeviceReadFault;
    default: return kErrHardwareFailure;
  }
}

int EndWithRunTimeError(const Failure& F) {
  RemovePendingTemp();
  SyncPendingFolder();  // what was renamed before the failure stays renamed
  char Line[128];
  int N = std::snprintf(Line, sizeof Line, "Runtime error %03d at %s.\n", F.Code, F.Where);
  if (N > 0) WriteAllAt(ConsoleFd(), Line, static_cast<std::size_t>(N), UINT64_MAX);
  return F.Code;
}

void SetConsoleToStderr(bool ToStderr) { ConsoleIsStderr = ToStderr; }

void ConsoleLine(const std::string& Line) {
  std::string Whole = Line + "\n";
  if (WriteAllAt(ConsoleFd(), Whole.data(), Whole.size(), UINT64_MAX) || ConsoleFailed != 0) return;
  ConsoleFailed = DosErrorFromErrno(errno, true);
}

int ConsoleFailure() { return ConsoleFailed; }

void InstallSignalHandlers() {
  struct sigaction Act {};
  sigemptyset(&Act.sa_mask);
  Act.sa_handler = OnInterrupt;
  sigaction(SIGINT, &Act, nullptr);
  Act.sa_handler = OnTerminate;
  sigaction(SIGTERM, &Act, nullptr);
  sigaction(SIGHUP, &Act, nullptr);
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

int RunMain(int argc, char** argv, int (*Run)(const std::vector<std::string>&)) {
  InstallSignalHandlers();
  try {
    int Code = Run(std::vector<std::string>(argv + 1, argv + argc));
    return Code == 0 ? ConsoleFailure() : Code;
  } catch (const std::bad_alloc&) {
    return EndWithRunTimeError(Failure{kErrOutOfMemory, "Heap"});
  }
}

SignalsHeld::SignalsHeld() {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  sigaddset(&Set, SIGHUP);
  sigprocmask(SIG_BLOCK, &Set, &Old);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &Old, nullptr); }

int SetPendingFolderSync(int FolderFd, int FileFd) {
  int Err = 0;
  if (PendingFolderFd >= 0 && !SameFolder(PendingFolderFd, FolderFd)) Err = SyncPendingFolder();
  if (PendingFolderFd < 0) {
    PendingFolderFd = fcntl(FolderFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    PendingFileFd = fcntl(FileFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (PendingFolderFd < 0 || PendingFileFd < 0) {
      Err = errno;
      ClosePending();
    }
  }
  return Err;
}

int SyncPendingFolder() {
  if (PendingFolderFd < 0) return 0;
  int Err = 0;
  int Fd = openat(PendingFolderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd >= 0) {
    if (fsync(Fd) != 0) Err = errno;
    close(Fd);
  } else if (syncfs(PendingFileFd) != 0) {
    // A folder the run may write but not read: syncing the whole file
    // system makes its renames durable as well.
    Err = errno;
  }
  ClosePending();
  return Err;
}

void SetPendingTempFile(int DirFd, const std::string& Name) {
  // Called with the signals held (SignalsHeld), so no handler sees it half set.
  std::size_t N = Name.size() < sizeof PendingTemp - 1 ? Name.size() : sizeof PendingTemp - 1;
  PendingTempDirFd = DirFd;
  std::memcpy(PendingTemp, Name.data(), N);
  PendingTemp[N] = 0;
}

void ClearPendingTempFile() { PendingTemp[0] = 0; }
