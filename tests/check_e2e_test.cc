// --check on a board as Linux runs it: each setup fault that would stop a
// node, or lock the others out, found as that node's user and named with
// its fix, and a board set up as the README says found sound.  A check
// changes nothing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A board as the README's block makes it: statistics and display folders of
// the group, setgid, and the board's last-caller file that every node reads.
struct Board {
  TempDir Dir;
  std::string Root;
  Board() {
    Root = MakeFolder(Dir, "max", 0, 0, 0755);
    for (const char* Folder : {"stats", "misc"}) {
      mkdir((Root + "/" + Folder).c_str(), 0);
      Own(Root + "/" + Folder, 0, kGroup, 02775);
    }
    WriteFile(Root + "/lastus01.bbs", kCall);
    Own(Root + "/lastus01.bbs", kOperator, kOperator, 0644);
  }
};

const std::vector<std::string> kBrantholLine = {"lastus01.bbs", "misc/calls.bbs",
                                                "stats/branthol.dat", "/DAYS:15"};
const std::vector<std::string> kCorvelinLine = {"lastus01.bbs", "misc/hours.bbs",
                                                "stats/corvelin.dat"};

RunResult Check(const Board& B, const std::string& Program, std::vector<std::string> Line,
                RunOptions O = AsUser(kNodeA, kNodeA, {kGroup})) {
  Line.insert(Line.begin(), "--check");
  return RunIn(B.Root, Program, Line, O);
}

TEST(Check, ABoardSetUpAsTheReadmeSaysIsSound) {
  REQUIRE_ROOT();
  Board B;
  auto Before = Snapshot(B.Root);
  for (int Node : {kNodeA, kNodeB}) {
    RunResult Day = Check(B, "branthol", kBrantholLine, AsUser(Node, Node, {kGroup}));
    RunResult Time = Check(B, "corvelin", kCorvelinLine, AsUser(Node, Node, {kGroup}));
    for (const RunResult* R : {&Day, &Time}) {
      EXPECT_EQ(R->ExitCode, 0) << R->Out << R->Err;
      EXPECT_EQ(R->Out, "A run of " + std::to_string(Node) +
                            " would count its call and write its display; nothing to mend.\n");
    }
  }
  EXPECT_EQ(Snapshot(B.Root), Before) << "a check changes nothing";
  // And the runs it vouched for count.
  RunOptions Node = AsUser(kNodeA, kNodeA, {kGroup});
  EXPECT_EQ(RunIn(B.Root, "branthol", kBrantholLine, Node).ExitCode, 0);
  EXPECT_EQ(RunIn(B.Root, "corvelin", kCorvelinLine, Node).ExitCode, 0);
}

