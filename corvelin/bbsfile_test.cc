/*
 * Builds display files from hand-made call blocks and checks the text that comes out. Block sets
 * the counts, BuildCorvelinBbsFile draws them, and Lines, RowLine, Label and CellAt cut a line, a
 * label or a cell from the result, so that a test can state what the screen shows. The present
 * moment is passed in, not read from a clock, which keeps the results fixed. The last test
 * compares RoundHalfAway with std::round and builds no file.
 */
#include "corvelin/bbsfile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "strman/calendar.h"
#include "tests/testlib.h"
#include "tests/expected.h"

namespace {

using namespace expected;

// Date word 0x1A65 holds 13 years after 1980, month 3, day 5; time word 0x5283 holds hour 10,
// minute 20 and three two-second units.
constexpr std::int32_t kMarch5 = 0x1A655283;  // 5 March 1993, 10:20:06
// Since is packed but Now counts seconds, so the tests need the same moment in both forms.
const std::int32_t kMarch5Seconds = SecondsSince1970From(kMarch5);
constexpr std::int32_t kDay = 86400;

std::vector<std::string> Lines(const std::string& File) {
  std::vector<std::string> Out;
  for (std::size_t At = 0, End; (End = File.find("\r\n", At)) != std::string::npos; At = End + 2)
    Out.push_back(File.substr(At, End - At));
  return Out;
}

// Line of histogram row Row (15 at the top) of a built file.
std::string RowLine(const std::string& File, int Row) {
  // The title and the upper rule come first, so row 15 is at index 2 and row 1 at index 16.
  return Lines(File).at(static_cast<std::size_t>(2 + 15 - Row));
}

// The four columns of a row's percent label.
std::string Label(const std::string& File, int Row) {
  std::string Line = RowLine(File, Row);
  // Counted from the end of the line, because the left text grows when a figure has more than 7
  // digits; the cells are a fixed 192 bytes.
  std::size_t Cells = Line.size() - 48 * 4;
  return Line.substr(Cells - 4 - 4, 4);  // before the cyan code and its bar
}

// What slot K shows in row Row: '#' full, '_' half, '.' empty.
char CellAt(const std::string& File, int Row, int K) {
  std::string Line = RowLine(File, Row);
  // A cell is a three-byte colour code and then its character, hence the 3: for K = 47 this is the
  // last byte of the line.
  char C = Line[Line.size() - 4 * static_cast<std::size_t>(48 - K) + 3];
  return C == '\xDB' ? '#' : C == '\xDC' ? '_' : C == '\xC4' ? '.' : '?';
}

CallsBlock Block(std::initializer_list<std::pair<int, std::int32_t>> Counts) {
  CallsBlock Calls;
  Calls.Since = kMarch5;
  for (auto [Slot, Count] : Counts) Calls.CallData[Slot] = Count;
  return Calls;
}

TEST(CorvelinBbsFile, FirstCallEver) {
  EXPECT_TRUE(SameBytes(CorvelinFirstCall(),
                        BuildCorvelinBbsFile(Block({{29, 1}}), kMarch5Seconds + 3600)));
}

// Row 15 of the first case is 50 of 1000, or 5%; row 14 gives 4.67, which also rounds to 5, so its
// label stays blank. In the second case 1 of 8 is 12.5 and shows as 13.
TEST(CorvelinBbsFile, PercentLabels) {
  CallsBlock Thousand;
  Thousand.Since = kMarch5;
  for (int K = 0; K < 20; ++K) Thousand.CallData[K] = 50;
  CallsBlock Eight = Block({{0, 1}, {5, 1}, {9, 1}, {13, 1}, {20, 1}, {30, 1}, {40, 1}, {47, 1}});
  struct Case {
    const char* Name;
    CallsBlock Calls;
    std::vector<std::string> Labels;  // rows 15 down to 1
  } Cases[] = {
      {"1000 calls, busiest 50", Thousand,
       {"  5%", "    ", "  4%", "    ", "    ", "  3%", "    ", "    ", "  2%", "    ", "    ",
        "  1%", "    ", "    ", "    "}},
      {"8 calls, busiest 1: halves round up", Eight,
       {" 13%", " 12%", " 11%", " 10%", "  9%", "  8%", "    ", "  7%", "  6%", "  5%", "  4%",
        "  3%", "    ", "  2%", "  1%"}},
      {"no calls at all", Block({}), std::vector<std::string>(15, "    ")},
      {"total wrapped below zero", Block({{0, 2000000000}, {1, 2000000000}}),
       std::vector<std::string>(15, "    ")},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string File = BuildCorvelinBbsFile(C.Calls, kMarch5Seconds);
    for (int Row = 15; Row >= 1; --Row)
      EXPECT_EQ(C.Labels[static_cast<std::size_t>(15 - Row)], Label(File, Row)) << "row " << Row;
  }
  // Products past 32 bits still give the right share: 2e9 of 2.1e9 calls.
  std::string Huge = BuildCorvelinBbsFile(Block({{0, 2000000000}, {1, 100000000}}), kMarch5Seconds);
  EXPECT_EQ(" 95%", Label(Huge, 15));
  EXPECT_EQ('#', CellAt(Huge, 1, 0));
}

TEST(CorvelinBbsFile, Heights) {
  // Busiest 4: 3 calls is 22.5 and rounds to 23, one call of 100 is 0.3.
  std::string File = BuildCorvelinBbsFile(Block({{0, 4}, {1, 3}, {2, 1}}), kMarch5Seconds);
  // Read from row 15 down: height 23 leaves rows 15 to 13 empty, makes row 12 half because 2 * 12
  // - 1 = 23, and fills the 11 rows below.
  std::string Slot1, Slot0;
  for (int Row = 15; Row >= 1; --Row) {
    Slot0 += CellAt(File, Row, 0);
    Slot1 += CellAt(File, Row, 1);
  }
  EXPECT_EQ(std::string(15, '#'), Slot0);
  EXPECT_EQ("..._###########", Slot1);

  std::string Tiny = BuildCorvelinBbsFile(Block({{0, 100}, {1, 1}}), kMarch5Seconds);
  for (int Row = 15; Row >= 1; --Row) EXPECT_EQ('.', CellAt(Tiny, Row, 1)) << Row;

  // Negative counts of a damaged file draw nothing.
  std::string Damaged = BuildCorvelinBbsFile(Block({{0, 5}, {1, -2}, {2, 10}}), kMarch5Seconds);
  for (int Row = 15; Row >= 1; --Row) EXPECT_EQ('.', CellAt(Damaged, Row, 1)) << Row;
}

// Days are whole and at least 1, and the average is cut, not rounded: 7 calls over 2 days show 3.
TEST(CorvelinBbsFile, DaysAndAverage) {
  struct Case {
    const char* Name;
    std::int32_t Now;
    const char* Days;
    const char* Average;
  } Cases[] = {
      {"20 hours", kMarch5Seconds + 20 * 3600, "1", "7"},
      {"47 hours 59", kMarch5Seconds + 2 * kDay - 2, "1", "7"},
      {"48 hours", kMarch5Seconds + 2 * kDay, "2", "3"},
      {"clock set back", kMarch5Seconds - 5 * kDay, "1", "7"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string File = BuildCorvelinBbsFile(Block({{10, 4}, {11, 3}}), C.Now);
    EXPECT_EQ(0u, RowLine(File, 7).find(Figure(C.Days)));
    EXPECT_EQ(0u, RowLine(File, 2).find(Figure(C.Average)));
    EXPECT_EQ(0u, RowLine(File, 11).find(Figure("7")));
  }
}

// Padding to 7 columns does not cut a longer number, so the blue bar moves right by one.
TEST(CorvelinBbsFile, EightDigitTotalWidensItsRow) {
  std::string File = BuildCorvelinBbsFile(Block({{3, 12345678}}), kMarch5Seconds);
  std::string Row11 = RowLine(File, 11);
  EXPECT_EQ(0u, Row11.find("   " + Yellow + "12345678" + std::string(8, ' ') + Blue));
}

// Month 13 has no name, which leaves two spaces in the title, while month 0 reads as Jan.
TEST(CorvelinBbsFile, TitleDates) {
  struct Case { std::uint32_t Since; const char* Title; } Cases[] = {
      {0x1A655283, "Calls/Time since 5 Mar 1993"},
      {PackedDay(2000, 12, 31), "Calls/Time since 31 Dec 2000"},
      {PackedDay(2000, 13, 1), "Calls/Time since 1  2000"},
      {0, "Calls/Time since 0 Jan 1980"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Title);
    CallsBlock Calls;
    Calls.Since = static_cast<std::int32_t>(C.Since);
    EXPECT_EQ("\x0C" + White + C.Title, Lines(BuildCorvelinBbsFile(Calls, 0)).front());
  }
}

TEST(CorvelinBbsFile, RoundsAsTheStandardLibraryDoes) {
  // 0.49999999999999994 is the largest double below a half; adding 0.5 and truncating would turn
  // it into 1.
  for (double X : {0.0, 0.49999999999999994, 0.5, 1.5, 2.5, 12.5, 22.5, 29.999999999999996,
                   -0.5, -2.5, -0.49999999999999994, 4503599627370495.5, 1e15 + 0.5})
    EXPECT_EQ(std::round(X), RoundHalfAway(X)) << X;
  // Every height and percentage a block of up to 200 calls in a slot gives.
  for (int Most = 1; Most <= 200; ++Most)
    for (int Count = -3; Count <= Most; ++Count) {
      // Divides before it multiplies, as Compute does, so that the products tested carry the same
      // floating-point error.
      double Height = Count * (30.0 / Most);
      double Percent = static_cast<double>(Most) * (Count + 3) * 100 / (15.0 * (Most + 7));
      ASSERT_EQ(std::round(Height), RoundHalfAway(Height)) << Count << "/" << Most;
      ASSERT_EQ(std::round(Percent), RoundHalfAway(Percent)) << Count << "/" << Most;
    }
}

}  // namespace
