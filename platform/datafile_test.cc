#include "platform/datafile.h"

#include <gtest/gtest.h>

#include "tests/testlib.h"

namespace {

// A calls-by-time block cut at every length: short of a whole block the
// load stops the run with 100, and a longer file gives its first block.
TEST(DataFileDeathTest, FirstBlockAtEveryShorterLength) {
  std::string Block(196, '\0');
  for (std::size_t I = 0; I < Block.size(); ++I) Block[I] = static_cast<char>(I);
  const std::string File = Block + std::string(196, '\x7F');
  for (std::size_t Len = 0; Len <= File.size(); ++Len) {
    SCOPED_TRACE(Len);
    TempDir Dir;
    WriteFile(Dir / "CORVELIN.DAT", File.substr(0, Len));
    DataFile D;
    ASSERT_EQ(DataOpen::Opened, OpenDataFile(D, Dir / "CORVELIN.DAT", false));
    if (Len < Block.size()) {
      EXPECT_EXIT(LoadFirst(D, Block.size(), "LoadCalls"), ::testing::ExitedWithCode(100), "");
    } else {
      LoadFirst(D, Block.size(), "LoadCalls");
      EXPECT_TRUE(SameBytes(Block, D.Old));
      EXPECT_EQ(Len, D.OldSize);
    }
    ReleaseDataFile(D);
  }
}

// What a save leaves in place of the old bytes, by the way it goes: through
// a new file, or in place where the folder refuses one.
TEST(DataFile, SaveWritesTheNewBytesWhicheverWayItGoes) {
  struct Case {
    const char* Name;
    std::string Old, New;
  } Cases[] = {
      {"one counter", std::string(40, '\1'), std::string(20, '\1') + "\2" + std::string(19, '\1')},
      {"a record appended", std::string(40, '\1'), std::string(40, '\1') + std::string(20, '\3')},
      {"a long file cut to a block", std::string(392, '\5'), std::string(196, '\5')},
      {"nothing changes", std::string(20, '\1'), std::string(20, '\1')},
  };
  for (const Case& C : Cases) {
    for (bool InPlace : {false, true}) {
      SCOPED_TRACE(testing::Message() << C.Name << (InPlace ? ", in place" : ", new file"));
      TempDir Dir;
      WriteFile(Dir / "D.DAT", C.Old);
      DataFile D;
      ASSERT_EQ(DataOpen::Opened, OpenDataFile(D, Dir / "D.DAT", false));
      LoadWhole(D, "Load");
      ASSERT_TRUE(BeginSave(D, "Save"));
      if (InPlace && !D.InPlace) {
        DropTemp(D.Temp);
        D.InPlace = true;
      }
      FinishSave(D, C.New, "Save");
      ReleaseDataFile(D);
      EXPECT_TRUE(SameBytes(C.New, ReadFile(Dir / "D.DAT")));
      EXPECT_EQ((std::vector<std::string>{"D.DAT"}), ListDir(Dir.Path));
    }
  }
}

}  // namespace
