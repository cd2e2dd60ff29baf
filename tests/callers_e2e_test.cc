// callstats and the board's caller log, from end to end: statistics built
// or filled in from the log, the audit of the counts against it, and what
// the report adds from it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "maximus/callers.h"
#include "platform/sys.h"
#include "tools/callstats/callstats.h"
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
// One node's after-call run of Program for the call of the log's record
// At: the node's last-caller file (the board's own, with the call's logon
// moment), the clock at the call's logoff.  With NoLockWait a lock held by
// another ends the run at once, with 10.
int RunNode(const std::string& Dir, const std::string& Log, std::size_t At,
            const std::string& Program, bool NoLockWait = false) {
  CallerRecord R =
      DecodeCallerRecord(reinterpret_cast<const std::uint8_t*>(Log.data() + At * 128));
  std::string Last = ReadFile(kBoard + "lastus0" + std::to_string(R.Task) + ".bbs");
  Last.replace(194, 4, LE16(static_cast<std::uint16_t>(R.Logon >> 16)) +
                           LE16(static_cast<std::uint16_t>(R.Logon)));
  WriteFile(Dir + "/lastus.bbs", Last);
  RunOptions O;
  O.FakeTime = ClockText(R.Logoff);
  if (NoLockWait) O.Env = {"BBSGRAPH_LOCK_WAIT=0"};
  std::string Upper = Program == "branthol" ? "BRANTHOL.DAT" : "CORVELIN.DAT";
  return RunIn(Dir, Program, {"lastus.bbs", Program + ".bbs", Upper}, O).ExitCode;
}

// What a board's after-call step does for each call of the log: both
// programs, one after the other.
void CountAsTheBoardDid(const std::string& Dir, const std::string& Log, std::size_t From = 0,
                        std::size_t To = SIZE_MAX) {
  for (std::size_t At = From; At < Log.size() / 128 && At < To; ++At) {
    ASSERT_EQ(RunNode(Dir, Log, At, "branthol"), 0);
    ASSERT_EQ(RunNode(Dir, Log, At, "corvelin"), 0);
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
            "BRANTHOL.DAT: every four-hour block counts as many calls as the log holds (61 calls "
            "logged from 2026-12-17 on, 61 counted); a lost call and a call counted twice in one "
            "four-hour block cancel, unseen\n"
            "CORVELIN.DAT: every half hour counts as many calls as the log holds (61 calls logged "
            "from 2026-12-17T05:18:14 on, 61 counted); a lost call and a call counted twice in "
            "one half hour cancel, unseen\n");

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
    // What the log holds from the file's start on: all 61 calls.
    EXPECT_NE(Again.Out.find("61 logged calls from 2026-12-17"), std::string::npos) << Again.Out;
    EXPECT_NE(Again.Out.find(" on were not added: the file counts from then"), std::string::npos)
        << Again.Out;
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
       "BRANTHOL.DAT: every four-hour block counts as many calls as the log holds (5 calls "
       "logged from 2026-03-01 on, 5 counted); a lost call and a call counted twice in one "
       "four-hour block cancel, unseen\n"
       "CORVELIN.DAT: every half hour counts as many calls as the log holds (5 calls logged "
       "from 2026-03-01T08:00:00 on, 5 counted); a lost call and a call counted twice in one "
       "half hour cancel, unseen\n"},
      {"one lost, one counted twice",
       Record(PackedDay(2026, 3, 1), {0, 0, 1, 1, 0, 0}, 2) +
           Record(PackedDay(2026, 3, 2), {0, 0, 0, 0, 0, 1}, 3) +
           Record(PackedDay(2026, 3, 3), {2, 0, 0, 0, 0, 0}, 0),
       Block(LE32(Moment(2026, 3, 1, 8, 0, 0)), {{18, 1}, {24, 1}, {45, 1}, {0, 2}}), 1,
       "BRANTHOL.DAT: 2026-03-01 08:00-11:59: 2 calls logged, 1 counted: at least 1 lost\n"
       "BRANTHOL.DAT: 2026-03-03 00:00-03:59: 1 call logged, 2 counted: at least 1 counted "
       "twice\n"
       "BRANTHOL.DAT: 2 four-hour blocks differ: at least 1 lost, at least 1 counted twice (5 "
       "calls logged from 2026-03-01 on, 5 counted); a lost call and a call counted twice in "
       "one four-hour block cancel, unseen\n"
       "CORVELIN.DAT: 00:00-00:29: 1 call logged, 2 counted: at least 1 counted twice\n"
       "CORVELIN.DAT: 09:00-09:29: 2 calls logged, 1 counted: at least 1 lost\n"
       "CORVELIN.DAT: 2 half hours differ: at least 1 lost, at least 1 counted twice (5 calls "
       "logged from 2026-03-01T08:00:00 on, 5 counted); a lost call and a call counted twice "
       "in one half hour cancel, unseen\n"},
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

