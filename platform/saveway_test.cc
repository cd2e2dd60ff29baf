#include "platform/saveway.h"
#include "platform/tempfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Nodes 1001 and 1002 of a board, its operator 1003; root is 0.
constexpr uid_t kRoot = 0, kNodeA = 1001, kNodeB = 1002, kOperator = 1003;

TEST(SaveWay, WhenAStickyFolderRefusesTheRename) {
  const struct {
    mode_t FolderMode;
    uid_t FolderOwner, FileOwner, Me;
    bool Refused;
  } Cases[] = {
      {01777, kRoot, kNodeA, kNodeB, true},        // another node's file
      {01777, kRoot, kNodeB, kNodeB, false},       // the runner's own file
      {01777, kNodeB, kNodeA, kNodeB, false},      // the runner's own folder
      {01777, kOperator, kNodeA, kRoot, false},    // root
      {02775, kOperator, kNodeA, kNodeB, false},   // a group folder, not sticky
      {03775, kOperator, kNodeA, kNodeB, true},    // setgid and sticky
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << std::oct << C.FolderMode << std::dec << " " << C.FileOwner
                                    << " " << C.Me);
    EXPECT_EQ(C.Refused, RenameRefused(C.FolderMode, C.FolderOwner, C.FileOwner, C.Me));
  }
}

TEST(SaveWay, WhetherANewFileKeepsTheOthersAccess) {
  const gid_t Board = 2000, Own = 1002;
  const struct {
    uid_t NewOwner;
    gid_t NewGroup;
    mode_t OldMode, NewMode;
    bool Keeps;
  } Cases[] = {
      {kNodeA, Board, 0664, 0664, true},   // the same owner
      {kNodeB, Board, 0664, 0664, true},   // a new owner, the group may write
      {kNodeB, Board, 0644, 0644, false},  // a new owner, only the owner wrote
      {kNodeB, Board, 0666, 0666, true},   // everyone may write
      {kNodeA, Own, 0664, 0664, false},    // the group lost
      {kNodeA, Board, 0664, 0644, false},  // the mode lost
      {kNodeB, Board, 0440, 0440, true},   // a new owner, the group reads what the owner did
      {kNodeB, Board, 0642, 0642, false},  // the owner's read and write split between
                                           // the group and everyone: neither has both
      {kNodeB, Board, 0606, 0606, true},   // everyone may, the group may not
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.NewOwner << " " << C.NewGroup << " " << std::oct
                                    << C.OldMode << " " << C.NewMode);
    EXPECT_EQ(C.Keeps, KeepsAccess(kNodeA, Board, S_IFREG | C.OldMode, C.NewOwner, C.NewGroup,
                                   S_IFREG | C.NewMode));
  }
}

// Every fact against every outcome of a save's steps: the one rule of how
// a save goes, the refused rename included.
TEST(SaveWay, TheWayOfASave) {
  using W = SaveWay;
  using T = SaveStep;
  const struct {
    const char* Name;
    SaveFacts F;
    W NotTried, Made, WithoutAccess, Refused, Failed, RenameRefused;
  } Cases[] = {
      {"an old file, one name", {true, 1, false, false}, W::NewFile, W::NewFile, W::InPlace,
       W::InPlace, W::Refused, W::InPlace},
      {"no old file", {false, 1, false, false}, W::NewFile, W::NewFile, W::NewFile, W::Refused,
       W::Refused, W::Refused},
      {"a first save", {false, 1, false, false, true}, W::NewFile, W::NewFile, W::NewFile,
       W::Refused, W::Refused, W::Refused},
      // Never in place: what stands there another run made meanwhile.
      {"a first save finds a file of two names", {true, 2, true, false, true}, W::NewFile,
       W::NewFile, W::NewFile, W::Refused, W::Refused, W::Refused},
      {"two names", {true, 2, false, false}, W::InPlace, W::InPlace, W::InPlace, W::InPlace,
       W::InPlace, W::InPlace},
      {"a sticky folder refuses the rename", {true, 1, true, false}, W::InPlace, W::InPlace,
       W::InPlace, W::InPlace, W::InPlace, W::InPlace},
      {"an append-only folder", {true, 1, false, true}, W::InPlace, W::InPlace, W::InPlace,
       W::InPlace, W::InPlace, W::InPlace},
      {"an append-only folder, no old file", {false, 1, false, true}, W::Refused, W::Refused,
       W::Refused, W::Refused, W::Refused, W::Refused},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.NotTried, WayOf(C.F, T::NotTried));
    EXPECT_EQ(C.Made, WayOf(C.F, T::Made));
    EXPECT_EQ(C.WithoutAccess, WayOf(C.F, T::MadeWithoutAccess));
    EXPECT_EQ(C.Refused, WayOf(C.F, T::Refused));
    EXPECT_EQ(C.Failed, WayOf(C.F, T::Failed));
    EXPECT_EQ(C.RenameRefused, WayOf(C.F, T::RenameRefused));
  }
}

