// Every system call that a run makes through the table of platform/sys.h,
// failed in process, one at a time: the Nth call, the Nth and the next, a
// write cut short, the Nth and the three after it, the Nth where every
// rename is refused, and the Nth of a first save on a file system without
// RENAME_NOREPLACE.  After each, the run's exit code tells the truth about
// the data file (0 and 11: the call is stored and its rename durable; 160
// with the new file in place: its folder's sync failed; any other code: the
// old file, whole), the display is the old one or the new one (unless the
// run said that a file it could not put back may be damaged), and after 0
// the new one, durable; at most one temporary file a file stands, which the
// next run clears, none is a second name of the data file, and nothing stays
// open.  The table keeps which renames no sync has made durable yet.  Every
// kind of call in the table is failed by some run, and the sweep says how
// many runs failed each.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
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
  bool NoReplaceRefused = false;  // RENAME_NOREPLACE refused with EINVAL, as
                                  // by a file system without the flag
  bool UnlinksFail = false;       // every removal of a name fails
};
Plan Now;

// The names renamed or linked into each folder (by its device and inode)
// that no sync of the folder, or of the file system, has made durable yet.
using FolderId = std::pair<dev_t, ino_t>;
std::map<FolderId, std::set<std::string>> NotDurable;

FolderId IdOf(const struct stat& St) { return {St.st_dev, St.st_ino}; }

void Renamed(int Dir, const char* Name) {
  struct stat St {};
  if (kRealSys.FStat(Dir, &St) == 0) NotDurable[IdOf(St)].insert(Name);
}

bool Durable(const std::string& Folder, const std::string& Name) {
  struct stat St {};
  if (stat(Folder.c_str(), &St) != 0) return false;
  auto Noted = NotDurable.find(IdOf(St));
  return Noted == NotDurable.end() || Noted->second.count(Name) == 0;
}

const char* Failed = "";  // the kind of the first call failed
std::set<std::string> FailedInRun;  // the kinds of call failed in the run under way
std::map<std::string, long> RunsFailing;  // how many runs failed each kind of call

