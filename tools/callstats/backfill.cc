// callstats import --callers: a statistics file built, or its history
// filled in, from the board's own caller log.  Only calls from before the
// file began counting are added, so that no call is ever counted twice
// (the calls lost after it began are mend's).
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "platform/datafile.h"
#include "platform/dostime.h"
#include "platform/files.h"
#include "tools/callstats/callstats.h"

namespace {

struct Backfill {
  std::string New;  // the file's bytes with the calls added
  std::uint64_t Added = 0, Left = 0, Full = 0;  // Full: no room left in a counter
  std::uint64_t Days = 0;
  std::string Before;  // where the old file began, as text; "" for a new one
  std::string Moved;   // CORVELIN: its new start
};

// Adds the days of the log before the first recorded one.
void PlanDays(const CallTally& T, const std::string& Old, Backfill& B) {
  std::uint32_t Cut = UINT32_MAX;
  for (std::size_t I = 0; I < DayCount(Old); ++I) Cut = std::min(Cut, DayAt(Old, I).Date);
  if (Cut != UINT32_MAX) B.Before = IsoDate(Cut, false);
  const long CutDay = Cut == UINT32_MAX ? LONG_MAX : PackedDayIndex(Cut);
  std::vector<Stats> List;
  for (auto It = T.Days.begin(); It != T.Days.end();) {
    const long Day = It->first / kBlocks;
    Stats Added;
    bool Any = false;
    for (; It != T.Days.end() && It->first / kBlocks == Day; ++It) {
      const int K = static_cast<int>(It->first % kBlocks);
      const CallCount& X = It->second;
      std::uint64_t Calls = std::uint64_t{X.Firm} + X.Movable;
      if (Day >= CutDay) {
        B.Left += Calls;
        continue;
      }
      std::uint64_t Taken = std::min<std::uint64_t>(Calls, UINT16_MAX);
      Added.*kBlockField[K] = static_cast<std::uint16_t>(Taken);
      B.Added += Taken;
      B.Full += Calls - Taken;
      Any = Any || Taken > 0;
    }
    if (!Any) continue;
    Added.Date = PackedOfDayIndex(Day);
    List.push_back(Added);
  }
  B.Days = List.size();
  for (std::size_t I = 0; I < DayCount(Old); ++I) List.push_back(DayAt(Old, I));
  B.New = EncodeStats(List);
}

// Adds the calls the block has not counted, and moves its start back to
// the first of them.
void PlanBlock(const CallTally& T, const std::string& Old, Backfill& B) {
  CallsBlock Calls;
  if (!T.Fresh) {
    Calls = DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Old.data()));
    B.Before = IsoDate(T.Since, true);
  }
  for (int K = 0; K < kSlots; ++K) {
    const auto At = static_cast<std::size_t>(K);
    B.Left += std::uint64_t{T.Slots[At].Firm} + T.Slots[At].Movable;
    std::int32_t& Counter = Calls.CallData[K];
    std::uint64_t Room = Counter < 0 ? INT32_MAX : static_cast<std::uint64_t>(INT32_MAX - Counter);
    std::uint64_t Taken = std::min(T.EarlierSlots[At], Room);
    Counter += static_cast<std::int32_t>(Taken);
    B.Added += Taken;
    B.Full += T.EarlierSlots[At] - Taken;
  }
  if (B.Added > 0 && (T.Fresh || SecondsOf(T.FirstEarlier) < SecondsOf(T.Since))) {
    Calls.Since = static_cast<std::int32_t>(T.FirstEarlier);
    B.Moved = IsoDate(T.FirstEarlier, true);
  }
  B.New = EncodeCallsBlock(Calls);
}

std::string Tell(const Backfill& B, Layout L) {
  std::string Text = "added " + Thousands(B.Added) + (B.Added == 1 ? " call" : " calls");
  if (L == Layout::Day) Text += " on " + Thousands(B.Days) + (B.Days == 1 ? " day" : " days");
  if (!B.Before.empty()) Text += " before " + B.Before;
  if (!B.Moved.empty()) Text += "; counting by time now starts " + B.Moved;
  // Left is what the log holds from the file's start on, which the file
  // counted itself (or lost: the audit and mend tell).
  if (B.Left > 0)
    Text += "; " + Thousands(B.Left) + (B.Left == 1 ? " logged call" : " logged calls") + " from " + B.Before + " on " +
            (B.Left == 1 ? "was" : "were") + " not added: the file counts from then";
  if (B.Full > 0)
    Text += "; " + Thousands(B.Full) + " not added: their counter is full";
  return Text;
}

}  // namespace

