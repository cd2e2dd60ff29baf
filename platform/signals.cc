/*
 * Keeps the pending temporary file's name and the exit codes in process-wide variables that the
 * handlers read. A save sets the name with the signals held and clears it once renamed; a signal
 * let in between removes the file. NoteSaveKept turns the code set beforehand into the one the
 * handlers exit with.
 */
#include "platform/signals.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/failure.h"

namespace {

int PendingTempDirFd = -1;
char PendingTemp[4096] = {0};
volatile sig_atomic_t ExitOnSignal = 0;  // once the run's work is kept
volatile sig_atomic_t ExitOnceSaved = 0;  // once the save under way is kept

extern "C" void OnInterrupt(int) {
  RemovePendingTempFile();
  _exit(ExitOnSignal ? ExitOnSignal : kExitInterrupted);
}

extern "C" void OnTerminate(int Sig) {
  RemovePendingTempFile();
  if (ExitOnSignal) _exit(ExitOnSignal);
  // The signal is blocked while its handler runs, so the raised one strikes on return and the
  // parent sees a death by that signal.
  signal(Sig, SIG_DFL);
  raise(Sig);
}

}  // namespace

void RemovePendingTempFile() {
  if (PendingTemp[0] != 0) unlinkat(PendingTempDirFd, PendingTemp, 0);
  PendingTemp[0] = 0;
}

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

void HoldSignals(sigset_t& Old) {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  sigaddset(&Set, SIGHUP);
  sigprocmask(SIG_BLOCK, &Set, &Old);
}

// Puts back the saved mask rather than unblocking, so releasing an inner hold leaves an outer one
// in force.
void ReleaseSignals(const sigset_t& Old) { sigprocmask(SIG_SETMASK, &Old, nullptr); }

SignalsHeld::SignalsHeld() { HoldSignals(Old); }

SignalsHeld::~SignalsHeld() { ReleaseSignals(Old); }

void SetPendingTempFile(int DirFd, const std::string& Name) {
  // Called with the signals held (SignalsHeld), so no handler sees it half set.
  std::size_t N = Name.size() < sizeof PendingTemp - 1 ? Name.size() : sizeof PendingTemp - 1;
  // The descriptor must stay open while the name is set, since the handler unlinks through it.
  PendingTempDirFd = DirFd;
  std::memcpy(PendingTemp, Name.data(), N);
  PendingTemp[N] = 0;
}

void ClearPendingTempFile() { PendingTemp[0] = 0; }

void SetExitOnSignal(int ExitCode) { ExitOnSignal = ExitCode; }

int ExitOnceKept() { return ExitOnSignal; }

void SetExitOnceSaveKept(int ExitCode) { ExitOnceSaved = ExitCode; }

void NoteSaveKept() {
  if (ExitOnceSaved) ExitOnSignal = ExitOnceSaved;
}
