// callstats import --callers: a statistics file built, or its history
// filled in, from the board's own caller log.  Only calls from before the
// file began counting are added, so that no call is ever counted twice.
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

// Adds the days before the first recorded one.
int PlanDays(const std::vector<std::string>& Logs, const std::string& Old, bool Quiet,
             Backfill& B, LogTally& T) {
  std::uint32_t Cut = UINT32_MAX;
  for (std::size_t I = 0; I < DayCount(Old); ++I) Cut = std::min(Cut, DayAt(Old, I).Date);
  if (Cut != UINT32_MAX) B.Before = IsoDate(Cut, false);
  const long CutDay = Cut == UINT32_MAX ? LONG_MAX : PackedDayIndex(Cut);
  std::vector<Stats> Added;  // by day, from 1980-01-01
  int Code = ReadCallerLogs(Logs, Quiet, [&](const LoggedCall& C) {
    long Day = PackedDayIndex(C.Logon);
    if (Day >= CutDay) {
      ++B.Left;
      return;
    }
    auto Index = static_cast<std::size_t>(Day);
    if (Added.size() <= Index) Added.resize(Index + 1);
    std::uint16_t& Counter = Added[Index].*kBlockField[UnpackTime(C.Logon).Hour / 4];
    if (Counter == UINT16_MAX) {
      ++B.Full;
      return;
    }
    ++Counter;
    ++B.Added;
  }, T);
  if (Code != kExitDone) return Code;
  std::vector<Stats> List;
  for (std::size_t I = 0; I < Added.size(); ++I) {
    Stats Day = Added[I];
    bool Any = false;
    for (int K = 0; K < kBlocks; ++K) Any = Any || Day.*kBlockField[K] != 0;
    if (!Any) continue;
    Day.Date = PackedOfDayIndex(static_cast<long>(I));
    List.push_back(Day);
  }
  B.Days = List.size();
  for (std::size_t I = 0; I < DayCount(Old); ++I) List.push_back(DayAt(Old, I));
  B.New = EncodeStats(List);
  return kExitDone;
}

// Adds the calls the block has not counted, and moves its start back to
// the first of them.
int PlanBlock(const std::vector<std::string>& Logs, const std::string& Old, bool Quiet,
              Backfill& B, LogTally& T) {
  CallsBlock Calls;
  bool Fresh = Old.size() < kCallsBlockSize;
  if (!Fresh) {
    Calls = DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Old.data()));
    B.Before = IsoDate(static_cast<std::uint32_t>(Calls.Since), true);
  }
  auto Since = static_cast<std::uint32_t>(Calls.Since);
  std::int64_t First = INT64_MAX;
  std::uint32_t FirstLogon = 0;
  int Code = ReadCallerLogs(Logs, Quiet, [&](const LoggedCall& C) {
    if (!Fresh && BlockCounts(C, Since)) {
      ++B.Left;
      return;
    }
    std::int32_t& Counter = Calls.CallData[SlotOf(C.Logon)];
    if (Counter == INT32_MAX) {
      ++B.Full;
      return;
    }
    ++Counter;
    ++B.Added;
    if (SecondsOf(C.Logon) < First) {
      First = SecondsOf(C.Logon);
      FirstLogon = C.Logon;
    }
  }, T);
  if (Code != kExitDone) return Code;
  if (B.Added > 0 && (Fresh || First < SecondsOf(Since))) {
    Calls.Since = static_cast<std::int32_t>(FirstLogon);
    B.Moved = IsoDate(FirstLogon, true);
  }
  B.New = EncodeCallsBlock(Calls);
  return kExitDone;
}

std::string Tell(const Backfill& B, Layout L) {
  std::string Text = "added " + Thousands(B.Added) + (B.Added == 1 ? " call" : " calls");
  if (L == Layout::Day) Text += " on " + Thousands(B.Days) + (B.Days == 1 ? " day" : " days");
  if (!B.Before.empty()) Text += " before " + B.Before;
  if (!B.Moved.empty()) Text += "; counting by time now starts " + B.Moved;
  if (B.Left > 0)
    Text += "; " + Thousands(B.Left) + (B.Left == 1 ? " call" : " calls") +
            " already counted " + (B.Left == 1 ? "was" : "were") + " left";
  if (B.Full > 0)
    Text += "; " + Thousands(B.Full) + " not added: their counter is full";
  return Text;
}

}  // namespace

int ImportCallers(const std::vector<std::string>& Logs, const std::string& Path, Layout Asked) {
  DataFile D;
  DataOpen Opened = DataOpen::Missing;
  if (int Code = OpenForWriting(D, Path, Opened); Code >= 0) return Code;
  FolderSync Backups;  // the renames of the backups
  Backfill B;
  LogTally T;
  bool Existed = Opened == DataOpen::Opened;
  // Plans the backfill on the file as D holds it; an exit code when it
  // cannot be made, -1 to save.  A second time (a file a run made
  // meanwhile), the log's faults are not told again.
  bool Quiet = false;
  std::string Told, Backup;
  int Redone = -1;
  auto Plan = [&](DataFile& Data, bool Exists) {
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
    if (!Old.empty()) {
      if (std::size_t Problems = ProblemCount(Old, L); Problems > 0) {
        std::fprintf(stderr,
                     "callstats: %s has %s ('callstats check' lists them): mend it before "
                     "adding to it; nothing changed\n",
                     Path.c_str(), Counted(Problems, "problem").c_str());
        return kExitProblems;
      }
    }
    B = Backfill{};
    T = LogTally{};
    int Code = L == Layout::Day ? PlanDays(Logs, Old, Quiet, B, T) : PlanBlock(Logs, Old, Quiet, B, T);
    Quiet = true;
    if (Code != kExitDone) return Code;
    Told = Tell(B, L);
    if (B.Added == 0) {
      std::printf("%s: %s\n", Path.c_str(), Told.c_str());
      return T.Bad > 0 ? kExitProblems : kExitDone;
    }
    if (Exists && !KeepBackup(Data, Path, Backups, Backup)) return kExitFile;
    ReplaceBytes(Data, B.New);
    return -1;
  };
  if (int Code = Plan(D, Existed); Code >= 0) {
    ReleaseDataFile(D, Backups);  // nothing was saved: there is nothing to make durable
    return Code;
  }
  // A file made meanwhile holds calls a run counted: the backfill is
  // planned again on it, and it is kept as a backup.
  if (int Code = SaveMended(D, Path, Backups,
                            [&](DataFile& Made) {
                              Existed = true;
                              Redone = Plan(Made, true);
                              return Redone < 0;
                            });
      Code != kExitDone)
    return Redone >= 0 ? Redone : Code;
  std::printf("%s: %s%s\n", Path.c_str(), Told.c_str(),
              Existed ? ("; the old file is " + Backup).c_str() : "");
  return T.Bad > 0 ? kExitProblems : kExitDone;
}
