// The run-time error stop and the console.
//
// Console lines go to standard output, or to standard error for a run whose
// display file is standard output, so that the display bytes stay clean.
// A failed file operation ends the program through RunError: it prints
// "Runtime error NNN at WHERE." on the console, removes any half-written
// temporary file and exits with NNN.
#pragma once

#include <string>
#include <vector>

// DOS-style error numbers used as exit codes.
inline constexpr int kErrFileNotFound = 2;
inline constexpr int kErrPathNotFound = 3;
inline constexpr int kErrAccessDenied = 5;
inline constexpr int kErrReadPastEnd = 100;
inline constexpr int kErrDiskWrite = 101;
inline constexpr int kErrFileNotOpen = 103;
inline constexpr int kErrOutOfMemory = 203;
inline constexpr int kExitInterrupted = 255;

// Maps an errno value to the DOS number the programs report.
int DosErrorFromErrno(int Err);

[[noreturn]] void RunError(int Code, const char* Where);
[[noreturn]] void RunErrorErrno(int Err, const char* Where);

void SetConsoleToStderr(bool ToStderr);
void ConsoleLine(const std::string& Line);

// Called once at start-up: Ctrl-C ends the run with exit code 255 after
// removing a pending temporary file; a file-size limit or a closed pipe
// shows up as a failed write instead of killing the program.
void InstallSignalHandlers();

// The body of a program's main: installs the signal handlers, runs Run on
// the command-line words and turns an exhausted heap into run-time error 203.
int RunMain(int argc, char** argv, int (*Run)(const std::vector<std::string>&));

// The one temporary file that may be half-written at any moment.  RunError
// and the signal handlers remove it; a committed save clears it.
void SetPendingTempFile(const std::string& Path);
void ClearPendingTempFile();
