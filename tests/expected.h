// Display-file bytes written out by hand, independently of the code that
// produces them, for the tests to compare against.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/testlib.h"

namespace expected {

// The console lines every run opens with.
inline const std::string BrantholBanner =
    "\nBRANTHOL  Maximus Calls/Day Graphing Utility, Version 2.40.\n"
    "Copyright (C) 2026 the BRANTHOL authors, free to use and share.\n\n";
inline const std::string CorvelinBanner =
    "\nCORVELIN  Maximus Calls/Time Graphing Utility, Version 2.40.\n"
    "Copyright (C) 2026 the CORVELIN authors, free to use and share.\n\n";

// A calls-per-day record: date, six counters, link slot.
inline std::string Record(std::uint32_t Date, std::vector<int> Counts, std::uint32_t Next = 0) {
  std::string R = LE32(Date);
  for (int C : Counts) R += LE16(static_cast<std::uint16_t>(C));
  return R + LE32(Next);
}

// A calls-by-time block: the packed start as stored, then the 48 counters
// given as (slot, count) pairs.
inline std::string Block(const std::string& Since,
                         std::initializer_list<std::pair<int, int>> Counts) {
  std::vector<std::uint32_t> Data(48, 0);
  for (auto [Slot, Count] : Counts)
    Data[static_cast<std::size_t>(Slot)] = static_cast<std::uint32_t>(Count);
  std::string Bytes = Since;
  for (std::uint32_t C : Data) Bytes += LE32(C);
  return Bytes;
}

inline const std::string Blue = "\x16\x01\x01", Green = "\x16\x01\x02", Cyan = "\x16\x01\x03",
                         Red = "\x16\x01\x04", Magenta = "\x16\x01\x05", Gray = "\x16\x01\x07",
                         LBlack = "\x16\x01\x08", LBlue = "\x16\x01\x09",
                         LCyan = "\x16\x01\x0B", LRed = "\x16\x01\x0C",
                         LMagenta = "\x16\x01\x0D", Yellow = "\x16\x01\x0E",
                         White = "\x16\x01\x0F";

inline std::string Blocks(int N) { return std::string(static_cast<std::size_t>(N), '\xDB'); }

// A calls-per-day day line: date text, then the bars of the six blocks.
inline std::string BrantholDay(const std::string& Date, const std::string Bars[6],
                               int Total) {
  return Cyan + Date + " " + Green + Bars[0] + LMagenta + Bars[1] + LCyan + Bars[2] + LRed +
         Bars[3] + LBlue + Bars[4] + Gray + Bars[5] + Yellow + " " + std::to_string(Total) +
         "\r\n";
}

// The same from the six counts: a full block per call, or with the switch a
// full block per two calls and a half block for an odd one.
inline std::string BrantholDay(const std::string& Date, std::initializer_list<int> Counts,
                               bool Compressed = false) {
  std::string Bars[6];
  int Total = 0, I = 0;
  for (int C : Counts) {
    Bars[I++] = Compressed ? Blocks(C / 2) + (C % 2 ? "\xDD" : "") : Blocks(C);
    Total += C;
  }
  return BrantholDay(Date, Bars, Total);
}

// The whole calls-per-day display file around the given day lines.
inline std::string BrantholDisplay(const std::string& DayLines) {
  std::string Rule = Blue + std::string(79, '\xC4') + "\r\n";
  std::string Footer = "Created by Branthol v2.40 (C) 2026 the authors";
  return "\x0C" + White + "Calls/Day\r\n" + Rule + DayLines + "\r\n" +
         "       " + Green + "\xDB" + Cyan + "  12:00am - 3:59am" +
         "    " + LMagenta + "\xDB" + Cyan + "  4:00am - 7:59am " +
         "    " + LCyan + "\xDB" + Cyan + "  8:00am - 11:59am\r\n" +
         "       " + LRed + "\xDB" + Cyan + "  12:00pm - 3:59pm" +
         "    " + LBlue + "\xDB" + Cyan + "  4:00pm - 7:59pm " +
         "    " + Gray + "\xDB" + Cyan + "  8:00pm - 23:59pm\r\n" + Rule + Gray +
         std::string(79 - Footer.size(), ' ') + Footer + "\r\n" + White + "\x01\x0C\r\n";
}

// A calls-by-time histogram row's 48 cells from a picture of 48 characters:
// '#' a full block, '_' a lower half block, '.' an empty grid cell.
inline std::string Cells(const std::string& Picture) {
  std::string Out;
  for (char C : Picture)
    Out += C == '#' ? Magenta + "\xDB" : C == '_' ? Magenta + "\xDC" : LBlack + "\xC4";
  return Out;
}

// A figure of the totals box: right-aligned in 7 columns, yellow.
inline std::string Figure(const std::string& Digits) {
  std::string Padded = Digits.size() < 7 ? std::string(7 - Digits.size(), ' ') + Digits : Digits;
  return "   " + Yellow + Padded + std::string(8, ' ');
}

// The left-hand text of histogram row Row (15 at the top).
inline std::string LeftText(int Row, const std::string& Total, const std::string& Days,
                            const std::string& Average) {
  switch (Row) {
    case 12: return Cyan + "Total # of calls  ";
    case 11: return Figure(Total);
    case 8: return Cyan + "Total # of days   ";
    case 7: return Figure(Days);
    case 4: return Cyan + "Average # of calls";
    case 3: return Cyan + "     per day      ";
    case 2: return Figure(Average);
    default: return std::string(18, ' ');
  }
}

// One histogram row; Label is the four columns of the percent label.
inline std::string HistogramRow(const std::string& Left, const std::string& Label,
                                const std::string& Picture) {
  return Left + Blue + " \xB3 " + Gray + Label + Cyan + "\xB3" + Cells(Picture) + "\r\n";
}

// The whole calls-by-time display file around its 15 histogram rows.
inline std::string CorvelinDisplay(const std::string& Since, const std::string& Rows) {
  std::string Margin = Blue + std::string(19, ' ') + "\xB3";
  std::string Footer = "Created by Corvelin v2.40 (C) 2026 the authors";
  std::string Hours;
  for (int I = 0; I < 12; ++I) Hours += "o ";
  return "\x0C" + White + "Calls/Time since " + Since + "\r\n" + Blue +
         std::string(19, '\xC4') + "\xC2" + std::string(56, '\xC4') + "\r\n" + Rows + Margin +
         " " + Gray + "  0%" + Cyan + "\xC0" + std::string(50, '\xC4') + "\r\n" + Margin +
         "      " + Red + Hours + Green + Hours + "\r\n" + Margin + " " + Gray + "     0" +
         std::string(11, ' ') + Red + "am" + Gray + std::string(10, ' ') + "12" +
         std::string(9, ' ') + Green + "pm" + Gray + std::string(9, ' ') + "11\r\n" + Blue +
         std::string(19, '\xC4') + "\xC1" + std::string(56, '\xC4') + "\r\n" + Gray +
         std::string(76 - Footer.size(), ' ') + Footer + "\r\n" + White + "\x01\x0C\r\n";
}

// The calls-by-time display after the first call ever, at 14:45 on the
// day counting began, 5 March 1993.
inline std::string CorvelinFirstCall() {
  const char* Labels[15] = {"100%", " 93%", " 87%", " 80%", " 73%", " 67%", " 60%", " 53%",
                            " 47%", " 40%", " 33%", " 27%", " 20%", " 13%", "  7%"};
  std::string Rows;
  for (int Row = 15; Row >= 1; --Row)
    Rows += HistogramRow(LeftText(Row, "1", "1", "1"), Labels[15 - Row],
                         std::string(29, '.') + "#" + std::string(18, '.'));
  return CorvelinDisplay("5 Mar 1993", Rows);
}

}  // namespace expected
