// The last-caller file in each layout the board writes, read by both
// programs: the day and block BRANTHOL stores and draws, the half hour
// CORVELIN counts.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "tests/e2e_util.h"
#include "tests/expected.h"

namespace {

using namespace expected;

struct Moment {
  int Year, Month, Day, Hour, Min, Sec;
};

struct Layout {
  const char* Name;
  std::string (*Make)(const Moment&);
};

const Layout kLayouts[] = {
    {"packed 240 bytes",
     [](const Moment& M) {
       return LastUserRecord(M.Year, M.Month, M.Day, M.Hour, M.Min, M.Sec);
     }},
    {"packed 460 bytes",
     [](const Moment& M) {
       return LastUserRecord(M.Year, M.Month, M.Day, M.Hour, M.Min, M.Sec, 23, 460);
     }},
    {"Unix 468 bytes",
     [](const Moment& M) {
       return UnixLastUserRecord(M.Year, M.Month, M.Day, M.Hour, M.Min, M.Sec);
     }},
    {"Unix 468 bytes, phone number up to byte 161",
     [](const Moment& M) {
       return UnixLastUserRecord(M.Year, M.Month, M.Day, M.Hour, M.Min, M.Sec)
           .replace(144, 18, "+1 555 0100 999 99");
     }},
};

const Moment kMoments[] = {
    {2026, 12, 16, 0, 0, 0},    // midnight
    {2026, 12, 16, 23, 59, 58}, // the day's last moment a record holds
    {2026, 12, 16, 22, 20, 45}, // an odd second
    {1980, 1, 1, 15, 59, 58},   // the last moment of a block, on the first day
    {2107, 12, 31, 16, 0, 0},   // the first of the next, on the last day
    {2026, 2, 28, 14, 29, 58},  // the last moment of a half hour
    {2026, 2, 28, 14, 30, 0},   // the first of the next
};

std::string DateText(const Moment& M) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%02d-%02d-%02d", M.Month, M.Day, M.Year % 100);
  return Text;
}

TEST(LastCallerLayouts, BothProgramsCountTheMomentOfEachLayout) {
  for (const Layout& L : kLayouts) {
    for (const Moment& M : kMoments) {
      SCOPED_TRACE(testing::Message() << L.Name << ", " << DateText(M) << " " << M.Hour << ":"
                                      << M.Min << ":" << M.Sec);
      TempDir Dir;
      WriteFile(Dir / "lu", L.Make(M));
      RunResult B = RunIn(Dir.Path, "branthol", {"lu", "days.bbs"});
      RunResult C = RunIn(Dir.Path, "corvelin", {"lu", "hours.bbs"});
      ASSERT_EQ(0, B.ExitCode) << B.Out;
      ASSERT_EQ(0, C.ExitCode) << C.Out;

      std::vector<int> Blocks(6, 0);
      Blocks[static_cast<std::size_t>(M.Hour / 4)] = 1;
      EXPECT_TRUE(SameBytes(Record(PackedDay(M.Year, M.Month, M.Day), Blocks),
                            ReadFile(Dir / "BRANTHOL.DAT")));
      EXPECT_TRUE(SameBytes(BrantholDisplay(BrantholDay(
                                DateText(M), {Blocks[0], Blocks[1], Blocks[2], Blocks[3],
                                              Blocks[4], Blocks[5]})),
                            ReadFile(Dir / "days.bbs")));
      // The counters only: a new block is dated by the clock.
      std::string Counted = Block("", {{2 * M.Hour + (M.Min > 29 ? 1 : 0), 1}});
      EXPECT_TRUE(SameBytes(Counted, ReadFile(Dir / "CORVELIN.DAT").substr(4)));
    }
  }
}

// makelastuser writes the Unix build's record, so that a board's operator
// can try the programs as that board runs them.
TEST(LastCallerLayouts, MakelastuserWritesTheUnixRecord) {
  TempDir Dir;
  RunResult R = RunIn(Dir.Path, "makelastuser",
                      {"--layout=unix", "lu.bbs", "2026-12-16", "22:20:44", "Test User"});
  ASSERT_EQ(0, R.ExitCode) << R.Err;
  std::string Written = ReadFile(Dir / "lu.bbs");
  EXPECT_TRUE(SameBytes(UnixLastUserRecord(2026, 12, 16, 22, 20, 44), Written));
  // The bytes the board's own Unix build wrote for that call.
  EXPECT_TRUE(SameBytes(std::string("\x17", 1), Written.substr(163, 1)));
  EXPECT_TRUE(SameBytes("\x90\x5d\x96\xb2", Written.substr(194, 4)));
}

// A last-caller file named through the system's own links, which may lead
// to what their text does not name: standard input by /dev/stdin, and a
// memory file the run inherits open, by /proc/self/fd/N (its link reads
// "/memfd:... (deleted)").  Both are read as the file itself.
TEST(LastCallerLayouts, ReadThroughTheSystemsOwnLinks) {
  const std::string Call = LastUserRecord(1993, 3, 5, 14, 45);
  int Memory = memfd_create("lastus01.bbs", 0);  // inherited by the run
  ASSERT_GE(Memory, 0);
  ASSERT_EQ(static_cast<ssize_t>(Call.size()), write(Memory, Call.data(), Call.size()));
  for (const char* Program : {"branthol", "corvelin"}) {
    for (const std::string& Name : {std::string("/dev/stdin"),
                                    "/proc/self/fd/" + std::to_string(Memory)}) {
      SCOPED_TRACE(testing::Message() << Program << ", " << Name);
      TempDir Dir;
      RunOptions O;
      O.Stdin = Call;
      RunResult R = RunIn(Dir.Path, Program, {Name, "out"}, O);
      EXPECT_EQ(0, R.ExitCode) << R.Out;
      std::string Shown = Name;
      for (char& C : Shown) C = static_cast<char>(toupper(static_cast<unsigned char>(C)));
      EXPECT_NE(std::string::npos, R.Out.find("Reading lastuser.bbs file `" + Shown + "'\n"))
          << R.Out;
    }
  }
  close(Memory);
}

}  // namespace
