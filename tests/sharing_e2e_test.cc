// Both programs on a board as Linux runs it: nodes that are ordinary users
// sharing a group folder, folders and files that refuse them, links, pipes,
// full disks, closed standard streams and an operator's slips of the hand.
// Every case checks the exit code, that the statistics hold exactly the
// calls made, and that the folder holds no stray file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <thread>

#include "tests/board.h"
#include "tests/e2e_util.h"

namespace {

// A board folder inside a scratch folder that every user may pass through.
std::string MakeBoard(const TempDir& Dir, int Uid, int Gid, mode_t Mode) {
  return MakeFolder(Dir, "board", Uid, Gid, Mode);
}

// A file the board wrote as a user of its own: the nodes may only read it.
void PutLastCaller(const std::string& Board, const std::string& Bytes = kCall) {
  WriteFile(Board + "/lu", Bytes);
  Own(Board + "/lu", kOperator, kOperator, 0644);
}

struct stat StatOf(const std::string& Path) {
  struct stat St {};
  EXPECT_EQ(0, stat(Path.c_str(), &St)) << Path;
  return St;
}

TEST(Sharing, NodesOfOneGroupTakeTurns) {
  REQUIRE_ROOT();
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    std::string Board = MakeBoard(Dir, 0, kGroup, 0775);
    WriteFile(Board + "/" + P.Data, History(P));
    Own(Board + "/" + P.Data, kNodeA, kGroup, 0664);
    WriteFile(Board + "/out", "old screen");
    Own(Board + "/out", kNodeA, kGroup, 0664);
    PutLastCaller(Board);
    for (int Run = 0; Run < 6; ++Run) {
      int Node = Run % 2 ? kNodeB : kNodeA;
      RunResult R = RunIn(Board, P.Name, {"lu", "out"}, AsUser(Node, Node, {kGroup}));
      EXPECT_EQ(0, R.ExitCode) << "node " << Node << "\n" << R.Out << R.Err;
    }
    EXPECT_TRUE(SameBytes(History(P, 6), ReadFile(Board + "/" + P.Data)));
    for (const char* Name : {P.Data, "out"}) {
      struct stat St = StatOf(Board + "/" + Name);
      EXPECT_EQ(static_cast<gid_t>(kGroup), St.st_gid) << Name;
      EXPECT_EQ(0664u, St.st_mode & 07777) << Name;
    }
    EXPECT_TRUE(IsWholeDisplay(ReadFile(Board + "/out")));
    EXPECT_EQ((std::vector<std::string>{P.Data, "lu", "out"}), ListDir(Board));
  }
}

// In a folder with the setgid bit the nodes' group keeps read and write on
// every file a node makes, whatever that node's umask: a node run under
// umask 022 or 077 once locked every other node out of the data file.
TEST(Sharing, ANodesUmaskNeverLocksTheOthersOut) {
  REQUIRE_ROOT();
  for (int Umask : {022, 077}) {
    for (const Program& P : kPrograms) {
      SCOPED_TRACE(testing::Message() << P.Name << ", umask 0" << std::oct << Umask);
      TempDir Dir;
      std::string Board = MakeBoard(Dir, 0, kGroup, 02775);
      PutLastCaller(Board);
      RunOptions First = AsUser(kNodeA, kNodeA, {kGroup});
      First.Umask = Umask;
      RunResult R = RunIn(Board, P.Name, {"lu", "out"}, First);
      ASSERT_EQ(0, R.ExitCode) << R.Out << R.Err;
      for (const char* Name : {P.Data, "out"}) {
        struct stat St = StatOf(Board + "/" + Name);
        EXPECT_EQ(static_cast<gid_t>(kGroup), St.st_gid) << Name;
        EXPECT_EQ(0660u, St.st_mode & 0660) << Name;
      }
      R = RunIn(Board, P.Name, {"lu", "out"}, AsUser(kNodeB, kNodeB, {kGroup}));
      EXPECT_EQ(0, R.ExitCode) << R.Out << R.Err;
      EXPECT_TRUE(SameBytes(FirstCalls(P, 2), Counts(P, ReadFile(Board + "/" + P.Data))));
    }
  }
}

