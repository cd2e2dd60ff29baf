/*
 * Checks the short-string helpers mainly through tables of cases aimed at their limits: the
 * 255-character cap, counts of zero or below, starts outside the text, and slots without a
 * terminator. In the table loops SCOPED_TRACE names the case that failed, so one loop can serve
 * many inputs.
 */
#include "strman/strman.h"

#include <gtest/gtest.h>

#include <cstring>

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

  // The zeros go in front of the whole printed number, sign included, so -5 in width 4 is 00-5. A
  // number wider than L keeps its digits, and a width of 0 or less adds nothing.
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
  // The bytes 0x81 and 0xE4 lie above ASCII and must come back unchanged.
  EXPECT_EQ("C:\\MAX\\LASTUS01.BBS 09/_-\x81\xE4", Upper("c:\\max\\lastus01.bbs 09/_-\x81\xE4"));
}

TEST(StrMan, WordsAndBlanks) {
  EXPECT_EQ("ab c ", NoLeadingSpaces(" \t ab c "));
  EXPECT_EQ("", NoLeadingSpaces(" \t  "));

  // First is what NextWord returns and Rest what DelNextWord leaves: blanks before the next word
  // go, those further on stay. The literal is split after \x01 because the hex escape would take
  // the b as another digit.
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

  // The name starts at 3 * Month - 2. Months 0 and -4 give -2 and -14, which Copy raises to 1,
  // hence Jan; month 13 gives 37, past the 36 characters, hence the empty text.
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
  // The slots holding text after a NUL state their length, because a plain literal would end at
  // that NUL.
  struct Case { const char* Name; std::string Slot; std::string Want; } Cases[] = {
      {"short name", std::string("Ann\0xyz", 7), "Ann"},
      {"empty", std::string("\0abc", 4), ""},
      {"fills slot", std::string(35, 'N') + std::string(1, '\0'), std::string(35, 'N')},
      {"no terminator keeps capacity", std::string(36, 'Q'), std::string(35, 'Q')},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The longest slot takes 36 of the 40 bytes, so the 0xEE behind it shows a write beyond its
    // end.
    std::uint8_t Buf[40];
    std::memset(Buf, 0xEE, sizeof Buf);
    std::memcpy(Buf, C.Slot.data(), C.Slot.size());
    CStringToPString(Buf, C.Slot.size());
    EXPECT_EQ(C.Want.size(), Buf[0]);
    EXPECT_EQ(C.Want, std::string(reinterpret_cast<char*>(Buf + 1), Buf[0]));
    EXPECT_EQ(0xEE, Buf[C.Slot.size()]) << "wrote past the slot";
  }
}

}  // namespace
