#include "program/runerror.h"

#include "platform/files.h"
#include "platform/signals.h"
#include "platform/tempfile.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <unistd.h>

namespace {

// A run has one console: whether it is standard output or standard error,
// and whether a line has failed, belong to the process, and a line may be
// printed from any step of the top of a run.
bool ConsoleIsStderr = false;
int ConsoleFailed = 0;

int ConsoleFd() { return ConsoleIsStderr ? STDERR_FILENO : STDOUT_FILENO; }

}  // namespace

void RunTimeErrorLine(const Failure& F) {
  char Line[128];
  int N = std::snprintf(Line, sizeof Line, "Runtime error %03d at %s.\n", F.Code, F.Where);
  if (N > 0) WriteAllAt(ConsoleFd(), Line, static_cast<std::size_t>(N), UINT64_MAX);
  // The one failure that leaves a file neither old nor new must say so:
  // the exit code alone would promise the old file.
  if (F.Damaged)
    ConsoleLine("The file it was rewriting could not be put back as it was, and may be damaged!");
}

int EndWithRunTimeError(const Failure& F, FolderSync* Syncs) {
  RemovePendingTempFile();
  if (Syncs) SyncFolder(*Syncs);  // what was renamed before the failure stays renamed
  RunTimeErrorLine(F);
  return F.Code;
}

void SetConsoleToStderr(bool ToStderr) { ConsoleIsStderr = ToStderr; }

void ConsoleLine(const std::string& Line) {
  std::string Whole = Line + "\n";
  int Err = WriteAllAt(ConsoleFd(), Whole.data(), Whole.size(), UINT64_MAX);
  if (Err == 0 || ConsoleFailed != 0) return;
  ConsoleFailed = DosErrorFromErrno(Err, true);
}

int ConsoleFailure() { return ConsoleFailed; }

int RunMain(int argc, char** argv, int (*Run)(const std::vector<std::string>&)) {
  InstallSignalHandlers();
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // After the call is stored the exit code must still say so: the heap
    // ran out over the display, which the save of a file keeps old or new.
    if (int Kept = ExitOnceKept()) {
      RemovePendingTempFile();
      RunTimeErrorLine(FailedWith(kErrOutOfMemory).At("Heap"));
      return Kept;
    }
    return EndWithRunTimeError(FailedWith(kErrOutOfMemory).At("Heap"));
  }
}
