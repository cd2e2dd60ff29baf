// Saves killed at random moments inside them: whatever the moment, the data
// file is the old one or the new one, whole, and the next run clears away
// what the killed one left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/e2e_util.h"

namespace {

constexpr int kKills = 24;
// How often the folder is looked at while a run is watched.
constexpr std::chrono::microseconds kLook(50);

bool IsTemp(const std::string& Name) {
  return Name.rfind(".BRANTHOL.DAT.bbsgraph-", 0) == 0 || Name.rfind(".out.bbsgraph-", 0) == 0;
}

bool HasTempOf(const std::string& Dir, const std::string& Prefix) {
  for (const std::string& Name : ListDir(Dir))
    if (Name.rfind(Prefix, 0) == 0) return true;
  return false;
}

// Waits until the run's temporary data file appears, or the run ends.
bool SaveBegins(const Running& Run, const std::string& Dir) {
  while (!HasTempOf(Dir, ".BRANTHOL.DAT.bbsgraph-")) {
    if (waitpid(Run.Pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(kLook);
  }
  return true;
}

TEST(Kills, SaveKilledAtRandomMomentsNeverTearsTheDataFile) {
  const std::string Old = ManyDays(100000);
  const std::string Call = LastUserRecord(2026, 12, 16, 20, 0);

  // A run left alone gives the new file, and how long its save takes: from
  // the temporary file's appearance to its rename.
  TempDir CleanDir;
  WriteFile(CleanDir / "BRANTHOL.DAT", Old);
  WriteFile(CleanDir / "lu", Call);
  Running Clean;
  Start(Clean, CleanDir.Path, "branthol", {"lu", "out"});
  ASSERT_TRUE(SaveBegins(Clean, CleanDir.Path));
  auto Began = std::chrono::steady_clock::now();
  while (HasTempOf(CleanDir.Path, ".BRANTHOL.DAT.bbsgraph-")) std::this_thread::sleep_for(kLook);
  auto SaveTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - Began);
  ASSERT_EQ(0, Wait(Clean).ExitCode);
  const std::string New = ReadFile(CleanDir / "BRANTHOL.DAT");
  ASSERT_EQ(Old.size() + 20, New.size());

  std::mt19937 Random(1993);
  // Up to twice the save: some kills land after the rename, in the display.
  std::uniform_int_distribution<long> Moment(0, 2 * SaveTime.count());
  int Olds = 0, News = 0, LeftTemps = 0;
  TempDir Dir;
  WriteFile(Dir / "lu", Call);
  for (int Kill = 0; Kill < kKills; ++Kill) {
    SCOPED_TRACE(Kill);
    WriteFile(Dir / "BRANTHOL.DAT", Old);
    Running Run;
    Start(Run, Dir.Path, "branthol", {"lu", "out"});
    if (SaveBegins(Run, Dir.Path)) {
      std::this_thread::sleep_for(std::chrono::microseconds(Moment(Random)));
      kill(Run.Pid, SIGKILL);
    }
    Wait(Run);
    std::string After = ReadFile(Dir / "BRANTHOL.DAT");
    bool IsOld = After == Old, IsNew = After == New;
    EXPECT_TRUE(IsOld || IsNew) << "data file of " << After.size() << " bytes";
    Olds += IsOld;
    News += IsNew;
    int Temps = 0;
    for (const std::string& Name : ListDir(Dir.Path)) Temps += IsTemp(Name);
    EXPECT_LE(Temps, 1) << "a kill leaves at most one temporary file";
    LeftTemps += Temps;
  }
  std::printf("[ kills    ] %d kills inside a save of %ld us: %d left the old file, %d the new "
              "one, %d temporary files left over\n",
              kKills, static_cast<long>(SaveTime.count()), Olds, News, LeftTemps);

  // The next run, holding the lock, removes what killed saves left, and
  // nothing else.
  WriteFile(Dir / "BRANTHOL.DAT", Old);
  WriteFile(Dir / ".BRANTHOL.DAT.bbsgraph-tmp", "torn");
  WriteFile(Dir / ".out.bbsgraph-tmp", "torn");
  ASSERT_EQ(0, RunIn(Dir.Path, "branthol", {"lu", "out"}).ExitCode);
  for (const std::string& Name : ListDir(Dir.Path)) EXPECT_FALSE(IsTemp(Name)) << Name;
  EXPECT_TRUE(ReadFile(Dir / "BRANTHOL.DAT") == New);
}

// A run killed while it writes its display file: the count is already
// stored, at most one temporary file is left, and the next run removes it.
TEST(Kills, DisplayWriteKilledLeavesOneTemporaryFileForTheNextRun) {
  TempDir Dir;
  const std::string Old = ManyDays(100000);
  WriteFile(Dir / "lu", LastUserRecord(2026, 12, 16, 20, 0));
  bool Caught = false;
  for (int Try = 0; Try < 20 && !Caught; ++Try) {
    WriteFile(Dir / "BRANTHOL.DAT", Old);
    Running Run;
    Start(Run, Dir.Path, "branthol", {"lu", "out"});
    // Watch for the display's temporary file and kill the run as it appears.
    for (int Look = 0; Look < 200000 && !Caught; ++Look) {
      for (const std::string& Name : ListDir(Dir.Path))
        Caught = Caught || Name.rfind(".out.bbsgraph-", 0) == 0;
      if (!Caught && waitpid(Run.Pid, nullptr, WNOHANG) != 0) break;
      if (!Caught) std::this_thread::sleep_for(kLook);
    }
    if (Caught) kill(Run.Pid, SIGKILL);
    Wait(Run);
  }
  ASSERT_TRUE(Caught) << "no run was caught writing its display file";
  int Temps = 0;
  for (const std::string& Name : ListDir(Dir.Path)) Temps += IsTemp(Name);
  EXPECT_EQ(1, Temps);
  EXPECT_EQ(Old.size() + 20, ReadFile(Dir / "BRANTHOL.DAT").size()) << "the count was stored";

  ASSERT_EQ(0, RunIn(Dir.Path, "branthol", {"lu", "out"}).ExitCode);
  std::vector<std::string> Names = ListDir(Dir.Path);
  EXPECT_EQ((std::vector<std::string>{"BRANTHOL.DAT", "lu", "out"}), Names);
}

}  // namespace
