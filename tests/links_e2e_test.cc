// Links in a board's shared folder: one that another user planted is never
// followed to write or make a file, whoever runs the node; one that the
// operator made (as root, as the folder's owner, or as the running user)
// works as it always did.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "tests/board.h"
#include "tests/e2e_util.h"

namespace {


std::string Upper(std::string S) {
  for (char& C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return S;
}

// A board folder of the operator that the nodes' group may write, and
// beside it a folder of the running user's own files.
struct Board {
  TempDir Dir;
  std::string Path, Home;
  int Runner;
  explicit Board(int RunAs) : Runner(RunAs) {
    Path = MakeFolder(Dir, "board", kOperator, kGroup, 02775);
    Home = MakeFolder(Dir, "own", RunAs, RunAs, 0755);
    WriteFile(Home + "/precious", "the runner's own file");
    Own(Home + "/precious", RunAs, RunAs, 0600);
    WriteFile(Path + "/lu", kCall);
    Own(Path + "/lu", kOperator, kGroup, 0644);
  }
  void Link(const std::string& Target, const std::string& Name, int Owner) const {
    ASSERT_EQ(0, symlink(Target.c_str(), (Path + "/" + Name).c_str()));
    Own(Path + "/" + Name, Owner, kGroup);
  }
  RunOptions As() const { return Runner == 0 ? RunOptions{} : AsUser(Runner, Runner, {kGroup}); }
};

struct Planted {
  const char* Name;
  // Plants what the case needs and returns the words: last caller, display
  // file, data file.
  std::vector<std::string> (*Plant)(const Board& B, int Owner);
  bool DisplayRefused;  // else the data file is
  const char* Link;     // the link the console line names
};

const Planted kPlanted[] = {
    {"display file linked to the runner's own file",
     [](const Board& B, int Owner) {
       B.Link(B.Home + "/precious", "calls.bbs", Owner);
       return std::vector<std::string>{"lu", "calls.bbs", "stats.dat"};
     },
     true, "calls.bbs"},
    {"data file linked to the runner's own file",
     [](const Board& B, int Owner) {
       B.Link(B.Home + "/precious", "stats.dat", Owner);
       return std::vector<std::string>{"lu", "calls.bbs", "stats.dat"};
     },
     false, "stats.dat"},
    {"dangling display link",
     [](const Board& B, int Owner) {
       B.Link(B.Home + "/made", "calls.bbs", Owner);
       return std::vector<std::string>{"lu", "calls.bbs", "stats.dat"};
     },
     true, "calls.bbs"},
    {"dangling data link",
     [](const Board& B, int Owner) {
       B.Link(B.Home + "/made", "stats.dat", Owner);
       return std::vector<std::string>{"lu", "calls.bbs", "stats.dat"};
     },
     false, "stats.dat"},
    {"a link in a folder on the way",
     [](const Board& B, int Owner) {
       B.Link(B.Home, "stats", Owner);
       return std::vector<std::string>{"lu", "calls.bbs", "stats/precious"};
     },
     false, "stats"},
};

TEST(Links, PlantedByAnotherUserAreNeverFollowed) {
  REQUIRE_ROOT();
  for (const char* Program : {"branthol", "corvelin"}) {
    for (int Runner : {0, kNodeB}) {
      for (const Planted& P : kPlanted) {
        SCOPED_TRACE(testing::Message() << Program << ", run by " << Runner << ", " << P.Name);
        Board B(Runner);
        std::vector<std::string> Words = P.Plant(B, kNodeA);
        RunResult R = RunIn(B.Path, Program, Words, B.As());
        bool Branthol = Program[0] == 'b';
        EXPECT_EQ(P.DisplayRefused ? 11 : Branthol ? 2 : 10, R.ExitCode) << R.Out << R.Err;
        EXPECT_NE(std::string::npos,
                  R.Out.find("Not following link `" + Upper(P.Link) +
                             "': it belongs to another user!\n"))
            << R.Out;
        EXPECT_EQ("the runner's own file", ReadFile(B.Home + "/precious"));
        EXPECT_FALSE(Exists(B.Home + "/made"));
        EXPECT_EQ((std::vector<std::string>{"precious"}), ListDir(B.Home));
      }
    }
  }
}

// A last-caller file is only read, but a link that another user planted
// there would still lead a run to read what that user may not (a root-only
// file, or the runner's own), and count it as a call: it is refused as a
// last-caller file that cannot be opened, and nothing is counted.
TEST(Links, ALastCallerLinkPlantedByAnotherUserIsNeverRead) {
  REQUIRE_ROOT();
  for (const char* Program : {"branthol", "corvelin"}) {
    for (int Runner : {0, kNodeB}) {
      SCOPED_TRACE(testing::Message() << Program << ", run by " << Runner);
      Board B(Runner);
      WriteFile(B.Home + "/precious", kCall);  // it would read as a call
      Own(B.Home + "/precious", Runner, Runner, 0600);
      B.Link(B.Home + "/precious", "lu1", kNodeA);
      RunResult R = RunIn(B.Path, Program, {"lu1", "calls.bbs", "stats.dat"}, B.As());
      bool Branthol = Program[0] == 'b';
      EXPECT_EQ(Branthol ? 3 : 1, R.ExitCode) << R.Out << R.Err;
      EXPECT_NE(std::string::npos,
                R.Out.find("Not following link `LU1': it belongs to another user!\n" +
                           std::string(Branthol ? "Unable to open" : "Fatal error reading") +
                           " lastuser.bbs file `LU1' or invalid format!\n"))
          << R.Out;
      // BRANTHOL makes its data file before it reads the call; nothing is
      // counted in it.
      EXPECT_EQ(Branthol ? "" : kAbsent,
                Exists(B.Path + "/stats.dat") ? ReadFile(B.Path + "/stats.dat") : kAbsent);
      EXPECT_FALSE(Exists(B.Path + "/calls.bbs"));
    }
  }
}

// The walk checks every link up to as many as the system follows in one
// name (40); past them, the rest of the name was never checked: 40 of the
// runner's own links and then one another user planted, 60 of the
// runner's own, or a loop, are refused as untrusted, and nothing is written
// or made where they lead.
TEST(Links, MoreLinksThanTheSystemFollowsAreNeverFollowed) {
  REQUIRE_ROOT();
  struct Case {
    const char* Name;
    int Chain;      // links c1 -> c2 -> ... of the runner's own
    bool Planted;   // the last leads to one another user planted
    bool Loop;      // the last leads back to the first
  } Cases[] = {
      {"40 of the runner's links, then one another user planted", 40, true, false},
      {"60 of the runner's own links", 60, false, false},
      {"a loop", 2, false, true},
  };
  for (const char* Program : {"branthol", "corvelin"}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(testing::Message() << Program << ", " << C.Name);
      Board B(0);
      for (int I = 1; I <= C.Chain; ++I) {
        std::string Next = I < C.Chain ? "c" + std::to_string(I + 1)
                           : C.Planted ? "evil"
                           : C.Loop    ? "c1"
                                       : B.Home + "/made";
        B.Link(Next, "c" + std::to_string(I), 0);
      }
      if (C.Planted) B.Link(B.Home + "/precious", "evil", kNodeA);
      for (bool Display : {false, true}) {
        std::vector<std::string> Words = {"lu", Display ? "c1" : "calls.bbs",
                                          Display ? "stats.dat" : "c1"};
        RunResult R = RunIn(B.Path, Program, Words, B.As());
        bool Branthol = Program[0] == 'b';
        EXPECT_EQ(Display ? 11 : Branthol ? 2 : 10, R.ExitCode) << R.Out << R.Err;
        EXPECT_NE(std::string::npos, R.Out.find("Not following link `")) << R.Out;
        EXPECT_EQ("the runner's own file", ReadFile(B.Home + "/precious"));
        EXPECT_EQ((std::vector<std::string>{"precious"}), ListDir(B.Home));
      }
    }
  }
}

TEST(Links, MadeByTheOperatorOrTheRunnerStillWork) {
  REQUIRE_ROOT();
  for (const char* Program : {"branthol", "corvelin"}) {
    for (int Runner : {0, kNodeB}) {
      for (int Owner : {0, kOperator, Runner}) {
        SCOPED_TRACE(testing::Message() << Program << ", run by " << Runner
                                        << ", links of " << Owner);
        Board B(Runner);
        // The operator's own link from the board folder to another folder.
        B.Link(B.Home + "/calls.bbs", "calls.bbs", Owner);
        B.Link(B.Home + "/stats.dat", "stats.dat", Owner);
        B.Link(B.Path + "/lu", "lulink", Owner);
        RunResult R = RunIn(B.Path, Program, {"lulink", "calls.bbs", "stats.dat"}, B.As());
        EXPECT_EQ(0, R.ExitCode) << R.Out << R.Err;
        EXPECT_EQ('\x0C', ReadFile(B.Home + "/calls.bbs").front());
        EXPECT_FALSE(ReadFile(B.Home + "/stats.dat").empty());
        struct stat St {};
        ASSERT_EQ(0, lstat((B.Path + "/calls.bbs").c_str(), &St));
        EXPECT_TRUE(S_ISLNK(St.st_mode)) << "the link stays a link";
      }
    }
  }
}

TEST(Links, CallstatsNeverWritesThroughAPlantedLink) {
  REQUIRE_ROOT();
  const std::string Days = LE32(PackedDay(1993, 3, 1)) + std::string(12, '\1') + LE32(2) +
                           LE32(PackedDay(1993, 3, 2)) + std::string(12, '\1') + LE32(0);
  Board B(0);
  WriteFile(B.Home + "/days.dat", Days);
  B.Link(B.Home + "/days.dat", "planted.dat", kNodeA);
  B.Link(B.Home + "/nothing.dat", "dangling.dat", kNodeA);
  B.Link(B.Home + "/days.dat", "operators.dat", kOperator);
  WriteFile(B.Path + "/in.csv",
            "date,0-3,4-7,8-11,12-15,16-19,20-23,total\r\n1993-03-05,1,0,0,0,0,0,1\r\n");
  struct Case {
    std::vector<std::string> Args;
    int ExitCode;
  } Cases[] = {
      {{"trim", "--keep-days=1", "planted.dat"}, 3},
      {{"repair", "--day", "planted.dat"}, 3},
      {{"import", "--day", "in.csv", "planted.dat"}, 3},
      {{"import", "--day", "in.csv", "dangling.dat"}, 3},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args[0] + " " + C.Args.back());
    RunResult R = RunIn(B.Path, "callstats", C.Args);
    EXPECT_EQ(C.ExitCode, R.ExitCode) << R.Out << R.Err;
    EXPECT_NE(std::string::npos, R.Err.find("it belongs to another user")) << R.Err;
    EXPECT_TRUE(SameBytes(Days, ReadFile(B.Home + "/days.dat")));
    EXPECT_FALSE(Exists(B.Home + "/nothing.dat"));
  }
  RunResult R = RunIn(B.Path, "callstats", {"trim", "--keep-days=1", "operators.dat"});
  EXPECT_EQ(0, R.ExitCode) << R.Err;
  EXPECT_EQ(20u, ReadFile(B.Home + "/days.dat").size());
}

}  // namespace

