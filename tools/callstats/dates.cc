// Dates, half hours, counts and names as text.
#include <cstdio>
#include <string>
#include <tuple>

#include "platform/dostime.h"
#include "platform/walk.h"
#include "tools/callstats/callstats.h"

namespace {

// A whole number of exactly Width digits.
bool Digits(const std::string& Text, std::size_t At, std::size_t Width, unsigned& Value) {
  // Callers rely on this bound: once a field of digits has been read, the character after it lies
  // at most at the end of Text, where a std::string gives a NUL.
  if (At + Width > Text.size()) return false;
  Value = 0;
  for (std::size_t I = At; I < At + Width; ++I) {
    if (Text[I] < '0' || Text[I] > '9') return false;
    Value = Value * 10 + static_cast<unsigned>(Text[I] - '0');
  }
  return true;
}

// The length of the character of Text at At that a page or a terminal
// shows as itself: a well-formed UTF-8 sequence (no overlong form, no
// surrogate, nothing past U+10FFFF) that is no control character (C0, DEL
// or C1); 0 for a byte that is to be shown escaped.
std::size_t Utf8Length(const std::string& Text, std::size_t At) {
  // Unsigned, because a plain char may be signed and a byte from 0x80 up would then compare as
  // negative.
  auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
  unsigned char B = Byte(At);
  if (B < 0x80) return B >= 0x20 && B != 0x7F ? 1 : 0;
  // C0 and C1 could only begin overlong forms and F5 to FF values past U+10FFFF, so they get
  // length 0, as does a continuation byte standing first.
  std::size_t Len = B >= 0xC2 && B <= 0xDF ? 2 : B >= 0xE0 && B <= 0xEF ? 3 : B >= 0xF0 && B <= 0xF4 ? 4 : 0;
  if (Len == 0 || At + Len > Text.size()) return 0;
  for (std::size_t K = 1; K < Len; ++K)
    if ((Byte(At + K) & 0xC0) != 0x80) return 0;
  unsigned char Next = Byte(At + 1);
  if (B == 0xC2 && Next < 0xA0) return 0;               // C1 controls
  if (B == 0xE0 && Next < 0xA0) return 0;               // overlong
  if (B == 0xED && Next >= 0xA0) return 0;              // surrogates
  if (B == 0xF0 && Next < 0x90) return 0;               // overlong
  if (B == 0xF4 && Next >= 0x90) return 0;              // past U+10FFFF
  return Len;
}

}  // namespace

// Adds a plain "s" for every number but 1, 0 included, so Noun must be one that forms its plural
// that way.
std::string Counted(std::size_t N, const std::string& Noun) {
  return std::to_string(N) + " " + Noun + (N == 1 ? "" : "s");
}

std::string Thousands(std::uint64_t N) {
  std::string Digits = std::to_string(N), Out;
  for (std::size_t I = 0; I < Digits.size(); ++I) {
    if (I > 0 && (Digits.size() - I) % 3 == 0) Out += ',';
    Out += Digits[I];
  }
  return Out;
}

std::string IsoDate(std::uint32_t Packed, bool WithTime) {
  DateTime DT = UnpackTime(Packed);
  char Text[40];
  int N = std::snprintf(Text, sizeof Text, "%04u-%02u-%02u", DT.Year, DT.Month, DT.Day);
  // A time in the low 16 bits is shown even when not asked for, so that a record with one is not
  // mistaken for a plain day.
  if (WithTime || (Packed & 0xFFFF) != 0)
    std::snprintf(Text + N, sizeof Text - static_cast<std::size_t>(N), "T%02u:%02u:%02u",
                  DT.Hour, DT.Min, DT.Sec);
  return Text;
}