TEST(Sharing, StickyFolderAndAFileOfAnotherNode) {
  REQUIRE_ROOT();
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    std::string Board = MakeBoard(Dir, 0, 0, 01777);
    WriteFile(Board + "/" + P.Data, History(P));
    Own(Board + "/" + P.Data, kNodeA, kNodeA, 0666);
    PutLastCaller(Board);
    RunResult R = RunIn(Board, P.Name, {"lu", "out"}, AsUser(kNodeB, kNodeB));
    EXPECT_EQ(0, R.ExitCode) << R.Out << R.Err;
    EXPECT_TRUE(SameBytes(History(P, 1), ReadFile(Board + "/" + P.Data)));
    EXPECT_EQ(static_cast<uid_t>(kNodeA), StatOf(Board + "/" + P.Data).st_uid);
    EXPECT_EQ((std::vector<std::string>{P.Data, "lu", "out"}), ListDir(Board));
  }
}

// In a sticky folder a node cannot remove what another node's killed run
// left at the shared temporary names: it saves through names of its own.
TEST(Sharing, StickyFolderWithAnotherNodesLeftovers) {
  REQUIRE_ROOT();
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    std::string Board = MakeBoard(Dir, 0, 0, 01777);
    PutLastCaller(Board);
    const std::vector<std::string> Left = {"." + std::string(P.Data) + ".bbsgraph-tmp",
                                           ".out.bbsgraph-tmp"};
    for (const std::string& Name : Left) {
      WriteFile(Board + "/" + Name, "left by a kill");
      Own(Board + "/" + Name, kNodeA, kNodeA, 0600);
    }
    RunResult R = RunIn(Board, P.Name, {"lu", "out"}, AsUser(kNodeB, kNodeB));
    EXPECT_EQ(0, R.ExitCode) << R.Out << R.Err;
    EXPECT_TRUE(SameBytes(FirstCalls(P, 1), Counts(P, ReadFile(Board + "/" + P.Data))));
    EXPECT_TRUE(IsWholeDisplay(ReadFile(Board + "/out")));
    std::vector<std::string> Want = {P.Data, "lu", "out"};
    Want.insert(Want.begin(), Left.begin(), Left.end());
    std::sort(Want.begin(), Want.end());
    EXPECT_EQ(Want, ListDir(Board)) << "only the other node's leftovers stay";
  }
}

TEST(Sharing, FolderThatCannotBeListedStillLocks) {
  REQUIRE_ROOT();
  constexpr int kRuns = 40;
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    std::string Board = MakeBoard(Dir, 0, kGroup, 0730);  // the group may write, not list
    WriteFile(Board + "/" + P.Data, History(P));
    Own(Board + "/" + P.Data, kNodeA, kGroup, 0660);
    WriteFile(Board + "/out", "old screen");
    Own(Board + "/out", kNodeA, kGroup, 0660);
    PutLastCaller(Board);
    std::vector<Running> Runs(kRuns);
    for (int I = 0; I < kRuns; ++I) {
      int Node = I % 2 ? kNodeB : kNodeA;
      Start(Runs[static_cast<std::size_t>(I)], Board, P.Name, {"lu", "out"},
            AsUser(Node, Node, {kGroup}));
    }
    for (Running& Run : Runs) {
      RunResult R = Wait(Run);
      EXPECT_EQ(0, R.ExitCode) << R.Out << R.Err;
    }
    EXPECT_TRUE(SameBytes(History(P, kRuns), ReadFile(Board + "/" + P.Data)));
    // The lock is held until the display is written, so the display that
    // lands last shows every call: 21 + 40 of that day, or 16 + 40 in all.
    const std::string Total = P.IsBranthol() ? "\x16\x01\x0E 61\r\n" : "\x16\x01\x0E     56 ";
    EXPECT_NE(std::string::npos, ReadFile(Board + "/out").find(Total));
    EXPECT_EQ((std::vector<std::string>{P.Data, "lu", "out"}), ListDir(Board));
  }
}

