// The top of a run: its console, the run-time error stop, and a program's
// main.
//
// Console lines go to standard output, or to standard error for a run whose
// display file is standard output, so that the display bytes stay clean.
// A console line that cannot be written is dropped: the console must never
// cost a count, nor change what the exit code says of it.  A run that ends
// before it counts anything (the usage line) ends with the run-time error
// number of that failure instead of 0.
//
// A failed file operation is returned as a Failure (platform/failure.h), up
// to the one place at the top of a run that ends it (EndWithRunTimeError):
// that prints "Runtime error NNN at WHERE." on the console, removes any
// half-written temporary file, and the run ends with NNN.  No layer below
// the top ends the process.
#pragma once

#include <string>
#include <vector>

#include "platform/failure.h"

struct FolderSync;

// Ends a run that failed: prints the run-time error line, removes the
// pending temporary file, makes what the run renamed durable (Syncs), and
// returns the exit code.  Called at the top of a run only.
int EndWithRunTimeError(const Failure& F, FolderSync* Syncs = nullptr);

// Prints the run-time error line of F alone, for a failure that comes after
// the call was stored: the run goes on to its end, and its exit code says
// that the call was stored.
void RunTimeErrorLine(const Failure& F);

void SetConsoleToStderr(bool ToStderr);
void ConsoleLine(const std::string& Line);

// The run-time error number of the first console line that could not be
// written, or 0.
int ConsoleFailure();

// The body of a program's main: installs the signal handlers, runs Run on
// the command-line words and turns an exhausted heap into run-time error 203.
int RunMain(int argc, char** argv, int (*Run)(const std::vector<std::string>&));
