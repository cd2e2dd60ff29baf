// makelastuser: writes a last-caller file as the board would leave it, so
// that the graphing utilities can be tried and tested without a board.
//
//   makelastuser [--layout=packed|unix] [--struct-len=N] FILE YYYY-MM-DD HH:MM[:SS] [NAME]
//
// The record is 240 bytes (Struct_Len 12) unless --struct-len asks for
// another stated length; a longer record (23 gives the 460 bytes of later
// board versions) is padded with zeros.  --layout=unix writes the 468-byte
// record of the board's Unix build instead (Struct_Len 23 at offset 163,
// the moment at 194).  The password slot stays empty.
// Exit codes: 0 written, 1 the file could not be written, 2 a wrong command
// line.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/dostime.h"
#include "program/version.h"
#include "tools/usage.h"

namespace {

constexpr int kExitFile = 1;  // a wrong command line is kExitCommandLine

const char kUsage[] =
    "Usage: makelastuser [--layout=packed|unix] [--struct-len=N] FILE YYYY-MM-DD HH:MM[:SS] "
    "[NAME]\n";

const char kHelp[] =
    "Writes FILE as a board's last-caller file for a call at the given moment, so\n"
    "that branthol and corvelin can be tried without a board.\n"
    "\n"
    "  FILE              the last-caller file to write (replaced if it exists)\n"
    "  YYYY-MM-DD        the day of the call, 1980-01-01 to 2107-12-31\n"
    "  HH:MM[:SS]        the time of the call; hours up to 31 are taken, as the\n"
    "                    record can hold them, to try how the programs cope\n"
    "  NAME              the caller's name, at most 35 characters\n"
    "      --layout=L    packed (the default): the record of the board's DOS,\n"
    "                    OS/2 and Windows builds; unix: the 468-byte record\n"
    "                    of its Unix build\n"
    "      --struct-len=N  the record's stated length in units of 20 bytes, 0 to\n"
    "                    255 (12 by default, 23 with --layout=unix; 23 writes\n"
    "                    the 460-byte record of later board versions)\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "The password slot is always left empty.\n"
    "\n"
    "Exit status: 0 written; 1 the file could not be written; 2 a wrong\n"
    "command line.\n";

int UsageError(const std::string& What) { return CommandLineError("makelastuser", kUsage, What); }

// A whole number of at most MaxDigits digits, and nothing else.
bool Number(const std::string& Text, std::size_t MaxDigits, unsigned& Value) {
  if (Text.empty() || Text.size() > MaxDigits ||
      Text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  Value = static_cast<unsigned>(std::stoul(Text));
  return true;
}

// Splits Text at every Sep.
std::vector<std::string> Fields(const std::string& Text, char Sep) {
  std::vector<std::string> Out(1);
  for (char C : Text) {
    if (C == Sep)
      Out.emplace_back();
    else
      Out.back() += C;
  }
  return Out;
}

// Each check names the field that is wrong; "" when all are right.
std::string ParseDate(const std::string& Text, DateTime& DT) {
  std::vector<std::string> F = Fields(Text, '-');
  unsigned Y = 0, M = 0, D = 0;
  if (F.size() != 3 || !Number(F[0], 4, Y) || !Number(F[1], 2, M) || !Number(F[2], 2, D))
    return "'" + Text + "' is not a date of the form YYYY-MM-DD";
  if (Y < 1980 || Y > 2107) return "year " + F[0] + " is not 1980 to 2107";
  if (M < 1 || M > 12) return "month " + F[1] + " is not 1 to 12";
  if (D < 1 || D > 31) return "day " + F[2] + " is not 1 to 31";
  DT.Year = static_cast<std::uint16_t>(Y);
  DT.Month = static_cast<std::uint16_t>(M);
  DT.Day = static_cast<std::uint16_t>(D);
  return "";
}

std::string ParseTime(const std::string& Text, DateTime& DT) {
  std::vector<std::string> F = Fields(Text, ':');
  unsigned H = 0, Mi = 0, S = 0;
  if ((F.size() != 2 && F.size() != 3) || !Number(F[0], 2, H) || !Number(F[1], 2, Mi) ||
      (F.size() == 3 && !Number(F[2], 2, S)))
    return "'" + Text + "' is not a time of the form HH:MM or HH:MM:SS";
  if (H > 31) return "hour " + F[0] + " is not 0 to 31";
  if (Mi > 59) return "minute " + F[1] + " is not 0 to 59";
  if (S > 59) return "second " + F[2] + " is not 0 to 59";
  DT.Hour = static_cast<std::uint16_t>(H);
  DT.Min = static_cast<std::uint16_t>(Mi);
  DT.Sec = static_cast<std::uint16_t>(S);
  return "";
}

// Where the two layouts keep the stated length and the call's moment.
struct Layout {
  std::size_t StructLenAt, MomentAt, MinSize;
  unsigned DefaultStructLen;
};
constexpr Layout kPacked{161, 192, 240, 12};
constexpr Layout kUnix{163, 194, 468, 23};

std::vector<std::uint8_t> Record(const Layout& L, const DateTime& DT, const std::string& Name,
                                 unsigned StructLen) {
  std::vector<std::uint8_t> Rec(std::max<std::size_t>(L.MinSize, StructLen * 20), 0);
  std::memcpy(Rec.data(), Name.data(), std::min<std::size_t>(Name.size(), 35));
  Rec[L.StructLenAt] = static_cast<std::uint8_t>(StructLen);
  std::uint32_t Packed = PackTime(DT);
  StoreLE16(Rec.data() + L.MomentAt, static_cast<std::uint16_t>(Packed >> 16));  // date word first
  StoreLE16(Rec.data() + L.MomentAt + 2, static_cast<std::uint16_t>(Packed));
  return Rec;
}

}  // namespace

int main(int argc, char** argv) {
  enum { StructLenOpt = 1000, LayoutOpt, VersionOpt };
  const option Long[] = {{"struct-len", required_argument, nullptr, StructLenOpt},
                         {"layout", required_argument, nullptr, LayoutOpt},
                         {"help", no_argument, nullptr, 'h'},
                         {"version", no_argument, nullptr, VersionOpt},
                         {nullptr, 0, nullptr, 0}};
  unsigned StructLen = 0;
  bool StructLenGiven = false;
  Layout L = kPacked;
  opterr = 0;
  for (int C; (C = getopt_long(argc, argv, ":h", Long, nullptr)) != -1;) {
    switch (C) {
      case StructLenOpt:
        if (!Number(optarg, 3, StructLen) || StructLen > 255)
          return UsageError(std::string("--struct-len '") + optarg + "' is not 0 to 255");
        StructLenGiven = true;
        break;
      case LayoutOpt:
        if (std::strcmp(optarg, "packed") == 0)
          L = kPacked;
        else if (std::strcmp(optarg, "unix") == 0)
          L = kUnix;
        else
          return UsageError(std::string("--layout '") + optarg + "' is not packed or unix");
        break;
      case 'h': std::fputs(kUsage, stdout); std::fputs(kHelp, stdout); return 0;
      case VersionOpt: PrintVersion("makelastuser"); return 0;
      case ':': return UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
      default: return UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  std::vector<std::string> Args(argv + optind, argv + argc);
  if (Args.size() < 3) return UsageError("FILE, a date and a time are needed");
  if (Args.size() > 4) return UsageError("too many words: a NAME with blanks needs quotes");
  DateTime DT;
  std::string Wrong = ParseDate(Args[1], DT);
  if (Wrong.empty()) Wrong = ParseTime(Args[2], DT);
  if (!Wrong.empty()) return UsageError(Wrong);

  if (Args.size() == 4 && Args[3].size() > 35)
    return UsageError("NAME '" + Args[3] + "' is " + std::to_string(Args[3].size()) +
                      " characters; the record holds at most 35");
  if (!StructLenGiven) StructLen = L.DefaultStructLen;
  std::vector<std::uint8_t> Rec = Record(L, DT, Args.size() == 4 ? Args[3] : "", StructLen);
  std::FILE* Out = std::fopen(Args[0].c_str(), "wb");
  bool Ok = Out && std::fwrite(Rec.data(), 1, Rec.size(), Out) == Rec.size();
  int Err = errno;
  if (Out && std::fclose(Out) != 0 && Ok) {
    Ok = false;
    Err = errno;
  }
  if (!Ok) {
    std::fprintf(stderr, "makelastuser: cannot write %s: %s\n", Args[0].c_str(),
                 std::strerror(Err));
    return kExitFile;
  }
  return 0;
}
