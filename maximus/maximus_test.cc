#include "maximus/maximus.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/testlib.h"

namespace {

// Reads Bytes as a last-caller file through both functions.
struct ReadResult {
  bool Opened = false, Whole = false;
  UserBbsRec UBR;
  Failure Fail;
};

ReadResult ReadRecord(const std::string& Bytes) {
  TempDir Dir;
  WriteFile(Dir / "lastuser.bbs", Bytes);
  File F;
  F.Name = Dir / "lastuser.bbs";
  ReadResult R;
  R.Opened = GetUserBbsLength(F, R.Fail);
  if (!R.Opened) return R;
  R.Whole = GetUserBbsRec(F, R.UBR, R.Fail);
  EXPECT_EQ(0, CloseFile(F));
  return R;
}

TEST(LastCaller, ReadsAndConverts) {
  std::string Rec = LastUserRecord(1993, 1, 1, 14, 30);
  ReadResult R = ReadRecord(Rec);
  ASSERT_TRUE(R.Opened);
  EXPECT_TRUE(R.Whole);
  EXPECT_EQ(240, UserBbsLength);
  EXPECT_EQ(0x1A2173C0u, R.UBR.LuDate);
  EXPECT_EQ("Test User", R.UBR.Name);
  EXPECT_EQ(12, R.UBR.Struct_Len);
}

TEST(LastCaller, FieldsAtTheirOffsets) {
  std::string Rec = LastUserRecord(1993, 1, 1, 14, 30);
  Rec.replace(0, 36, std::string(35, 'N') + '\0');             // name fills its slot
  Rec.replace(36, 36, std::string(36, 'C'));                   // city without a 0 byte
  Rec.replace(72, 6, std::string("Alias\0", 6));
  Rec.replace(93, 15, std::string(15, 'P'));                   // phone without a 0 byte
  Rec.replace(112, 7, std::string("secret\0", 7));
  ReadResult R = ReadRecord(Rec);
  ASSERT_TRUE(R.Whole);
  EXPECT_EQ(std::string(35, 'N'), R.UBR.Name);
  EXPECT_EQ(std::string(35, 'C'), R.UBR.City);
  EXPECT_EQ("Alias", R.UBR.Alias);
  EXPECT_EQ(std::string(14, 'P'), R.UBR.Phone);
  EXPECT_EQ("secret", R.UBR.Pwd);
}

TEST(LastCaller, StatedLengths) {
  struct Case {
    const char* Name;
    int StructLen;
    std::size_t FileSize;
    bool Whole;
    std::uint32_t LuDate;
  } Cases[] = {
      // Records that end before LuDate hold no moment: refused.
      {"nothing stated", 0, 240, false, 0},
      {"180 bytes end before LuDate", 9, 240, false, 0},
      {"200 bytes reach LuDate", 10, 240, true, 0x1A2173C0u},
      {"two records, first read", 12, 480, true, 0x1A2173C0u},
      {"460-byte record accepted", 23, 460, true, 0x1A2173C0u},
      {"460 stated, 300 there", 23, 300, false, 0},
      {"largest stated, 5100 there", 255, 5100, true, 0x1A2173C0u},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ReadResult R = ReadRecord(LastUserRecord(1993, 1, 1, 14, 30, 0, C.StructLen, C.FileSize));
    ASSERT_TRUE(R.Opened);
    EXPECT_EQ(C.StructLen * 20, UserBbsLength);
    EXPECT_EQ(C.Whole, R.Whole);
    EXPECT_EQ(C.LuDate, R.UBR.LuDate);
    if (!C.Whole) {
      EXPECT_EQ("", R.UBR.Name);
    }
  }
}

// The board's Unix build pads the record to 468 bytes: Struct_Len at 163,
// LuDate at 194; name and password stay where they were.
TEST(LastCaller, UnixLayout) {
  std::string Unix = UnixLastUserRecord(1993, 1, 1, 14, 30);
  Unix.replace(112, 7, std::string("secret\0", 7));
  std::string FullPhone = Unix;
  FullPhone.replace(144, 18, std::string(18, '9'));  // byte 161 is a digit
  std::string Packed480 = LastUserRecord(1993, 1, 1, 14, 30, 0, 23, 480);
  Packed480[163] = 23;  // by chance: byte 161 says 23, so packed
  std::string Old480 = LastUserRecord(1993, 1, 1, 14, 30, 0, 12, 480);
  Old480[163] = 23;     // byte 161 says 12, so packed
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Unix;
    int StructLen;
  } Cases[] = {
      {"Unix record", Unix, true, 23},
      {"Unix record with a full phone number", FullPhone, true, 23},
      {"Unix record with more behind it", Unix + std::string(100, 'x'), true, 23},
      {"packed 460 bytes, 23 at 163 too", Packed480, false, 23},
      {"packed 240 bytes, 23 at 163", Old480, false, 12},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ReadResult R = ReadRecord(C.Bytes);
    ASSERT_TRUE(R.Opened);
    EXPECT_EQ(C.Unix, UserBbsUnixLayout);
    EXPECT_EQ(C.StructLen * 20, UserBbsLength);
    EXPECT_TRUE(R.Whole);
    EXPECT_EQ(0x1A2173C0u, R.UBR.LuDate);
    EXPECT_EQ("Test User", R.UBR.Name);
    EXPECT_EQ(C.StructLen, R.UBR.Struct_Len);
    if (C.Bytes == Unix) {
      EXPECT_EQ("secret", R.UBR.Pwd);
    }
  }
}