// A board that ran for days before the graphs were installed: its history
// is filled in from the log, what the programs counted stays as it was,
// and a second import adds nothing.
TEST(CallerLogRun, BackfillAddsOnlyWhatCameBefore) {
  REQUIRE_FAKETIME();
  TempDir Dir;
  std::string Log = Call(Moment(2026, 3, 1, 9, 0, 0)) + Call(Moment(2026, 3, 1, 21, 0, 0), 0, 2, 4) +
                    Call(Moment(2026, 3, 2, 13, 0, 0)) +
                    // The graphs count from here on.
                    Call(Moment(2026, 3, 3, 10, 0, 0), Moment(2026, 3, 3, 10, 20, 0), 3) +
                    Call(Moment(2026, 3, 3, 11, 0, 0)) + Call(Moment(2026, 3, 4, 1, 0, 0), 0, 2);
  WriteFile(Dir / "callers.bbs", Log);
  CountAsTheBoardDid(Dir.Path, Log, 3);
  const std::string OldDays = ReadFile(Dir / "BRANTHOL.DAT");
  const std::string OldBlock = ReadFile(Dir / "CORVELIN.DAT");
  ASSERT_EQ(OldBlock.substr(0, 4), LE32(Moment(2026, 3, 3, 10, 20, 0)));  // the clock at logoff

  RunResult Day = RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", "BRANTHOL.DAT"});
  EXPECT_EQ(Day.ExitCode, 0) << Day.Err;
  EXPECT_EQ(Day.Out, "BRANTHOL.DAT: added 3 calls on 2 days before 2026-03-03; 3 logged calls "
                     "from 2026-03-03 on were not added: the file counts from then; the old file "
                     "is BRANTHOL.DAT.bak\n");
  EXPECT_TRUE(SameBytes(Record(PackedDay(2026, 3, 1), {0, 0, 1, 0, 0, 1}, 2) +
                            Record(PackedDay(2026, 3, 2), {0, 0, 0, 1, 0, 0}, 3) +
                            Record(PackedDay(2026, 3, 3), {0, 0, 2, 0, 0, 0}, 4) +
                            Record(PackedDay(2026, 3, 4), {1, 0, 0, 0, 0, 0}, 0),
                        ReadFile(Dir / "BRANTHOL.DAT")));
  EXPECT_EQ(ReadFile(Dir / "BRANTHOL.DAT.bak"), OldDays);

  RunResult Time = RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", "CORVELIN.DAT"});
  EXPECT_EQ(Time.ExitCode, 0) << Time.Err;
  EXPECT_EQ(Time.Out, "CORVELIN.DAT: added 3 calls before 2026-03-03T10:20:00; counting by time "
                      "now starts 2026-03-01T09:00:00; 3 logged calls from 2026-03-03T10:20:00 on "
                      "were not added: the file counts from then; the old file is "
                      "CORVELIN.DAT.bak\n");
  EXPECT_TRUE(SameBytes(Block(LE32(Moment(2026, 3, 1, 9, 0, 0)),
                              {{2, 1}, {18, 1}, {20, 1}, {22, 1}, {26, 1}, {42, 1}}),
                        ReadFile(Dir / "CORVELIN.DAT")));
  EXPECT_EQ(ReadFile(Dir / "CORVELIN.DAT.bak"), OldBlock);

  RunResult Audit = RunIn(Dir.Path, "callstats",
                          {"audit", "--callers=callers.bbs", "BRANTHOL.DAT", "CORVELIN.DAT"});
  EXPECT_EQ(Audit.ExitCode, 0) << Audit.Out << Audit.Err;
  for (const char* File : {"BRANTHOL.DAT", "CORVELIN.DAT"}) {
    std::string Before = ReadFile(Dir / File);
    RunResult Again = RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", File});
    EXPECT_EQ(Again.ExitCode, 0) << Again.Err;
    EXPECT_NE(Again.Out.find("added 0 calls"), std::string::npos) << Again.Out;
    EXPECT_EQ(ReadFile(Dir / File), Before) << File;
  }
}

