// Runs as an ordinary user, whom file permissions stop as they stop a board
// that does not run as root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/board.h"
#include "tests/e2e_util.h"

namespace {

// Checks how branthol and corvelin treat their data file when permissions get in the way. Each
// test, running as root, fills a temporary folder, hands the files to an unprivileged user through
// GiveToNobody, then runs the program under AsNobody. The files must exist before the hand-over,
// since chown and chmod act on them by name.
constexpr uid_t kNobody = 65534;

// A folder the ordinary user may enter; Files are given to that user with
// the modes asked for.
void GiveToNobody(const TempDir& Dir, std::initializer_list<std::pair<const char*, mode_t>> Files,
                  mode_t FolderMode) {
  for (auto [Name, Mode] : Files) {
    ASSERT_EQ(0, chown((Dir / Name).c_str(), kNobody, kNobody));
    ASSERT_EQ(0, chmod((Dir / Name).c_str(), Mode));
  }
  // The folder changes mode but not owner, so the last octal digit is what applies to the ordinary
  // user: 0555 forbids new names, 0777 allows them.
  ASSERT_EQ(0, chmod(Dir.Path.c_str(), FolderMode));
}

RunOptions AsNobody() {
  RunOptions O;
  O.AsNobody = true;
  return O;
}

TEST(Permissions, ReadOnlyFolderRewritesWritableFilesInPlace) {
  REQUIRE_ROOT();
  for (const char* Program : {"branthol", "corvelin"}) {
    SCOPED_TRACE(Program);
    TempDir Dir;
    std::string Data = std::string(Program) == "branthol" ? "BRANTHOL.DAT" : "CORVELIN.DAT";
    // Both layouts start with a four-byte packed date; the counters take 16 bytes for branthol,
    // 192 for corvelin.
    std::string Old = std::string(Program) == "branthol"
                          ? LE32(PackedDay(1993, 3, 15)) + std::string(16, '\0')
                          : LE32(PackedDay(1993, 3, 1)) + std::string(192, '\0');
    WriteFile(Dir / Data, Old);
    WriteFile(Dir / "lu", LastUserRecord(1993, 3, 15, 0, 10));
    // Made beforehand because the program cannot create a name in a 0555 folder.
    WriteFile(Dir / "out", "old screen");
    GiveToNobody(Dir, {{Data.c_str(), 0644}, {"lu", 0644}, {"out", 0644}}, 0555);
    RunResult R = RunIn(Dir.Path, Program, {"lu", "out"}, AsNobody());
    EXPECT_EQ(0, R.ExitCode) << R.Out;
    std::string New = ReadFile(Dir / Data);
    ASSERT_EQ(Old.size(), New.size());
    EXPECT_TRUE(SameBytes(LE16(1), New.substr(4, 2)));  // the 00:10 call, first counter
    EXPECT_NE(std::string::npos, ReadFile(Dir / "out").find("Created by"));
    // The exact listing also shows that no temporary file stays behind.
    EXPECT_EQ((std::vector<std::string>{Data, "lu", "out"}), ListDir(Dir.Path));
  }
}

TEST(Permissions, DataFileThatCannotBeReadIsNeverReplaced) {
  REQUIRE_ROOT();
  struct Case {
    const char* Program;
    const char* Data;
    int ExitCode;
    const char* Message;
  } Cases[] = {
      {"branthol", "BRANTHOL.DAT", 2, "Fata error creating data file `BRANTHOL.DAT'!\n"},
      {"corvelin", "CORVELIN.DAT", 10, "Unable to save new stats to data file\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Program);
    TempDir Dir;
    const std::string Old(196, '\x05');
    WriteFile(Dir / C.Data, Old);
    WriteFile(Dir / "lu", LastUserRecord(1993, 3, 15, 0, 10));
    // The open folder would permit swapping in a new file, so only the program's own refusal keeps
    // the old bytes.
    GiveToNobody(Dir, {{C.Data, 0200}, {"lu", 0644}}, 0777);  // write-only for its owner
    RunResult R = RunIn(Dir.Path, C.Program, {"lu", "out"}, AsNobody());
    EXPECT_EQ(C.ExitCode, R.ExitCode);
    EXPECT_NE(std::string::npos, R.Out.find(C.Message)) << R.Out;
    chmod((Dir / C.Data).c_str(), 0600);
    EXPECT_TRUE(SameBytes(Old, ReadFile(Dir / C.Data)));
  }
}

}  // namespace
