#include "branthol/stats.h"

#include <gtest/gtest.h>

#include "tests/testlib.h"

namespace {

std::uint32_t Call(int Y, int M, int D, int H, int Mi = 0) {
  return PackedDay(Y, M, D) | static_cast<std::uint32_t>(H * 2048 + Mi * 32);
}

std::vector<int> Counts(const Stats& S) {
  std::vector<int> C;
  for (int B = 0; B < kBlocks; ++B) C.push_back(S.*kBlockField[B]);
  return C;
}

TEST(Stats, EachHourFallsInItsBlock) {
  for (int Hour = 0; Hour < 24; ++Hour) {
    SCOPED_TRACE(Hour);
    std::vector<Stats> List;
    CountCall(List, Call(1993, 3, 15, Hour, 59));
    ASSERT_EQ(1u, List.size());
    EXPECT_EQ(PackedDay(1993, 3, 15), List[0].Date);
    std::vector<int> Want(6, 0);
    Want[Hour / 4] = 1;
    EXPECT_EQ(Want, Counts(List[0]));
  }
}

TEST(Stats, NewRecordOnlyWhenTheLastDayDiffers) {
  std::vector<Stats> List;
  CountCall(List, Call(1993, 3, 15, 10));
  CountCall(List, Call(1993, 3, 15, 11));  // same day: same record
  EXPECT_EQ(1u, List.size());
  EXPECT_EQ(2, List[0].From8Til11);
  CountCall(List, Call(1993, 3, 16, 1));
  CountCall(List, Call(1993, 3, 15, 1));   // an earlier day is appended again
  ASSERT_EQ(3u, List.size());
  EXPECT_EQ(PackedDay(1993, 3, 15), List[2].Date);
}

TEST(Stats, OddRecordsAndCounters) {
  // A stored day with a time half never matches a day key.
  std::vector<Stats> List(1);
  List[0].Date = PackedDay(1993, 3, 15) | 1;
  CountCall(List, Call(1993, 3, 15, 5));
  EXPECT_EQ(2u, List.size());

  // Hour 24 or more: the new day is recorded, nothing is counted.
  CountCall(List, Call(1993, 3, 17, 24));
  ASSERT_EQ(3u, List.size());
  EXPECT_EQ(std::vector<int>(6, 0), Counts(List[2]));
  CountCall(List, Call(1993, 3, 17, 31));
  EXPECT_EQ(3u, List.size());

  // A full counter stays full rather than wrapping to nothing.
  List.back().From20Til23 = 0xFFFF;
  CountCall(List, Call(1993, 3, 17, 23));
  EXPECT_EQ(0xFFFF, List.back().From20Til23);
}

TEST(Stats, EncodeDecodeRoundTrip) {
  std::vector<Stats> List(3);
  List[0].Date = PackedDay(1993, 3, 15);
  List[0].From0Til3 = 1;
  List[0].From20Til23 = 0xABCD;
  List[1].Date = PackedDay(1993, 3, 16);
  List[2].Date = PackedDay(2107, 12, 31);
  List[2].From12Til15 = 7;
  std::string Bytes = EncodeStats(List);
  ASSERT_EQ(60u, Bytes.size());
  // Date, six counters, link to the next record's number (0 for the last).
  EXPECT_TRUE(SameBytes(LE32(PackedDay(1993, 3, 15)) + LE16(1) + LE16(0) + LE16(0) + LE16(0) +
                            LE16(0) + LE16(0xABCD) + LE32(2),
                        Bytes.substr(0, 20)));
  EXPECT_TRUE(SameBytes(LE32(0), Bytes.substr(56, 4)));
  EXPECT_NE(LE32(0), Bytes.substr(36, 4));

  std::vector<Stats> Back;
  EXPECT_TRUE(DecodeStats(Bytes, Back));
  EXPECT_EQ(Bytes, EncodeStats(Back));
}

TEST(Stats, PartialRecordIsRefusedAtEveryShorterLength) {
  std::vector<Stats> List(2);
  std::string Bytes = EncodeStats(List);
  for (std::size_t Len = 0; Len < Bytes.size(); ++Len) {
    SCOPED_TRACE(Len);
    std::vector<Stats> Back;
    EXPECT_EQ(Len % 20 == 0, DecodeStats(Bytes.substr(0, Len), Back));
    EXPECT_EQ(Len / 20, Back.size());
  }
}

}  // namespace
