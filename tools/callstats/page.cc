// callstats report --html: one self-contained page (no script, font, style
// sheet or picture from anywhere else): the figures, the calls per day (or
// week, month, year) as stacked bars of the six four-hour blocks, a weekday
// by block heat map, the half-hour histogram and the display files as
// callers see them, each chart followed by its numbers as a table, each
// chart drawn wide and narrow for the screen at hand, each display scaled
// to the width.  Every text from outside (a name, the title) is shown
// printable, and the days asked are said at the top.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "branthol/bbsfile.h"
#include "tools/bbsview/avatar.h"
#include "tools/bbsview/render.h"
#include "tools/callstats/callstats.h"
#include "tools/callstats/page.h"

namespace {

constexpr std::size_t kMostBars = 120;  // what a chart shows before it groups
const char* const kWeekdayShort[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};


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

// Text as the page shows it: printable (control characters and bytes that
// are no UTF-8 escaped, so the page is always valid UTF-8) and escaped for
// HTML.  Every text that comes from outside the program goes through here.
std::string Shown(const std::string& Text) { return HtmlEscaped(Printable(Text)); }

std::string TableCell(const std::string& Tag, const std::string& Text) {
  return "<" + Tag + ">" + Shown(Text) + "</" + Tag.substr(0, Tag.find(' ')) + ">";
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
         Shown(Title) + "</title>";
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
  // Each block's parts of the bars as one path of strokes as wide as a bar:
  // a chart of many bars stays small.  The wide chart tells a bar's total
  // where the pointer rests; the table below tells every number.
  std::string Strokes[kBlocks], Hover;
  for (std::size_t I = 0; I < Bars.size(); ++I) {
    double X = Left + Step * (I + 0.5), Y = Top + PlotH;
    for (int B = 0; B < kBlocks; ++B) {
      double Height =
          PlotH * static_cast<double>(Bars[I].C.Block[B]) / static_cast<double>(Axis.Top);
      if (Height <= 0) continue;
      Strokes[B] += "M" + Num(X) + " " + Num(Y) + "V" + Num(Y - Height);
      Y -= Height;
    }
    if (!F.Narrow)
      Hover += "<rect class=\"hover\" x=\"" + Num(Left + Step * I) + "\" y=\"" + Num(Top) +
               "\" width=\"" + Num(Step) + "\" height=\"" + Num(PlotH) + "\"><title>" +
               Shown(Bars[I].Label) + ": " + Thousands(Bars[I].C.Total()) + " calls</title></rect>";
  }
  for (int B = 0; B < kBlocks; ++B)
    if (!Strokes[B].empty())
      Svg += std::string("<path stroke=\"") + kPcColours[ColourNumber(*kBlockColour[B])] +
             "\" stroke-width=\"" + Num(std::max(Step * 0.8, 0.5)) + "\" d=\"" + Strokes[B] +
             "\"/>";
  Svg += Hover;
  // The first, middle and last labels (a phone's the first and last), kept
  // inside the chart.
  const char* Anchor[3] = {"start", "end", "middle"};
  const double At[3] = {Left, W - Right, Left + PlotW / 2};
  const std::size_t Which[3] = {0, Bars.empty() ? 0 : Bars.size() - 1, Bars.size() / 2};
  for (int L = 0; L < (F.Narrow ? 2 : 3) && !Bars.empty(); ++L)
    Svg += "<text class=\"axis\" x=\"" + Num(At[L]) + "\" y=\"" + Num(H - 12) +
           "\" text-anchor=\"" + Anchor[L] + "\">" + Shown(Bars[Which[L]].Label) + "</text>";
  return Svg + "</svg>";
}

std::string Legend() {
  std::string Out = "<p class=\"legend\">";
  for (int B = 0; B < kBlocks; ++B)
    Out += std::string("<span><i style=\"background:") + kPcColours[ColourNumber(*kBlockColour[B])] +
           "\"></i>" + kBlockSpan[B] + "</span> ";
  return Out + "</p>";
}

std::string CountsTable(const std::string& Caption, const std::string& First,
                        const std::vector<Bar>& Bars) {
  std::string T = "<div class=\"scroll\"><table><caption>" + Shown(Caption) +
                  "</caption><thead><tr>" + TableCell("th scope=\"col\"", First);
  // A phone's table has the short names of the blocks.
  for (int B = 0; B < kBlocks; ++B)
    T += std::string("<th scope=\"col\"><span class=\"w\">") + kBlockSpan[B] +
         "</span><span class=\"n\">" + kBlockNames[B] + "</span></th>";
  T += TableCell("th scope=\"col\"", "Total") + "</tr></thead><tbody>";
  for (const Bar& B : Bars) {
    T += "<tr>" + TableCell("th scope=\"row\"", B.Label);
    for (std::uint64_t N : B.C.Block) T += TableCell("td", Thousands(N));
    T += TableCell("td", Thousands(B.C.Total())) + "</tr>";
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
           "text-anchor=\"middle\">" + (F.Narrow ? kBlockNames[B] : kBlockSpan[B]) + "</text>";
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

// The page's own style.  Below 600 pixels the narrow charts, the blocks'
// short names, tables in 12 pixels whose headers wrap, and the figures as
// label over value; every text 12 pixels or more.
const char kPageStyle[] =
    ":root{color-scheme:light dark;--bg:#FFFFFF;--fg:#000000;--muted:#555555;"
    "--line:#AAAAAA;--heat:#0000AA;--warn:#AA0000}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#000000;--fg:#FFFFFF;"
    "--muted:#AAAAAA;--line:#555555;--heat:#55FFFF;--warn:#FF5555}}\n"
    "body{background:var(--bg);color:var(--fg);font:16px/1.45 sans-serif;"
    "margin:0 auto;max-width:1100px;padding:12px}\n"
    "h1{font-size:1.5em;margin:.3em 0}h2{font-size:1.2em;margin:1.4em 0 .4em}\n"
    "svg{width:100%;height:auto;display:block}\n"
    ".grid{stroke:var(--line);stroke-width:1}.axis{fill:var(--muted);font:12px sans-serif}\n"
    ".hover{fill:transparent}\n"
    ".n{display:none}svg.w .axis{font-size:17px}\n"
    "@media (min-width:824px){svg.w .axis{font-size:12px}}\n"
    ".heat{fill:var(--heat)}\n"
    ".scroll{overflow-x:auto}\n"
    "table{border-collapse:collapse;margin:.5em 0;font-size:.9em}\n"
    "caption{text-align:left;color:var(--muted);padding:.2em 0}\n"
    "th,td{border:1px solid var(--line);padding:.15em .5em;text-align:right}\n"
    "th[scope=row]{text-align:left}table:not(.figures) th[scope=row]{white-space:nowrap}\n"
    ".figures th,.figures td{text-align:left;vertical-align:top}\n"
    ".note{display:block;color:var(--muted)}\n"
    ".range{font-weight:bold}\n"
    ".legend span{white-space:nowrap;margin-right:.8em}"
    ".legend i{display:inline-block;width:.9em;height:.9em;margin-right:.3em;"
    "vertical-align:-.1em}\n"
    ".warning{color:var(--warn);font-weight:bold}\n"
    "figure{margin:1em 0}figcaption{color:var(--muted)}\n"
    "@media (max-width:599.98px){.w{display:none}span.n{display:inline}svg.n{display:block}"
    "table:not(.figures){font-size:12px}th,td{padding:.1em .25em}"
    "thead th{white-space:normal;overflow-wrap:anywhere}"
    ".figures,.figures caption,.figures tbody,.figures tr,.figures th,.figures td{display:block}"
    ".figures tr{border:1px solid var(--line);border-bottom:0;padding:.2em .4em}"
    ".figures tr:last-child{border-bottom:1px solid var(--line)}"
    ".figures th,.figures td{border:0;padding:0}.figures th{color:var(--muted)}}\n";

// A display as callers see it, drawn in 80 columns of text that fill the
// width at hand (DejaVu Sans Mono's cell is 0.602 of its size: 80 cells
// take 48.2 sizes, and 48.5 leaves room for a font a little wider).  A row
// is as high as the font's letters reach (1.164 of its size), so that no
// letter reaches past its row.  On a phone the letters are small: the box
// beside the screen shows it at 16 pixels, in a box that scrolls sideways.
const char kFittedScreenStyle[] =
    ".screen{background:#000;padding:8px;container-type:inline-size;overflow-x:auto}\n"
    ".screen pre{font-size:calc(100cqi / 48.5);line-height:1.17}"
    ".screen pre span{height:1.17em}\n"
    ".big{margin:0 .4em 0 0;vertical-align:middle}label{color:var(--muted)}\n"
    ".big:checked~.screen{container-type:normal}.big:checked~.screen pre{font-size:16px}\n";

std::string ScreenFigure(std::size_t Index, const std::string& Name, bool Cut,
                         const std::string& Rows) {
  std::string Id = "big" + std::to_string(Index + 1);
  return "<figure><figcaption>" + Shown(Name) +
         (Cut ? " (cut: a page shows a display's first 1,000 rows and 64 KiB)" : std::string()) +
         "</figcaption><input type=\"checkbox\" class=\"big\" id=\"" + Id + "\"><label for=\"" +
         Id + "\">At full size (16 pixels a character)</label><div class=\"screen\"><pre>" + Rows +
         "</pre></div></figure>";
}

std::string FiguresSection(const Story& S) {
  std::string Sources = S.DayName + (S.DayName.empty() || S.TimeName.empty() ? "" : " and ") +
                        S.TimeName;
  std::string H = "<section><h2>Figures</h2><div class=\"scroll\"><table class=\"figures\">"
                  "<caption>From " + Shown(Sources) + "</caption><tbody>";
  for (const Figure& F : FigureRows(S))
    H += "<tr>" + TableCell("th scope=\"row\"", F.Label) + "<td>" + Shown(F.Value) +
         (F.Note.empty() ? "" : "<span class=\"note\">" + Shown(F.Note) + "</span>") +
         "</td></tr>";
  return H + "</tbody></table></div></section>\n";
}

// The calls per day (or week, month, year) and by weekday: the day records
// of the days asked.
std::string DaySections(const Story& S) {
  Period P = Period::Day;
  std::vector<Bar> ByPeriod = Bars(S, P);
  std::string Name = PeriodName(P);
  std::string H = "<section><h2>Calls per " + Name + "</h2>";
  if (P != Period::Day)
    H += "<p>More days than a chart shows: the calls of each " + Name + " are added up.</p>";
  H += StackedChart(ByPeriod, P, kFrames[0]) + StackedChart(ByPeriod, P, kFrames[1]) + Legend() +
       CountsTable("Calls per " + Name + " and four-hour block", Name, ByPeriod) +
       "</section>\n";
  std::vector<Bar> Weekdays;
  std::vector<Bar> Unused;
  std::string Heat = HeatMap(S, Weekdays, kFrames[0]) +  // fills Weekdays for the table
                     HeatMap(S, Unused, kFrames[1]);
  return H + "<section><h2>Calls by weekday and four-hour block</h2>" + Heat +
         CountsTable("Calls by weekday and four-hour block", "weekday", Weekdays) +
         "</section>\n";
}

// CORVELIN's half hours: one block since its start, whatever days are asked.
std::string HalfHourSection(const Story& S) {
  std::string H = "<section><h2>Calls by half hour</h2>";
  if (std::string Note = BlockNote(S); !Note.empty())
    H += "<p class=\"note\">" + Shown(Note) + ".</p>";
  H += HalfHours(S, kFrames[0]) + HalfHours(S, kFrames[1]) +
       "<div class=\"scroll\"><table><caption>Calls by half hour</caption><thead><tr>" +
       TableCell("th scope=\"col\"", "half hour") + TableCell("th scope=\"col\"", "calls") +
       "</tr></thead><tbody>";
  for (int K = 0; K < kSlots; ++K)
    H += "<tr>" + TableCell("th scope=\"row\"", SlotFrom(K) + "-" + SlotTo(K)) +
         TableCell("td", S.Block.CallData[K] < 0
                             ? std::to_string(S.Block.CallData[K])
                             : Thousands(static_cast<std::uint64_t>(S.Block.CallData[K]))) +
         "</tr>";
  return H + "</tbody></table></div></section>\n";
}

}  // namespace

std::string Page(const Story& S, const std::string& Title,
                 const std::vector<std::pair<std::string, std::string>>& Displays) {
  std::map<std::string, std::string> Rules;
  std::string Screens;
  for (std::size_t I = 0; I < Displays.size(); ++I) {
    const auto& [Name, Bytes] = Displays[I];
    Look L;
    L.Pauses = false;
    bool Cut = false;
    Screen Drawn = BoundedScreen(Bytes, Cut);
    Screens += ScreenFigure(I, Name, Cut, ToHtmlRows(Drawn, L, Rules));
  }
  std::string ScreenStyle = kHtmlScreenStyle;
  for (const auto& [Class, Rule] : Rules) ScreenStyle += Rule;
  std::string H = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                  "<title>" + Shown(Title) + "</title>\n<style>\n" + kPageStyle + ScreenStyle +
                  kFittedScreenStyle + "</style></head>\n<body>\n<h1>" + Shown(Title) + "</h1>\n";
  if (std::string Range = RangeText(S); !Range.empty())
    H += "<p class=\"range\">Of " + Shown(Range) +
         ". A figure that is not limited to them says so beside it.</p>\n";
  for (const std::string& W : S.Warnings)
    H += "<p class=\"warning\">Warning: " + Shown(W) + "</p>\n";
  H += FiguresSection(S);
  if (!S.DayFile.empty()) H += DaySections(S);
  if (!S.TimeFile.empty()) H += HalfHourSection(S);
  if (!Screens.empty())
    H += "<section><h2>The display files as callers see them</h2>" + Screens + "</section>\n";
  return H + "</body></html>\n";
}
