// A failed operation as a value: the DOS run-time error number that the
// programs report for it, and the step of the run it failed in.  Layers
// below the top return these; the top ends the run with one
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
