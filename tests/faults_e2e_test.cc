// Every file operation of a run fails in turn, one per run, through the
// fault-injection library.  Whatever fails, the run must end with a
// documented code and message, the data file must be the old one or the
// right new one, the display file the old one or a whole one, and no
// temporary file may be left behind.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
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

// ---- the kernel fails the syncs and renames of a run (strace -e inject) ----

// A board laid out for the traced runs: where its data file and display
// stand, and how the data file is saved.
struct Board {
  const char* Name;
  Program P;
  bool History;            // a data file with history stands (else: its first save)
  bool SecondName;         // the data file has a second name: it is saved in place
  const char* DataIn;      // the folders of the data file and of the display
  const char* ScreenIn;
  bool NoReplace = false;  // the file system refuses RENAME_NOREPLACE (EINVAL)
  bool NodeUser = false;   // run as a node that may write but not list the folders
                           // (they are then synced by syncfs); needs root
};

struct Placed {
  std::string DataFolder, ScreenFolder, Data, Screen;
};

// Makes the board in Dir as it stands before the call.
Placed LayOut(const Board& B, const TempDir& Dir) {
  Placed At;
  for (const char* In : {B.DataIn, B.ScreenIn})
    if (std::string(In) != ".") mkdir((Dir / In).c_str(), 0755);
  char Real[PATH_MAX];
  EXPECT_NE(nullptr, realpath(Dir.Path.c_str(), Real));
  auto Under = [&](const char* In) {
    return std::string(In) == "." ? std::string(Real) : Real + std::string("/") + In;
  };
  At.DataFolder = Under(B.DataIn);
  At.ScreenFolder = Under(B.ScreenIn);
  At.Data = At.DataFolder + "/" + B.P.Data;
  At.Screen = At.ScreenFolder + "/out.bbs";
  WriteFile(Dir / "lu", kCall);
  WriteFile(At.Screen, "the old screen\r\n");
  if (B.History) WriteFile(At.Data, History(B.P));
  if (B.SecondName) {
    EXPECT_EQ(0, link(At.Data.c_str(), (At.DataFolder + "/node2.dat").c_str()));
  }
  if (B.NodeUser) {
    Own(Dir.Path, 0, 0, 0755);
    for (const std::string& F : {At.DataFolder, At.ScreenFolder}) Own(F, 0, kGroup, 0730);
    if (B.History) Own(At.Data, kNodeA, kGroup, 0664);
    Own(At.Screen, kNodeA, kGroup, 0664);
  }
  return At;
}

