// callstats and the board's caller log, from end to end: statistics built
// or filled in from the log, the audit of the counts against it, and what
// the report adds from it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "maximus/callers.h"
#include "tests/e2e_util.h"
#include "tests/expected.h"

namespace {

using expected::Block;
using expected::Record;

const std::string kBoard = std::string(SOURCE_DIR) + "/tests/fixtures/board/";

std::uint32_t Moment(int Year, int Month, int Day, int Hour, int Min, int Sec) {
  return PackedDay(Year, Month, Day) |
         static_cast<std::uint32_t>(Hour << 11 | Min << 5 | Sec / 2);
}

std::string Call(std::uint32_t Logon, std::uint32_t Logoff = 0, std::uint16_t Task = 1,
                 std::uint16_t Calls = 1) {
  CallerRecord R;
  R.Name = "A Caller";
  R.City = "Testville";
  R.Logon = Logon;
  R.Logoff = Logoff == 0 ? Logon : Logoff;
  R.Task = Task;
  R.Calls = Calls;
  return EncodeCallerRecord(R);
}

// "YYYY-MM-DD hh:mm:ss" of a packed moment, for faketime.
std::string ClockText(std::uint32_t Packed) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (Packed >> 25),
                (Packed >> 21) & 15, (Packed >> 16) & 31, (Packed >> 11) & 31, (Packed >> 5) & 63,
                (Packed & 31) * 2);
  return Text;
}

// What a board's after-call step does for each call of the log: the node's
// last-caller file (the board's own, with the call's logon moment) read by
// both programs, the clock at the call's logoff.
void CountAsTheBoardDid(const std::string& Dir, const std::string& Log, std::size_t From = 0,
                        std::size_t To = SIZE_MAX) {
  for (std::size_t At = From * 128; At + 128 <= Log.size() && At / 128 < To; At += 128) {
    CallerRecord R = DecodeCallerRecord(reinterpret_cast<const std::uint8_t*>(Log.data() + At));
    std::string Last = ReadFile(kBoard + "lastus0" + std::to_string(R.Task) + ".bbs");
    Last.replace(194, 4, LE16(static_cast<std::uint16_t>(R.Logon >> 16)) +
                             LE16(static_cast<std::uint16_t>(R.Logon)));
    WriteFile(Dir + "/lastus.bbs", Last);
    RunOptions O;
    O.FakeTime = ClockText(R.Logoff);
    ASSERT_EQ(RunIn(Dir, "branthol", {"lastus.bbs", "branthol.bbs", "BRANTHOL.DAT"}, O).ExitCode, 0);
    ASSERT_EQ(RunIn(Dir, "corvelin", {"lastus.bbs", "corvelin.bbs", "CORVELIN.DAT"}, O).ExitCode, 0);
  }
}

// The 61 calls that three nodes of the board's Unix port took: counted by
// the programs as the nodes' after-call steps did, the audit finds every
// one; built from the log alone, BRANTHOL's file is the same bytes and
// CORVELIN's the same counts; and importing the log over what the programs
// counted adds nothing.
TEST(CallerLogRun, TheBoardsOwnLogAgainstTheProgramsCounts) {
  REQUIRE_FAKETIME();
  TempDir Dir;
  std::string Log = ReadFile(kBoard + "callers.bbs");
  WriteFile(Dir / "callers.bbs", Log);
  CountAsTheBoardDid(Dir.Path, Log);

  RunResult Audit = RunIn(Dir.Path, "callstats",
                          {"audit", "--callers=callers.bbs", "BRANTHOL.DAT", "CORVELIN.DAT"});
  EXPECT_EQ(Audit.ExitCode, 0) << Audit.Out << Audit.Err;
  EXPECT_EQ(Audit.Out,
            "BRANTHOL.DAT: every logged call is counted (61 calls logged from 2026-12-17 on, 61 "
            "counted)\n"
            "CORVELIN.DAT: every logged call is counted (61 calls logged from 2026-12-17T05:18:14 "
            "on, 61 counted)\n");

  RunResult Day = RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", "new-BRANTHOL.DAT"});
  RunResult Time = RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", "new-CORVELIN.DAT"});
  EXPECT_EQ(Day.ExitCode, 0) << Day.Err;
  EXPECT_EQ(Day.Out, "new-BRANTHOL.DAT: added 61 calls on 1 day\n");
  EXPECT_EQ(Time.Out, "new-CORVELIN.DAT: added 61 calls; counting by time now starts "
                      "2026-12-17T05:18:14\n");
  EXPECT_TRUE(SameBytes(ReadFile(Dir / "BRANTHOL.DAT"), ReadFile(Dir / "new-BRANTHOL.DAT")));
  EXPECT_TRUE(SameBytes(ReadFile(Dir / "CORVELIN.DAT").substr(4),
                        ReadFile(Dir / "new-CORVELIN.DAT").substr(4)));
  EXPECT_EQ(ReadFile(Dir / "new-CORVELIN.DAT").substr(0, 4),
            LE32(Moment(2026, 12, 17, 5, 18, 14)));

  for (const char* File : {"BRANTHOL.DAT", "CORVELIN.DAT"}) {
    std::string Before = ReadFile(Dir / File);
    RunResult Again = RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", File});
    EXPECT_EQ(Again.ExitCode, 0) << Again.Err;
    EXPECT_NE(Again.Out.find("added 0 calls"), std::string::npos) << Again.Out;
    EXPECT_NE(Again.Out.find("61 calls already counted were left"), std::string::npos) << Again.Out;
    EXPECT_EQ(ReadFile(Dir / File), Before) << File;
    EXPECT_FALSE(Exists(Dir / (std::string(File) + ".bak"))) << File;
  }
}

