// callstats mend --callers: the calls the board's caller log holds and the
// counts lack, added to each four-hour block of a day (BRANTHOL) and each
// half hour (CORVELIN), found as the audit finds them.  A count is never
// taken away: what counts more calls than the log holds is named and left.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "platform/datafile.h"
#include "platform/dostime.h"
#include "strman/calendar.h"
#include "tools/callstats/callstats.h"

namespace {

// One file to mend: its tally, read from the log before its lock is taken.
struct Mending {
  std::string Path;
  Layout L = Layout::Unknown;
  CallTally Tally;
};

// What the comparison of a tally with a file's counts asks to add, and the
// file's bytes with it added.
struct Mended {
  FileAudit A;
  std::string New;
  std::uint64_t Added = 0, Places = 0, Full = 0;
  std::uint64_t Twice = 0, TwicePlaces = 0;
  std::vector<std::string> Lines;
};

// Adds Calls to Counter as far as it holds; returns how many it took.
template <typename Counter>
std::uint64_t AddTo(Counter& C, std::uint64_t Calls, std::uint64_t Most) {
  std::uint64_t Room = 0;
  if constexpr (std::is_signed_v<Counter>)
    Room = C < 0 ? 0 : Most - static_cast<std::uint64_t>(C);
  else
    Room = Most - C;
  std::uint64_t Taken = std::min(Calls, Room);
  C = static_cast<Counter>(static_cast<std::uint64_t>(C) + Taken);
  return Taken;
}

// The day records of Bytes with the calls of Adds (by day from 1980-01-01)
// added: to the last record of its day, or to a new record in date order.
std::string AddToDays(const std::string& Bytes,
                      const std::map<long, std::array<std::uint64_t, kBlocks>>& Adds,
                      std::map<long, std::array<std::uint64_t, kBlocks>>& Taken) {
  std::vector<Stats> List;
  DecodeStats(Bytes, List);
  std::map<long, std::size_t> LastOf;
  for (std::size_t I = 0; I < List.size(); ++I)
    if (DateFault(List[I].Date).empty() && Adds.count(PackedDayIndex(List[I].Date)) != 0)
      LastOf[PackedDayIndex(List[I].Date)] = I;
  std::vector<Stats> NewDays;
  for (const auto& [Day, Calls] : Adds) {
    auto Found = LastOf.find(Day);
    Stats Fresh;
    Fresh.Date = PackedOfDayIndex(Day);
    Stats& Into = Found == LastOf.end() ? Fresh : List[Found->second];
    for (int K = 0; K < kBlocks; ++K)
      Taken[Day][static_cast<std::size_t>(K)] =
          AddTo(Into.*kBlockField[K], Calls[static_cast<std::size_t>(K)], UINT16_MAX);
    if (Found == LastOf.end()) NewDays.push_back(Fresh);
  }
  // A day the file lacks goes before the first record of a later day that
  // follows only later days: in its place in a file kept in date order.
  std::vector<Stats> Out;
  Out.reserve(List.size() + NewDays.size());
  auto Next = NewDays.begin();
  std::vector<long> LeastDayFrom(List.size() + 1, LONG_MAX);  // least day from I on
  for (std::size_t I = List.size(); I-- > 0;) {
    long Day = DateFault(List[I].Date).empty() ? PackedDayIndex(List[I].Date) : LONG_MAX;
    LeastDayFrom[I] = std::min(LeastDayFrom[I + 1], Day);
  }
  for (std::size_t I = 0; I < List.size(); ++I) {
    while (Next != NewDays.end() && PackedDayIndex(Next->Date) < LeastDayFrom[I])
      Out.push_back(*Next++);
    Out.push_back(List[I]);
  }
  Out.insert(Out.end(), Next, NewDays.end());
  return EncodeStats(Out);
}

Mended MendBytes(const std::string& Path, const CallTally& T, const std::string& Bytes,
                 bool DryRun) {
  Mended M;
  M.A.Path = Path;
  CompareCounts(T, Bytes, 0, M.A);
  std::map<long, std::array<std::uint64_t, kBlocks>> DayAdds, DayTaken;
  std::array<std::uint64_t, kSlots> SlotAdds{}, SlotTaken{};
  for (const Difference& D : M.A.Found) {
    if (D.Logged > D.Counted) {
      (D.Day < 0 ? SlotAdds[static_cast<std::size_t>(D.At)]
                 : DayAdds[D.Day][static_cast<std::size_t>(D.At)]) = D.Logged - D.Counted;
      continue;
    }
    M.Twice += D.Counted - D.Logged;
    ++M.TwicePlaces;
  }
  if (T.L == Layout::Day) {
    M.New = AddToDays(Bytes, DayAdds, DayTaken);
  } else {
    CallsBlock Calls = DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Bytes.data()));
    for (int K = 0; K < kSlots; ++K)
      SlotTaken[static_cast<std::size_t>(K)] =
          AddTo(Calls.CallData[K], SlotAdds[static_cast<std::size_t>(K)], INT32_MAX);
    M.New = EncodeCallsBlock(Calls);
  }
  for (const Difference& D : M.A.Found) {
    std::string Line = WhereOf(D) + ": " + CallsText(D.Logged) + " logged, " +
                       Thousands(D.Counted) + " counted: ";
    if (D.Logged <= D.Counted) {
      M.Lines.push_back(Line + "at least " + Thousands(D.Counted - D.Logged) +
                        " counted twice; left as counted");
      continue;
    }
    std::uint64_t Asked = D.Logged - D.Counted;
    std::uint64_t Took = D.Day < 0 ? SlotTaken[static_cast<std::size_t>(D.At)]
                                   : DayTaken[D.Day][static_cast<std::size_t>(D.At)];
    Line += (DryRun ? "would add " : "added ") + Thousands(Took);
    if (Took < Asked) Line += "; " + Thousands(Asked - Took) + " not: the counter is full";
    M.Lines.push_back(Line);
    M.Added += Took;
    M.Full += Asked - Took;
    if (Took > 0) ++M.Places;
  }
  return M;
}

