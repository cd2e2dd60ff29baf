// callstats report: the figures of small hand-made files, the plain table
// byte for byte, and the page in a real browser.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "maximus/callers.h"
#include "strman/calendar.h"
#include "tests/e2e_util.h"
#include "tests/expected.h"

namespace {

using expected::Record;

// Days from the list: (year, month, day, six counts).
struct Day {
  int Y, M, D;
  std::vector<int> Counts;
};

std::string DaysFile(const std::vector<Day>& Days) {
  std::string Bytes;
  for (std::size_t I = 0; I < Days.size(); ++I)
    Bytes += Record(PackedDay(Days[I].Y, Days[I].M, Days[I].D), Days[I].Counts,
                    I + 1 == Days.size() ? 0 : static_cast<std::uint32_t>(I + 2));
  return Bytes;
}

std::map<std::string, std::string> FiguresOf(const std::string& Text) {
  std::map<std::string, std::string> Rows;
  std::size_t At = 0;
  while (At < Text.size()) {
    std::size_t End = Text.find('\n', At);
    std::string Line = Text.substr(At, End - At);
    At = End + 1;
    std::size_t Gap = Line.find("  ");
    if (Gap == std::string::npos) continue;
    Rows[Line.substr(0, Gap)] = Line.substr(Line.find_first_not_of(' ', Gap));
  }
  return Rows;
}

TEST(Report, FiguresOfSmallFiles) {
  std::vector<Day> Fortnight;
  for (int D = 1; D <= 14; ++D) Fortnight.push_back({2026, 11, D, {0, 0, 0, D <= 7 ? 1 : 2, 0, 0}});
  struct Case {
    const char* Name;
    std::vector<Day> Days;
    std::map<std::string, std::string> Figures;
  } Cases[] = {
      {"one day, one call", {{2026, 12, 16, {0, 0, 0, 0, 0, 1}}},
       {{"Calls in all", "1"}, {"Days recorded", "1"}, {"Calls per day on average", "1.00"},
        {"Busiest day", "2026-12-16, 1 call"}, {"Busiest four-hour block", "20:00-23:59, 1 call"},
        {"Last 7 recorded days", "1 call (fewer than 14 days recorded: nothing to compare with)"}}},
      {"a gap of days and a month boundary",
       {{2026, 1, 31, {2, 0, 0, 0, 0, 0}}, {2026, 2, 1, {0, 3, 0, 0, 0, 0}},
        {2026, 2, 9, {0, 0, 0, 0, 0, 0}}},
       {{"Calls in all", "5"}, {"Days recorded", "3"}, {"Calls per day on average", "1.67"},
        {"Busiest day", "2026-02-01, 3 calls"}, {"Busiest four-hour block", "04:00-07:59, 3 calls"}}},
      {"counters at 65535", {{2026, 12, 15, {65535, 65535, 0, 0, 0, 0}}},
       {{"Calls in all", "131,070"}, {"Busiest day", "2026-12-15, 131,070 calls"},
        {"Busiest four-hour block", "00:00-03:59, 65,535 calls"}}},
      {"two weeks: the last seven against the seven before", Fortnight,
       {{"Calls in all", "21"}, {"Last 7 recorded days", "14 calls, up 100% on the 7 before (7)"},
        {"Last 30 recorded days",
         "21 calls (fewer than 60 days recorded: nothing to compare with)"}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    WriteFile(Dir / "BRANTHOL.DAT", DaysFile(C.Days));
    RunResult R = RunIn(Dir.Path, "callstats", {"report", "BRANTHOL.DAT"});
    ASSERT_EQ(0, R.ExitCode) << R.Err;
    std::map<std::string, std::string> Got = FiguresOf(R.Out);
    for (const auto& [Label, Value] : C.Figures) EXPECT_EQ(Value, Got[Label]) << Label;
  }
}

// A block with no calls, and the whole table of both files byte for byte,
// CORVELIN's days counted from a held clock.
TEST(Report, PlainTableOfBothFiles) {
  REQUIRE_FAKETIME();
  TempDir Dir;
  WriteFile(Dir / "BRANTHOL.DAT", DaysFile({{1993, 3, 4, {1, 0, 0, 2, 0, 0}},
                                            {1993, 3, 5, {0, 0, 0, 3, 0, 1}}}));
  WriteFile(Dir / "CORVELIN.DAT", expected::Block(LE32(PackedDay(1993, 3, 1) | 0x5283),
                                                  {{29, 4}, {3, 1}}));
  RunOptions O;
  O.FakeTime = "1993-03-11 12:00:00";
  RunResult R = RunIn(Dir.Path, "callstats", {"report", "BRANTHOL.DAT", "CORVELIN.DAT"}, O);
  ASSERT_EQ(0, R.ExitCode) << R.Err;
  EXPECT_EQ("Calls in all                                    7\n"
            "Days recorded                                   2\n"
            "Calls per day on average                        3.50\n"
            "Busiest day                                     1993-03-05, 4 calls\n"
            "Busiest four-hour block                         12:00-15:59, 5 calls\n"
            "Last 7 recorded days                            7 calls (fewer than 14 days "
            "recorded: nothing to compare with)\n"
            "Last 30 recorded days                           7 calls (fewer than 60 days "
            "recorded: nothing to compare with)\n"
            "Busiest half hour                               14:30-14:59, 4 calls\n"
            "Counting by time since                          1993-03-01T10:20:06\n"
            "Days since then, to today (1993-03-11)          10\n"
            "Calls per day to today, as the display reckons  0\n",
            R.Out);
  // A block with no calls at all: its busiest half hour has none.
  WriteFile(Dir / "CORVELIN.DAT", expected::Block(LE32(PackedDay(1993, 3, 1)), {}));
  R = RunIn(Dir.Path, "callstats", {"report", "CORVELIN.DAT"}, O);
  EXPECT_EQ(0, R.ExitCode);
  EXPECT_EQ("00:00-00:29, 0 calls", FiguresOf(R.Out)["Busiest half hour"]);
}

TEST(Report, BadInputIsSaidAndNothingIsWritten) {
  TempDir Dir;
  const std::string Torn = DaysFile({{2026, 12, 16, {1, 0, 0, 0, 0, 0}}}) + "\1\2";
  WriteFile(Dir / "BRANTHOL.DAT", Torn);
  WriteFile(Dir / "odd.dat", std::string("12\0" "4567", 7));
  RunResult R = RunIn(Dir.Path, "callstats", {"report", "--html", "BRANTHOL.DAT"});
  EXPECT_EQ(1, R.ExitCode);
  EXPECT_NE(std::string::npos, R.Err.find("BRANTHOL.DAT has 1 problem")) << R.Err;
  EXPECT_LT(R.Out.find("class=\"warning\""), R.Out.find("<h2>Figures</h2>"));
  R = RunIn(Dir.Path, "callstats", {"report", "odd.dat"});
  EXPECT_EQ(3, R.ExitCode);
  EXPECT_NE(std::string::npos, R.Err.find("neither day records nor a calls-by-time block"));
  R = RunIn(Dir.Path, "callstats", {"report", "nothere.dat"});
  EXPECT_EQ(3, R.ExitCode);
  EXPECT_EQ(Torn, ReadFile(Dir / "BRANTHOL.DAT"));
  EXPECT_EQ((std::vector<std::string>{"BRANTHOL.DAT", "odd.dat"}), ListDir(Dir.Path));
}

// A call of the board's caller log at a moment of the day Year-Month-Day.
std::string LoggedCall(int Year, int Month, int Day, int Hour, int Min, std::uint16_t Task = 1,
                       std::uint16_t Calls = 1) {
  CallerRecord R;
  R.Name = "A Caller";
  R.City = "Testville";
  R.Logon = R.Logoff = PackedDay(Year, Month, Day) | static_cast<std::uint32_t>(Hour << 11 | Min << 5);
  R.Task = Task;
  R.Calls = Calls;
  return EncodeCallerRecord(R);
}

// Dates as bounds: any day of the calendar, in order; a refusal is a
// slip of the command line (2).  Every command that takes --since or
// --until reads them alike: the report alone, the report with the caller
// log, the audit (which takes no --until).
TEST(Report, DateBoundsAreDaysInOrder) {
  TempDir Dir;
  WriteFile(Dir / "BRANTHOL.DAT", DaysFile({{2026, 12, 16, {1, 0, 0, 0, 0, 0}}}));
  WriteFile(Dir / "callers.bbs", LoggedCall(2026, 12, 16, 1, 30));
  struct Case {
    std::vector<std::string> Bounds;
    int ExitCode;
    std::string Says;  // on standard error where refused
  } Cases[] = {
      {{"--until=2200-01-01"}, 0, ""},
      {{"--since=2107-12-31"}, 0, ""},
      {{"--since=1975-01-01"}, 0, ""},
      {{"--since=0001-01-01"}, 0, ""},
      {{"--since=2026-12-16", "--until=2026-12-16"}, 0, ""},
      {{"--since=2026-12-17", "--until=2026-12-16"}, 2,
       "--since 2026-12-17 comes after --until 2026-12-16: no day lies between"},
      {{"--until=2026-02-29"}, 2, "--until '2026-02-29' is not a date that exists (YYYY-MM-DD)"},
      {{"--since=2026-02-30"}, 2, "--since '2026-02-30' is not a date that exists (YYYY-MM-DD)"},
      {{"--since=17-12-2026"}, 2, "--since '17-12-2026' is not a date that exists (YYYY-MM-DD)"},
      {{"--since=0000-01-01"}, 2, "--since '0000-01-01' is not a date that exists (YYYY-MM-DD)"},
      {{"--since=2026-12-1\x1b"}, 2, "--since '2026-12-1\\x1B' is not a date that exists"},
  };
  const std::vector<std::vector<std::string>> Commands = {
      {"report"}, {"report", "--callers=callers.bbs"}, {"audit", "--callers=callers.bbs"}};
  for (const Case& C : Cases)
    for (const auto& Command : Commands) {
      bool TakesUntil = Command[0] == "report";
      if (!TakesUntil && C.Bounds.back().rfind("--until", 0) == 0) continue;
      SCOPED_TRACE(C.Bounds[0] + " " + Command.back());
      std::vector<std::string> Args = Command;
      Args.insert(Args.end(), C.Bounds.begin(), C.Bounds.end());
      Args.push_back("BRANTHOL.DAT");
      RunResult R = RunIn(Dir.Path, "callstats", Args);
      EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Err;
      if (C.ExitCode == 0) {
        EXPECT_EQ(R.Err, "");
      }
      EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
    }
}

// The days asked, at the top, and beside every figure that does not follow
// them: CORVELIN's block, counted since its start, and the audit, which
// compares from --since on to the end.  Calls of the log outside the days
// are not counted.
TEST(Report, TheDaysAskedAreSaidWhereAFigureDoesNotFollowThem) {
  REQUIRE_FAKETIME();
  TempDir Dir;
  WriteFile(Dir / "BRANTHOL.DAT", DaysFile({{2026, 11, 1, {0, 0, 1, 0, 0, 0}},
                                            {2026, 11, 2, {0, 0, 0, 0, 1, 0}},
                                            {2026, 11, 3, {0, 0, 1, 0, 0, 0}}}));
  WriteFile(Dir / "CORVELIN.DAT", expected::Block(LE32(PackedDay(2026, 11, 1)), {{20, 2}, {34, 1}}));
  WriteFile(Dir / "callers.bbs", LoggedCall(2026, 11, 1, 10, 0, 1) + LoggedCall(2026, 11, 2, 17, 0, 2) +
                                     LoggedCall(2026, 11, 3, 10, 0, 1, 2));
  RunOptions O;
  O.FakeTime = "2026-11-04 12:00:00";
  const std::string Block =
      "CORVELIN's block counts since 2026-11-01, not by day: not limited to the days asked";
  RunResult R = RunIn(Dir.Path, "callstats",
                      {"report", "--since=2026-11-02", "--until=2026-11-02", "--callers=callers.bbs",
                       "BRANTHOL.DAT", "CORVELIN.DAT"}, O);
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  std::map<std::string, std::string> F = FiguresOf(R.Out);
  EXPECT_EQ(R.Out.substr(0, R.Out.find('\n')), "Of the days from 2026-11-02 to 2026-11-02");
  EXPECT_EQ(F["Calls in all"], "1");
  EXPECT_EQ(F["Calls in the caller log"], "1");
  EXPECT_EQ(F["Calls per node"], "node 2: 1");
  EXPECT_EQ(F["Busiest half hour"], "10:00-10:29, 2 calls (" + Block + ")");
  EXPECT_EQ(F["Counting by time since"],
            "2026-11-01T00:00:00 (CORVELIN's block: not limited to the days asked)");
  EXPECT_EQ(F["Audit"], "every block and half hour counts as many calls as the log holds (compared BRANTHOL.DAT from 2026-11-02 "
                        "on; CORVELIN.DAT from 2026-11-01T00:00:00 on: not limited to the days "
                        "asked)");
  R = RunIn(Dir.Path, "callstats",
            {"report", "--html", "--since=2026-11-02", "--until=2026-11-02", "BRANTHOL.DAT",
             "CORVELIN.DAT"}, O);
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_LT(R.Out.find("<p class=\"range\">Of the days from 2026-11-02 to 2026-11-02."),
            R.Out.find("<h2>Figures</h2>"));
  EXPECT_NE(R.Out.find("<td>10:00-10:29, 2 calls<span class=\"note\">" + Block + "</span></td>"),
            std::string::npos);
  EXPECT_NE(R.Out.find("<h2>Calls by half hour</h2><p class=\"note\">" + Block + ".</p>"),
            std::string::npos);
  // Without bounds nothing is said.
  R = RunIn(Dir.Path, "callstats", {"report", "--html", "BRANTHOL.DAT", "CORVELIN.DAT"}, O);
  for (const char* Unsaid : {"class=\"range\"", "class=\"note\"", "not limited"})
    EXPECT_EQ(R.Out.find(Unsaid), std::string::npos) << Unsaid;
}

// A display drawn at another call than the data file's last save shows
// other figures than the page: its caption says so; one drawn with the
// save does not.
TEST(Report, ADisplayDrawnAtAnotherCallIsSaidToDiffer) {
  TempDir Dir;
  WriteFile(Dir / "BRANTHOL.DAT", DaysFile({{2026, 11, 1, {0, 0, 1, 0, 0, 0}}}));
  WriteFile(Dir / "branthol.bbs", "Calls/Day\r\n");
  struct Case {
    const char* Name;
    std::time_t DrawnBefore;  // seconds before the data file's save
    bool Differs;
  } Cases[] = {{"drawn by the same run", 1, false},
               {"drawn at the call before", 3600, true},
               {"drawn a minute and a half before", 90, true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::time_t Saved = 1700000000;
    struct timespec Times[2] = {{Saved, 0}, {Saved, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (Dir / "BRANTHOL.DAT").c_str(), Times, 0), 0);
    Times[0].tv_sec = Times[1].tv_sec = Saved - C.DrawnBefore;
    ASSERT_EQ(utimensat(AT_FDCWD, (Dir / "branthol.bbs").c_str(), Times, 0), 0);
    RunResult R = RunIn(Dir.Path, "callstats",
                        {"report", "--html", "--display=branthol.bbs", "BRANTHOL.DAT"});
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Out.find("drawn at another call than the last save of BRANTHOL.DAT (") !=
                  std::string::npos,
              C.Differs)
        << R.Out.substr(R.Out.find("<figcaption>"), 300);
  }
}

// What a public page shows: base names unless asked, a title's control and
// invalid bytes escaped, numbers with separators, a scale that ends at a
// round step above the busiest day, and a display cut at 1,000 rows with a
// word, however many line feeds or repeat codes a planted file holds.
TEST(Report, APublicPageShowsNoMoreThanItShould) {
  TempDir Dir;
  std::vector<Day> Days;
  for (int D = 1; D <= 9; ++D) Days.push_back({2026, 11, D, {0, 0, 0, D == 5 ? 11 : 1, 0, 0}});
  Days.push_back({2026, 11, 10, {65535, 65535, 0, 0, 0, 0}});
  WriteFile(Dir / "BRANTHOL.DAT", DaysFile(Days));
  WriteFile(Dir / "feeds.bbs", std::string(512 * 1024, '\n'));
  std::string Repeats;
  while (Repeats.size() < 32 * 1024) Repeats += "\x19x\xff";
  WriteFile(Dir / "repeats.bbs", Repeats);
  RunResult R = RunIn(Dir.Path, "callstats",
                      {"report", "--html", "--title=Board\x01\xff\xe2\x82\xac", "--display=" + Dir / "feeds.bbs",
                       "--display=repeats.bbs", Dir / "BRANTHOL.DAT"});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  const std::string& Page = R.Out;
  EXPECT_EQ(Page.find(Dir.Path), std::string::npos) << "a server path on the page";
  EXPECT_NE(Page.find("<caption>From BRANTHOL.DAT</caption>"), std::string::npos);
  EXPECT_NE(Page.find("<title>Board\\x01\\xFF\xe2\x82\xac</title>"), std::string::npos);
  EXPECT_NE(Page.find("<td>131,070</td>"), std::string::npos);
  for (const char* Display : {"feeds.bbs", "repeats.bbs"})
    EXPECT_NE(Page.find(std::string(Display) + ", drawn "), std::string::npos) << Display;
  EXPECT_NE(Page.find(": its figures count to then (cut: a page shows a display's first 1,000 "
                      "rows and 64 KiB)"),
            std::string::npos);
  EXPECT_LT(Page.size(), 2u * 1024 * 1024) << "a page of " << Page.size() << " bytes";
  R = RunIn(Dir.Path, "callstats", {"report", "--html", "--full-names", Dir / "BRANTHOL.DAT"});
  EXPECT_NE(R.Out.find("<caption>From " + Dir / "BRANTHOL.DAT</caption>"), std::string::npos);
  // Eleven calls on the busiest of days with an ordinary count: the scale of
  // the days before the huge one ends at 12, in steps of 2.
  WriteFile(Dir / "BRANTHOL.DAT", DaysFile(std::vector<Day>(Days.begin(), Days.end() - 1)));
  R = RunIn(Dir.Path, "callstats", {"report", "--html", "BRANTHOL.DAT"});
  EXPECT_NE(R.Out.find("text-anchor=\"end\">12</text>"), std::string::npos);
  EXPECT_NE(R.Out.find("text-anchor=\"end\">10</text>"), std::string::npos);
  EXPECT_EQ(R.Out.find("text-anchor=\"end\">14</text>"), std::string::npos);
  EXPECT_EQ(R.Out.find("text-anchor=\"end\">20</text>"), std::string::npos);
}

// Whether Text is well-formed UTF-8 (no overlong form, no surrogate,
// nothing past U+10FFFF) with no control character but the line feed.
bool PrintableUtf8(const std::string& Text) {
  for (std::size_t I = 0; I < Text.size();) {
    auto B = static_cast<unsigned char>(Text[I]);
    if (B < 0x80) {
      if ((B < 0x20 && B != '\n') || B == 0x7F) return false;
      ++I;
      continue;
    }
    std::size_t Len = B >= 0xC2 && B <= 0xDF ? 2 : B >= 0xE0 && B <= 0xEF ? 3 : B >= 0xF0 && B <= 0xF4 ? 4 : 0;
    if (Len == 0 || I + Len > Text.size()) return false;
    std::uint32_t Code = B & (0x7F >> Len);
    for (std::size_t K = 1; K < Len; ++K) {
      auto C = static_cast<unsigned char>(Text[I + K]);
      if ((C & 0xC0) != 0x80) return false;
      Code = Code << 6 | (C & 0x3F);
    }
    const std::uint32_t Least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (Code < Least[Len] || (Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF ||
        (Code >= 0x80 && Code < 0xA0))
      return false;
    I += Len;
  }
  return true;
}

// Names a board cannot choose for the page: every name of a file the page
// shows (the data files' in the caption and the Audit row, a display's in
// its caption, a warning's) is a base name with its control bytes and
// bytes that are no UTF-8 shown escaped; the page is valid UTF-8 however
// the files are named, and the report ends with 1 as the audit does when
// a logged call is not counted.
TEST(Report, NamesOnThePageAreBaseNamesAndPrintable) {
  TempDir Dir;
  const std::string Odd = "branthol\xff\xfe\x1b[2J\x07\xc2\x85.dat";
  const std::string OddShown = "branthol\\xFF\\xFE\\x1B[2J\\x07\\xC2\\x85.dat";
  WriteFile(Dir / Odd, DaysFile({{2026, 11, 1, {0, 0, 1, 0, 0, 0}}}) + "\1\2");
  WriteFile(Dir / "scr\x1b]0;x\x07.bbs", "\x1b[31mCalls\x07\r\n");
  WriteFile(Dir / "callers\x9b.bbs", LoggedCall(2026, 11, 1, 10, 0) + LoggedCall(2026, 11, 1, 11, 0));
  RunResult R = RunIn(Dir.Path, "callstats",
                      {"report", "--html", "--title=T\x1b[1m", "--callers=" + Dir / "callers\x9b.bbs",
                       "--display=" + Dir / "scr\x1b]0;x\x07.bbs", "--since=2026-11-01", Dir / Odd});
  EXPECT_EQ(R.ExitCode, 1) << R.Err;
  const std::string& Page = R.Out;
  EXPECT_TRUE(PrintableUtf8(Page));
  EXPECT_EQ(Page.find(Dir.Path), std::string::npos) << "a server path on the page";
  for (const std::string& Said : std::vector<std::string>{
           "<title>T\\x1B[1m</title>", "<caption>From " + OddShown + "</caption>",
        "<figcaption>scr\\x1B]0;x\\x07.bbs, drawn ",
        "<td>" + OddShown + ": 1 four-hour block differs (at least 1 call lost)",
        "Warning: " + OddShown + " has 1 problem; 'callstats check " + OddShown + "' lists it"})
    EXPECT_NE(Page.find(Said), std::string::npos) << Said;
  // The plain table is as printable.
  R = RunIn(Dir.Path, "callstats", {"report", "--callers=" + Dir / "callers\x9b.bbs", Dir / Odd});
  EXPECT_EQ(R.ExitCode, 1) << R.Err;
  EXPECT_TRUE(PrintableUtf8(R.Out)) << R.Out;
  EXPECT_NE(R.Out.find("Audit  " ), std::string::npos);
  EXPECT_NE(R.Out.find(OddShown + ": 1 four-hour block differs"), std::string::npos) << R.Out;
  // Asked for in full, the names are the paths, printable all the same.
  R = RunIn(Dir.Path, "callstats", {"report", "--html", "--full-names", Dir / Odd});
  EXPECT_TRUE(PrintableUtf8(R.Out));
  EXPECT_NE(R.Out.find("<caption>From " + Dir / OddShown + "</caption>"), std::string::npos);
}

// Every day a file can hold, 1980 to 2107, each block busy: the chart
// groups them by year, and the page stays under 100 KB, as a million days
// (which can hold no more dates) do.
TEST(Report, EveryDayAFileCanHoldMakesAPageUnder100KB) {
  TempDir Dir;
  std::string Bytes;
  for (std::uint32_t Index = 0; Index < 46751; ++Index) {
    int I = static_cast<int>(Index);
    Bytes += Record(PackedOfDayIndex(Index), {1 + I % 5, 2, 3 + I % 7, 4, 5 + I % 11, 6},
                    Index + 1 == 46751 ? 0 : Index + 2);
  }
  WriteFile(Dir / "BRANTHOL.DAT", Bytes);
  RunResult R = RunIn(Dir.Path, "callstats", {"report", "--html", "BRANTHOL.DAT"});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_NE(R.Out.find("<h2>Calls per year</h2>"), std::string::npos);
  EXPECT_NE(R.Out.find("<th scope=\"row\">2107</th>"), std::string::npos);
  EXPECT_LT(R.Out.size(), 100u * 1000) << "a page of " << R.Out.size() << " bytes";
}

// A JavaScript string literal of Text.
std::string ScriptString(const std::string& Text) {
  std::string Out = "\"";
  for (char C : Text) {
    if (C == '"' || C == '\\') Out += '\\';
    if (C == '\n') { Out += "\\n"; continue; }
    if (C == '\r') { Out += "\\r"; continue; }
    if (C == '<') { Out += "\\x3C"; continue; }  // no </script> inside
    Out += C;
  }
  return Out + "\"";
}

// The page laid out in a frame Width CSS pixels wide (headless Chromium
// lays out a window no narrower than 500), measured from the page itself.
// One line for each fault, none when the page reads well:
//  - the page scrolls sideways, or an element reaches past the frame;
//  - an element's content reaches past its box (scrollWidth past
//    clientWidth, or scrollHeight past clientHeight): something is hidden
//    in it or spills out of it;
//  - a text is shown under 12 pixels (in a chart, its size times the
//    chart's scale), but for a caller's screen fitted to the width, which
//    is as small as the width makes it and can be enlarged;
//  - below 600 pixels, a figure's label beside its value, not over it.
// Enlarged, every screen's box is ticked to show it at full size first: its
// letters are then measured too, and its box may scroll sideways.
std::string LayoutFaults(const std::string& Page, int Width, const std::string& Dir,
                         bool Enlarged = false) {
  const std::string Script = R"(
const f = document.getElementById('f');
f.onload = () => {
  const d = f.contentDocument, out = [], vw = d.documentElement.clientWidth;
  if (ENLARGED) for (const box of d.querySelectorAll('input.big')) box.checked = true;
  const what = el => {
    const cls = typeof el.className === 'string' ? el.className : el.className.baseVal;
    return el.tagName.toLowerCase() + (cls ? '.' + cls : '') + ' "' + el.textContent.replace(/\s+/g, ' ').trim().slice(0, 40) + '"';
  };
  if (d.documentElement.scrollWidth > vw) out.push('the page scrolls sideways to ' + d.documentElement.scrollWidth);
  let screens = 0;
  for (const el of d.body.querySelectorAll('*')) {
    const svg = el.closest('svg');
    if ((svg && svg !== el) || el.getClientRects().length === 0) continue;
    const r = el.getBoundingClientRect();
    if (el.clientHeight > 0 && el.scrollHeight > el.clientHeight) out.push('content ' + (el.scrollHeight - el.clientHeight) + 'px past the height of ' + what(el));
    // A screen at full size scrolls sideways in its box on purpose.
    if (ENLARGED && el.closest('.screen')) { screens += el.classList.contains('screen'); continue; }
    if (r.right > vw + 0.5 || r.left < -0.5) out.push('past the frame (' + Math.round(r.left) + ' to ' + Math.round(r.right) + '): ' + what(el));
    if (el.clientWidth > 0 && el.scrollWidth > el.clientWidth) out.push('content ' + (el.scrollWidth - el.clientWidth) + 'px past the width of ' + what(el));
  }
  const walk = d.createTreeWalker(d.body, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    const el = n.parentElement;
    if (!n.textContent.trim() || el.closest('title') || el.getClientRects().length === 0) continue;
    if (!ENLARGED && el.closest('.screen')) continue;
    let size = parseFloat(getComputedStyle(el).fontSize);
    const svg = el.closest('svg');
    if (svg) size *= svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
    if (size < 11.95) out.push('text of ' + size.toFixed(1) + 'px: ' + n.textContent.trim().slice(0, 40));
  }
  if (vw < 600)
    for (const row of d.querySelectorAll('.figures tr')) {
      const label = row.querySelector('th').getBoundingClientRect(), value = row.querySelector('td').getBoundingClientRect();
      if (label.bottom > value.top + 0.5) out.push('a figure beside its label: ' + row.textContent.slice(0, 40));
    }
  if (ENLARGED && screens !== d.querySelectorAll('.screen').length) out.push('a screen not measured');
  document.body.setAttribute('data-faults', out.join(' | '));
};
f.srcdoc = PAGE;)";
  WriteFile(Dir + "/frame.html",
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
            "<iframe id=\"f\" style=\"width:" + std::to_string(Width) +
                "px;height:30000px;border:0\"></iframe><script>const ENLARGED = " +
                (Enlarged ? "true" : "false") + ", PAGE = " + ScriptString(Page) + ";" + Script +
                "</script></body></html>");
  std::string Command = "cd " + Dir + " && timeout 120 chromium --headless --no-sandbox "
                        "--disable-gpu --no-first-run --disable-background-networking "
                        "--disable-component-update --disable-sync --dump-dom "
                        "--virtual-time-budget=5000 --user-data-dir=" + Dir +
                        "/profile-frame file://" + Dir + "/frame.html >" + Dir +
                        "/frame-dom.html 2>/dev/null";
  if (std::system(Command.c_str()) != 0) return "chromium failed";
  std::string Dom = ReadFile(Dir + "/frame-dom.html");
  std::size_t At = Dom.find("data-faults=\"");
  if (At == std::string::npos) return "the page was never measured";
  At += 13;
  std::string Faults = Dom.substr(At, Dom.find('"', At) - At);
  for (const auto& [Entity, Char] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
    for (std::size_t P; (P = Faults.find(Entity)) != std::string::npos;)
      Faults.replace(P, Entity.size(), Char);
  return Faults;
}

// The page, loaded in headless Chromium from a file: nothing from anywhere
// else, no console error, and at 1280 and 360 pixels each chart is drawn.
TEST(Report, PageInABrowser) {
  if (!HaveCommand("chromium")) GTEST_SKIP() << "chromium is not installed";
  REQUIRE_FAKETIME();
  TempDir Dir;
  std::vector<Day> Days;
  for (int D = 1; D <= 28; ++D) Days.push_back({2026, 11, D, {D % 3, 1, D % 2, 2, 3, D % 5}});
  WriteFile(Dir / "BRANTHOL.DAT", DaysFile(Days));
  WriteFile(Dir / "CORVELIN.DAT",
            expected::Block(LE32(PackedDay(2026, 11, 1)), {{29, 9}, {36, 14}, {44, 6}}));
  WriteFile(Dir / "lu", LastUserRecord(2026, 11, 28, 21, 0));
  RunOptions O;
  O.FakeTime = "2026-11-28 22:00:00";
  ASSERT_EQ(0, RunIn(Dir.Path, "branthol", {"lu", "calls.bbs"}, O).ExitCode);
  RunResult R = RunIn(Dir.Path, "callstats",
                      {"report", "--html", "--title=Board <One>", "--display=calls.bbs",
                       "BRANTHOL.DAT", "CORVELIN.DAT"},
                      O);
  ASSERT_EQ(0, R.ExitCode) << R.Err;
  const std::string& Page = R.Out;
  for (const char* Outside : {"http:", "https:", "src=", "href=", "url(", "<script", "<link",
                              "@import", "<img"})
    EXPECT_EQ(std::string::npos, Page.find(Outside)) << Outside;
  EXPECT_NE(std::string::npos, Page.find("<title>Board &lt;One&gt;</title>"));
  // Each chart's table holds the figures: the busiest day's total, the
  // busiest block's sum, the busiest half hour's count.
  RunResult Text = RunIn(Dir.Path, "callstats", {"report", "BRANTHOL.DAT", "CORVELIN.DAT"}, O);
  std::map<std::string, std::string> F = FiguresOf(Text.Out);
  EXPECT_EQ("2026-11-14, 12 calls", F["Busiest day"]);
  EXPECT_NE(std::string::npos, Page.find("<th scope=\"row\">2026-11-14</th><td>2</td><td>1</td>"
                                         "<td>0</td><td>2</td><td>3</td><td>4</td><td>12</td>"));
  // The last day, with the call BRANTHOL counted: 4 between 20:00 and 23:59.
  EXPECT_NE(std::string::npos, Page.find("<th scope=\"row\">2026-11-28</th><td>1</td><td>1</td>"
                                         "<td>0</td><td>2</td><td>3</td><td>4</td><td>11</td>"));
  EXPECT_EQ("16:00-19:59, 84 calls", F["Busiest four-hour block"]);
  EXPECT_EQ("18:00-18:29, 14 calls", F["Busiest half hour"]);
  EXPECT_NE(std::string::npos,
            Page.find("<tr><th scope=\"row\">18:00-18:29</th><td>14</td></tr>"));
  std::size_t WeekdayTotals = 0;
  for (const char* Weekday : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                              "Sunday"})
    WeekdayTotals += Page.find(std::string("<th scope=\"row\">") + Weekday + "</th>") !=
                     std::string::npos;
  EXPECT_EQ(7u, WeekdayTotals);

  // Read on a phone and on a wide screen, at the widths where the page
  // turns from its narrow charts and tables to its wide ones, the screens
  // fitted to the width and at full size.
  for (int Width : {360, 599, 600, 823, 1280})
    for (bool Enlarged : {false, true}) {
      SCOPED_TRACE(std::to_string(Width) + (Enlarged ? " enlarged" : ""));
      EXPECT_EQ("", LayoutFaults(Page, Width, Dir.Path, Enlarged));
    }

  // The page with all it can hold: the days asked and the notes of the
  // figures that do not follow them, the caller log with an audit that
  // finds a call lost, a long title, and both displays.
  ASSERT_EQ(0, RunIn(Dir.Path, "corvelin", {"lu", "corvelin.bbs"}, O).ExitCode);
  WriteFile(Dir / "callers.bbs", LoggedCall(2026, 11, 3, 18, 5, 1) + LoggedCall(2026, 11, 3, 18, 7, 2, 4) +
                                     LoggedCall(2026, 11, 27, 9, 0, 12, 31));
  R = RunIn(Dir.Path, "callstats",
            {"report", "--html", "--title=The board of the Very Long Name of Anytown Heights",
             "--since=2026-11-03", "--until=2026-11-27", "--callers=callers.bbs",
             "--display=calls.bbs", "--display=corvelin.bbs", "BRANTHOL.DAT", "CORVELIN.DAT"},
            O);
  ASSERT_EQ(1, R.ExitCode) << R.Err;
  const std::string Full = R.Out;
  EXPECT_NE(Full.find("four-hour blocks differ"), std::string::npos);
  EXPECT_NE(Full.find("not limited to the days asked"), std::string::npos);
  for (int Width : {360, 599, 600, 1280})
    for (bool Enlarged : {false, true}) {
      SCOPED_TRACE("with all it can hold: " + std::to_string(Width) + (Enlarged ? " enlarged" : ""));
      EXPECT_EQ("", LayoutFaults(Full, Width, Dir.Path, Enlarged));
    }

  WriteFile(Dir / "report.html", Page);
  for (int Width : {1280, 360}) {
    SCOPED_TRACE(Width);
    std::string Shot = Dir / ("shot" + std::to_string(Width) + ".png");
    std::string Command =
        "cd " + Dir.Path + " && timeout 120 chromium --headless --no-sandbox --disable-gpu "
        "--disable-quic --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --hide-scrollbars "
        "--force-color-profile=srgb --enable-logging=stderr --v=0 --user-data-dir=" +
        Dir.Path + "/profile" + std::to_string(Width) + " --window-size=" +
        std::to_string(Width) + ",6000 --screenshot=" + Shot + " file://" + Dir.Path +
        "/report.html >/dev/null 2>" + Dir.Path + "/console.txt";
    ASSERT_EQ(0, std::system(Command.c_str()));
    std::string Console = ReadFile(Dir / "console.txt");
    EXPECT_EQ(std::string::npos, Console.find("CONSOLE")) << Console;
    EXPECT_EQ(std::string::npos, Console.find("Uncaught")) << Console;
    Picture Taken;
    ASSERT_TRUE(ReadPng(Shot, Taken));
    // The blocks' colours of the stacked chart, the heat map's blue, the
    // histogram's magenta, and the display file's black screen.
    for (std::uint32_t Colour : {0x00AA00u, 0xFF55FFu, 0x55FFFFu, 0xFF5555u, 0x5555FFu,
                                 0xAAAAAAu, 0x0000AAu, 0xAA00AAu, 0x000000u})
      EXPECT_GT(Taken.PixelsOf(Colour), 20u) << std::hex << Colour;
  }
}

}  // namespace
