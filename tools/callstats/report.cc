// callstats report: the story of a board's calls on one page.  The figures
// as an aligned table for a terminal, or with --html one self-contained page
// (no script, font, style sheet or picture from anywhere else): the figures,
// the calls per day (or week, month, year) as stacked bars of the six
// four-hour blocks, a weekday by block heat map, the half-hour histogram and
// the display files as callers see them, each chart followed by its numbers
// as a table.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/bbsfile.h"
#include "corvelin/callsblock.h"
#include "platform/dostime.h"
#include "strman/strman.h"
#include "tools/bbsview/avatar.h"
#include "tools/bbsview/render.h"
#include "tools/callstats/callstats.h"

namespace {

constexpr std::size_t kMostBars = 120;  // what a chart shows before it groups
const char* const kWeekdays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday"};
// The colours BRANTHOL's display gives the blocks: green, light magenta,
// light cyan, light red, light blue, grey.
const int kBlockColour[kBlocks] = {2, 13, 11, 12, 9, 7};
const char* const kBlockSpan[kBlocks] = {"00:00-03:59", "04:00-07:59", "08:00-11:59",
                                         "12:00-15:59", "16:00-19:59", "20:00-23:59"};
const char* const kBlockShort[kBlocks] = {"0-3", "4-7", "8-11", "12-15", "16-19", "20-23"};
const char* const kWeekdayShort[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

using Date = CivilDate;

Date DateOf(std::uint32_t Packed) { return CivilDateOf(Packed); }

bool Exists(const Date& D) {
  return D.Month >= 1 && D.Month <= 12 && D.Day >= 1 && D.Day <= DaysInMonth(D.Month, D.Year);
}

std::string Iso(const Date& D) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%04d-%02d-%02d", D.Year, D.Month, D.Day);
  return Text;
}

struct Counts {
  std::uint64_t Block[kBlocks] = {};
  std::uint64_t Total() const {
    std::uint64_t Sum = 0;
    for (std::uint64_t B : Block) Sum += B;
    return Sum;
  }
  void Add(const Counts& O) {
    for (int B = 0; B < kBlocks; ++B) Block[B] += O.Block[B];
  }
};

struct Trend {
  bool Known = false;
  std::uint64_t Recent = 0, Before = 0;
};

struct Story {
  std::string DayFile, TimeFile;
  std::string DayName, TimeName;  // as the page shows them
  // From the day records within the dates asked.
  std::vector<std::pair<Date, Counts>> Days;  // in the file's order
  std::uint64_t Calls = 0;
  Counts Blocks;
  std::size_t Busiest = 0;  // index into Days
  Trend Last7, Last30;
  std::map<Date, Counts> ByDate;      // dates that exist, merged
  std::uint64_t Heat[7][kBlocks] = {};
  // From the calls-by-time block.
  CallsBlock Block;
  CallsTotals Totals;
  std::string Today;  // YYYY-MM-DD: the day the block's figures count to
  int BusiestSlot = 0;
  std::vector<std::string> Warnings;
  // From the board's caller log.
  std::vector<std::pair<std::string, std::string>> LogRows;
};

Trend TrendOf(const std::vector<std::pair<Date, Counts>>& Days, std::size_t Span) {
  Trend T;
  if (Days.size() < 2 * Span) {
    // The calls of the last days there are, compared with nothing.
    for (std::size_t I = Days.size() > Span ? Days.size() - Span : 0; I < Days.size(); ++I)
      T.Recent += Days[I].second.Total();
    return T;
  }
  T.Known = true;
  std::size_t End = Days.size();
  for (std::size_t I = End - Span; I < End; ++I) T.Recent += Days[I].second.Total();
  for (std::size_t I = End - 2 * Span; I < End - Span; ++I) T.Before += Days[I].second.Total();
  return T;
}

void TellDays(Story& S, const std::string& Bytes, const Date& Since, const Date& Until) {
  for (std::size_t I = 0; I < DayCount(Bytes); ++I) {
    Stats Day = DayAt(Bytes, I);
    Date D = DateOf(Day.Date);
    if (D < Since || Until < D) continue;
    Counts C;
    for (int B = 0; B < kBlocks; ++B) C.Block[B] = Day.*kBlockField[B];
    S.Days.push_back({D, C});
  }
  for (std::size_t I = 0; I < S.Days.size(); ++I) {
    const auto& [D, C] = S.Days[I];
    S.Calls += C.Total();
    S.Blocks.Add(C);
    if (C.Total() > S.Days[S.Busiest].second.Total()) S.Busiest = I;
    if (!Exists(D)) continue;
    S.ByDate[D].Add(C);
    for (int B = 0; B < kBlocks; ++B) S.Heat[WeekdayOf(D)][B] += C.Block[B];
  }
  S.Last7 = TrendOf(S.Days, 7);
  S.Last30 = TrendOf(S.Days, 30);
}

void TellBlock(Story& S, const std::string& Bytes) {
  S.Block = DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Bytes.data()));
  S.Totals = TotalsOf(S.Block, SecondsSince1970());
  S.Today = IsoDate(PackTime(ClockNow()) & 0xFFFF0000u, false);
  for (int K = 1; K < kSlots; ++K)
    if (S.Block.CallData[K] > S.Block.CallData[S.BusiestSlot]) S.BusiestSlot = K;
}

