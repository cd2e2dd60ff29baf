// Failures, the run-time error stop, the console, and the state of a run
// that a signal handler must find.
//
// Console lines go to standard output, or to standard error for a run whose
// display file is standard output, so that the display bytes stay clean.
// A console line that cannot be written is dropped: the console must never
// cost a count.  The run then ends with the run-time error number of that
// failure, unless it ends with a code of its own.
//
// A failed file operation is returned as a Failure, up to the one place at
// the top of a run that ends it (EndWithRunTimeError): that prints
// "Runtime error NNN at WHERE." on the console, removes any half-written
// temporary file, and the run ends with NNN.  No layer below the top ends
// the process.
#pragma once

#include <csignal>
#include <string>
#include <vector>

// DOS-style error numbers used as exit codes.
inline constexpr int kErrFileNotFound = 2;
inline constexpr int kErrPathNotFound = 3;
inline constexpr int kErrAccessDenied = 5;
inline constexpr int kErrReadPastEnd = 100;
inline constexpr int kErrDiskWrite = 101;
inline constexpr int kErrTooManyOpenFiles = 4;
inline constexpr int kErrFileNotOpen = 103;
inline constexpr int kErrWriteProtected = 150;
inline constexpr int kErrDeviceWriteFault = 160;
inline constexpr int kErrDeviceReadFault = 161;
inline constexpr int kErrHardwareFailure = 162;
inline constexpr int kErrOutOfMemory = 203;
inline constexpr int kExitInterrupted = 255;

// Maps an errno value to the DOS run-time error number the programs
// report; Writing tells a device write fault from a read fault.  Every
// value maps to a DOS number, never to itself, so that no run-time error
// takes a number that a program uses for an outcome of its own.
int DosErrorFromErrno(int Err, bool Writing = false);

// A failed operation: its DOS run-time error number (0: none), and the step
// of the run it failed in, which the layer that knows the step names.
struct Failure {
  int Code = 0;
  const char* Where = "";
  explicit operator bool() const { return Code != 0; }
  Failure At(const char* Step) const { return Failure{Code, Step}; }
};
inline Failure FailedWith(int Code) { return Failure{Code, ""}; }
inline Failure FailedErrno(int Err, bool Writing = false) {
  return Failure{DosErrorFromErrno(Err, Writing), ""};
}

struct FolderSync;

// Ends a run that failed: prints the run-time error line, removes the
// pending temporary file, makes what the run renamed durable (Syncs), and
// returns the exit code.  Called at the top of a run only.
int EndWithRunTimeError(const Failure& F, FolderSync* Syncs = nullptr);

void SetConsoleToStderr(bool ToStderr);
void ConsoleLine(const std::string& Line);

// The run-time error number of the first console line that could not be
// written, or 0.
int ConsoleFailure();

// Called once at start-up: Ctrl-C ends the run with exit code 255 after
// removing a pending temporary file; a file-size limit or a closed pipe
// shows up as a failed write instead of killing the program.
void InstallSignalHandlers();

// The body of a program's main: installs the signal handlers, runs Run on
// the command-line words and turns an exhausted heap into run-time error 203.
// A run that would end with 0 after a console failure ends with that
// failure's number instead.
int RunMain(int argc, char** argv, int (*Run)(const std::vector<std::string>&));

// Holds back Ctrl-C and the termination signals for as long as it lives:
// around the making and renaming of a temporary file, so that its name is
// always known to the handlers that remove it, and around a rewrite in
// place, so that an interrupt cannot leave it half done.
struct SignalsHeld {
  sigset_t Old;
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// The one temporary file that may be half-written at any moment, Name in
// the folder DirFd.  EndWithRunTimeError and the signal handlers remove it; a
// committed save clears it.
void SetPendingTempFile(int DirFd, const std::string& Name);
void ClearPendingTempFile();