#define Hit() HitAt(__func__)
bool HitAt(const char* Kind) {
  ++Now.Calls;
  if (Now.Calls == Now.FailAt) Failed = Kind;
  if (Now.FailAt == 0 || Now.Calls < Now.FailAt || Now.Calls >= Now.FailAt + Now.Times)
    return false;
  FailedInRun.insert(Kind);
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
int Flock(int Fd, int Op) { return Hit() ? -1 : kRealSys.Flock(Fd, Op); }
int FSync(int Fd) {
  if (Hit() || kRealSys.FSync(Fd) != 0) return -1;
  struct stat St {};
  if (kRealSys.FStat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) NotDurable.erase(IdOf(St));
  return 0;
}
int SyncFs(int Fd) {
  if (Hit() || kRealSys.SyncFs(Fd) != 0) return -1;
  NotDurable.clear();  // one file system holds every folder of the test
  return 0;
}
int FTruncate(int Fd, off_t L) { return Hit() ? -1 : kRealSys.FTruncate(Fd, L); }
int RenameAt2(int FD, const char* F, int TD, const char* T, unsigned Fl) {
  if (Hit()) return -1;
  errno = Now.RenamesRefused                                  ? EPERM
          : Now.NoReplaceRefused && (Fl & RENAME_NOREPLACE)   ? EINVAL
                                                              : 0;
  if (errno != 0 || kRealSys.RenameAt2(FD, F, TD, T, Fl) != 0) return -1;
  Renamed(TD, T);
  return 0;
}
int LinkAt(int FD, const char* F, int TD, const char* T, int Fl) {
  if (Hit() || kRealSys.LinkAt(FD, F, TD, T, Fl) != 0) return -1;
  Renamed(TD, T);
  return 0;
}
int UnlinkAt(int D, const char* P, int F) {
  if (Hit()) return -1;
  if (!Now.UnlinksFail) return kRealSys.UnlinkAt(D, P, F);
  errno = EIO;
  return -1;
}
ssize_t ReadLinkAt(int D, const char* P, char* B, size_t N) {
  return Hit() ? -1 : kRealSys.ReadLinkAt(D, P, B, N);
}
int FChmod(int Fd, mode_t M) { return Hit() ? -1 : kRealSys.FChmod(Fd, M); }
int FChown(int Fd, uid_t U, gid_t G) { return Hit() ? -1 : kRealSys.FChown(Fd, U, G); }

int FAccessAt(int D, const char* P, int M, int F) {
  return Hit() ? -1 : kRealSys.FAccessAt(D, P, M, F);
}
int FStatFs(int Fd, struct statfs* S) { return Hit() ? -1 : kRealSys.FStatFs(Fd, S); }
int GetInodeFlags(int Fd, int* F) { return Hit() ? -1 : kRealSys.GetInodeFlags(Fd, F); }
int DupCloExec(int Fd, int L) { return Hit() ? -1 : kRealSys.DupCloExec(Fd, L); }
int GetStatusFlags(int Fd) { return Hit() ? -1 : kRealSys.GetStatusFlags(Fd); }
int SetStatusFlags(int Fd, int F) { return Hit() ? -1 : kRealSys.SetStatusFlags(Fd, F); }
int GetDescriptorFlags(int Fd) { return Hit() ? -1 : kRealSys.GetDescriptorFlags(Fd); }
long NameMax(int Dir) { return Hit() ? -1 : kRealSys.NameMax(Dir); }

// Every kind of call in the table, by the name of its field: the stand-ins
// above are named as the fields they fill, the table is built from this
// list, and the list is as long as the table has fields, so a kind can be
// neither left out of the table nor out of the kinds the sweep must fail.
#define EACH_KIND(X)                                                                              \
  X(Open) X(OpenAt) X(Close) X(Read) X(PRead) X(Write) X(PWrite) X(FStat) X(FStatAt) X(Stat)      \
  X(Flock) X(FSync) X(SyncFs) X(FTruncate) X(RenameAt2) X(LinkAt) X(UnlinkAt)          \
  X(ReadLinkAt) X(FChmod) X(FChown) X(FAccessAt) X(FStatFs) X(GetInodeFlags) X(DupCloExec)     \
  X(GetStatusFlags) X(SetStatusFlags) X(GetDescriptorFlags) X(NameMax)
#define FIELD(Kind) .Kind = Kind,
#define NAME(Kind) #Kind,
const SysTable kFailing = {EACH_KIND(FIELD)};
const char* const kKinds[] = {EACH_KIND(NAME)};
#undef FIELD
#undef NAME
static_assert(sizeof(SysTable) == std::size(kKinds) * sizeof(&Open),
              "a field of the table that is not in EACH_KIND");

// The descriptors open in this process.
std::vector<std::string> OpenDescriptors() { return ListDir("/proc/self/fd"); }

// Closes what a run left open beside Before, as the end of its process
// would: runs are processes of their own on a board, and a later run in
// this one must not find a lock that an ended run would have let go.
void CloseStrays(const std::vector<std::string>& Before) {
  for (const std::string& Fd : OpenDescriptors())
    if (std::find(Before.begin(), Before.end(), Fd) == Before.end()) close(std::stoi(Fd));
}

// The file that a run's standard input reads, as a board's runner would
// give it; "" leaves the test's own.
std::string StdinFrom;

// A run in process through the failing table, its console lines kept in
// Console.
int RunWith(const Plan& P, int (*Program)(const std::vector<std::string>&),
            const std::vector<std::string>& Words, std::string* Console = nullptr) {
  int SavedIn = -1;
  if (int In = StdinFrom.empty() ? -1 : open(StdinFrom.c_str(), O_RDONLY); In >= 0) {
    SavedIn = dup(STDIN_FILENO);
    dup2(In, STDIN_FILENO);
    close(In);
  }
  fflush(stdout);
  int Saved = dup(STDOUT_FILENO);
  FILE* Lines = tmpfile();
  dup2(fileno(Lines), STDOUT_FILENO);
  Now = P;
  NotDurable.clear();
  FailedInRun.clear();
  Sys = kFailing;
  int Code = Program(Words);
  Sys = kRealSys;
  for (const std::string& Kind : FailedInRun) ++RunsFailing[Kind];
  fflush(stdout);
  dup2(Saved, STDOUT_FILENO);
  close(Saved);
  if (SavedIn >= 0) {
    dup2(SavedIn, STDIN_FILENO);
    close(SavedIn);
  }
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
  // The folders of the data file and of the display, as the README lays a
  // board out (stats/ and misc/), or both in the run's own.
  std::string DataIn = ".", ScreenIn = ".";
  bool RecordOnStdin = false;  // the last-caller record read from standard
                               // input, its name given empty
};

// Where a scenario's files stand in the folder Dir.
struct Layout {
  std::string DataFolder, ScreenFolder, Data, Screen;
  Layout(const TempDir& Dir, const Scenario& S)
      : DataFolder(S.DataIn == "." ? Dir.Path : Dir / S.DataIn),
        ScreenFolder(S.ScreenIn == "." ? Dir.Path : Dir / S.ScreenIn),
        Data(DataFolder + "/" + S.Data), Screen(ScreenFolder + "/out") {}
};

// Puts the folder back as it was before the run.
void Reset(const TempDir& Dir, const Scenario& S) {
  for (const std::string& Name : ListDir(Dir.Path)) std::filesystem::remove_all(Dir / Name);
  const Layout L(Dir, S);
  mkdir(L.DataFolder.c_str(), 0755);
  mkdir(L.ScreenFolder.c_str(), 0755);
  WriteFile(Dir / "lu", LastUserRecord(1993, 3, 15, 14, 45));
  WriteFile(L.Screen, "the old screen\r\n");
  if (S.ScreenTwoNames) link(L.Screen.c_str(), (L.ScreenFolder + "/second-screen").c_str());
  if (!S.OldData.empty()) {
    WriteFile(L.Data, S.OldData);
    if (S.TwoNames) link(L.Data.c_str(), (L.DataFolder + "/second-name").c_str());
  }
  if (S.Linked) {
    symlink("lu", (Dir / "lu.link").c_str());
    symlink(S.Data, (Dir / "data.link").c_str());
  }
}

// The temporary files left in the scenario's folders.
std::size_t TempsLeft(const TempDir& Dir, const Scenario& S) {
  const Layout L(Dir, S);
  std::size_t Left = 0;
  for (const std::string& Folder : std::set<std::string>{Dir.Path, L.DataFolder, L.ScreenFolder})
    for (const std::string& Name : ListDir(Folder))
      Left += Name.find("bbsgraph-tmp") != std::string::npos;
  return Left;
}

// How many names the data file has: 0 when there is none.
nlink_t NamesOf(const std::string& Path) {
  struct stat St {};
  return stat(Path.c_str(), &St) == 0 ? St.st_nlink : 0;
}

// The modes in which every call of a run is failed in turn.
enum Mode { kAlone, kAndNext, kShort, kAndThreeMore, kRenamesRefused, kNoReplaceRefused, kModes };

const char* NameOf(int M) {
  switch (M) {
    case kAndNext: return ", and the next";
    case kShort: return ", short";
    case kAndThreeMore: return ", and the three after";
    case kRenamesRefused: return ", renames refused";
    case kNoReplaceRefused: return ", RENAME_NOREPLACE refused";
    default: return "";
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
      // The README's board: the data file in stats/, the display in misc/.
      {"BRANTHOL, data and display renamed in two folders", RunBranthol, "BRANTHOL.DAT", Days,
       false, false, 0, false, "stats", "misc"},
      {"BRANTHOL, data saved in place, its display renamed in another folder", RunBranthol,
       "BRANTHOL.DAT", Days, true, false, 0, false, "stats", "misc"},
      {"BRANTHOL, data saved in place, its display renamed beside it", RunBranthol,
       "BRANTHOL.DAT", Days, true, false, 0},
      {"CORVELIN, its first save, in two folders", RunCorvelin, "CORVELIN.DAT", "", false, false,
       4, false, "stats", "misc"},
      {"BRANTHOL, the last caller read from standard input", RunBranthol, "BRANTHOL.DAT", Days,
       false, false, 0, false, ".", ".", true},
  };
  long Damaged = 0;      // runs that said a file may be damaged
  long RefusedRuns = 0;  // runs with a call failed where renames are refused
  long FallbackRuns = 0; // runs with a call failed in a first save by a link
  long Unsynced[2] = {}; // stored calls whose data, display folder's sync failed
  RunsFailing.clear();
  for (const Scenario& S : Scenarios) {
    TempDir Dir;
    const Layout L(Dir, S);
    const std::string LastUser = S.RecordOnStdin ? "" : S.Linked ? Dir / "lu.link" : Dir / "lu";
    const std::vector<std::string> Words{LastUser, L.Screen, S.Linked ? Dir / "data.link" : L.Data};
    StdinFrom = S.RecordOnStdin ? Dir / "lu" : "";
    Reset(Dir, S);
    const std::vector<std::string> Before = OpenDescriptors();
    Plan Clean;
    ASSERT_EQ(RunWith(Clean, S.Program, Words), 0) << S.Name;
    long Calls[kModes] = {};
    Calls[kAlone] = Calls[kAndNext] = Calls[kShort] = Calls[kAndThreeMore] = Now.Calls;
    const std::string NewData = ReadFile(L.Data), NewScreen = ReadFile(L.Screen);
    ASSERT_GT(Now.Calls, 10) << S.Name << ": the run's calls do not go through the table";
    auto Tail = [&](const std::string& Bytes) {
      return Bytes.substr(std::min(Bytes.size(), S.Compared));
    };
    // Where a rename is refused after all, the finished new content goes
    // over the old file in place: the same bytes, by another way.  Where
    // the file system has no RENAME_NOREPLACE, a first save links its new
    // file to the name and removes the temporary one.
    Plan Refusing, Linking;
    Refusing.RenamesRefused = true;
    Linking.NoReplaceRefused = true;
    for (const auto& [M, P] : {std::pair<int, Plan>{kRenamesRefused, Refusing},
                               std::pair<int, Plan>{kNoReplaceRefused, Linking}}) {
      if (M == kRenamesRefused ? S.OldData.empty() || S.TwoNames : !S.OldData.empty()) continue;
      SCOPED_TRACE(testing::Message() << S.Name << NameOf(M));
      Reset(Dir, S);
      EXPECT_EQ(RunWith(P, S.Program, Words), 0);
      Calls[M] = Now.Calls;
      EXPECT_TRUE(Tail(ReadFile(L.Data)) == Tail(NewData));
      EXPECT_TRUE(ReadFile(L.Screen) == NewScreen);
      EXPECT_EQ(NamesOf(L.Data), 1u) << "a second name of the data file";
      EXPECT_EQ(TempsLeft(Dir, S), 0u);
    }
    for (int M = kAlone; M < kModes; ++M) {
      if (M == kAndThreeMore && !S.TwoNames) continue;
      for (long N = 1; N <= Calls[M]; ++N) {
        SCOPED_TRACE(testing::Message() << S.Name << ", call " << N << " of " << Calls[M]
                                        << NameOf(M));
        Reset(Dir, S);
        Plan P = M == kRenamesRefused ? Refusing : M == kNoReplaceRefused ? Linking : Plan{};
        P.FailAt = N;
        P.Times = M == kAndNext ? 2 : M == kAndThreeMore ? 4 : 1;
        P.Short = M == kShort;
        std::string Console;
        int Code = RunWith(P, S.Program, Words, &Console);
        const bool SaysDamaged = Console.find("may be damaged") != std::string::npos;
        SCOPED_TRACE(testing::Message() << "the call failed: " << Failed << ", exit " << Code);
        std::string Data = Exists(L.Data) ? ReadFile(L.Data) : "";
        const bool DataDurable = Durable(L.DataFolder, S.Data);
        const bool ScreenDurable = Durable(L.ScreenFolder, "out");
        // 0 and 11: the call is stored, its rename (if any) durable.  160
        // with the data file's rename not durable: the sync of its folder
        // failed, the new file is in place but may not outlive a crash (the
        // one documented exception).  Any other code: the old file.
        bool Stored = Code == 0 || Code == 11 || (Code == 160 && !DataDurable);
        if (Code == 0 || Code == 11) {
          EXPECT_TRUE(DataDurable) << "a stored call whose rename is not durable";
        }
        // Only a rewrite in place whose old bytes could not be put back
        // leaves a file neither old nor new, and then the run says so.
        if (!SaysDamaged) {
          EXPECT_EQ(Tail(Data), Tail(Stored ? NewData : S.OldData))
              << "the " << (Stored ? "old" : "new") << " data file";
        }
        // A display is the old or the new one; after a data file that could
        // not be read (10), the one drawn from what the run counted, whole.
        // After 0 it is the new one, durable; a failed sync of its folder
        // apart from the data file's ends with 11.
        std::string Screen = ReadFile(L.Screen);
        if (!SaysDamaged) {
          EXPECT_TRUE(Screen == "the old screen\r\n" || Screen == NewScreen ||
                      (Code == 10 && IsWholeDisplay(Screen)))
              << "a torn display";
        }
        if (Code == 0) {
          EXPECT_TRUE(Screen == NewScreen && ScreenDurable) << "exit 0 without the new display";
        }
        if (Code == 160 && !DataDurable) ++Unsynced[0];
        if (Code == 11 && !ScreenDurable) ++Unsynced[1];
        if (S.ScreenTwoNames) {
          EXPECT_TRUE(Screen == ReadFile(L.ScreenFolder + "/second-screen"))
              << "the display's names part";
        }
        if (S.TwoNames) {
          EXPECT_TRUE(Data == ReadFile(L.DataFolder + "/second-name"))
              << "the data file's names part";
        } else {
          EXPECT_LE(NamesOf(L.Data), 1u) << "a second name of the data file";
        }
        // Within the tries, the old bytes always go back.
        EXPECT_TRUE(M == kAndThreeMore || !SaysDamaged) << Console;
        if (M == kRenamesRefused) ++RefusedRuns;
        if (M == kNoReplaceRefused) ++FallbackRuns;
        if (SaysDamaged) ++Damaged;
        // A temporary file whose removal failed too (where renames are
        // refused, every run removes one) may stand, one for each file at
        // most; the next run clears it.
        std::size_t Left = TempsLeft(Dir, S);
        EXPECT_LE(Left, M == kAlone || M == kShort || M == kNoReplaceRefused ? 0u : 2u)
            << "temporary files left";
        EXPECT_EQ(OpenDescriptors(), Before) << "a descriptor left open";
        CloseStrays(Before);
        if (Left > 0) {
          EXPECT_EQ(RunWith(Plan{}, S.Program, Words), 0);
          CloseStrays(Before);
          EXPECT_EQ(TempsLeft(Dir, S), 0u) << "after a clean run";
        }
      }
    }
  }
  // The fourth way reaches the putting back itself, past its tries.
  EXPECT_GT(Damaged, 0);
  EXPECT_GT(RefusedRuns, 0);
  EXPECT_GT(FallbackRuns, 0);
  // Both folders' syncs were failed after the call was stored.
  EXPECT_GT(Unsynced[0], 0);
  EXPECT_GT(Unsynced[1], 0);
  StdinFrom.clear();
  // Every kind of call in the table was failed, by at least one run.
  std::string Told = "Runs that failed each kind of call:\n";
  for (const char* Kind : kKinds) {
    Told += "  " + std::string(Kind) + std::string(20 - std::strlen(Kind), ' ') +
            std::to_string(RunsFailing[Kind]) + "\n";
    EXPECT_GT(RunsFailing[Kind], 0) << Kind << " was never failed";
  }
  std::cout << Told;
}

// A first save on a file system without RENAME_NOREPLACE links its new
// file to the name; where the temporary name then cannot be removed, it is
// a second name of the live data file, and the next run removes it under
// its lock: the file has one name again, and saves go by a new file.
TEST(SyscallFaults, AFallbackFirstSaveLeavesNoSecondNameOfTheDataFile) {
  TempDir Dir, Again;
  for (const TempDir* D : {&Dir, &Again}) WriteFile(*D / "lu", LastUserRecord(1993, 3, 15, 14, 45));
  auto Words = [](const TempDir& D) {
    return std::vector<std::string>{D / "lu", D / "out", D / "CORVELIN.DAT"};
  };
  const std::vector<std::string> Before = OpenDescriptors();
  Plan NoRemoval;
  NoRemoval.NoReplaceRefused = true;
  NoRemoval.UnlinksFail = true;
  ASSERT_EQ(RunWith(NoRemoval, RunCorvelin, Words(Dir)), 0);
  EXPECT_EQ(NamesOf(Dir / "CORVELIN.DAT"), 2u) << "the fallback was not reached";
  CloseStrays(Before);
  struct stat First {}, Later {};
  ASSERT_EQ(stat((Dir / "CORVELIN.DAT").c_str(), &First), 0);
  for (int Run = 2; Run <= 3; ++Run) {
    SCOPED_TRACE(Run);
    ASSERT_EQ(RunWith(Plan{}, RunCorvelin, Words(Dir)), 0);
    CloseStrays(Before);
    ASSERT_EQ(stat((Dir / "CORVELIN.DAT").c_str(), &Later), 0);
    EXPECT_EQ(Later.st_nlink, 1u) << "a second name of the data file stays";
    EXPECT_NE(Later.st_ino, First.st_ino) << "saved in place, not by a new file";
    First = Later;
    EXPECT_EQ((std::vector<std::string>{"CORVELIN.DAT", "lu", "out"}), ListDir(Dir.Path));
  }
  // The three calls are all counted, as by three runs with nothing failed
  // (the block's start is the clock's).
  for (int Run = 0; Run < 3; ++Run) ASSERT_EQ(RunWith(Plan{}, RunCorvelin, Words(Again)), 0);
  CloseStrays(Before);
  EXPECT_EQ(ReadFile(Dir / "CORVELIN.DAT").substr(4), ReadFile(Again / "CORVELIN.DAT").substr(4));
}

}  // namespace
