// The story that a report tells: the figures of a BRANTHOL and a CORVELIN
// file within the days asked, and what only the board's caller log knows.
#include "tools/callstats/story.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/dostime.h"
#include "strman/calendar.h"
#include "tools/callstats/callstats.h"

namespace {

Date DateOf(std::uint32_t Packed) { return CivilDateOf(Packed); }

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

// "at least N calls lost, at least M counted twice", without a part that is
// none: what counts per block and half hour can tell of a file.
std::string LeastLost(const FileAudit& A) {
  std::string Lost, Twice;
  if (A.Lost > 0)
    Lost = "at least " + Thousands(A.Lost) + (A.Lost == 1 ? " call" : " calls") + " lost";
  if (A.Twice > 0) Twice = "at least " + Thousands(A.Twice) + " counted twice";
  return Lost + (!Lost.empty() && !Twice.empty() ? ", " : "") + Twice;
}

// The audit's verdict of each file, named as the page names files.  The
// audit compares BRANTHOL's days from --since on to its last day, and
// CORVELIN's block since its start: where days are asked, it says so.
Figure AuditRow(const std::vector<FileAudit>& Audits, bool FullNames, bool Ranged) {
  std::string Verdict, Spans;
  for (const FileAudit& A : Audits) {
    std::string Name = ShownName(A.Path, FullNames);
    if (!A.From.empty())
      Spans += (Spans.empty() ? "" : "; ") + Name + " from " + A.From + " on";
    if (A.Differences.empty()) continue;
    Verdict += (Verdict.empty() ? "" : "; ") + Name + ": " +
               Counted(A.Differences.size(), A.L == Layout::Day ? "four-hour block" : "half hour") +
               (A.Differences.size() == 1 ? " differs (" : " differ (") + LeastLost(A) +
               "): callstats audit lists them";
  }
  // Counts per block and half hour tell no more: a lost call and a call
  // counted twice in one of them cancel.
  Figure Row{"Audit",
             Verdict.empty() ? "every block and half hour counts as many calls as the log holds"
                             : Verdict,
             ""};
  if (Ranged && !Spans.empty()) Row.Note = "compared " + Spans + ": not limited to the days asked";
  return Row;
}

}  // namespace

bool Exists(const Date& D) {
  return D.Month >= 1 && D.Month <= 12 && D.Day >= 1 && D.Day <= DaysInMonth(D.Month, D.Year);
}

std::string Iso(const Date& D) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%04d-%02d-%02d", D.Year, D.Month, D.Day);
  return Text;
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

// What only the caller log knows: calls per node, first calls against
// returning callers' (of the days asked), and whether every logged call is
// counted.  An exit code when the logs cannot be read; kExitProblems when
// the audit finds a difference, as the audit itself ends.
int TellLog(Story& S, const ReportOptions& O) {
  std::map<unsigned, std::uint64_t> PerNode;
  std::uint64_t Calls = 0, First = 0;
  std::vector<FileAudit> Audits;
  LogTally T;
  Date Since{0, 0, 0}, Until{9999, 99, 99};
  if (!S.Since.empty()) ParseDay(S.Since, Since);
  if (!S.Until.empty()) ParseDay(S.Until, Until);
  int Code = AuditFiles(O.Callers, O.Files, O.Since, Audits, T, [&](const LoggedCall& C) {
    Date D = DateOf(C.Logon);
    if (D < Since || Until < D) return;
    ++Calls;
    ++PerNode[C.Task];
    if (C.Calls == 1) ++First;
  });
  if (Code != kExitDone) return Code;
  std::string Nodes;
  for (const auto& [Task, N] : PerNode)
    Nodes += (Nodes.empty() ? "" : ", ") + ("node " + std::to_string(Task)) + ": " + Thousands(N);
  S.LogRows.push_back({"Calls in the caller log", Thousands(Calls), ""});
  S.LogRows.push_back({"Calls per node", Nodes.empty() ? "-" : Nodes, ""});
  S.LogRows.push_back({"First calls, returning callers' calls",
                       Thousands(First) + ", " + Thousands(Calls - First), ""});
  S.LogRows.push_back(AuditRow(Audits, O.FullNames, !RangeText(S).empty()));
  bool Differs = false;
  for (const FileAudit& A : Audits) Differs = Differs || !A.Differences.empty();
  if (T.Bad > 0)
    S.Warnings.push_back(Thousands(T.Bad) + " caller log records hold no call and were left out");
  return T.Bad > 0 || Differs ? kExitProblems : kExitDone;
}

