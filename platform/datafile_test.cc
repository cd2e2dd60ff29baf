#include "platform/datafile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "tests/testlib.h"

namespace {

// A calls-by-time block cut at every length: short of a whole block the
// load fails with 100, and a longer file gives its first block.
TEST(DataFile, FirstBlockAtEveryShorterLength) {
  std::string Block(196, '\0');
  for (std::size_t I = 0; I < Block.size(); ++I) Block[I] = static_cast<char>(I);
  const std::string File = Block + std::string(196, '\x7F');
  for (std::size_t Len = 0; Len <= File.size(); ++Len) {
    SCOPED_TRACE(Len);
    TempDir Dir;
    WriteFile(Dir / "CORVELIN.DAT", File.substr(0, Len));
    DataFile D;
    ASSERT_EQ(DataOpen::Opened, OpenDataFile(D, Dir / "CORVELIN.DAT", false));
    Failure Fail = LoadFirst(D, Block.size());
    if (Len < Block.size()) {
      EXPECT_EQ(100, Fail.Code);
    } else {
      EXPECT_FALSE(Fail);
      EXPECT_TRUE(SameBytes(Block, D.Bytes));
      EXPECT_EQ(Len, D.OldSize);
    }
    FolderSync Syncs;
    EXPECT_FALSE(ReleaseDataFile(D, Syncs));
  }
}

// What a save leaves in place of the old bytes after the run's changes, by
// the way it goes: through a new file, or in place where the folder refuses
// one (only the changed bytes written, a longer file cut to length).
TEST(DataFile, SaveWritesTheChangedBytesWhicheverWayItGoes) {
  struct Change {
    std::size_t Offset;
    std::string Bytes;
  };
  struct Case {
    const char* Name;
    std::string Old;
    std::size_t Load;  // bytes loaded; 0 loads the whole file
    std::vector<Change> Changes;
    std::string New;
  } Cases[] = {
      {"one counter", std::string(40, '\1'), 0, {{20, "\2"}},
       std::string(20, '\1') + "\2" + std::string(19, '\1')},
      {"a link slot and a record appended", std::string(40, '\1'), 0,
       {{36, std::string("\3\0\0\0", 4)}, {40, std::string(20, '\4')}},
       std::string(36, '\1') + std::string("\3\0\0\0", 4) + std::string(20, '\4')},
      {"a long file cut to its first block", std::string(392, '\5'), 196,
       {{0, std::string(196, '\6')}}, std::string(196, '\6')},
      {"the same span changed twice", std::string(20, '\1'), 0, {{4, "\2\2"}, {4, "\3"}},
       std::string(4, '\1') + "\3\2" + std::string(14, '\1')},
      {"nothing changes", std::string(20, '\1'), 0, {{0, "\1"}}, std::string(20, '\1')},
  };
  for (const Case& C : Cases) {
    for (bool InPlace : {false, true}) {
      SCOPED_TRACE(testing::Message() << C.Name << (InPlace ? ", in place" : ", new file"));
      TempDir Dir;
      WriteFile(Dir / "D.DAT", C.Old);
      // A second name sends the save in place.
      if (InPlace) {
        ASSERT_EQ(0, link((Dir / "D.DAT").c_str(), (Dir / "D2.DAT").c_str()));
      }
      DataFile D;
      ASSERT_EQ(DataOpen::Opened, OpenDataFile(D, Dir / "D.DAT", false));
      ASSERT_FALSE(C.Load > 0 ? LoadFirst(D, C.Load) : LoadWhole(D));
      for (const Change& Ch : C.Changes) ChangeBytes(D, Ch.Offset, Ch.Bytes);
      FolderSync Syncs;
      SaveRound Round = SaveGoingRound(D, Dir / "D.DAT", Syncs, "", nullptr, nullptr);
      EXPECT_EQ(SaveRound::End::Saved, Round.Is);
      EXPECT_EQ(InPlace ? SaveWay::InPlace : SaveWay::NewFile, D.S.Way);
      EXPECT_FALSE(ReleaseDataFile(D, Syncs));
      EXPECT_TRUE(SameBytes(C.New, ReadFile(Dir / "D.DAT")));
      if (InPlace) {
        EXPECT_TRUE(SameBytes(C.New, ReadFile(Dir / "D2.DAT")));
      }
      EXPECT_EQ(InPlace ? (std::vector<std::string>{"D.DAT", "D2.DAT"})
                        : (std::vector<std::string>{"D.DAT"}),
                ListDir(Dir.Path));
    }
  }
}

// Text is told from statistics by a NUL byte among the first 196 bytes.
TEST(DataFile, TextHasNoNulByteInItsFirstBlock) {
  const std::string Screen(400, '\x0C');
  struct Case {
    const char* Name;
    std::string Head;
    bool Text;
  } Cases[] = {
      {"empty: no file to refuse", "", false},
      {"one NUL byte", std::string(1, '\0'), false},
      {"a short text", "Calls/Day\r\n", true},
      {"a display", Screen, true},
      {"a NUL byte at the last place that counts", Screen.substr(0, 195) + '\0', false},
      {"a NUL byte past the first block", Screen.substr(0, 196) + '\0', true},
      {"a day record", std::string("\x65\x1A\0\0\1\0\2\0", 8) + std::string(12, '\0'), false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Text, HoldsText(C.Head.data(), C.Head.size()));
    TempDir Dir;
    WriteFile(Dir / "D.DAT", C.Head);
    DataFile D;
    ASSERT_EQ(DataOpen::Opened, OpenDataFile(D, Dir / "D.DAT", false));
    EXPECT_EQ(C.Text, DataHoldsText(D));
    DropDataFile(D);
  }
}

// Looking only, a file that the open would make is left unmade, and one
// whose folder is missing is refused as the open would refuse it.
TEST(DataFile, LookingOnlyMakesNothing) {
  TempDir Dir;
  DataFile D;
  EXPECT_EQ(DataOpen::Missing, OpenDataFile(D, Dir / "D.DAT", true, true));
  DropDataFile(D);
  EXPECT_EQ(std::vector<std::string>{}, ListDir(Dir.Path));
  EXPECT_EQ(DataOpen::Refused, OpenDataFile(D, Dir / "none/D.DAT", true, true));
  EXPECT_EQ(ENOENT, D.Refusal);
  DropDataFile(D);
  EXPECT_EQ(DataOpen::Refused, OpenDataFile(D, Dir / "none/D.DAT", true));
  EXPECT_EQ(ENOENT, D.Refusal);
  DropDataFile(D);
}

}  // namespace
