// The harness that runs the programs as a board's node users: what such a
// run must load reaches it wherever the build lies, and a run that went
// without a library its test preloads fails that test with the loader's
// own words, rather than passing for a run that tried what the test meant.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/board.h"
#include "tests/e2e_util.h"

namespace {

// The fault library as the build left it, or copied into a folder that
// only root may enter (as the build folder of a clone in `mktemp -d` is).
struct FaultLibraryPlace {
  const char* Name;
  bool Private;
};

TEST(Harness, ANodeUsersRunLoadsTheFaultLibraryWhereverTheBuildLies) {
  REQUIRE_ROOT();
  const FaultLibraryPlace Places[] = {
      {"the build folder", false},
      {"a folder only root may enter", true},
  };
  for (const FaultLibraryPlace& Place : Places) {
    SCOPED_TRACE(Place.Name);
    TempDir Dir;
    std::string Library = FAULT_LIBRARY;
    if (Place.Private) {
      std::string Hidden = MakeFolder(Dir, "private", 0, 0, 0700);
      Library = Hidden + "/" + std::filesystem::path(Library).filename().string();
      std::filesystem::copy_file(FAULT_LIBRARY, Library);
    }
    std::string Board = MakeFolder(Dir, "board", kNodeA, kGroup, 0755);
    WriteFile(Board + "/lu", kCall);
    RunOptions O = AsUser(kNodeA, kGroup, {kGroup});
    O.Preload = Library;
    // The run's first lock fails: only a run that loaded the library stops
    // at it.
    O.Env = {"FAULT_OP=lock", "FAULT_AT=1"};
    RunResult R = RunIn(Board, "branthol", {"lu", "out", "stats.dat"}, O);
    EXPECT_EQ(161, R.ExitCode) << R.Out << R.Err;
    EXPECT_NE(std::string::npos, R.Out.find("Runtime error 161 at LockDataFile.\n")) << R.Out;
  }
}

// Any user: a library that is not there is ignored by the loader, and the
// run's test fails, naming it.
TEST(Harness, ARunWithoutItsPreloadedLibraryFailsItsTest) {
  TempDir Dir;
  WriteFile(Dir / "lu", kCall);
  RunOptions O;
  O.Preload = Dir / "absent.so";
  EXPECT_NONFATAL_FAILURE(RunIn(Dir.Path, "branthol", {"lu", "out", "stats.dat"}, O),
                          "absent.so' from LD_PRELOAD cannot be preloaded");
}

}  // namespace
