// Bad last-caller files fed to both programs: each gets its message and
// exit code, and a refused call leaves the data file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/e2e_util.h"

namespace {

std::string Stated(int StructLen, std::size_t Size = 240) {
  return LastUserRecord(1993, 3, 5, 14, 45, 0, StructLen, Size);
}

// Every text slot full to its last byte, with no 0 byte anywhere.
std::string NoTerminators() {
  std::string Rec(240, 'A');
  std::string Dated = Stated(12);
  Rec[161] = Dated[161];
  Rec.replace(192, 4, Dated.substr(192, 4));
  return Rec;
}

struct BadInput {
  const char* Name;
  std::string LastUser;  // kFolder for a folder, kAbsent for a missing folder
  int BrantholExit, CorvelinExit;
  const char* Message;  // the line that explains the exit, when it is not 0
};

TEST(BadInput, LastCallerFiles) {
  const BadInput Cases[] = {
      {"empty file", "", 100, 100, "Runtime error 100 at GetUserBbsLength."},
      {"239 bytes", Stated(12, 239), 100, 100, "Runtime error 100 at GetUserBbsLength."},
      // A record that ends before the call's moment holds no call to count.
      {"states 0 bytes", Stated(0), 3, 1, "or invalid format!"},
      {"states 180 bytes", Stated(9), 3, 1, "or invalid format!"},
      {"states 0 bytes, 467 of the Unix layout", Stated(0, 467).replace(163, 1, "\x17"), 3, 1,
       "or invalid format!"},
      {"states 200 bytes, reaching the moment", Stated(10), 0, 0, nullptr},
      {"states 260 bytes, holds 240", Stated(13), 3, 1, "or invalid format!"},
      {"states 5100 bytes, holds 240", Stated(255), 3, 1, "or invalid format!"},
      {"text slots without a 0 byte", NoTerminators(), 0, 0, nullptr},
      {"a folder", kFolder, 3, 1, "or invalid format!"},
      {"in a missing folder", kAbsent, 3, 1, "or invalid format!"},
  };
  for (const BadInput& C : Cases) {
    for (const char* Program : {"branthol", "corvelin"}) {
      SCOPED_TRACE(testing::Message() << C.Name << ", " << Program);
      bool Branthol = std::string(Program) == "branthol";
      // CORVELIN's display counts days from now, so its runs hold the clock.
      if (!Branthol && !HaveFakeTime()) continue;
      TempDir Dir;
      std::string Data = Branthol ? "BRANTHOL.DAT" : "CORVELIN.DAT";
      std::string Old = Branthol ? LE32(0x1A650000) + std::string(16, '\0')
                                 : LE32(0x1A650000) + std::string(192, '\x03');
      WriteFile(Dir / Data, Old);
      std::string LastUser = C.LastUser == kAbsent ? "no/such/lu" : "lu";
      if (C.LastUser == kFolder)
        mkdir((Dir / "lu").c_str(), 0755);
      else if (C.LastUser != kAbsent)
        WriteFile(Dir / "lu", C.LastUser);
      RunOptions Options;
      if (!Branthol) Options.FakeTime = "1993-03-05 20:00:00";
      RunResult R = RunIn(Dir.Path, Program, {LastUser, "out"}, Options);
      int Want = Branthol ? C.BrantholExit : C.CorvelinExit;
      EXPECT_EQ(Want, R.ExitCode);
      if (Want != 0) {
        EXPECT_NE(std::string::npos, R.Out.find(C.Message)) << R.Out << R.Err;
        EXPECT_TRUE(SameBytes(Old, ReadFile(Dir / Data)));
        EXPECT_FALSE(Exists(Dir / "out"));
      } else {
        EXPECT_NE(Old, ReadFile(Dir / Data)) << "the call was not counted";
        EXPECT_TRUE(Exists(Dir / "out"));
      }
    }
  }
}

}  // namespace