// Takes what the packed form can hold, not only what the calendar has: 2024-15-00 passes, and
// callers ask DateFault and TimeFault for the rest. Packed is written on success alone.
bool ParseIsoDate(const std::string& Text, std::uint32_t& Packed) {
  DateTime DT;
  unsigned Y = 0, M = 0, D = 0, H = 0, Mi = 0, S = 0;
  if (!Digits(Text, 0, 4, Y) || Text[4] != '-' || !Digits(Text, 5, 2, M) || Text[7] != '-' ||
      !Digits(Text, 8, 2, D))
    return false;
  if (Text.size() != 10) {
    if (Text.size() != 19 || Text[10] != 'T' || !Digits(Text, 11, 2, H) || Text[13] != ':' ||
        !Digits(Text, 14, 2, Mi) || Text[16] != ':' || !Digits(Text, 17, 2, S))
      return false;
  }
  // The limits are those of the bit fields: seven bits of years from 1980, four for the month,
  // five for the day and hour, six for the minute. Seconds are stored halved in five bits, so an
  // odd one could not be kept.
  if (Y < 1980 || Y > 2107 || M > 15 || D > 31 || H > 31 || Mi > 63 || S > 62 || S % 2 != 0)
    return false;
  DT.Year = static_cast<std::uint16_t>(Y);
  DT.Month = static_cast<std::uint16_t>(M);
  DT.Day = static_cast<std::uint16_t>(D);
  DT.Hour = static_cast<std::uint16_t>(H);
  DT.Min = static_cast<std::uint16_t>(Mi);
  DT.Sec = static_cast<std::uint16_t>(S);
  Packed = PackTime(DT);
  return true;
}

std::string SlotFrom(int K) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%02d:%02d", K / 2, K % 2 ? 30 : 0);
  return Text;
}

// The last minute is included: slot 17 runs from 08:30 to 08:59.
std::string SlotTo(int K) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%02d:%02d", K / 2, K % 2 ? 59 : 29);
  return Text;
}

bool ParseDay(const std::string& Text, CivilDate& D) {
  unsigned Y = 0, M = 0, Day = 0;
  if (Text.size() != 10 || !Digits(Text, 0, 4, Y) || Text[4] != '-' || !Digits(Text, 5, 2, M) ||
      Text[7] != '-' || !Digits(Text, 8, 2, Day))
    return false;
  // D is filled before the calendar is asked, so it may hold a day that does not exist when the
  // result is false. The month is tested before DaysInMonth is called with it.
  D = {static_cast<int>(Y), static_cast<int>(M), static_cast<int>(Day)};
  return Y >= 1 && M >= 1 && M <= 12 && Day >= 1 &&
         static_cast<int>(Day) <= DaysInMonth(D.Month, D.Year);
}

std::string DayBoundsFault(const std::string& Since, const std::string& Until) {
  CivilDate From, To;
  // The tuples hold addresses, so ParseDay fills From and To themselves for the comparison below.
  // An empty text is an option not given and sets no bound.
  for (const auto& [Option, Text, D] : {std::tuple{"--since", &Since, &From},
                                        std::tuple{"--until", &Until, &To}})
    if (!Text->empty() && !ParseDay(*Text, *D))
      return std::string(Option) + " '" + Printable(*Text) +
             "' is not a date that exists (YYYY-MM-DD)";
  if (!Since.empty() && !Until.empty() && To < From)
    return "--since " + Since + " comes after --until " + Until + ": no day lies between";
  return "";
}

std::string ShownName(const std::string& Path, bool Full) {
  return Printable(Full ? Path : BaseOf(Path));
}

std::string Printable(const std::string& Text) {
  std::string Out;
  for (std::size_t I = 0; I < Text.size();) {
    auto B = static_cast<unsigned char>(Text[I]);
    std::size_t Len = Utf8Length(Text, I);
    // One byte is escaped at a time and the scan resumes at the next, so a broken sequence does
    // not swallow a good character after it: E2 41 becomes \xE2A.
    if (Len == 0) {
      char Hex[8];
      std::snprintf(Hex, sizeof Hex, "\\x%02X", B);
      Out += Hex;
      ++I;
      continue;
    }
    Out.append(Text, I, Len);
    I += Len;
  }
  return Out;
}
