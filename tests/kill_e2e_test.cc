// A save of a large data file killed at random moments: whatever the
// moment, the data file is the old one or the new one, whole, and the next
// run clears away what the killed one left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/e2e_util.h"

namespace {

constexpr int kDays = 1000000;
constexpr int kKills = 24;

std::string MillionDays() {
  std::string Bytes;
  Bytes.reserve(static_cast<std::size_t>(kDays) * 20);
  for (int I = 0; I < kDays; ++I) {
    Bytes += LE32(PackedDay(1980 + I / 372 % 128, 1 + I / 31 % 12, 1 + I % 31)) +
             LE16(static_cast<std::uint16_t>(I % 8)) +
             std::string(10, '\0') + LE32(I + 1 == kDays ? 0 : static_cast<std::uint32_t>(I + 2));
  }
  return Bytes;
}

bool IsTemp(const std::string& Name) {
  return Name.rfind(".BRANTHOL.DAT.bbsgraph-", 0) == 0 || Name.rfind(".out.bbsgraph-", 0) == 0;
}

TEST(Kills, SaveKilledAtRandomMomentsNeverTearsTheDataFile) {
  const std::string Old = MillionDays();
  const std::string Call = LastUserRecord(2026, 12, 16, 20, 0);

  // A run left alone gives the new file, and how long a run takes.
  TempDir CleanDir;
  WriteBytes(CleanDir / "BRANTHOL.DAT", Old);
  WriteBytes(CleanDir / "lu", Call);
  auto Began = std::chrono::steady_clock::now();
  ASSERT_EQ(0, RunIn(CleanDir.Path, "branthol", {"lu", "out"}).ExitCode);
  auto RunTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - Began);
  const std::string New = ReadBytes(CleanDir / "BRANTHOL.DAT");
  ASSERT_EQ(Old.size() + 20, New.size());

  std::mt19937 Random(1993);
  std::uniform_int_distribution<long> Moment(0, RunTime.count());
  int Olds = 0, News = 0, LeftTemps = 0;
  TempDir Dir;
  WriteBytes(Dir / "lu", Call);
  for (int Kill = 0; Kill < kKills; ++Kill) {
    SCOPED_TRACE(Kill);
    WriteBytes(Dir / "BRANTHOL.DAT", Old);
    Running Run;
    Start(Run, Dir.Path, "branthol", {"lu", "out"});
    std::this_thread::sleep_for(std::chrono::microseconds(Moment(Random)));
    kill(Run.Pid, SIGKILL);
    Wait(Run);
    std::string After = ReadBytes(Dir / "BRANTHOL.DAT");
    bool IsOld = After == Old, IsNew = After == New;
    EXPECT_TRUE(IsOld || IsNew) << "data file of " << After.size() << " bytes";
    Olds += IsOld;
    News += IsNew;
    for (const std::string& Name : ListDir(Dir.Path)) LeftTemps += IsTemp(Name);
  }
  std::printf("[ kills    ] %d kills in a run of %ld us: %d left the old file, %d the new one, "
              "%d temporary files left over\n",
              kKills, static_cast<long>(RunTime.count()), Olds, News, LeftTemps);

  // The next run, holding the lock, removes what killed saves left, and
  // nothing else.
  WriteBytes(Dir / "BRANTHOL.DAT", Old);
  WriteBytes(Dir / ".BRANTHOL.DAT.bbsgraph-abc123", "torn");
  WriteBytes(Dir / ".out.bbsgraph-XyZ789", "torn");
  ASSERT_EQ(0, RunIn(Dir.Path, "branthol", {"lu", "out"}).ExitCode);
  for (const std::string& Name : ListDir(Dir.Path)) EXPECT_FALSE(IsTemp(Name)) << Name;
  EXPECT_TRUE(ReadBytes(Dir / "BRANTHOL.DAT") == New);
}

// A run killed while it writes its display file: the count is already
// stored, at most one temporary file is left, and the next run removes it.
TEST(Kills, DisplayWriteKilledLeavesOneTemporaryFileForTheNextRun) {
  TempDir Dir;
  std::string Old = MillionDays().substr(0, 200000 * 20);
  Old.replace(Old.size() - 4, 4, LE32(0));
  WriteBytes(Dir / "lu", LastUserRecord(2026, 12, 16, 20, 0));
  bool Caught = false;
  for (int Try = 0; Try < 20 && !Caught; ++Try) {
    WriteBytes(Dir / "BRANTHOL.DAT", Old);
    Running Run;
    Start(Run, Dir.Path, "branthol", {"lu", "out"});
    // Watch for the display's temporary file and kill the run as it appears.
    for (int Look = 0; Look < 200000 && !Caught; ++Look) {
      for (const std::string& Name : ListDir(Dir.Path))
        Caught = Caught || Name.rfind(".out.bbsgraph-", 0) == 0;
      if (!Caught && waitpid(Run.Pid, nullptr, WNOHANG) != 0) break;
    }
    if (Caught) kill(Run.Pid, SIGKILL);
    Wait(Run);
  }
  ASSERT_TRUE(Caught) << "no run was caught writing its display file";
  int Temps = 0;
  for (const std::string& Name : ListDir(Dir.Path)) Temps += IsTemp(Name);
  EXPECT_EQ(1, Temps);
  EXPECT_EQ(Old.size() + 20, ReadBytes(Dir / "BRANTHOL.DAT").size()) << "the count was stored";

  ASSERT_EQ(0, RunIn(Dir.Path, "branthol", {"lu", "out"}).ExitCode);
  std::vector<std::string> Names = ListDir(Dir.Path);
  EXPECT_EQ((std::vector<std::string>{"BRANTHOL.DAT", "lu", "out"}), Names);
}

}  // namespace