TEST(SaveWay, NewFilesInAGroupFolderStayTheGroups) {
  struct Case {
    mode_t Umask, Folder, Mode;
  } Cases[] = {
      {022, 02775, 0664}, {077, 02770, 0660}, {002, 02775, 0664}, {027, 02750, 0660},
      {022, 0775, 0644},  {077, 0700, 0600},  {0, 01777, 0666},  {066, 02770, 0660},
      {002, 0775, 0664},  {0777, 02775, 0060},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(NewFileMode(C.Umask, C.Folder), C.Mode)
        << std::oct << "umask " << C.Umask << ", folder " << C.Folder;
}

// What the check tells of the other nodes, over the facts of a folder and
// its file: what the README's folders (2775, umask 002) never show.
TEST(SaveWay, WhatAFolderTakesFromTheOtherNodes) {
  struct Case {
    const char* Name;
    mode_t Folder, Umask;
    bool FileStands;
    bool GroupCannotWrite, NoSetgid, UmaskTakesGroup;
  } Cases[] = {
      {"the README's folder", 02775, 002, false, false, false, false},
      {"the README's folder, umask 022", 02775, 022, false, false, false, false},
      {"no setgid bit", 0775, 002, false, false, true, false},
      {"no setgid bit, umask 022", 0775, 022, false, false, true, true},
      {"no setgid bit, umask 007", 0775, 007, false, false, true, false},
      {"no setgid bit, umask 077", 0775, 077, false, false, true, true},
      {"the group cannot write", 02755, 002, false, true, false, false},
      {"root's folder", 0755, 022, false, true, true, true},
      {"root's folder, the file stands", 0755, 022, true, false, false, false},
      {"no setgid bit, the file stands", 0775, 022, true, false, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    FolderSharing F = SharingOfFolder(C.Folder, C.Umask, C.FileStands);
    EXPECT_EQ(F.GroupCannotWrite, C.GroupCannotWrite);
    EXPECT_EQ(F.NoSetgid, C.NoSetgid);
    EXPECT_EQ(F.UmaskTakesGroup, C.UmaskTakesGroup);
  }
}

TEST(SaveWay, WhetherTheOtherNodesMayUpdateAFile) {
  constexpr gid_t Board = 2000, Node = 1001;
  struct Case {
    const char* Name;
    mode_t Mode;
    gid_t Group;
    mode_t Folder;
    FileSharing Is;
  } Cases[] = {
      {"the group's, in the README's folder", 0664, Board, 02775, FileSharing::Shared},
      {"0660", 0660, Board, 02775, FileSharing::Shared},
      {"made under umask 022", 0644, Board, 02775, FileSharing::GroupCannotReadWrite},
      {"the group may only write", 0624, Board, 02775, FileSharing::GroupCannotReadWrite},
      {"0600", 0600, Board, 02775, FileSharing::GroupCannotReadWrite},
      {"a node's own group, in a setgid folder", 0664, Node, 02775,
       FileSharing::NotTheFoldersGroup},
      {"a node's own group, no setgid folder to tell the board's", 0664, Node, 0775,
       FileSharing::Shared},
      {"0666 in root's folder", 0666, 0, 0755, FileSharing::Shared},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(SharingOfFile(C.Mode, C.Group, C.Folder, Board), C.Is);
  }
}

// The names made beside a file (its backups, its temporary file) fit the
// folder: a name too long for it is cut, and a hash of the whole base name
// keeps two long names that share their beginning apart.
TEST(SaveWay, NamesBesideAFileFitTheFolder) {
  const std::string B240(240, 'b'), B251(251, 'b'), B252(252, 'b'), B255(255, 'b');
  const struct {
    const char* Name;
    std::string Made;
    std::string Kept;    // the part of the base name kept, at the start
    std::string Suffix;  // what the name ends in
    std::size_t Size;
  } Cases[] = {
      {"a short name's backup", BackupNameFor("B.DAT", 0, 255), "B.DAT", ".bak", 9},
      {"its third backup", BackupNameFor("B.DAT", 2, 255), "B.DAT", ".bak.2", 11},
      {"240 bytes and .bak fit", BackupNameFor(B240, 0, 255), B240, ".bak", 244},
      {"251 bytes and .bak fit exactly", BackupNameFor(B251, 0, 255), B251, ".bak", 255},
      {"252 bytes and .bak do not", BackupNameFor(B252, 0, 255), B252.substr(0, 242), ".bak", 255},
      {"the longest name's second backup", BackupNameFor(B255, 1, 255), B255.substr(0, 240),
       ".bak.1", 255},
      {"a folder that takes 143 bytes", BackupNameFor(B240, 0, 143), B240.substr(0, 130), ".bak",
       143},
      {"a temporary name that fits", TempNameFor("B.DAT", 255), ".B.DAT", ".bbsgraph-tmp", 19},
      {"a temporary name that just fits", TempNameFor(B240, 255), "." + B240, ".bbsgraph-tmp",
       254},
      {"a temporary name cut", TempNameFor(B255, 255), "." + B255.substr(0, 232),
       ".bbsgraph-tmp", 255},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Size, C.Made.size()) << C.Made;
    EXPECT_EQ(0u, C.Made.rfind(C.Kept, 0)) << C.Made;
    ASSERT_GE(C.Made.size(), C.Suffix.size());
    EXPECT_EQ(C.Suffix, C.Made.substr(C.Made.size() - C.Suffix.size()));
    // Cut names carry the hash, "~" and eight hex digits, before the suffix.
    bool Cut = C.Made.size() != C.Kept.size() + C.Suffix.size();
    if (Cut) {
      EXPECT_EQ('~', C.Made[C.Kept.size()]) << C.Made;
    }
  }
  // Where another user's leftover holds the shared temporary name in a
  // sticky folder, a run takes a name of its own: the running user's.
  EXPECT_EQ(".B.DAT.bbsgraph-tmp-" + std::to_string(geteuid()), TempNameFor("B.DAT", 255, true));
  EXPECT_NE(TempNameFor("B.DAT", 255, true), TempNameFor("B.DAT", 255));
  std::string Other = B252;
  Other.back() = 'c';
  EXPECT_NE(BackupNameFor(B252, 0, 255), BackupNameFor(Other, 0, 255))
      << "two long names that differ only at the end";
  EXPECT_NE(BackupNameFor(B255, 1, 255), BackupNameFor(B255, 2, 255));
}

}  // namespace
