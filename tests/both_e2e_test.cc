// What both programs must do alike, run for each: runs started at once,
// a display file on a full device, an interrupt while waiting for another
// node.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "tests/e2e_util.h"
#include "tests/expected.h"

namespace {

using namespace expected;

struct Program {
  const char* Name;
  const char* Data;
  // What the data file holds after calls at the hours 0 to 23 in turn, Calls
  // of them, on 5 March 1993; for CORVELIN only the counters, since a new
  // block is dated by the clock.
  std::string (*Counted)(int Calls);
  std::string (*Counts)(const std::string& Data);
};

std::string BrantholCounted(int Calls) {
  std::vector<int> Blocks(6, 0);
  for (int I = 0; I < Calls; ++I) ++Blocks[static_cast<std::size_t>(I % 24 / 4)];
  return Record(PackedDay(1993, 3, 5), Blocks);
}

std::string CorvelinCounted(int Calls) {
  std::vector<std::uint32_t> Slots(48, 0);
  for (int I = 0; I < Calls; ++I) ++Slots[static_cast<std::size_t>(2 * (I % 24))];
  std::string Bytes;
  for (std::uint32_t C : Slots) Bytes += LE32(C);
  return Bytes;
}

std::string Whole(const std::string& Data) { return Data; }
std::string Counters(const std::string& Data) { return Data.size() < 4 ? Data : Data.substr(4); }

const Program kPrograms[] = {
    {"branthol", "BRANTHOL.DAT", BrantholCounted, Whole},
    {"corvelin", "CORVELIN.DAT", CorvelinCounted, Counters},
};

std::string CallAt(int Hour) { return LastUserRecord(1993, 3, 5, Hour, 0); }

TEST(BothPrograms, ConcurrentRunsAreAllCounted) {
  constexpr int kRuns = 32;
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    for (int I = 0; I < kRuns; ++I) WriteFile(Dir / ("lu" + std::to_string(I)), CallAt(I % 24));
    std::vector<Running> Runs(kRuns);
    for (int I = 0; I < kRuns; ++I)
      Start(Runs[static_cast<std::size_t>(I)], Dir.Path, P.Name, {"lu" + std::to_string(I), "out"});
    for (Running& Run : Runs) EXPECT_EQ(0, Wait(Run).ExitCode);
    // Hours 0 to 23 and then 0 to 7 again: all 32 calls are counted.
    EXPECT_TRUE(SameBytes(P.Counted(kRuns), P.Counts(ReadFile(Dir / P.Data))));
    EXPECT_EQ(static_cast<std::size_t>(kRuns) + 2, ListDir(Dir.Path).size()) << "stray files";
  }
}

TEST(BothPrograms, FullDeviceAsDisplayFailsAfterTheCountIsSaved) {
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    WriteFile(Dir / "lu", CallAt(0));
    RunResult R = RunIn(Dir.Path, P.Name, {"lu", "/dev/full"});
    EXPECT_EQ(101, R.ExitCode);
    EXPECT_NE(std::string::npos, R.Out.find("Writing output file `/DEV/FULL'\n"
                                            "Runtime error 101 at WriteBbsFile.\n"))
        << R.Out;
    EXPECT_TRUE(SameBytes(P.Counted(1), P.Counts(ReadFile(Dir / P.Data))));
    EXPECT_EQ((std::vector<std::string>{P.Data, "lu"}), ListDir(Dir.Path));
  }
}

TEST(BothPrograms, InterruptEndsWith255AndLeavesTheDataFile) {
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    const std::string Stored = P.Name[0] == 'b'
                                   ? Record(PackedDay(1993, 3, 5), {0, 1, 3, 2, 5, 0})
                                   : Block(LE32(PackedDay(1993, 3, 1)), {{3, 9}});
    WriteFile(Dir / P.Data, Stored);
    WriteFile(Dir / "lu", CallAt(14));
    // Another node holds the data file: the run waits for it, and is
    // interrupted.
    int Held = open((Dir / P.Data).c_str(), O_RDONLY);
    ASSERT_EQ(0, flock(Held, LOCK_EX));
    Running Run;
    Start(Run, Dir.Path, P.Name, {"lu", "out"});
    // The banner comes before the wait for the lock.
    for (int Try = 0; Try < 500 && ReadFile(Run.Scratch / "stdout").empty(); ++Try)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(Run.Pid, SIGINT);
    RunResult R = Wait(Run);
    close(Held);
    EXPECT_EQ(255, R.ExitCode);
    EXPECT_TRUE(SameBytes(Stored, ReadFile(Dir / P.Data)));
    EXPECT_EQ((std::vector<std::string>{P.Data, "lu"}), ListDir(Dir.Path));
  }
}

}  // namespace
