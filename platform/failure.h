// How platform/ says what went wrong, one convention for the layer:
//
// - A helper that makes system calls returns an errno value, 0 for
//   success (what it makes, a descriptor say, goes to an argument).  Never
//   a bool with the errno beside it, nor -1 with errno set.
// - A decision is an enum (SaveWay, FileSharing, DataOpen...), never an
//   error: where it needs one to say why, the errno goes beside it.
// - A Failure, below, is what a run reports: the DOS run-time error number
//   it ends with and the step it failed in.  It appears only where a step
//   of the run ends: the data file's load, save and release
//   (platform/datafile.h), a display's commit and the save's end that it
//   reports (platform/files.h, platform/save.h), and a reader's whole read
//   that may fail with a number no errno stands for (ReadExactly: 100).
//   FailedErrno turns an errno into one, the same mapping for every
//   failure, so that an exit code never depends on which helper saw it.
//
// Layers above take Failures to the top, which ends the run with one
// (program/runerror.h).
#pragma once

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

// A failed operation: its DOS run-time error number (0: none), the step of
// the run it failed in, which the layer that knows the step names, and
// whether it left a file neither old nor new (a rewrite in place whose old
// bytes could not be put back).
struct Failure {
  int Code = 0;
  const char* Where = "";
  bool Damaged = false;
  explicit operator bool() const { return Code != 0; }
  Failure At(const char* Step) const { return Failure{Code, Step, Damaged}; }
};
inline Failure FailedWith(int Code) { return Failure{Code, "", false}; }
inline Failure FailedErrno(int Err, bool Writing = false) {
  return Failure{DosErrorFromErrno(Err, Writing), "", false};
}
