// What both programs must do alike, run for each: runs started at once,
// a display that fails once the call is stored, an interrupt while waiting
// for another node or once the call is stored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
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

// Once the call is stored, whatever befalls the display ends the run with
// 11: the run-time error line says what failed, the call is in the data
// file, and the old display, where there was one, is whole.  An after-call
// step that took another code for "not stored" would count the call twice.
TEST(BothPrograms, DisplayFailuresAfterTheCallIsStoredEndWith11) {
  const std::string OldDisplay = "the display of the call before\r\n";
  struct Case {
    const char* Name;
    std::string Display;
    int Error;              // the run-time error the line names; 0: the display
                            // cannot be created, said before anything is drawn
    bool Old = false;       // an old display stands there
    bool AppendOnly = false;
    long SizeLimit = -1;
  } Cases[] = {
      {"a full device", "/dev/full", 101},
      {"a name one byte too long for the folder", std::string(256, 'd'), 0},
      {"an append-only old display", "out", 5, true, true},
      {"a display larger than the file-size limit", "out", 101, true, false, 300},
  };
  for (const Program& P : kPrograms) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(testing::Message() << P.Name << ", " << C.Name);
      TempDir Dir;
      WriteFile(Dir / "lu", CallAt(0));
      if (C.Old) WriteFile(Dir / C.Display, OldDisplay);
      if (C.AppendOnly && system(("chattr +a " + Dir / C.Display + " 2>/dev/null").c_str()) != 0)
        continue;  // a file system without the attribute, or not root
      RunOptions O;
      O.FileSizeLimit = C.SizeLimit;
      RunResult R = RunIn(Dir.Path, P.Name, {"lu", C.Display}, O);
      if (C.AppendOnly) system(("chattr -a " + Dir / C.Display).c_str());
      EXPECT_EQ(11, R.ExitCode) << R.Out;
      char Line[48];
      std::snprintf(Line, sizeof Line, "Runtime error %03d at WriteBbsFile.\n\n", C.Error);
      EXPECT_NE(std::string::npos,
                R.Out.find(C.Error != 0 ? std::string(Line) : "Unable to create output file `"))
          << R.Out;
      EXPECT_TRUE(SameBytes(P.Counted(1), P.Counts(ReadFile(Dir / P.Data))));
      std::vector<std::string> Names = {P.Data, "lu"};
      if (C.Old) {
        EXPECT_TRUE(SameBytes(OldDisplay, ReadFile(Dir / C.Display)));
        Names.push_back(C.Display);
        std::sort(Names.begin(), Names.end());
      }
      EXPECT_EQ(Names, ListDir(Dir.Path));
    }
  }
}

// Ctrl-C or a termination signal once the call is stored (here while the
// display waits to be renamed into place, the fault library holding the
// run's second rename) ends the run with 11, not with 255 or the signal:
// an after-call step that retried the call would count it twice.  The
// display is whole, the old one or the new.
TEST(BothPrograms, InterruptAfterTheCallIsStoredEndsWith11) {
  const std::string OldDisplay = "the display of the call before\r\n";
  for (const Program& P : kPrograms) {
    for (int Sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(testing::Message() << P.Name << ", signal " << Sig);
      TempDir Dir;
      WriteFile(Dir / "lu", CallAt(0));
      WriteFile(Dir / "out", OldDisplay);
      RunOptions O;
      O.Preload = FAULT_LIBRARY;
      O.Env = {"FAULT_PAUSE_RENAME=3000:2"};
      Running Run;
      Start(Run, Dir.Path, P.Name, {"lu", "out"}, O);
      bool Reached = false;
      // Short looks, for as long as a run under valgrind may take to get there.
      for (int Look = 0; Look < 30000 && !Reached; ++Look) {
        Reached = Exists(Dir / ".out.bbsgraph-tmp");
        if (!Reached) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(Reached) << "the run made no display";
      kill(Run.Pid, Sig);
      RunResult R = Wait(Run);
      EXPECT_EQ(11, R.ExitCode) << R.Out;
      EXPECT_TRUE(SameBytes(P.Counted(1), P.Counts(ReadFile(Dir / P.Data))));
      const std::string Display = ReadFile(Dir / "out");
      const std::string Trailer = "\x16\x01\x0F\x01\x0C\r\n";
      bool WholeNew = Display.size() > Trailer.size() && Display[0] == '\x0C' &&
                      Display.compare(Display.size() - Trailer.size(), Trailer.size(), Trailer) == 0;
      EXPECT_TRUE(Display == OldDisplay || WholeNew);
      EXPECT_EQ((std::vector<std::string>{P.Data, "lu", "out"}), ListDir(Dir.Path));
    }
  }
}

// A save holds interrupts back across its rename, or its rewrite in place,
// and lets one in the moment the file is kept: that interrupt, sent at the
// very rename or at the rewrite's sync, must already find the call stored.
TEST(BothPrograms, AnInterruptHeldBackByTheSaveEndsWith11) {
  struct Way {
    const char* Name;
    bool InPlace;     // the data file has a second name
    const char* At;   // the call that sends the interrupt
  };
  const Way kWays[] = {
      {"renamed into place", false, "FAULT_TERM_AT=n:1"},
      {"rewritten in place", true, "FAULT_TERM_AT=s:1"},
  };
  for (const Program& P : kPrograms) {
    for (const Way& W : kWays) {
      SCOPED_TRACE(testing::Message() << P.Name << ", " << W.Name);
      TempDir Dir;
      WriteFile(Dir / "lu", CallAt(0));
      ASSERT_EQ(0, RunIn(Dir.Path, P.Name, {"lu", "out"}).ExitCode);
      const std::string Display = ReadFile(Dir / "out");
      if (W.InPlace) {
        ASSERT_EQ(0, link((Dir / P.Data).c_str(), (Dir / "second").c_str()));
      }
      WriteFile(Dir / "lu", CallAt(1));
      RunOptions O;
      O.Preload = FAULT_LIBRARY;
      O.Env = {W.At};
      RunResult R = RunIn(Dir.Path, P.Name, {"lu", "out"}, O);
      EXPECT_EQ(11, R.ExitCode) << R.Out << R.Err;
      EXPECT_TRUE(SameBytes(P.Counted(2), P.Counts(ReadFile(Dir / P.Data))));
      if (W.InPlace) {
        EXPECT_EQ(ReadFile(Dir / P.Data), ReadFile(Dir / "second"));
      }
      EXPECT_EQ(Display, ReadFile(Dir / "out"));
    }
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
