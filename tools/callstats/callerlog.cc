// The board's caller log read call by call, and the audit of the
// statistics files against it: per day and four-hour block for BRANTHOL,
// per half hour for CORVELIN.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "maximus/callers.h"
#include "platform/dostime.h"
#include "platform/sys.h"
#include "strman/strman.h"
#include "tools/callstats/blocks.h"
#include "tools/callstats/callstats.h"

namespace {

// One line for a run of records with the same fault.
struct BadRun {
  std::string Log, Fault;
  std::uint64_t First = 0, Last = 0;
  void Flush() {
    if (First == 0) return;
    if (First == Last)
      std::fprintf(stderr, "callstats: %s: record %s: %s; not used\n", Log.c_str(),
                   Thousands(First).c_str(), Fault.c_str());
    else
      std::fprintf(stderr, "callstats: %s: records %s to %s: %s; not used\n", Log.c_str(),
                   Thousands(First).c_str(), Thousands(Last).c_str(), Fault.c_str());
    First = Last = 0;
  }
  void Add(std::uint64_t Number, const std::string& Why) {
    if (First != 0 && Last + 1 == Number && Why == Fault) {
      Last = Number;
      return;
    }
    Flush();
    First = Last = Number;
    Fault = Why;
  }
};

LoggedCall CallOf(const std::uint8_t* Raw) {
  CallerRecord R = DecodeCallerRecord(Raw);
  LoggedCall C;
  C.Logon = R.Logon;
  C.Task = R.Task;
  C.Calls = R.Calls;
  C.EndedAt = SecondsOf(R.Logon);
  if (DateFault(R.Logoff).empty() && TimeFault(R.Logoff).empty())
    C.EndedAt = std::max(C.EndedAt, SecondsOf(R.Logoff));
  return C;
}

// The logs already read, by device and inode, and (where more than one
// file is named) the calls they held, by node and logon moment: sorted, 8
// bytes a call.
struct LogsSeen {
  std::vector<std::pair<std::string, std::pair<dev_t, ino_t>>> Files;
  bool Several = false;
  std::vector<std::uint64_t> Calls, ThisLog;
  bool Holds(std::uint64_t Key) const { return std::binary_search(Calls.begin(), Calls.end(), Key); }
  void LogDone() {
    Calls.insert(Calls.end(), ThisLog.begin(), ThisLog.end());
    std::sort(Calls.begin(), Calls.end());
    Calls.erase(std::unique(Calls.begin(), Calls.end()), Calls.end());
    ThisLog.clear();
    ThisLog.shrink_to_fit();
  }
};

std::uint64_t KeyOf(const LoggedCall& C) {
  return static_cast<std::uint64_t>(C.Task) << 32 | C.Logon;
}

// -1 to read the log L opened from Path; kExitDone when it was read before.
int AlreadyRead(const std::string& Path, const CallerLog& L, LogsSeen& Seen) {
  struct stat St {};
  if (Sys.FStat(L.F.Fd, &St) != 0) return -1;  // read it: a second read only repeats calls
  std::pair<dev_t, ino_t> Id{St.st_dev, St.st_ino};
  for (const auto& [Name, Known] : Seen.Files)
    if (Known == Id) {
      std::fprintf(stderr, "callstats: %s is the same file as %s; read once\n", Path.c_str(),
                   Name.c_str());
      return kExitDone;
    }
  Seen.Files.push_back({Path, Id});
  return -1;
}

int ReadOneLog(const std::string& Path, bool Quiet,
               const std::function<void(const LoggedCall&)>& Each, LogTally& T, LogsSeen& Seen) {
  CallerLog L;
  int Err = 0;
  if (!OpenCallerLog(L, Path, Err)) {
    if (!L.F.Untrusted.empty())
      std::fprintf(stderr, "callstats: not following link %s: it belongs to another user\n",
                   L.F.Untrusted.c_str());
    else
      std::fprintf(stderr, "callstats: cannot read %s: %s\n", Path.c_str(),
                   Err == EINVAL ? "not a regular file" : std::strerror(Err));
    return kExitFile;
  }
  if (int Code = AlreadyRead(Path, L, Seen); Code >= 0) {
    CloseCallerLog(L);
    return Code;
  }
  BadRun Run{Path, "", 0, 0};
  std::uint64_t Calls = 0, Bad = 0;
  const std::uint8_t* Raw = nullptr;
  Failure Fail;
  while (NextCallerRecord(L, Raw, Fail)) {
    std::string Fault = CallerRecordFault(Raw);
    if (Fault.empty()) {
      Run.Flush();
      ++Calls;
      LoggedCall C = CallOf(Raw);
      if (Seen.Several) {
        // A call another log named here holds too is the same call.
        if (Seen.Holds(KeyOf(C))) {
          ++T.Repeated;
          continue;
        }
        Seen.ThisLog.push_back(KeyOf(C));
      }
      ++T.Calls;
      Each(C);
      continue;
    }
    ++Bad;
    if (!Quiet) Run.Add(L.Handed, Fault);
  }
  if (!Quiet) Run.Flush();
  std::uint64_t Records = L.Handed;
  std::size_t Tail = L.PartialTail;
  CloseCallerLog(L);
  if (Seen.Several) Seen.LogDone();
  if (Fail) {
    std::fprintf(stderr, "callstats: cannot read %s: run-time error %03d after record %s\n",
                 Path.c_str(), Fail.Code, Thousands(Records).c_str());
    return kExitFile;
  }
  if (Tail != 0) {
    ++Records;
    ++Bad;
    ++T.Partial;
    if (!Quiet)
      std::fprintf(stderr,
                   "callstats: %s: record %s at offset %s: a partial record of %zu bytes; "
                   "not used\n",
                   Path.c_str(), Thousands(Records).c_str(),
                   Thousands((Records - 1) * kCallerRecordSize).c_str(), Tail);
  }
  T.Records += Records;
  T.Bad += Bad;
  if (Records > 0 && Calls == 0) {
    std::fprintf(stderr,
                 "callstats: %s is no caller log: none of its %s records of 128 bytes holds a "
                 "call\n",
                 Path.c_str(), Thousands(Records).c_str());
    return kExitFile;
  }
  return kExitDone;
}

// Where the logged calls of each bucket (a four-hour block of a day, or a
// half hour) are set against a file's counts.  Movable calls lie within
// two seconds after the bucket began and may be counted in the one before.
struct Bucket {
  std::uint64_t Counted = 0, Firm = 0, Movable = 0;
  std::uint64_t Logged = 0;  // after Settle
  long At = 0;               // the bucket before it is the one at At - 1
};

// Gives each bucket's movable calls to the bucket before it where that
// one is short and this one has more than it counts.  A bucket that gives
// has too many and one that takes too few, so no bucket does both and
// the order does not matter.  With Cyclic the first bucket's one before is
// the last (the half hours of one day).  Without, B may leave out buckets
// that count and log nothing: such a bucket neither gives nor takes.
void Settle(std::vector<Bucket>& B, bool Cyclic) {
  auto Need = [](const Bucket& X) {
    return static_cast<long long>(X.Counted) - static_cast<long long>(X.Firm + X.Movable);
  };
  std::vector<long long> Needs;
  for (Bucket& X : B) {
    X.Logged = X.Firm + X.Movable;
    Needs.push_back(Need(X));
  }
  for (std::size_t I = 0; I < B.size(); ++I) {
    if (I == 0 && !Cyclic) continue;
    std::size_t Prev = I == 0 ? B.size() - 1 : I - 1;
    if (!Cyclic && B[Prev].At + 1 != B[I].At) continue;  // the one before is left out
    long long Move = std::min({static_cast<long long>(B[I].Movable), -Needs[I], Needs[Prev]});
    if (Move <= 0) continue;
    B[I].Logged -= static_cast<std::uint64_t>(Move);
    B[Prev].Logged += static_cast<std::uint64_t>(Move);
  }
}

// A count tells only how many calls a bucket holds: a call lost and one
// counted twice in the same bucket cancel, so each difference is the least
// that was lost or counted twice there.
void Tell(FileAudit& A, long Day, int At, const Bucket& X) {
  A.Logged += X.Logged;
  A.Counted += X.Counted;
  if (X.Logged == X.Counted) return;
  Difference D{Day, At, X.Logged, X.Counted};
  std::string Line = WhereOf(D) + ": " + CallsText(X.Logged) + " logged, " +
                     Thousands(X.Counted) + " counted: at least ";
  if (X.Logged > X.Counted) {
    A.Lost += X.Logged - X.Counted;
    Line += Thousands(X.Logged - X.Counted) + " lost";
  } else {
    A.Twice += X.Counted - X.Logged;
    Line += Thousands(X.Counted - X.Logged) + " counted twice";
  }
  A.Differences.push_back(Line);
  A.Found.push_back(D);
}

void Add(CallCount& X, bool Movable) { (Movable ? X.Movable : X.Firm) += 1; }

void CompareDays(const CallTally& T, const std::string& Bytes, long SinceDay, FileAudit& A) {
  long StartDay = kPackedDays, LastDay = -1;
  for (std::size_t I = 0; I < DayCount(Bytes); ++I) {
    std::uint32_t Date = DayAt(Bytes, I).Date;
    if (!DateFault(Date).empty()) continue;
    StartDay = std::min(StartDay, PackedDayIndex(Date));
    LastDay = std::max(LastDay, PackedDayIndex(Date));
  }
  StartDay = std::max(StartDay, SinceDay);
  // One past the last day logged (0 for none).
  const long TallyDays = T.Days.empty() ? 0 : T.Days.rbegin()->first / kBlocks + 1;
  for (const auto& [At, X] : T.Days) {
    if (At / kBlocks >= StartDay) break;
    A.Before += X.Firm + X.Movable;
  }
  if (StartDay >= kPackedDays) return;
  A.From = IsoDate(PackedOfDayIndex(StartDay), false);
  // The buckets run from the day before StartDay, whose last block only
  // takes part: a call logged just after StartDay began may be counted
  // there.  None of its own calls is told.  Only buckets that count or log
  // a call are made, by (Day - Lead) * 6 + Block.
  const long Lead = StartDay - 1;
  const long Last = std::max(LastDay, TallyDays - 1);
  if (Last < StartDay) return;  // nothing logged or counted from StartDay on
  std::map<long, Bucket> Buckets;
  auto BucketOf = [&](long Day, int Block) -> Bucket& {
    return Buckets[(Day - Lead) * kBlocks + Block];
  };
  for (std::size_t I = 0; I < DayCount(Bytes); ++I) {
    Stats Day = DayAt(Bytes, I);
    if (!DateFault(Day.Date).empty()) continue;
    long Index = PackedDayIndex(Day.Date);
    if (Index < Lead) continue;
    for (int B = Index == Lead ? kBlocks - 1 : 0; B < kBlocks; ++B)
      if (Day.*kBlockField[B] != 0) BucketOf(Index, B).Counted += Day.*kBlockField[B];
  }
  for (auto It = T.Days.lower_bound(std::max(Lead, 0L) * kBlocks); It != T.Days.end(); ++It) {
    const long Day = It->first / kBlocks;
    const int B = static_cast<int>(It->first % kBlocks);
    if (Day == Lead && B != kBlocks - 1) continue;
    const CallCount& X = It->second;
    Bucket& Into = BucketOf(Day, B);
    Into.Firm += X.Firm;
    (Day == Lead ? Into.Firm : Into.Movable) += X.Movable;
  }
  std::vector<Bucket> Made;
  for (auto& [At, X] : Buckets) {
    X.At = At;
    Made.push_back(X);
  }
  Settle(Made, false);
  for (const Bucket& X : Made) {
    if (X.At < kBlocks) continue;
    if (X.Counted == 0 && X.Logged == 0) continue;
    Tell(A, Lead + X.At / kBlocks, static_cast<int>(X.At % kBlocks), X);
  }
}

void CompareBlock(const CallTally& T, const std::string& Bytes, FileAudit& A) {
  CallsBlock Calls = DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Bytes.data()));
  std::vector<Bucket> Buckets(kSlots);
  for (int K = 0; K < kSlots; ++K) {
    Bucket& X = Buckets[static_cast<std::size_t>(K)];
    X.Counted = static_cast<std::uint64_t>(std::max(Calls.CallData[K], 0));
    X.Firm = T.Slots[static_cast<std::size_t>(K)].Firm;
    X.Movable = T.Slots[static_cast<std::size_t>(K)].Movable;
    X.At = K;
  }
  A.From = IsoDate(static_cast<std::uint32_t>(Calls.Since), true);
  A.Before = T.Earlier;
  Settle(Buckets, true);
  for (int K = 0; K < kSlots; ++K) Tell(A, -1, K, Buckets[static_cast<std::size_t>(K)]);
}

