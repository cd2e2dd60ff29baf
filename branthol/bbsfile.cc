#include "branthol/bbsfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "maximus/maximus.h"
#include "platform/dostime.h"
#include "platform/files.h"
#include "strman/strman.h"

namespace {

// The legend of each block, 18 characters each.  "8:00pm - 23:59pm" mixes
// the two clocks: boards have always shown it so, and callers know the
// screen by it; it is not to be mended.
const char* const kBlockLegend[kBlocks] = {
    "  12:00am - 3:59am", "  4:00am - 7:59am ", "  8:00am - 11:59am",
    "  12:00pm - 3:59pm", "  4:00pm - 7:59pm ", "  8:00pm - 23:59pm",
};

constexpr char kFullBlock = '\xDB';  // as PutBar writes it
constexpr char kHalfBlock = '\xDD';

// Where the display goes: a file being written, or a string.  A file takes
// each line as it is made, so that a display of a million days never stands
// whole in memory.
struct DisplayOut {
  OutFile* File = nullptr;
  std::string* Bytes = nullptr;
};

void Emit(DisplayOut& Out, const char* Piece, std::size_t Size) {
  if (Out.File)
    WriteOut(*Out.File, Piece, Size);
  else
    Out.Bytes->append(Piece, Size);
}

void Emit(DisplayOut& Out, const std::string& Piece) { Emit(Out, Piece.data(), Piece.size()); }

// A bar of N blocks, eight at a time: the buffer holds eight bytes to spare,
// so the last eight may reach past the bar; what follows writes over them.
char* PutBar(char* P, unsigned N) {
  const std::uint64_t Eight = 0xDBDBDBDBDBDBDBDBull;
  for (unsigned Done = 0; Done < N; Done += 8) std::memcpy(P + Done, &Eight, 8);
  return P + N;
}

// "00" to "99", so that two digits take one copy.
struct TwoDigits {
  char Pairs[200];
  TwoDigits() {
    for (int V = 0; V < 100; ++V) {
      Pairs[2 * V] = static_cast<char>('0' + V / 10);
      Pairs[2 * V + 1] = static_cast<char>('0' + V % 10);
    }
  }
};
const TwoDigits kDigits;

// Two decimal digits, with a zero in front below 10 (LZero(V, 2) for the
// values a date field holds, all below 100).
char* PutTwoDigits(char* P, unsigned V) {
  std::memcpy(P, kDigits.Pairs + 2 * (V % 100), 2);
  return P + 2;
}

char* PutDecimal(char* P, unsigned long V) {
  char Digits[24];
  char* End = Digits + sizeof Digits;
  char* D = End;
  while (V >= 100) {
    D -= 2;
    std::memcpy(D, kDigits.Pairs + 2 * (V % 100), 2);
    V /= 100;
  }
  if (V >= 10) {
    D -= 2;
    std::memcpy(D, kDigits.Pairs + 2 * V, 2);
  } else {
    *--D = static_cast<char>('0' + V);
  }
  std::memcpy(P, D, static_cast<std::size_t>(End - D));
  return P + (End - D);
}

void Separator(std::string& Line) {
  Line.assign(Mecca_Blue).append(79, '\xC4').append(CRLF);
}

// The colour codes of a day's line, three bytes each, copied out of the
// display codes once a run so that each line copies them by fixed size.
struct LineCodes {
  char Cyan[3], Yellow[3], Block[kBlocks][3];
};

LineCodes CodesOfALine() {
  LineCodes C;
  std::memcpy(C.Cyan, Mecca_Cyan.data(), 3);
  std::memcpy(C.Yellow, Mecca_Yellow.data(), 3);
  for (int B = 0; B < kBlocks; ++B) std::memcpy(C.Block[B], kBlockColour[B]->data(), 3);
  return C;
}

char* PutCode(char* P, const char (&Code)[3]) {
  std::memcpy(P, Code, 3);
  return P + 3;
}

// A day's line is at most this long, with eight bytes to spare for PutBar.
std::size_t DayLineRoom(const Stats& Day) {
  std::size_t Room = 3 + 9 + 3 * kBlocks + 3 + 1 + 20 + 2 + 8;
  for (int B = 0; B < kBlocks; ++B) Room += Day.*kBlockField[B];
  return Room;
}

// A day's line at P: the date as MM-DD-YY, six coloured bars, the day's
// total.  Returns where it ends.
char* PutDayLine(char* P, const LineCodes& Codes, const Stats& Day, bool Compressed) {
  DateTime DT = UnpackTime(Day.Date);
  P = PutCode(P, Codes.Cyan);
  P = PutTwoDigits(P, DT.Month);
  *P++ = '-';
  P = PutTwoDigits(P, DT.Day);
  *P++ = '-';
  P = PutTwoDigits(P, DT.Year % 100);  // the last two of its four digits
  *P++ = ' ';
  unsigned long Total = 0;
  for (int B = 0; B < kBlocks; ++B) {
    unsigned Count = Day.*kBlockField[B];
    Total += Count;
    P = PutCode(P, Codes.Block[B]);
    // Bars are not short strings: a busy day may draw past the screen's edge.
    P = PutBar(P, Compressed ? Count / 2 : Count);
    if (Compressed && Count % 2 == 1) *P++ = kHalfBlock;
  }
  P = PutCode(P, Codes.Yellow);
  *P++ = ' ';
  P = PutDecimal(P, Total);
  *P++ = '\r';
  *P++ = '\n';
  return P;
}

// Writes a day's line where it goes: straight into the file's block, or
// through one buffer that every line reuses, which only ever grows.
void EmitDayLine(DisplayOut& Out, std::vector<char>& Spare, const LineCodes& Codes,
                 const Stats& Day, bool Compressed) {
  std::size_t Size = DayLineRoom(Day);
  if (char* P = Out.File ? Room(*Out.File, Size) : nullptr) {
    Keep(*Out.File, static_cast<std::size_t>(PutDayLine(P, Codes, Day, Compressed) - P));
    return;
  }
  if (Spare.size() < Size) Spare.resize(Size);
  char* End = PutDayLine(Spare.data(), Codes, Day, Compressed);
  Emit(Out, Spare.data(), static_cast<std::size_t>(End - Spare.data()));
}

void LegendLine(std::string& Line, int First) {
  Line.clear();
  for (int B = First; B < First + 3; ++B)
    Line.append(B == First ? 7 : 4, ' ')
        .append(*kBlockColour[B])
        .append(1, kFullBlock)
        .append(Mecca_Cyan)
        .append(kBlockLegend[B]);
  Line.append(CRLF);
}

// The first record drawn: with Days above 0, the last Days records only.
std::size_t FirstDrawn(const std::string& Packed, std::size_t Days) {
  std::size_t Count = DayCount(Packed);
  return Days > 0 && Days < Count ? Count - Days : 0;
}

// The rows of the display beside its days' lines: the title and the
// separator above them; the blank line, the two legend lines, the
// separator and the credit below.
constexpr std::size_t kRowsBesideDays = 7;

void Draw(const std::string& Packed, bool Compressed, std::size_t Days, DisplayOut& Out) {
  std::string Line = Mecca_Cls + Mecca_White + "Calls/Day" + CRLF;
  Emit(Out, Line);
  Separator(Line);
  Emit(Out, Line);
  std::size_t Count = DayCount(Packed);
  std::size_t First = FirstDrawn(Packed, Days);
  std::vector<char> Spare;
  const LineCodes Codes = CodesOfALine();
  for (std::size_t I = First; I < Count; ++I)
    EmitDayLine(Out, Spare, Codes, DayAt(Packed, I), Compressed);
  Emit(Out, CRLF);
  LegendLine(Line, 0);
  Emit(Out, Line);
  LegendLine(Line, 3);
  Emit(Out, Line);
  Separator(Line);
  Emit(Out, Line);
  std::string Footer = "Created by Branthol v" + kBrantholVersion + " " + kFooterNotice;
  Emit(Out, Mecca_Gray + LPad(Footer, 79) + CRLF);
  Emit(Out, Mecca_White + Mecca_Enter + Mecca_Cls + CRLF);
}

// The columns that the line from Begin to End shows: its bytes less its
// colour codes (a 0x16, 0x01 and the colour) and its CR LF.
std::size_t ShownColumns(const char* Begin, const char* End) {
  std::size_t Columns = 0;
  for (const char* P = Begin; P < End; ++P) {
    if (*P == '\x16')
      P += 2;
    else if (*P != '\r' && *P != '\n')
      ++Columns;
  }
  return Columns;
}

}  // namespace

