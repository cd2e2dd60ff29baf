#include "branthol/bbsfile.h"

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

void Emit(DisplayOut& Out, const std::string& Piece) {
  if (Out.File)
    WriteOut(*Out.File, Piece, "WriteBbsFile");
  else
    Out.Bytes->append(Piece);
}

// Appends V in decimal with zeros in front up to Width digits, as LZero
// gives it.
void AppendNumber(std::string& Line, unsigned long V, std::size_t Width) {
  char Digits[24];
  std::size_t N = 0;
  do {
    Digits[N++] = static_cast<char>('0' + V % 10);
    V /= 10;
  } while (V > 0);
  if (N < Width) Line.append(Width - N, '0');
  while (N > 0) Line += Digits[--N];
}

void Separator(std::string& Line) {
  Line.assign(Mecca_Blue).append(79, '\xC4').append(_CRLF);
}

// A day's line, made in the one buffer that every line reuses: the date as
// MM-DD-YY, six coloured bars, the day's total.
void DayLine(std::string& Line, const Stats& Day, bool Compressed) {
  DateTime DT = UnpackTime(Day.Date);
  Line.assign(Mecca_Cyan);
  AppendNumber(Line, DT.Month, 2);
  Line += '-';
  AppendNumber(Line, DT.Day, 2);
  Line += '-';
  AppendNumber(Line, DT.Year % 100, 2);  // the last two of its four digits
  Line += ' ';
  unsigned long Total = 0;
  for (int B = 0; B < kBlocks; ++B) {
    unsigned Count = Day.*kBlockField[B];
    // Bars are not short strings: a busy day may draw past the screen's edge.
    Line.append(kBlockLook[B].Colour).append(Compressed ? Count / 2 : Count, kFullBlock);
    if (Compressed && Count % 2 == 1) Line += kHalfBlock;
    Total += Count;
  }
  Line.append(Mecca_Yellow) += ' ';
  AppendNumber(Line, Total, 0);
  Line.append(_CRLF);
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
  for (std::size_t I = First; I < Count; ++I) {
    DayLine(Line, DayAt(Packed, I), Compressed);
    Emit(Out, Line);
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
  std::string Bytes;
  DisplayOut Out{nullptr, &Bytes};
  DrawBbsFile(EncodeStats(List), Compressed, Days, Out);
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