TEST(LastCaller, MissingFileIsFalse) {
  TempDir Dir;
  File F;
  F.Name = Dir / "nothere.bbs";
  UserBbsLength = 77;
  Failure Fail;
  EXPECT_FALSE(GetUserBbsLength(F, Fail));
  EXPECT_FALSE(Fail);
  EXPECT_EQ(-1, F.Fd);
  EXPECT_EQ(77, UserBbsLength);
}

TEST(LastCaller, ShortFileFailsWithReadError) {
  // 239 bytes fail the run even though the record states only 180.
  ReadResult R = ReadRecord(LastUserRecord(1993, 1, 1, 14, 30, 0, 9, 239));
  EXPECT_FALSE(R.Opened);
  EXPECT_EQ(100, R.Fail.Code);
  EXPECT_STREQ("GetUserBbsLength", R.Fail.Where);
}

// A later board's 460-byte record cut at every length: under 240 bytes the
// run fails with 100; from 240 on the record is refused until it is whole.
TEST(LastCaller, EveryShorterLength) {
  const std::string Rec = LastUserRecord(1993, 1, 1, 14, 30, 0, 23, 460);
  for (std::size_t Len = 0; Len <= Rec.size(); ++Len) {
    SCOPED_TRACE(Len);
    ReadResult R = ReadRecord(Rec.substr(0, Len));
    if (Len < kUserBbsSize) {
      EXPECT_EQ(100, R.Fail.Code);
      continue;
    }
    ASSERT_TRUE(R.Opened);
    EXPECT_EQ(Len == Rec.size(), R.Whole);
    EXPECT_EQ(Len == Rec.size() ? 0x1A2173C0u : 0u, R.UBR.LuDate);
  }
}

// ReadLastCall closes the file on every way out, so that one process can
// read any number of last-caller files: cut short before the record (which
// once kept its descriptor open), ending before the moment, shorter than
// stated, whole, and missing.
TEST(LastCaller, ReadLastCallKeepsNoDescriptor) {
  TempDir Dir;
  const std::string Rec = LastUserRecord(1993, 1, 1, 14, 30, 0, 23, 460);
  const struct {
    std::string Bytes;
    LastCall::Outcome Is;
  } Cases[] = {
      {Rec.substr(0, 10), LastCall::Outcome::Failed},
      {LastUserRecord(1993, 1, 1, 14, 30, 0, 9, 240), LastCall::Outcome::Invalid},
      {Rec.substr(0, 300), LastCall::Outcome::Invalid},
      {Rec, LastCall::Outcome::Read},
  };
  auto LowestFree = [] {
    int Fd = dup(0);
    close(Fd);
    return Fd;
  };
  int Before = LowestFree();
  for (int Round = 0; Round < 200; ++Round)
    for (const auto& Case : Cases) {
      WriteFile(Dir / "lastus01.bbs", Case.Bytes);
      EXPECT_EQ(Case.Is, ReadLastCall(Dir / "lastus01.bbs").Is);
    }
  EXPECT_EQ(LastCall::Outcome::CannotOpen, ReadLastCall(Dir / "nothere.bbs").Is);
  EXPECT_EQ(Before, LowestFree());
}

}  // namespace