TEST(Sharing, LongestFileNameStillSavesThroughATemporaryFile) {
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    const std::string Data(255, 'd');
    WriteFile(Dir / Data, History(P));
    WriteFile(Dir / "lu", kCall);
    RunResult R = RunIn(Dir.Path, P.Name, {"lu", "out", Data});
    EXPECT_EQ(0, R.ExitCode) << R.Out;
    EXPECT_TRUE(SameBytes(History(P, 1), ReadFile(Dir / Data)));
    EXPECT_EQ((std::vector<std::string>{Data, "lu", "out"}), ListDir(Dir.Path));
  }
}

// A tmpfs of its own, so that the disk can be filled; only root may make
// one, and the test is skipped where that is not allowed.
struct SmallDisk {
  std::string Path;
  bool Mounted = false;
  SmallDisk(const std::string& Where, int KiB) : Path(Where) {
    mkdir(Path.c_str(), 0755);
    std::string Options = "size=" + std::to_string(KiB) + "k";
    Mounted = mount("tmpfs", Path.c_str(), "tmpfs", 0, Options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (Mounted) umount2(Path.c_str(), MNT_DETACH);
  }
  // Takes every free byte: a file that grows until the disk says no.
  void Fill() const {
    int Fd = open((Path + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    std::string Block(4096, 'f');
    while (write(Fd, Block.data(), Block.size()) > 0) {
    }
    while (write(Fd, Block.data(), 1) > 0) {
    }
    close(Fd);
  }
};

// 1,024 days: exactly five pages, so a new day needs a block of disk and an
// extra 20 bytes pass any limit set at the old length.
std::string PageOfDays() {
  std::string Bytes;
  for (int I = 0; I < 1024; ++I)
    Bytes += LE32(PackedDay(1990 + I / 372, 1 + I / 31 % 12, 1 + I % 31)) + LE16(1) +
             std::string(10, '\0') + LE32(I == 1023 ? 0 : static_cast<std::uint32_t>(I + 2));
  return Bytes;
}

TEST(Sharing, SavesOnAFullDiskOrPastTheSizeLimitKeepTheOldFile) {
  REQUIRE_ROOT();
  const std::string Old = PageOfDays();
  const std::string NewDay = LastUserRecord(1993, 3, 6, 14, 45);
  struct Case {
    const char* Name;
    bool FullDisk;      // on a full tmpfs, else under a file-size limit of the old length
    bool FolderWritable;  // else the save goes in place
    int ExitCode;
  } Cases[] = {
      {"full disk, in place", true, false, 101},
      {"full disk, new file", true, true, 101},
      {"size limit, in place", false, false, 101},
      {"size limit, new file", false, true, 101},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    chmod(Dir.Path.c_str(), 0711);
    SmallDisk Disk(Dir / "disk", 64);
    if (C.FullDisk && !Disk.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    std::string Board = C.FullDisk ? Disk.Path + "/board" : Dir / "board";
    mkdir(Board.c_str(), 0755);
    WriteFile(Board + "/BRANTHOL.DAT", Old);
    WriteFile(Board + "/out", "old screen");
    PutLastCaller(Board, NewDay);
    Own(Board + "/BRANTHOL.DAT", 65534, 65534, 0644);
    Own(Board + "/out", 65534, 65534, 0644);
    Own(Board, 0, 0, C.FolderWritable ? 0777 : 0555);
    if (C.FullDisk) Disk.Fill();
    RunOptions O = AsUser(65534, 65534);
    if (!C.FullDisk) O.FileSizeLimit = static_cast<long>(Old.size());
    RunResult R = RunIn(Board, "branthol", {"lu", "out"}, O);
    EXPECT_EQ(C.ExitCode, R.ExitCode) << R.Out << R.Err;
    EXPECT_NE(std::string::npos, R.Out.find("Runtime error 101 at SaveStats.")) << R.Out;
    EXPECT_TRUE(SameBytes(Old, ReadFile(Board + "/BRANTHOL.DAT")));
    EXPECT_EQ((std::vector<std::string>{"BRANTHOL.DAT", "lu", "out"}), ListDir(Board));
  }
}

TEST(Sharing, CountInPlaceNeedsNoFreeSpace) {
  REQUIRE_ROOT();
  TempDir Dir;
  chmod(Dir.Path.c_str(), 0711);
  SmallDisk Disk(Dir / "disk", 64);
  if (!Disk.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string Board = Disk.Path + "/board";
  mkdir(Board.c_str(), 0755);
  const Program& P = kPrograms[0];
  WriteFile(Board + "/BRANTHOL.DAT", History(P));
  PutLastCaller(Board);
  Own(Board + "/BRANTHOL.DAT", 65534, 65534, 0644);
  Own(Board, 0, 0, 0555);
  Disk.Fill();
  RunResult R = RunIn(Board, "branthol", {"lu", "/dev/null"}, AsUser(65534, 65534));
  EXPECT_EQ(0, R.ExitCode) << R.Out << R.Err;
  EXPECT_TRUE(SameBytes(History(P, 1), ReadFile(Board + "/BRANTHOL.DAT")));
}

// Two nodes of a group on a full disk: where a node must count in place (a
// sticky folder and another node's file) the call is stored with no free
// byte; where it saves through a new file that the disk refuses, it ends
// with 101 and the old file whole, and no temporary file stays behind, also
// in a folder it cannot list.
TEST(Sharing, NodesOfAGroupOnAFullDisk) {
  REQUIRE_ROOT();
  struct Case {
    const char* Name;
    mode_t Folder;
    int Node;
    int ExitCode;
  } Cases[] = {
      {"sticky folder, another node's file", 03775, kNodeB, 0},
      {"sticky folder, the node's own file", 03775, kNodeA, 101},
      {"folder the nodes may not list", 02730, kNodeB, 101},
  };
  for (const Program& P : kPrograms) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(testing::Message() << P.Name << ", " << C.Name);
      TempDir Dir;
      chmod(Dir.Path.c_str(), 0711);
      SmallDisk Disk(Dir / "disk", 64);
      if (!Disk.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
      std::string Board = Disk.Path + "/board";
      mkdir(Board.c_str(), 0700);
      WriteFile(Board + "/" + P.Data, History(P));
      Own(Board + "/" + P.Data, kNodeA, kGroup, 0664);
      PutLastCaller(Board);
      Own(Board, 0, kGroup, C.Folder);
      Disk.Fill();
      RunResult R =
          RunIn(Board, P.Name, {"lu", "/dev/null"}, AsUser(C.Node, C.Node, {kGroup}));
      EXPECT_EQ(C.ExitCode, R.ExitCode) << R.Out << R.Err;
      EXPECT_TRUE(SameBytes(History(P, C.ExitCode == 0 ? 1 : 0), ReadFile(Board + "/" + P.Data)));
      EXPECT_EQ((std::vector<std::string>{P.Data, "lu"}), ListDir(Board));
    }
  }
}

// Another node's display, once the call is stored: in a sticky folder it is
// rewritten in place (on a full disk too, where it needs no new block; past
// a file-size limit it stays the old one, whole, and the run ends with 11);
// in a folder the nodes may write but not list, a new file replaces it.  The
// call is stored in every case, and the code says so.
TEST(Sharing, AnotherNodesDisplayAfterTheCallIsStored) {
  REQUIRE_ROOT();
  const std::string Small = "old screen\r\n", Large(20000, ' ');
  struct Case {
    const char* Name;
    mode_t Folder;
    bool FullDisk;
    const std::string& OldDisplay;
    int ExitCode;
    long SizeLimit = -1;  // past the data file, short of the new display
  } Cases[] = {
      {"sticky folder", 03775, false, Small, 0},
      {"sticky folder, full disk, a display that grows within its block", 03775, true, Small, 0},
      {"sticky folder, full disk, a display that shrinks", 03775, true, Large, 0},
      {"sticky folder, a display past the file-size limit", 03775, false, Small, 11, 300},
      {"folder the nodes may not list", 02730, false, Small, 0},
  };
  for (const Program& P : kPrograms) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(testing::Message() << P.Name << ", " << C.Name);
      TempDir Dir;
      chmod(Dir.Path.c_str(), 0711);
      SmallDisk Disk(Dir / "disk", 64);
      if (C.FullDisk && !Disk.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
      std::string Board = (C.FullDisk ? Disk.Path : Dir.Path) + "/board";
      mkdir(Board.c_str(), 0700);
      WriteFile(Board + "/" + P.Data, History(P));
      Own(Board + "/" + P.Data, kNodeA, kGroup, 0664);
      WriteFile(Board + "/out", C.OldDisplay);
      Own(Board + "/out", kNodeA, kGroup, 0664);
      PutLastCaller(Board);
      Own(Board, 0, kGroup, C.Folder);
      if (C.FullDisk) Disk.Fill();
      RunOptions O = AsUser(kNodeB, kNodeB, {kGroup});
      O.FileSizeLimit = C.SizeLimit;
      RunResult R = RunIn(Board, P.Name, {"lu", "out"}, O);
      EXPECT_EQ(C.ExitCode, R.ExitCode) << R.Out << R.Err;
      EXPECT_TRUE(SameBytes(History(P, 1), ReadFile(Board + "/" + P.Data)));
      const std::string Display = ReadFile(Board + "/out");
      if (C.ExitCode == 0) {
        EXPECT_TRUE(IsWholeDisplay(Display));
      } else {
        EXPECT_NE(std::string::npos, R.Out.find("Runtime error 101 at WriteBbsFile.")) << R.Out;
        EXPECT_TRUE(SameBytes(C.OldDisplay, Display));
      }
      EXPECT_EQ(static_cast<gid_t>(kGroup), StatOf(Board + "/out").st_gid);
      // In place, the display stays node A's; a new file is node B's.
      EXPECT_EQ(static_cast<uid_t>((C.Folder & S_ISVTX) ? kNodeA : kNodeB),
                StatOf(Board + "/out").st_uid);
      chmod(Board.c_str(), 0755);  // to list it
      EXPECT_EQ((std::vector<std::string>{P.Data, "lu", "out"}), ListDir(Board));
    }
  }
}

TEST(Sharing, LinksStayLinks) {
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    // A link to a file not made yet: the first run makes the target.
    mkdir((Dir / "store").c_str(), 0755);
    mkdir((Dir / "node").c_str(), 0755);
    symlink("../store/stats", (Dir / "node/" + P.Data).c_str());
    WriteFile(Dir / "node/lu", kCall);
    for (int Run = 0; Run < 2; ++Run) {
      RunResult R = RunIn(Dir / "node", P.Name, {"lu", "out"});
      EXPECT_EQ(0, R.ExitCode) << R.Out << R.Err;
    }
    struct stat St {};
    ASSERT_EQ(0, lstat((Dir / "node/" + P.Data).c_str(), &St));
    EXPECT_TRUE(S_ISLNK(St.st_mode));
    EXPECT_TRUE(SameBytes(FirstCalls(P, 2), Counts(P, ReadFile(Dir / "store/stats"))));
    EXPECT_EQ((std::vector<std::string>{"stats"}), ListDir(Dir / "store"));

    // One file under a name in each of two node folders.
    mkdir((Dir / "node2").c_str(), 0755);
    WriteFile(Dir / "node/shared.dat", History(P));
    ASSERT_EQ(0, link((Dir / "node/shared.dat").c_str(), (Dir / "node2/shared.dat").c_str()));
    WriteFile(Dir / "node2/lu", kCall);
    for (const char* Node : {"node", "node2"}) {
      RunResult R = RunIn(Dir / Node, P.Name, {"lu", "out", "shared.dat"});
      EXPECT_EQ(0, R.ExitCode) << R.Out << R.Err;
    }
    struct stat One = StatOf(Dir / "node/shared.dat"), Two = StatOf(Dir / "node2/shared.dat");
    EXPECT_EQ(One.st_ino, Two.st_ino);
    EXPECT_EQ(2u, One.st_nlink);
    EXPECT_TRUE(SameBytes(History(P, 2), ReadFile(Dir / "node2/shared.dat")));
    EXPECT_EQ((std::vector<std::string>{"lu", "out", "shared.dat"}), ListDir(Dir / "node2"));
  }
}

TEST(Sharing, PipesAndDevices) {
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    {
      SCOPED_TRACE("last-caller file is a pipe");
      TempDir Dir;
      ASSERT_EQ(0, mkfifo((Dir / "lu").c_str(), 0644));
      Running Run;
      Start(Run, Dir.Path, P.Name, {"lu", "out"});
      FeedPipe(Dir / "lu", kCall);
      RunResult R = Wait(Run);
      EXPECT_EQ(0, R.ExitCode) << R.Out << R.Err;
      EXPECT_TRUE(SameBytes(FirstCalls(P, 1), Counts(P, ReadFile(Dir / P.Data))));
      EXPECT_EQ((std::vector<std::string>{P.Data, "lu", "out"}), ListDir(Dir.Path));
    }
    const int Refused = P.IsBranthol() ? 2 : 10;
    const std::string Message = P.IsBranthol() ? "Fata error creating data file `"
                                               : "Unable to save new stats to data file\n";
    for (const char* Data : {"pipe", "/dev/zero"}) {
      SCOPED_TRACE(Data);
      TempDir Dir;
      ASSERT_EQ(0, mkfifo((Dir / "pipe").c_str(), 0644));
      WriteFile(Dir / "lu", kCall);
      RunOptions O;
      O.TimeoutSeconds = 20;
      RunResult R = RunIn(Dir.Path, P.Name, {"lu", "out", Data}, O);
      EXPECT_EQ(Refused, R.ExitCode) << R.Out << R.Err;
      EXPECT_NE(std::string::npos, R.Out.find(Message)) << R.Out;
      std::vector<std::string> Left = {"lu", "pipe"};
      if (!P.IsBranthol()) Left.insert(Left.begin() + 1, "out");  // the call is shown
      EXPECT_EQ(Left, ListDir(Dir.Path));
    }
  }
}

TEST(Sharing, SweepRemovesOnlyWhatKilledRunsLeft) {
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    const std::string D = std::string(".") + P.Data;
    // What killed runs of this user leave: the shared names and its own.
    const std::string Mine = "-" + std::to_string(geteuid());
    const std::vector<std::string> Stale = {D + ".bbsgraph-tmp", ".out.bbsgraph-tmp",
                                            D + ".bbsgraph-tmp" + Mine,
                                            ".out.bbsgraph-tmp" + Mine};
    // Names of another shape, another user's own name (its maker clears
    // it), and one held by a live run of another board.
    const std::vector<std::string> Kept = {
        D + ".backup", D + ".abc123", D + ".bbsgraph-abc123",
        D + ".bbsgraph-tmp-" + std::to_string(geteuid() + 1),
        std::string(P.Data) + ".bbsgraph-tmp", ".out.bbsgraph-held12"};
    for (const std::string& Name : Stale) WriteFile(Dir / Name, "left by a kill");
    for (const std::string& Name : Kept) WriteFile(Dir / Name, "the operator's");
    int Held = open((Dir / ".out.bbsgraph-held12").c_str(), O_RDONLY);
    ASSERT_EQ(0, flock(Held, LOCK_EX));
    WriteFile(Dir / P.Data, History(P));
    WriteFile(Dir / "lu", kCall);
    RunResult R = RunIn(Dir.Path, P.Name, {"lu", "out"});
    close(Held);
    EXPECT_EQ(0, R.ExitCode) << R.Out;
    std::vector<std::string> Want = Kept;
    Want.insert(Want.end(), {P.Data, "lu", "out"});
    std::sort(Want.begin(), Want.end());
    EXPECT_EQ(Want, ListDir(Dir.Path));
    for (const std::string& Name : Kept) EXPECT_EQ("the operator's", ReadFile(Dir / Name));
  }
}

