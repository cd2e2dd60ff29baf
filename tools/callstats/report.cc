// callstats report: the story of a board's calls (story.h) as an aligned
// table for a terminal, or with --html as one self-contained page (page.h).
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "tools/callstats/callstats.h"
#include "tools/callstats/page.h"
#include "tools/callstats/story.h"

namespace {

std::string TextReport(const Story& S) {
  std::string Out;
  for (const std::string& W : S.Warnings) Out += "Warning: " + W + "\n";
  std::size_t Width = 0;
  for (const auto& [Label, Value] : FigureRows(S)) Width = std::max(Width, Label.size());
  for (const auto& [Label, Value] : FigureRows(S))
    Out += Label + std::string(Width + 2 - Label.size(), ' ') + Value + "\n";
  return Out;
}

// (after 2107-12-31) is a bound all the same.
// A page is often public: it names files by their base names unless asked
// for the names as given, which tell the server's folders.
std::string ShownName(const std::string& Path, bool Full) {
  return Full ? Path : Path.substr(Path.rfind('/') + 1);
}

// Text as a page may show it: control bytes and bytes that are no UTF-8
// as \xNN, so that a title shows what was given and breaks nothing.
std::string Printable(const std::string& Text) {
  std::string Out;
  auto Escaped = [&](unsigned char B) {
    char Hex[8];
    std::snprintf(Hex, sizeof Hex, "\\x%02X", B);
    Out += Hex;
  };
  for (std::size_t I = 0; I < Text.size();) {
    auto B = static_cast<unsigned char>(Text[I]);
    std::size_t Len = B < 0x80 ? 1 : (B >> 5) == 6 ? 2 : (B >> 4) == 14 ? 3 : (B >> 3) == 30 ? 4 : 0;
    bool Whole = Len > 0 && I + Len <= Text.size() && (Len > 1 || (B >= 0x20 && B != 0x7F));
    for (std::size_t K = 1; Whole && K < Len; ++K)
      Whole = (static_cast<unsigned char>(Text[I + K]) & 0xC0) == 0x80;
    if (!Whole) {
      Escaped(B);
      ++I;
      continue;
    }
    Out.append(Text, I, Len);
    I += Len;
  }
  return Out;
}

// YYYY-MM-DD of any day of the calendar: a bound past what a file can hold
// (after 2107-12-31) is a bound all the same.
bool ParseDay(const std::string& Text, Date& D) {
  if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return false;
  for (std::size_t I : {0, 1, 2, 3, 5, 6, 8, 9})
    if (Text[I] < '0' || Text[I] > '9') return false;
  D = {std::stoi(Text.substr(0, 4)), std::stoi(Text.substr(5, 2)), std::stoi(Text.substr(8, 2))};
  return D.Year >= 1 && Exists(D);
}

}  // namespace

int Report(const ReportOptions& O) {
  Date Since{0, 0, 0}, Until{9999, 99, 99};
  if (!O.Since.empty() && !ParseDay(O.Since, Since))
    return CommandLineError("callstats", "", "--since '" + O.Since + "' is not a date (YYYY-MM-DD) that exists");
  if (!O.Until.empty() && !ParseDay(O.Until, Until))
    return CommandLineError("callstats", "", "--until '" + O.Until + "' is not a date (YYYY-MM-DD) that exists");
  if (!O.Since.empty() && !O.Until.empty() && Until < Since)
    return CommandLineError("callstats", "",
                            "--since " + O.Since + " comes after --until " + O.Until + ": no day lies between");
  Story S;
  int Code = kExitDone;
  for (const std::string& Path : O.Files) {
    std::string Bytes, Error;
    if (!ReadWhole(Path, Bytes, Error)) {
      std::fprintf(stderr, "callstats: cannot read %s: %s\n", Path.c_str(), Error.c_str());
      return kExitFile;
    }
    if (RefusedAsText(Path, Bytes)) return kExitProblems;
    Layout L = LayoutOf(Path, Bytes.size(), Layout::Unknown);
    if (L == Layout::Unknown || (L == Layout::Time && Bytes.size() < kCallsBlockSize)) {
      std::fprintf(stderr, "callstats: %s holds %zu bytes, neither day records nor a "
                   "calls-by-time block; no report\n", Path.c_str(), Bytes.size());
      return kExitFile;
    }
    std::string& Slot = L == Layout::Day ? S.DayFile : S.TimeFile;
    if (!Slot.empty())
      return CommandLineError("callstats", "",
                              "report takes one file of each layout: " + Slot + " and " + Path);
    Slot = Path;
    (L == Layout::Day ? S.DayName : S.TimeName) = ShownName(Path, O.FullNames);
    if (std::size_t Problems = ProblemCount(Bytes, L); Problems > 0) {
      auto Warning = [&](const std::string& Name) {
        return Name + " has " + Counted(Problems, "problem") + "; 'callstats check " + Name +
               "' lists " + (Problems == 1 ? "it" : "them") + ", and the figures may be wrong";
      };
      S.Warnings.push_back(Warning(ShownName(Path, O.FullNames)));
      std::fprintf(stderr, "callstats: %s\n", Warning(Path).c_str());
      Code = kExitProblems;
    }
    if (L == Layout::Day)
      TellDays(S, Bytes.substr(0, Bytes.size() - Bytes.size() % kStatsSize), Since, Until);
    else
      TellBlock(S, Bytes);
  }
  if (!O.Callers.empty()) {
    int Told = TellLog(S, O);
    if (Told == kExitProblems)
      Code = kExitProblems;
    else if (Told != kExitDone)
      return Told;
  }
  std::vector<std::pair<std::string, std::string>> Displays;
  for (const std::string& Path : O.Displays) {
    std::string Bytes, Error;
    struct stat St {};
    if (!ReadWhole(Path, Bytes, Error, &St)) {
      std::fprintf(stderr, "callstats: cannot read %s: %s\n", Path.c_str(), Error.c_str());
      return kExitFile;
    }
    // A display's figures count to when it was drawn: its caption says when.
    std::string Name = ShownName(Path, O.FullNames);
    char When[40];
    std::strftime(When, sizeof When, "%Y-%m-%d %H:%M", std::localtime(&St.st_mtime));
    Name += ", drawn " + std::string(When) + ": its figures count to then";
    Displays.push_back({Name, Bytes});
  }
  std::string Title = O.Title.empty() ? "How the board is called" : Printable(O.Title);
  std::string Out = O.Html ? Page(S, Title, Displays) : TextReport(S);
  if (std::fwrite(Out.data(), 1, Out.size(), stdout) != Out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "callstats: cannot write standard output\n");
    return kExitFile;
  }
  return Code;
}
