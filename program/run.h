// The run that both programs make, step by step, and the console lines
// that go with the steps they share.  Each program runs the same skeleton
// in the same order:
//
//   banner and command line; lock and open the data file; load it; refuse
//   a display file that would land on statistics; read the last call;
//   count it; save; write the display file; unlock; exit code.
//
// Only the routines here and the programs' own mains print; the libraries
// below them return results.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/datafile.h"

// Outcomes that both programs report through their exit code, beside their
// own codes and the run-time error numbers.
inline constexpr int kExitNotStored = 10;         // this call was not stored
inline constexpr int kExitNoDisplay = 11;         // the display file was not created
inline constexpr int kExitOutputHoldsStats = 12;  // the display file was refused

// Answers a command line of exactly "--help" or "--version" (the GNU
// conventions) on standard output: true, with the exit code 0 in ExitCode.
// Anything else is left to the run.  Help is the program's own text; the
// exit codes that both programs share and a pointer to the manual page
// follow it.
bool AnswersHelpOrVersion(const std::vector<std::string>& Words, const char* Program,
                          const char* Help, int& ExitCode);

// A file name as messages show it: upper-cased, between a grave accent and
// an apostrophe.
std::string Quoted(const std::string& Name);

// Prints the opening lines of a run: an empty line, the banner, the
// copyright line and another empty line.
void PrintBanner(const std::string& Banner, const std::string& Copyright);

// Prints Message and the empty line that ends a run early; returns ExitCode.
int EndEarly(const std::string& Message, int ExitCode);

// Removes what a killed run left of a display file Output, once the run
// holds the lock: then the next run clears it even when it is killed itself
// before it reaches its display.
void SweepDisplayTemps(const std::string& Output);

// Whether the display file Output would destroy statistics: it is the data
// file or the last-caller file, or an existing regular file that holds what
// either program reads as statistics: 196 bytes or more, or a non-zero
// multiple of 20 bytes, with a NUL byte among its first 196 bytes.
bool OutputHoldsStatistics(const std::string& Output, const std::string& DataName,
                           const std::string& LastUserName);

// Prints the refusal of such a display file; returns its exit code.
int RefuseOutput(const std::string& Output);

// Reads the moment of the call from the last-caller file Name, printing
// "Reading lastuser.bbs file `NAME'" once it is open.  False when the file
// cannot be opened or holds less than the record it states.
bool ReadLastCall(const std::string& Name, std::uint32_t& LuDate);

// The line that names a link another user planted, which is not followed.
std::string UntrustedLink(const std::string& Link);

// The line of a run that gave up waiting for the data file's lock.
std::string StayedLocked(const std::string& Name);

// Saves the data file: prints "Writing data file `NAME'" and writes its
// working copy, or prints CannotSave and leaves the old file when no file
// can be made for the save.  Where a first save finds that another node
// made the file meanwhile, the file is opened and locked again and
// CountAgain loads it and counts the call once more into D.  True when the
// call is stored.
bool SaveData(DataFile& D, const std::string& Name, const std::string& CannotSave,
              const char* Where, const std::function<void(DataFile&)>& CountAgain);

// Creates the display file Name anew (standard output for an empty name),
// written in blocks of 64 KiB.  Prints "Writing output file `NAME'", or
// "Unable to create output file `NAME'!" and returns false when it cannot be
// created.
bool OpenDisplayFile(OutFile& F, const std::string& Name);

// Puts the finished display file in place.
void CloseDisplayFile(OutFile& F);

// The whole display file at once: open, write Bytes, close.  True when it
// was written.
bool WriteDisplayFile(const std::string& Name, const std::string& Bytes);

// The exit code of a run that went to its end.
int Outcome(bool Stored, bool Shown);
