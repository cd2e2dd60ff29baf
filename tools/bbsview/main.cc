// bbsview: shows what a board display file looks like.
//
//   bbsview [--plain | --colour] [--no-pauses] [--rows=N] [FILE]   text preview
//   bbsview --html [--no-pauses] [FILE]                 a web page
//   bbsview --png=PICTURE [--no-pauses] [FILE]          a PNG picture
//
// Exit codes: 0 done, 1 a file could not be read or written, 2 a wrong
// command line.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/sys.h"
#include "program/version.h"
#include "tools/usage.h"
#include "tools/bbsview/avatar.h"
#include "tools/bbsview/png.h"
#include "tools/bbsview/render.h"

namespace {

constexpr int kExitFile = 1;  // a wrong command line is kExitCommandLine

const char kUsage[] = "Usage: bbsview [OPTION]... [FILE]\n";

const char kHelp[] =
    "Shows what a board display file (code page 437 text with AVATAR codes) looks\n"
    "like to a caller: in this terminal, as a web page, or as a picture.\n"
    "\n"
    "  -p, --plain          UTF-8 text without colours (the default when standard\n"
    "                       output is not a terminal)\n"
    "  -c, --colour, --color\n"
    "                       UTF-8 text with ANSI colours (the default on a terminal)\n"
    "      --html           a self-contained HTML page on standard output\n"
    "      --png=PICTURE    a PNG picture in the PC font, 8 by 16 pixels a cell\n"
    "      --no-pauses      leave out the rules that mark a wait for Enter\n"
    "      --rows=N         the screens a caller with N rows sees, one after the\n"
    "                       other, each as it stands when the board waits for Enter\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "With no FILE, or when FILE is -, bbsview reads standard input.  NO_COLOR set\n"
    "to anything turns colours off unless --colour asks for them.  A picture is never written over a file that\n"
    "is not a PNG picture, nor over the display file shown.\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be read or written; 2 a wrong\n"
    "command line.\n";

enum Mode { Auto, Plain, Colour, Html, Png };
const char* const kModeOption[] = {"", "--plain", "--colour", "--html", "--png"};

struct Options {
  Mode Shown = Auto;
  std::string Picture, Input;
  bool PictureApart = false;  // --png PICTURE, as two words
  std::size_t Rows = 0;       // 0: the whole file as one long screen
  Look L;
};

int UsageError(const std::string& What) { return CommandLineError("bbsview", kUsage, What); }

// Parses the command line; -1 to go on, else the exit code.
int Parse(int argc, char** argv, Options& O) {
  enum { NoPauses = 1000, Version, HtmlOpt, PngOpt, RowsOpt };
  const option Long[] = {{"plain", no_argument, nullptr, 'p'},
                         {"colour", no_argument, nullptr, 'c'},
                         {"color", no_argument, nullptr, 'c'},
                         {"html", no_argument, nullptr, HtmlOpt},
                         {"png", required_argument, nullptr, PngOpt},
                         {"no-pauses", no_argument, nullptr, NoPauses},
                         {"rows", required_argument, nullptr, RowsOpt},
                         {"help", no_argument, nullptr, 'h'},
                         {"version", no_argument, nullptr, Version},
                         {nullptr, 0, nullptr, 0}};
  opterr = 0;
  for (int C; (C = getopt_long(argc, argv, ":pch", Long, nullptr)) != -1;) {
    Mode Asked = Auto;
    switch (C) {
      case 'p': Asked = Plain; break;
      case 'c': Asked = Colour; break;
      case HtmlOpt: Asked = Html; break;
      case PngOpt:
        Asked = Png;
        O.Picture = optarg;
        O.PictureApart = std::strcmp(argv[optind - 1], optarg) == 0;
        break;
      case NoPauses: O.L.Pauses = false; continue;
      case RowsOpt: {
        std::string N = optarg;
        if (N.empty() || N.size() > 4 || N.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(N) < 2)
          return UsageError("--rows '" + N + "' is not a whole number from 2 up");
        O.Rows = static_cast<std::size_t>(std::stoi(N));
        continue;
      }
      case 'h': std::fputs(kUsage, stdout); std::fputs(kHelp, stdout); return 0;
      case Version: PrintVersion("bbsview"); return 0;
      case ':': return UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
      default: return UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
    }
    if (O.Shown != Auto && O.Shown != Asked)
      return UsageError(std::string(kModeOption[O.Shown]) + " and " + kModeOption[Asked] +
                        " cannot be used together");
    O.Shown = Asked;
  }
  if (argc - optind > 1) return UsageError("only one FILE may be given");
  if (argc - optind == 1) O.Input = argv[optind];
  if ((O.Input.empty() || O.Input == "-") && isatty(STDIN_FILENO)) {
    if (O.PictureApart)
      return UsageError("--png took '" + O.Picture +
                        "' as the picture's name, and no FILE is left: write --png=PICTURE FILE");
    return UsageError("no FILE given, and standard input is a terminal");
  }
  return -1;
}

// Reads the whole display file, links followed as the programs follow
// them; false with the reason: the link another user planted, or the
// system's.
bool ReadAll(const std::string& Name, std::string& Bytes, std::string& Error) {
  std::string Untrusted;
  int Err = ReadWholeFile(Name == "-" ? "" : Name, Bytes, false, &Untrusted);
  Error = !Untrusted.empty() ? "not following link " + Untrusted + ": it belongs to another user"
          : Err              ? std::strerror(Err)
                             : "";
  return Err == 0;
}

// Why the picture may not go to Path, or "": a file there that is not a PNG
// picture (a display file named by a slip of the hand, say), or the input.
std::string PictureRefused(const std::string& Path, const std::string& Input) {
  if (!Input.empty() && Input != "-" && SameFile(Path, Input))
    return "it is the display file being shown";
  int Fd = SysOpen(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return "";
  struct stat St {};
  char Head[8] = {};
  bool Regular = Sys.FStat(Fd, &St) == 0 && S_ISREG(St.st_mode);
  ssize_t N = Regular ? Sys.Read(Fd, Head, sizeof Head) : 0;
  Sys.Close(Fd);
  if (!Regular || St.st_size == 0) return "";
  if (N == 8 && std::memcmp(Head, "\x89PNG\r\n\x1a\n", 8) == 0) return "";
  return "it is not a PNG picture";
}

bool WriteAll(const std::string& Bytes) {
  return std::fwrite(Bytes.data(), 1, Bytes.size(), stdout) == Bytes.size() &&
         std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options O;
  int Done = Parse(argc, argv, O);
  if (Done >= 0) return Done;
  std::string Name = O.Input.empty() || O.Input == "-" ? "standard input" : O.Input;
  std::string Bytes, Error;
  if (!ReadAll(O.Input, Bytes, Error)) {
    std::fprintf(stderr, "bbsview: cannot read %s: %s\n", Name.c_str(), Error.c_str());
    return kExitFile;
  }
  Screen S = PlayDisplayFile(Bytes);
  if (O.Rows > 0) S = ScreensOfRows(S, O.Rows);
  if (O.Shown == Png) {
    if (std::string Why = PictureRefused(O.Picture, O.Input); !Why.empty()) {
      std::fprintf(stderr, "bbsview: will not write the picture over %s: %s\n",
                   O.Picture.c_str(), Why.c_str());
      return kExitFile;
    }
    if (!WritePng(S, O.L, O.Picture, Error)) {
      std::fprintf(stderr, "bbsview: cannot write %s: %s\n", O.Picture.c_str(), Error.c_str());
      return kExitFile;
    }
    return 0;
  }
  // NO_COLOR, any non-empty value, turns off the colours a terminal would
  // get; --colour on the command line still asks for them.
  const char* NoColour = std::getenv("NO_COLOR");
  bool ColourWanted = !(NoColour && *NoColour);
  O.L.Colour = O.Shown == Colour || (O.Shown == Auto && ColourWanted && isatty(STDOUT_FILENO));
  std::string Out = O.Shown == Html ? ToHtml(S, Name, O.L) : ToText(S, O.L);
  if (!WriteAll(Out)) {
    std::fprintf(stderr, "bbsview: cannot write standard output: %s\n", std::strerror(errno));
    return kExitFile;
  }
  return 0;
}
