#include "tests/e2e_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
  char Template[] = "/tmp/bbsgraph-test-XXXXXX";
  Path = mkdtemp(Template);
}

TempDir::~TempDir() {
  std::error_code Ignored;
  // A test may have taken the write bits away; give them back to clean up.
  std::filesystem::permissions(Path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, Ignored);
  std::filesystem::remove_all(Path, Ignored);
}

std::string BinPath(const std::string& Program) {
  return std::string(BBS_BIN_DIR) + "/" + Program;
}

namespace {
// faketime's library makes a shared-memory pair named after the process and
// removes it only when main returns, so a program that stops through a
// run-time error or a signal leaves the pair behind.  The library itself
// copes with a stale pair (its wrapper program does not, which is why the
// clock is held without it); the harness still clears what its child left,
// so that test runs do not fill /dev/shm.
void RemoveClockLeftovers(int Pid) {
  std::string Id = std::to_string(Pid);
  unlink(("/dev/shm/faketime_shm_" + Id).c_str());
  unlink(("/dev/shm/sem.faketime_sem_" + Id).c_str());
}

// The settings a run gets on top of the harness's own environment.
std::vector<std::string> RunEnvironment(const RunOptions& Options) {
  std::vector<std::string> Env = Options.Env;
  std::string Preload = Options.Preload;
  if (!Options.FakeTime.empty()) {
    Env.push_back("FAKETIME=" + Options.FakeTime);
    Preload = FakeTimeLibrary() + (Preload.empty() ? "" : ":" + Preload);
  }
  if (!Preload.empty()) Env.push_back("LD_PRELOAD=" + Preload);
  return Env;
}
}  // namespace


