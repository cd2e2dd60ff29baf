/*
 * Checks the wrapping seconds count and the day index of the calendar against fixed figures. The
 * seconds tests pack their moments from six plain fields, and a month above 12 goes in on purpose.
 * The day index cases spell out the bits instead and are run in both directions.
 */
#include "strman/calendar.h"

#include <gtest/gtest.h>

#include "platform/dostime.h"

namespace {

std::uint32_t Packed(int Y, int Mo, int D, int H, int Mi, int S) {
  DateTime DT;
  DT.Year = static_cast<std::uint16_t>(Y);
  DT.Month = static_cast<std::uint16_t>(Mo);
  DT.Day = static_cast<std::uint16_t>(D);
  DT.Hour = static_cast<std::uint16_t>(H);
  DT.Min = static_cast<std::uint16_t>(Mi);
  DT.Sec = static_cast<std::uint16_t>(S);
  return PackTime(DT);
}

TEST(Calendar, SecondsSince1970From) {
  // 4107542400 is past 2^31 - 1, so the count wanted for 2100 is its signed reading, 4107542400 -
  // 2^32 = -187424896.
  struct Case { const char* Name; std::uint32_t P; std::int32_t Want; } Cases[] = {
      {"1980 start", 0x00210000u, 315532800},
      {"1980 March", Packed(1980, 3, 1, 0, 0, 0), 320716800},
      {"1993 summer", Packed(1993, 6, 15, 14, 30, 20), 740154620},
      {"2000 Feb has 29", Packed(2000, 3, 1, 0, 0, 0), 951868800},
      {"2100 Feb has 28", Packed(2100, 3, 1, 0, 0, 0), static_cast<std::int32_t>(4107542400u)},
      {"before the wrap", Packed(2038, 1, 19, 3, 14, 6), 2147483646},
      {"wraps negative", Packed(2038, 1, 19, 3, 14, 8), -2147483647 - 1},
      {"seconds field 29", Packed(1980, 1, 1, 0, 0, 58), 315532858},
      {"odd second lost", Packed(1980, 1, 1, 0, 0, 59), 315532858},
      // Month 14: twelve months of 1993 and then 30 days for month 13.
      {"month above 12", Packed(1993, 14, 1, 0, 0, 0), 725846400 + 365 * 86400 + 30 * 86400},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Want, SecondsSince1970From(C.P));
  }
}

TEST(Calendar, MonthLengthsThroughDifferences) {
  // Each month's length shows as the distance between its first day and the
  // next month's first day.
  const int Days1993[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // M stops at 11 because M + 1 must name a real month.
  for (int M = 1; M < 12; ++M) {
    SCOPED_TRACE(M);
    EXPECT_EQ(Days1993[M - 1] * 86400,
              SecondsSince1970From(Packed(1993, M + 1, 1, 0, 0, 0)) -
                  SecondsSince1970From(Packed(1993, M, 1, 0, 0, 0)));
  }
  EXPECT_EQ(29 * 86400, SecondsSince1970From(Packed(1996, 3, 1, 0, 0, 0)) -
                            SecondsSince1970From(Packed(1996, 2, 1, 0, 0, 0)));
}

TEST(Calendar, NowIsEven) {
  EXPECT_EQ(0, SecondsSince1970() % 2);
}

// The packed calendar's days by index, both ends and a leap day, there and
// back.
TEST(Calendar, PackedDayIndex) {
  // Bit 25 starts the years since 1980, bit 21 the month and bit 16 the day. Index 16130 is
  // 2024-02-29: 44 * 365 days, 11 earlier leap days and 59 days of 2024.
  struct Case { std::uint32_t Packed; long Index; } Cases[] = {
      {(0u << 25 | 1u << 21 | 1u << 16), 0},
      {(44u << 25 | 2u << 21 | 29u << 16), 16130},
      {(127u << 25 | 12u << 21 | 31u << 16), kPackedDays - 1},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(PackedDayIndex(C.Packed), C.Index);
    // The way back is exact because the time bits of these cases are zero.
    EXPECT_EQ(PackedOfDayIndex(C.Index), C.Packed);
  }
}

}  // namespace
