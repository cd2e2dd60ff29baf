// The save's ways as a run meets them, in process on a real folder, the
// refusals that decide them made by the seam of system calls: any user runs
// these.
#include "platform/save.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/sys.h"
#include "platform/walk.h"
#include "tests/testlib.h"

namespace {

// Puts the real calls back however a test ends.
struct RealCallsAfter {
  ~RealCallsAfter() { Sys = kRealSys; }
};

int RefusedRename(int, const char*, int, const char*, unsigned) {
  errno = EACCES;
  return -1;
}

// What a save of New under Name in Dir leaves, its rename refused as a
// sticky folder refuses another owner's file: the way it went, and its
// failure's run-time error number.
struct Outcome {
  SaveWay Way;
  int Code;
};
Outcome SaveWithRenameRefused(const TempDir& Dir, const std::string& Name, const std::string& New,
                              bool HadOld) {
  RealCallsAfter Restore;
  Walked W = WalkName(Dir / Name);
  struct stat Old {};
  if (HadOld) {
    EXPECT_EQ(0, lstat((Dir / Name).c_str(), &Old));
  }
  Save S;
  EXPECT_EQ(0, StartSave(S, W.Folder, W.Last, HadOld ? &Old : nullptr, false));
  EXPECT_EQ(SaveWay::NewFile, S.Way);
  PutAt(S, New.data(), New.size(), 0);
  Sys.RenameAt2 = RefusedRename;
  FolderSync Syncs;
  bool Raced = false;
  Failure Fail = EndSave(S, New.size(), Syncs, Raced);
  EXPECT_FALSE(Raced);
  CloseSave(S);
  DropRenames(Syncs);
  LetGoWalked(W);
  return {S.Way, Fail.Code};
}

// A rename the folder refuses after the temporary file is written: WayOf
// asked again puts the content over the old file where one stood, and with
// none there is no way; no temporary file is left either way.
TEST(Save, ARefusedRenameIsAskedOfWayOfAgain) {
  const struct {
    const char* Name;
    bool HadOld;
    SaveWay Way;
    int Code;
    const char* Left;  // the file's content after the save; null: no file
  } Cases[] = {
      {"an old file: the content goes over it", true, SaveWay::InPlace, 0, "the new content"},
      {"no old file: nothing to rewrite", false, SaveWay::Refused, 5, nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    if (C.HadOld) WriteFile(Dir / "calls.bbs", "the old content, longer than the new one");
    struct stat Before {};
    lstat((Dir / "calls.bbs").c_str(), &Before);
    Outcome O = SaveWithRenameRefused(Dir, "calls.bbs", "the new content", C.HadOld);
    EXPECT_EQ(C.Way, O.Way);
    EXPECT_EQ(C.Code, O.Code);
    EXPECT_EQ(std::vector<std::string>(C.Left ? 1 : 0, "calls.bbs"), ListDir(Dir.Path));
    if (!C.Left) continue;
    EXPECT_EQ(C.Left, ReadFile(Dir / "calls.bbs"));
    struct stat After {};
    ASSERT_EQ(0, lstat((Dir / "calls.bbs").c_str(), &After));
    EXPECT_EQ(Before.st_ino, After.st_ino);  // rewritten where it stood
  }
}

// A first save whose name another run filled meanwhile replaces nothing:
// it says it raced, and leaves that run's file and no temporary file.
TEST(Save, AFirstSaveNeverReplacesAFileMadeMeanwhile) {
  TempDir Dir;
  Walked W = WalkName(Dir / "calls.bbs");
  Save S;
  ASSERT_EQ(0, StartSave(S, W.Folder, W.Last, nullptr, true));
  EXPECT_EQ(SaveWay::NewFile, S.Way);
  const std::string Mine = "this run's count";
  PutAt(S, Mine.data(), Mine.size(), 0);
  WriteFile(Dir / "calls.bbs", "another run's count");
  FolderSync Syncs;
  bool Raced = false;
  EXPECT_FALSE(EndSave(S, Mine.size(), Syncs, Raced));
  EXPECT_TRUE(Raced);
  CloseSave(S);
  DropRenames(Syncs);
  LetGoWalked(W);
  EXPECT_EQ("another run's count", ReadFile(Dir / "calls.bbs"));
  EXPECT_EQ(std::vector<std::string>{"calls.bbs"}, ListDir(Dir.Path));
}

}  // namespace
