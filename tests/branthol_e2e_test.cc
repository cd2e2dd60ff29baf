// BRANTHOL run from end to end: console, exit code, data file and display
// file, byte for byte, in a scratch folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <thread>

#include "tests/e2e_util.h"
#include "tests/expected.h"

namespace {

using namespace expected;

std::string Console(const std::string& Lines) { return BrantholBanner + Lines; }

// Takes the names in capitals, as the console shows them, while the files keep the case as typed.
// Only ASCII letters are raised: the byte E4 in a name is expected unchanged.
std::string NormalRun(const std::string& Data, const std::string& LastUser,
                      const std::string& Output) {
  return Console(NormalRunLines(Data, LastUser, Output));
}

// 14:30 falls in the fourth of the six four-hour counts, since 14 / 4 is 3.
const std::string kMarch15 = LastUserRecord(1993, 3, 15, 14, 30);
// The fourth count already holds 2, so a counted call makes it 3, and a 2 that stays means nothing
// was stored.
const std::string kMarch15Stored = Record(PackedDay(1993, 3, 15), {0, 1, 3, 2, 5, 0});

using Case = FolderCase;
// A case gives, in order, its name, the files before, the words, the exit code, standard output
// and the files after, then where needed standard error and the files made read-only.
void RunCase(const Case& C) { RunFolderCase("branthol", C); }

TEST(BrantholRun, MainPaths) {
  const std::string Usage = Console("Usage: BRANTHOL <lastuser.bbs> <output_file> [datafile]\n\n");
  // Hour 23 lands in the last count, 23 / 4 = 5. The day is earlier than the stored one, yet its
  // record goes to the end: records keep the order in which they were added, not date order.
  const std::string Mar14Late = LastUserRecord(1993, 3, 14, 23, 59, 58);
  // 24 / 4 is 6, one past the last count, so the call is counted nowhere, but its day still gets a
  // record of six zeros.
  const std::string Mar16Hour24 = LastUserRecord(1993, 3, 16, 24, 0);
  // Adding a day also changes the record before it: its last argument becomes 2, the number of the
  // record that follows, counted from 1.
  const Case Cases[] = {
      {"no words: usage", {}, {}, 0, Usage, {}},
      {"one word: usage, nothing opened", {{"lastuser.bbs", kMarch15}}, {"lastuser.bbs"}, 0,
       Usage, {{"lastuser.bbs", kMarch15}}},
      {"first call ever", {{"lastuser.bbs", kMarch15}}, {"lastuser.bbs", "out.bbs"}, 0,
       NormalRun("BRANTHOL.DAT", "LASTUSER.BBS", "OUT.BBS"),
       {{"lastuser.bbs", kMarch15},
        {"BRANTHOL.DAT", Record(PackedDay(1993, 3, 15), {0, 0, 0, 1, 0, 0})},
        {"out.bbs", BrantholDisplay(BrantholDay("03-15-93", {0, 0, 0, 1, 0, 0}))}}},
      {"same day again: no new record",
       {{"lastuser.bbs", kMarch15}, {"BRANTHOL.DAT", kMarch15Stored}},
       {"lastuser.bbs", "out.bbs"}, 0, NormalRun("BRANTHOL.DAT", "LASTUSER.BBS", "OUT.BBS"),
       {{"lastuser.bbs", kMarch15},
        {"BRANTHOL.DAT", Record(PackedDay(1993, 3, 15), {0, 1, 3, 3, 5, 0})},
        {"out.bbs", BrantholDisplay(BrantholDay("03-15-93", {0, 1, 3, 3, 5, 0}))}}},
      {"earlier day appended, switch in small letters first",
       {{"lu", Mar14Late}, {"BRANTHOL.DAT", kMarch15Stored}}, {"/compressed", "lu", "out"}, 0,
       NormalRun("BRANTHOL.DAT", "LU", "OUT"),
       {{"lu", Mar14Late},
        {"BRANTHOL.DAT", Record(PackedDay(1993, 3, 15), {0, 1, 3, 2, 5, 0}, 2) +
                             Record(PackedDay(1993, 3, 14), {0, 0, 0, 0, 0, 1})},
        {"out", BrantholDisplay(BrantholDay("03-15-93", {0, 1, 3, 2, 5, 0}, true) +
                                BrantholDay("03-14-93", {0, 0, 0, 0, 0, 1}, true))}}},
      {"hour 24 adds an empty day; extra words ignored",
       {{"lu", Mar16Hour24}, {"stats.dat", kMarch15Stored}},
       {"lu", "out", "stats.dat", "extra", "words"}, 0, NormalRun("STATS.DAT", "LU", "OUT"),
       {{"lu", Mar16Hour24},
        {"stats.dat", Record(PackedDay(1993, 3, 15), {0, 1, 3, 2, 5, 0}, 2) +
                          Record(PackedDay(1993, 3, 16), {0, 0, 0, 0, 0, 0})},
        {"out", BrantholDisplay(BrantholDay("03-15-93", {0, 1, 3, 2, 5, 0}) +
                                BrantholDay("03-16-93", {0, 0, 0, 0, 0, 0}))}}},
      {"460-byte record of a later board",
       {{"lu", LastUserRecord(1993, 3, 15, 14, 30, 0, 23, 460)}}, {"lu", "out"}, 0,
       NormalRun("BRANTHOL.DAT", "LU", "OUT"),
       {{"lu", LastUserRecord(1993, 3, 15, 14, 30, 0, 23, 460)},
        {"BRANTHOL.DAT", Record(PackedDay(1993, 3, 15), {0, 0, 0, 1, 0, 0})},
        {"out", BrantholDisplay(BrantholDay("03-15-93", {0, 0, 0, 1, 0, 0}))}}},
      {"names with spaces and other bytes, used as typed",
       {{"last user.bbs", kMarch15}}, {"last user.bbs", "Out File\xE4.bbs", "my stats.dat"}, 0,
       NormalRun("MY STATS.DAT", "LAST USER.BBS", "OUT FILE\xE4.BBS"),
       {{"last user.bbs", kMarch15},
        {"my stats.dat", Record(PackedDay(1993, 3, 15), {0, 0, 0, 1, 0, 0})},
        {"Out File\xE4.bbs", BrantholDisplay(BrantholDay("03-15-93", {0, 0, 0, 1, 0, 0}))}}},
  };
  for (const Case& C : Cases) RunCase(C);
}

// The exit code tells how far the run got: 13 for a switch, 2 for the data file, 3 or 100 for
// input that is unusable or too short, 11 when the call is stored and only the display failed.
// Before the save, stored counts must stay as they were.
TEST(BrantholRun, Failures) {
  // Length 23 states 23 * 20 = 460 bytes, but only 300 are there. That is enough for the "Reading"
  // line, after which the record is refused with 3.
  const std::string Half = LastUserRecord(1993, 3, 15, 14, 30, 0, 23, 300);
  // One byte short of the 240 that a record needs at least, so the run ends with 100 before its
  // line about reading this file.
  const std::string Short = kMarch15.substr(0, 239);
  // A record takes 20 bytes, so this is one whole record and a second without its last byte. The
  // load must stop there, or a save would lose the tail.
  const std::string Torn = kMarch15Stored + kMarch15Stored.substr(0, 19);
  // The data file is opened, and made when absent, before the last-caller file is looked at, hence
  // the empty BRANTHOL.DAT in two cases. Read-only files have to be refused by their mode: root
  // can open them for writing all the same, and a rename needs no write permission on the file it
  // replaces.
  const Case Cases[] = {
      {"missing last-caller file: empty data file stays", {}, {"nothere.bbs", "out"}, 3,
       Console("Reading data file `BRANTHOL.DAT'\n"
               "Unable to open lastuser.bbs file `NOTHERE.BBS' or invalid format!\n\n"),
       {{"BRANTHOL.DAT", ""}}},
      {"a shortened switch is refused, never a file name", {{"BRANTHOL.DAT", kMarch15Stored}},
       {"/compres", "lu", "out"}, 13,
       Console("Unknown switch `/COMPRES': the switches are /COMPRESSED and /DAYS:n!\n\n"),
       {{"BRANTHOL.DAT", kMarch15Stored}}},
      {"last-caller file is a folder", {{"lu", kFolder}}, {"lu", "out"}, 3,
       Console("Reading data file `BRANTHOL.DAT'\n"
               "Unable to open lastuser.bbs file `LU' or invalid format!\n\n"),
       {{"lu", kFolder}, {"BRANTHOL.DAT", ""}}},
      {"read-only last-caller file is read: it is never written",
       {{"lu", kMarch15}}, {"lu", "out"}, 0, NormalRun("BRANTHOL.DAT", "LU", "OUT"),
       {{"lu", kMarch15},
        {"BRANTHOL.DAT", Record(PackedDay(1993, 3, 15), {0, 0, 0, 1, 0, 0})},
        {"out", BrantholDisplay(BrantholDay("03-15-93", {0, 0, 0, 1, 0, 0}))}},
       "", {"lu"}},
      {"239-byte last-caller file", {{"lu", Short}, {"BRANTHOL.DAT", kMarch15Stored}},
       {"lu", "out"}, 100,
       Console("Reading data file `BRANTHOL.DAT'\nRuntime error 100 at GetUserBbsLength.\n"),
       {{"lu", Short}, {"BRANTHOL.DAT", kMarch15Stored}}},
      {"record shorter than it states", {{"lu", Half}, {"BRANTHOL.DAT", kMarch15Stored}},
       {"lu", "out"}, 3,
       Console("Reading data file `BRANTHOL.DAT'\nReading lastuser.bbs file `LU'\n"
               "Unable to open lastuser.bbs file `LU' or invalid format!\n\n"),
       {{"lu", Half}, {"BRANTHOL.DAT", kMarch15Stored}}},
      {"data file with a partial record", {{"lu", kMarch15}, {"BRANTHOL.DAT", Torn}},
       {"lu", "out"}, 100,
       Console("Reading data file `BRANTHOL.DAT'\nRuntime error 100 at LoadStats.\n"),
       {{"lu", kMarch15}, {"BRANTHOL.DAT", Torn}}},
      {"read-only data file is refused, also for root",
       {{"lu", kMarch15}, {"BRANTHOL.DAT", kMarch15Stored}}, {"lu", "out"}, 2,
       Console("Fata error creating data file `BRANTHOL.DAT'!\n\n"),
       {{"lu", kMarch15}, {"BRANTHOL.DAT", kMarch15Stored}}, "", {"BRANTHOL.DAT"}},
      {"data file is a folder", {{"lu", kMarch15}, {"stats", kFolder}}, {"lu", "out", "stats"},
       2, Console("Fata error creating data file `STATS'!\n\n"),
       {{"lu", kMarch15}, {"stats", kFolder}}},
      {"display file in a missing folder: count still saved, exit 11",
       {{"lu", kMarch15}, {"BRANTHOL.DAT", kMarch15Stored}}, {"lu", "no/such/out"}, 11,
       Console("Reading data file `BRANTHOL.DAT'\nReading lastuser.bbs file `LU'\n"
               "Writing data file `BRANTHOL.DAT'\n"
               "Unable to create output file `NO/SUCH/OUT'!\n\n"),
       {{"lu", kMarch15}, {"BRANTHOL.DAT", Record(PackedDay(1993, 3, 15), {0, 1, 3, 3, 5, 0})}}},
      {"read-only display file is left alone, exit 11",
       {{"lu", kMarch15}, {"BRANTHOL.DAT", kMarch15Stored}, {"out", "old screen"}},
       {"lu", "out"}, 11,
       Console("Reading data file `BRANTHOL.DAT'\nReading lastuser.bbs file `LU'\n"
               "Writing data file `BRANTHOL.DAT'\n"
               "Unable to create output file `OUT'!\n\n"),
       {{"lu", kMarch15},
        {"BRANTHOL.DAT", Record(PackedDay(1993, 3, 15), {0, 1, 3, 3, 5, 0})},
        {"out", "old screen"}}, "", {"out"}},
  };
  for (const Case& C : Cases) RunCase(C);
}

// "/DAYS:n" draws only the last n recorded days; the data file keeps all.
TEST(BrantholRun, DaysSwitchDrawsTheLastDays) {
  // 13 March points on to record 2 and 14 March to record 3; 15 March is last and has no
  // successor.
  const std::string Mar13 = Record(PackedDay(1993, 3, 13), {1, 0, 0, 0, 0, 0}, 2);
  const std::string Mar14 = Record(PackedDay(1993, 3, 14), {0, 2, 0, 0, 0, 0}, 3);
  const std::string Stored = Mar13 + Mar14 + kMarch15Stored;
  // The call raises one count of a day already there, so no link changes, and all three records
  // are kept whatever number the switch gives.
  const std::string Counted = Mar13 + Mar14 + Record(PackedDay(1993, 3, 15), {0, 1, 3, 3, 5, 0});
  const std::string Day13 = BrantholDay("03-13-93", {1, 0, 0, 0, 0, 0});
  const std::string Day14 = BrantholDay("03-14-93", {0, 2, 0, 0, 0, 0});
  const std::string Day15 = BrantholDay("03-15-93", {0, 1, 3, 3, 5, 0});
  const std::string Day15Halved = BrantholDay("03-15-93", {0, 1, 3, 3, 5, 0}, true);
  const std::map<std::string, std::string> Before = {{"lu", kMarch15}, {"BRANTHOL.DAT", Stored}};
  auto After = [&](const std::string& Display) {
    return std::map<std::string, std::string>{
        {"lu", kMarch15}, {"BRANTHOL.DAT", Counted}, {"out", BrantholDisplay(Display)}};
  };
  const std::string Normal = NormalRun("BRANTHOL.DAT", "LU", "OUT");
  // With three days stored, 2 leaves 14 and 15 March, 30 draws all three and 01 counts as 1. The
  // switch may stand before, between or after the names without shifting them, and of two the
  // later one holds.
  const Case Cases[] = {
      {"one day", Before, {"lu", "out", "/DAYS:1"}, 0, Normal, After(Day15)},
      {"fewer than there are, small letters, first", Before, {"/days:2", "lu", "out"}, 0, Normal,
       After(Day14 + Day15)},
      {"more than there are", Before, {"lu", "/Days:30", "out"}, 0, Normal,
       After(Day13 + Day14 + Day15)},
      {"leading zeros, with /COMPRESSED", Before, {"lu", "out", "/COMPRESSED", "/DAYS:01"}, 0,
       Normal, After(Day15Halved)},
      {"the last of two counts", Before, {"/DAYS:1", "lu", "out", "/DAYS:2"}, 0, Normal,
       After(Day14 + Day15)},
      {"no switch: every day", Before, {"lu", "out"}, 0, Normal, After(Day13 + Day14 + Day15)},
  };
  for (const Case& C : Cases) RunCase(C);
  // A slip in the switch is refused before anything is read or made:
  // taken as a name, it once made a data file at the root of the system.
  for (const char* Word : {"/DAYS:", "/DAYS:0", "/days:x", "/DAYS:1x", "/DAYS=1", "/DAYS"}) {
    std::string Shown = Word;
    for (char& Ch : Shown) Ch = static_cast<char>(toupper(Ch));
    // Before is also what must be left: no count, no display, no file named after the word. Words
    // that begin with /DAYS get this message even without the colon, while /DAY:15 below counts as
    // unknown.
    RunCase({Word, Before, {"lu", "out", Word}, 13,
             Console("Wrong switch `" + Shown +
                     "': give /DAYS:n with n a whole number from 1 up!\n\n"),
             Before});
  }
  // So is any other word that begins with / and holds no other /, in any
  // place: it is a switch, and not one that BRANTHOL knows.
  for (const std::vector<std::string>& Args :
       std::vector<std::vector<std::string>>{{"lu", "out", "/COMPRESS"},
                                             {"/Compresed", "lu", "out"},
                                             {"lu", "/DAY:15", "out"},
                                             {"lu", "out", "BRANTHOL.DAT", "/x"}}) {
    // Each list has exactly one word that begins with /, so this gathers that word alone; two
    // would run together.
    std::string Shown;
    for (const std::string& Word : Args)
      if (Word[0] == '/')
        for (char Ch : Word) Shown += static_cast<char>(toupper(Ch));
    RunCase({Args[0].c_str(), Before, Args, 13,
             Console("Unknown switch `" + Shown +
                     "': the switches are /COMPRESSED and /DAYS:n!\n\n"),
             Before});
  }
  // Other words stay names, as they always were.
  const std::string First = Record(PackedDay(1993, 3, 15), {0, 0, 0, 1, 0, 0});
  // As the third name, DAYS:1 is the data file: it is made new with one call, and BRANTHOL.DAT is
  // left uncounted.
  RunCase({"DAYS:1 without the slash is a name", Before, {"lu", "out", "DAYS:1"}, 0,
           NormalRun("DAYS:1", "LU", "OUT"),
           {{"lu", kMarch15}, {"BRANTHOL.DAT", Stored}, {"DAYS:1", First},
            {"out", BrantholDisplay(BrantholDay("03-15-93", {0, 0, 0, 1, 0, 0}))}}});
}

// A switch is no name but does count as a word: lu alone prints the usage, while lu with
// /COMPRESSED runs with an empty output name. The display then takes standard output, and the
// console lines must not mix with its bytes.
TEST(BrantholRun, DisplayOnStandardOutputMovesConsoleToStandardError) {
  const Case C = {"switch and one name", {{"lu", kMarch15}}, {"lu", "/COMPRESSED"}, 0,
                  BrantholDisplay(BrantholDay("03-15-93", {0, 0, 0, 1, 0, 0}, true)),
                  {{"lu", kMarch15},
                   {"BRANTHOL.DAT", Record(PackedDay(1993, 3, 15), {0, 0, 0, 1, 0, 0})}},
                  Console("Reading data file `BRANTHOL.DAT'\nReading lastuser.bbs file `LU'\n"
                          "Writing data file `BRANTHOL.DAT'\nWriting output file `'\n\n")};
  RunCase(C);
}

// The old file may give way only to a new one that is completely written, or a save that breaks
// off would cost the whole history.
TEST(BrantholRun, FailedSaveLeavesTheOldFileWhole) {
  TempDir Dir;
  // 5000 records of 20 bytes are 100000 bytes, and the call's new day adds one more record.
  std::string Old = ManyDays(5000);
  WriteFile(Dir / "BRANTHOL.DAT", Old);
  WriteFile(Dir / "lu", kMarch15);
  RunOptions Limited;
  Limited.FileSizeLimit = 50000;  // the new file, 100020 bytes, cannot be written
  RunResult R = RunIn(Dir.Path, "branthol", {"lu", "out"}, Limited);
  // 101 and not 11, because the call was not stored. Passing the size limit raises SIGXFSZ, which
  // kills a process by default, so this code also shows that the run got a write error back
  // instead.
  EXPECT_EQ(101, R.ExitCode);
  EXPECT_EQ(Console("Reading data file `BRANTHOL.DAT'\nReading lastuser.bbs file `LU'\n"
                    "Writing data file `BRANTHOL.DAT'\nRuntime error 101 at SaveStats.\n"),
            R.Out);
  EXPECT_TRUE(SameBytes(Old, ReadFile(Dir / "BRANTHOL.DAT")));
  // Neither a partly written temporary file nor a display may be left, since the display comes
  // after the save.
  EXPECT_EQ((std::vector<std::string>{"BRANTHOL.DAT", "lu"}), ListDir(Dir.Path));
}

// Renaming a new file onto the given name would put a plain file in the link's place and leave the
// counts in store/real.dat old. The target itself has to be replaced, and its mode carried over.
TEST(BrantholRun, LinkedDataFileStaysALinkAndKeepsItsMode) {
  TempDir Dir;
  mkdir((Dir / "store").c_str(), 0755);
  WriteFile(Dir / "store/real.dat", kMarch15Stored);
  // Set once the file exists, so the umask has no say in it.
  chmod((Dir / "store/real.dat").c_str(), 0640);
  symlink("store/real.dat", (Dir / "BRANTHOL.DAT").c_str());
  WriteFile(Dir / "lu", kMarch15);
  RunResult R = RunIn(Dir.Path, "branthol", {"lu", "out"});
  ASSERT_EQ(0, R.ExitCode) << R.Out;
  struct stat St {};
  ASSERT_EQ(0, lstat((Dir / "BRANTHOL.DAT").c_str(), &St));
  EXPECT_TRUE(S_ISLNK(St.st_mode));
  ASSERT_EQ(0, stat((Dir / "store/real.dat").c_str(), &St));
  EXPECT_EQ(0640u, St.st_mode & 07777);
  EXPECT_TRUE(SameBytes(Record(PackedDay(1993, 3, 15), {0, 1, 3, 3, 5, 0}),
                        ReadFile(Dir / "store/real.dat")));
  EXPECT_EQ((std::vector<std::string>{"real.dat"}), ListDir(Dir / "store"));
}

// An empty name stands for standard input. The console shows it as empty quotes and stays on
// standard output, because the display has a file of its own.
TEST(BrantholRun, LastCallerFromStandardInput) {
  TempDir Dir;
  RunOptions In;
  In.Stdin = kMarch15;
  RunResult R = RunIn(Dir.Path, "branthol", {"", "out"}, In);
  EXPECT_EQ(0, R.ExitCode);
  EXPECT_EQ(NormalRun("BRANTHOL.DAT", "", "OUT"), R.Out);
  EXPECT_TRUE(SameBytes(Record(PackedDay(1993, 3, 15), {0, 0, 0, 1, 0, 0}),
                        ReadFile(Dir / "BRANTHOL.DAT")));
}

}  // namespace
