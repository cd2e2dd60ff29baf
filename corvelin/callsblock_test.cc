/*
 * Checks the slot arithmetic at the edges of half hours and of the day, the limits of counting,
 * and the byte layout of an encoded block.
 */
#include "corvelin/callsblock.h"

#include <gtest/gtest.h>

#include "tests/testlib.h"

namespace {

std::uint32_t At(int Hour, int Min, int Sec = 0) {
  // The hour starts at bit 11 and the minute at bit 5, hence 2048 and 32; seconds are kept in
  // steps of two.
  return PackedDay(1993, 3, 5) |
         static_cast<std::uint32_t>(Hour * 2048 + Min * 32 + Sec / 2);
}

TEST(CallsBlock, SlotsOfTheDay) {
  struct Case { int Hour, Min, Sec, Slot; } Cases[] = {
      {0, 0, 0, 0}, {0, 29, 58, 0}, {0, 30, 0, 1}, {12, 0, 0, 24}, {14, 29, 58, 28},
      {14, 30, 0, 29}, {23, 59, 58, 47}, {24, 0, 0, -1}, {31, 59, 0, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Hour << ":" << C.Min << ":" << C.Sec);
    EXPECT_EQ(C.Slot, SlotOf(At(C.Hour, C.Min, C.Sec)));
  }
  // With all bits zero the hour and minute are 0, so it counts as midnight.
  EXPECT_EQ(0, SlotOf(0));  // a record that states no length
}

TEST(CallsBlock, CountingNeverLeavesTheCounters) {
  CallsBlock Calls;
  CountCall(Calls, At(25, 10));
  for (std::int32_t Count : Calls.CallData) EXPECT_EQ(0, Count);
  // At the largest signed value one more call must leave the counter as it is.
  Calls.CallData[47] = 2147483647;
  CountCall(Calls, At(23, 45));
  EXPECT_EQ(2147483647, Calls.CallData[47]);
  CountCall(Calls, At(14, 45));
  EXPECT_EQ(1, Calls.CallData[29]);
}

TEST(CallsBlock, EncodeAndDecode) {
  CallsBlock Calls;
  Calls.Since = 0x1A655283;  // 5 March 1993, 10:20:06
  Calls.CallData[0] = 1;
  Calls.CallData[29] = 0x01020304;
  Calls.CallData[47] = -1;
  std::string Bytes = EncodeCallsBlock(Calls);
  ASSERT_EQ(196u, Bytes.size());
  EXPECT_TRUE(SameBytes(std::string("\x83\x52\x65\x1A", 4), Bytes.substr(0, 4)));
  EXPECT_TRUE(SameBytes(LE32(1), Bytes.substr(4, 4)));
  // Counter k lies at 4 + 4 * k: 29 is at 120 and 47 at 192.
  EXPECT_TRUE(SameBytes(LE32(0x01020304), Bytes.substr(120, 4)));
  EXPECT_TRUE(SameBytes(LE32(0xFFFFFFFF), Bytes.substr(192, 4)));
  CallsBlock Back = DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Bytes.data()));
  EXPECT_EQ(Bytes, EncodeCallsBlock(Back));
}

}  // namespace