std::string Decimal(double V) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.2f", V);
  return Text;
}

std::string TrendText(const Trend& T, int Span) {
  std::string Days = std::to_string(Span);
  if (!T.Known)
    return Thousands(T.Recent) + (T.Recent == 1 ? " call" : " calls") + " (fewer than " +
           std::to_string(2 * Span) + " days recorded: nothing to compare with)";
  std::string Text = Thousands(T.Recent) + " calls, ";
  if (T.Before == 0)
    return Text + (T.Recent == 0 ? "as in" : "up from none in") + " the " + Days + " before";
  long long Percent = (static_cast<long long>(T.Recent) - static_cast<long long>(T.Before)) * 100;
  double Share = static_cast<double>(Percent) / static_cast<double>(T.Before);
  long long Whole = static_cast<long long>(Share < 0 ? Share - 0.5 : Share + 0.5);
  if (Whole == 0) return Text + "as many as the " + Days + " before (" + Thousands(T.Before) + ")";
  return Text + (Whole > 0 ? "up " : "down ") + std::to_string(Whole < 0 ? -Whole : Whole) +
         "% on the " + Days + " before (" + Thousands(T.Before) + ")";
}

// The figures as label and value, in the order they are told.
std::vector<std::pair<std::string, std::string>> FigureRows(const Story& S) {
  std::vector<std::pair<std::string, std::string>> Rows;
  if (!S.DayFile.empty()) {
    Rows.push_back({"Calls in all", Thousands(S.Calls)});
    Rows.push_back({"Days recorded", Thousands(S.Days.size())});
    Rows.push_back({"Calls per day on average",
                    S.Days.empty() ? "-" : Decimal(static_cast<double>(S.Calls) / S.Days.size())});
    if (!S.Days.empty()) {
      const auto& [D, C] = S.Days[S.Busiest];
      Rows.push_back({"Busiest day", Iso(D) + ", " + Thousands(C.Total()) +
                                         (C.Total() == 1 ? " call" : " calls")});
      int Block = static_cast<int>(std::max_element(S.Blocks.Block, S.Blocks.Block + kBlocks) -
                                   S.Blocks.Block);
      Rows.push_back({"Busiest four-hour block",
                      std::string(kBlockSpan[Block]) + ", " + Thousands(S.Blocks.Block[Block]) +
                          (S.Blocks.Block[Block] == 1 ? " call" : " calls")});
    }
    Rows.push_back({"Last 7 recorded days", TrendText(S.Last7, 7)});
    Rows.push_back({"Last 30 recorded days", TrendText(S.Last30, 30)});
  }
  if (!S.TimeFile.empty()) {
    auto Busiest = static_cast<std::uint64_t>(std::max(S.Block.CallData[S.BusiestSlot], 0));
    Rows.push_back({"Busiest half hour", SlotFrom(S.BusiestSlot) + "-" + SlotTo(S.BusiestSlot) +
                                             ", " + Thousands(Busiest) +
                                             (Busiest == 1 ? " call" : " calls")});
    Rows.push_back({"Counting by time since",
                    IsoDate(static_cast<std::uint32_t>(S.Block.Since), true)});
    // The display counts its days to when it was drawn, at the last call;
    // these count to today, and say so.
    Rows.push_back({"Days since then, to today (" + S.Today + ")", Thousands(static_cast<std::uint64_t>(std::max(S.Totals.Days, 0)))});
    Rows.push_back({"Calls per day to today, as the display reckons",
                    Thousands(static_cast<std::uint64_t>(std::max(S.Totals.PerDay, 0)))});
  }
  Rows.insert(Rows.end(), S.LogRows.begin(), S.LogRows.end());
  return Rows;
}