int ImportCallers(const std::vector<std::string>& Logs, const std::string& Path, Layout Asked) {
  // The log is read without the file's lock, into a tally that does not
  // depend on the counts; the lock is taken for the merge alone: the file
  // loaded again, the tally added to it as it then stands, and saved.
  CallTally Tally;
  LogTally T;
  bool Quiet = false;  // the log's faults are told once
  auto Gather = [&](Layout L, const std::string& Bytes) {
    Tally = TallyFor(L, Bytes);
    T = LogTally{};
    int Code = ReadCallerLogs(Logs, Quiet, [&](const LoggedCall& C) { TallyCall(Tally, C); }, T);
    Quiet = true;
    if (Code != kExitDone) return Code;
    return T.Faulty() > 0 ? FaultyLogError(Path, T) : -1;
  };
  {
    std::string Seen;
    if (ReadWholeFile(Path, Seen, true) != 0) Seen.clear();  // the locked load tells why
    Layout L = LayoutOf(Path, Seen.empty() ? 1 : Seen.size(), Asked);
    if (L != Layout::Unknown)
      if (int Code = Gather(L, Seen); Code >= 0) return Code;
  }
  FolderSync Backups;  // the renames of the backups
  Backfill B;
  std::string Told, Backup;
  bool Existed = false;
  bool Stale = false;  // the tally does not fit the file as loaded under the lock
  Layout StaleL = Layout::Unknown;
  std::string StaleBytes;
  // Plans the backfill on the file as D holds it; an exit code when it
  // cannot be made, -1 to save.  Where the tally does not fit the file (a
  // block that began anew meanwhile), Stale and -2 unless Gathering, which
  // reads the log again there and then.
  auto Plan = [&](DataFile& Data, bool Exists, bool Gathering) {
    if (Exists) {
      if (Failure Fail = LoadWhole(Data)) return SaveFailure(Path, "read", Fail);
    }
    const std::string& Old = Data.Bytes;
    if (RefusedAsText(Path, Old)) return kExitProblems;
    // A new file's layout is told by the option or by its name, never by
    // its length of 0.
    Layout L = LayoutOf(Path, Old.empty() ? 1 : Old.size(), Asked);
    if (L == Layout::Unknown) {
      if (!Old.empty()) return UnknownLayout(Path, Old.size());
      std::fprintf(stderr,
                   "callstats: %s is new and its name holds neither BRANTHOL nor CORVELIN: say "
                   "which it is to be with --day or --time\n",
                   Path.c_str());
      return kExitUsage;
    }
    if (!Old.empty())
      if (int Refused = RefusedAsDamaged(Path, Old, L); Refused >= 0) return Refused;
    if (!TallyFits(Tally, L, Old)) {
      if (!Gathering) {
        Stale = true;
        StaleL = L;
        StaleBytes = Old;
        return -2;
      }
      if (int Code = Gather(L, Old); Code >= 0) return Code;
    }
    B = Backfill{};
    if (L == Layout::Day)
      PlanDays(Tally, Old, B);
    else
      PlanBlock(Tally, Old, B);
    Told = Tell(B, L);
    if (B.Added == 0) {
      std::printf("%s: %s\n", Path.c_str(), Told.c_str());
      return T.Bad > 0 ? kExitProblems : kExitDone;
    }
    if (Exists && !KeepBackup(Data, Path, Backups, Backup)) return kExitFile;
    ReplaceBytes(Data, B.New);
    return -1;
  };
  DataFile D;
  // A tally that does not fit is made again from the file as it was found,
  // the lock let go meanwhile; a file that keeps changing under it is
  // merged with the log read under the lock at the last round.
  for (int Round = 0;; ++Round) {
    DataOpen Opened = DataOpen::Missing;
    D = DataFile{};
    if (int Code = OpenForWriting(D, Path, Opened); Code >= 0) return Code;
    Existed = Opened == DataOpen::Opened;
    Stale = false;
    int Code = Plan(D, Existed, Round >= 2);
    if (Code == -1) break;
    ReleaseDataFile(D, Backups);  // nothing was saved: there is nothing to make durable
    if (!Stale) return Code;
    if (int Again = Gather(StaleL, StaleBytes); Again >= 0) return Again;
  }
  // A file made meanwhile holds calls a run counted: the backfill is
  // planned again on it (reading the log again where the tally does not
  // fit it: a block begun meanwhile), and it is kept as a backup.
  int Redone = -1;
  if (int Code = SaveMended(D, Path, Backups,
                            [&](DataFile& Made) {
                              Existed = true;
                              Redone = Plan(Made, true, true);
                              return Redone < 0;
                            });
      Code != kExitDone)
    return Redone >= 0 ? Redone : Code;
  std::printf("%s: %s%s\n", Path.c_str(), Told.c_str(),
              Existed ? ("; the old file is " + Backup).c_str() : "");
  return T.Bad > 0 ? kExitProblems : kExitDone;
}
