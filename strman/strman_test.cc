#include "strman/strman.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dostime.h"
#include "strman/calendar.h"

namespace {

TEST(StrMan, Replicate) {
  struct Case { const char* Name; std::string C; int I; std::string Want; } Cases[] = {
      {"79 lines", "\xC4", 79, std::string(79, '\xC4')},
      {"o and blank", "o ", 12, "o o o o o o o o o o o o "},
      {"zero count", "x", 0, ""},
      {"negative count", "x", -3, ""},
      {"empty text", "", 10, ""},
      {"capped at 255", "x", 300, std::string(255, 'x')},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Want, Replicate(C.C, static_cast<std::int16_t>(C.I)));
  }
  // Two characters 128 times: the 255th character is the text's first.
  std::string Cut = Replicate("ab", 128);
  ASSERT_EQ(255u, Cut.size());
  EXPECT_EQ('a', Cut.back());
}

TEST(StrMan, LPadAndLZero) {
  EXPECT_EQ("       ", LPad("", 7));
  EXPECT_EQ("  abc", LPad("abc", 5));
  std::string Long(80, 'x');
  EXPECT_EQ(Long, LPad(Long, 79));
  EXPECT_EQ("abc", LPad("abc", 0));
  EXPECT_EQ("abc", LPad("abc", -4));

  struct Case { std::int32_t W, L; const char* Want; } Cases[] = {
      {7, 2, "07"}, {1993, 4, "1993"}, {12345, 4, "12345"}, {0, 0, "0"},
      {-5, 4, "00-5"}, {42, -1, "42"}, {-2147483647 - 1, 0, "-2147483648"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Want);
    EXPECT_EQ(C.Want, LZero(C.W, C.L));
  }
}

TEST(StrMan, UpperTouchesOnlyAsciiLetters) {
  EXPECT_EQ("/COMPRESSED", Upper("/compressed"));
  EXPECT_EQ("C:\\MAX\\LASTUS01.BBS 09/_-\x81\xE4", Upper("c:\\max\\lastus01.bbs 09/_-\x81\xE4"));
}

TEST(StrMan, WordsAndBlanks) {
  EXPECT_EQ("ab c ", NoLeadingSpaces(" \t ab c "));
  EXPECT_EQ("", NoLeadingSpaces(" \t  "));

  struct Case { const char* Name; std::string S, First, Rest; } Cases[] = {
      {"spaces before", "  LASTUSER.BBS OUT.BBS", "LASTUSER.BBS", "OUT.BBS"},
      {"tab then space", "one\ttwo three", "one", "two three"},
      {"space then tab", "one two\tthree", "one", "two\tthree"},
      {"no blanks", "WORD", "WORD", ""},
      {"empty", "", "", ""},
      {"blanks only", " \t ", "", ""},
      {"trailing blanks stay", "  A  B  ", "A", "B  "},
      {"control chars are word", "a\x01" "b c", "a\x01" "b", "c"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.First, NextWord(C.S));
    std::string Rest = C.S;
    DelNextWord(Rest);
    EXPECT_EQ(C.Rest, Rest);
  }
}

TEST(StrMan, MaxAndMonthNames) {
  EXPECT_EQ(5, Max(5, 5));
  EXPECT_EQ(0, Max(-1, 0));
  EXPECT_EQ(2147483647, Max(2147483647, -2147483647 - 1));

  struct Case { int Month; const char* Want; } Cases[] = {
      {1, "Jan"}, {2, "Feb"}, {12, "Dec"}, {0, "Jan"}, {-4, "Jan"}, {13, ""}, {15, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Month);
    EXPECT_EQ(C.Want, ThreeLetterMonthName(static_cast<std::int16_t>(C.Month)));
  }
}

TEST(StrMan, CopyFollowsSubstringRules) {
  EXPECT_EQ("bc", Copy("abcd", 2, 2));
  EXPECT_EQ("ab", Copy("abcd", -1, 2));
  EXPECT_EQ("", Copy("abcd", 5, 1));
  EXPECT_EQ("cd", Copy("abcd", 3, 99));
  EXPECT_EQ("", Copy("abcd", 1, -1));
}

TEST(StrMan, CStringToPString) {
  struct Case { const char* Name; std::string Slot; std::string Want; } Cases[] = {
      {"short name", std::string("Ann\0xyz", 7), "Ann"},
      {"empty", std::string("\0abc", 4), ""},
      {"fills slot", std::string(35, 'N') + std::string(1, '\0'), std::string(35, 'N')},
      {"no terminator keeps capacity", std::string(36, 'Q'), std::string(35, 'Q')},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::uint8_t Buf[40];
    std::memset(Buf, 0xEE, sizeof Buf);
    std::memcpy(Buf, C.Slot.data(), C.Slot.size());
    CStringToPString(Buf, C.Slot.size());
    EXPECT_EQ(C.Want.size(), Buf[0]);
    EXPECT_EQ(C.Want, std::string(reinterpret_cast<char*>(Buf + 1), Buf[0]));
    EXPECT_EQ(0xEE, Buf[C.Slot.size()]) << "wrote past the slot";
  }
}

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
  struct Case { std::uint32_t Packed; long Index; } Cases[] = {
      {(0u << 25 | 1u << 21 | 1u << 16), 0},
      {(44u << 25 | 2u << 21 | 29u << 16), 16130},
      {(127u << 25 | 12u << 21 | 31u << 16), kPackedDays - 1},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(PackedDayIndex(C.Packed), C.Index);
    EXPECT_EQ(PackedOfDayIndex(C.Index), C.Packed);
  }
}

}  // namespace