RunResult RunTraced(const Board& B, const TempDir& Dir, const Placed& At,
                    std::vector<std::string> Inject, const std::string& Trace = "") {
  RunOptions O = B.NodeUser ? AsUser(kNodeB, kNodeB, {kGroup}) : RunOptions{};
  // A leak check cannot run under a tracer; the sanitizer build's own.
  O.Env = {"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
  O.TracePath = Trace;
  O.TraceFdPaths = true;
  if (B.NoReplace) Inject.push_back("renameat2:error=EINVAL:when=1");
  O.Inject = Inject;
  return RunIn(Dir.Path, B.P.Name, {"lu", At.Screen, At.Data}, O);
}

// One traced call: its name, its first argument's path (strace -y), and
// which call of that name it is in the run.
struct Traced {
  std::string Call, Path;
  int Nth;
};

std::vector<Traced> SyncsAndRenames(const std::string& Trace) {
  static const std::set<std::string> Calls = {"fsync",  "syncfs",  "renameat",
                                              "renameat2", "linkat", "unlinkat"};
  std::vector<Traced> Found;
  std::map<std::string, int> Seen;
  std::istringstream Lines(Trace);
  for (std::string Line; std::getline(Lines, Line);) {
    std::size_t Name = Line.find_first_not_of(' ', Line.find(' ')), Open = Line.find('(');
    if (Name == std::string::npos || Open == std::string::npos || Open < Name) continue;
    std::string Call = Line.substr(Name, Open - Name);
    if (!Calls.count(Call)) continue;
    std::size_t From = Line.find('<', Open), To = Line.find('>', From);
    std::string Path = From == std::string::npos ? "" : Line.substr(From + 1, To - From - 1);
    Found.push_back({Call, Path, ++Seen[Call]});
  }
  return Found;
}

std::string FolderOfPath(const std::string& Path) { return Path.substr(0, Path.rfind('/')); }

// Each sync, rename, link and removal of a run, as the clean traced run
// makes them, is failed by the kernel in turn (EIO), on the README's board
// (the data file in stats/, the display in misc/), with the data file saved
// in place, in one folder, on first saves, and on a file system without
// RENAME_NOREPLACE.  0 and 11: the call is stored; 160 with the new data
// file in place: exactly when its folder's sync failed; any other code: the
// old data file.  A failed sync of the display's folder apart is 11.
TEST(Faults, KernelFailedSyncsAndRenamesTellTheTruthOnEveryBoard) {
  if (!HaveCommand("strace")) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  const Program& Branthol = kPrograms[0];
  const Program& Corvelin = kPrograms[1];
  const Board Boards[] = {
      {"the README's board", Branthol, true, false, "stats", "misc"},
      {"data saved in place, display renamed", Branthol, true, true, "stats", "misc"},
      {"one folder", Branthol, true, false, ".", "."},
      {"a first save", Corvelin, false, false, "stats", "misc"},
      {"a first save without RENAME_NOREPLACE", Corvelin, false, false, "stats", "misc", true},
      {"the README's board, folders the node may not list", Branthol, true, false, "stats", "misc",
       false, true},
  };
  int Unsynced[2] = {};  // runs whose data, display folder's sync failed
  for (const Board& B : Boards) {
    SCOPED_TRACE(B.Name);
    if (B.NodeUser && geteuid() != 0) {
      std::printf("[ strace   ] %s: skipped, its node users need root\n", B.Name);
      continue;
    }
    TempDir CleanDir;
    Placed Clean = LayOut(B, CleanDir);
    RunResult CleanRun = RunTraced(B, CleanDir, Clean, {}, CleanDir / "trace");
    ASSERT_EQ(0, CleanRun.ExitCode) << CleanRun.Out << CleanRun.Err;
    const std::string New = Counts(B.P, ReadFile(Clean.Data));
    const std::string NewScreen = ReadFile(Clean.Screen);
    const std::vector<Traced> Points = SyncsAndRenames(ReadFile(CleanDir / "trace"));
    ASSERT_GE(Points.size(), 4u) << ReadFile(CleanDir / "trace");
    std::string Told;
    for (const Traced& T : Points) Told += " " + T.Call + "#" + std::to_string(T.Nth);
    std::printf("[ strace   ] %s:%s\n", B.Name, Told.c_str());
    for (const Traced& T : Points) {
      if (B.NoReplace && T.Call == "renameat2") continue;  // refused with EINVAL already
      SCOPED_TRACE(testing::Message() << T.Call << " #" << T.Nth << " on " << T.Path);
      TempDir Dir;
      Placed At = LayOut(B, Dir);
      // The paths in the clean run's trace, as they stand in this run's folder.
      auto Here = [&](const std::string& Path) {
        return Path.rfind(Clean.DataFolder, 0) == 0 || Path.rfind(Clean.ScreenFolder, 0) == 0;
      };
      ASSERT_TRUE(Here(T.Path)) << "a call outside the board";
      const bool SyncOfFolder = T.Call == "syncfs" || (T.Call == "fsync" &&
                                (T.Path == Clean.DataFolder || T.Path == Clean.ScreenFolder));
      const std::string Folder = T.Call == "syncfs" ? FolderOfPath(T.Path) : T.Path;
      // The data file's folder holds its rename, unless it was saved in
      // place; a folder that holds the display's rename alone is the
      // display's.
      const bool DataFolderSync = SyncOfFolder && Folder == Clean.DataFolder && !B.SecondName;
      const bool ScreenFolderSync = SyncOfFolder && !DataFolderSync;
      RunResult R = RunTraced(
          B, Dir, At, {T.Call + ":error=EIO:when=" + std::to_string(T.Nth)});
      const std::string Data = Exists(At.Data) ? Counts(B.P, ReadFile(At.Data)) : kAbsent;
      const std::string Old = B.History ? Counts(B.P, History(B.P)) : kAbsent;
      SCOPED_TRACE(testing::Message() << "exit " << R.ExitCode << "\n" << R.Out << R.Err);
      if (DataFolderSync) {
        EXPECT_EQ(160, R.ExitCode) << "the call's rename is not durable";
        ++Unsynced[0];
      } else if (ScreenFolderSync) {
        EXPECT_EQ(11, R.ExitCode) << "the call is stored, its display's rename not durable";
        EXPECT_NE(std::string::npos, R.Out.find("Runtime error 160 at WriteBbsFile."));
        ++Unsynced[1];
      }
      const bool Stored = R.ExitCode == 0 || R.ExitCode == 11 || DataFolderSync;
      EXPECT_TRUE(Data == (Stored ? New : Old)) << (Stored ? "not stored" : "not the old file");
      const std::string Screen = ReadFile(At.Screen);
      EXPECT_TRUE(Screen == NewScreen || (R.ExitCode != 0 && Screen == "the old screen\r\n"));
      struct stat St {};
      EXPECT_TRUE(!Exists(At.Data) || (stat(At.Data.c_str(), &St) == 0 &&
                                       St.st_nlink == (B.SecondName ? 2u : 1u)))
          << "a second name of the data file was left";
      for (const std::string& F : {At.DataFolder, At.ScreenFolder})
        for (const std::string& Name : ListDir(F))
          EXPECT_EQ(std::string::npos, Name.find("bbsgraph-tmp")) << Name << " was left";
    }
  }
  EXPECT_GT(Unsynced[0], 0);
  EXPECT_GT(Unsynced[1], 0);
}

// Where the kernel fails every removal, a first save by a link leaves its
// temporary name as a second name of the new data file; the next run
// removes it under its lock, and saves by a new file again.
TEST(Faults, ASecondNameThatAFirstSaveLeftIsRemovedByTheNextRun) {
  if (!HaveCommand("strace")) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  const Board B = {"no RENAME_NOREPLACE", kPrograms[1], false, false, "stats", "misc", true};
  TempDir Dir;
  Placed At = LayOut(B, Dir);
  RunResult First = RunTraced(B, Dir, At, {"unlinkat:error=EIO"});
  ASSERT_EQ(0, First.ExitCode) << First.Out;
  struct stat Before {}, After {};
  ASSERT_EQ(0, stat(At.Data.c_str(), &Before));
  EXPECT_EQ(2u, Before.st_nlink) << "every removal failed, yet the temporary name went";
  RunResult Next = RunIn(Dir.Path, B.P.Name, {"lu", At.Screen, At.Data});
  ASSERT_EQ(0, Next.ExitCode) << Next.Out;
  ASSERT_EQ(0, stat(At.Data.c_str(), &After));
  EXPECT_EQ(1u, After.st_nlink);
  EXPECT_NE(Before.st_ino, After.st_ino) << "saved in place, not by a new file";
  EXPECT_EQ(std::vector<std::string>{B.P.Data}, ListDir(At.DataFolder));
  EXPECT_TRUE(SameBytes(FirstCalls(B.P, 2), Counts(B.P, ReadFile(At.Data))));
}

// callstats repair keeps a backup beside the name it was given, which may
// lead to another folder: a failed sync of either folder ends with 160 and
// says which, and the mended file is in place either way.
TEST(Faults, CallstatsSaysWhichFolderCouldNotBeSynced) {
  if (!HaveCommand("strace")) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  const std::string Whole = History(kPrograms[0]);
  struct Case {
    const char* Name;
    bool Linked;         // named through a link in board/ to stats/: the backup is in board/
    const char* Failed;  // the folder whose sync fails
    const char* Says;
  } Cases[] = {
      {"one folder", false, "stats", "is saved, but its folder could not be synced"},
      {"the data file's folder, its backup apart", true, "stats",
       "is saved, but its folder could not be synced"},
      {"the backup's folder", true, "board",
       "is saved, but the folder of its backup could not be synced"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::map<std::string, std::string> Trace;
    for (bool Clean : {true, false}) {
      TempDir Dir;
      char Real[PATH_MAX];
      ASSERT_NE(nullptr, realpath(Dir.Path.c_str(), Real));
      const std::string Board = Real + std::string("/board"), Stats = Real + std::string("/stats");
      mkdir(Board.c_str(), 0755);
      mkdir(Stats.c_str(), 0755);
      WriteFile(Stats + "/branthol.dat", Whole + "partial");
      std::string Named = Stats + "/branthol.dat";
      if (C.Linked) {
        Named = Board + "/branthol.dat";
        ASSERT_EQ(0, symlink((Stats + "/branthol.dat").c_str(), Named.c_str()));
      }
      RunOptions O;
      O.Env = {"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
      O.TraceFdPaths = true;
      if (Clean) {
        O.TracePath = Dir / "trace";
      } else {
        // The fsync of the failed folder, counted in the clean run.
        int Nth = 0;
        for (const Traced& T : SyncsAndRenames(Trace["trace"]))
          if (T.Call == "fsync" && T.Path == Trace["root"] + "/" + C.Failed) Nth = T.Nth;
        ASSERT_GT(Nth, 0) << Trace["trace"];
        O.Inject = {"fsync:error=EIO:when=" + std::to_string(Nth)};
      }
      RunResult R = RunIn(Dir.Path, "callstats", {"repair", Named}, O);
      if (Clean) {
        ASSERT_EQ(0, R.ExitCode) << R.Out << R.Err;
        Trace = {{"trace", ReadFile(Dir / "trace")}, {"root", Real}};
        continue;
      }
      EXPECT_EQ(160, R.ExitCode) << R.Out << R.Err;
      EXPECT_NE(std::string::npos, R.Err.find(C.Says)) << R.Err;
      EXPECT_EQ(std::string::npos, R.Err.find("the old file is whole")) << R.Err;
      EXPECT_NE(std::string::npos, R.Err.find("is renamed into place but not yet durable"))
          << R.Err;
      EXPECT_TRUE(SameBytes(Whole, ReadFile(Stats + "/branthol.dat")));
      EXPECT_TRUE(SameBytes(Whole + "partial", ReadFile(Named + ".bak")));
    }
  }
}

}  // namespace