void Start(Running& R, const std::string& Dir, const std::string& Program,
           const std::vector<std::string>& Args, const RunOptions& Options) {
  std::string InPath = R.Scratch / "stdin";
  WriteBytes(InPath, Options.Stdin);
  std::string Exe = BinPath(Program);
  RunOptions User = Options;
  if (User.AsNobody) User.Uid = User.Gid = 65534;
  if (User.Uid >= 0) {
    // The build folder may lie where an ordinary user cannot reach it.
    std::filesystem::copy_file(Exe, R.Scratch / Program);
    Exe = R.Scratch / Program;
    chmod(R.Scratch.Path.c_str(), 0711);
    chmod(Exe.c_str(), 0755);
  }
  std::vector<std::string> Copies = Args;
  std::vector<char*> Argv{Exe.data()};
  for (std::string& A : Copies) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  std::vector<std::string> Env = RunEnvironment(Options);

  R.Pid = fork();
  if (R.Pid != 0) return;
  int In = open(InPath.c_str(), O_RDONLY);
  std::string OutPath = Options.StdoutTo.empty() ? R.Scratch / "stdout" : Options.StdoutTo;
  int Out = open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int Err = open((R.Scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (In < 0 || Out < 0 || Err < 0 || chdir(Dir.c_str()) != 0) _exit(127);
  if (Options.FileSizeLimit >= 0) {
    rlimit Limit{static_cast<rlim_t>(Options.FileSizeLimit),
                 static_cast<rlim_t>(Options.FileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &Limit);
  }
  for (std::string& Setting : Env) putenv(Setting.data());
  dup2(In, 0);
  dup2(Out, 1);
  dup2(Err, 2);
  if (Options.CloseStdin) close(0);
  if (Options.CloseStdout) close(1);
  // The alarm outlives exec: a run that hangs ends with 128 + SIGALRM.
  alarm(static_cast<unsigned>(Options.TimeoutSeconds));
  std::vector<std::string> Front;
  if (User.Uid >= 0) {
    std::string Groups;
    for (int G : User.Groups) Groups += (Groups.empty() ? "" : ",") + std::to_string(G);
    Front = {"setpriv", "--reuid=" + std::to_string(User.Uid),
             "--regid=" + std::to_string(User.Gid),
             Groups.empty() ? "--clear-groups" : "--groups=" + Groups};
  }
  // BBS_TEST_WRAPPER (for instance "valgrind -q --error-exitcode=99") runs
  // every program under a checker.
  std::istringstream Wrapper(getenv("BBS_TEST_WRAPPER") ? getenv("BBS_TEST_WRAPPER") : "");
  for (std::string Word; Wrapper >> Word;) Front.push_back(Word);
  std::vector<char*> Command;
  for (std::string& Word : Front) Command.push_back(Word.data());
  Command.insert(Command.end(), Argv.begin(), Argv.end());
  execvp(Command.front(), Command.data());
  _exit(127);
}

bool HaveCommand(const std::string& Name) {
  return std::system(("command -v " + Name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string FakeTimeLibrary() {
  for (const char* Pattern : {"/usr/lib/*/faketime/libfaketime.so.1",
                              "/usr/lib/faketime/libfaketime.so.1"}) {
    glob_t Found{};
    bool Any = glob(Pattern, 0, nullptr, &Found) == 0;
    std::string Lib = Any ? Found.gl_pathv[0] : "";
    globfree(&Found);
    if (Any) return Lib;
  }
  return "";
}

bool HaveFakeTime() { return !FakeTimeLibrary().empty(); }


RunResult Wait(Running& R) {
  int Status = 0;
  waitpid(R.Pid, &Status, 0);
  RemoveClockLeftovers(R.Pid);
  RunResult Result;
  Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  Result.Out = ReadBytes(R.Scratch / "stdout");
  Result.Err = ReadBytes(R.Scratch / "stderr");
  return Result;
}

RunOptions AsUser(int Uid, int Gid, std::vector<int> Groups) {
  RunOptions O;
  O.Uid = Uid;
  O.Gid = Gid;
  O.Groups = std::move(Groups);
  return O;
}

RunResult RunIn(const std::string& Dir, const std::string& Program,
                const std::vector<std::string>& Args, const RunOptions& Options) {
  Running R;
  Start(R, Dir, Program, Args, Options);
  return Wait(R);
}

std::string ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

void WriteBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

bool Exists(const std::string& Path) { return access(Path.c_str(), F_OK) == 0; }

std::vector<std::string> ListDir(const std::string& Dir) {
  std::vector<std::string> Names;
  for (const auto& E : std::filesystem::directory_iterator(Dir))
    Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

std::string LE16(std::uint16_t V) {
  return std::string{static_cast<char>(V & 0xFF), static_cast<char>(V >> 8)};
}

std::string LE32(std::uint32_t V) {
  return LE16(static_cast<std::uint16_t>(V)) + LE16(static_cast<std::uint16_t>(V >> 16));
}

std::uint32_t PackedDay(int Year, int Month, int Day) {
  return static_cast<std::uint32_t>((Year - 1980) * 512 + Month * 32 + Day) << 16;
}

std::string LastUserRecord(int Year, int Month, int Day, int Hour, int Min, int Sec,
                           int StructLen, std::size_t Size) {
  std::string Rec(Size, '\0');
  Rec.replace(0, 9, "Test User");
  Rec[161] = static_cast<char>(StructLen);
  auto Date = static_cast<std::uint16_t>(PackedDay(Year, Month, Day) >> 16);
  auto Time = static_cast<std::uint16_t>(Hour * 2048 + Min * 32 + Sec / 2);
  Rec.replace(192, 4, LE16(Date) + LE16(Time));
  return Rec;
}

static std::string HexAround(const std::string& S, std::size_t At) {
  std::size_t From = At < 8 ? 0 : At - 8;
  std::size_t To = std::min(S.size(), At + 8);
  std::string Hex;
  char Buf[4];
  for (std::size_t I = From; I < To; ++I) {
    std::snprintf(Buf, sizeof Buf, I == At ? "[%02X" : " %02X",
                  static_cast<unsigned char>(S[I]));
    Hex += Buf;
    if (I == At) Hex += "]";
  }
  return Hex;
}

::testing::AssertionResult SameBytes(const std::string& Expected, const std::string& Actual) {
  if (Expected == Actual) return ::testing::AssertionSuccess();
  std::size_t At = 0;
  while (At < Expected.size() && At < Actual.size() && Expected[At] == Actual[At]) ++At;
  return ::testing::AssertionFailure()
         << "bytes differ at offset " << At << " (expected " << Expected.size()
         << " bytes, got " << Actual.size() << ")\n  expected:" << HexAround(Expected, At)
         << "\n  actual:  " << HexAround(Actual, At);
}

void RunFolderCase(const std::string& Program, const FolderCase& C) {
  SCOPED_TRACE(C.Name);
  TempDir Dir;
  for (const auto& [Name, Bytes] : C.Before) {
    if (Bytes == kFolder)
      mkdir((Dir / Name).c_str(), 0755);
    else
      WriteBytes(Dir / Name, Bytes);
  }
  for (const std::string& Name : C.ReadOnly) chmod((Dir / Name).c_str(), 0444);
  RunResult R = RunIn(Dir.Path, Program, C.Args, C.Options);
  EXPECT_EQ(C.ExitCode, R.ExitCode);
  EXPECT_EQ(C.Out, R.Out);
  EXPECT_TRUE(SameBytes(C.Err, R.Err));
  std::vector<std::string> Names;
  for (const auto& [Name, Bytes] : C.After) {
    if (Bytes == kAbsent) {
      EXPECT_FALSE(Exists(Dir / Name)) << Name;
      continue;
    }
    Names.push_back(Name);
    if (Bytes == kFolder) continue;
    EXPECT_TRUE(SameBytes(Bytes, ReadBytes(Dir / Name))) << Name;
  }
  EXPECT_EQ(Names, ListDir(Dir.Path)) << "stray or missing files";
}

std::string NormalRunLines(const std::string& Data, const std::string& LastUser,
                           const std::string& Output) {
  return "Reading data file `" + Data + "'\nReading lastuser.bbs file `" + LastUser +
         "'\nWriting data file `" + Data + "'\nWriting output file `" + Output + "'\n\n";
}
