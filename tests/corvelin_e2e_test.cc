// CORVELIN run from end to end: console, exit code, data file and display
// file, byte for byte, in a scratch folder with the clock held by faketime.
#include <gtest/gtest.h>

#include <map>

#include "tests/e2e_util.h"
#include "tests/expected.h"

namespace {

using namespace expected;

// The clock stands at 10:20:06 while the caller's record says 14:45, both on 5 March, so a block's
// start shows whether it came from the clock or from the call. The second is even because the
// packed form counts in steps of two.
const char kNow[] = "1993-03-05 10:20:06";
// Read as little-endian this is 0x1A655283. The high word 0x1A65 holds year 13 after 1980, month
// 3, day 5; the low word 0x5283 holds hour 10, minute 20 and 3 two-second steps, so 6 seconds. It
// must change together with kNow.
const std::string kNowPacked = std::string("\x83\x52\x65\x1A", 4);

std::string Console(const std::string& Lines) { return CorvelinBanner + Lines; }

// The names go into the text unchanged, so callers pass them already upper-cased, as the program
// shows them, while the files in the folder keep their typed case.
std::string NormalRun(const std::string& Data, const std::string& LastUser,
                      const std::string& Output) {
  return Console(NormalRunLines(Data, LastUser, Output));
}

// Slots are half hours, so 14:45 falls in slot 14 * 2 + 1 = 29, the one the expected blocks below
// raise.
const std::string kCall1445 = LastUserRecord(1993, 3, 5, 14, 45);

// The display of a block without a single call: no bars, no labels.
std::string EmptyDisplay() {
  std::string Rows;
  // The label is four blanks, as wide as " 67%", so the 48 slots stay in the same columns as in a
  // display with bars.
  for (int Row = 15; Row >= 1; --Row)
    Rows += HistogramRow(LeftText(Row, "0", "1", "0"), "    ", std::string(48, '.'));
  return CorvelinDisplay("5 Mar 1993", Rows);
}

// Works on its own copy and sets only the clock, so a row's other options survive. Rows left
// without it run on the real clock, which is fine because they end with no display and no changed
// data file.
FolderCase Timed(FolderCase C) {
  C.Options.FakeTime = kNow;
  return C;
}

TEST(CorvelinRun, MainPaths) {
  REQUIRE_FAKETIME();
  // Counting since 1 March, midnight: one call at 00:10 and one at 14:35
  // stored, and this call at 14:45 makes two in slot 29.
  const std::string March1 = LE32(PackedDay(1993, 3, 1));
  // Top row first. Slot 29 holds 2 of 3 calls, 67%, and each lower row takes off a fifteenth of
  // that, rounded: row 14 is 66.67 * 14 / 15 = 62, row 1 is 4.
  const char* Labels[15] = {" 67%", " 62%", " 58%", " 53%", " 49%", " 44%", " 40%", " 36%",
                            " 31%", " 27%", " 22%", " 18%", " 13%", "  9%", "  4%"};
  std::string Rows;
  for (int Row = 15; Row >= 1; --Row) {
    // Slot 0 has half the calls of the fullest slot, so its bar is 15 * 1 / 2 = 7.5 rows high:
    // seven full rows, then '_' for the half in row 8.
    char Slot0 = Row <= 7 ? '#' : Row == 8 ? '_' : '.';
    // Slot 29 is the fullest and reaches all 15 rows. The widths must add up to 48: 1 + 28 + 1 +
    // 18.
    Rows += HistogramRow(LeftText(Row, "3", "4", "0"), Labels[15 - Row],
                         Slot0 + std::string(28, '.') + "#" + std::string(18, '.'));
  }
  const std::string Usage = Console("Usage: CORVELIN <lastusxx.bbs> <output_file> [datafile]\n\n");
  // The last map of a row is the whole folder afterwards, so inputs are listed again and a stray
  // file fails the row. The 0x7F bytes of the 392-byte file must be gone, which shows that the
  // file is replaced and not patched in place. Hour 24 would be slot 48, one past the last; the
  // block is still written, dated now and with no calls.
  const FolderCase Cases[] = {
      {"no words: usage", {}, {}, 0, Usage, {}},
      {"one word: usage", {{"lu", kCall1445}}, {"lu"}, 0, Usage, {{"lu", kCall1445}}},
      Timed({"first call ever starts a block dated now", {{"lu", kCall1445}}, {"lu", "out"}, 0,
             NormalRun("CORVELIN.DAT", "LU", "OUT"),
             {{"lu", kCall1445},
              {"CORVELIN.DAT", Block(kNowPacked, {{29, 1}})},
              {"out", CorvelinFirstCall()}}}),
      Timed({"stored block keeps its start",
             {{"lu", kCall1445}, {"CORVELIN.DAT", Block(March1, {{0, 1}, {29, 1}})}},
             {"lu", "out"}, 0, NormalRun("CORVELIN.DAT", "LU", "OUT"),
             {{"lu", kCall1445},
              {"CORVELIN.DAT", Block(March1, {{0, 1}, {29, 2}})},
              {"out", CorvelinDisplay("1 Mar 1993", Rows)}}}),
      Timed({"392-byte file: first block read, 196 written",
             {{"lu", kCall1445},
              {"stats.dat", Block(March1, {{0, 1}, {29, 1}}) + std::string(196, '\x7F')}},
             {"lu", "out", "stats.dat", "ignored"}, 0,
             NormalRun("STATS.DAT", "LU", "OUT"),
             {{"lu", kCall1445},
              {"stats.dat", Block(March1, {{0, 1}, {29, 2}})},
              {"out", CorvelinDisplay("1 Mar 1993", Rows)}}}),
      Timed({"hour 24 is not counted", {{"lu", LastUserRecord(1993, 3, 5, 24, 10)}},
             {"lu", "out"}, 0, NormalRun("CORVELIN.DAT", "LU", "OUT"),
             {{"lu", LastUserRecord(1993, 3, 5, 24, 10)},
              {"CORVELIN.DAT", Block(kNowPacked, {})},
              {"out", EmptyDisplay()}}}),
      Timed({"names with spaces used as typed, shown upper-cased",
             {{"last user.bbs", kCall1445}}, {"last user.bbs", "my screen.bbs", "my stats.dat"},
             0, NormalRun("MY STATS.DAT", "LAST USER.BBS", "MY SCREEN.BBS"),
             {{"last user.bbs", kCall1445},
              {"my stats.dat", Block(kNowPacked, {{29, 1}})},
              {"my screen.bbs", CorvelinFirstCall()}}}),
      Timed({"460-byte record of a later board",
             {{"lu", LastUserRecord(1993, 3, 5, 14, 45, 0, 23, 460)}}, {"lu", "out"}, 0,
             NormalRun("CORVELIN.DAT", "LU", "OUT"),
             {{"lu", LastUserRecord(1993, 3, 5, 14, 45, 0, 23, 460)},
              {"CORVELIN.DAT", Block(kNowPacked, {{29, 1}})},
              {"out", CorvelinFirstCall()}}}),
  };
  for (const FolderCase& C : Cases) RunFolderCase("corvelin", C);
}

TEST(CorvelinRun, Failures) {
  REQUIRE_FAKETIME();
  // Nine calls in slot 3 and none in slot 29, so a count saved by mistake would change the bytes.
  const std::string Stored = Block(kNowPacked, {{3, 9}});
  const std::string Short = kCall1445.substr(0, 239);
  const std::string Half = LastUserRecord(1993, 3, 5, 14, 45, 0, 23, 300);
  // Printed before the last-caller file is touched, and even when no data file exists yet, so it
  // opens the console text of most failures here.
  const std::string ReadData = "Reading data file `CORVELIN.DAT'\n";
  // The order of work shows in what is left behind: data file read, last caller read, data file
  // written, display written. A missing data file starts a new block, but an empty or cut one
  // stops the run with 100. Exit 10 still writes the display, and it is that of a first call even
  // where the read-only file holds nine calls. Exit 11 comes after the count is saved. The slashes
  // in no/such/out do not make it a switch, unlike a leading one.
  const FolderCase Cases[] = {
      {"missing last-caller file", {{"CORVELIN.DAT", Stored}}, {"nothere", "out"}, 1,
       Console(ReadData + "Fatal error reading lastuser.bbs file `NOTHERE' or invalid format!\n\n"),
       {{"CORVELIN.DAT", Stored}}},
      {"239-byte last-caller file", {{"lu", Short}, {"CORVELIN.DAT", Stored}}, {"lu", "out"},
       100, Console(ReadData + "Runtime error 100 at GetUserBbsLength.\n"),
       {{"lu", Short}, {"CORVELIN.DAT", Stored}}},
      {"record shorter than it states", {{"lu", Half}, {"CORVELIN.DAT", Stored}}, {"lu", "out"},
       1,
       Console(ReadData + "Reading lastuser.bbs file `LU'\n"
                          "Fatal error reading lastuser.bbs file `LU' or invalid format!\n\n"),
       {{"lu", Half}, {"CORVELIN.DAT", Stored}}},
      {"empty data file", {{"lu", kCall1445}, {"CORVELIN.DAT", ""}}, {"lu", "out"}, 100,
       Console(ReadData + "Runtime error 100 at LoadCalls.\n"),
       {{"lu", kCall1445}, {"CORVELIN.DAT", ""}}},
      {"195-byte data file", {{"lu", kCall1445}, {"CORVELIN.DAT", Stored.substr(0, 195)}},
       {"lu", "out"}, 100, Console(ReadData + "Runtime error 100 at LoadCalls.\n"),
       {{"lu", kCall1445}, {"CORVELIN.DAT", Stored.substr(0, 195)}}},
      Timed({"read-only data file, also for root: shown, not saved, exit 10",
             {{"lu", kCall1445}, {"CORVELIN.DAT", Stored}}, {"lu", "out"}, 10,
             Console(ReadData + "Reading lastuser.bbs file `LU'\n"
                                "Unable to save new stats to data file\n"
                                "Writing output file `OUT'\n\n"),
             {{"lu", kCall1445}, {"CORVELIN.DAT", Stored}, {"out", CorvelinFirstCall()}},
             "", {"CORVELIN.DAT"}}),
      Timed({"data file is a folder: exit 10", {{"lu", kCall1445}, {"stats", kFolder}},
             {"lu", "out", "stats"}, 10,
             Console("Reading data file `STATS'\nReading lastuser.bbs file `LU'\n"
                     "Unable to save new stats to data file\nWriting output file `OUT'\n\n"),
             {{"lu", kCall1445}, {"stats", kFolder}, {"out", CorvelinFirstCall()}}}),
      Timed({"display file in a missing folder: count still saved, exit 11",
             {{"lu", kCall1445}}, {"lu", "no/such/out"}, 11,
             Console(ReadData + "Reading lastuser.bbs file `LU'\n"
                                "Writing data file `CORVELIN.DAT'\n"
                                "Unable to create output file `NO/SUCH/OUT'!\n\n"),
             {{"lu", kCall1445}, {"CORVELIN.DAT", Block(kNowPacked, {{29, 1}})}}}),
      // A switch word is refused in any place before anything is read or
      // made: taken as a name, it once made a file at the root.
      {"a switch as the data file", {{"lu", kCall1445}}, {"lu", "out", "/COMPRESSED"}, 13,
       Console("Unknown switch `/COMPRESSED': CORVELIN takes no switches!\n\n"),
       {{"lu", kCall1445}}},
      {"a switch as the last-caller file", {{"lu", kCall1445}}, {"/lu", "out"}, 13,
       Console("Unknown switch `/LU': CORVELIN takes no switches!\n\n"), {{"lu", kCall1445}}},
      Timed({"display on standard output: console on standard error", {{"lu", kCall1445}},
             {"lu", ""}, 0, CorvelinFirstCall(),
             {{"lu", kCall1445}, {"CORVELIN.DAT", Block(kNowPacked, {{29, 1}})}},
             NormalRun("CORVELIN.DAT", "LU", "")}),
  };
  for (const FolderCase& C : Cases) RunFolderCase("corvelin", C);
}

// A board computer that boots before its clock is set reads 1970 (or the
// last day of 1979): such a clock dates no block and counts no days.  The
// call's own moment stands in for it, so the run leaves what it would with
// the clock at that moment: a first call's block dated by the call, and a
// stored block's days counted to the call.
TEST(CorvelinRun, AClockThatWasNeverSet) {
  REQUIRE_FAKETIME();
  const std::string March1 = LE32(PackedDay(1993, 3, 1));
  // The second moment is the last one before 1980, where the packed dates begin.
  for (const char* Clock : {"1970-01-01 00:00:00", "1979-12-31 23:59:59"}) {
    for (bool Stored : {false, true}) {
      SCOPED_TRACE(testing::Message() << Clock << (Stored ? ", a stored block" : ", first call"));
      // Index 0 is the run with the unset clock, index 1 the reference run with the clock at the
      // call's moment.
      std::map<std::string, std::string> Files[2];
      for (int Run = 0; Run < 2; ++Run) {
        // A folder for each run, or the second would find the data file of the first and count the
        // call twice.
        TempDir Dir;
        WriteFile(Dir / "lu", kCall1445);
        if (Stored) WriteFile(Dir / "CORVELIN.DAT", Block(March1, {{0, 3}}));
        RunOptions O;
        // The seconds are zero because the block dated by the call is expected with none; another
        // value would make the two data files differ.
        O.FakeTime = Run == 0 ? Clock : "1993-03-05 14:45:00";
        RunResult R = RunIn(Dir.Path, "corvelin", {"lu", "out"}, O);
        EXPECT_EQ(0, R.ExitCode) << R.Out;
        Files[Run] = {{"CORVELIN.DAT", ReadFile(Dir / "CORVELIN.DAT")},
                      {"out", ReadFile(Dir / "out")}};
      }
      EXPECT_TRUE(SameBytes(Files[1]["CORVELIN.DAT"], Files[0]["CORVELIN.DAT"]));
      EXPECT_TRUE(SameBytes(Files[1]["out"], Files[0]["out"]));
      // Two runs that agree could both be wrong, so the start is also checked against a fixed
      // value: 14 << 11 | 45 << 5 is 0x75A0, the time half below the date. A stored block keeps
      // its 1 March start, so this holds for a first call only.
      if (!Stored) {
        EXPECT_TRUE(SameBytes(LE32(PackedDay(1993, 3, 5) | (14u << 11 | 45u << 5)),
                              Files[0]["CORVELIN.DAT"].substr(0, 4)));
      }
    }
  }
}

}  // namespace