// A log that is damaged, or no log: every record that holds no call is
// named with its number; the import then changes nothing (a partial last
// record apart, which a board may be writing), while the audit uses the
// calls around it; a file that holds no call at all is refused whole.
TEST(CallerLogRun, BadRecordsAreNamedAndNothingIsAddedFromThem) {
  const std::string One = Call(Moment(2026, 3, 1, 9, 0, 0));
  const std::string Two = Call(Moment(2026, 3, 1, 13, 0, 0));
  std::string Month13 = One;
  Month13.replace(72, 2, LE16(static_cast<std::uint16_t>(PackedDay(2026, 13, 1) >> 16)));
  std::string Text;
  while (Text.size() < 3 * 128) Text += "2026-03-01 09:00 A caller logged on\r\n";
  Text.resize(3 * 128);
  const std::string Both = Record(PackedDay(2026, 3, 1), {0, 0, 1, 1, 0, 0}, 0);
  const char* const kNothing =
      "callstats: BRANTHOL.DAT: nothing changed: 1 record of the caller log holds no call "
      "(named above); a log must be whole to add from it\n";
  struct Case {
    const char* Name;
    std::string Log;
    int ExitCode;
    std::string Err;          // of the audit; the import's too, with Refused after it
    const char* Refused;      // the import's last line, "" where it imports
    std::string Days;         // what the import makes; "" nothing
  } Cases[] = {
      {"a partial last record", One + Two + Two.substr(0, 50), 1,
       "callstats: callers.bbs: record 3 at offset 256: a partial record of 50 bytes; not used\n",
       "", Both},
      {"a date that does not exist", One + Month13 + Two, 1,
       "callstats: callers.bbs: record 2: the logon date is no date: the month is 13; not "
       "used\n",
       kNothing, ""},
      {"records of zeros", One + std::string(3 * 128, '\0') + Two, 1,
       "callstats: callers.bbs: records 2 to 4: all zeros, no call; not used\n",
       "callstats: BRANTHOL.DAT: nothing changed: 3 records of the caller log hold no call "
       "(named above); a log must be whole to add from it\n",
       ""},
      {"a text file", Text, 3,
       "callstats: callers.bbs: records 1 to 3: the name does not end within its 36 bytes; not "
       "used\n"
       "callstats: callers.bbs is no caller log: none of its 3 records of 128 bytes holds a "
       "call\n",
       "", ""},
      {"another program's file",
       Record(PackedDay(2026, 3, 1), {1, 2, 3, 4, 5, 6}, 2) +
           Record(PackedDay(2026, 3, 2), {1, 2, 3, 4, 5, 6}, 3) +
           Record(PackedDay(2026, 3, 3), {1, 2, 3, 4, 5, 6}, 4) +
           Record(PackedDay(2026, 3, 4), {1, 2, 3, 4, 5, 6}, 5) +
           Record(PackedDay(2026, 3, 5), {1, 2, 3, 4, 5, 6}, 6) +
           Record(PackedDay(2026, 3, 6), {1, 2, 3, 4, 5, 6}, 7) +
           Record(PackedDay(2026, 3, 7), {1, 2, 3, 4, 5, 6}, 0) + std::string(4, '\0'),
       3,
       "callstats: callers.bbs: record 1: no caller's name; not used\n"
       "callstats: callers.bbs: record 2 at offset 128: a partial record of 16 bytes; not used\n"
       "callstats: callers.bbs is no caller log: none of its 2 records of 128 bytes holds a "
       "call\n",
       "", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    WriteFile(Dir / "callers.bbs", C.Log);
    RunResult Import = RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", "BRANTHOL.DAT"});
    EXPECT_EQ(Import.ExitCode, C.ExitCode) << Import.Out;
    EXPECT_EQ(Import.Err, C.Err + C.Refused);
    if (C.Days.empty()) {
      EXPECT_FALSE(Exists(Dir / "BRANTHOL.DAT"));
      if (C.ExitCode == 3) continue;
      // What the board's runs counted: the audit reads every call it can.
      WriteFile(Dir / "BRANTHOL.DAT", Both);
    } else {
      EXPECT_TRUE(SameBytes(C.Days, ReadFile(Dir / "BRANTHOL.DAT")));
    }
    RunResult Audit = RunIn(Dir.Path, "callstats", {"audit", "--callers=callers.bbs", "BRANTHOL.DAT"});
    EXPECT_EQ(Audit.ExitCode, 1) << "a bad record is a problem found";
    EXPECT_EQ(Audit.Err, C.Err);
    EXPECT_NE(Audit.Out.find("every four-hour block counts as many calls as the log holds (2 "
                             "calls logged"),
              std::string::npos)
        << Audit.Out;
  }
}

// A log that is a pipe, a folder or missing is refused at once, and a slip
// of the command line changes nothing.
TEST(CallerLogRun, RefusalsAndSlips) {
  TempDir Dir;
  ASSERT_EQ(mkfifo((Dir / "pipe.bbs").c_str(), 0600), 0);
  WriteFile(Dir / "callers.bbs", Call(Moment(2026, 3, 1, 9, 0, 0)));
  struct Case {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Err;
  } Cases[] = {
      {{"import", "--callers=pipe.bbs", "BRANTHOL.DAT"}, 3,
       "callstats: cannot read pipe.bbs: not a regular file\n"},
      {{"import", "--callers=callers.bbs", "--callers=none.bbs", "BRANTHOL.DAT"}, 3,
       "callstats: cannot read none.bbs: No such file or directory\n"},
      {{"import", "--callers=callers.bbs", "stats.dat"}, 2,
       "callstats: stats.dat is new and its name holds neither BRANTHOL nor CORVELIN: say which "
       "it is to be with --day or --time\n"},
      {{"audit", "BRANTHOL.DAT"}, 2, "audit needs --callers=LOG"},
      {{"audit", "--callers=callers.bbs"}, 2, "audit takes one FILE or more"},
      {{"audit", "--callers=callers.bbs", "--raw", "BRANTHOL.DAT"}, 2,
       "audit takes only --callers and --since"},
      {{"audit", "--callers=callers.bbs", "--since=2026-02-30", "BRANTHOL.DAT"}, 2,
       "--since '2026-02-30' is not a date that exists"},
      {{"import", "--callers=callers.bbs", "a.csv", "BRANTHOL.DAT"}, 2,
       "import --callers takes one FILE"},
      {{"import", "--callers=callers.bbs", "--raw", "BRANTHOL.DAT"}, 2,
       "import --callers takes no --raw"},
      {{"show", "--callers=callers.bbs", "BRANTHOL.DAT"}, 2, "show takes no --callers"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args[0] + " " + C.Args[1]);
    RunOptions O;
    O.TimeoutSeconds = 20;  // a run that waits for the pipe's writer fails here
    RunResult R = RunIn(Dir.Path, "callstats", C.Args, O);
    EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Err;
    EXPECT_NE(R.Err.find(C.Err), std::string::npos) << R.Err;
    EXPECT_EQ(ListDir(Dir.Path), (std::vector<std::string>{"callers.bbs", "pipe.bbs"}));
  }
}

// What only the log knows, in the report: calls per node, first calls
// against returning callers', and the audit's verdict.
TEST(CallerLogRun, TheReportTellsWhatTheLogKnows) {
  TempDir Dir;
  WriteFile(Dir / "callers.bbs", Call(Moment(2026, 3, 1, 9, 0, 0), 0, 1, 1) +
                                     Call(Moment(2026, 3, 1, 9, 10, 0), 0, 2, 12) +
                                     Call(Moment(2026, 3, 1, 9, 20, 0), 0, 2, 1) +
                                     Call(Moment(2026, 3, 1, 9, 40, 0), 0, 11, 3));
  WriteFile(Dir / "BRANTHOL.DAT", Record(PackedDay(2026, 3, 1), {0, 0, 4, 0, 0, 0}, 0));
  RunResult R = RunIn(Dir.Path, "callstats", {"report", "--callers=callers.bbs", "BRANTHOL.DAT"});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  for (const char* Line : {"Calls in the caller log                4\n",
                           "Calls per node                         node 1: 1, node 2: 2, node 11: 1\n",
                           "First calls, returning callers' calls  2, 2\n",
                           "Audit                                  every block and half hour counts as many calls as the log holds\n"})
    EXPECT_NE(R.Out.find(Line), std::string::npos) << Line << R.Out;
  WriteFile(Dir / "BRANTHOL.DAT", Record(PackedDay(2026, 3, 1), {0, 0, 3, 0, 0, 0}, 0));
  // A call lost: the report ends as the audit does.
  R = RunIn(Dir.Path, "callstats", {"report", "--html", "--callers=callers.bbs", "BRANTHOL.DAT"});
  EXPECT_EQ(R.ExitCode, 1) << R.Err;
  EXPECT_NE(R.Out.find("<td>BRANTHOL.DAT: 1 four-hour block differs (at least 1 call lost): "
                       "callstats audit lists them</td>"),
            std::string::npos)
      << R.Out;
}

}  // namespace

