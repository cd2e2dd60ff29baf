/*
 * Checks the display file byte for byte and the rows it fills on screen. The byte tests hand Stats
 * lists to BuildBbsFile and compare the result with a display built from the bars and totals each
 * case expects. The row test packs its lists with EncodeStats first, because DisplayRows takes
 * packed records.
 */
#include "branthol/bbsfile.h"

#include <gtest/gtest.h>

#include "tests/testlib.h"
#include "tests/expected.h"

namespace {

using namespace expected;

// The counts add up to 11, the total the line must show; the first and last blocks stay 0 and draw
// no bar.
Stats March15() {
  Stats S;
  S.Date = PackedDay(1993, 3, 15);
  S.From4Til7 = 1;
  S.From8Til11 = 3;
  S.From12Til15 = 2;
  S.From16Til19 = 5;
  return S;
}

TEST(BbsFile, WholeFileForOneDay) {
  std::string Bars[6] = {"", Blocks(1), Blocks(3), Blocks(2), Blocks(5), ""};
  EXPECT_TRUE(SameBytes(BrantholDisplay(BrantholDay("03-15-93", Bars, 11)),
                        BuildBbsFile({March15()}, false)));
}

TEST(BbsFile, CompressedHalvesBars) {
  // Counts 1, 3 and 5 leave 0, 1 and 2 full blocks plus a half block, and 2 leaves one full block;
  // the total stays 11, since only bars are halved.
  std::string Bars[6] = {"", "\xDD", Blocks(1) + "\xDD", Blocks(1), Blocks(2) + "\xDD", ""};
  EXPECT_TRUE(SameBytes(BrantholDisplay(BrantholDay("03-15-93", Bars, 11)),
                        BuildBbsFile({March15()}, true)));

  Stats Seven;  // date 0 shows as 00-00-80
  Seven.From0Til3 = 7;
  std::string SevenBars[6] = {Blocks(3) + "\xDD", "", "", "", "", ""};
  EXPECT_TRUE(SameBytes(BrantholDisplay(BrantholDay("00-00-80", SevenBars, 7)),
                        BuildBbsFile({Seven}, true)));
}

TEST(BbsFile, BarsAreNeverClippedAndEveryRecordGetsALine) {
  // The same date stands twice, with another between, and must give two lines; 311 is March15's 11
  // calls plus 300.
  Stats Busy = March15();
  Busy.From20Til23 = 300;
  Stats Empty;  // date 0, all counters 0
  std::string BusyBars[6] = {"", Blocks(1), Blocks(3), Blocks(2), Blocks(5), Blocks(300)};
  std::string NoBars[6] = {"", "", "", "", "", ""};
  std::string Lines = BrantholDay("03-15-93", BusyBars, 311) +
                      BrantholDay("00-00-80", NoBars, 0) + BrantholDay("03-15-93", BusyBars, 311);
  EXPECT_TRUE(SameBytes(BrantholDisplay(Lines), BuildBbsFile({Busy, Empty, Busy}, false)));
}

TEST(BbsFile, YearsACenturyApartShowAlike) {
  Stats Day;
  // 2107 is the last year a DOS date holds (1980 + 127), and 2107 % 100 prints as 07, just as 2007
  // would.
  Day.Date = PackedDay(2107, 12, 31);
  Day.From0Til3 = 65535;
  std::string Bars[6] = {Blocks(65535), "", "", "", "", ""};
  EXPECT_TRUE(SameBytes(BrantholDisplay(BrantholDay("12-31-07", Bars, 65535)),
                        BuildBbsFile({Day}, false)));
}

// The rows a display takes on a caller's 80-column screen: seven beside the
// days, and for each day's line (date, blank, bars, blank, total) one row
// for each 80 columns begun, and one more where it fills the last.
TEST(BbsFile, DisplayRowsCountWrappedLines) {
  // Odd moves calls from the last block to the first without changing the total. Compressed,
  // Day(128, 1) draws 1 and 64 columns, 78 with the 13 for date, blanks and total.
  auto Day = [](int Calls, int Odd = 0) {
    Stats S;
    S.Date = PackedDay(2026, 11, 1);
    S.From0Til3 = static_cast<std::uint16_t>(Odd);
    S.From20Til23 = static_cast<std::uint16_t>(Calls - Odd);
    return S;
  };
  struct Case {
    const char* Name;
    std::vector<Stats> Days;
    bool Compressed;
    std::size_t Shown;  // /DAYS:n, 0 for all
    std::size_t Rows;
  } Cases[] = {
      {"no day", {}, false, 0, 7},
      {"one quiet day", {Day(1)}, false, 0, 8},
      {"67 calls: 79 columns", {Day(67)}, false, 0, 8},
      {"68 calls: 80 columns", {Day(68)}, false, 0, 9},
      {"147 calls: 160 columns", {Day(147)}, false, 0, 10},
      {"300 calls", {Day(300)}, false, 0, 11},
      {"65535 calls", {Day(65535)}, false, 0, 7 + 1 + (10 + 65535 + 5) / 80},
      {"only the last days drawn", {Day(300), Day(1), Day(68)}, false, 2, 10},
      {"more days asked than there are", {Day(1), Day(68)}, false, 15, 10},
      {"compressed 132 calls, no odd count", {Day(132)}, true, 0, 8},
      {"compressed 128 calls, two odd counts", {Day(128, 1)}, true, 0, 8},
      {"compressed 133 calls", {Day(133)}, true, 0, 9},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Rows, DisplayRows(EncodeStats(C.Days), C.Compressed, C.Shown));
  }
}

}  // namespace
