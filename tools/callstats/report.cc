// callstats report: the story of a board's calls, as an aligned table for
// a terminal, or with --html as one self-contained page (page.cc).  Here:
// the figures, read from the files and the caller log.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/bbsfile.h"
#include "corvelin/callsblock.h"
#include "platform/dostime.h"
#include "strman/strman.h"
#include "tools/callstats/callstats.h"
#include "tools/callstats/report.h"

namespace {

Date DateOf(std::uint32_t Packed) { return CivilDateOf(Packed); }

bool Exists(const Date& D) {
  return D.Month >= 1 && D.Month <= 12 && D.Day >= 1 && D.Day <= DaysInMonth(D.Month, D.Year);
}

Trend TrendOf(const std::vector<std::pair<Date, Counts>>& Days, std::size_t Span) {
  Trend T;
  if (Days.size() < 2 * Span) {
    // The calls of the last days there are, compared with nothing.
    for (std::size_t I = Days.size() > Span ? Days.size() - Span : 0; I < Days.size(); ++I)
      T.Recent += Days[I].second.Total();
    return T;
  }
  T.Known = true;
  std::size_t End = Days.size();
  for (std::size_t I = End - Span; I < End; ++I) T.Recent += Days[I].second.Total();
  for (std::size_t I = End - 2 * Span; I < End - Span; ++I) T.Before += Days[I].second.Total();
  return T;
}

void TellDays(Story& S, const std::string& Bytes, const Date& Since, const Date& Until) {
  for (std::size_t I = 0; I < DayCount(Bytes); ++I) {
    Stats Day = DayAt(Bytes, I);
    Date D = DateOf(Day.Date);
    if (D < Since || Until < D) continue;
    Counts C;
    for (int B = 0; B < kBlocks; ++B) C.Block[B] = Day.*kBlockField[B];
    S.Days.push_back({D, C});
  }
  for (std::size_t I = 0; I < S.Days.size(); ++I) {
    const auto& [D, C] = S.Days[I];
    S.Calls += C.Total();
    S.Blocks.Add(C);
    if (C.Total() > S.Days[S.Busiest].second.Total()) S.Busiest = I;
    if (!Exists(D)) continue;
    S.ByDate[D].Add(C);
    for (int B = 0; B < kBlocks; ++B) S.Heat[WeekdayOf(D)][B] += C.Block[B];
  }
  S.Last7 = TrendOf(S.Days, 7);
  S.Last30 = TrendOf(S.Days, 30);
}

void TellBlock(Story& S, const std::string& Bytes) {
  S.Block = DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Bytes.data()));
  S.Totals = TotalsOf(S.Block, SecondsSince1970());
  S.Today = IsoDate(PackTime(ClockNow()) & 0xFFFF0000u, false);
  for (int K = 1; K < kSlots; ++K)
    if (S.Block.CallData[K] > S.Block.CallData[S.BusiestSlot]) S.BusiestSlot = K;
}

std::string Decimal(double V) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.2f", V);
  return Text;
}

std::string TrendText(const Trend& T, int Span) {
  std::string Days = std::to_string(Span);
  if (!T.Known)
    return Thousands(T.Recent) + (T.Recent == 1 ? " call" : " calls") + " (fewer than " +
           std::to_string(2 * Span) + " days recorded: nothing to compare with)";
  std::string Text = Thousands(T.Recent) + " calls, ";
  if (T.Before == 0)
    return Text + (T.Recent == 0 ? "as in" : "up from none in") + " the " + Days + " before";
  long long Percent = (static_cast<long long>(T.Recent) - static_cast<long long>(T.Before)) * 100;
  double Share = static_cast<double>(Percent) / static_cast<double>(T.Before);
  long long Whole = static_cast<long long>(Share < 0 ? Share - 0.5 : Share + 0.5);
  if (Whole == 0) return Text + "as many as the " + Days + " before (" + Thousands(T.Before) + ")";
  return Text + (Whole > 0 ? "up " : "down ") + std::to_string(Whole < 0 ? -Whole : Whole) +
         "% on the " + Days + " before (" + Thousands(T.Before) + ")";
}

std::string TextReport(const Story& S) {
  std::string Out;
  for (const std::string& W : S.Warnings) Out += "Warning: " + W + "\n";
  std::size_t Width = 0;
  for (const auto& [Label, Value] : FigureRows(S)) Width = std::max(Width, Label.size());
  for (const auto& [Label, Value] : FigureRows(S))
    Out += Label + std::string(Width + 2 - Label.size(), ' ') + Value + "\n";
  return Out;
}