namespace {

// The board's own log counted as its after-call steps did, but for the
// calls in Skipped (a step skipped or killed), and twice for the calls in
// Twice (a step run again).
void CountWithSlips(const std::string& Dir, const std::string& Log,
                    const std::set<std::size_t>& Skipped, const std::set<std::size_t>& Twice = {}) {
  for (std::size_t I = 0; I < Log.size() / 128; ++I) {
    if (Skipped.count(I) == 0) CountAsTheBoardDid(Dir, Log, I, I + 1);
    if (Twice.count(I) != 0) CountAsTheBoardDid(Dir, Log, I, I + 1);
  }
}

// The least lost that the audit's summary line of File says.
std::uint64_t LostSaid(const std::string& Out, const std::string& File) {
  std::size_t Line = Out.find(File + ": ");
  while (Line != std::string::npos && Out.find(" differ", Line) > Out.find('\n', Line))
    Line = Out.find(File + ": ", Line + 1);
  if (Line == std::string::npos) return 0;
  std::size_t At = Out.find("at least ", Line);
  return std::stoull(Out.substr(At + 9));
}

}  // namespace

// The real log with calls lost from the counts (after-call steps skipped):
// the audit finds them, a dry run says what mend would add and changes
// nothing, mend adds what the audit found, the audit then finds nothing,
// and the files are what an import of the whole log makes.
TEST(CallerLogMend, PutsBackWhatTheBoardLost) {
  REQUIRE_FAKETIME();
  TempDir Dir;
  const std::string Log = ReadFile(kBoard + "callers.bbs");
  WriteFile(Dir / "callers.bbs", Log);
  CountWithSlips(Dir.Path, Log, {4, 17, 18, 30, 60});
  const std::vector<std::string> Files = {"BRANTHOL.DAT", "CORVELIN.DAT"};

  RunResult Audit = RunIn(Dir.Path, "callstats", {"audit", "--callers=callers.bbs", Files[0], Files[1]});
  EXPECT_EQ(Audit.ExitCode, 1) << Audit.Out << Audit.Err;
  EXPECT_EQ(LostSaid(Audit.Out, "BRANTHOL.DAT"), 5u) << Audit.Out;
  EXPECT_EQ(LostSaid(Audit.Out, "CORVELIN.DAT"), 5u) << Audit.Out;

  const std::string OldDays = ReadFile(Dir / Files[0]), OldBlock = ReadFile(Dir / Files[1]);
  RunResult Dry = RunIn(Dir.Path, "callstats",
                        {"mend", "--callers=callers.bbs", "--dry-run", Files[0], Files[1]});
  EXPECT_EQ(Dry.ExitCode, 0) << Dry.Err;
  EXPECT_NE(Dry.Out.find("BRANTHOL.DAT: would add 5 calls to "), std::string::npos) << Dry.Out;
  EXPECT_NE(Dry.Out.find("CORVELIN.DAT: would add 5 calls to "), std::string::npos) << Dry.Out;
  EXPECT_NE(Dry.Out.find("; nothing changed\n"), std::string::npos) << Dry.Out;
  EXPECT_EQ(ReadFile(Dir / Files[0]), OldDays);
  EXPECT_EQ(ReadFile(Dir / Files[1]), OldBlock);
  EXPECT_FALSE(Exists(Dir / "BRANTHOL.DAT.bak"));

  RunResult Mend = RunIn(Dir.Path, "callstats", {"mend", "--callers=callers.bbs", Files[0], Files[1]});
  EXPECT_EQ(Mend.ExitCode, 0) << Mend.Out << Mend.Err;
  EXPECT_EQ(Mend.Err, "");
  // What the dry run said it would add, block by block, mend added.
  auto Lines = [](const std::string& Out, const std::string& Word) {
    std::string Kept;
    for (std::size_t At = 0, End; (End = Out.find('\n', At)) != std::string::npos; At = End + 1) {
      std::string Line = Out.substr(At, End + 1 - At);
      if (Line.find(": " + Word) != std::string::npos && Line.find(" logged, ") != std::string::npos)
        Kept += Line.replace(Line.find(": " + Word), Word.size() + 2, ": added ");
    }
    return Kept;
  };
  EXPECT_NE(Lines(Dry.Out, "would add "), "");
  EXPECT_EQ(Lines(Dry.Out, "would add "), Lines(Mend.Out, "added "));
  for (const std::string& File : Files) {
    EXPECT_NE(Mend.Out.find(File + ": added 5 calls to "), std::string::npos) << Mend.Out;
    EXPECT_NE(Mend.Out.find("; the old file is " + File + ".bak\n"), std::string::npos) << Mend.Out;
  }
  EXPECT_EQ(ReadFile(Dir / "BRANTHOL.DAT.bak"), OldDays);
  EXPECT_EQ(ReadFile(Dir / "CORVELIN.DAT.bak"), OldBlock);

  Audit = RunIn(Dir.Path, "callstats", {"audit", "--callers=callers.bbs", Files[0], Files[1]});
  EXPECT_EQ(Audit.ExitCode, 0) << Audit.Out << Audit.Err;
  ASSERT_EQ(RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", "all-BRANTHOL.DAT"}).ExitCode, 0);
  ASSERT_EQ(RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", "all-CORVELIN.DAT"}).ExitCode, 0);
  EXPECT_TRUE(SameBytes(ReadFile(Dir / "all-BRANTHOL.DAT"), ReadFile(Dir / Files[0])));
  EXPECT_TRUE(SameBytes(ReadFile(Dir / "all-CORVELIN.DAT").substr(4), ReadFile(Dir / Files[1]).substr(4)));

  // Nothing left to add: mend says so and writes nothing.
  RunResult Again = RunIn(Dir.Path, "callstats", {"mend", "--callers=callers.bbs", Files[0], Files[1]});
  EXPECT_EQ(Again.ExitCode, 0) << Again.Err;
  EXPECT_EQ(Again.Out, "BRANTHOL.DAT: added 0 calls to 0 four-hour blocks\n"
                       "CORVELIN.DAT: added 0 calls to 0 half hours\n");
  EXPECT_FALSE(Exists(Dir / "BRANTHOL.DAT.bak.1"));
}

// The board's log with a call counted twice (an after-call step run again):
// mend names the double count, leaves it, changes nothing and ends with 1.
// With a call lost besides in the same half hour (all 61 calls fell in one),
// the two cancel: the counts cannot show them, and the audit's summary
// says that this is their limit.
TEST(CallerLogMend, LeavesADoubleCountAndNamesIt) {
  REQUIRE_FAKETIME();
  const std::string Log = ReadFile(kBoard + "callers.bbs");
  struct Case {
    const char* Name;
    std::set<std::size_t> Skipped;
    int ExitCode;
    std::string Day, Time;  // the audit's lines and mend's
  } Cases[] = {
      {"counted twice", {}, 1,
       "BRANTHOL.DAT: 2026-12-17 04:00-07:59: 61 calls logged, 62 counted: at least 1 counted "
       "twice",
       "CORVELIN.DAT: 05:00-05:29: 61 calls logged, 62 counted: at least 1 counted twice"},
      {"counted twice and a call lost in the same half hour", {10}, 0,
       "BRANTHOL.DAT: every four-hour block counts as many calls as the log holds (61 calls "
       "logged from 2026-12-17 on, 61 counted); a lost call and a call counted twice in one "
       "four-hour block cancel, unseen",
       "CORVELIN.DAT: every half hour counts as many calls as the log holds (61 calls logged "
       "from 2026-12-17T05:18:14 on, 61 counted); a lost call and a call counted twice in one "
       "half hour cancel, unseen"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    WriteFile(Dir / "callers.bbs", Log);
    CountWithSlips(Dir.Path, Log, C.Skipped, {40});
    const std::string OldDays = ReadFile(Dir / "BRANTHOL.DAT"), OldBlock = ReadFile(Dir / "CORVELIN.DAT");
    RunResult Audit = RunIn(Dir.Path, "callstats",
                            {"audit", "--callers=callers.bbs", "BRANTHOL.DAT", "CORVELIN.DAT"});
    EXPECT_EQ(Audit.ExitCode, C.ExitCode) << Audit.Out;
    EXPECT_NE(Audit.Out.find(C.Day + "\n"), std::string::npos) << Audit.Out;
    EXPECT_NE(Audit.Out.find(C.Time + "\n"), std::string::npos) << Audit.Out;
    RunResult Mend = RunIn(Dir.Path, "callstats",
                           {"mend", "--callers=callers.bbs", "BRANTHOL.DAT", "CORVELIN.DAT"});
    EXPECT_EQ(Mend.ExitCode, C.ExitCode) << Mend.Out << Mend.Err;
    if (C.ExitCode == 1) {
      EXPECT_EQ(Mend.Out,
                C.Day + "; left as counted\n"
                "BRANTHOL.DAT: added 0 calls to 0 four-hour blocks; 1 four-hour block counts more "
                "calls than the log holds (at least 1 counted twice), left as counted\n" +
                C.Time + "; left as counted\n"
                "CORVELIN.DAT: added 0 calls to 0 half hours; 1 half hour counts more calls than "
                "the log holds (at least 1 counted twice), left as counted\n");
    }
    EXPECT_EQ(ReadFile(Dir / "BRANTHOL.DAT"), OldDays);
    EXPECT_EQ(ReadFile(Dir / "CORVELIN.DAT"), OldBlock);
    EXPECT_FALSE(Exists(Dir / "BRANTHOL.DAT.bak"));
    EXPECT_FALSE(Exists(Dir / "CORVELIN.DAT.bak"));
  }
}

// What mend adds, and where, byte for byte: a lost call in its block or
// half hour, a day the file lacks made in its place, a call within two
// seconds after a boundary left where the count before it holds it, a
// double count left.
TEST(CallerLogMend, AddsWhereTheAuditFindsLoss) {
  const std::string Log = Call(Moment(2026, 3, 1, 9, 0, 0)) + Call(Moment(2026, 3, 1, 9, 15, 0)) +
                          Call(Moment(2026, 3, 1, 12, 0, 2)) + Call(Moment(2026, 3, 2, 22, 30, 4)) +
                          Call(Moment(2026, 3, 3, 0, 0, 0));
  const std::string Since = LE32(Moment(2026, 3, 1, 8, 0, 0));
  struct Case {
    const char* Name;
    std::string Before, After;
    int ExitCode;
    std::string Out;
  } Cases[] = {
      {"a call lost in a block, one counted twice in another",
       Record(PackedDay(2026, 3, 1), {0, 0, 1, 1, 0, 0}, 2) +
           Record(PackedDay(2026, 3, 2), {0, 0, 0, 0, 0, 1}, 3) +
           Record(PackedDay(2026, 3, 3), {2, 0, 0, 0, 0, 0}, 0),
       Record(PackedDay(2026, 3, 1), {0, 0, 2, 1, 0, 0}, 2) +
           Record(PackedDay(2026, 3, 2), {0, 0, 0, 0, 0, 1}, 3) +
           Record(PackedDay(2026, 3, 3), {2, 0, 0, 0, 0, 0}, 0),
       1,
       "BRANTHOL.DAT: 2026-03-01 08:00-11:59: 2 calls logged, 1 counted: added 1\n"
       "BRANTHOL.DAT: 2026-03-03 00:00-03:59: 1 call logged, 2 counted: at least 1 counted "
       "twice; left as counted\n"
       "BRANTHOL.DAT: added 1 call to 1 four-hour block; 1 four-hour block counts more calls "
       "than the log holds (at least 1 counted twice), left as counted; the old file is "
       "BRANTHOL.DAT.bak\n"},
      {"a day the file lacks, and the call just after midnight counted the day before",
       Record(PackedDay(2026, 3, 1), {0, 0, 2, 1, 0, 0}, 2) +
           Record(PackedDay(2026, 3, 3), {0, 0, 0, 0, 0, 0}, 0),
       Record(PackedDay(2026, 3, 1), {0, 0, 2, 1, 0, 0}, 2) +
           Record(PackedDay(2026, 3, 2), {0, 0, 0, 0, 0, 1}, 3) +
           Record(PackedDay(2026, 3, 3), {1, 0, 0, 0, 0, 0}, 0),
       0,
       "BRANTHOL.DAT: 2026-03-02 20:00-23:59: 1 call logged, 0 counted: added 1\n"
       "BRANTHOL.DAT: 2026-03-03 00:00-03:59: 1 call logged, 0 counted: added 1\n"
       "BRANTHOL.DAT: added 2 calls to 2 four-hour blocks; the old file is BRANTHOL.DAT.bak\n"},
      {"the call just after midnight already counted the day before",
       Record(PackedDay(2026, 3, 1), {0, 0, 2, 1, 0, 0}, 2) +
           Record(PackedDay(2026, 3, 2), {0, 0, 0, 0, 0, 2}, 0),
       "", 0, "BRANTHOL.DAT: added 0 calls to 0 four-hour blocks\n"},
      {"half hours: a call lost, one counted twice",
       Block(Since, {{18, 1}, {24, 1}, {45, 1}, {0, 2}}),
       Block(Since, {{18, 2}, {24, 1}, {45, 1}, {0, 2}}), 1,
       "CORVELIN.DAT: 00:00-00:29: 1 call logged, 2 counted: at least 1 counted twice; left as "
       "counted\n"
       "CORVELIN.DAT: 09:00-09:29: 2 calls logged, 1 counted: added 1\n"
       "CORVELIN.DAT: added 1 call to 1 half hour; 1 half hour counts more calls than the log "
       "holds (at least 1 counted twice), left as counted; the old file is CORVELIN.DAT.bak\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    WriteFile(Dir / "callers.bbs", Log);
    const std::string File = C.Before.size() == 196 ? "CORVELIN.DAT" : "BRANTHOL.DAT";
    WriteFile(Dir / File, C.Before);
    RunResult Audit = RunIn(Dir.Path, "callstats", {"audit", "--callers=callers.bbs", File});
    RunResult R = RunIn(Dir.Path, "callstats", {"mend", "--callers=callers.bbs", File});
    EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Err;
    EXPECT_EQ(R.Out, C.Out);
    EXPECT_TRUE(SameBytes(C.After.empty() ? C.Before : C.After, ReadFile(Dir / File)));
    // The audit before found what mend added: its exit says so, and
    // afterwards it finds at most the double counts.
    EXPECT_EQ(Audit.ExitCode, C.Out.find(": added 0 calls") == std::string::npos ? 1 : 0);
    RunResult After = RunIn(Dir.Path, "callstats", {"audit", "--callers=callers.bbs", File});
    EXPECT_EQ(After.ExitCode, C.ExitCode) << After.Out;
    EXPECT_EQ(After.Out.find(" lost\n"), std::string::npos) << After.Out;
  }
}

// A log with records that hold no call, or a statistics file given as the
// log: neither import nor mend changes anything (exit 1, or 3 where no
// record holds a call); the audit reads what it can.
TEST(CallerLogMend, ALogWithRecordsThatHoldNoCallChangesNothing) {
  const std::string One = Call(Moment(2026, 3, 1, 9, 0, 0));
  const std::string Lost = Call(Moment(2026, 3, 1, 13, 0, 0));
  const std::string Days = Record(PackedDay(2026, 3, 1), {0, 0, 1, 0, 0, 0}, 0);
  // A busy board's calls-by-time block: its counters read as 128-byte
  // records, one holds a logon moment that exists (1980-01-08).
  std::string Corvelin = LE32(Moment(2026, 2, 1, 5, 18, 14));
  for (std::uint32_t K = 0; K < 48; ++K) Corvelin += LE32(K == 17 ? 40 : 29 + 7 * K);
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Logs;  // name, bytes
    int ExitCode;
    const char* Says;
  } Cases[] = {
      {"a record of zeros", {{"callers.bbs", One + std::string(128, '\0') + Lost}}, 1,
       "record 2: all zeros, no call"},
      {"a record whose name runs on", {{"callers.bbs", One + One.substr(0, 20) + "x" + One.substr(21) + Lost}},
       1, "record 2: bytes after the name's end are not 0"},
      {"CORVELIN.DAT given as the log", {{"CORVELIN.DAT", Corvelin}}, 3,
       "CORVELIN.DAT is no caller log"},
      {"CORVELIN.DAT given beside the log", {{"callers.bbs", One + Lost}, {"CORVELIN.DAT", Corvelin}},
       3, "CORVELIN.DAT is no caller log"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    std::vector<std::string> Args;
    for (const auto& [Name, Bytes] : C.Logs) {
      WriteFile(Dir / Name, Bytes);
      Args.push_back("--callers=" + Name);
    }
    WriteFile(Dir / "BRANTHOL.DAT", Days);
    for (const char* Command : {"mend", "import"}) {
      std::vector<std::string> Line = {Command};
      Line.insert(Line.end(), Args.begin(), Args.end());
      Line.push_back("BRANTHOL.DAT");
      RunResult R = RunIn(Dir.Path, "callstats", Line);
      EXPECT_EQ(R.ExitCode, C.ExitCode) << Command << R.Out;
      EXPECT_NE(R.Err.find(C.Says), std::string::npos) << Command << R.Err;
      EXPECT_EQ(ReadFile(Dir / "BRANTHOL.DAT"), Days) << Command;
      EXPECT_FALSE(Exists(Dir / "BRANTHOL.DAT.bak")) << Command;
    }
    if (C.ExitCode == 1) {
      std::vector<std::string> Line = {"audit"};
      Line.insert(Line.end(), Args.begin(), Args.end());
      Line.push_back("BRANTHOL.DAT");
      RunResult Audit = RunIn(Dir.Path, "callstats", Line);
      EXPECT_EQ(Audit.ExitCode, 1);
      EXPECT_NE(Audit.Out.find("1 call logged, 0 counted: at least 1 lost"), std::string::npos)
          << Audit.Out;
    }
  }
}

// One log named twice, by its name, a hard link or a symbolic link, is read
// once; a call two logs hold (the same node and logon moment) is one call.
TEST(CallerLogMend, ALogNamedTwiceIsReadOnce) {
  TempDir Dir;
  const std::string A = Call(Moment(2026, 3, 1, 9, 0, 0), 0, 1) + Call(Moment(2026, 3, 1, 9, 0, 0), 0, 2) +
                        Call(Moment(2026, 3, 1, 13, 0, 0), 0, 1);
  const std::string B = Call(Moment(2026, 3, 1, 13, 0, 0), 0, 1) + Call(Moment(2026, 3, 2, 1, 0, 0), 0, 2);
  WriteFile(Dir / "callers.bbs", A);
  WriteFile(Dir / "other.bbs", B);
  ASSERT_EQ(link((Dir / "callers.bbs").c_str(), (Dir / "hard.bbs").c_str()), 0);
  ASSERT_EQ(symlink("callers.bbs", (Dir / "soft.bbs").c_str()), 0);
  const std::string Both = Record(PackedDay(2026, 3, 1), {0, 0, 2, 1, 0, 0}, 2) +
                           Record(PackedDay(2026, 3, 2), {1, 0, 0, 0, 0, 0}, 0);
  struct Case {
    std::vector<std::string> Logs;
    std::string Days;
    const char* Err;
  } Cases[] = {
      {{"callers.bbs", "callers.bbs"}, Record(PackedDay(2026, 3, 1), {0, 0, 2, 1, 0, 0}, 0),
       "callstats: callers.bbs is the same file as callers.bbs; read once\n"},
      {{"callers.bbs", "hard.bbs"}, Record(PackedDay(2026, 3, 1), {0, 0, 2, 1, 0, 0}, 0),
       "callstats: hard.bbs is the same file as callers.bbs; read once\n"},
      {{"soft.bbs", "callers.bbs"}, Record(PackedDay(2026, 3, 1), {0, 0, 2, 1, 0, 0}, 0),
       "callstats: callers.bbs is the same file as soft.bbs; read once\n"},
      {{"callers.bbs", "other.bbs"}, Both, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Logs[0] + " " + C.Logs[1]);
    std::vector<std::string> Args = {"import"};
    for (const std::string& Log : C.Logs) Args.push_back("--callers=" + Log);
    Args.push_back("BRANTHOL.DAT");
    RunResult Import = RunIn(Dir.Path, "callstats", Args);
    EXPECT_EQ(Import.ExitCode, 0) << Import.Err;
    EXPECT_EQ(Import.Err, C.Err);
    EXPECT_TRUE(SameBytes(C.Days, ReadFile(Dir / "BRANTHOL.DAT")));
    // The audit of what the import made, the logs named as before, and
    // mend with them: nothing lost, nothing counted twice.
    Args[0] = "audit";
    RunResult Audit = RunIn(Dir.Path, "callstats", Args);
    EXPECT_EQ(Audit.ExitCode, 0) << Audit.Out;
    Args[0] = "mend";
    RunResult Mend = RunIn(Dir.Path, "callstats", Args);
    EXPECT_EQ(Mend.ExitCode, 0) << Mend.Out;
    EXPECT_EQ(Mend.Out, "BRANTHOL.DAT: added 0 calls to 0 four-hour blocks\n");
    std::remove((Dir / "BRANTHOL.DAT").c_str());
  }
}

// The two-second rule at --since as at every other edge: a call logged at
// 00:00:00 and counted at 23:59:58 the day before is not lost.
TEST(CallerLogRun, TheTwoSecondRuleHoldsAtSince) {
  TempDir Dir;
  WriteFile(Dir / "callers.bbs", Call(Moment(2026, 3, 1, 21, 0, 0)) + Call(Moment(2026, 3, 2, 0, 0, 0)) +
                                     Call(Moment(2026, 3, 2, 9, 0, 0)));
  struct Case {
    const char* Name;
    std::string Days;
    std::vector<std::string> Since;
    int ExitCode;
    const char* Says;
  } Cases[] = {
      {"counted the day before, whole file",
       Record(PackedDay(2026, 3, 1), {0, 0, 0, 0, 0, 2}, 2) + Record(PackedDay(2026, 3, 2), {0, 0, 1, 0, 0, 0}, 0),
       {}, 0, "(3 calls logged from 2026-03-01 on, 3 counted)"},
      {"counted the day before, --since the later day",
       Record(PackedDay(2026, 3, 1), {0, 0, 0, 0, 0, 2}, 2) + Record(PackedDay(2026, 3, 2), {0, 0, 1, 0, 0, 0}, 0),
       {"--since=2026-03-02"}, 0, "(1 call logged from 2026-03-02 on, 1 counted)"},
      {"lost, --since the later day",
       Record(PackedDay(2026, 3, 1), {0, 0, 0, 0, 0, 1}, 2) + Record(PackedDay(2026, 3, 2), {0, 0, 1, 0, 0, 0}, 0),
       {"--since=2026-03-02"}, 1, "2026-03-02 00:00-03:59: 1 call logged, 0 counted: at least 1 lost"},
      {"counted in its own day, --since that day",
       Record(PackedDay(2026, 3, 1), {0, 0, 0, 0, 0, 1}, 2) + Record(PackedDay(2026, 3, 2), {1, 0, 1, 0, 0, 0}, 0),
       {"--since=2026-03-02"}, 0, "(2 calls logged from 2026-03-02 on, 2 counted)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFile(Dir / "BRANTHOL.DAT", C.Days);
    std::vector<std::string> Args = {"audit", "--callers=callers.bbs"};
    Args.insert(Args.end(), C.Since.begin(), C.Since.end());
    Args.push_back("BRANTHOL.DAT");
    RunResult R = RunIn(Dir.Path, "callstats", Args);
    EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Out;
    EXPECT_NE(R.Out.find(C.Says), std::string::npos) << R.Out;
  }
}

namespace {

// Runs Then once, the first time the log LogPath is read: the command is
// then past its snapshot of the data file and inside its read of the log.
std::function<void()> OnLogRead;
struct stat LogId;

ssize_t ReadNotingTheLog(int Fd, void* Buf, size_t Count) {
  struct stat St {};
  if (OnLogRead && kRealSys.FStat(Fd, &St) == 0 && St.st_dev == LogId.st_dev &&
      St.st_ino == LogId.st_ino) {
    std::function<void()> Then = std::move(OnLogRead);
    OnLogRead = nullptr;
    Then();
  }
  return kRealSys.Read(Fd, Buf, Count);
}

// Runs Command (in process, in Dir) with Then run inside its read of the log.
int WhileTheLogIsRead(const std::string& Dir, const std::function<int()>& Command,
                      std::function<void()> Then) {
  EXPECT_EQ(stat((Dir + "/callers.bbs").c_str(), &LogId), 0);
  std::string Here = std::filesystem::current_path();
  std::filesystem::current_path(Dir);
  OnLogRead = std::move(Then);
  Sys.Read = ReadNotingTheLog;
  int Code = Command();
  Sys = kRealSys;
  std::filesystem::current_path(Here);
  EXPECT_FALSE(OnLogRead) << "the log was never read";
  OnLogRead = nullptr;
  return Code;
}

}  // namespace

// The lock is held for the merge alone: a node's run made while an import
// or a mend reads the log (the run waits for no lock: BBSGRAPH_LOCK_WAIT=0)
// counts its call and ends with 0, and afterwards both are in the file:
// every call counted once, the files what an import of the whole log makes.
TEST(CallerLogMend, NodeRunsCountWhileTheLogIsRead) {
  REQUIRE_FAKETIME();
  const std::string Board = ReadFile(kBoard + "callers.bbs");
  // Days from before the graphs were installed, then the programs' counts.
  const std::string Before = Call(Moment(2026, 3, 1, 9, 0, 0)) +
                             Call(Moment(2026, 3, 1, 21, 0, 0), 0, 2, 4) +
                             Call(Moment(2026, 3, 2, 13, 0, 0)) +
                             Call(Moment(2026, 3, 3, 10, 0, 0), Moment(2026, 3, 3, 10, 20, 0), 3) +
                             Call(Moment(2026, 3, 3, 11, 0, 0)) +
                             Call(Moment(2026, 3, 4, 1, 0, 0), 0, 2);
  struct Case {
    const char* Name;
    bool Mend;
    std::string Log;
    std::set<std::size_t> Counted;  // the calls counted before the command
  } Cases[] = {
      {"mend", true, Board, {}},
      {"import", false, Before, {3, 4}},
      // The file is missing when the import looks, and the node's run makes
      // it: CORVELIN's block then begins at the run's call, and the import
      // reads the log again for it, unlocked, before it merges.
      {"import into a file a node's run makes meanwhile", false, Before, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    WriteFile(Dir / "callers.bbs", C.Log);
    const std::size_t Last = C.Log.size() / 128 - 1;  // the node's call
    if (C.Mend) {
      CountWithSlips(Dir.Path, C.Log, {7, 33, Last});
    } else {
      for (std::size_t I : C.Counted) CountAsTheBoardDid(Dir.Path, C.Log, I, I + 1);
    }
    if (C.Mend) {
      // One read of the log for both files; both programs' runs meanwhile.
      int Code = WhileTheLogIsRead(
          Dir.Path, [&] { return MendFromLog({"callers.bbs"}, {"BRANTHOL.DAT", "CORVELIN.DAT"}, false); },
          [&] {
            EXPECT_EQ(RunNode(Dir.Path, C.Log, Last, "branthol", true), 0);
            EXPECT_EQ(RunNode(Dir.Path, C.Log, Last, "corvelin", true), 0);
          });
      EXPECT_EQ(Code, 0);
    } else {
      for (const char* Program : {"branthol", "corvelin"}) {
        std::string File = std::string(Program) == "branthol" ? "BRANTHOL.DAT" : "CORVELIN.DAT";
        int Code = WhileTheLogIsRead(
            Dir.Path, [&] { return ImportCallers({"callers.bbs"}, File, Layout::Unknown); },
            [&] { EXPECT_EQ(RunNode(Dir.Path, C.Log, Last, Program, true), 0); });
        EXPECT_EQ(Code, 0) << File;
      }
    }
    RunResult Audit = RunIn(Dir.Path, "callstats", {"audit", "--callers=callers.bbs", "BRANTHOL.DAT", "CORVELIN.DAT"});
    EXPECT_EQ(Audit.ExitCode, 0) << Audit.Out << Audit.Err;
    ASSERT_EQ(RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", "all-BRANTHOL.DAT"}).ExitCode, 0);
    ASSERT_EQ(RunIn(Dir.Path, "callstats", {"import", "--callers=callers.bbs", "all-CORVELIN.DAT"}).ExitCode, 0);
    EXPECT_TRUE(SameBytes(ReadFile(Dir / "all-BRANTHOL.DAT"), ReadFile(Dir / "BRANTHOL.DAT")));
    EXPECT_TRUE(SameBytes(ReadFile(Dir / "all-CORVELIN.DAT").substr(4),
                          ReadFile(Dir / "CORVELIN.DAT").substr(4)));
  }
}
