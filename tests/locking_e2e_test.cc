// One data file, one lock, whatever reaches it: nodes of a board that meet
// one data file through hard links, symbolic links, bind mounts, folders
// they may not list, or on the very first run, and callstats beside them.
// Each race is made certain: node A reads its last caller from a named
// pipe, so it holds its lock with its data loaded for as long as the test
// likes, and node B runs meanwhile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/board.h"
#include "tests/e2e_util.h"

namespace {

std::string Folder(const TempDir& Dir, const std::string& Name, int Uid, mode_t Mode) {
  return MakeFolder(Dir, Name, Uid, kGroup, Mode);
}

// A board folder of the nodes' group, setgid, with no data file yet and a
// last-caller file every node may read.
std::string EmptyGroupBoard(const TempDir& Dir) {
  std::string Board = MakeFolder(Dir, "board", 0, kGroup, 02775);
  WriteFile(Board + "/lu", kCall);
  Own(Board + "/lu", 0, 0, 0644);
  return Board;
}

// No run left a temporary file in the folder.
void ExpectNoStrayFiles(const std::string& Folder) {
  for (const std::string& Name : ListDir(Folder))
    EXPECT_EQ(std::string::npos, Name.find("bbsgraph")) << "stray " << Name;
}

// B's run meanwhile, given time to reach the lock.
void StartMeanwhile(Running& B, const std::string& Dir, const std::string& Program,
                    const std::vector<std::string>& Args, const RunOptions& Options) {
  Start(B, Dir, Program, Args, Options);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

struct Reach {
  const char* Name;
  bool NeedsMount;
};

TEST(Locking, OneLockWhateverNameOrFolderReachesTheFile) {
  REQUIRE_ROOT();
  const Reach Reaches[] = {
      {"a hard link in each node folder", false},
      {"a symbolic link in the second node folder", false},
      {"the folder bind-mounted a second time", true},
      {"a folder one node lists and the other may not", false},
      {"the first run, no file yet", false},
      {"the first run in a folder the nodes may not list", false},
  };
  for (const Program& P : kPrograms) {
    for (const Reach& R : Reaches) {
      SCOPED_TRACE(testing::Message() << P.Name << ", " << R.Name);
      const std::string How = R.Name;
      TempDir Dir;
      bool First = How.find("first run") != std::string::npos;
      bool Unlistable = How.find("may not") != std::string::npos;
      // A board's group folder: setgid, so that a file the first run makes
      // belongs to the nodes' group.
      std::string One =
          Folder(Dir, "one", Unlistable ? kNodeA : 0, Unlistable ? 02733 : 02775);
      if (How.find("first run in") != std::string::npos) Own(One, 0, kGroup, 02730);
      std::string Two = One;
      if (How.find("hard link") != std::string::npos ||
          How.find("symbolic") != std::string::npos || R.NeedsMount)
        Two = Folder(Dir, "two", 0, 0775);
      if (!First) {
        WriteFile(One + "/stats.dat", History(P));
        Own(One + "/stats.dat", kNodeA, kGroup, 0664);
      }
      if (How.find("hard link") != std::string::npos) {
        ASSERT_EQ(0, link((One + "/stats.dat").c_str(), (Two + "/stats.dat").c_str()));
      }
      if (How.find("symbolic") != std::string::npos) {
        ASSERT_EQ(0, symlink("../one/stats.dat", (Two + "/stats.dat").c_str()));
      }
      if (R.NeedsMount && mount(One.c_str(), Two.c_str(), nullptr, MS_BIND, nullptr) != 0)
        continue;  // not allowed here: only root on a full system may mount
      WriteFile(Two + "/lu", kCall);
      Own(Two + "/lu", 0, 0, 0644);

      // Nodes share files through their group, as the README asks of a
      // board: a file the first run makes is one the others may write.
      mode_t Mask = umask(002);
      HeldNode A;
      ASSERT_TRUE(A.Begin(One, P.Name, {"outA", "stats.dat"}, AsUser(kNodeA, kNodeA, {kGroup})));
      Running B;
      StartMeanwhile(B, Two, P.Name, {"lu", "outB", "stats.dat"},
                     AsUser(kNodeB, kNodeB, {kGroup}));
      umask(Mask);
      // Where there is a file to lock, B waits for A; on CORVELIN's first
      // run there is none, and B's first save goes first.
      if (!(First && !P.IsBranthol())) {
        EXPECT_TRUE(StillRunning(B)) << "B did not wait for A";
      }
      RunResult ResA = A.Feed(), ResB = Wait(B);
      if (R.NeedsMount) umount2(Two.c_str(), MNT_DETACH);
      EXPECT_EQ(0, ResA.ExitCode) << ResA.Out << ResA.Err;
      EXPECT_EQ(0, ResB.ExitCode) << ResB.Out << ResB.Err;
      std::string Data = ReadFile(One + "/stats.dat");
      std::string Want = First ? FirstCalls(P, 2) : History(P, 2);
      EXPECT_TRUE(SameBytes(Want, First ? Counts(P, Data) : Data)) << "a count was lost";
      ExpectNoStrayFiles(One);
    }
  }
}

// A first run's new temporary file, made but not yet locked, is what a
// run holding the lock could take for a killed run's and remove.  Made
// certain: node A waits on its last caller while node C makes the data
// file; fed, A makes its temporary file and pauses before locking it (the
// fault library), while node B, holding the lock, clears stale temporary
// files.  A must notice, make a new one, and count its call.
TEST(Locking, AFirstSavesNewTemporaryFileIsNeverTakenForAStaleOne) {
  REQUIRE_ROOT();
  TempDir Dir;
  const std::string Board = EmptyGroupBoard(Dir);
  mode_t Mask = umask(002);
  RunOptions Paused = AsUser(kNodeA, kNodeA, {kGroup});
  Paused.Preload = FAULT_LIBRARY;
  Paused.Env = {"FAULT_PAUSE_TEMP_LOCK=1500"};
  HeldNode A;
  ASSERT_TRUE(A.Begin(Board, "corvelin", {"outA", "stats.dat"}, Paused));
  RunResult C = RunIn(Board, "corvelin", {"lu", "outC", "stats.dat"},
                      AsUser(kNodeB, kNodeB, {kGroup}));
  ASSERT_EQ(0, C.ExitCode) << C.Out;
  ASSERT_EQ(static_cast<ssize_t>(kCall.size()), write(A.Writer, kCall.data(), kCall.size()));
  close(A.Writer);
  // A's temporary file appears, unlocked for a moment and a half.
  bool Made = false;
  for (int Look = 0; Look < 2000 && !Made; ++Look) {
    Made = Exists(Board + "/.stats.dat.bbsgraph-tmp");
    if (!Made) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(Made) << "A made no temporary file";
  RunResult B = RunIn(Board, "corvelin", {"lu", "outB", "stats.dat"},
                      AsUser(kNodeB, kNodeB, {kGroup}));
  umask(Mask);
  RunResult ResA = Wait(A.Run);
  EXPECT_EQ(0, B.ExitCode) << B.Out;
  EXPECT_EQ(0, ResA.ExitCode) << ResA.Out << ResA.Err;
  EXPECT_TRUE(SameBytes(FirstCalls(kPrograms[1], 3), Counts(kPrograms[1],
                                                            ReadFile(Board + "/stats.dat"))))
      << "a count was lost";
}

// Node A's first save holds its finished temporary file, made for A alone
// (A's umask is 077) and locked, and pauses before its rename (the fault
// library), while node B, another user of the group, makes its first save:
// B may neither open nor lock A's file, and must not take its name away.
// Both calls are counted, and neither node says so falsely.
TEST(Locking, AnotherUsersHeldTemporaryFileIsNeverTaken) {
  REQUIRE_ROOT();
  TempDir Dir;
  const std::string Board = EmptyGroupBoard(Dir);
  // Without the setgid bit, A's umask decides its temporary file's mode (in
  // a setgid folder the group could open it), and the nodes' own group
  // gives their files the group.
  Own(Board, 0, kGroup, 0775);
  const std::string Temp = Board + "/.stats.dat.bbsgraph-tmp";
  RunOptions Paused = AsUser(kNodeA, kGroup, {kGroup});
  Paused.Preload = FAULT_LIBRARY;
  Paused.Env = {"FAULT_PAUSE_RENAME=2000"};
  mode_t Mask = umask(077);
  Running A;
  Start(A, Board, "corvelin", {"lu", "outA", "stats.dat"}, Paused);
  umask(002);
  struct stat Held {};
  for (int Look = 0; Look < 5000; ++Look) {
    if (stat(Temp.c_str(), &Held) == 0 && Held.st_size == 196) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(196, Held.st_size) << "A wrote no temporary file";
  ASSERT_EQ(0600u, Held.st_mode & 07777);
  RunResult B = RunIn(Board, "corvelin", {"lu", "outB", "stats.dat"},
                      AsUser(kNodeB, kGroup, {kGroup}));
  struct stat After {};
  EXPECT_TRUE(StillRunning(A)) << "A's pause ended before B was done";
  EXPECT_TRUE(stat(Temp.c_str(), &After) == 0 && After.st_ino == Held.st_ino)
      << "B took away A's temporary file";
  umask(Mask);
  RunResult ResA = Wait(A);
  EXPECT_EQ(0, B.ExitCode) << B.Out;
  EXPECT_EQ(0, ResA.ExitCode) << ResA.Out << ResA.Err;
  EXPECT_TRUE(SameBytes(FirstCalls(kPrograms[1], 2),
                        Counts(kPrograms[1], ReadFile(Board + "/stats.dat"))))
      << "a count was lost";
  ExpectNoStrayFiles(Board);
}

// First runs of two users of a group released together on an empty group
// folder: whatever the order, every run that ends with 0 has its call in the
// file.
TEST(Locking, FirstRunsOfTwoUsersCountEveryCallTheyReport) {
  REQUIRE_ROOT();
  TempDir Dir;
  const std::string Board = EmptyGroupBoard(Dir);
  mode_t Mask = umask(002);
  constexpr int kRuns = 100;
  std::vector<Running> Runs(kRuns);
  for (int I = 0; I < kRuns; ++I)
    Start(Runs[I], Board, "corvelin", {"lu", "out" + std::to_string(I), "stats.dat"},
          AsUser(I % 2 ? kNodeB : kNodeA, I % 2 ? kNodeB : kNodeA, {kGroup}));
  umask(Mask);
  int Reported = 0;
  for (Running& R : Runs) {
    RunResult Res = Wait(R);
    EXPECT_TRUE(Res.ExitCode == 0 || Res.ExitCode == 10) << Res.ExitCode << Res.Out;
    Reported += Res.ExitCode == 0;
  }
  EXPECT_TRUE(SameBytes(FirstCalls(kPrograms[1], Reported),
                        Counts(kPrograms[1], ReadFile(Board + "/stats.dat"))))
      << Reported << " runs said their call was stored";
  ExpectNoStrayFiles(Board);
}

// A lock that the system fails (not one another run holds) is no reason to
// go on without it: node B, whose lock fails while node A holds the file,
// would save over what A saves next, and one of the two calls would be
// lost with both runs saying 0.  B stops with a run-time error instead,
// changing nothing, and A's call is stored.
TEST(Locking, ALockTheSystemFailsStopsTheRun) {
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    WriteFile(Dir / "stats.dat", History(P));
    WriteFile(Dir / "lu", kCall);
    HeldNode A;
    ASSERT_TRUE(A.Begin(Dir.Path, P.Name, {"outA", "stats.dat"}, {}));
    RunOptions Failing;
    Failing.Preload = FAULT_LIBRARY;
    Failing.Env = {"FAULT_OP=lock", "FAULT_AT=1"};
    RunResult B = RunIn(Dir.Path, P.Name, {"lu", "outB", "stats.dat"}, Failing);
    EXPECT_NE(std::string::npos, B.Out.find("Runtime error 161 at LockDataFile.\n")) << B.Out;
    EXPECT_EQ(161, B.ExitCode);
    EXPECT_TRUE(SameBytes(History(P), ReadFile(Dir / "stats.dat"))) << "B saved without the lock";
    RunResult ResA = A.Feed();
    EXPECT_EQ(0, ResA.ExitCode) << ResA.Out;
    EXPECT_TRUE(SameBytes(History(P, 1), ReadFile(Dir / "stats.dat")));
    EXPECT_FALSE(Exists(Dir / "outB"));
  }
}

// BRANTHOL data with six days, 28 February to 5 March 1993, one call at
// midnight each and Extra at 14:45 on the last.
std::string SixDays(int Extra = 0) {
  std::string Bytes;
  for (int D = 0; D < 6; ++D)
    Bytes += LE32(D == 0 ? PackedDay(1993, 2, 28) : PackedDay(1993, 3, D)) + LE16(1) + LE16(0) +
             LE16(0) + LE16(static_cast<std::uint16_t>(D == 5 ? Extra : 0)) + LE16(0) + LE16(0) +
             LE32(D == 5 ? 0 : static_cast<std::uint32_t>(D + 2));
  return Bytes;
}

TEST(Locking, CallstatsWaitsForANodeAndTheNodeForIt) {
  REQUIRE_ROOT();
  TempDir Dir;
  std::string Board = Folder(Dir, "board", 0, 0733);
  WriteFile(Board + "/stats.dat", SixDays());
  Own(Board + "/stats.dat", kNodeA, kGroup, 0664);

  HeldNode A;
  ASSERT_TRUE(A.Begin(Board, "branthol", {"out", "stats.dat"}, AsUser(kNodeA, kNodeA, {kGroup})));
  Running Trim;
  StartMeanwhile(Trim, Board, "callstats", {"trim", "--keep-days=2", "stats.dat"}, {});
  EXPECT_TRUE(StillRunning(Trim)) << "callstats did not wait for the node";
  RunResult Node = A.Feed(), Trimmed = Wait(Trim);
  EXPECT_EQ(0, Node.ExitCode) << Node.Out;
  EXPECT_EQ(0, Trimmed.ExitCode) << Trimmed.Err;
  EXPECT_NE(std::string::npos, Trimmed.Out.find("kept the last 2 of 6 days")) << Trimmed.Out;
  // The node's call is in the days kept, and in the old file kept beside.
  const std::string Counted = SixDays(1);
  std::string LastTwo = Counted.substr(80);
  LastTwo.replace(16, 4, LE32(2));
  EXPECT_TRUE(SameBytes(LastTwo, ReadFile(Board + "/stats.dat")));
  EXPECT_TRUE(SameBytes(Counted, ReadFile(Board + "/stats.dat.bak")));
}

// callstats importing into a file that is not there yet while a node's
// first run makes it: the import's first save finds the node's file, goes
// round under its lock and keeps it as FILE.bak.  Made certain: the import
// pauses between making its temporary file and locking it (the fault
// library), and the node runs meanwhile.
TEST(Locking, AnImportOvertakenByANodesFirstRunKeepsTheNodesFile) {
  REQUIRE_ROOT();
  const Program& P = kPrograms[1];
  TempDir Dir;
  const std::string Board = EmptyGroupBoard(Dir);
  WriteFile(Dir / "old.dat", History(P));
  RunResult Csv = RunIn(Dir.Path, "callstats", {"export", "--csv", "--time", "old.dat"});
  ASSERT_EQ(0, Csv.ExitCode) << Csv.Err;
  WriteFile(Board + "/in.csv", Csv.Out);

  mode_t Mask = umask(002);
  RunOptions Paused;
  Paused.Preload = FAULT_LIBRARY;
  Paused.Env = {"FAULT_PAUSE_TEMP_LOCK=1500"};
  Running Import;
  Start(Import, Board, "callstats", {"import", "--time", "in.csv", "stats.dat"}, Paused);
  bool Made = false;
  for (int Look = 0; Look < 2000 && !Made; ++Look) {
    Made = Exists(Board + "/.stats.dat.bbsgraph-tmp");
    if (!Made) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(Made) << "the import made no temporary file";
  RunResult Node = RunIn(Board, P.Name, {"lu", "out", "stats.dat"},
                         AsUser(kNodeB, kNodeB, {kGroup}));
  umask(Mask);
  RunResult Imported = Wait(Import);
  EXPECT_EQ(0, Node.ExitCode) << Node.Out;
  EXPECT_EQ(0, Imported.ExitCode) << Imported.Err;
  EXPECT_NE(std::string::npos, Imported.Out.find("the old file is stats.dat.bak"))
      << Imported.Out;
  EXPECT_TRUE(SameBytes(History(P), ReadFile(Board + "/stats.dat")));
  EXPECT_TRUE(SameBytes(FirstCalls(P, 1), Counts(P, ReadFile(Board + "/stats.dat.bak"))))
      << "the node's call is not in the file kept";
}

TEST(Locking, AStoppedNodeMakesTheOthersGiveUpNotHang) {
  REQUIRE_ROOT();
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    std::string Board = Folder(Dir, "board", 0, 0775);
    WriteFile(Board + "/stats.dat", History(P));
    Own(Board + "/stats.dat", kNodeA, kGroup, 0664);
    WriteFile(Board + "/lu", kCall);
    HeldNode A;
    ASSERT_TRUE(A.Begin(Board, P.Name, {"outA", "stats.dat"}, AsUser(kNodeA, kNodeA, {kGroup})));
    kill(A.Run.Pid, SIGSTOP);

    RunOptions Wait3 = AsUser(kNodeB, kNodeB, {kGroup});
    Wait3.Env = {"BBSGRAPH_LOCK_WAIT=3"};
    RunResult B = RunIn(Board, P.Name, {"lu", "outB", "stats.dat"}, Wait3);
    EXPECT_EQ(10, B.ExitCode) << B.Out;
    EXPECT_NE(std::string::npos,
              B.Out.find("Data file `STATS.DAT' stayed locked by another run; this call was not "
                         "stored!\n\n"))
        << B.Out;
    EXPECT_FALSE(Exists(Board + "/outB"));
    if (P.IsBranthol()) {
      RunOptions Root;
      Root.Env = {"BBSGRAPH_LOCK_WAIT=3"};
      RunResult Trim = RunIn(Board, "callstats", {"trim", "--keep-days=1", "stats.dat"}, Root);
      EXPECT_EQ(3, Trim.ExitCode);
      EXPECT_NE(std::string::npos, Trim.Err.find("stats.dat stayed locked by another run"))
          << Trim.Err;
      EXPECT_FALSE(Exists(Board + "/stats.dat.bak"));
    }
    EXPECT_TRUE(SameBytes(History(P), ReadFile(Board + "/stats.dat")));

    kill(A.Run.Pid, SIGCONT);
    RunResult ResA = A.Feed();
    EXPECT_EQ(0, ResA.ExitCode) << ResA.Out;
    EXPECT_TRUE(SameBytes(History(P, 1), ReadFile(Board + "/stats.dat")));
  }
}

std::vector<std::string> Temps(const std::string& Dir) {
  std::vector<std::string> Found;
  for (const std::string& Name : ListDir(Dir))
    if (Name.find(".bbsgraph-") != std::string::npos) Found.push_back(Name);
  return Found;
}

// Kills that land inside saves, in a folder the node may write but not
// list: each leaves at most one temporary file, the same one, and the next
// run removes it without listing the folder.
TEST(Locking, KillsInAFolderThatCannotBeListedLeaveAtMostOneTemporaryFile) {
  REQUIRE_ROOT();
  const std::string Old = ManyDays(100000);
  TempDir Dir;
  std::string Board = Folder(Dir, "board", 0, 0730);
  WriteFile(Board + "/lu", LastUserRecord(2026, 12, 16, 20, 0));
  std::mt19937 Random(2026);
  int Caught = 0;
  for (int Kill = 0; Kill < 6; ++Kill) {
    SCOPED_TRACE(Kill);
    WriteFile(Board + "/stats.dat", Old);
    Own(Board + "/stats.dat", kNodeA, kGroup, 0660);
    Running Run;
    Start(Run, Board, "branthol", {"lu", "out", "stats.dat"}, AsUser(kNodeB, kNodeB, {kGroup}));
    // The test, as root, may list the folder: kill the run once its save
    // has begun, at a moment a little later each time.
    bool Began = false;
    for (int Look = 0; Look < 100000 && !Began && StillRunning(Run); ++Look) {
      Began = !Temps(Board).empty();
      if (!Began) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(Random() % 3000));
    kill(Run.Pid, SIGKILL);
    Wait(Run);
    Caught += Began;
    EXPECT_LE(Temps(Board).size(), 1u) << "a kill leaves at most one temporary file";
    std::string After = ReadFile(Board + "/stats.dat");
    EXPECT_TRUE(After == Old || After.size() == Old.size() + 20) << "torn data file";
  }
  EXPECT_GT(Caught, 0) << "no kill landed inside a save";
  WriteFile(Board + "/stats.dat", Old);
  Own(Board + "/stats.dat", kNodeA, kGroup, 0660);
  RunResult R = RunIn(Board, "branthol", {"lu", "out", "stats.dat"},
                      AsUser(kNodeB, kNodeB, {kGroup}));
  EXPECT_EQ(0, R.ExitCode) << R.Out;
  EXPECT_EQ(std::vector<std::string>{}, Temps(Board));
  EXPECT_EQ(Old.size() + 20, ReadFile(Board + "/stats.dat").size());
}

TEST(Locking, NamesOfAnyLengthSave) {
  for (const Program& P : kPrograms) {
    SCOPED_TRACE(P.Name);
    TempDir Dir;
    WriteFile(Dir / "lu", kCall);
    // A display name of 250 bytes: its temporary name must be shortened.
    const std::string Display(250, 'v');
    // A data path near the longest the system takes.
    std::string Path;
    while (Dir.Path.size() + Path.size() < 3800) {
      Path += std::string(200, 'f') + "/";
      ASSERT_EQ(0, mkdir((Dir / Path).c_str(), 0755)) << Path.size();
    }
    Path += std::string(4080 - Dir.Path.size() - Path.size(), 'd');
    for (int Run = 0; Run < 2; ++Run) {
      RunResult R = RunIn(Dir.Path, P.Name, {"lu", Display, Path});
      EXPECT_EQ(0, R.ExitCode) << R.Out.substr(R.Out.size() > 300 ? R.Out.size() - 300 : 0);
    }
    EXPECT_TRUE(SameBytes(FirstCalls(P, 2), Counts(P, ReadFile(Dir / Path))));
    EXPECT_EQ((std::vector<std::string>{"ffffffff" + std::string(192, 'f'), "lu", Display}),
              ListDir(Dir.Path));
  }
}

// The folder's sync is the save's last step: when it fails, or when the
// folder cannot be opened and its file system's sync fails, the run does
// not end with 0.  The fault library fails every sync of a folder, so the
// test holds however many syncs of files come first.
TEST(Locking, AFailedFolderSyncIsAFailedSave) {
  REQUIRE_ROOT();
  for (const Program& P : kPrograms) {
    for (bool Listable : {true, false}) {
      SCOPED_TRACE(testing::Message() << P.Name << (Listable ? ", listable" : ", not listable"));
      TempDir Dir;
      std::string Board = Folder(Dir, "board", 0, Listable ? 0775 : 0730);
      WriteFile(Board + "/stats.dat", History(P));
      Own(Board + "/stats.dat", kNodeA, kGroup, 0664);
      WriteFile(Board + "/lu", kCall);
      RunOptions O = AsUser(kNodeB, kNodeB, {kGroup});
      O.Preload = FAULT_LIBRARY;
      O.Env = {"FAULT_FOLDER_SYNC=1"};
      RunResult R = RunIn(Board, P.Name, {"lu", "out", "stats.dat"}, O);
      EXPECT_EQ(160, R.ExitCode) << R.Out;
      EXPECT_NE(std::string::npos, R.Out.find("Runtime error 160 at ")) << R.Out;
    }
  }
}

// What a run does, as the system sees it: the new data is synced before
// its rename, nothing truncates or writes the live file, and the rename is
// made durable (a sync of the folder, or of its file system) before exit 0.
TEST(Locking, TraceShowsSavesDurableBeforeSuccess) {
  REQUIRE_ROOT();
  if (!HaveCommand("strace")) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  for (const Program& P : kPrograms) {
    for (bool Listable : {true, false}) {
      SCOPED_TRACE(testing::Message() << P.Name << (Listable ? ", listable" : ", not listable"));
      TempDir Dir;
      std::string Board = Folder(Dir, "board", 0, Listable ? 0775 : 0730);
      WriteFile(Board + "/stats.dat", History(P));
      Own(Board + "/stats.dat", kNodeA, kGroup, 0664);
      WriteFile(Board + "/lu", kCall);
      RunOptions O = AsUser(kNodeB, kNodeB, {kGroup});
      O.TracePath = Dir / "trace";
      // A leak check cannot run under a tracer; the sanitizer build's own.
      O.Env = {"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
      RunResult R = RunIn(Board, P.Name, {"lu", "out", "stats.dat"}, O);
      ASSERT_EQ(0, R.ExitCode) << R.Out << R.Err;
      std::vector<std::string> Lines;
      std::string Trace = ReadFile(Dir / "trace");
      for (std::size_t At = 0, End; At < Trace.size(); At = End + 1) {
        End = Trace.find('\n', At);
        if (End == std::string::npos) End = Trace.size();
        Lines.push_back(Trace.substr(At, End - At));
      }
      auto Find = [&](std::size_t From, auto Matches) {
        for (std::size_t I = From; I < Lines.size(); ++I)
          if (Matches(Lines[I])) return I;
        return Lines.size();
      };
      auto Has = [](const std::string& Line, const char* What) {
        return Line.find(What) != std::string::npos;
      };
      std::size_t Rename = Find(0, [&](const std::string& L) {
        return Has(L, "rename") && Has(L, "\"stats.dat\"") && Has(L, "= 0");
      });
      ASSERT_LT(Rename, Lines.size()) << Trace;
      // The temporary file is synced after its last write and before its rename.
      std::size_t LastWrite = 0, LastSync = 0;
      for (std::size_t I = 0; I < Rename; ++I) {
        if (Has(Lines[I], "pwrite64(")) LastWrite = I;
        if (Has(Lines[I], "fsync(")) LastSync = I;
      }
      EXPECT_GT(LastWrite, 0u) << Trace;
      EXPECT_GT(LastSync, LastWrite) << Trace;
      // The rename is made durable, by a sync of the folder or of its file
      // system, before the run ends with 0.
      std::size_t Exit = Find(Rename, [&](const std::string& L) { return Has(L, "exit_group(0)"); });
      std::size_t Durable =
          Listable ? Find(Find(Rename, [&](const std::string& L) {
                            return Has(L, "\".\", O_RDONLY") && Has(L, "O_DIRECTORY") &&
                                   !Has(L, "O_PATH");
                          }),
                          [&](const std::string& L) { return Has(L, "fsync("); })
                   : Find(Rename, [&](const std::string& L) { return Has(L, "syncfs("); });
      EXPECT_LT(Durable, Exit) << Trace;
      EXPECT_LT(Exit, Lines.size()) << Trace;
      EXPECT_EQ(std::string::npos, Trace.find("ftruncate(")) << "the live file was cut";
      EXPECT_EQ(std::string::npos, Trace.find("O_TRUNC")) << "a file was emptied";
    }
  }
}

// CORVELIN whose data file cannot be made for the save still shows the
// call, and says that it was not stored.
TEST(Locking, CorvelinWithNoFolderForItsDataFile) {
  TempDir Dir;
  WriteFile(Dir / "lu", kCall);
  RunResult R = RunIn(Dir.Path, "corvelin", {"lu", "out", "no/such/CORVELIN.DAT"});
  EXPECT_EQ(10, R.ExitCode) << R.Out;
  EXPECT_NE(std::string::npos, R.Out.find("Reading lastuser.bbs file `LU'\n"
                                          "Unable to save new stats to data file\n"
                                          "Writing output file `OUT'\n\n"))
      << R.Out;
  EXPECT_EQ((std::vector<std::string>{"lu", "out"}), ListDir(Dir.Path));
}

// An existing display file is refused when it holds what the programs read
// as statistics, told by the NUL bytes statistics hold and text never does.
TEST(Locking, DisplayRefusedOverStatisticsAndOnlyThere) {
  std::string DayWithTime = LE32(PackedDay(1993, 3, 5) | 0x0001) + std::string(16, '\1');
  std::string LongBlock = History(kPrograms[1]) + History(kPrograms[1]);
  struct Case {
    const char* Name;
    std::string Output;
    int ExitCode;
  } Cases[] = {
      {"a day with a time half that is not 0", DayWithTime, 12},
      {"a calls-by-time file longer than a block", LongBlock, 12},
      {"exactly a block", History(kPrograms[1]), 12},
      {"day records", History(kPrograms[0]) + History(kPrograms[0]), 12},
      {"an earlier display file", std::string(400, '\x0C') + "\x16\x01\x0F", 0},
      {"text of 20 bytes", "a screen of 20 bytes", 0},
      {"text of 196 bytes", std::string(196, 'x'), 0},
      {"an empty file", "", 0},
  };
  for (const Program& P : kPrograms) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(testing::Message() << P.Name << ", " << C.Name);
      TempDir Dir;
      WriteFile(Dir / "lu", kCall);
      WriteFile(Dir / "out", C.Output);
      RunResult R = RunIn(Dir.Path, P.Name, {"lu", "out"});
      EXPECT_EQ(C.ExitCode, R.ExitCode) << R.Out;
      std::string After = ReadFile(Dir / "out");
      EXPECT_TRUE(C.ExitCode == 12 ? After == C.Output : After.front() == '\x0C') << "display";
    }
  }
}

}  // namespace