// What only the caller log knows: calls per node, first calls against
// returning callers', and whether every logged call is counted.  An exit
// code when the logs cannot be read.
int TellLog(Story& S, const ReportOptions& O) {
  std::map<unsigned, std::uint64_t> PerNode;
  std::uint64_t First = 0;
  std::vector<FileAudit> Audits;
  LogTally T;
  int Code = AuditFiles(O.Callers, O.Files, O.Since, Audits, T, [&](const LoggedCall& C) {
    ++PerNode[C.Task];
    if (C.Calls == 1) ++First;
  });
  if (Code != kExitDone) return Code;
  std::string Nodes;
  for (const auto& [Task, N] : PerNode)
    Nodes += (Nodes.empty() ? "" : ", ") + ("node " + std::to_string(Task)) + ": " + Thousands(N);
  S.LogRows.push_back({"Calls in the caller log", Thousands(T.Calls)});
  S.LogRows.push_back({"Calls per node", Nodes.empty() ? "-" : Nodes});
  S.LogRows.push_back({"First calls, returning callers' calls",
                       Thousands(First) + ", " + Thousands(T.Calls - First)});
  std::string Verdict;
  for (const FileAudit& A : Audits) {
    if (A.Differences.empty()) continue;
    Verdict += (Verdict.empty() ? "" : "; ") + A.Path + ": " +
               Counted(A.Differences.size(), A.L == Layout::Day ? "four-hour block" : "half hour") +
               (A.Differences.size() == 1 ? " differs (" : " differ (") + Thousands(A.Lost) +
               " lost, " + Thousands(A.Twice) +
               " counted twice): callstats audit lists them";
  }
  S.LogRows.push_back({"Audit", Verdict.empty() ? "every logged call is counted" : Verdict});
  if (T.Bad > 0) {
    S.Warnings.push_back(Thousands(T.Bad) + " caller log records hold no call and were left out");
    return kExitProblems;
  }
  return kExitDone;
}

// YYYY-MM-DD of any day of the calendar: a bound past what a file can hold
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

bool ParseDay(const std::string& Text, Date& D) {
  if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return false;
  for (std::size_t I : {0, 1, 2, 3, 5, 6, 8, 9})
    if (Text[I] < '0' || Text[I] > '9') return false;
  D = {std::stoi(Text.substr(0, 4)), std::stoi(Text.substr(5, 2)), std::stoi(Text.substr(8, 2))};
  return D.Year >= 1 && Exists(D);
}

}  // namespace

std::string Iso(const Date& D) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%04d-%02d-%02d", D.Year, D.Month, D.Day);
  return Text;
}

// The figures as label and value, in the order they are told.
std::vector<std::pair<std::string, std::string>> FigureRows(const Story& S) {
  std::vector<std::pair<std::string, std::string>> Rows;
  if (!S.DayFile.empty()) {
    Rows.push_back({"Calls in all", Thousands(S.Calls)});
    Rows.push_back({"Days recorded", Thousands(S.Days.size())});
    Rows.push_back({"Calls per day on average",
                    S.Days.empty() ? "-" : Decimal(static_cast<double>(S.Calls) / S.Days.size())});
    if (!S.Days.empty()) {
      const auto& [D, C] = S.Days[S.Busiest];
      Rows.push_back({"Busiest day", Iso(D) + ", " + Thousands(C.Total()) +
                                         (C.Total() == 1 ? " call" : " calls")});
      int Block = static_cast<int>(std::max_element(S.Blocks.Block, S.Blocks.Block + kBlocks) -
                                   S.Blocks.Block);
      Rows.push_back({"Busiest four-hour block",
                      std::string(kBlockSpan[Block]) + ", " + Thousands(S.Blocks.Block[Block]) +
                          (S.Blocks.Block[Block] == 1 ? " call" : " calls")});
    }
    Rows.push_back({"Last 7 recorded days", TrendText(S.Last7, 7)});
    Rows.push_back({"Last 30 recorded days", TrendText(S.Last30, 30)});
  }
  if (!S.TimeFile.empty()) {
    auto Busiest = static_cast<std::uint64_t>(std::max(S.Block.CallData[S.BusiestSlot], 0));
    Rows.push_back({"Busiest half hour", SlotFrom(S.BusiestSlot) + "-" + SlotTo(S.BusiestSlot) +
                                             ", " + Thousands(Busiest) +
                                             (Busiest == 1 ? " call" : " calls")});
    Rows.push_back({"Counting by time since",
                    IsoDate(static_cast<std::uint32_t>(S.Block.Since), true)});
    // The display counts its days to when it was drawn, at the last call;
    // these count to today, and say so.
    Rows.push_back({"Days since then, to today (" + S.Today + ")", Thousands(static_cast<std::uint64_t>(std::max(S.Totals.Days, 0)))});
    Rows.push_back({"Calls per day to today, as the display reckons",
                    Thousands(static_cast<std::uint64_t>(std::max(S.Totals.PerDay, 0)))});
  }
  Rows.insert(Rows.end(), S.LogRows.begin(), S.LogRows.end());
  return Rows;
}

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
    if (!ReadWhole(Path, Bytes, Error)) {
      std::fprintf(stderr, "callstats: cannot read %s: %s\n", Path.c_str(), Error.c_str());
      return kExitFile;
    }
    Displays.push_back({ShownName(Path, O.FullNames), Bytes});
  }
  std::string Title = O.Title.empty() ? "How the board is called" : Printable(O.Title);
  std::string Out = O.Html ? Page(S, Title, Displays) : TextReport(S);
  if (std::fwrite(Out.data(), 1, Out.size(), stdout) != Out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "callstats: cannot write standard output\n");
    return kExitFile;
  }
  return Code;
}
