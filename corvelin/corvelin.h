// CORVELIN: counts the last call in the calls-by-time data file and writes
// the calls-by-time display file.
#pragma once

#include <string>
#include <vector>

// Exit code besides 0 and the run-time error numbers.
inline constexpr int kExitCorvelinBadLastUser = 1;

// The whole run; returns the exit code (a run-time error ends it earlier).
int RunCorvelin(const std::vector<std::string>& Args);