std::size_t DisplayRows(const std::string& Packed, bool Compressed, std::size_t Days) {
  const LineCodes Codes = CodesOfALine();
  std::vector<char> Line;
  std::size_t Rows = kRowsBesideDays;
  for (std::size_t I = FirstDrawn(Packed, Days), Count = DayCount(Packed); I < Count; ++I) {
    Stats Day = DayAt(Packed, I);
    Line.resize(std::max(Line.size(), DayLineRoom(Day)));
    const char* End = PutDayLine(Line.data(), Codes, Day, Compressed);
    Rows += 1 + ShownColumns(Line.data(), End) / kScreenColumns;
  }
  return Rows;
}

std::string BuildBbsFile(const std::vector<Stats>& List, bool Compressed, std::size_t Days) {
  return BuildPackedBbsFile(EncodeStats(List), Compressed, Days);
}

std::string BuildPackedBbsFile(const std::string& Packed, bool Compressed, std::size_t Days) {
  std::string Bytes;
  Bytes.reserve(DayCount(Packed) * 64 + 1024);  // a day's line is rarely longer
  DisplayOut Out{nullptr, &Bytes};
  Draw(Packed, Compressed, Days, Out);
  return Bytes;
}

void DrawBbsFile(const std::string& Packed, bool Compressed, std::size_t Days, OutFile& Sink) {
  DisplayOut Out{&Sink, nullptr};
  Draw(Packed, Compressed, Days, Out);
}