std::string RangeText(const Story& S) {
  if (!S.Since.empty() && !S.Until.empty())
    return "the days from " + S.Since + " to " + S.Until;
  if (!S.Since.empty()) return "the days from " + S.Since + " on";
  if (!S.Until.empty()) return "the days to " + S.Until;
  return "";
}

std::string BlockNote(const Story& S) {
  if (RangeText(S).empty()) return "";
  return "CORVELIN's block counts since " +
         IsoDate(static_cast<std::uint32_t>(S.Block.Since), false) +
         ", not by day: not limited to the days asked";
}

// The figures, in the order they are told.
std::vector<Figure> FigureRows(const Story& S) {
  std::vector<Figure> Rows;
  if (!S.DayFile.empty()) {
    Rows.push_back({"Calls in all", Thousands(S.Calls), ""});
    Rows.push_back({"Days recorded", Thousands(S.Days.size()), ""});
    Rows.push_back({"Calls per day on average",
                    S.Days.empty() ? "-" : Decimal(static_cast<double>(S.Calls) / S.Days.size()),
                    ""});
    if (!S.Days.empty()) {
      const auto& [D, C] = S.Days[S.Busiest];
      Rows.push_back({"Busiest day",
                      Iso(D) + ", " + Thousands(C.Total()) + (C.Total() == 1 ? " call" : " calls"),
                      ""});
      int Block = static_cast<int>(std::max_element(S.Blocks.Block, S.Blocks.Block + kBlocks) -
                                   S.Blocks.Block);
      Rows.push_back({"Busiest four-hour block",
                      std::string(kBlockSpan[Block]) + ", " + Thousands(S.Blocks.Block[Block]) +
                          (S.Blocks.Block[Block] == 1 ? " call" : " calls"),
                      ""});
    }
    Rows.push_back({"Last 7 recorded days", TrendText(S.Last7, 7), ""});
    Rows.push_back({"Last 30 recorded days", TrendText(S.Last30, 30), ""});
  }
  if (!S.TimeFile.empty()) {
    // The first of CORVELIN's figures says why, the others that they too
    // are the block's.
    std::string Note = BlockNote(S);
    std::string Too = Note.empty() ? "" : "CORVELIN's block: not limited to the days asked";
    auto Busiest = static_cast<std::uint64_t>(std::max(S.Block.CallData[S.BusiestSlot], 0));
    Rows.push_back({"Busiest half hour",
                    SlotFrom(S.BusiestSlot) + "-" + SlotTo(S.BusiestSlot) + ", " +
                        Thousands(Busiest) + (Busiest == 1 ? " call" : " calls"),
                    Note});
    Rows.push_back({"Counting by time since",
                    IsoDate(static_cast<std::uint32_t>(S.Block.Since), true), Too});
    // The display counts its days to when it was drawn, at the last call;
    // these count to today, and say so.
    Rows.push_back({"Days since then, to today (" + S.Today + ")",
                    Thousands(static_cast<std::uint64_t>(std::max(S.Totals.Days, 0))), Too});
    Rows.push_back({"Calls per day to today, as the display reckons",
                    Thousands(static_cast<std::uint64_t>(std::max(S.Totals.PerDay, 0))), Too});
  }
  Rows.insert(Rows.end(), S.LogRows.begin(), S.LogRows.end());
  return Rows;
}