std::string TextReport(const Story& S) {
  std::string Out;
  for (const std::string& W : S.Warnings) Out += "Warning: " + W + "\n";
  std::size_t Width = 0;
  for (const auto& [Label, Value] : FigureRows(S)) Width = std::max(Width, Label.size());
  for (const auto& [Label, Value] : FigureRows(S))
    Out += Label + std::string(Width + 2 - Label.size(), ' ') + Value + "\n";
  return Out;
}

// ---- the page ----

enum class Period { Day, Week, Month, Year };

struct Bar {
  std::string Label;
  Counts C;
};

// The calls per day, or grouped by week, month or year where there are
// more days than a chart shows.
std::vector<Bar> Bars(const Story& S, Period& P) {
  for (P = Period::Day;; P = static_cast<Period>(static_cast<int>(P) + 1)) {
    std::map<Date, Counts> Grouped;
    for (const auto& [D, C] : S.ByDate) {
      Date Key = D;
      if (P == Period::Week) Key = FromDayNumber(DayNumber(D) - WeekdayOf(D));
      if (P == Period::Month) Key.Day = 1;
      if (P == Period::Year) Key.Month = Key.Day = 1;
      Grouped[Key].Add(C);
    }
    if (Grouped.size() > kMostBars && P != Period::Year) continue;
    std::vector<Bar> Out;
    for (const auto& [D, C] : Grouped) {
      char Label[16];
      if (P == Period::Month)
        std::snprintf(Label, sizeof Label, "%04d-%02d", D.Year, D.Month);
      else if (P == Period::Year)
        std::snprintf(Label, sizeof Label, "%04d", D.Year);
      else
        std::snprintf(Label, sizeof Label, "%s", Iso(D).c_str());
      Out.push_back({Label, C});
    }
    return Out;
  }
}

const char* PeriodName(Period P) {
  switch (P) {
    case Period::Day: return "day";
    case Period::Week: return "week";
    case Period::Month: return "month";
    case Period::Year: return "year";
  }
  return "";
}

std::string Num(double V) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.1f", V);
  std::string T = Text;
  if (T.size() > 2 && T.compare(T.size() - 2, 2, ".0") == 0) T.resize(T.size() - 2);
  return T;
}

// A scale for counts up to Most: a round step (1, 2 or 5 times a power of
// ten) of which at most six reach Most, and the first multiple of it from
// Most on as the top.
struct Scale {
  std::uint64_t Step = 1, Top = 1;
};

Scale ScaleFor(std::uint64_t Most) {
  for (std::uint64_t Power = 1;; Power *= 10)
    for (std::uint64_t M : {1, 2, 5}) {
      std::uint64_t Step = M * Power;
      std::uint64_t Steps = std::max<std::uint64_t>((Most + Step - 1) / Step, 1);
      if (Steps <= 6) return {Step, Step * Steps};
    }
}

// The grid lines and their numbers, from 0 to the top.
std::string Grid(const Scale& S, double Left, double Right, double Top, double Height) {
  std::string Svg;
  for (std::uint64_t V = 0; V <= S.Top; V += S.Step) {
    double Y = Top + Height - Height * static_cast<double>(V) / static_cast<double>(S.Top);
    Svg += "<line class=\"grid\" x1=\"" + Num(Left) + "\" x2=\"" + Num(Right) + "\" y1=\"" +
           Num(Y) + "\" y2=\"" + Num(Y) + "\"/><text class=\"axis\" x=\"" + Num(Left - 6) +
           "\" y=\"" + Num(Y + 4) + "\" text-anchor=\"end\">" + Thousands(V) + "</text>";
  }
  return Svg;
}

std::string Cell(const std::string& Tag, const std::string& Text) {
  return "<" + Tag + ">" + HtmlEscaped(Text) + "</" + Tag.substr(0, Tag.find(' ')) + ">";
}

// Each chart is drawn twice: wide for a screen of 600 pixels and more, and
// narrow for a phone, each with room for labels of at least 12 pixels as
// the page shows it (the page's style shows one of the two).
struct Frame {
  bool Narrow;
  double W;
  const char* Class;  // "w" or "n"
};
const Frame kFrames[2] = {{false, 800, "w"}, {true, 320, "n"}};

std::string SvgOpen(const Frame& F, double H, const std::string& Id, const std::string& Title) {
  std::string TitleId = Id + "-" + F.Class;
  return "<svg class=\"" + std::string(F.Class) + "\" viewBox=\"0 0 " + Num(F.W) + " " + Num(H) +
         "\" role=\"img\" aria-labelledby=\"" + TitleId + "\"><title id=\"" + TitleId + "\">" +
         HtmlEscaped(Title) + "</title>";
}

