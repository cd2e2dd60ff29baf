// The setup check (--check): every step a run makes up to its save, tried
// as the user who runs it and changing nothing, so that an operator learns
// what would stop a node before a caller's count is lost.
#pragma once

#include "program/driver.h"

// Exit codes of a check: what would stop this run, and what would make
// another node's run fail or lose its count where this one would succeed.
inline constexpr int kExitCheckFailed = 14;
inline constexpr int kExitCheckOthersFail = 15;

// Goes through the steps of a run of P as the user who runs it, asking
// each what the run asks and making nothing: the words and the settings,
// the data file (walked, opened and locked as the run does, refused where
// it holds text, loaded, its save's way chosen), the display (refused over
// statistics, and whether CreateAnew could start it and its save's way),
// and the last-caller file (walked, and read unless it is a pipe or
// standard input).  Prints one line for each finding with its fix: what
// stops this run ("Problem"), what would stop or cost another node's run
// ("For the other nodes": the folder and file facts that no run of this
// user can try), and what the run only says ("Note").  0 when every node's
// run would count and show its call, kExitCheckFailed when this one would
// not, kExitCheckOthersFail when only another node's would not.
int CheckRun(const ProgramRun& P);
