// --check on a board as Linux runs it: each board setup checked as a node's
// user and then run, the runs bearing out the check's code (0: this run
// counts; 14: it fails; 15: it counts, and another node's run fails), each
// fault named with its fix, and a board set up as the README says found
// sound.  A check changes nothing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>

#include "tests/board.h"
#include "tests/e2e_util.h"

namespace {

// Every name under Folder with its bytes (or "<folder>"), owner and mode:
// what a check must leave as it found it.
std::map<std::string, std::string> Snapshot(const std::string& Folder) {
  std::map<std::string, std::string> All;
  std::function<void(const std::string&, const std::string&)> Walk = [&](const std::string& Path,
                                                                          const std::string& Key) {
    struct stat St {};
    lstat(Path.c_str(), &St);
    std::string What = std::to_string(St.st_uid) + ":" + std::to_string(St.st_gid) + ":" +
                       std::to_string(St.st_mode) + ":";
    if (S_ISDIR(St.st_mode)) {
      All[Key] = What + "<folder>";
      for (const std::string& Name : ListDir(Path)) Walk(Path + "/" + Name, Key + "/" + Name);
    } else if (S_ISREG(St.st_mode)) {
      All[Key] = What + ReadFile(Path);
    } else {
      All[Key] = What;
    }
  };
  Walk(Folder, ".");
  return All;
}

bool IsRoot() { return geteuid() == 0; }

// The name a check gives the user who runs the tests.
std::string RunnersName() {
  const passwd* P = getpwuid(geteuid());
  return P ? P->pw_name : std::to_string(geteuid());
}

bool IsSwitchLike(const std::string& Word) { return !Word.empty() && Word[0] == '/'; }

// A board as the README's block makes it: statistics and display folders of
// the group, setgid, and the board's last-caller file that every node reads.
// Without root, the same folders of the user who runs the tests.
struct Board {
  TempDir Dir;
  std::string Root;
  Board() {
    Root = IsRoot() ? MakeFolder(Dir, "max", 0, 0, 0755) : Dir / "max";
    if (!IsRoot()) mkdir(Root.c_str(), 0755);
    for (const char* Folder : {"stats", "misc"}) {
      mkdir((Root + "/" + Folder).c_str(), 0);
      if (IsRoot())
        Own(Root + "/" + Folder, 0, kGroup, 02775);
      else
        chmod((Root + "/" + Folder).c_str(), 02775);
    }
    WriteFile(Root + "/lastus01.bbs", kCall);
    if (IsRoot())
      Own(Root + "/lastus01.bbs", kOperator, kOperator, 0644);
    else
      chmod((Root + "/lastus01.bbs").c_str(), 0644);
  }
  std::string operator/(const std::string& Name) const { return Root + "/" + Name; }
};

// Writes a file of the board that node A's run may read and write: node
// A's and the group's, or the test user's own without root.
void Give(const Board& B, const std::string& Name, const std::string& Bytes, mode_t Mode = 0664) {
  WriteFile(B / Name, Bytes);
  if (IsRoot())
    Own(B / Name, kNodeA, kGroup, Mode);
  else
    chmod((B / Name).c_str(), Mode);
}

// Gives a file or folder of the board to Uid and Gid with Mode; without
// root, it stays the test user's own and takes the mode alone.
void Set(const std::string& Path, int Uid, int Gid, mode_t Mode) {
  if (IsRoot())
    Own(Path, Uid, Gid, Mode);
  else
    chmod(Path.c_str(), Mode);
}

const std::vector<std::string> kBrantholLine = {"lastus01.bbs", "misc/calls.bbs",
                                                "stats/branthol.dat", "/DAYS:15"};
const std::vector<std::string> kCorvelinLine = {"lastus01.bbs", "misc/hours.bbs",
                                                "stats/corvelin.dat"};

RunResult Check(const Board& B, const std::string& Program, std::vector<std::string> Line,
                RunOptions O = AsUser(kNodeA, kNodeA, {kGroup})) {
  Line.insert(Line.begin(), "--check");
  return RunIn(B.Root, Program, Line, O);
}

// As root, each node's user checks the board; without root, the user who
// runs the tests checks a board of its own folders, set up the same way.
TEST(Check, ABoardSetUpAsTheReadmeSaysIsSound) {
  Board B;
  auto Before = Snapshot(B.Root);
  std::vector<std::pair<RunOptions, std::string>> Runners;
  if (IsRoot())
    for (int Node : {kNodeA, kNodeB})
      Runners.push_back({AsUser(Node, Node, {kGroup}), std::to_string(Node)});
  else
    Runners.push_back({RunOptions{}, RunnersName()});
  for (const auto& [Runner, Name] : Runners) {
    RunResult Day = Check(B, "branthol", kBrantholLine, Runner);
    RunResult Time = Check(B, "corvelin", kCorvelinLine, Runner);
    for (const RunResult* R : {&Day, &Time}) {
      EXPECT_EQ(R->ExitCode, 0) << R->Out << R->Err;
      EXPECT_EQ(R->Out, "A run of " + Name +
                            " would count its call and write its display; nothing to mend.\n");
    }
  }
  EXPECT_EQ(Snapshot(B.Root), Before) << "a check changes nothing";
  // And the runs it vouched for count.
  RunOptions Node = Runners.front().first;
  EXPECT_EQ(RunIn(B.Root, "branthol", kBrantholLine, Node).ExitCode, 0);
  EXPECT_EQ(RunIn(B.Root, "corvelin", kCorvelinLine, Node).ExitCode, 0);
}

// The data file a line names, relative to the board.
std::string DataOf(const std::vector<std::string>& Line, const Program& P) {
  return Line.size() > 2 && !IsSwitchLike(Line[2]) ? Line[2] : P.Data;
}

// What a first call, or one more call on History(P), leaves: the run
// counted exactly its call.
void ExpectCounted(const Program& P, const std::string& Before, const std::string& After) {
  if (Before == History(P))
    EXPECT_TRUE(SameBytes(Counts(P, History(P, 1)), Counts(P, After)));
  else if (Before == kAbsent || Before.empty())
    EXPECT_TRUE(SameBytes(FirstCalls(P, 1), Counts(P, After)));
  else
    EXPECT_NE(Before, After) << "the call was counted";
}

std::string DataBytes(const std::string& Path) { return Exists(Path) ? ReadFile(Path) : kAbsent; }

// One board setup: spoilt, checked as node A, then run as the check says:
// 0, this run counts; 14, it fails; 15, it counts and node B's run fails
// (before it, where a first run of B is what fails, or after it).
struct BoardSetup {
  const char* Name;
  const Program& P;
  std::function<std::string(const Board&)> Spoil;  // "" or why the row cannot be set up
  int Check;
  std::string Says;
  bool Nodes = false;  // needs the board's node users: root only
  std::vector<std::string> Line = {};
  std::vector<std::string> Env = {};
  int Umask = -1;
  int RunExit = -1;         // what the run ends with, where the table says it exactly
  bool OtherFirst = false;  // 15: node B's run comes before A's
  std::string Locked = "";  // a file of the board another run holds locked throughout
  std::function<void(const Board&)> Undo = nullptr;
};

const Program& kDay = kPrograms[0];
const Program& kTime = kPrograms[1];

std::string None(const Board&) { return ""; }

// The last-caller file as node B's link to a pipe: a link that node A's
// run must not follow.
std::string PipeBehindPlantedLink(const Board& B) {
  mkfifo((B / "misc/lu.pipe").c_str(), 0666);
  unlink((B / "lastus01.bbs").c_str());
  symlink("misc/lu.pipe", (B / "lastus01.bbs").c_str());
  lchown((B / "lastus01.bbs").c_str(), kNodeB, kNodeB);
  return std::string();
}

std::string Immutable(const Board& B, const std::string& Name) {
  if (system(("chattr +i " + (B / Name) + " 2>/dev/null").c_str()) != 0)
    return "chattr +i is refused here (a file system without it, or no right to it)";
  return "";
}

void RunSetup(const BoardSetup& C) {
  Board B;
  if (std::string Why = C.Spoil(B); !Why.empty()) {
    std::printf("[ SKIPPED ROW ] %s: %s\n", C.Name, Why.c_str());
    return;
  }
  const std::vector<std::string> Line =
      !C.Line.empty() ? C.Line : C.P.IsBranthol() ? kBrantholLine : kCorvelinLine;
  int Held = -1;
  if (!C.Locked.empty()) {
    Held = open((B / C.Locked).c_str(), O_RDONLY);
    ASSERT_EQ(flock(Held, LOCK_EX), 0);
  }
  RunOptions A = IsRoot() ? AsUser(kNodeA, kNodeA, {kGroup}) : RunOptions{};
  A.Env = C.Env;
  A.Umask = C.Umask;
  auto Before = Snapshot(B.Root);
  RunResult R = Check(B, C.P.Name, Line, A);
  EXPECT_EQ(R.ExitCode, C.Check) << R.Out << R.Err;
  EXPECT_NE(R.Out.find(C.Says), std::string::npos) << R.Out;
  EXPECT_EQ(Snapshot(B.Root), Before) << "a check changes nothing";

  const std::string Data = B / DataOf(Line, C.P);
  RunOptions NodeB = AsUser(kNodeB, kNodeB, {kGroup});
  NodeB.Env = C.Env;
  NodeB.Umask = C.Umask;
  // Node B's run, which bears out a 15, needs the board's node users.
  const bool OtherNode = C.Check == 15 && IsRoot();
  if (C.Check == 15 && !IsRoot())
    std::printf("[ PART OF ROW ] %s: node B's run needs root\n", C.Name);
  if (OtherNode && C.OtherFirst) {
    RunResult Other = RunIn(B.Root, C.P.Name, Line, NodeB);
    EXPECT_NE(Other.ExitCode, 0) << "node B's run, as the check foretold: " << Other.Out;
  }
  const std::string Old = DataBytes(Data);
  RunResult Run = RunIn(B.Root, C.P.Name, Line, A);
  if (C.RunExit >= 0) {
    EXPECT_EQ(Run.ExitCode, C.RunExit) << Run.Out << Run.Err;
  }
  if (C.Check == 14 && C.RunExit == 0) {
    EXPECT_EQ(DataBytes(Data), Old) << "the usage line counts nothing";
  } else if (C.Check == 14) {
    EXPECT_NE(Run.ExitCode, 0) << "the check said this run would fail: " << Run.Out;
  } else if (C.RunExit < 0) {
    EXPECT_EQ(Run.ExitCode, 0) << "the check said this run would count: " << Run.Out << Run.Err;
    ExpectCounted(C.P, Old, DataBytes(Data));
  }
  if (OtherNode && !C.OtherFirst) {
    const std::string Stored = DataBytes(Data);
    RunResult Other = RunIn(B.Root, C.P.Name, Line, NodeB);
    EXPECT_NE(Other.ExitCode, 0) << "node B's run, as the check foretold: " << Other.Out;
    EXPECT_EQ(DataBytes(Data), Stored) << "node B's call was not counted";
  }
  if (Held >= 0) close(Held);
  if (C.Undo) C.Undo(B);
}

// Every setup as node A finds it and then meets it.  The check's code and
// the line that names the fault, the check leaving everything as it was,
// and the runs that follow bearing the code out.
TEST(Check, EachSetupIsCheckedThenRun) {
  const std::string Text(400, '\x0C');  // a display file: text, no NUL byte
  const BoardSetup Setups[] = {
      // Found sound.
      {"a killed save's temporary file stays for the next run to clear", kDay,
       [](const Board& B) {
         Give(B, "stats/branthol.dat", "");
         Give(B, "stats/.branthol.dat.bbsgraph-tmp", "half a save");
         return std::string();
       },
       0, "nothing to mend."},
      {"a setting ignored: said, not a stop", kDay, None, 0,
       "Note: BBSGRAPH_LOCK_WAIT `1.5' is ignored (a run waits 60 seconds)", false, {},
       {"BBSGRAPH_LOCK_WAIT=1.5"}},
      {"a lock wait that is no number: the run says so and counts", kTime,
       [](const Board& B) {
         Give(B, "stats/corvelin.dat", History(kTime));
         return std::string();
       },
       0, "Note: BBSGRAPH_LOCK_WAIT `abc' is ignored", false, {}, {"BBSGRAPH_LOCK_WAIT=abc"}},

      // This run fails.
      {"a slip in a switch", kDay, None, 14,
       "Problem: Unknown switch `/DAY:15': the switches are /COMPRESSED and /DAYS:n. Fix: ",
       false, {"lastus01.bbs", "misc/calls.bbs", "stats/branthol.dat", "/DAY:15"}},
      // The usage line ends with 0, as it always has; nothing is counted.
      {"fewer than two files", kDay, None, 14,
       "Problem: the after-call line names fewer than two files.", false, {"lastus01.bbs"}, {},
       -1, 0},
      {"a missing last-caller file",
       kDay, [](const Board& B) { unlink((B / "lastus01.bbs").c_str()); return std::string(); },
       14, "Problem: the last-caller file `LASTUS01.BBS' does not exist (the board writes it "
           "when a caller logs on to this node"},
      {"a last-caller file of no layout the board writes", kDay,
       [](const Board& B) {
         WriteFile(B / "lastus01.bbs", LastUserRecord(2026, 12, 16, 21, 15, 0, 23, 300));
         return std::string();
       },
       14, "holds less than the record it states"},
      {"names swapped: the display over the data file", kDay,
       [](const Board& B) {
         Give(B, "stats/branthol.dat", std::string(20, '\0'));
         return std::string();
       },
       14, "Problem: the display file `STATS/BRANTHOL.DAT' holds call statistics", false,
       {"lastus01.bbs", "stats/branthol.dat", "misc/calls.bbs"}, {}, -1, 12},
      {"a display file in the data slot, on a first run", kTime,
       [&Text](const Board& B) {
         Give(B, "misc/calls.bbs", Text);
         return std::string();
       },
       14, "Problem: the data file `MISC/CALLS.BBS' holds text, not statistics (no NUL byte "
           "among its first 196 bytes): the run would refuse it. Fix: check the order of the "
           "names",
       false, {"lastus01.bbs", "misc/hours.bbs", "misc/calls.bbs"}, {}, -1, 12},
      {"a data file of day records and 7 bytes more", kDay,
       [](const Board& B) {
         Give(B, "stats/branthol.dat", History(kDay) + "\1\2\3\4\5\6\7");
         return std::string();
       },
       14, "the data file `STATS/BRANTHOL.DAT' does not load: the run would end with run-time "
           "error 100 at LoadStats (it ends too soon). Fix: callstats repair --day "
           "stats/branthol.dat",
       false, {}, {}, -1, 100},
      {"a 21-byte calls-per-day file", kDay,
       [](const Board& B) {
         Give(B, "stats/branthol.dat", History(kDay) + std::string(1, '\0'));
         return std::string();
       },
       14, "Fix: callstats repair --day stats/branthol.dat", false, {}, {}, -1, 100},
      {"a 50-byte calls-by-time file", kTime,
       [](const Board& B) {
         Give(B, "stats/corvelin.dat", History(kTime).substr(0, 50));
         return std::string();
       },
       14, "run-time error 100 at LoadCalls", false, {}, {}, -1, 100},
      {"an empty calls-by-time file", kTime,
       [](const Board& B) {
         Give(B, "stats/corvelin.dat", "");
         return std::string();
       },
       14, "Fix: callstats repair --time stats/corvelin.dat (where it mends nothing, move the file "
           "away to start counting anew).", false, {}, {}, -1, 100},
      {"the display is a folder", kDay,
       [](const Board& B) {
         mkdir((B / "misc/calls.bbs").c_str(), 0775);
         return std::string();
       },
       14, "Problem: the display file `MISC/CALLS.BBS' is a folder", false, {}, {}, -1, 11},
      {"the display is a pipe that nobody reads", kDay,
       [](const Board& B) {
         mkfifo((B / "misc/calls.bbs").c_str(), 0666);
         chmod((B / "misc/calls.bbs").c_str(), 0666);
         return std::string();
       },
       14, "Problem: the display file `MISC/CALLS.BBS' is a pipe that nobody reads", false, {},
       {}, -1, 11},
      {"a display file without write bits in a writable folder", kTime,
       [](const Board& B) {
         Give(B, "misc/hours.bbs", "old display\r\n", 0444);
         return std::string();
       },
       14, "Problem: the display file `MISC/HOURS.BBS' (0444, ", false, {}, {}, -1, 11},
      {"an immutable display file", kDay,
       [](const Board& B) {
         Give(B, "misc/calls.bbs", "old display\r\n");
         return Immutable(B, "misc/calls.bbs");
       },
       14, "Problem: the display file `MISC/CALLS.BBS' (0664, ", false, {}, {}, -1, 11, false, "",
       [](const Board& B) { system(("chattr -i " + (B / "misc/calls.bbs")).c_str()); }},
      {"another run holds the lock", kTime,
       [](const Board& B) {
         Give(B, "stats/corvelin.dat", History(kTime));
         return std::string();
       },
       14, "Problem: another run held the data file `STATS/CORVELIN.DAT''s lock for the whole "
           "wait",
       false, {}, {"BBSGRAPH_LOCK_WAIT=0"}, -1, 10, false, "stats/corvelin.dat"},

      // As node users.
      {"the display folder the README once left root's", kDay,
       [](const Board& B) {
         Own(B / "misc", 0, 0, 0755);
         return std::string();
       },
       14, "Problem: the display folder `MISC' (0755, group root) is not writable by 1001, so "
           "`MISC/CALLS.BBS' cannot be made. Fix: chgrp GROUP misc; chmod 2775 misc",
       true, {}, {}, -1, 11},
      {"a data file another node made under umask 022", kDay,
       [](const Board& B) {
         WriteFile(B / "stats/branthol.dat", "");
         Own(B / "stats/branthol.dat", kNodeB, kNodeB, 0644);
         return std::string();
       },
       14, "Problem: the data file `STATS/BRANTHOL.DAT' (0644, group 1002) cannot be written by "
           "1001",
       true, {}, {}, -1, 2},
      {"a last-caller file the node may not read", kDay,
       [](const Board& B) {
         Own(B / "lastus01.bbs", kOperator, kOperator, 0600);
         return std::string();
       },
       14, "Problem: the last-caller file `LASTUS01.BBS' cannot be read by 1001", true, {}, {}, -1,
       3},
      {"a last-caller file behind another user's link", kDay,
       [](const Board& B) {
         WriteFile(B / "misc/secret", kCall);
         Own(B / "misc/secret", 0, 0, 0644);
         unlink((B / "lastus01.bbs").c_str());
         symlink("misc/secret", (B / "lastus01.bbs").c_str());
         lchown((B / "lastus01.bbs").c_str(), kNodeB, kNodeB);
         return std::string();
       },
       14, "a link another user planted. Fix: remove the link", true, {}, {}, -1, 3},
      {"a last-caller file that is another user's link to a pipe", kDay,
       PipeBehindPlantedLink,
       14, "Problem: the last-caller file `LASTUS01.BBS' leads through `LASTUS01.BBS', a link "
           "another user planted",
       true, {}, {}, -1, 3},
      {"the same for the calls-by-time program", kTime,
       PipeBehindPlantedLink,
       14, "a link another user planted", true, {}, {}, -1, 1},
      {"another node's 0644 display in a sticky display folder", kDay,
       [](const Board& B) {
         Own(B / "misc", 0, kGroup, 03775);
         WriteFile(B / "misc/calls.bbs", "old display\r\n");
         Own(B / "misc/calls.bbs", kNodeB, kGroup, 0644);
         return std::string();
       },
       14, "Problem: the display file `MISC/CALLS.BBS' (0644, group 2000) cannot be written by "
           "1001: Permission denied. Fix: chgrp 2000 misc/calls.bbs; chmod g+rw misc/calls.bbs, "
           "with 1001 in 2000",
       true, {}, {}, -1, 11},

      // This run counts; another node's would not.
      {"a data file the group cannot write", kDay,
       [](const Board& B) {
         WriteFile(B / "stats/branthol.dat", "");
         Own(B / "stats/branthol.dat", kNodeA, kGroup, 0644);
         return std::string();
       },
       15, "For the other nodes: the data file `STATS/BRANTHOL.DAT' (0644, group 2000) is not "
           "readable and writable by its group: the other nodes cannot update it. Fix: chmod "
           "g+rw stats/branthol.dat.",
       true},
      // Folders any user can set up for itself: its run is checked, and
      // bears the check out, as any user; node B's, as root.
      {"a folder without the setgid bit, umask 022", kDay,
       [](const Board& B) {
         Set(B / "stats", 0, kGroup, 0775);
         return std::string();
       },
       15, "For the other nodes: the data folder `STATS' has no setgid bit: a file a node makes "
           "there gets that node's own group. Fix: chmod g+s stats.",
       false, {}, {}, 022},
      {"a folder without the setgid bit, umask 002", kTime,
       [](const Board& B) {
         Set(B / "stats", 0, kGroup, 0775);
         return std::string();
       },
       15, "For the other nodes: the data folder `STATS' has no setgid bit", false, {}, {}, 002},
      {"a folder the group cannot write: a first run of another node fails", kDay,
       [](const Board& B) {
         Own(B / "stats", kNodeA, kGroup, 02755);
         return std::string();
       },
       15, "For the other nodes: the data folder `STATS' (2755, group 2000) is not writable by "
           "its group",
       true, {}, {}, -1, -1, true},
      {"a data file of a node's own group in the board's folder", kTime,
       [](const Board& B) {
         WriteFile(B / "stats/corvelin.dat", History(kTime));
         Own(B / "stats/corvelin.dat", kNodeA, kNodeA, 0664);
         return std::string();
       },
       15, "is not of its folder's group, 2000: the other nodes cannot update it. Fix: chgrp "
           "2000 stats/corvelin.dat.",
       true},
  };
  for (const BoardSetup& C : Setups) {
    SCOPED_TRACE(C.Name);
    if (C.Nodes && !IsRoot()) {
      std::printf("[ SKIPPED ROW ] %s: needs root, to run as the board's node users\n", C.Name);
      continue;
    }
    RunSetup(C);
  }
}

// The lock is taken and let go: a node that holds it is found, and the
// check does not wait for ever.
TEST(Check, ALockHeldByAnotherRunIsFound) {
  Board B;
  Give(B, "stats/corvelin.dat", std::string(196, '\0'));
  if (IsRoot()) Own(B.Root + "/stats/corvelin.dat", kNodeB, kGroup, 0664);
  int Held = open((B.Root + "/stats/corvelin.dat").c_str(), O_RDONLY);
  ASSERT_EQ(flock(Held, LOCK_EX), 0);
  RunOptions O = IsRoot() ? AsUser(kNodeA, kNodeA, {kGroup}) : RunOptions{};
  O.Env = {"BBSGRAPH_LOCK_WAIT=0"};
  RunResult R = Check(B, "corvelin", kCorvelinLine, O);
  EXPECT_EQ(R.ExitCode, 14);
  EXPECT_NE(R.Out.find("Problem: another run held the data file `STATS/CORVELIN.DAT''s lock for "
                       "the whole wait"),
            std::string::npos)
      << R.Out;
  close(Held);
  R = Check(B, "corvelin", kCorvelinLine, O);
  EXPECT_EQ(R.ExitCode, 0) << R.Out;
}

}  // namespace