// A board folder made append-only (chattr +a): no name there can be removed
// or replaced, so a temporary file could never take the old file's place
// nor go away.  Saves go in place from the start and make none; a first
// display, which nothing can make there, is a display not created (11).
TEST(Sharing, AnAppendOnlyFolderGathersNoTemporaryFiles) {
  REQUIRE_ROOT();
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    WriteFile(Dir / P.Data, History(P));
    WriteFile(Dir / "lu", kCall);
    WriteFile(Dir / "out", "the display of the call before\r\n");
    if (system(("chattr +a " + Dir.Path + " 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "the file system keeps no append-only folders";
    RunResult R[3];
    for (int Run = 0; Run < 2; ++Run) R[Run] = RunIn(Dir.Path, P.Name, {"lu", "out"});
    R[2] = RunIn(Dir.Path, P.Name, {"lu", "new.bbs"});
    std::vector<std::string> Names = ListDir(Dir.Path);
    system(("chattr -a " + Dir.Path).c_str());
    EXPECT_EQ(0, R[0].ExitCode) << R[0].Out;
    EXPECT_EQ(0, R[1].ExitCode) << R[1].Out;
    EXPECT_EQ(11, R[2].ExitCode) << R[2].Out;
    EXPECT_TRUE(SameBytes(History(P, 3), ReadFile(Dir / P.Data)));
    EXPECT_TRUE(IsWholeDisplay(ReadFile(Dir / "out")));
    EXPECT_EQ((std::vector<std::string>{P.Data, "lu", "out"}), Names);
  }
}

// A display, or any text, given as the data file (two names swapped on the
// after-call line) is neither loaded nor saved over: both programs refuse
// it with 12 and change nothing, on a first run and on a board with history.
TEST(Sharing, TextInTheDataSlotIsRefused) {
  const std::string Screen(400, '\x0C');  // text: no NUL byte
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    const Program& Other = P.IsBranthol() ? kPrograms[1] : kPrograms[0];
    TempDir Dir;
    WriteFile(Dir / "lu", kCall);
    WriteFile(Dir / P.Data, History(P));
    WriteFile(Dir / Other.Data, History(Other));
    WriteFile(Dir / "screen.bbs", Screen);
    // The board's own displays, just written by real runs.
    ASSERT_EQ(0, RunIn(Dir.Path, P.Name, {"lu", "mine.bbs", P.Data}).ExitCode);
    ASSERT_EQ(0, RunIn(Dir.Path, Other.Name, {"lu", "theirs.bbs", Other.Data}).ExitCode);
    struct Case {
      const char* Name;
      std::vector<std::string> Args;
      std::string Refused;
    } Cases[] = {
        {"a first run: no display yet, a text file as the data file", {"lu", "new.bbs",
         "screen.bbs"}, "SCREEN.BBS"},
        {"the other program's display as the data file", {"lu", "mine.bbs", "theirs.bbs"},
         "THEIRS.BBS"},
        {"its own display, just written, as the data file", {"lu", "new.bbs", "mine.bbs"},
         "MINE.BBS"},
    };
    for (const Case& C : Cases) {
      SCOPED_TRACE(C.Name);
      std::map<std::string, std::string> Before;
      for (const std::string& Name : ListDir(Dir.Path)) Before[Name] = ReadFile(Dir / Name);
      RunResult R = RunIn(Dir.Path, P.Name, C.Args);
      EXPECT_EQ(12, R.ExitCode) << R.Out << R.Err;
      const std::string Refusal = "Reading data file `" + C.Refused + "'\nRefusing data file `" +
                                  C.Refused + "': it holds text, not statistics!\n\n";
      EXPECT_EQ(Refusal, R.Out.substr(R.Out.size() - std::min(R.Out.size(), Refusal.size())));
      std::map<std::string, std::string> After;
      for (const std::string& Name : ListDir(Dir.Path)) After[Name] = ReadFile(Dir / Name);
      EXPECT_EQ(Before, After) << "nothing changed, no file made";
    }
  }
}

// Names swapped, or one name given twice: the display file would land on
// statistics, so the run refuses it and changes nothing.
TEST(Sharing, NamesSwappedOrTwiceNeverCostStatistics) {
  const std::string Screen(400, '\x0C');  // an old display file of 400 bytes
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    const std::string Data = P.Data, Old = History(P);
    const std::string Empty = P.IsBranthol() ? "" : kAbsent;  // BRANTHOL makes its file first
    struct Case {
      const char* Name;
      std::map<std::string, std::string> Before;
      std::vector<std::string> Args;
      std::string Refused;
      std::map<std::string, std::string> After;
    } Cases[] = {
        {"swapped, with history", {{"lu", kCall}, {Data, Old}, {"screen.bbs", Screen}},
         {"lu", Data, "screen.bbs"}, Data, {{"lu", kCall}, {Data, Old}, {"screen.bbs", Screen}}},
        {"one name twice, with history", {{"lu", kCall}, {Data, Old}}, {"lu", Data, Data}, Data,
         {{"lu", kCall}, {Data, Old}}},
        {"one name twice, first run", {{"lu", kCall}}, {"lu", "s.dat", "s.dat"}, "s.dat",
         {{"lu", kCall}, {"s.dat", Empty}}},
        {"display over the last-caller file", {{"lu", kCall}, {Data, Old}}, {"lu", "lu"}, "lu",
         {{"lu", kCall}, {Data, Old}}},
    };
    for (const Case& C : Cases) {
      SCOPED_TRACE(C.Name);
      TempDir Dir;
      for (const auto& [Name, Bytes] : C.Before) WriteFile(Dir / Name, Bytes);
      RunResult R = RunIn(Dir.Path, P.Name, C.Args);
      EXPECT_EQ(12, R.ExitCode) << R.Out << R.Err;
      std::string Shown = C.Refused;
      for (char& Ch : Shown) Ch = static_cast<char>(toupper(Ch));
      const std::string Refusal =
          "Refusing output file `" + Shown + "': it holds call statistics!\n\n";
      EXPECT_EQ(Refusal, R.Out.substr(R.Out.size() - std::min(R.Out.size(), Refusal.size())));
      std::vector<std::string> Names;
      for (const auto& [Name, Bytes] : C.After) {
        if (Bytes == kAbsent) continue;
        Names.push_back(Name);
        EXPECT_TRUE(SameBytes(Bytes, ReadFile(Dir / Name))) << Name;
      }
      EXPECT_EQ(Names, ListDir(Dir.Path));
    }
    {
      // Swapped on the first run: no statistics to lose yet, and the next
      // run in the right order keeps the ones that run made.
      TempDir Dir;
      WriteFile(Dir / "lu", kCall);
      ASSERT_EQ(0, RunIn(Dir.Path, P.Name, {"lu", Data, "screen.bbs"}).ExitCode);
      const std::string Stats = ReadFile(Dir / "screen.bbs"), Shown = ReadFile(Dir / Data);
      EXPECT_TRUE(SameBytes(FirstCalls(P, 1), Counts(P, Stats)));
      RunResult R = RunIn(Dir.Path, P.Name, {"lu", "screen.bbs", Data});
      EXPECT_TRUE(R.ExitCode == 12 || R.ExitCode == 100) << R.ExitCode << R.Out;
      EXPECT_TRUE(SameBytes(Stats, ReadFile(Dir / "screen.bbs")));
      EXPECT_TRUE(SameBytes(Shown, ReadFile(Dir / Data)));
    }
  }
}

