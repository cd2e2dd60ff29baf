#include "branthol/bbsfile.h"

#include <gtest/gtest.h>

#include "tests/testlib.h"
#include "tests/expected.h"

namespace {

using namespace expected;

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
  Day.Date = PackedDay(2107, 12, 31);
  Day.From0Til3 = 65535;
  std::string Bars[6] = {Blocks(65535), "", "", "", "", ""};
  EXPECT_TRUE(SameBytes(BrantholDisplay(BrantholDay("12-31-07", Bars, 65535)),
                        BuildBbsFile({Day}, false)));
}

}  // namespace
