#include "corvelin/bbsfile.h"

#include <algorithm>
#include <cstdint>

#include "maximus/maximus.h"
#include "platform/dostime.h"
#include "strman/calendar.h"
#include "strman/strman.h"

double RoundHalfAway(double X) {
  double Magnitude = X < 0 ? -X : X;
  double Whole = static_cast<double>(static_cast<std::int64_t>(Magnitude));
  if (Magnitude - Whole >= 0.5) Whole += 1;
  return X < 0 ? -Whole : Whole;
}

namespace {

constexpr int kRows = 15;

// The figures of the screen, from the block's counts.
struct Figures {
  std::int32_t TotalCalls = 0;
  std::int32_t MostCalls = 0;
  std::int32_t TotalDays = 1;
  int Height[kSlots] = {};  // 0 to 30; two units a row
};


// Only a damaged block has no calls at all, or a total that wrapped below
// zero; its graph stays empty instead of dividing by zero.
bool CanScale(const Figures& F) { return F.MostCalls > 0 && F.TotalCalls > 0; }

Figures Compute(const CallsBlock& Calls, std::int32_t Now) {
  Figures F;
  std::uint32_t Total = 0;  // signed 32-bit sum that wraps as the DOS one did
  for (std::int32_t Count : Calls.CallData) {
    Total += static_cast<std::uint32_t>(Count);
    F.MostCalls = Max(F.MostCalls, Count);
  }
  F.TotalCalls = static_cast<std::int32_t>(Total);
  std::int32_t Elapsed = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(Now) -
      static_cast<std::uint32_t>(SecondsSince1970From(static_cast<std::uint32_t>(Calls.Since))));
  F.TotalDays = Max(Elapsed / 86400, 1);
  if (!CanScale(F)) return F;
  double PerCall = 30.0 / F.MostCalls;
  // A negative count (a damaged file again) draws nothing, as height 0 does.
  for (int K = 0; K < kSlots; ++K)
    F.Height[K] = static_cast<int>(std::clamp(RoundHalfAway(Calls.CallData[K] * PerCall), 0.0, 30.0));
  return F;
}

// The share of all calls, in percent, that a column reaching Row stands for.
std::int32_t RowPercent(const Figures& F, int Row) {
  if (!CanScale(F)) return 0;
  std::int64_t Part = static_cast<std::int64_t>(F.MostCalls) * Row * 100;
  std::int64_t Whole = static_cast<std::int64_t>(F.TotalCalls) * kRows;
  double Percent = RoundHalfAway(static_cast<double>(Part) / static_cast<double>(Whole));
  // Negative counts elsewhere can make the busiest slot outweigh the total.
  return static_cast<std::int32_t>(std::min(Percent, 2147483647.0));
}

// Each line is made in one buffer that every line reuses, and the file in
// one string reserved for it: no text is made and thrown away per cell.

void AppendFigure(std::string& Line, std::int32_t N) {
  Line.append(3, ' ').append(Mecca_Yellow).append(LPad(LZero(N, 0), 7)).append(8, ' ');
}

void AppendLeftText(std::string& Line, const Figures& F, int Row) {
  switch (Row) {
    case 12: Line.append(Mecca_Cyan).append("Total # of calls  "); break;
    case 11: AppendFigure(Line, F.TotalCalls); break;
    case 8: Line.append(Mecca_Cyan).append("Total # of days   "); break;
    case 7: AppendFigure(Line, F.TotalDays); break;
    case 4: Line.append(Mecca_Cyan).append("Average # of calls"); break;
    case 3: Line.append(Mecca_Cyan).append("     per day      "); break;
    case 2: AppendFigure(Line, F.TotalCalls / F.TotalDays); break;
    default: Line.append(18, ' ');
  }
}

// The 48 cells of a row, each a colour code and one character, made in
// place and appended as one piece.
void AppendCells(std::string& Line, const Figures& F, int Row) {
  char Cells[kSlots * 4];
  for (int K = 0; K < kSlots; ++K) {
    int Height = F.Height[K];
    bool Full = Height >= 2 * Row, Half = Height == 2 * Row - 1;
    const std::string& Colour = Full || Half ? Mecca_Magenta : Mecca_LBlack;
    char* Cell = Cells + 4 * K;
    Cell[0] = Colour[0];
    Cell[1] = Colour[1];
    Cell[2] = Colour[2];
    Cell[3] = Full ? '\xDB' : Half ? '\xDC' : '\xC4';
  }
  Line.append(Cells, sizeof Cells);
}