std::string StackedChart(const std::vector<Bar>& Bars, Period P, const Frame& F) {
  const double W = F.W, H = F.Narrow ? 240 : 300, Left = F.Narrow ? 52 : 72, Bottom = 36,
               Top = 10, Right = 10;
  std::uint64_t Most = 0;
  for (const Bar& B : Bars) Most = std::max(Most, B.C.Total());
  Scale Axis = ScaleFor(Most);
  double PlotW = W - Left - Right, PlotH = H - Top - Bottom;
  double Step = Bars.empty() ? PlotW : PlotW / Bars.size();
  std::string Svg = SvgOpen(F, H, "per",
                            "Calls per " + std::string(PeriodName(P)) +
                                ", stacked by four-hour block");
  Svg += Grid(Axis, Left, W - Right, Top, PlotH);
  for (std::size_t I = 0; I < Bars.size(); ++I) {
    double X = Left + Step * I, Y = Top + PlotH;
    Svg += "<g><title>" + HtmlEscaped(Bars[I].Label) + ": " + Thousands(Bars[I].C.Total()) +
           " calls</title>";
    for (int B = 0; B < kBlocks; ++B) {
      double Height =
          PlotH * static_cast<double>(Bars[I].C.Block[B]) / static_cast<double>(Axis.Top);
      if (Height <= 0) continue;
      Y -= Height;
      Svg += "<rect x=\"" + Num(X + Step * 0.1) + "\" y=\"" + Num(Y) + "\" width=\"" +
             Num(std::max(Step * 0.8, 0.5)) + "\" height=\"" + Num(Height) + "\" fill=\"" +
             kPcColours[kBlockColour[B]] + "\"/>";
    }
    Svg += "</g>";
  }
  // The first, middle and last labels (a phone's the first and last), kept
  // inside the chart.
  const char* Anchor[3] = {"start", "end", "middle"};
  const double At[3] = {Left, W - Right, Left + PlotW / 2};
  const std::size_t Which[3] = {0, Bars.empty() ? 0 : Bars.size() - 1, Bars.size() / 2};
  for (int L = 0; L < (F.Narrow ? 2 : 3) && !Bars.empty(); ++L)
    Svg += "<text class=\"axis\" x=\"" + Num(At[L]) + "\" y=\"" + Num(H - 12) +
           "\" text-anchor=\"" + Anchor[L] + "\">" + HtmlEscaped(Bars[Which[L]].Label) + "</text>";
  return Svg + "</svg>";
}

std::string Legend() {
  std::string Out = "<p class=\"legend\">";
  for (int B = 0; B < kBlocks; ++B)
    Out += std::string("<span><i style=\"background:") + kPcColours[kBlockColour[B]] +
           "\"></i>" + kBlockSpan[B] + "</span> ";
  return Out + "</p>";
}

std::string CountsTable(const std::string& Caption, const std::string& First,
                        const std::vector<Bar>& Bars) {
  std::string T = "<div class=\"scroll\"><table><caption>" + HtmlEscaped(Caption) +
                  "</caption><thead><tr>" + Cell("th scope=\"col\"", First);
  // A phone's table has the short names of the blocks.
  for (int B = 0; B < kBlocks; ++B)
    T += std::string("<th scope=\"col\"><span class=\"w\">") + kBlockSpan[B] +
         "</span><span class=\"n\">" + kBlockShort[B] + "</span></th>";
  T += Cell("th scope=\"col\"", "Total") + "</tr></thead><tbody>";
  for (const Bar& B : Bars) {
    T += "<tr>" + Cell("th scope=\"row\"", B.Label);
    for (std::uint64_t N : B.C.Block) T += Cell("td", Thousands(N));
    T += Cell("td", Thousands(B.C.Total())) + "</tr>";
  }
  return T + "</tbody></table></div>";
}

