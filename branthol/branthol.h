// BRANTHOL: counts the last call in the calls-per-day data file and writes
// the calls-per-day display file.
#pragma once

#include <string>
#include <vector>

// Exit codes besides 0 and the run-time error numbers.
inline constexpr int kExitNoDataFile = 2;
inline constexpr int kExitBadLastUser = 3;

struct BrantholArgs {
  std::size_t WordCount = 0;  // command-line words, the switches included
  bool Compressed = false;
  std::size_t Days = 0;       // draw only the last Days days; 0 draws them all
  std::string BadSwitch;      // a switch word that is neither /COMPRESSED nor /DAYS:n
  std::string LastUserFileName, OutPutFileName, DataFileName;
};

// Splits the command line: "/COMPRESSED" and "/DAYS:n" (n a whole number
// from 1 up) in any letter case anywhere, the other words in order the
// last-caller file, the display file and the data file.  Each word is one
// name, spaces and all.  Any other switch word (IsSwitchWord: a /, and no
// other / after it) is a typing slip, never a name: it lands in BadSwitch.
BrantholArgs ParseBrantholArgs(const std::vector<std::string>& Words);

// The whole run; returns the exit code (a run-time error ends it earlier).
int RunBranthol(const std::vector<std::string>& Words);