// One file being audited, and the tally it fills as the log is read.
struct Auditing {
  FileAudit A;
  std::string Bytes;
  CallTally T;
};

// The file Path ready to be audited; an exit code when it cannot be.
int Prepare(const std::string& Path, Auditing& Out) {
  Out.A.Path = Path;
  if (int Code = LoadStatsFile(Path, Layout::Unknown, Out.Bytes, Out.A.L, true); Code >= 0)
    return Code;
  if (std::size_t Problems = ProblemCount(Out.Bytes, Out.A.L); Problems > 0)
    std::fprintf(stderr,
                 "callstats: %s has %s ('callstats check' lists them); what cannot be read is "
                 "left out\n",
                 Path.c_str(), Counted(Problems, "problem").c_str());
  Out.T = TallyFor(Out.A.L, Out.Bytes);
  return -1;
}

}  // namespace

std::string CallsText(std::uint64_t N) { return Thousands(N) + (N == 1 ? " call" : " calls"); }

bool BlockCounts(const LoggedCall& C, std::uint32_t Since) {
  return C.EndedAt + kBlockStartSlack >= SecondsOf(Since);
}

int ReadCallerLogs(const std::vector<std::string>& Logs, bool Quiet,
                   const std::function<void(const LoggedCall&)>& Each, LogTally& T) {
  int Code = kExitDone;
  LogsSeen Seen;
  // Calls are matched across logs only where two files are named: a log
  // named twice is read once, and needs no memory for it.
  std::vector<std::pair<dev_t, ino_t>> Distinct;
  for (const std::string& Log : Logs) {
    struct stat St {};
    std::pair<dev_t, ino_t> Id{0, 0};
    if (Sys.Stat(Log.c_str(), &St) == 0) Id = {St.st_dev, St.st_ino};
    if (std::find(Distinct.begin(), Distinct.end(), Id) == Distinct.end()) Distinct.push_back(Id);
  }
  Seen.Several = Distinct.size() > 1;
  for (const std::string& Log : Logs)
    if (int Got = ReadOneLog(Log, Quiet, Each, T, Seen); Got != kExitDone) Code = Got;
  return Code;
}