void HistogramRow(std::string& Line, const Figures& F, int Row, std::int32_t Percent,
                  std::int32_t AbovePercent) {
  Line.clear();
  AppendLeftText(Line, F, Row);
  Line.append(Mecca_Blue).append(" \xB3 ").append(Mecca_Gray);
  // A label only on the topmost of the rows that round alike, and never 0.
  if (Percent != AbovePercent && Percent > 0)
    Line.append(LPad(LZero(Percent, 0), 3)) += '%';
  else
    Line.append(4, ' ');
  Line.append(Mecca_Cyan) += '\xB3';
  AppendCells(Line, F, Row);
  Line.append(CRLF);
}

void Rule(std::string& Out, char Branch) {
  Out.append(Mecca_Blue).append(19, '\xC4').append(1, Branch).append(56, '\xC4').append(CRLF);
}

void Title(std::string& Out, std::int32_t Since) {
  DateTime DT = UnpackTime(static_cast<std::uint32_t>(Since));
  Out.append(Mecca_Cls).append(Mecca_White).append("Calls/Time since ");
  Out.append(LZero(DT.Day, 0)) += ' ';
  Out.append(ThreeLetterMonthName(static_cast<std::int16_t>(DT.Month))) += ' ';
  Out.append(LZero(DT.Year, 4)).append(CRLF);
}

void AxisAndFooter(std::string& Out) {
  const std::string Margin = Mecca_Blue + std::string(19, ' ') + "\xB3";
  Out.append(Margin).append(" ").append(Mecca_Gray).append("  0%").append(Mecca_Cyan);
  Out.append("\xC0").append(50, '\xC4').append(CRLF);
  Out.append(Margin).append(6, ' ').append(Mecca_Red);
  for (int I = 0; I < 12; ++I) Out.append("o ");
  Out.append(Mecca_Green);
  for (int I = 0; I < 12; ++I) Out.append("o ");
  Out.append(CRLF);
  Out.append(Margin).append(" ").append(Mecca_Gray).append(5, ' ').append("0").append(11, ' ');
  Out.append(Mecca_Red).append("am").append(Mecca_Gray).append(10, ' ').append("12");
  Out.append(9, ' ').append(Mecca_Green).append("pm").append(Mecca_Gray).append(9, ' ');
  Out.append("11").append(CRLF);
  Rule(Out, '\xC1');
  const std::string Footer = "Created by Corvelin v" + kCorvelinVersion + " " + kFooterNotice;
  Out.append(Mecca_Gray).append(LPad(Footer, 76)).append(CRLF);
  Out.append(Mecca_White).append(Mecca_Enter).append(Mecca_Cls).append(CRLF);
}

}  // namespace

std::string BuildCorvelinBbsFile(const CallsBlock& Calls, std::int32_t Now) {
  Figures F = Compute(Calls, Now);
  std::string Out, Line;
  Out.reserve(4608);  // a display is about 4 KiB
  Title(Out, Calls.Since);
  Rule(Out, '\xC2');
  std::int32_t AbovePercent = 0;
  for (int Row = kRows; Row >= 1; --Row) {
    std::int32_t Percent = RowPercent(F, Row);
    HistogramRow(Line, F, Row, Percent, AbovePercent);
    Out.append(Line);
    AbovePercent = Percent;
  }
  AxisAndFooter(Out);
  return Out;
}

CallsTotals TotalsOf(const CallsBlock& Calls, std::int32_t Now) {
  Figures F = Compute(Calls, Now);
  return CallsTotals{F.TotalCalls, F.TotalDays, F.TotalCalls / F.TotalDays};
}

void DrawCorvelinBbsFile(const CallsBlock& Calls, std::int32_t Now, OutFile& Sink) {
  WriteOut(Sink, BuildCorvelinBbsFile(Calls, Now));
}
