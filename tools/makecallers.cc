// makecallers: writes a board's caller log (callers.bbs), for the tests and
// the benchmarks of callstats's import and audit.
//
//   makecallers [--append] LOG CALL...
//   makecallers [--append] --many=N --from=YYYY-MM-DD[THH:MM:SS] LOG
//
// A CALL is LOGON[,LOGOFF[,TASK[,CALLS]]], moments as YYYY-MM-DDTHH:MM:SS:
// the logoff is the logon unless given, the task 1, the caller's calls 1.
// --many writes N calls, one every 97 seconds from the moment given, on
// tasks 1 to 4 in turn.  --help and --version answer, as every program of
// the project does.  Exit codes: 0 written, 1 the log could not be written,
// 2 a wrong command line.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "maximus/callers.h"
#include "program/version.h"
#include "strman/calendar.h"
#include "tools/callstats/callstats.h"
#include "tools/usage.h"

namespace {

// Turns command-line words into fixed-form caller records and writes them to one log. main reads
// the options first, then builds the records either from the CALL words through ParseCall or from
// a counter when --many is given; both ways fill a CallerRecord and add its encoded bytes to one
// string. The log is opened only once that string is complete, so a wrong command line leaves an
// existing log untouched. Wrong input ends in UsageError, whose result main returns as the exit
// code.
const char kUsage[] =
    "Usage: makecallers [--append] LOG LOGON[,LOGOFF[,TASK[,CALLS]]]...\n"
    "       makecallers [--append] --many=N --from=YYYY-MM-DD[THH:MM:SS] LOG\n";

const char kHelp[] =
    "Writes LOG as a board's caller log (callers.bbs), one 128-byte record a call,\n"
    "for trying and measuring callstats's import and audit without a board.\n"
    "\n"
    "  LOG               the caller log to write (replaced if it exists)\n"
    "  LOGON[,LOGOFF[,TASK[,CALLS]]]\n"
    "                    a call: its logon and logoff as YYYY-MM-DDTHH:MM:SS (or\n"
    "                    a date alone, at midnight), the node (task, 1 unless\n"
    "                    given) and the caller's count of calls (1 unless given);\n"
    "                    the logoff is the logon unless given\n"
    "      --append      add the calls at the end of LOG instead\n"
    "      --many=N      N calls, one every 97 seconds from --from, on nodes 1 to\n"
    "                    4 in turn\n"
    "      --from=MOMENT the first of the --many calls\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "Exit status: 0 written; 1 the log could not be written; 2 a wrong command\n"
    "line.\n";

// A whole number, and nothing else.
bool Count(const char* Text, long long& Value) {
  char* End = nullptr;
  // strtoll sets errno on overflow but never clears it, so an older error would make a good number
  // look bad.
  errno = 0;
  Value = std::strtoll(Text, &End, 10);
  // strtoll itself skips blanks and takes a sign; asking for a digit first refuses " 5", "-5" and
  // the empty text. An accepted value is therefore never negative.
  return *Text >= '0' && *Text <= '9' && *End == 0 && errno == 0;
}

int UsageError(const std::string& What) { return CommandLineError("makecallers", kUsage, What); }

// YYYY-MM-DDTHH:MM:SS, or a date alone at midnight, of a moment that exists.
bool ParseMoment(const std::string& Text, std::uint32_t& Packed) {
  return ParseIsoDate(Text, Packed) && DateFault(Packed).empty() && TimeFault(Packed).empty();
}

// Splits Text at its commas and fills R from the parts, Number serving only to make the name. On
// false, R may be half filled and must not be used.
bool ParseCall(const std::string& Text, std::size_t Number, CallerRecord& R) {
  std::vector<std::string> Parts;
  std::size_t At = 0;
  for (std::size_t Comma; (Comma = Text.find(',', At)) != std::string::npos; At = Comma + 1)
    Parts.push_back(Text.substr(At, Comma - At));
  // The text after the last comma, or all of it when there is none, so Parts[0] exists even for an
  // empty CALL.
  Parts.push_back(Text.substr(At));
  if (Parts.size() > 4 || !ParseMoment(Parts[0], R.Logon)) return false;
  R.Logoff = R.Logon;
  if (Parts.size() > 1 && !ParseMoment(Parts[1], R.Logoff)) return false;
  unsigned long Task = 1, Calls = 1;
  char* End = nullptr;
  // The limit is what the 16-bit field holds. An overflowing number comes back from strtoul as its
  // largest value and fails the same test, so errno is not needed here.
  if (Parts.size() > 2 && ((Task = std::strtoul(Parts[2].c_str(), &End, 10)) > 65535 || *End))
    return false;
  if (Parts.size() > 3 && ((Calls = std::strtoul(Parts[3].c_str(), &End, 10)) > 65535 || *End))
    return false;
  R.Task = static_cast<std::uint16_t>(Task);
  R.Calls = static_cast<std::uint16_t>(Calls);
  R.Name = "Caller " + std::to_string(Number);
  R.City = "Testville";
  R.Flags = 0x8000;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool Append = false;
  // -1 stands for --many not given, which keeps it apart from --many=0.
  long long Many = -1;
  std::string From;
  // Above any character code, so it cannot clash with the option letters.
  enum { VersionOpt = 1000 };
  const option Long[] = {{"append", no_argument, nullptr, 'a'},
                         {"many", required_argument, nullptr, 'm'},
                         {"from", required_argument, nullptr, 'f'},
                         {"help", no_argument, nullptr, 'h'},
                         {"version", no_argument, nullptr, VersionOpt},
                         {nullptr, 0, nullptr, 0}};
  // Silences getopt's own messages; the leading ':' in the option string makes a missing value
  // come back as ':' instead of '?', so each gets its own message.
  opterr = 0;
  for (int Opt; (Opt = getopt_long(argc, argv, ":h", Long, nullptr)) != -1;) {
    switch (Opt) {
      case 'a': Append = true; break;
      case 'm':
        if (!Count(optarg, Many))
          return UsageError(std::string("--many '") + optarg + "' is not a number of calls");
        break;
      case 'f': From = optarg; break;
      case 'h': std::fputs(kUsage, stdout); std::fputs(kHelp, stdout); return 0;
      case VersionOpt: PrintVersion("makecallers"); return 0;
      case ':': return UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
      default: return UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  if (optind >= argc) return UsageError("a LOG is needed");
  // Checked after the loop because the two options may come in either order.
  if (Many < 0 && !From.empty()) return UsageError("--from is the first of the --many calls");
  // Steps past LOG, leaving optind at the first CALL, or at argc when there is none.
  std::string Log = argv[optind++];
  std::string Bytes;
  if (Many >= 0) {
    std::uint32_t Start = 0;
    if (optind != argc || From.empty() || !ParseMoment(From, Start))
      return UsageError("--many needs --from=YYYY-MM-DD and no CALL");
    std::int64_t Seconds = SecondsOf(Start);
    // Names repeat after 5000 calls and the count of calls then rises by one: I = 12000 gives
    // "Caller 2000", task 1, calls 3.
    for (long long I = 0; I < Many; ++I, Seconds += 97) {
      CallerRecord R;
      R.Name = "Caller " + std::to_string(I % 5000);
      R.City = "Testville";
      R.Logon = R.Logoff = PackedOfSeconds(Seconds);
      R.Task = static_cast<std::uint16_t>(1 + I % 4);
      R.Calls = static_cast<std::uint16_t>(1 + I / 5000);
      R.Flags = 0x8000;
      Bytes += EncodeCallerRecord(R);
    }
  } else {
    for (int I = optind; I < argc; ++I) {
      CallerRecord R;
      // Counts from 1, so the first CALL is named "Caller 1".
      if (!ParseCall(argv[I], static_cast<std::size_t>(I - optind + 1), R))
        return UsageError(std::string("'") + argv[I] + "' is not LOGON[,LOGOFF[,TASK[,CALLS]]]");
      Bytes += EncodeCallerRecord(R);
    }
  }
  std::FILE* Out = std::fopen(Log.c_str(), Append ? "ab" : "wb");
  // With no calls Bytes is empty, fwrite returns 0 and the test still passes. fclose belongs to
  // the check because buffered bytes may reach the disk only then, and a full disk would show up
  // there.
  if (!Out || std::fwrite(Bytes.data(), 1, Bytes.size(), Out) != Bytes.size() ||
      std::fclose(Out) != 0) {
    std::fprintf(stderr, "makecallers: cannot write %s: %s\n", Log.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