namespace {

// A node held inside its run (its last caller a named pipe) while another
// user swaps a folder on the way for a link to the runner's own folder: the
// save goes on in the folder the run found, and nothing is written through
// the link.
TEST(Links, AFolderSwappedForALinkDuringARunIsNotFollowed) {
  REQUIRE_ROOT();
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    Board B(kNodeB);
    std::string Sub = B.Path + "/sub";
    mkdir(Sub.c_str(), 0700);
    Own(Sub, kOperator, kGroup, 02775);
    WriteFile(Sub + "/stats.dat", History(P));
    Own(Sub + "/stats.dat", kNodeB, kGroup, 0664);
    WriteFile(B.Home + "/stats.dat", "the runner's own file");
    Own(B.Home + "/stats.dat", kNodeB, kNodeB, 0600);
    HeldNode Node;
    ASSERT_TRUE(Node.Begin(B.Path, P.Name, {"sub/out", "sub/stats.dat"}, B.As()));
    // The node has its data file open and locked; now the folder goes.
    ASSERT_EQ(0, rename(Sub.c_str(), (B.Path + "/sub.old").c_str()));
    B.Link(B.Home, "sub", kNodeA);
    RunResult R = Node.Feed();
    // The call is stored where the node found its file, and the display,
    // its name walked once with the data file's, goes to the folder the node
    // found then: nothing at all through the planted link.
    EXPECT_EQ(0, R.ExitCode) << R.Out << R.Err;
    EXPECT_TRUE(SameBytes(History(P, 1), ReadFile(B.Path + "/sub.old/stats.dat")));
    EXPECT_NE(std::string::npos, ReadFile(B.Path + "/sub.old/out").find("Created by")) << R.Out;
    EXPECT_EQ("the runner's own file", ReadFile(B.Home + "/stats.dat"));
    EXPECT_EQ((std::vector<std::string>{"precious", "stats.dat"}), ListDir(B.Home));
  }
}

}  // namespace
