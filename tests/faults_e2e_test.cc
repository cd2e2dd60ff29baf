// Every file operation of a run fails in turn, one per run, through the
// fault-injection library.  Whatever fails, the run must end with a
// documented code and message, the data file must be the old one or the
// right new one, the display file the old one or a whole one, and no
// temporary file may be left behind.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>

#include <unistd.h>

#include "tests/board.h"
#include "tests/e2e_util.h"

namespace {

const char kNow[] = "1993-03-05 10:20:06";
const std::string kTrailer = "\x16\x01\x0F\x01\x0C\r\n";

struct Scenario {
  const char* Name;
  const char* Program;
  std::map<std::string, std::string> Before;
  std::vector<std::string> Args;
  std::string Display;                   // name of the display file
  std::map<int, std::string> Foreseen;   // exit code -> its console line
  std::string CreatedEmpty = "";         // a data file a run may leave empty
  // Second names given to files of Before (a file and its other name, which
  // Before lists too): a data file with two names is saved in place.
  std::vector<std::pair<std::string, std::string>> HardLinks = {};
};

std::map<std::string, std::string> FolderContent(const std::string& Dir) {
  std::map<std::string, std::string> Files;
  for (const std::string& Name : ListDir(Dir)) Files[Name] = ReadFile(Dir + "/" + Name);
  return Files;
}

RunResult RunScenario(const Scenario& S, const TempDir& Dir, std::vector<std::string> Env) {
  for (const auto& [Name, Bytes] : S.Before) WriteFile(Dir / Name, Bytes);
  // The second name, in Before for what it holds, is made a name of the first.
  for (const auto& [Name, Second] : S.HardLinks) {
    unlink((Dir / Second).c_str());
    EXPECT_EQ(0, link((Dir / Name).c_str(), (Dir / Second).c_str())) << Second;
  }
  RunOptions Options;
  // BRANTHOL reads no clock; CORVELIN's display counts days from now.
  if (std::string(S.Program) == "corvelin") Options.FakeTime = kNow;
  Options.Preload = FAULT_LIBRARY;
  Options.Env = Env;
  return RunIn(Dir.Path, S.Program, S.Args, Options);
}

// What the exit code says of the call, and the line that explains a code
// other than 0.  0 and 11 say the call is stored: the data file is the
// clean run's.  Any other code says it is not: the data file is the old
// one (BRANTHOL's first call may leave the file it made, empty).  A console
// line that could not be written is dropped, and the code still tells.
// The one run-time error that comes after the new data file is in place is
// a failed sync of the folder (FolderSync): the rename is not durable, a
// power cut may yet take it back, and the run says so (160).
void CheckExitExplained(const Scenario& S, const RunResult& R,
                        const std::map<std::string, std::string>& Clean, const std::string& Dir,
                        bool FolderSync) {
  std::string Data = S.Program;
  for (char& C : Data) C = static_cast<char>(toupper(C));
  Data += ".DAT";
  const std::string Now = Exists(Dir + "/" + Data) ? ReadFile(Dir + "/" + Data) : kAbsent;
  auto Was = S.Before.find(Data);
  const std::string Old = Was != S.Before.end() ? Was->second : kAbsent;
  if (R.ExitCode == 0 || R.ExitCode == 11) {
    EXPECT_TRUE(SameBytes(Clean.at(Data), Now)) << "exit " << R.ExitCode << " but not stored";
  } else if (!(FolderSync && R.ExitCode == 160)) {
    EXPECT_TRUE(Now == Old || (Now.empty() && Data == S.CreatedEmpty))
        << "exit " << R.ExitCode << " but the data file is not the old one";
  }
  if (R.ExitCode == 0) return;
  auto Foreseen = S.Foreseen.find(R.ExitCode);
  if (Foreseen != S.Foreseen.end() && R.Out.find(Foreseen->second) != std::string::npos) return;
  // After the call is stored, a failed display says why in its run-time
  // error line and ends with 11.
  if (R.ExitCode == 11) {
    EXPECT_NE(std::string::npos, R.Out.find(" at WriteBbsFile.\n")) << R.Out;
    return;
  }
  static const std::set<int> RunTimeErrors = {2,   3,   4,   5,   100, 101,
                                              103, 150, 160, 161, 162, 203};
  EXPECT_TRUE(RunTimeErrors.count(R.ExitCode)) << "undocumented exit code " << R.ExitCode;
  char Line[40];
  std::snprintf(Line, sizeof Line, "Runtime error %03d at ", R.ExitCode);
  EXPECT_NE(std::string::npos, (R.Out + R.Err).find(Line)) << R.Out << R.Err;
}

void CheckFolder(const Scenario& S, const std::map<std::string, std::string>& Clean,
                 const std::string& Dir) {
  for (const auto& [Name, Bytes] : FolderContent(Dir)) {
    SCOPED_TRACE(Name);
    auto Old = S.Before.find(Name);
    auto New = Clean.find(Name);
    ASSERT_TRUE(Old != S.Before.end() || New != Clean.end()) << "stray file";
    bool AsBefore = Old != S.Before.end() && Old->second == Bytes;
    bool AsClean = New != Clean.end() && New->second == Bytes;
    bool WholeDisplay = Name == S.Display && IsWholeDisplay(Bytes);
    // BRANTHOL makes its data file before it reads the call; a run stopped
    // in between leaves that file empty, which reads as no days at all.
    bool JustCreated = Name == S.CreatedEmpty && Old == S.Before.end() && Bytes.empty();
    EXPECT_TRUE(AsBefore || AsClean || WholeDisplay || JustCreated) << "torn or wrong content";
  }
}

void InjectEveryFault(const Scenario& S) {
  SCOPED_TRACE(S.Name);
  TempDir CleanDir, Log;
  RunResult CleanRun = RunScenario(S, CleanDir, {"FAULT_LOG=" + Log / "ops"});
  ASSERT_EQ(0, CleanRun.ExitCode) << CleanRun.Out;
  std::map<std::string, std::string> Clean = FolderContent(CleanDir.Path);
  std::map<char, int> Count;
  for (char Kind : ReadFile(Log / "ops")) ++Count[Kind];

  const std::map<char, const char*> Kinds = {
      {'o', "open"},     {'r', "read"},   {'w', "write"},     {'s', "fsync"}, {'n', "rename"},
      {'t', "truncate"}, {'u', "unlink"}, {'a', "attribute"}, {'c', "close"},
      {'f', "stat"},     {'l', "lock"}};
  int Tried = 0;
  for (const auto& [Letter, Op] : Kinds) {
    for (int N = 1; N <= Count[Letter]; ++N, ++Tried) {
      SCOPED_TRACE(testing::Message() << Op << " #" << N);
      TempDir Dir;
      RunResult R = RunScenario(
          S, Dir, {std::string("FAULT_OP=") + Op, "FAULT_AT=" + std::to_string(N)});
      CheckExitExplained(S, R, Clean, Dir.Path, Letter == 's' && N == Count['s']);
      CheckFolder(S, Clean, Dir.Path);
    }
  }
  std::printf("[ faults   ] %s: %d injection points (open %d, read %d, write %d, fsync %d, "
              "rename %d, truncate %d, unlink %d, attribute %d, close %d, stat %d, lock %d)\n",
              S.Name, Tried, Count['o'], Count['r'], Count['w'], Count['s'], Count['n'],
              Count['t'], Count['u'], Count['a'], Count['c'], Count['f'], Count['l']);
  EXPECT_GT(Count['w'], 0);
  EXPECT_GT(Count['n'], 0);
}


TEST(Faults, Branthol) {
  const std::map<int, std::string> Foreseen = {
      {2, "Fata error creating data file"},
      {3, "Unable to open lastuser.bbs file"},
      {10, "Unable to save new stats to data file!"},
      {11, "Unable to create output file"}};
  std::string Stored;
  for (int Day = 1; Day <= 3; ++Day)
    Stored += LE32(PackedDay(1993, 3, Day)) +
              std::string(12, '\x02') + LE32(Day == 3 ? 0 : static_cast<std::uint32_t>(Day + 1));
  InjectEveryFault({"BRANTHOL, stored days", "branthol",
                    {{"lu", kCall}, {"BRANTHOL.DAT", Stored}, {"out.bbs", "old screen"}},
                    {"lu", "out.bbs"}, "out.bbs", Foreseen});
  InjectEveryFault({"BRANTHOL, first call", "branthol", {{"lu", kCall}}, {"lu", "out.bbs"},
                    "out.bbs", Foreseen, "BRANTHOL.DAT"});
  // Saved in place (two names), with what killed runs left to remove: the
  // undo of a save in place, the removal of stale temporary files and the
  // display's attributes fail in turn too.
  InjectEveryFault({"BRANTHOL, in place, stale temporary files", "branthol",
                    {{"lu", kCall},
                     {"BRANTHOL.DAT", Stored},
                     {"node2.dat", Stored},
                     {"out.bbs", "old screen"},
                     {".BRANTHOL.DAT.bbsgraph-tmp", "left by a kill"},
                     {".out.bbs.bbsgraph-tmp", "left by a kill"}},
                    {"lu", "out.bbs"}, "out.bbs", Foreseen, "", {{"BRANTHOL.DAT", "node2.dat"}}});
}

// A display of three blocks written in place (it has two names) over an old
// one of 70,000 bytes: a failure anywhere leaves the old display, both
// names, whole.
std::string OldDisplay() {
  std::string Bytes;
  while (Bytes.size() < 70000) Bytes += "the display of the call before, line after line\r\n";
  return Bytes.substr(0, 70000);
}

TEST(Faults, BrantholDisplayInPlace) {
  const std::map<int, std::string> Foreseen = {
      {2, "Fata error creating data file"},
      {3, "Unable to open lastuser.bbs file"},
      {10, "Unable to save new stats to data file!"},
      {11, "Unable to create output file"}};
  InjectEveryFault({"BRANTHOL, a display of three blocks in place", "branthol",
                    {{"lu", kCall},
                     {"BRANTHOL.DAT", ManyDays(4000)},
                     {"out.bbs", OldDisplay()},
                     {"screen2.bbs", OldDisplay()}},
                    {"lu", "out.bbs"}, "out.bbs", Foreseen, "", {{"out.bbs", "screen2.bbs"}}});
}

// A call on 4,000 days, whose display of about 175 KB goes in place over an
// old one of 70,000 bytes with two names, out.bbs and screen2.bbs.
bool DisplayOfTwoNames(const TempDir& Dir) {
  WriteFile(Dir / "lu", kCall);
  WriteFile(Dir / "BRANTHOL.DAT", ManyDays(4000));
  WriteFile(Dir / "out.bbs", OldDisplay());
  return link((Dir / "out.bbs").c_str(), (Dir / "screen2.bbs").c_str()) == 0;
}

// The same display cut short by a file-size limit: the call is stored, the
// run says why the display failed and ends with 11, and callers go on
// seeing the old display, not the first 100 KiB of the new one.
TEST(Faults, DisplayInPlacePastTheFileSizeLimitStaysOld) {
  TempDir Dir;
  ASSERT_TRUE(DisplayOfTwoNames(Dir));
  RunOptions O;
  O.FileSizeLimit = 100 * 1024;
  RunResult R = RunIn(Dir.Path, "branthol", {"lu", "out.bbs"}, O);
  EXPECT_EQ(11, R.ExitCode) << R.Out;
  EXPECT_NE(std::string::npos, R.Out.find("Runtime error 101 at WriteBbsFile.\n")) << R.Out;
  EXPECT_EQ(4000u * 20 + 20, ReadFile(Dir / "BRANTHOL.DAT").size()) << "the call was not stored";
  EXPECT_TRUE(SameBytes(OldDisplay(), ReadFile(Dir / "out.bbs")));
  EXPECT_TRUE(SameBytes(OldDisplay(), ReadFile(Dir / "screen2.bbs")));
}

// Ctrl-C while a display of three blocks is written in place, its first
// block already new (the fault library holds the run before its second):
// the interrupt waits until the display is whole, and the run, whose call is
// stored, ends with 11.
TEST(Faults, InterruptDuringADisplayInPlaceLeavesItWhole) {
  TempDir Dir;
  ASSERT_TRUE(DisplayOfTwoNames(Dir));
  RunOptions O;
  O.Preload = FAULT_LIBRARY;
  O.Env = {"FAULT_PAUSE_PWRITE=2000:3"};  // the data file's write, the display's first, then this
  Running Run;
  Start(Run, Dir.Path, "branthol", {"lu", "out.bbs"}, O);
  bool Begun = false;
  for (int Look = 0; Look < 30000 && !Begun; ++Look) {
    Begun = ReadFile(Dir / "out.bbs").front() == '\x0C';  // the new display's first byte
    if (!Begun) usleep(1000);
  }
  ASSERT_TRUE(Begun) << "the run wrote no display";
  kill(Run.Pid, SIGINT);
  RunResult R = Wait(Run);
  EXPECT_EQ(11, R.ExitCode) << R.Out;
  EXPECT_EQ(4000u * 20 + 20, ReadFile(Dir / "BRANTHOL.DAT").size()) << "the call was not stored";
  EXPECT_TRUE(IsWholeDisplay(ReadFile(Dir / "out.bbs")));
  EXPECT_TRUE(SameBytes(ReadFile(Dir / "out.bbs"), ReadFile(Dir / "screen2.bbs")));
}

TEST(Faults, Corvelin) {
  REQUIRE_FAKETIME();
  const std::map<int, std::string> Foreseen = {{1, "Fatal error reading lastuser.bbs file"},
                                                {10, "Unable to save new stats to data file"},
                                                {11, "Unable to create output file"}};
  std::string Stored = LE32(0x1A610000) + std::string(192, '\x01');
  InjectEveryFault({"CORVELIN, stored block", "corvelin",
                    {{"lu", kCall}, {"CORVELIN.DAT", Stored}, {"out.bbs", "old screen"}},
                    {"lu", "out.bbs"}, "out.bbs", Foreseen});
  InjectEveryFault({"CORVELIN, first call", "corvelin", {{"lu", kCall}}, {"lu", "out.bbs"},
                    "out.bbs", Foreseen});
  // A longer file with two names: saved in place and cut to one block.
  InjectEveryFault({"CORVELIN, in place, cut to a block", "corvelin",
                    {{"lu", kCall},
                     {"CORVELIN.DAT", Stored + Stored},
                     {"node2.dat", Stored + Stored},
                     {"out.bbs", "old screen"}},
                    {"lu", "out.bbs"}, "out.bbs", Foreseen, "", {{"CORVELIN.DAT", "node2.dat"}}});
}

// A first call whose data file cannot be made: CORVELIN says so, shows the
// call it could not keep, and ends with 10 so that the node is noticed.
TEST(Faults, CorvelinSaveThatCannotStart) {
  REQUIRE_FAKETIME();
  Scenario S{"no file for the save", "corvelin", {{"lu", kCall}}, {"lu", "out.bbs"}, "out.bbs", {}};
  TempDir CleanDir, Log;
  ASSERT_EQ(0, RunScenario(S, CleanDir, {"FAULT_LOG=" + Log / "ops"}).ExitCode);
  const std::string Clean = ReadFile(CleanDir / "out.bbs");
  int Opens = 0;
  for (char Kind : ReadFile(Log / "ops")) Opens += Kind == 'o';

  bool Reported = false;
  for (int N = 1; N <= Opens && !Reported; ++N) {
    TempDir Dir;
    RunResult R = RunScenario(S, Dir, {"FAULT_OP=open", "FAULT_AT=" + std::to_string(N)});
    if (R.Out.find("Unable to save new stats to data file\n") == std::string::npos) continue;
    Reported = true;
    EXPECT_EQ(10, R.ExitCode);
    EXPECT_NE(std::string::npos,
              R.Out.find("Reading lastuser.bbs file `LU'\nUnable to save new stats to data file\n"
                         "Writing output file `OUT.BBS'\n\n"));
    EXPECT_TRUE(SameBytes(Clean, ReadFile(Dir / "out.bbs")));  // the call is shown
    EXPECT_EQ((std::vector<std::string>{"lu", "out.bbs"}), ListDir(Dir.Path));
  }
  EXPECT_TRUE(Reported) << "no failed open reached the save";
}

}  // namespace