int FaultyLogError(const std::string& Path, const LogTally& T) {
  std::fprintf(stderr,
               "callstats: %s: nothing changed: %s of the caller log %s no call (named "
               "above); a log must be whole to add from it\n",
               Path.c_str(), (Thousands(T.Faulty()) + (T.Faulty() == 1 ? " record" : " records")).c_str(),
               T.Faulty() == 1 ? "holds" : "hold");
  return kExitProblems;
}

CallTally TallyFor(Layout L, const std::string& Bytes) {
  CallTally T;
  T.L = L;
  if (L != Layout::Time) return T;
  T.Slots.assign(kSlots, {});
  T.EarlierSlots.assign(kSlots, 0);
  T.Fresh = Bytes.size() < kCallsBlockSize;
  if (!T.Fresh)
    T.Since = static_cast<std::uint32_t>(
        DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Bytes.data())).Since);
  return T;
}

bool TallyFits(const CallTally& T, Layout L, const std::string& Bytes) {
  if (L != T.L) return false;
  if (L != Layout::Time) return true;
  CallTally Now = TallyFor(L, Bytes);
  return Now.Fresh == T.Fresh && Now.Since == T.Since;
}

void TallyCall(CallTally& T, const LoggedCall& C) {
  int Second = SecondOfDay(C.Logon);
  if (T.L == Layout::Day) {
    const int BlockSeconds = kBlockHours * 3600;
    const long At = PackedDayIndex(C.Logon) * kBlocks + Second / BlockSeconds;
    // A log runs in time: a call most often falls in the block of the one
    // before, found without a search.
    const bool Same = !T.Days.empty() && T.Days.rbegin()->first == At;
    Add(Same ? T.Days.rbegin()->second : T.Days[At], Second % BlockSeconds <= kBoundarySlack);
    return;
  }
  if (!T.Fresh && BlockCounts(C, T.Since)) {
    Add(T.Slots[static_cast<std::size_t>(Second / kSlotSeconds)],
        Second % kSlotSeconds <= kBoundarySlack);
    return;
  }
  ++T.EarlierSlots[static_cast<std::size_t>(Second / kSlotSeconds)];
  if (T.Earlier++ == 0 || SecondsOf(C.Logon) < SecondsOf(T.FirstEarlier))
    T.FirstEarlier = C.Logon;
}

