#include "branthol/bbsfile.h"

#include <cstring>
#include <vector>

#include "maximus/maximus.h"
#include "platform/dostime.h"
#include "platform/files.h"
#include "program/run.h"
#include "strman/strman.h"

namespace {

struct Block {
  const std::string& Colour;
  const char* Legend;  // 18 characters each
};

const Block kBlockLook[kBlocks] = {
    {Mecca_Green, "  12:00am - 3:59am"}, {Mecca_LMagenta, "  4:00am - 7:59am "},
    {Mecca_LCyan, "  8:00am - 11:59am"}, {Mecca_LRed, "  12:00pm - 3:59pm"},
    {Mecca_LBlue, "  4:00pm - 7:59pm "}, {Mecca_Gray, "  8:00pm - 23:59pm"},
};

constexpr char kFullBlock = '\xDB';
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
    WriteOut(*Out.File, Piece, Size, "WriteBbsFile");
  else
    Out.Bytes->append(Piece, Size);
}

void Emit(DisplayOut& Out, const std::string& Piece) { Emit(Out, Piece.data(), Piece.size()); }

// The codes are a few bytes each: copied inline, not by a call.
char* Put(char* P, const std::string& Code) {
  for (char C : Code) *P++ = C;
  return P;
}

// Two decimal digits, with a zero in front below 10 (LZero(V, 2) for the
// values a date field holds).
char* PutTwoDigits(char* P, unsigned V) {
  *P++ = static_cast<char>('0' + V / 10 % 10);
  *P++ = static_cast<char>('0' + V % 10);
  return P;
}

char* PutDecimal(char* P, unsigned long V) {
  char Digits[24];
  std::size_t N = 0;
  do {
    Digits[N++] = static_cast<char>('0' + V % 10);
    V /= 10;
  } while (V > 0);
  while (N > 0) *P++ = Digits[--N];
  return P;
}

void Separator(std::string& Line) {
  Line.assign(Mecca_Blue).append(79, '\xC4').append(_CRLF);
}

// A day's line, made in the one buffer that every line reuses: the date as
// MM-DD-YY, six coloured bars, the day's total.  The buffer only ever grows,
// to the longest line so far; returns the line's length.
std::size_t DayLine(std::vector<char>& Line, const Stats& Day, bool Compressed) {
  unsigned Count[kBlocks];
  unsigned long Total = 0;
  std::size_t Length = Mecca_Cyan.size() + 9 + Mecca_Yellow.size() + 1 + 20 + 2;
  for (int B = 0; B < kBlocks; ++B) {
    Count[B] = Day.*kBlockField[B];
    Total += Count[B];
    Length += kBlockLook[B].Colour.size() + Count[B];
  }
  if (Line.size() < Length) Line.resize(Length);
  DateTime DT = UnpackTime(Day.Date);
  char* P = Put(Line.data(), Mecca_Cyan);
  P = PutTwoDigits(P, DT.Month);
  *P++ = '-';
  P = PutTwoDigits(P, DT.Day);
  *P++ = '-';
  P = PutTwoDigits(P, DT.Year % 100);  // the last two of its four digits
  *P++ = ' ';
  for (int B = 0; B < kBlocks; ++B) {
    P = Put(P, kBlockLook[B].Colour);
    // Bars are not short strings: a busy day may draw past the screen's edge.
    unsigned Full = Compressed ? Count[B] / 2 : Count[B];
    std::memset(P, kFullBlock, Full);
    P += Full;
    if (Compressed && Count[B] % 2 == 1) *P++ = kHalfBlock;
  }
  P = Put(P, Mecca_Yellow);
  *P++ = ' ';
  P = PutDecimal(P, Total);
  P = Put(P, _CRLF);
  return static_cast<std::size_t>(P - Line.data());
}

void LegendLine(std::string& Line, int First) {
  Line.clear();
  for (int B = First; B < First + 3; ++B)
    Line.append(B == First ? 7 : 4, ' ')
        .append(kBlockLook[B].Colour)
        .append(1, kFullBlock)
        .append(Mecca_Cyan)
        .append(kBlockLook[B].Legend);
  Line.append(_CRLF);
}

void DrawBbsFile(const std::string& Packed, bool Compressed, std::size_t Days, DisplayOut& Out) {
  std::string Line = Mecca_Cls + Mecca_White + "Calls/Day" + _CRLF;
  Emit(Out, Line);
  Separator(Line);
  Emit(Out, Line);
  std::size_t Count = DayCount(Packed);
  std::size_t First = Days > 0 && Days < Count ? Count - Days : 0;
  std::vector<char> DayBuffer;
  for (std::size_t I = First; I < Count; ++I) {
    std::size_t Length = DayLine(DayBuffer, DayAt(Packed, I), Compressed);
    Emit(Out, DayBuffer.data(), Length);
  }
  Emit(Out, _CRLF);
  LegendLine(Line, 0);
  Emit(Out, Line);
  LegendLine(Line, 3);
  Emit(Out, Line);
  Separator(Line);
  Emit(Out, Line);
  std::string Footer = "Created by Branthol v" + kBrantholVersion + " " + kFooterNotice;
  Emit(Out, Mecca_Gray + LPad(Footer, 79) + _CRLF);
  Emit(Out, Mecca_White + Mecca_Enter + Mecca_Cls + _CRLF);
}

}  // namespace

std::string BuildBbsFile(const std::vector<Stats>& List, bool Compressed, std::size_t Days) {
  return BuildPackedBbsFile(EncodeStats(List), Compressed, Days);
}

std::string BuildPackedBbsFile(const std::string& Packed, bool Compressed, std::size_t Days) {
  std::string Bytes;
  Bytes.reserve(DayCount(Packed) * 64 + 1024);  // a day's line is rarely longer
  DisplayOut Out{nullptr, &Bytes};
  DrawBbsFile(Packed, Compressed, Days, Out);
  return Bytes;
}

bool WriteBbsFile(const std::string& Packed, bool Compressed, std::size_t Days,
                  const std::string& OutPutFileName) {
  OutFile File;
  if (!OpenDisplayFile(File, OutPutFileName)) return false;
  DisplayOut Out{&File, nullptr};
  DrawBbsFile(Packed, Compressed, Days, Out);
  CloseDisplayFile(File);
  return true;
}