// The console never costs a count, nor changes what the exit code says of
// it: a line that cannot be written is dropped, and a run that stored its
// call still ends with 0.
TEST(Sharing, ClosedOrFullStandardStreams) {
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    struct Case {
      const char* Name;
      std::string LastUser;
      bool CloseStdin, CloseStdout;
      std::string StdoutTo;
      int ExitCode;
      int Calls;  // counted in the data file
    } Cases[] = {
        {"standard output closed", "lu", false, true, "", 0, 1},
        {"standard output full", "lu", false, false, "/dev/full", 0, 1},
        {"standard input closed, named last-caller file", "lu", true, false, "", 0, 1},
        {"standard input closed and read", "", true, false, "", P.IsBranthol() ? 3 : 1, 0},
    };
    for (const Case& C : Cases) {
      SCOPED_TRACE(C.Name);
      TempDir Dir;
      WriteFile(Dir / P.Data, History(P));
      WriteFile(Dir / "lu", kCall);
      RunOptions O;
      O.CloseStdin = C.CloseStdin;
      O.CloseStdout = C.CloseStdout;
      O.StdoutTo = C.StdoutTo;
      RunResult R = RunIn(Dir.Path, P.Name, {C.LastUser, "out"}, O);
      EXPECT_EQ(C.ExitCode, R.ExitCode) << R.Out << R.Err;
      EXPECT_TRUE(SameBytes(History(P, C.Calls), ReadFile(Dir / P.Data)));
      std::vector<std::string> Names = {P.Data, "lu"};
      if (C.Calls > 0) {
        Names.push_back("out");
        EXPECT_TRUE(IsWholeDisplay(ReadFile(Dir / "out")));
      }
      EXPECT_EQ(Names, ListDir(Dir.Path));
    }
  }
}

}  // namespace
