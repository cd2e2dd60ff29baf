// What tests of a board's nodes share: the users that stand for its nodes,
// the two programs with their data files, data files with a known history,
// and a check that a display file is whole.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e_util.h"

// Nodes run as ordinary users sharing a group; the board's own files
// belong to an operator of its own.
inline constexpr int kNodeA = 1001, kNodeB = 1002, kOperator = 1003, kGroup = 2000;

// Tests that give files to other users or mount file systems need root.
#define REQUIRE_ROOT()  \
  if (geteuid() != 0)   \
  GTEST_SKIP() << "needs root: files are given to the users of a board's nodes"

struct Program {
  const char* Name;
  const char* Data;  // the default data file
  bool IsBranthol() const { return Name[0] == 'b'; }
};
inline const Program kPrograms[] = {{"branthol", "BRANTHOL.DAT"}, {"corvelin", "CORVELIN.DAT"}};

// A call at 14:45 on 5 March 1993.
extern const std::string kCall;

// A data file with history, and the same after Extra more calls at 14:45.
std::string History(const Program& P, int Extra = 0);

// What N first calls at 14:45 leave, and the part of a data file to compare
// with it: CORVELIN dates a new block by the clock, so only its counters.
std::string FirstCalls(const Program& P, int N);
std::string Counts(const Program& P, const std::string& Data);

// Gives Path (a link itself, not its target) to Uid and Gid, and Mode
// unless it is 0.
void Own(const std::string& Path, int Uid, int Gid, mode_t Mode = 0);

// Node A, started on a last-caller file that is a named pipe: once the pipe
// has its reader, A holds the data file's lock with the data loaded, and it
// goes on only when Feed() gives it its caller.
struct HeldNode {
  Running Run;
  std::string Pipe;
  int Writer = -1;

  bool Begin(const std::string& Dir, const std::string& Program, std::vector<std::string> Args,
             const RunOptions& Options) {
    Pipe = Dir + "/lu.pipe";
    if (mkfifo(Pipe.c_str(), 0666) != 0) return false;
    chmod(Pipe.c_str(), 0666);
    Args.insert(Args.begin(), "lu.pipe");
    Start(Run, Dir, Program, Args, Options);
    Writer = OpenPipeOnceRead(Pipe);
    return Writer >= 0;
  }
  RunResult Feed(const std::string& Bytes = kCall) {
    EXPECT_EQ(static_cast<ssize_t>(Bytes.size()), write(Writer, Bytes.data(), Bytes.size()));
    close(Writer);
    return Wait(Run);
  }
};

// A folder Name in the scratch folder Dir (which every user may then pass
// through), given to Uid and Gid with Mode.
std::string MakeFolder(const TempDir& Dir, const std::string& Name, int Uid, int Gid, mode_t Mode);

// Whether Bytes are a display file written to its end.
bool IsWholeDisplay(const std::string& Bytes);
