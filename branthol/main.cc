/*
 * Passes the command-line words to RunBranthol and turns a failed allocation into a run-time
 * error.
 */
#include <new>
#include <string>
#include <vector>

#include "branthol/branthol.h"
#include "platform/runerror.h"

int main(int argc, char** argv) {
  InstallSignalHandlers();
  try {
    return RunBranthol(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    RunError(kErrOutOfMemory, "NewStats");
  }
}
