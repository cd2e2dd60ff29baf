// Every system call that a run makes through the table of platform/sys.h,
// failed in process, one at a time: the Nth call, the Nth and the next, a
// write cut short, the Nth and the three after it, and the Nth where every
// rename is refused.  After each, the run's exit code tells the truth about
// the data file (0 and 11: the call is stored; any other code: the old file,
// whole), the display is the old one or the new one (unless the run said
// that a file it could not put back may be damaged), at most one temporary
// file a file stands, which the next run clears, and nothing stays open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <cerrno>
#include <string>
#include <vector>

#include "branthol/branthol.h"
#include "corvelin/corvelin.h"
#include "platform/sys.h"
#include "tests/board.h"
#include "tests/testlib.h"

namespace {

struct Plan {
  long Calls = 0;    // calls seen so far
  long FailAt = 0;   // the first call to fail, from 1; 0 fails none
  long Times = 1;    // how many calls in a row fail
  bool Short = false;  // a failing write writes half, and says so
  bool RenamesRefused = false;  // every rename refused, as by a folder that
                                // changed its mind after the save began
};
Plan Now;

const char* Failed = "";  // the kind of the first call failed
std::set<std::string> KindsFailed;  // every kind of call failed so far

#define Hit() HitAt(__func__)
bool HitAt(const char* Kind) {
  ++Now.Calls;
  if (Now.Calls == Now.FailAt) Failed = Kind;
  if (Now.FailAt == 0 || Now.Calls < Now.FailAt || Now.Calls >= Now.FailAt + Now.Times)
    return false;
  KindsFailed.insert(Kind);
  errno = EIO;
  return true;
}

int Open(const char* P, int F, mode_t M) { return Hit() ? -1 : kRealSys.Open(P, F, M); }
int OpenAt(int D, const char* P, int F, mode_t M) {
  return Hit() ? -1 : kRealSys.OpenAt(D, P, F, M);
}
int Close(int Fd) {
  int Done = kRealSys.Close(Fd);  // the system lets a descriptor go even when close fails
  return Hit() ? -1 : Done;
}
ssize_t Read(int Fd, void* B, size_t N) { return Hit() ? -1 : kRealSys.Read(Fd, B, N); }
ssize_t PRead(int Fd, void* B, size_t N, off_t O) {
  return Hit() ? -1 : kRealSys.PRead(Fd, B, N, O);
}
ssize_t Write(int Fd, const void* B, size_t N) {
  if (!Hit()) return kRealSys.Write(Fd, B, N);
  return Now.Short && N > 1 ? kRealSys.Write(Fd, B, N / 2) : -1;
}
ssize_t PWrite(int Fd, const void* B, size_t N, off_t O) {
  if (!Hit()) return kRealSys.PWrite(Fd, B, N, O);
  return Now.Short && N > 1 ? kRealSys.PWrite(Fd, B, N / 2, O) : -1;
}
int FStat(int Fd, struct stat* S) { return Hit() ? -1 : kRealSys.FStat(Fd, S); }
int FStatAt(int D, const char* P, struct stat* S, int F) {
  return Hit() ? -1 : kRealSys.FStatAt(D, P, S, F);
}
int Stat(const char* P, struct stat* S) { return Hit() ? -1 : kRealSys.Stat(P, S); }
int LStat(const char* P, struct stat* S) { return Hit() ? -1 : kRealSys.LStat(P, S); }
int Flock(int Fd, int Op) { return Hit() ? -1 : kRealSys.Flock(Fd, Op); }
int FSync(int Fd) { return Hit() ? -1 : kRealSys.FSync(Fd); }
int FTruncate(int Fd, off_t L) { return Hit() ? -1 : kRealSys.FTruncate(Fd, L); }
int RenameAt2(int FD, const char* F, int TD, const char* T, unsigned Fl) {
  if (Hit()) return -1;
  if (!Now.RenamesRefused) return kRealSys.RenameAt2(FD, F, TD, T, Fl);
  errno = EPERM;
  return -1;
}
int LinkAt(int FD, const char* F, int TD, const char* T, int Fl) {
  return Hit() ? -1 : kRealSys.LinkAt(FD, F, TD, T, Fl);
}
int UnlinkAt(int D, const char* P, int F) { return Hit() ? -1 : kRealSys.UnlinkAt(D, P, F); }
ssize_t ReadLinkAt(int D, const char* P, char* B, size_t N) {
  return Hit() ? -1 : kRealSys.ReadLinkAt(D, P, B, N);
}
int FChmod(int Fd, mode_t M) { return Hit() ? -1 : kRealSys.FChmod(Fd, M); }
int FChown(int Fd, uid_t U, gid_t G) { return Hit() ? -1 : kRealSys.FChown(Fd, U, G); }

const SysTable kFailing = {Open,   OpenAt, Close,     Read,      PRead,  Write,    PWrite,
                           FStat,  FStatAt, Stat,     LStat,     Flock,  FSync,    FTruncate,
                           RenameAt2, LinkAt, UnlinkAt, ReadLinkAt, FChmod, FChown};

// The descriptors open in this process.
std::vector<std::string> OpenDescriptors() { return ListDir("/proc/self/fd"); }

// Closes what a run left open beside Before, as the end of its process
// would: runs are processes of their own on a board, and a later run in
// this one must not find a lock that an ended run would have let go.
void CloseStrays(const std::vector<std::string>& Before) {
  for (const std::string& Fd : OpenDescriptors())
    if (std::find(Before.begin(), Before.end(), Fd) == Before.end()) close(std::stoi(Fd));
}

// A run in process through the failing table, its console lines kept in
// Console.
int RunWith(const Plan& P, int (*Program)(const std::vector<std::string>&),
            const std::vector<std::string>& Words, std::string* Console = nullptr) {
  fflush(stdout);
  int Saved = dup(STDOUT_FILENO);
  FILE* Lines = tmpfile();
  dup2(fileno(Lines), STDOUT_FILENO);
  Now = P;
  Sys = kFailing;
  int Code = Program(Words);
  Sys = kRealSys;
  fflush(stdout);
  dup2(Saved, STDOUT_FILENO);
  close(Saved);
  if (Console) {
    Console->clear();
    rewind(Lines);
    char Chunk[4096];
    for (std::size_t N; (N = fread(Chunk, 1, sizeof Chunk, Lines)) > 0;) Console->append(Chunk, N);
  }
  fclose(Lines);
  return Code;
}

struct Scenario {
  const char* Name;
  int (*Program)(const std::vector<std::string>&);
  const char* Data;
  std::string OldData;  // "" : no data file before the run
  bool TwoNames;        // the data file has a second name: saved in place
  bool ScreenTwoNames;  // so has the display
  std::size_t Compared; // bytes of the data file compared from (a new block's start is the clock)
  bool Linked = false;  // the last-caller and data files are named through the
                        // runner's own symbolic links, which the walk reads
};

// Puts the folder back as it was before the run.
void Reset(const TempDir& Dir, const Scenario& S) {
  for (const std::string& Name : ListDir(Dir.Path)) unlink((Dir / Name).c_str());
  WriteFile(Dir / "lu", LastUserRecord(1993, 3, 15, 14, 45));
  WriteFile(Dir / "out", "the old screen\r\n");
  if (S.ScreenTwoNames) link((Dir / "out").c_str(), (Dir / "second-screen").c_str());
  if (!S.OldData.empty()) {
    WriteFile(Dir / S.Data, S.OldData);
    if (S.TwoNames) link((Dir / S.Data).c_str(), (Dir / "second-name").c_str());
  }
  if (S.Linked) {
    symlink("lu", (Dir / "lu.link").c_str());
    symlink(S.Data, (Dir / "data.link").c_str());
  }
}

TEST(SyscallFaults, EveryCallFailedInTurnLeavesOldOrNewAndAnHonestCode) {
  std::string Days;
  for (int D = 1; D <= 14; ++D)
    Days += LE32(PackedDay(1993, 3, D)) + std::string(12, '\1') + LE32(D == 14 ? 0 : D + 1);
  std::string Block = LE32(PackedDay(1993, 3, 1)) + std::string(192, '\0');
  const Scenario Scenarios[] = {
      {"BRANTHOL, a file renamed into place", RunBranthol, "BRANTHOL.DAT", Days, false, false, 0},
      {"BRANTHOL, data and display of two names, saved in place", RunBranthol, "BRANTHOL.DAT",
       Days, true, true, 0},
      {"CORVELIN, a block renamed into place", RunCorvelin, "CORVELIN.DAT", Block, false, false, 0},
      {"CORVELIN, its first save", RunCorvelin, "CORVELIN.DAT", "", false, false, 4},
      {"BRANTHOL, through the runner's own links", RunBranthol, "BRANTHOL.DAT", Days, false,
       false, 0, true},
  };
  long Damaged = 0;      // runs that said a file may be damaged
  long RefusedRuns = 0;  // runs with a call failed where renames are refused
  for (const Scenario& S : Scenarios) {
    TempDir Dir;
    const std::vector<std::string> Words =
        S.Linked ? std::vector<std::string>{Dir / "lu.link", Dir / "out", Dir / "data.link"}
                 : std::vector<std::string>{Dir / "lu", Dir / "out", Dir / S.Data};
    Reset(Dir, S);
    const std::vector<std::string> Before = OpenDescriptors();
    Plan Clean;
    ASSERT_EQ(RunWith(Clean, S.Program, Words), 0) << S.Name;
    const long Calls = Now.Calls;
    const std::string NewData = ReadFile(Dir / S.Data), NewScreen = ReadFile(Dir / "out");
    ASSERT_GT(Calls, 10) << S.Name << ": the run's calls do not go through the table";
    // Where a rename is refused after all, the finished new content goes
    // over the old file in place: the same bytes, by another way.
    Plan Refusing;
    Refusing.RenamesRefused = true;
    long RefusedCalls = 0;
    if (!S.OldData.empty() && !S.TwoNames) {
      Reset(Dir, S);
      EXPECT_EQ(RunWith(Refusing, S.Program, Words), 0) << S.Name << ", renames refused";
      RefusedCalls = Now.Calls;
      EXPECT_TRUE(ReadFile(Dir / S.Data) == NewData) << S.Name << ", renames refused";
      EXPECT_TRUE(ReadFile(Dir / "out") == NewScreen) << S.Name << ", renames refused";
    }
    // The call alone; the call and the next; a write cut short; the call
    // and the three after it, which outlasts the tries of putting old bytes
    // back in place; and the call, where renames are refused.
    for (int Mode = 0; Mode < 5; ++Mode) {
      if (Mode == 3 && !S.TwoNames) continue;
      const long Last = Mode == 4 ? RefusedCalls : Calls;
      for (long N = 1; N <= Last; ++N) {
        SCOPED_TRACE(testing::Message() << S.Name << ", call " << N << " of " << Last
                                        << (Mode == 1   ? ", and the next"
                                            : Mode == 2 ? ", short"
                                            : Mode == 3 ? ", and the three after"
                                            : Mode == 4 ? ", renames refused"
                                                        : ""));
        Reset(Dir, S);
        Plan P = Mode == 4 ? Refusing : Plan{};
        P.FailAt = N;
        P.Times = Mode == 1 ? 2 : Mode == 3 ? 4 : 1;
        P.Short = Mode == 2;
        std::string Console;
        int Code = RunWith(P, S.Program, Words, &Console);
        const bool SaysDamaged = Console.find("may be damaged") != std::string::npos;
        SCOPED_TRACE(testing::Message() << "the call failed: " << Failed);
        bool Stored = Code == 0 || Code == 11;
        std::string Data = Exists(Dir / S.Data) ? ReadFile(Dir / S.Data) : "";
        auto Tail = [&](const std::string& Bytes) {
          return Bytes.substr(std::min(Bytes.size(), S.Compared));
        };
        // 160 after the rename: the folder's sync failed, the new file is in
        // place but may not outlive a crash (the one documented exception).
        if (Code == 160 && Tail(Data) == Tail(NewData)) Stored = true;
        // Only a rewrite in place whose old bytes could not be put back
        // leaves a file neither old nor new, and then the run says so.
        if (!SaysDamaged) {
          EXPECT_EQ(Tail(Data), Tail(Stored ? NewData : S.OldData))
              << "exit " << Code << " with the " << (Stored ? "old" : "new") << " data file";
        }
        // A display is the old or the new one; after a data file that could
        // not be read (10), the one drawn from what the run counted, whole.
        std::string Screen = ReadFile(Dir / "out");
        if (!SaysDamaged) {
          EXPECT_TRUE(Screen == "the old screen\r\n" || Screen == NewScreen ||
                      (Code == 10 && IsWholeDisplay(Screen)))
              << "a torn display, exit " << Code;
        }
        if (S.ScreenTwoNames) {
          EXPECT_TRUE(Screen == ReadFile(Dir / "second-screen")) << "the display's names part";
        }
        if (S.TwoNames) {
          EXPECT_TRUE(Data == ReadFile(Dir / "second-name")) << "the data file's names part";
        }
        // Within the tries, the old bytes always go back.
        EXPECT_TRUE(Mode == 3 || !SaysDamaged) << Console;
        if (Mode == 4) ++RefusedRuns;
        if (SaysDamaged) ++Damaged;
        // A temporary file whose removal failed too (where renames are
        // refused, every run removes one) may stand, one for each file at
        // most; the next run clears it.
        std::size_t Left = 0;
        for (const std::string& Name : ListDir(Dir.Path))
          Left += Name.find("bbsgraph-tmp") != std::string::npos;
        EXPECT_LE(Left, Mode == 0 || Mode == 2 ? 0u : 2u) << "temporary files left, exit " << Code;
        EXPECT_EQ(OpenDescriptors(), Before) << "a descriptor left open, exit " << Code;
        CloseStrays(Before);
        if (Left > 0) {
          EXPECT_EQ(RunWith(Plan{}, S.Program, Words), 0);
          CloseStrays(Before);
          for (const std::string& Name : ListDir(Dir.Path))
            EXPECT_EQ(Name.find("bbsgraph-tmp"), std::string::npos) << Name << " after a clean run";
        }
      }
    }
  }
  // The fourth way reaches the putting back itself, past its tries.
  EXPECT_GT(Damaged, 0);
  EXPECT_GT(RefusedRuns, 0);
  // Every kind of call that a save, a lock or a walk makes was failed.
  for (const char* Kind : {"Open", "OpenAt", "Close", "Read", "PRead", "PWrite", "FStat", "FStatAt",
                           "Flock", "FSync", "FTruncate", "RenameAt2", "UnlinkAt", "ReadLinkAt",
                           "FChmod", "FChown"})
    EXPECT_EQ(1u, KindsFailed.count(Kind)) << Kind << " was never failed";
}

}  // namespace
