// BRANTHOL: counts the last call in the calls-per-day data file and writes
// the calls-per-day display file.
#pragma once

#include <string>
#include <vector>

// Exit codes besides 0 and the run-time error numbers.
inline constexpr int kExitNoDataFile = 2;
inline constexpr int kExitBadLastUser = 3;

struct BrantholArgs {
  std::size_t WordCount = 0;  // command-line words, the switch included
  bool Compressed = false;
  std::string LastUserFileName, OutPutFileName, DataFileName;
};

// Splits the command line: "/COMPRESSED" in any letter case anywhere, the
// other words in order the last-caller file, the display file and the data
// file.  Each word is one name, spaces and all.
BrantholArgs ParseBrantholArgs(const std::vector<std::string>& Words);

// The whole run; returns the exit code (a run-time error ends it earlier).
int RunBranthol(const std::vector<std::string>& Words);
