// The run that both programs make, from a small description that each
// gives: its words, its console texts and exit codes, and its data layout
// (load, count one call, draw).  The driver runs the same skeleton for both:
//
//   banner and command line; lock and open the data file; refuse a
//   display file that would land on statistics, and a data file that holds
//   text; load it; read the last call; count it; save; write the display
//   file; unlock; exit code.
//
// Only the driver prints console lines and chooses exit codes; the layers
// below it return what went wrong (Failure), and a failure ends the run
// here, through EndWithRunTimeError.  The rules of the lock and the save
// are told in platform/datafile.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/datafile.h"
#include "platform/files.h"
#include "platform/io.h"
#include "program/runerror.h"

// Outcomes that both programs report through their exit code, beside their
// own codes and the run-time error numbers.
inline constexpr int kExitNotStored = 10;         // this call was not stored
inline constexpr int kExitNoDisplay = 11;         // the display file was not created
inline constexpr int kExitOutputHoldsStats = 12;  // the display file was refused
inline constexpr int kExitDataHoldsText = 12;     // the data file was refused: it is text
inline constexpr int kExitBadSwitch = 13;         // a switch that the program does not know

struct ProgramRun {
  // The banner lines, and the usage line shown for fewer than two words.
  std::string Banner, Copyright, Usage;

  // The command line, as the program took it apart.
  bool EnoughWords = false;
  std::string LastUserName, OutputName, DataName;
  std::string Slip;  // a slip in a word, refused before anything is done
  int SlipExit = 0;

  // Where the two programs differ, as they always have.
  bool ReadingLineFirst = false;  // "Reading data file" before the lock
  bool MadeAtOpen = false;        // a missing data file is made, empty, at the open
  bool DataFileNeeded = false;    // one that can be neither opened nor made ends the run:
  std::string NoDataFile;         //   this line, before the quoted name and "!"
  int NoDataFileExit = 0;
  std::string BadLastUser;  // before the quoted name and " or invalid format!"
  int BadLastUserExit = 0;
  std::string CannotSave;
  const char* SaveStep = "";  // where a failed save shows in its run-time error
  const char* LayoutSwitch = "";  // callstats's switch for the data file's layout

  // The data layout.  Load fills the working copy from the open file, or
  // starts new statistics when there was none to open (Opened false);
  // Count adds the call; Draw writes the display file into the sink.
  std::function<Failure(DataFile&, bool Opened)> Load;
  std::function<void(DataFile&, std::uint32_t LuDate)> Count;
  std::function<void(const DataFile&, OutFile&)> Draw;

  // For the check: what the run only says of the display it would draw
  // from the loaded data, and its fix; an empty What where there is
  // nothing to say.  Left empty by a program that has nothing to say.
  struct Note {
    std::string What, Fix;
  };
  std::function<Note(const DataFile&)> DisplayNote;
};

// Runs the program; returns its exit code.
int RunProgram(const ProgramRun& P);

// Answers a command line of exactly "--help" or "--version" (the GNU
// conventions) on standard output: true, with the exit code 0 in ExitCode.
// Anything else is left to the run.  Help is the program's own text; the
// exit codes that both programs share and a pointer to the manual page
// follow it.
bool AnswersHelpOrVersion(const std::vector<std::string>& Words, const char* Program,
                          const char* Help, int& ExitCode);

// Whether a command-line word is a switch: it begins with / and holds no
// other /.  A file at the root of the file system is never what a board
// names, and a slip in a switch (/COMPRESS, /DAY:15) must not make one.
bool IsSwitchWord(const std::string& Word);

// A file name as messages show it: upper-cased, between a grave accent and
// an apostrophe.
std::string Quoted(const std::string& Name);

// Whether the display file Output (its name walked) would destroy
// statistics: it is the data file (DataTarget, where the data file's name
// leads) or the last-caller file (LastUser, walked), or an existing regular
// file that holds what either program reads as statistics (HoldsStatistics,
// platform/io.h).
bool OutputHoldsStatistics(const Walked& Output, const std::string& DataTarget,
                           const Walked& LastUser);
