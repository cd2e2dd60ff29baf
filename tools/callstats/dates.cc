// Dates and half hours as text, and the reading of whole files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "platform/dostime.h"
#include "platform/files.h"
#include "strman/strman.h"
#include "tools/callstats/callstats.h"

namespace {

// A whole number of exactly Width digits.
bool Digits(const std::string& Text, std::size_t At, std::size_t Width, unsigned& Value) {
  if (At + Width > Text.size()) return false;
  Value = 0;
  for (std::size_t I = At; I < At + Width; ++I) {
    if (Text[I] < '0' || Text[I] > '9') return false;
    Value = Value * 10 + static_cast<unsigned>(Text[I] - '0');
  }
  return true;
}

}  // namespace

Layout LayoutOf(const std::string& Path, std::size_t Size, Layout Asked) {
  if (Asked != Layout::Unknown) return Asked;
  std::string Name = Upper(Path.substr(Path.rfind('/') + 1));
  bool Day = Name.find("BRANTHOL") != std::string::npos;
  bool Time = Name.find("CORVELIN") != std::string::npos;
  if (Day != Time) return Day ? Layout::Day : Layout::Time;
  if (Size == kCallsBlockSize) return Layout::Time;
  if (Size % kStatsSize == 0) return Layout::Day;
  return Layout::Unknown;
}

bool RefusedAsText(const std::string& Path, const std::string& Bytes) {
  if (!HoldsText(Bytes.data(), Bytes.size())) return false;
  std::fprintf(stderr,
               "callstats: %s holds text, not statistics: no NUL byte among its first 196 bytes, "
               "which every statistics file has (a display file?); nothing done\n",
               Path.c_str());
  return true;
}

int UnknownLayout(const std::string& Path, std::size_t Size) {
  std::fprintf(stderr,
               "callstats: %s holds %zu bytes, neither whole day records (a multiple of 20) "
               "nor one calls-by-time block (196), and its name holds neither BRANTHOL nor "
               "CORVELIN: say which it is with --day or --time\n",
               Path.c_str(), Size);
  return kExitProblems;
}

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

bool ReadWhole(const std::string& Path, std::string& Bytes, std::string& Error,
               struct stat* St) {
  std::string Untrusted;
  int Err = ReadWholeFile(Path, Bytes, true, &Untrusted, St);
  Error = !Untrusted.empty() ? UntrustedLink(Untrusted)
          : Err == EINVAL    ? "not a regular file"
          : Err              ? std::strerror(Err)
                             : "";
  return Err == 0;
}

std::string UntrustedLink(const std::string& Link) {
  return "not following link " + Link + ": it belongs to another user";
}

std::string IsoDate(std::uint32_t Packed, bool WithTime) {
  DateTime DT = UnpackTime(Packed);
  char Text[40];
  int N = std::snprintf(Text, sizeof Text, "%04u-%02u-%02u", DT.Year, DT.Month, DT.Day);
  if (WithTime || (Packed & 0xFFFF) != 0)
    std::snprintf(Text + N, sizeof Text - static_cast<std::size_t>(N), "T%02u:%02u:%02u",
                  DT.Hour, DT.Min, DT.Sec);
  return Text;
}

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

std::string SlotTo(int K) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%02d:%02d", K / 2, K % 2 ? 59 : 29);
  return Text;
}
