#include "platform/runerror.h"

#include "platform/files.h"
#include "platform/tempfile.h"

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

// The state of a run that lives outside the calls, all of it here.
//
// The pending temporary file must be global: the handlers of Ctrl-C and
// the termination signals remove it, and they can reach nothing else
// (hence plain variables a handler can read safely).  A run has one
// console: whether it is standard output or standard error, and whether a
// line has failed, belong to the process, and a line may be printed from
// any step.
bool ConsoleIsStderr = false;
int ConsoleFailed = 0;

int PendingTempDirFd = -1;
char PendingTemp[4096] = {0};

int ConsoleFd() { return ConsoleIsStderr ? STDERR_FILENO : STDOUT_FILENO; }

void RemovePendingTemp() {
  if (PendingTemp[0] != 0) unlinkat(PendingTempDirFd, PendingTemp, 0);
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

int EndWithRunTimeError(const Failure& F, FolderSync* Syncs) {
  RemovePendingTemp();
  if (Syncs) SyncFolder(*Syncs);  // what was renamed before the failure stays renamed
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

void SetPendingTempFile(int DirFd, const std::string& Name) {
  // Called with the signals held (SignalsHeld), so no handler sees it half set.
  std::size_t N = Name.size() < sizeof PendingTemp - 1 ? Name.size() : sizeof PendingTemp - 1;
  PendingTempDirFd = DirFd;
  std::memcpy(PendingTemp, Name.data(), N);
  PendingTemp[N] = 0;
}

void ClearPendingTempFile() { PendingTemp[0] = 0; }