// Calls at the edges of days, blocks and half hours, of the packed years,
// and of the task numbers, each where the programs count it.
TEST(CallerLogRun, CallsAtTheEdgesLandWhereTheProgramsCountThem) {
  TempDir Dir;
  RunResult Made = RunIn(Dir.Path, "makecallers",
                         {"callers.bbs",
                          "1980-01-01T00:00:00",                        // the first packed moment
                          "2026-03-01T00:00:00,2026-03-01T00:20:00,0",   // midnight, task 0
                          "2026-03-01T03:59:58,2026-03-01T04:10:00,255", // a block's last second
                          "2026-03-01T04:00:00",                        // and the next one's first
                          "2026-03-01T05:29:58",                        // a half hour's last
                          "2026-03-01T05:30:00",                        // and the next one's first
                          "2026-03-01T23:59:58,2026-03-02T00:40:00,3,7", // logoff the next day
                          "2107-12-31T23:59:58"});                      // the last packed moment
  ASSERT_EQ(Made.ExitCode, 0) << Made.Err;
  ASSERT_EQ(RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", "BRANTHOL.DAT"}).ExitCode, 0);
  RunResult Time = RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", "--time", "t.dat"});
  ASSERT_EQ(Time.ExitCode, 0) << Time.Err;
  EXPECT_TRUE(SameBytes(Record(PackedDay(1980, 1, 1), {1, 0, 0, 0, 0, 0}, 2) +
                            Record(PackedDay(2026, 3, 1), {2, 3, 0, 0, 0, 1}, 3) +
                            Record(PackedDay(2107, 12, 31), {0, 0, 0, 0, 0, 1}, 0),
                        ReadFile(Dir / "BRANTHOL.DAT")));
  EXPECT_TRUE(SameBytes(Block(LE32(Moment(1980, 1, 1, 0, 0, 0)),
                              {{0, 2}, {7, 1}, {8, 1}, {10, 1}, {11, 1}, {47, 2}}),
                        ReadFile(Dir / "t.dat")));
  RunResult Audit = RunIn(Dir.Path, "callstats",
                          {"audit", "--callers=callers.bbs", "BRANTHOL.DAT", "t.dat"});
  EXPECT_EQ(Audit.ExitCode, 0) << Audit.Out << Audit.Err;
}

// A call lost and a call counted twice are named with their day and block,
// or half hour; a call logged within two seconds after a boundary that was
// counted before it is not.
TEST(CallerLogRun, TheAuditNamesWhatDiffers) {
  TempDir Dir;
  WriteFile(Dir / "callers.bbs",
            Call(Moment(2026, 3, 1, 9, 0, 0)) + Call(Moment(2026, 3, 1, 9, 15, 0)) +
                Call(Moment(2026, 3, 1, 12, 0, 2)) + Call(Moment(2026, 3, 2, 22, 30, 4)) +
                Call(Moment(2026, 3, 3, 0, 0, 0)));
  struct Case {
    const char* Name;
    std::string Day, Time;
    int ExitCode;
    std::string Out;
  } Cases[] = {
      {"every call counted, two of them before their boundary",
       Record(PackedDay(2026, 3, 1), {0, 0, 3, 0, 0, 0}, 2) +
           Record(PackedDay(2026, 3, 2), {0, 0, 0, 0, 0, 2}, 0),
       Block(LE32(Moment(2026, 3, 1, 8, 0, 0)), {{18, 2}, {23, 1}, {45, 1}, {47, 1}}), 0,
       "BRANTHOL.DAT: every logged call is counted (5 calls logged from 2026-03-01 on, 5 "
       "counted)\n"
       "CORVELIN.DAT: every logged call is counted (5 calls logged from 2026-03-01T08:00:00 on, "
       "5 counted)\n"},
      {"one lost, one counted twice",
       Record(PackedDay(2026, 3, 1), {0, 0, 1, 1, 0, 0}, 2) +
           Record(PackedDay(2026, 3, 2), {0, 0, 0, 0, 0, 1}, 3) +
           Record(PackedDay(2026, 3, 3), {2, 0, 0, 0, 0, 0}, 0),
       Block(LE32(Moment(2026, 3, 1, 8, 0, 0)), {{18, 1}, {24, 1}, {45, 1}, {0, 2}}), 1,
       "BRANTHOL.DAT: 2026-03-01 08:00-11:59: 2 logged, 1 counted: 1 lost\n"
       "BRANTHOL.DAT: 2026-03-03 00:00-03:59: 1 logged, 2 counted: 1 counted twice\n"
       "BRANTHOL.DAT: 2 four-hour blocks differ: 1 lost, 1 counted twice (5 calls logged from "
       "2026-03-01 on, 5 counted)\n"
       "CORVELIN.DAT: 00:00-00:29: 1 logged, 2 counted: 1 counted twice\n"
       "CORVELIN.DAT: 09:00-09:29: 2 logged, 1 counted: 1 lost\n"
       "CORVELIN.DAT: 2 half hours differ: 1 lost, 1 counted twice (5 calls logged from "
       "2026-03-01T08:00:00 on, 5 counted)\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFile(Dir / "BRANTHOL.DAT", C.Day);
    WriteFile(Dir / "CORVELIN.DAT", C.Time);
    RunResult R = RunIn(Dir.Path, "callstats",
                        {"audit", "--callers=callers.bbs", "BRANTHOL.DAT", "CORVELIN.DAT"});
    EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Err;
    EXPECT_EQ(R.Out, C.Out);
  }
}

}  // namespace