std::string HeatMap(const Story& S, std::vector<Bar>& Rows, const Frame& F) {
  std::uint64_t Most = 1;
  for (const auto& Day : S.Heat)
    for (std::uint64_t N : Day) Most = std::max(Most, N);
  const double Left = F.Narrow ? 38 : 110, Top = 30, CellH = 34;
  const double CellW = (F.W - Left) / kBlocks;
  std::string Svg = SvgOpen(F, Top + 7 * CellH + 12, "heat", "Calls by weekday and four-hour block");
  for (int B = 0; B < kBlocks; ++B)
    Svg += "<text class=\"axis\" x=\"" + Num(Left + CellW * (B + 0.5)) + "\" y=\"20\" "
           "text-anchor=\"middle\">" + (F.Narrow ? kBlockShort[B] : kBlockSpan[B]) + "</text>";
  for (int D = 0; D < 7; ++D) {
    Bar Row{kWeekdays[D], {}};
    Svg += "<text class=\"axis\" x=\"" + Num(Left - 6) + "\" y=\"" + Num(Top + CellH * D + 22) +
           "\" text-anchor=\"end\">" + (F.Narrow ? kWeekdayShort[D] : kWeekdays[D]) + "</text>";
    for (int B = 0; B < kBlocks; ++B) {
      std::uint64_t N = S.Heat[D][B];
      Row.C.Block[B] = N;
      Svg += "<rect class=\"heat\" x=\"" + Num(Left + CellW * B + 1) + "\" y=\"" +
             Num(Top + CellH * D + 1) + "\" width=\"" + Num(CellW - 2) + "\" height=\"" +
             Num(CellH - 2) + "\" fill-opacity=\"" +
             Num(0.08 + 0.92 * static_cast<double>(N) / static_cast<double>(Most)) +
             "\"><title>" + kWeekdays[D] + " " + kBlockSpan[B] + ": " + Thousands(N) +
             " calls</title></rect>";
    }
    Rows.push_back(Row);
  }
  return Svg + "</svg>";
}

std::string HalfHours(const Story& S, const Frame& F) {
  const double Left = F.Narrow ? 44 : 72, Top = 10, PlotW = F.W - Left - 10, PlotH = 240;
  std::int32_t Most = 0;
  for (std::int32_t N : S.Block.CallData) Most = std::max(Most, N);
  Scale Axis = ScaleFor(static_cast<std::uint64_t>(Most));
  double Step = PlotW / kSlots;
  std::string Svg = SvgOpen(F, 290, "half", "Calls by half hour of the day") +
                    Grid(Axis, Left, Left + PlotW, Top, PlotH);
  for (int K = 0; K < kSlots; ++K) {
    double Height = PlotH * std::max(S.Block.CallData[K], 0) / static_cast<double>(Axis.Top);
    // The hours of the morning in red, of the afternoon in green, as the
    // display's axis shows them.
    Svg += "<rect x=\"" + Num(Left + Step * K + 1) + "\" y=\"" + Num(Top + PlotH - Height) +
           "\" width=\"" + Num(Step - 2) + "\" height=\"" + Num(Height) + "\" fill=\"" +
           kPcColours[5] + "\"><title>" + SlotFrom(K) + "-" + SlotTo(K) + ": " +
           Thousands(static_cast<std::uint64_t>(std::max(S.Block.CallData[K], 0))) +
           " calls</title></rect>";
    if (K % (F.Narrow ? 8 : 4) == 0)
      Svg += "<text class=\"axis\" x=\"" + Num(Left + Step * K + 2) + "\" y=\"275\">" +
             SlotFrom(K).substr(0, 2) + "</text>";
  }
  return Svg + "</svg>";
}

// What a page shows of a display file at most: a display of the programs'
// for years of days is some 400 KB, but a planted file of line feeds or
// repeat codes must not make a page of hundreds of megabytes.
constexpr std::size_t kMostDisplayBytes = 64 * 1024;
constexpr std::size_t kMostDisplayRows = 1000;

// The display as callers see it, cut to kMostDisplayRows rows and the bytes
// before its kMostDisplayRows-th line end; Cut says whether anything was.
Screen BoundedScreen(const std::string& Bytes, bool& Cut) {
  std::size_t End = std::min(Bytes.size(), kMostDisplayBytes);
  std::size_t Lines = 0;
  for (std::size_t I = 0; I < End; ++I)
    if (Bytes[I] == '\n' && ++Lines == kMostDisplayRows) End = I + 1;
  Screen S = PlayDisplayFile(Bytes.substr(0, End));
  Cut = End < Bytes.size() || S.Rows.size() > kMostDisplayRows;
  if (S.Rows.size() > kMostDisplayRows) S.Rows.resize(kMostDisplayRows);
  std::erase_if(S.Marks, [](const Mark& M) { return M.Before > kMostDisplayRows; });
  return S;
}

