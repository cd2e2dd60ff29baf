// The board's caller log read call by call, and the audit of the
// statistics files against it: per day and four-hour block for BRANTHOL,
// per half hour for CORVELIN.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "maximus/callers.h"
#include "platform/dostime.h"
#include "strman/strman.h"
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

int ReadOneLog(const std::string& Path, bool Quiet,
               const std::function<void(const LoggedCall&)>& Each, LogTally& T) {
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
  BadRun Run{Path, "", 0, 0};
  std::uint64_t Calls = 0, Bad = 0;
  const std::uint8_t* Raw = nullptr;
  Failure Fail;
  while (NextCallerRecord(L, Raw, Fail)) {
    std::string Fault = CallerRecordFault(Raw);
    if (Fault.empty()) {
      Run.Flush();
      ++Calls;
      Each(CallOf(Raw));
      continue;
    }
    ++Bad;
    if (!Quiet) Run.Add(L.Handed, Fault);
  }
  if (!Quiet) Run.Flush();
  std::uint64_t Records = L.Handed;
  std::size_t Tail = L.PartialTail;
  CloseCallerLog(L);
  if (Fail) {
    std::fprintf(stderr, "callstats: cannot read %s: run-time error %03d after record %s\n",
                 Path.c_str(), Fail.Code, Thousands(Records).c_str());
    return kExitFile;
  }
  if (Tail != 0) {
    ++Records;
    ++Bad;
    if (!Quiet)
      std::fprintf(stderr,
                   "callstats: %s: record %s at offset %s: a partial record of %zu bytes; "
                   "not used\n",
                   Path.c_str(), Thousands(Records).c_str(),
                   Thousands((Records - 1) * kCallerRecordSize).c_str(), Tail);
  }
  T.Records += Records;
  T.Calls += Calls;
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
};

// Gives each bucket's movable calls to the bucket before it where that
// one is short and this one has more than it counts.  A bucket that gives
// has too many and one that takes too few, so no bucket does both and
// the order does not matter.  With Cyclic the first bucket's one before is
// the last (the half hours of one day).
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
    long long Move = std::min({static_cast<long long>(B[I].Movable), -Needs[I], Needs[Prev]});
    if (Move <= 0) continue;
    B[I].Logged -= static_cast<std::uint64_t>(Move);
    B[Prev].Logged += static_cast<std::uint64_t>(Move);
  }
}

void Tell(FileAudit& A, const std::string& Where, const Bucket& X) {
  A.Logged += X.Logged;
  A.Counted += X.Counted;
  if (X.Logged == X.Counted) return;
  std::string Line = Where + ": " + Thousands(X.Logged) + " logged, " + Thousands(X.Counted) +
                     " counted: ";
  if (X.Logged > X.Counted) {
    A.Lost += X.Logged - X.Counted;
    Line += Thousands(X.Logged - X.Counted) + " lost";
  } else {
    A.Twice += X.Counted - X.Logged;
    Line += Thousands(X.Counted - X.Logged) + " counted twice";
  }
  A.Differences.push_back(Line);
}

const char* const kBlockSpan[kBlocks] = {"00:00-03:59", "04:00-07:59", "08:00-11:59",
                                         "12:00-15:59", "16:00-19:59", "20:00-23:59"};

int SecondOfDay(std::uint32_t Packed) {
  DateTime DT = UnpackTime(Packed);
  return DT.Hour * 3600 + DT.Min * 60 + DT.Sec;
}

// One file being audited, and the buckets it fills as the log is read.
struct Auditing {
  FileAudit A;
  std::string Bytes;
  long StartDay = 0;  // BRANTHOL: the first day compared, as an index
  std::uint32_t Since = 0;  // CORVELIN: the block's start
  std::vector<Bucket> Buckets;

  // BRANTHOL's buckets run from StartDay on, as far as a count or a call
  // reaches.
  Bucket& DayBucket(long Index, int Block) {
    auto At = static_cast<std::size_t>((Index - StartDay) * kBlocks + Block);
    if (At >= Buckets.size()) Buckets.resize((At / kBlocks + 1) * kBlocks);
    return Buckets[At];
  }

  void StartDays(long SinceDay) {
    StartDay = kPackedDays;
    for (std::size_t I = 0; I < DayCount(Bytes); ++I) {
      std::uint32_t Date = DayAt(Bytes, I).Date;
      if (DateFault(Date).empty()) StartDay = std::min(StartDay, PackedDayIndex(Date));
    }
    StartDay = std::max(StartDay, SinceDay);
    if (StartDay >= kPackedDays) return;
    A.From = IsoDate(PackedOfDayIndex(StartDay), false);
    for (std::size_t I = 0; I < DayCount(Bytes); ++I) {
      Stats Day = DayAt(Bytes, I);
      if (!DateFault(Day.Date).empty() || PackedDayIndex(Day.Date) < StartDay) continue;
      for (int B = 0; B < kBlocks; ++B)
        DayBucket(PackedDayIndex(Day.Date), B).Counted += Day.*kBlockField[B];
    }
  }

