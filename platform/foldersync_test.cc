#include "platform/foldersync.h"
#include "platform/sys.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/testlib.h"

namespace {

// The folders synced through the table, and the one whose sync fails.
int FolderSyncs = 0;
ino_t Failing = 0;

int CountingFSync(int Fd) {
  struct stat St {};
  if (kRealSys.FStat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
    ++FolderSyncs;
    if (St.st_ino == Failing) {
      errno = EIO;
      return -1;
    }
  }
  return kRealSys.FSync(Fd);
}

// Notes a rename of a file in the folder Folder of Dir ("" notes none).
void Note(FolderSync& Syncs, const TempDir& Dir, const std::string& Folder) {
  if (Folder.empty()) return;
  int FolderFd = open((Dir / Folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int FileFd = open((Dir / (Folder + "/file")).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(FolderFd, 0);
  ASSERT_GE(FileFd, 0);
  NoteRename(Syncs, FolderFd, FileFd);
  close(FolderFd);
  close(FileFd);
}

// Two files' renames (a data file's, First, and its display's, Second):
// each folder is synced once, and a failed sync is charged to the file
// whose rename it would have made durable; in one folder, to First's.
TEST(FolderSync, EachFolderSyncedOnceAndItsFailureChargedToItsFile) {
  const struct Case {
    const char* Name;
    std::string First, Second;  // folders renamed in, "" for none
    std::string Fails;          // the folder whose sync fails
    int Syncs;
    bool FirstFails, SecondFails;
  } Cases[] = {
      {"one folder: one sync", "a", "a", "", 1, false, false},
      {"one folder, its sync failed: the first file's", "a", "a", "a", 1, true, false},
      {"two folders", "a", "b", "", 2, false, false},
      {"two folders, the first's failed", "a", "b", "a", 2, true, false},
      {"two folders, the second's failed", "a", "b", "b", 2, false, true},
      {"the first file saved in place, the second's folder failed", "", "a", "a", 1, false, true},
      {"the second file saved in place, the first's folder failed", "a", "", "a", 1, true, false},
      {"nothing renamed", "", "", "", 0, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    for (const char* F : {"a", "b"}) {
      ASSERT_EQ(0, mkdir((Dir / F).c_str(), 0755));
      WriteFile(Dir / (std::string(F) + "/file"), "x");
    }
    struct stat St {};
    Failing = !C.Fails.empty() && stat((Dir / C.Fails).c_str(), &St) == 0 ? St.st_ino : 0;
    FolderSyncs = 0;
    FolderSync First, Second;
    Note(First, Dir, C.First);
    Note(Second, Dir, C.Second);
    SysTable Counting = kRealSys;
    Counting.FSync = CountingFSync;
    Sys = Counting;
    int FirstErr = -1, SecondErr = -1;
    SyncFolders(First, Second, FirstErr, SecondErr);
    Sys = kRealSys;
    EXPECT_EQ(C.Syncs, FolderSyncs);
    EXPECT_EQ(C.FirstFails ? EIO : 0, FirstErr);
    EXPECT_EQ(C.SecondFails ? EIO : 0, SecondErr);
    EXPECT_EQ(-1, First.Folder);  // nothing held after
    EXPECT_EQ(-1, Second.Folder);
  }
}

// A rename noted in another folder than the one before syncs that one
// first; its failure is kept for the end, charged to the same renames.
TEST(FolderSync, AnEarlierFolderSyncedEarlyKeepsItsFailureForTheEnd) {
  TempDir Dir;
  for (const char* F : {"a", "b"}) {
    ASSERT_EQ(0, mkdir((Dir / F).c_str(), 0755));
    WriteFile(Dir / (std::string(F) + "/file"), "x");
  }
  struct stat St {};
  ASSERT_EQ(0, stat((Dir / "a").c_str(), &St));
  Failing = St.st_ino;
  FolderSyncs = 0;
  SysTable Counting = kRealSys;
  Counting.FSync = CountingFSync;
  FolderSync Syncs;
  Note(Syncs, Dir, "a");
  Sys = Counting;
  Note(Syncs, Dir, "b");
  int Err = SyncFolder(Syncs);
  Sys = kRealSys;
  EXPECT_EQ(2, FolderSyncs);
  EXPECT_EQ(EIO, Err);
}

}  // namespace