std::string Page(const Story& S, const std::string& Title,
                 const std::vector<std::pair<std::string, std::string>>& Displays) {
  std::map<std::string, std::string> Rules;
  std::string Screens;
  for (const auto& [Name, Bytes] : Displays) {
    Look L;
    L.Pauses = false;
    bool Cut = false;
    Screen Shown = BoundedScreen(Bytes, Cut);
    Screens += "<figure><figcaption>" + HtmlEscaped(Name) +
               (Cut ? " (cut: a page shows a display's first 1,000 rows and 64 KiB)"
                    : std::string()) +
               "</figcaption><div class=\"scroll screen\"><pre>" + ToHtmlRows(Shown, L, Rules) +
               "</pre></div></figure>";
  }
  std::string ScreenStyle = kHtmlScreenStyle;
  for (const auto& [Class, Rule] : Rules) ScreenStyle += Rule;
  std::string H = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                  "<title>" + HtmlEscaped(Title) + "</title>\n<style>\n"
                  ":root{color-scheme:light dark;--bg:#FFFFFF;--fg:#000000;--muted:#555555;"
                  "--line:#AAAAAA;--heat:#0000AA;--warn:#AA0000}\n"
                  "@media (prefers-color-scheme:dark){:root{--bg:#000000;--fg:#FFFFFF;"
                  "--muted:#AAAAAA;--line:#555555;--heat:#55FFFF;--warn:#FF5555}}\n"
                  "body{background:var(--bg);color:var(--fg);font:16px/1.45 sans-serif;"
                  "margin:0 auto;max-width:1100px;padding:12px}\n"
                  "h1{font-size:1.5em;margin:.3em 0}h2{font-size:1.2em;margin:1.4em 0 .4em}\n"
                  "svg{width:100%;height:auto;display:block}\n"
                  ".grid{stroke:var(--line);stroke-width:1}.axis{fill:var(--muted);font:12px sans-serif}\n"
                  /* A wide chart from 600 pixels (its labels 12 pixels or more there),
                     a narrow one below; short names in the tables of a phone. */
                  ".n{display:none}svg.w .axis{font-size:17px}\n"
                  "@media (min-width:824px){svg.w .axis{font-size:12px}}\n"
                  "@media (max-width:599.98px){.w{display:none}span.n{display:inline}svg.n{display:block}"
                  "table{font-size:12px}th,td{padding:.1em .3em}}\n"
                  ".heat{fill:var(--heat)}\n"
                  ".scroll{overflow-x:auto}\n"
                  "table{border-collapse:collapse;margin:.5em 0;font-size:.9em}\n"
                  "caption{text-align:left;color:var(--muted);padding:.2em 0}\n"
                  "th,td{border:1px solid var(--line);padding:.15em .5em;text-align:right}\n"
                  "th[scope=row]{text-align:left}table:not(.figures) th[scope=row]{white-space:nowrap}\n"
                  ".figures th{text-align:left}.figures td{text-align:left}\n"
                  ".legend span{white-space:nowrap;margin-right:.8em}"
                  ".legend i{display:inline-block;width:.9em;height:.9em;margin-right:.3em;"
                  "vertical-align:-.1em}\n"
                  ".warning{color:var(--warn);font-weight:bold}\n"
                  ".screen{background:#000;padding:8px;display:inline-block;max-width:100%;"
                  "box-sizing:border-box}\n"
                  "figure{margin:1em 0}figcaption{color:var(--muted)}\n" +
                  ScreenStyle + "</style></head>\n<body>\n<h1>" + HtmlEscaped(Title) + "</h1>\n";
  for (const std::string& W : S.Warnings) H += "<p class=\"warning\">Warning: " + HtmlEscaped(W) + "</p>\n";
  H += "<section><h2>Figures</h2><div class=\"scroll\"><table class=\"figures\">"
       "<caption>From " + HtmlEscaped(S.DayName + (S.DayName.empty() || S.TimeName.empty() ? "" : " and ") +
                                          S.TimeName) + "</caption><tbody>";
  for (const auto& [Label, Value] : FigureRows(S))
    H += "<tr>" + Cell("th scope=\"row\"", Label) + Cell("td", Value) + "</tr>";
  H += "</tbody></table></div></section>\n";
  if (!S.DayFile.empty()) {
    Period P = Period::Day;
    std::vector<Bar> ByPeriod = Bars(S, P);
    std::string Name = PeriodName(P);
    H += "<section><h2>Calls per " + Name + "</h2>";
    if (P != Period::Day)
      H += "<p>More days than a chart shows: the calls of each " + Name + " are added up.</p>";
    H += StackedChart(ByPeriod, P, kFrames[0]) + StackedChart(ByPeriod, P, kFrames[1]) +
         Legend() +
         CountsTable("Calls per " + Name + " and four-hour block", Name, ByPeriod) +
         "</section>\n";
    std::vector<Bar> Weekdays;
    std::vector<Bar> Unused;
    std::string Heat = HeatMap(S, Weekdays, kFrames[0]) +  // fills Weekdays for the table
                       HeatMap(S, Unused, kFrames[1]);
    H += "<section><h2>Calls by weekday and four-hour block</h2>" + Heat +
         CountsTable("Calls by weekday and four-hour block", "weekday", Weekdays) + "</section>\n";
  }
  if (!S.TimeFile.empty()) {
    H += "<section><h2>Calls by half hour</h2>" + HalfHours(S, kFrames[0]) +
         HalfHours(S, kFrames[1]) +
         "<div class=\"scroll\"><table><caption>Calls by half hour</caption><thead><tr>" +
         Cell("th scope=\"col\"", "half hour") + Cell("th scope=\"col\"", "calls") +
         "</tr></thead><tbody>";
    for (int K = 0; K < kSlots; ++K)
      H += "<tr>" + Cell("th scope=\"row\"", SlotFrom(K) + "-" + SlotTo(K)) +
           Cell("td", S.Block.CallData[K] < 0 ? std::to_string(S.Block.CallData[K])
                                               : Thousands(static_cast<std::uint64_t>(
                                                     S.Block.CallData[K]))) +
           "</tr>";
    H += "</tbody></table></div></section>\n";
  }
  if (!Screens.empty())
    H += "<section><h2>The display files as callers see them</h2>" + Screens + "</section>\n";
  return H + "</body></html>\n";
}

