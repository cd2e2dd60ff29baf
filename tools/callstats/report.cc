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
  for (const std::string& W : S.Warnings) Out += "Warning: " + Printable(W) + "\n";
  if (std::string Range = RangeText(S); !Range.empty()) Out += "Of " + Range + "\n";
  std::size_t Width = 0;
  std::vector<Figure> Rows = FigureRows(S);
  for (const Figure& F : Rows) Width = std::max(Width, F.Label.size());
  for (const Figure& F : Rows)
    Out += F.Label + std::string(Width + 2 - F.Label.size(), ' ') +
           Printable(F.Value + (F.Note.empty() ? "" : " (" + F.Note + ")")) + "\n";
  return Out;
}

// A moment as the page shows it.
std::string TimeText(std::time_t When) {
  char Text[40];
  std::strftime(Text, sizeof Text, "%Y-%m-%d %H:%M", std::localtime(&When));
  return Text;
}

// When Path was last written, as the page shows it; "" when it cannot say.
std::string ChangedAt(const std::string& Path, std::time_t& When) {
  struct stat St {};
  if (stat(Path.c_str(), &St) != 0) return "";
  When = St.st_mtime;
  return TimeText(When);
}

// A display is drawn by the run that saves its data file, within seconds of
// the save: one written further apart than this was drawn at another call,
// and shows other figures than the page.
constexpr std::time_t kSameCall = 60;

// The caption of a display: its name, when it was drawn, and where its
// figures and the page's may differ.
std::string DisplayCaption(const std::string& Path, std::time_t Drawn, const ReportOptions& O,
                           const Story& S) {
  std::string Caption = ShownName(Path, O.FullNames);
  Caption += ", drawn " + TimeText(Drawn) + ": its figures count to then";
  std::string Saves;
  for (const std::string& Data : O.Files) {
    std::time_t Saved = 0;
    std::string SavedAt = ChangedAt(Data, Saved);
    if (SavedAt.empty() || (Saved - Drawn <= kSameCall && Drawn - Saved <= kSameCall)) continue;
    Saves += (Saves.empty() ? "" : " and ") + ShownName(Data, O.FullNames) + " (" + SavedAt + ")";
  }
  if (!Saves.empty())
    Caption += "; drawn at another call than the last save of " + Saves +
               ", so its figures may differ from the page's";
  if (!RangeText(S).empty()) Caption += "; they are not limited to the days asked";
  return Caption;
}

}  // namespace

int Report(const ReportOptions& O) {
  // main has refused bounds that are no days; none given is no bound.
  Date Since{0, 0, 0}, Until{9999, 99, 99};
  if (!O.Since.empty()) ParseDay(O.Since, Since);
  if (!O.Until.empty()) ParseDay(O.Until, Until);
  Story S;
  S.Since = O.Since;
  S.Until = O.Until;
  int Code = kExitDone;
  for (const std::string& Path : O.Files) {
    std::string Bytes, Error;
    if (!ReadWhole(Path, Bytes, Error)) {
      std::fprintf(stderr, "callstats: cannot read %s: %s\n", Printable(Path).c_str(),
                   Error.c_str());
      return kExitFile;
    }
    if (RefusedAsText(Path, Bytes)) return kExitProblems;
    Layout L = LayoutOf(Path, Bytes.size(), Layout::Unknown);
    if (L == Layout::Unknown || (L == Layout::Time && Bytes.size() < kCallsBlockSize)) {
      std::fprintf(stderr, "callstats: %s holds %zu bytes, neither day records nor a "
                   "calls-by-time block; no report\n", Printable(Path).c_str(), Bytes.size());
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
      std::fprintf(stderr, "callstats: %s\n", Warning(Printable(Path)).c_str());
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
      std::fprintf(stderr, "callstats: cannot read %s: %s\n", Printable(Path).c_str(),
                   Error.c_str());
      return kExitFile;
    }
    std::string Name = DisplayCaption(Path, St.st_mtime, O, S);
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
