/*
 * Checks unpacking and packing against fixed 32-bit values, including fields no real date or time
 * could have.
 */
#include "platform/dostime.h"

#include <gtest/gtest.h>

namespace {

TEST(DosTime, UnpackTakesFieldsAsTheyAre) {
  DateTime DT = UnpackTime(0x1A2173C0u);
  EXPECT_EQ(1993, DT.Year);
  EXPECT_EQ(1, DT.Month);
  EXPECT_EQ(1, DT.Day);
  EXPECT_EQ(14, DT.Hour);
  EXPECT_EQ(30, DT.Min);
  EXPECT_EQ(0, DT.Sec);

  // No validity test: hour 31, minute 63, seconds field 31, month 15.
  DT = UnpackTime(0x01FFFFFFu);
  EXPECT_EQ(1980, DT.Year);
  EXPECT_EQ(15, DT.Month);
  EXPECT_EQ(31, DT.Day);
  EXPECT_EQ(31, DT.Hour);
  EXPECT_EQ(63, DT.Min);
  EXPECT_EQ(62, DT.Sec);
}

TEST(DosTime, PackIsTheReverseButDropsOddSeconds) {
  // The last value unpacks to month 0 and day 0, and must still pack back to 0.
  for (std::uint32_t P : {0x1A2173C0u, 0x00210000u, 0xFE3FBF7Du, 0u}) {
    SCOPED_TRACE(P);
    EXPECT_EQ(P, PackTime(UnpackTime(P)));
  }
  DateTime DT = UnpackTime(0x1A2173C0u);
  DT.Sec = 7;
  // 7 / 2 gives 3 in the seconds field, so the low byte goes from C0 to C3.
  EXPECT_EQ(0x1A2173C3u, PackTime(DT));
}

}  // namespace
