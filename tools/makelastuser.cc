// makelastuser: writes a last-caller file as the board would leave it, so
// that the graphing utilities can be tried and tested without a board.
//
//   makelastuser FILE YYYY-MM-DD HH:MM[:SS] [NAME] [--struct-len N]
//
// The record is 240 bytes (Struct_Len 12) unless --struct-len asks for
// another stated length; a longer record (23 gives the 460 bytes of later
// board versions) is padded with zeros.  The password slot stays empty.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/dostime.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "Usage: makelastuser FILE YYYY-MM-DD HH:MM[:SS] [NAME] [--struct-len N]\n");
  return 2;
}

bool ParseDate(const char* Text, DateTime& DT) {
  unsigned Y = 0, M = 0, D = 0;
  char Extra = 0;
  if (std::sscanf(Text, "%4u-%2u-%2u%c", &Y, &M, &D, &Extra) != 3) return false;
  if (Y < 1980 || Y > 2107 || M < 1 || M > 12 || D < 1 || D > 31) return false;
  DT.Year = static_cast<std::uint16_t>(Y);
  DT.Month = static_cast<std::uint16_t>(M);
  DT.Day = static_cast<std::uint16_t>(D);
  return true;
}

// Hours up to 31 are accepted on purpose: the packed time can hold them, and
// the utilities must cope with a record that says so.
bool ParseTime(const char* Text, DateTime& DT) {
  unsigned H = 0, Mi = 0, S = 0;
  char Extra = 0;
  int N = std::sscanf(Text, "%2u:%2u:%2u%c", &H, &Mi, &S, &Extra);
  if (N != 2 && N != 3) return false;
  if (H > 31 || Mi > 59 || S > 59) return false;
  DT.Hour = static_cast<std::uint16_t>(H);
  DT.Min = static_cast<std::uint16_t>(Mi);
  DT.Sec = static_cast<std::uint16_t>(S);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Args;
  int StructLen = 12;
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--struct-len") == 0 && I + 1 < argc) {
      StructLen = std::atoi(argv[++I]);
      if (StructLen < 0 || StructLen > 255) return Usage();
    } else {
      Args.push_back(argv[I]);
    }
  }
  DateTime DT;
  if (Args.size() < 3 || Args.size() > 4 || !ParseDate(Args[1].c_str(), DT) ||
      !ParseTime(Args[2].c_str(), DT))
    return Usage();

  std::vector<std::uint8_t> Rec(std::max(240, StructLen * 20), 0);
  if (Args.size() == 4) std::memcpy(Rec.data(), Args[3].data(), std::min<std::size_t>(Args[3].size(), 35));
  Rec[161] = static_cast<std::uint8_t>(StructLen);
  std::uint32_t Packed = PackTime(DT);
  StoreLE16(Rec.data() + 192, static_cast<std::uint16_t>(Packed >> 16));  // date word first
  StoreLE16(Rec.data() + 194, static_cast<std::uint16_t>(Packed));

  FILE* Out = std::fopen(Args[0].c_str(), "wb");
  if (!Out || std::fwrite(Rec.data(), 1, Rec.size(), Out) != Rec.size() || std::fclose(Out) != 0) {
    std::perror(Args[0].c_str());
    return 1;
  }
  return 0;
}