// What only the caller log knows: calls per node, first calls against
// returning callers', and whether every logged call is counted.  An exit
// code when the logs cannot be read.
int TellLog(Story& S, const ReportOptions& O) {
  std::map<unsigned, std::uint64_t> PerNode;
  std::uint64_t First = 0;
  std::vector<FileAudit> Audits;
  LogTally T;
  int Code = AuditFiles(O.Callers, O.Files, O.Since, Audits, T, [&](const LoggedCall& C) {
    ++PerNode[C.Task];
    if (C.Calls == 1) ++First;
  });
  if (Code != kExitDone) return Code;
  std::string Nodes;
  for (const auto& [Task, N] : PerNode)
    Nodes += (Nodes.empty() ? "" : ", ") + ("node " + std::to_string(Task)) + ": " + Thousands(N);
  S.LogRows.push_back({"Calls in the caller log", Thousands(T.Calls)});
  S.LogRows.push_back({"Calls per node", Nodes.empty() ? "-" : Nodes});
  S.LogRows.push_back({"First calls, returning callers' calls",
                       Thousands(First) + ", " + Thousands(T.Calls - First)});
  std::string Verdict;
  for (const FileAudit& A : Audits) {
    if (A.Differences.empty()) continue;
    Verdict += (Verdict.empty() ? "" : "; ") + A.Path + ": " +
               Counted(A.Differences.size(), A.L == Layout::Day ? "four-hour block" : "half hour") +
               (A.Differences.size() == 1 ? " differs (" : " differ (") + Thousands(A.Lost) +
               " lost, " + Thousands(A.Twice) +
               " counted twice): callstats audit lists them";
  }
  S.LogRows.push_back({"Audit", Verdict.empty() ? "every logged call is counted" : Verdict});
  if (T.Bad > 0) {
    S.Warnings.push_back(Thousands(T.Bad) + " caller log records hold no call and were left out");
    return kExitProblems;
  }
  return kExitDone;
}

// YYYY-MM-DD of any day of the calendar: a bound past what a file can hold
// (after 2107-12-31) is a bound all the same.
// A page is often public: it names files by their base names unless asked
// for the names as given, which tell the server's folders.
std::string ShownName(const std::string& Path, bool Full) {
  return Full ? Path : Path.substr(Path.rfind('/') + 1);
}

// Text as a page may show it: control bytes and bytes that are no UTF-8
// as \xNN, so that a title shows what was given and breaks nothing.
std::string Printable(const std::string& Text) {
  std::string Out;
  auto Escaped = [&](unsigned char B) {
    char Hex[8];
    std::snprintf(Hex, sizeof Hex, "\\x%02X", B);
    Out += Hex;
  };
  for (std::size_t I = 0; I < Text.size();) {
    auto B = static_cast<unsigned char>(Text[I]);
    std::size_t Len = B < 0x80 ? 1 : (B >> 5) == 6 ? 2 : (B >> 4) == 14 ? 3 : (B >> 3) == 30 ? 4 : 0;
    bool Whole = Len > 0 && I + Len <= Text.size() && (Len > 1 || (B >= 0x20 && B != 0x7F));
    for (std::size_t K = 1; Whole && K < Len; ++K)
      Whole = (static_cast<unsigned char>(Text[I + K]) & 0xC0) == 0x80;
    if (!Whole) {
      Escaped(B);
      ++I;
      continue;
    }
    Out.append(Text, I, Len);
    I += Len;
  }
  return Out;
}

