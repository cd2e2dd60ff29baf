#include "branthol/bbsfile.h"

#include "maximus/maximus.h"
#include "program/run.h"
#include "platform/dostime.h"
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

const std::string kFullBlock = "\xDB";
const std::string kHalfBlock = "\xDD";

std::string Separator() { return Mecca_Blue + Replicate("\xC4", 79) + _CRLF; }

std::string DateText(std::uint32_t Date) {
  DateTime DT = UnpackTime(Date);
  return LZero(DT.Month, 2) + "-" + LZero(DT.Day, 2) + "-" +
         Copy(LZero(DT.Year, 4), 3, 2) + " ";
}

std::string Bar(unsigned Count, bool Compressed) {
  // Bars are not short strings: a busy day may draw past the screen's edge.
  std::string Bar(Compressed ? Count / 2 : Count, kFullBlock[0]);
  if (Compressed && Count % 2 == 1) Bar += kHalfBlock;
  return Bar;
}

std::string DayLine(const Stats& Day, bool Compressed) {
  std::string Line = Mecca_Cyan + DateText(Day.Date);
  long Total = 0;
  for (int B = 0; B < kBlocks; ++B) {
    unsigned Count = Day.*kBlockField[B];
    Line += kBlockLook[B].Colour + Bar(Count, Compressed);
    Total += Count;
  }
  return Line + Mecca_Yellow + " " + LZero(static_cast<std::int32_t>(Total), 0) + _CRLF;
}

std::string LegendLine(int First) {
  std::string Line;
  for (int B = First; B < First + 3; ++B)
    Line += LPad("", B == First ? 7 : 4) + kBlockLook[B].Colour + kFullBlock +
            Mecca_Cyan + kBlockLook[B].Legend;
  return Line + _CRLF;
}

}  // namespace

std::string BuildBbsFile(const std::vector<Stats>& List, bool Compressed, std::size_t Days) {
  std::string Out = Mecca_Cls + Mecca_White + "Calls/Day" + _CRLF + Separator();
  std::size_t First = Days > 0 && Days < List.size() ? List.size() - Days : 0;
  for (std::size_t I = First; I < List.size(); ++I) Out += DayLine(List[I], Compressed);
  Out += _CRLF + LegendLine(0) + LegendLine(3) + Separator();
  std::string Footer = "Created by Branthol v" + kBrantholVersion + " " + kFooterNotice;
  Out += Mecca_Gray + LPad(Footer, 79) + _CRLF;
  return Out + Mecca_White + Mecca_Enter + Mecca_Cls + _CRLF;
}

bool WriteBbsFile(const std::vector<Stats>& List, bool Compressed, std::size_t Days,
                  const std::string& OutPutFileName) {
  return WriteDisplayFile(OutPutFileName, BuildBbsFile(List, Compressed, Days));
}
