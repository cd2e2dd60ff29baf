// Names as the walk gives them to every helper (platform/walk.h): a folder
// descriptor and a last part, also where the walk did not reach the folder.
#include "platform/io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/tempfile.h"
#include "platform/walk.h"
#include "tests/testlib.h"

namespace {

// The errno of open(2) of Path itself, as a helper that took the path
// would have opened it.
int ErrnoOfOpen(const std::string& Path, int Flags) {
  int Fd = open(Path.c_str(), Flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (Fd < 0) return errno;
  close(Fd);
  return 0;
}

int ErrnoOfLStat(const std::string& Path) {
  struct stat St {};
  return lstat(Path.c_str(), &St) == 0 ? 0 : errno;
}

// Every helper takes a folder descriptor and a last part from the walk,
// also where the walk did not reach the folder of the last part (a folder
// missing on the way, a file in its place, a name that is a folder): each
// open and look then fails, or goes, exactly as the path itself would.
TEST(WalkedName, OpensAndLooksAsItsPathWould) {
  TempDir Dir;
  WriteFile(Dir / "file", "x");
  ASSERT_EQ(0, mkdir((Dir / "folder").c_str(), 0755));
  const struct {
    const char* Name;
    int Flags;
    bool Reached;  // the walk found the folder that holds the last part
  } Cases[] = {
      {"file", O_RDWR, true},
      {"new", O_RDWR, true},
      {"new", O_RDWR | O_CREAT | O_EXCL, true},
      {"folder/new", O_RDWR, true},
      {"missing/new", O_RDWR, false},
      {"missing/new", O_RDWR | O_CREAT, false},
      {"file/new", O_RDWR, false},
      {"folder", O_RDWR, false},
      {"folder", O_RDONLY, false},
      {"folder/.", O_RDWR, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = Dir / C.Name;
    // Looked at before anything is made, then made by the helper and the
    // path in turn, each from where the other left nothing.
    const int LStatErr = ErrnoOfLStat(Path);
    Walked W = WalkName(Path);
    ASSERT_TRUE(W.Trusted);
    ASSERT_GE(W.Folder, 0);
    EXPECT_EQ(C.Reached, W.Last.find('/') == std::string::npos);
    struct stat St {};
    EXPECT_EQ(LStatErr, LStatIn(W.Folder, W.Last, St));
    int Fd = -1;
    const int HelperErr = OpenNoWaitIn(W.Folder, W.Last, C.Flags | O_NOFOLLOW, Fd);
    if (Fd >= 0) close(Fd);
    if (HelperErr == 0 && (C.Flags & O_CREAT)) unlink(Path.c_str());
    EXPECT_EQ(ErrnoOfOpen(Path, C.Flags | O_NOFOLLOW), HelperErr);
    if (C.Flags & O_CREAT) unlink(Path.c_str());
    LetGoWalked(W);
  }
}

// A file made beside a name whose folder the walk did not reach is refused
// as the path refuses it; beside a reached one, it may be made.
TEST(WalkedName, FileMakingIsRefusedAsItsPathWouldBe) {
  TempDir Dir;
  WriteFile(Dir / "file", "x");
  const struct {
    const char* Name;
    int Refusal;
  } Cases[] = {
      {"new", 0},
      {"missing/new", ENOENT},
      {"missing/deeper/new", ENOENT},
      {"file/new", ENOTDIR},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (Walked W : {WalkName(Dir / C.Name), WalkFolderOf(Dir / C.Name)}) {
      ASSERT_TRUE(W.Trusted);
      EXPECT_EQ(C.Refusal, FileMakingRefusal(W.Folder, W.Last));
      LetGoWalked(W);
    }
  }
}

}  // namespace