void CompareCounts(const CallTally& T, const std::string& Bytes, long SinceDay, FileAudit& A) {
  A.L = T.L;
  if (T.L == Layout::Day)
    CompareDays(T, Bytes, SinceDay, A);
  else
    CompareBlock(T, Bytes, A);
}

std::string WhereOf(const Difference& D) {
  if (D.Day < 0) return SlotFrom(D.At) + "-" + SlotTo(D.At);
  return IsoDate(PackedOfDayIndex(D.Day), false) + " " + kBlockSpan[D.At];
}

std::string FileAudit::Summary() const {
  std::string Out = Path + ": ";
  if (From.empty()) return Out + "no day to compare";
  const char* Bucket = L == Layout::Day ? "four-hour block" : "half hour";
  std::string Span = CallsText(Logged) + " logged from " + From + " on, " +
                     Thousands(Counted) + " counted";
  if (Differences.empty()) {
    Out += std::string("every ") + Bucket + " counts as many calls as the log holds (" + Span + ")";
  } else {
    Out += ::Counted(Differences.size(), Bucket) +
           (Differences.size() == 1 ? " differs: " : " differ: ") + "at least " +
           Thousands(Lost) + " lost, at least " + Thousands(Twice) + " counted twice (" + Span +
           ")";
  }
  if (Before > 0) Out += "; " + Thousands(Before) + " logged before it began, not compared";
  // What counts cannot tell, said where it matters.
  Out += std::string("; a lost call and a call counted twice in one ") + Bucket +
         " cancel, unseen";
  return Out;
}