  void StartBlock() {
    Buckets.assign(kSlots, {});
    CallsBlock Calls = DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Bytes.data()));
    Since = static_cast<std::uint32_t>(Calls.Since);
    for (int K = 0; K < kSlots; ++K)
      Buckets[static_cast<std::size_t>(K)].Counted =
          static_cast<std::uint64_t>(std::max(Calls.CallData[K], 0));
    A.From = IsoDate(Since, true);
  }

  void Take(const LoggedCall& C) {
    int Second = SecondOfDay(C.Logon);
    if (A.L == Layout::Day) {
      long Index = PackedDayIndex(C.Logon);
      if (Index < StartDay) {
        ++A.Before;
        return;
      }
      Bucket& X = DayBucket(Index, Second / (4 * 3600));
      (Second % (4 * 3600) <= kBoundarySlack ? X.Movable : X.Firm) += 1;
      return;
    }
    if (!BlockCounts(C, Since)) {
      ++A.Before;
      return;
    }
    Bucket& X = Buckets[static_cast<std::size_t>(Second / 1800)];
    (Second % 1800 <= kBoundarySlack ? X.Movable : X.Firm) += 1;
  }

  void Finish() {
    if (A.L == Layout::Time) {
      Settle(Buckets, true);
      for (int K = 0; K < kSlots; ++K)
        Tell(A, SlotFrom(K) + "-" + SlotTo(K), Buckets[static_cast<std::size_t>(K)]);
      return;
    }
    Settle(Buckets, false);
    for (std::size_t I = 0; I < Buckets.size(); ++I) {
      const Bucket& X = Buckets[I];
      if (X.Counted == 0 && X.Logged == 0) continue;
      long Day = StartDay + static_cast<long>(I / kBlocks);
      Tell(A, IsoDate(PackedOfDayIndex(Day), false) + " " + kBlockSpan[I % kBlocks], X);
    }
  }
};

// The file Path ready to be audited; an exit code when it cannot be.
int Prepare(const std::string& Path, long SinceDay, Auditing& Out) {
  Out.A.Path = Path;
  if (int Code = LoadStatsFile(Path, Layout::Unknown, Out.Bytes, Out.A.L, true); Code >= 0)
    return Code;
  if (std::size_t Problems = ProblemCount(Out.Bytes, Out.A.L); Problems > 0)
    std::fprintf(stderr,
                 "callstats: %s has %s ('callstats check' lists them); what cannot be read is "
                 "left out\n",
                 Path.c_str(), Counted(Problems, "problem").c_str());
  if (Out.A.L == Layout::Day)
    Out.StartDays(SinceDay);
  else
    Out.StartBlock();
  return -1;
}

}  // namespace

bool BlockCounts(const LoggedCall& C, std::uint32_t Since) {
  return C.EndedAt + kBlockStartSlack >= SecondsOf(Since);
}

int ReadCallerLogs(const std::vector<std::string>& Logs, bool Quiet,
                   const std::function<void(const LoggedCall&)>& Each, LogTally& T) {
  int Code = kExitDone;
  for (const std::string& Log : Logs)
    if (int Got = ReadOneLog(Log, Quiet, Each, T); Got != kExitDone) Code = Got;
  return Code;
}

std::string FileAudit::Summary() const {
  std::string Out = Path + ": ";
  if (From.empty()) return Out + "no day to compare";
  std::string Span = Thousands(Logged) + " calls logged from " + From + " on, " +
                     Thousands(Counted) + " counted";
  if (Differences.empty()) {
    Out += "every logged call is counted (" + Span + ")";
  } else {
    Out += ::Counted(Differences.size(), L == Layout::Day ? "four-hour block" : "half hour") +
           (Differences.size() == 1 ? " differs: " : " differ: ") + Thousands(Lost) +
           " lost, " + Thousands(Twice) + " counted twice (" + Span + ")";
  }
  if (Before > 0) Out += "; " + Thousands(Before) + " logged before it began, not compared";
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
    if (int Code = Prepare(Files[I], SinceDay, Each[I]); Code >= 0) return Code;
  int Code = ReadCallerLogs(Logs, false, [&](const LoggedCall& C) {
    for (Auditing& A : Each) A.Take(C);
    if (Also) Also(C);
  }, T);
  if (Code != kExitDone) return Code;
  for (Auditing& A : Each) {
    A.Finish();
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
