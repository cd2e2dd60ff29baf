// callstats report: the figures of small hand-made files, the plain table
// byte for byte, and the page in a real browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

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

// Dates as bounds: any day of the calendar, in order; a refusal is a
// slip of the command line (2).
TEST(Report, DateBoundsAreDaysInOrder) {
  TempDir Dir;
  WriteFile(Dir / "BRANTHOL.DAT", DaysFile({{2026, 12, 16, {1, 0, 0, 0, 0, 0}}}));
  struct Case {
    std::vector<std::string> Bounds;
    int ExitCode;
    std::string Says;
  } Cases[] = {
      {{"--until=2200-01-01"}, 0, "Calls in all"},
      {{"--since=2107-12-31"}, 0, "Calls in all"},
      {{"--since=2026-12-16", "--until=2026-12-16"}, 0, "Calls in all"},
      {{"--since=2026-12-17", "--until=2026-12-16"}, 2,
       "--since 2026-12-17 comes after --until 2026-12-16: no day lies between"},
      {{"--until=2026-02-29"}, 2, "--until '2026-02-29' is not a date (YYYY-MM-DD) that exists"},
      {{"--since=17-12-2026"}, 2, "--since '17-12-2026' is not a date (YYYY-MM-DD) that exists"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Bounds[0]);
    std::vector<std::string> Args = {"report"};
    Args.insert(Args.end(), C.Bounds.begin(), C.Bounds.end());
    Args.push_back("BRANTHOL.DAT");
    RunResult R = RunIn(Dir.Path, "callstats", Args);
    EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Err;
    EXPECT_NE((C.ExitCode == 0 ? R.Out : R.Err).find(C.Says), std::string::npos) << R.Out << R.Err;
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
// lays out a window no narrower than 500), measured from the page itself:
// whether it scrolls sideways, every table that reaches past the frame's
// right edge, and every text shown under 12 pixels (in a chart, its size
// times the chart's scale).  One line each; none when the page reads well.
std::string LayoutFaults(const std::string& Page, int Width, const std::string& Dir) {
  const std::string Script = R"(
const f = document.getElementById('f');
f.onload = () => {
  const d = f.contentDocument, out = [], vw = d.documentElement.clientWidth;
  if (d.documentElement.scrollWidth > vw) out.push('the page scrolls sideways to ' + d.documentElement.scrollWidth);
  for (const t of d.querySelectorAll('table'))
    if (t.getBoundingClientRect().right > vw + 0.5) out.push('a table reaches ' + Math.round(t.getBoundingClientRect().right) + ': ' + (t.caption ? t.caption.textContent : ''));
  const walk = d.createTreeWalker(d.body, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    const el = n.parentElement;
    if (!n.textContent.trim() || el.closest('title') || el.getClientRects().length === 0) continue;
    let size = parseFloat(getComputedStyle(el).fontSize);
    const svg = el.closest('svg');
    if (svg) size *= svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
    if (size < 11.95) out.push('text of ' + size.toFixed(1) + 'px: ' + n.textContent.trim().slice(0, 40));
  }
  document.body.setAttribute('data-faults', out.join(' | '));
};
f.srcdoc = PAGE;)";
  WriteFile(Dir + "/frame.html",
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
            "<iframe id=\"f\" style=\"width:" + std::to_string(Width) +
                "px;height:30000px;border:0\"></iframe><script>const PAGE = " +
                ScriptString(Page) + ";" + Script + "</script></body></html>");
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
  // turns from its narrow charts and tables to its wide ones.
  for (int Width : {360, 599, 600, 823, 1280}) {
    SCOPED_TRACE(Width);
    EXPECT_EQ("", LayoutFaults(Page, Width, Dir.Path));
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