int AuditFiles(const std::vector<std::string>& Logs, const std::vector<std::string>& Files,
               const std::string& Since, std::vector<FileAudit>& Out, LogTally& T,
               const std::function<void(const LoggedCall&)>& Also) {
  // main read --since as every command reads it: any day of the calendar.
  long SinceDay = 0;
  if (CivilDate From; !Since.empty() && ParseDay(Since, From))
    SinceDay = DayNumber(From) - DayNumber({1980, 1, 1});
  std::vector<Auditing> Each(Files.size());
  for (std::size_t I = 0; I < Files.size(); ++I)
    if (int Code = Prepare(Files[I], Each[I]); Code >= 0) return Code;
  int Code = ReadCallerLogs(Logs, false, [&](const LoggedCall& C) {
    for (Auditing& A : Each) TallyCall(A.T, C);
    if (Also) Also(C);
  }, T);
  if (Code != kExitDone) return Code;
  for (Auditing& A : Each) {
    CompareCounts(A.T, A.Bytes, SinceDay, A.A);
    Out.push_back(A.A);
  }
  return kExitDone;
}

int Audit(const std::vector<std::string>& Logs, const std::vector<std::string>& Files,
          const std::string& Since) {
  std::vector<FileAudit> Found;
  LogTally T;
  if (int Code = AuditFiles(Logs, Files, Since, Found, T); Code != kExitDone) return Code;
  bool Differs = false;
  for (const FileAudit& A : Found) {
    for (const std::string& Line : A.Differences)
      std::printf("%s: %s\n", A.Path.c_str(), Line.c_str());
    std::printf("%s\n", A.Summary().c_str());
    Differs = Differs || !A.Differences.empty();
  }
  return Differs || T.Bad > 0 ? kExitProblems : kExitDone;
}
