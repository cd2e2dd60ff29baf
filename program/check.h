// The setup check (--check): every step a run makes up to its save, tried
// as the user who runs it and changing nothing, so that an operator learns
// what would stop a node before a caller's count is lost.
#pragma once

#include "program/driver.h"

// Exit code of a check that found what would stop a run.
inline constexpr int kExitCheckFailed = 14;

// Tries what a run of P needs as the running user: the words, the
// settings, the last-caller file (read, unless it is a pipe or standard
// input), the data file (opened, locked and released; or its folder, where
// it is still to be made) and the display file and its folder.  Prints one
// line for each problem with its fix: what stops this run, and what would
// lock the board's other nodes out (a folder or file the group cannot
// write, a folder without the setgid bit, a umask that takes the group's
// write).  0 when a run would succeed, kExitCheckFailed when not.
int CheckRun(const ProgramRun& P);