bool ParseDay(const std::string& Text, Date& D) {
  if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return false;
  for (std::size_t I : {0, 1, 2, 3, 5, 6, 8, 9})
    if (Text[I] < '0' || Text[I] > '9') return false;
  D = {std::stoi(Text.substr(0, 4)), std::stoi(Text.substr(5, 2)), std::stoi(Text.substr(8, 2))};
  return D.Year >= 1 && Exists(D);
}

}  // namespace

int Report(const ReportOptions& O) {
  Date Since{0, 0, 0}, Until{9999, 99, 99};
  if (!O.Since.empty() && !ParseDay(O.Since, Since))
    return CommandLineError("callstats", "", "--since '" + O.Since + "' is not a date (YYYY-MM-DD) that exists");
  if (!O.Until.empty() && !ParseDay(O.Until, Until))
    return CommandLineError("callstats", "", "--until '" + O.Until + "' is not a date (YYYY-MM-DD) that exists");
  if (!O.Since.empty() && !O.Until.empty() && Until < Since)
    return CommandLineError("callstats", "",
                            "--since " + O.Since + " comes after --until " + O.Until + ": no day lies between");
  Story S;
  int Code = kExitDone;
  for (const std::string& Path : O.Files) {
    std::string Bytes, Error;
    if (!ReadWhole(Path, Bytes, Error)) {
      std::fprintf(stderr, "callstats: cannot read %s: %s\n", Path.c_str(), Error.c_str());
      return kExitFile;
    }
    if (RefusedAsText(Path, Bytes)) return kExitProblems;
    Layout L = LayoutOf(Path, Bytes.size(), Layout::Unknown);
    if (L == Layout::Unknown || (L == Layout::Time && Bytes.size() < kCallsBlockSize)) {
      std::fprintf(stderr, "callstats: %s holds %zu bytes, neither day records nor a "
                   "calls-by-time block; no report\n", Path.c_str(), Bytes.size());
      return kExitFile;
    }
    std::string& Slot = L == Layout::Day ? S.DayFile : S.TimeFile;
    if (!Slot.empty())
      return CommandLineError("callstats", "",
                              "report takes one file of each layout: " + Slot + " and " + Path);
    Slot = Path;
    (L == Layout::Day ? S.DayName : S.TimeName) = ShownName(Path, O.FullNames);
    if (std::size_t Problems = ProblemCount(Bytes, L); Problems > 0) {
      auto Warning = [&](const std::string& Name) {
        return Name + " has " + Counted(Problems, "problem") + "; 'callstats check " + Name +
               "' lists " + (Problems == 1 ? "it" : "them") + ", and the figures may be wrong";
      };
      S.Warnings.push_back(Warning(ShownName(Path, O.FullNames)));
      std::fprintf(stderr, "callstats: %s\n", Warning(Path).c_str());
      Code = kExitProblems;
    }
    if (L == Layout::Day)
      TellDays(S, Bytes.substr(0, Bytes.size() - Bytes.size() % kStatsSize), Since, Until);
    else
      TellBlock(S, Bytes);
  }
  if (!O.Callers.empty()) {
    int Told = TellLog(S, O);
    if (Told == kExitProblems)
      Code = kExitProblems;
    else if (Told != kExitDone)
      return Told;
  }
  std::vector<std::pair<std::string, std::string>> Displays;
  for (const std::string& Path : O.Displays) {
    std::string Bytes, Error;
    if (!ReadWhole(Path, Bytes, Error)) {
      std::fprintf(stderr, "callstats: cannot read %s: %s\n", Path.c_str(), Error.c_str());
      return kExitFile;
    }
    Displays.push_back({ShownName(Path, O.FullNames), Bytes});
  }
  std::string Title = O.Title.empty() ? "How the board is called" : Printable(O.Title);
  std::string Out = O.Html ? Page(S, Title, Displays) : TextReport(S);
  if (std::fwrite(Out.data(), 1, Out.size(), stdout) != Out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "callstats: cannot write standard output\n");
    return kExitFile;
  }
  return Code;
}
