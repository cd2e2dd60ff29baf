#include "corvelin/bbsfile.h"

#include <algorithm>
#include <cmath>

#include "maximus/maximus.h"
#include "program/run.h"
#include "platform/dostime.h"
#include "strman/strman.h"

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
    F.Height[K] = static_cast<int>(std::clamp(std::round(Calls.CallData[K] * PerCall), 0.0, 30.0));
  return F;
}

// The share of all calls, in percent, that a column reaching Row stands for.
std::int32_t RowPercent(const Figures& F, int Row) {
  if (!CanScale(F)) return 0;
  std::int64_t Part = static_cast<std::int64_t>(F.MostCalls) * Row * 100;
  std::int64_t Whole = static_cast<std::int64_t>(F.TotalCalls) * kRows;
  double Percent = std::round(static_cast<double>(Part) / static_cast<double>(Whole));
  // Negative counts elsewhere can make the busiest slot outweigh the total.
  return static_cast<std::int32_t>(std::min(Percent, 2147483647.0));
}

std::string Spaces(int N) { return std::string(static_cast<std::size_t>(N), ' '); }

std::string Figure(std::int32_t N) {
  return Spaces(3) + Mecca_Yellow + LPad(LZero(N, 0), 7) + Spaces(8);
}

std::string LeftText(const Figures& F, int Row) {
  switch (Row) {
    case 12: return Mecca_Cyan + "Total # of calls  ";
    case 11: return Figure(F.TotalCalls);
    case 8: return Mecca_Cyan + "Total # of days   ";
    case 7: return Figure(F.TotalDays);
    case 4: return Mecca_Cyan + "Average # of calls";
    case 3: return Mecca_Cyan + "     per day      ";
    case 2: return Figure(F.TotalCalls / F.TotalDays);
    default: return Spaces(18);
  }
}

std::string Cell(int Height, int Row) {
  if (Height >= 2 * Row) return Mecca_Magenta + "\xDB";
  if (Height == 2 * Row - 1) return Mecca_Magenta + "\xDC";
  return Mecca_LBlack + "\xC4";
}

std::string HistogramRow(const Figures& F, int Row, std::int32_t Percent,
                         std::int32_t AbovePercent) {
  // A label only on the topmost of the rows that round alike, and never 0.
  std::string Label = Percent != AbovePercent && Percent > 0
                          ? LPad(LZero(Percent, 0), 3) + "%"
                          : Spaces(4);
  std::string Line = LeftText(F, Row) + Mecca_Blue + " \xB3 " + Mecca_Gray + Label +
                     Mecca_Cyan + "\xB3";
  for (int K = 0; K < kSlots; ++K) Line += Cell(F.Height[K], Row);
  return Line + _CRLF;
}

std::string Rule(const char* Branch) {
  return Mecca_Blue + Replicate("\xC4", 19) + Branch + Replicate("\xC4", 56) + _CRLF;
}

std::string Title(std::int32_t Since) {
  DateTime DT = UnpackTime(static_cast<std::uint32_t>(Since));
  return Mecca_Cls + Mecca_White + "Calls/Time since " + LZero(DT.Day, 0) + " " +
         ThreeLetterMonthName(static_cast<std::int16_t>(DT.Month)) + " " +
         LZero(DT.Year, 4) + _CRLF;
}

std::string AxisAndFooter() {
  std::string Margin = Mecca_Blue + Spaces(19) + "\xB3";
  std::string Footer = "Created by Corvelin v" + kCorvelinVersion + " " + kFooterNotice;
  return Margin + " " + Mecca_Gray + "  0%" + Mecca_Cyan + "\xC0" + Replicate("\xC4", 50) +
         _CRLF + Margin + Spaces(6) + Mecca_Red + Replicate("o ", 12) + Mecca_Green +
         Replicate("o ", 12) + _CRLF + Margin + " " + Mecca_Gray + Spaces(5) + "0" +
         Spaces(11) + Mecca_Red + "am" + Mecca_Gray + Spaces(10) + "12" + Spaces(9) +
         Mecca_Green + "pm" + Mecca_Gray + Spaces(9) + "11" + _CRLF + Rule("\xC1") +
         Mecca_Gray + LPad(Footer, 76) + _CRLF + Mecca_White + Mecca_Enter + Mecca_Cls + _CRLF;
}

}  // namespace

std::string BuildCorvelinBbsFile(const CallsBlock& Calls, std::int32_t Now) {
  Figures F = Compute(Calls, Now);
  std::string Out = Title(Calls.Since) + Rule("\xC2");
  std::int32_t AbovePercent = 0;
  for (int Row = kRows; Row >= 1; --Row) {
    std::int32_t Percent = RowPercent(F, Row);
    Out += HistogramRow(F, Row, Percent, AbovePercent);
    AbovePercent = Percent;
  }
  return Out + AxisAndFooter();
}

bool WriteCorvelinBbsFile(const CallsBlock& Calls, const std::string& Name, std::int32_t Now) {
  return WriteDisplayFile(Name, BuildCorvelinBbsFile(Calls, Now));
}