std::string Summary(const Mended& M, bool DryRun) {
  const char* Bucket = M.A.L == Layout::Day ? "four-hour block" : "half hour";
  std::string Text = std::string(DryRun ? "would add " : "added ") + CallsText(M.Added) +
                     " to " + Thousands(M.Places) + " " + Bucket + (M.Places == 1 ? "" : "s");
  if (M.Full > 0) Text += "; " + Thousands(M.Full) + " not added: their counter is full";
  if (M.TwicePlaces > 0)
    Text += "; " + Thousands(M.TwicePlaces) + " " + Bucket + (M.TwicePlaces == 1 ? "" : "s") + (M.TwicePlaces == 1 ? " counts" : " count") +
            " more calls than the log holds (at least " + Thousands(M.Twice) +
            " counted twice), left as counted";
  if (DryRun) Text += "; nothing changed";
  return Text;
}

int TellMended(const std::string& Path, const Mended& M, bool DryRun, const std::string& Backup) {
  for (const std::string& Line : M.Lines) std::printf("%s: %s\n", Path.c_str(), Line.c_str());
  std::printf("%s: %s%s\n", Path.c_str(), Summary(M, DryRun).c_str(),
              Backup.empty() ? "" : ("; the old file is " + Backup).c_str());
  return M.TwicePlaces > 0 ? kExitProblems : kExitDone;
}

// Reads the logs into every file's tally; -1, or the exit code.
int Gather(const std::vector<std::string>& Logs, std::vector<Mending*> Into, bool Quiet,
           LogTally& T) {
  T = LogTally{};
  int Code = ReadCallerLogs(Logs, Quiet, [&](const LoggedCall& C) {
    for (Mending* M : Into) TallyCall(M->Tally, C);
  }, T);
  if (Code != kExitDone) return Code;
  if (T.Faulty() > 0) {
    for (const Mending* M : Into) FaultyLogError(M->Path, T);
    return kExitProblems;
  }
  return -1;
}

