#include "platform/runerror.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool ConsoleIsStderr = false;
std::string PendingFolder;
int ConsoleFailed = 0;

// Kept in a plain array so that a signal handler can read it safely.
char PendingTemp[4096] = {0};

int ConsoleFd() { return ConsoleIsStderr ? STDERR_FILENO : STDOUT_FILENO; }

bool WriteWhole(int Fd, const char* Data, std::size_t Size) {
  while (Size > 0) {
    ssize_t N = write(Fd, Data, Size);
    if (N < 0 && errno == EINTR) continue;
    if (N == 0) errno = EIO;
    if (N <= 0) return false;
    Data += N;
    Size -= static_cast<std::size_t>(N);
  }
  return true;
}

void RemovePendingTemp() {
  if (PendingTemp[0] != 0) unlink(PendingTemp);
  PendingTemp[0] = 0;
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

void RunError(int Code, const char* Where) {
  RemovePendingTemp();
  SyncPendingFolder();  // what was renamed before the failure stays renamed
  char Line[128];
  int N = std::snprintf(Line, sizeof Line, "Runtime error %03d at %s.\n", Code, Where);
  if (N > 0) WriteWhole(ConsoleFd(), Line, static_cast<std::size_t>(N));
  _exit(Code);
}

void RunErrorErrno(int Err, const char* Where, bool Writing) {
  RunError(DosErrorFromErrno(Err, Writing), Where);
}

void SetConsoleToStderr(bool ToStderr) { ConsoleIsStderr = ToStderr; }

void ConsoleLine(const std::string& Line) {
  std::string Whole = Line + "\n";
  if (WriteWhole(ConsoleFd(), Whole.data(), Whole.size()) || ConsoleFailed != 0) return;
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
    RunError(kErrOutOfMemory, "Heap");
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

void SetPendingFolderSync(const std::string& Folder) {
  if (!PendingFolder.empty() && PendingFolder != Folder) SyncPendingFolder();
  PendingFolder = Folder;
}

void SyncPendingFolder() {
  if (PendingFolder.empty()) return;
  int Fd = open(PendingFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd >= 0) {
    fsync(Fd);
    close(Fd);
  }
  PendingFolder.clear();
}

void SetPendingTempFile(const std::string& Path) {
  std::size_t N = Path.size() < sizeof PendingTemp - 1 ? Path.size() : sizeof PendingTemp - 1;
  std::memcpy(PendingTemp, Path.data(), N);
  PendingTemp[N] = 0;
}

void ClearPendingTempFile() { PendingTemp[0] = 0; }