// Each fault as node A finds it: whether a run would fail (14), and the
// line that names it.
TEST(Check, EachSetupFaultIsNamedWithItsFix) {
  REQUIRE_ROOT();
  struct Case {
    const char* Name;
    std::function<void(const Board&)> Spoil;
    std::vector<std::string> Line;  // BRANTHOL's, unless given
    int ExitCode;
    std::string Says;
    std::vector<std::string> Env = {};
  } Cases[] = {
      {"the display folder the README once left root's",
       [](const Board& B) { Own(B.Root + "/misc", 0, 0, 0755); }, {}, 14,
       "Problem: the display folder `MISC' (0755, group root) is not writable by 1001, so "
       "`MISC/CALLS.BBS' cannot be made. Fix: chgrp GROUP misc; chmod 2775 misc"},
      {"a data file another node made under umask 022",
       [](const Board& B) {
         WriteFile(B.Root + "/stats/branthol.dat", "");
         Own(B.Root + "/stats/branthol.dat", kNodeB, kNodeB, 0644);
       },
       {}, 14,
       "Problem: the data file `STATS/BRANTHOL.DAT' (0644, group 1002) cannot be written by 1001"},
      {"a data file the group cannot write",
       [](const Board& B) {
         WriteFile(B.Root + "/stats/branthol.dat", "");
         Own(B.Root + "/stats/branthol.dat", kNodeA, kGroup, 0644);
       },
       {}, 0,
       "For the other nodes: the data file `STATS/BRANTHOL.DAT' (0644, group 2000) is not "
       "readable and writable by its group: the other nodes cannot update it. Fix: chmod g+rw "
       "stats/branthol.dat."},
      {"a folder without the setgid bit",
       [](const Board& B) { Own(B.Root + "/stats", 0, kGroup, 0775); }, {}, 0,
       "For the other nodes: the data folder `STATS' has no setgid bit: a file a node makes "
       "there gets that node's own group. Fix: chmod g+s stats."},
      {"a folder the group cannot write",
       [](const Board& B) { Own(B.Root + "/stats", kNodeA, kGroup, 02755); }, {}, 0,
       "For the other nodes: the data folder `STATS' (2755, group 2000) is not writable by its "
       "group"},
      {"a missing last-caller file",
       [](const Board& B) { unlink((B.Root + "/lastus01.bbs").c_str()); }, {}, 14,
       "Problem: the last-caller file `LASTUS01.BBS' does not exist (the board writes it when a "
       "caller logs on to this node"},
      {"a last-caller file the node may not read",
       [](const Board& B) { Own(B.Root + "/lastus01.bbs", kOperator, kOperator, 0600); }, {}, 14,
       "Problem: the last-caller file `LASTUS01.BBS' cannot be read by 1001"},
      {"a last-caller file behind another user's link",
       [](const Board& B) {
         WriteFile(B.Root + "/misc/secret", kCall);
         Own(B.Root + "/misc/secret", 0, 0, 0644);
         unlink((B.Root + "/lastus01.bbs").c_str());
         symlink("misc/secret", (B.Root + "/lastus01.bbs").c_str());
         lchown((B.Root + "/lastus01.bbs").c_str(), kNodeB, kNodeB);
       },
       {}, 14, "a link another user planted. Fix: remove the link"},
      {"a last-caller file of no layout the board writes",
       [](const Board& B) {
         WriteFile(B.Root + "/lastus01.bbs", LastUserRecord(2026, 12, 16, 21, 15, 0, 23, 300));
         Own(B.Root + "/lastus01.bbs", kOperator, kOperator, 0644);
       },
       {}, 14, "holds less than the record it states"},
      {"a slip in a switch", [](const Board&) {},
       {"lastus01.bbs", "misc/calls.bbs", "stats/branthol.dat", "/DAY:15"}, 14,
       "Problem: Unknown switch `/DAY:15': the switches are /COMPRESSED and /DAYS:n. Fix: "},
      {"names swapped: the display over the data file",
       [](const Board& B) {
         WriteFile(B.Root + "/stats/branthol.dat", std::string(20, '\0'));
         Own(B.Root + "/stats/branthol.dat", kNodeA, kGroup, 0664);
       },
       {"lastus01.bbs", "stats/branthol.dat", "misc/calls.bbs"}, 14,
       "Problem: the display file `STATS/BRANTHOL.DAT' holds call statistics"},
      {"a setting ignored", [](const Board&) {}, {}, 14,
       "Problem: BBSGRAPH_LOCK_WAIT `1.5' is ignored", {"BBSGRAPH_LOCK_WAIT=1.5"}},
      {"fewer than two files", [](const Board&) {}, {"lastus01.bbs"}, 14,
       "Problem: the after-call line names fewer than two files."},
      {"a killed save's temporary file stays for the next run to clear",
       [](const Board& B) {
         WriteFile(B.Root + "/stats/branthol.dat", "");
         Own(B.Root + "/stats/branthol.dat", kNodeA, kGroup, 0664);
         WriteFile(B.Root + "/stats/.branthol.dat.bbsgraph-tmp", "half a save");
         Own(B.Root + "/stats/.branthol.dat.bbsgraph-tmp", kNodeA, kGroup, 0664);
       },
       {}, 0, "nothing to mend."},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Board B;
    C.Spoil(B);
    auto Before = Snapshot(B.Root);
    RunOptions O = AsUser(kNodeA, kNodeA, {kGroup});
    O.Env = C.Env;
    RunResult R = Check(B, "branthol", C.Line.empty() ? kBrantholLine : C.Line, O);
    EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Out << R.Err;
    EXPECT_NE(R.Out.find(C.Says), std::string::npos) << R.Out;
    EXPECT_EQ(Snapshot(B.Root), Before) << "a check changes nothing";
  }
}

// The lock is taken and let go: a node that holds it is found, and the
// check does not wait for ever.
TEST(Check, ALockHeldByAnotherRunIsFound) {
  REQUIRE_ROOT();
  Board B;
  WriteFile(B.Root + "/stats/corvelin.dat", std::string(196, '\0'));
  Own(B.Root + "/stats/corvelin.dat", kNodeB, kGroup, 0664);
  int Held = open((B.Root + "/stats/corvelin.dat").c_str(), O_RDONLY);
  ASSERT_EQ(flock(Held, LOCK_EX), 0);
  RunOptions O = AsUser(kNodeA, kNodeA, {kGroup});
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