// Refuses what mend cannot add to; -1 when Bytes can be mended as L.
int Refusal(const std::string& Path, const std::string& Bytes, Layout L) {
  if (RefusedAsText(Path, Bytes)) return kExitProblems;
  if (L == Layout::Unknown) return UnknownLayout(Path, Bytes.size());
  return RefusedAsDamaged(Path, Bytes, L);
}

// Merges M's tally into its file under the file's lock.  Where the tally
// does not fit (a CORVELIN block begun anew meanwhile) the lock is let go,
// the log read again, and the merge tried once more.
int MendOne(Mending& M, const std::vector<std::string>& Logs) {
  const std::string& Path = M.Path;
  for (int Round = 0;; ++Round) {
    DataFile D;
    DataOpen Opened = DataOpen::Missing;
    if (int Code = OpenForWriting(D, Path, Opened); Code >= 0) return Code;
    FolderSync Backups;  // the renames of the backups
    auto Release = [&](int Code) {
      ReleaseDataFile(D, Backups);  // nothing was saved: nothing to make durable
      return Code;
    };
    if (Opened != DataOpen::Opened) {
      std::fprintf(stderr, "callstats: %s is gone; nothing to mend\n", Path.c_str());
      return Release(kExitFile);
    }
    if (Failure Fail = LoadWhole(D)) return Release(SaveFailure(Path, "read", Fail));
    Layout L = LayoutOf(Path, D.Bytes.size(), Layout::Unknown);
    if (int Code = Refusal(Path, D.Bytes, L); Code >= 0) return Release(Code);
    if (!TallyFits(M.Tally, L, D.Bytes)) {
      std::string Now = D.Bytes;
      Release(0);
      if (Round >= 2) {
        std::fprintf(stderr, "callstats: %s kept beginning anew while it was mended; nothing "
                     "changed\n", Path.c_str());
        return kExitFile;
      }
      M.L = L;
      M.Tally = TallyFor(L, Now);
      LogTally T;
      if (int Code = Gather(Logs, {&M}, true, T); Code >= 0) return Code;
      continue;
    }
    Mended X = MendBytes(Path, M.Tally, D.Bytes, false);
    if (X.Added == 0) return Release(TellMended(Path, X, false, ""));
    std::string Backup;
    if (!KeepBackup(D, Path, Backups, Backup)) return Release(kExitFile);
    ReplaceBytes(D, X.New);
    if (int Code = SaveMended(D, Path, Backups); Code != kExitDone) return Code;
    return TellMended(Path, X, false, Backup);
  }
}

// The first exit code that is neither 0 nor 1, else the greater.
int Worse(int A, int B) {
  if (A > kExitProblems) return A;
  if (B > kExitProblems) return B;
  return std::max(A, B);
}

}  // namespace

int MendFromLog(const std::vector<std::string>& Logs, const std::vector<std::string>& Files,
                bool DryRun) {
  // Each file is looked at, and the log read, without the lock; the lock
  // is taken for each file's merge alone.
  std::vector<Mending> Each(Files.size());
  std::vector<std::string> Seen(Files.size());
  std::vector<Mending*> All;
  for (std::size_t I = 0; I < Files.size(); ++I) {
    Mending& M = Each[I];
    M.Path = Files[I];
    if (int Code = LoadStatsFile(M.Path, Layout::Unknown, Seen[I], M.L, true); Code >= 0)
      return Code;
    if (int Code = Refusal(M.Path, Seen[I], M.L); Code >= 0) return Code;
    M.Tally = TallyFor(M.L, Seen[I]);
    All.push_back(&M);
  }
  LogTally T;
  if (int Code = Gather(Logs, All, false, T); Code >= 0) return Code;
  int Worst = kExitDone;
  for (std::size_t I = 0; I < Each.size(); ++I) {
    int Code = DryRun ? TellMended(Each[I].Path, MendBytes(Each[I].Path, Each[I].Tally, Seen[I], true),
                             true, "")
                      : MendOne(Each[I], Logs);
    Worst = Worse(Worst, Code);
  }
  return Worse(Worst, T.Bad > 0 ? kExitProblems : kExitDone);
}
