#include "tests/e2e_util.h"

#include <dirent.h>
#include <png.h>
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
#include <thread>
#include <chrono>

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

// A run as another user loads only what that user may reach, and the build
// folder may lie under a private one (a clone in `mktemp -d`, mode 0700):
// the program and each library it preloads are copied into the run's own
// scratch folder under /tmp, which every user may pass through.  Without
// the copy the loader would ignore a preloaded library, and the run would
// go on without its faults or its held clock.
std::string ReachableCopy(const TempDir& Scratch, const std::string& Path, mode_t Mode) {
  std::string Copy = Scratch / std::filesystem::path(Path).filename().string();
  std::filesystem::copy_file(Path, Copy, std::filesystem::copy_options::overwrite_existing);
  chmod(Copy.c_str(), Mode);
  chmod(Scratch.Path.c_str(), 0711);
  return Copy;
}

// The settings a run gets on top of the harness's own environment; a run
// as another user gets its preloaded libraries from Scratch.
std::vector<std::string> RunEnvironment(const RunOptions& Options, const TempDir& Scratch,
                                        bool AnotherUser) {
  std::vector<std::string> Env = Options.Env;
  std::vector<std::string> Libraries;
  if (!Options.FakeTime.empty()) {
    Env.push_back("FAKETIME=" + Options.FakeTime);
    Libraries.push_back(FakeTimeLibrary());
  }
  std::istringstream Listed(Options.Preload);
  for (std::string Library; std::getline(Listed, Library, ':');) Libraries.push_back(Library);
  std::string Preload;
  for (const std::string& Library : Libraries) {
    if (Library.empty()) continue;
    Preload += (Preload.empty() ? "" : ":") +
               (AnotherUser ? ReachableCopy(Scratch, Library, 0644) : Library);
  }
  if (!Preload.empty()) Env.push_back("LD_PRELOAD=" + Preload);
  return Env;
}

// The loader's line for a preloaded library it could not load, or "".
std::string IgnoredPreload(const std::string& Err) {
  std::size_t At = Err.find("cannot be preloaded");
  if (At == std::string::npos) return "";
  std::size_t Begin = Err.rfind('\n', At);
  Begin = Begin == std::string::npos ? 0 : Begin + 1;
  return Err.substr(Begin, Err.find('\n', At) - Begin);
}
}  // namespace


void Start(Running& R, const std::string& Dir, const std::string& Program,
           const std::vector<std::string>& Args, const RunOptions& Options) {
  std::string InPath = R.Scratch / "stdin";
  WriteFile(InPath, Options.Stdin);
  std::string Exe = BinPath(Program);
  RunOptions User = Options;
  if (User.AsNobody) User.Uid = User.Gid = 65534;
  if (User.Uid >= 0) Exe = ReachableCopy(R.Scratch, Exe, 0755);
  std::vector<std::string> Copies = Args;
  std::vector<char*> Argv{Exe.data()};
  for (std::string& A : Copies) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  std::vector<std::string> Env = RunEnvironment(Options, R.Scratch, User.Uid >= 0);

  R.Pid = fork();
  if (R.Pid != 0) return;
  int In = open(InPath.c_str(), O_RDONLY);
  std::string OutPath = Options.StdoutTo.empty() ? R.Scratch / "stdout" : Options.StdoutTo;
  int Out = open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int Err = open((R.Scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (In < 0 || Out < 0 || Err < 0 || chdir(Dir.c_str()) != 0) _exit(127);
  if (Options.Umask >= 0) umask(static_cast<mode_t>(Options.Umask));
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
  if (!Options.TracePath.empty() || !Options.Inject.empty()) {
    Front = {"strace", "-f", "-qq", "-o",
             Options.TracePath.empty() ? "/dev/null" : Options.TracePath, "-e",
             "trace=open,openat,write,pwrite64,fsync,fdatasync,syncfs,rename,renameat,"
             "renameat2,linkat,unlinkat,ftruncate,exit_group"};
    if (Options.TraceFdPaths) Front.push_back("-y");
    for (const std::string& Fault : Options.Inject)
      Front.insert(Front.end(), {"-e", "inject=" + Fault});
  }
  if (User.Uid >= 0) {
    std::string Groups;
    for (int G : User.Groups) Groups += (Groups.empty() ? "" : ",") + std::to_string(G);
    Front.insert(Front.end(), {"setpriv", "--reuid=" + std::to_string(User.Uid),
                               "--regid=" + std::to_string(User.Gid),
                               Groups.empty() ? "--clear-groups" : "--groups=" + Groups});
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
  Result.Out = ReadFile(R.Scratch / "stdout");
  Result.Err = ReadFile(R.Scratch / "stderr");
  // A run without the library its test preloads tries nothing the test
  // meant: its counts and codes would be judged as if it had.
  std::string Ignored = IgnoredPreload(Result.Err);
  if (!Ignored.empty())
    ADD_FAILURE() << "the run went without a library its test preloads, so what it did "
                     "says nothing of what the test tries:\n  " << Ignored;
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

void RunFolderCase(const std::string& Program, const FolderCase& C) {
  SCOPED_TRACE(C.Name);
  TempDir Dir;
  for (const auto& [Name, Bytes] : C.Before) {
    if (Bytes == kFolder)
      mkdir((Dir / Name).c_str(), 0755);
    else
      WriteFile(Dir / Name, Bytes);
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
    EXPECT_TRUE(SameBytes(Bytes, ReadFile(Dir / Name))) << Name;
  }
  EXPECT_EQ(Names, ListDir(Dir.Path)) << "stray or missing files";
}

std::string NormalRunLines(const std::string& Data, const std::string& LastUser,
                           const std::string& Output) {
  return "Reading data file `" + Data + "'\nReading lastuser.bbs file `" + LastUser +
         "'\nWriting data file `" + Data + "'\nWriting output file `" + Output + "'\n\n";
}

int OpenPipeOnceRead(const std::string& Path) {
  for (int Try = 0; Try < 2000; ++Try) {
    int Fd = open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd >= 0) {
      fcntl(Fd, F_SETFL, 0);
      return Fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

void FeedPipe(const std::string& Path, const std::string& Bytes) {
  int Fd = OpenPipeOnceRead(Path);
  if (Fd < 0) {
    ADD_FAILURE() << "nobody opened the pipe";
    return;
  }
  EXPECT_EQ(static_cast<ssize_t>(Bytes.size()), write(Fd, Bytes.data(), Bytes.size()));
  close(Fd);
}

bool StillRunning(const Running& R) {
  std::string Stat = ReadFile("/proc/" + std::to_string(R.Pid) + "/stat");
  std::size_t Paren = Stat.rfind(')');
  return Paren != std::string::npos && Paren + 2 < Stat.size() && Stat[Paren + 2] != 'Z';
}

std::string ManyDays(int Days) {
  std::string Bytes;
  Bytes.reserve(static_cast<std::size_t>(Days) * 20);
  for (int I = 0; I < Days; ++I) {
    Bytes += LE32(PackedDay(1980 + I / 372 % 128, 1 + I / 31 % 12, 1 + I % 31)) +
             LE16(static_cast<std::uint16_t>(I % 8)) + std::string(10, '\0') +
             LE32(I + 1 == Days ? 0 : static_cast<std::uint32_t>(I + 2));
  }
  return Bytes;
}

std::string Picture::At(std::uint32_t X, std::uint32_t Y) const {
  if (X >= Width || Y >= Height) return "outside";
  const std::uint8_t* P = &Rgb[(static_cast<std::size_t>(Y) * Width + X) * 3];
  char Hex[8];
  std::snprintf(Hex, sizeof Hex, "#%02X%02X%02X", P[0], P[1], P[2]);
  return Hex;
}

std::size_t Picture::PixelsOf(std::uint32_t Colour) const {
  std::size_t N = 0;
  for (std::size_t I = 0; I + 2 < Rgb.size(); I += 3)
    N += (static_cast<std::uint32_t>(Rgb[I]) << 16 | Rgb[I + 1] << 8 | Rgb[I + 2]) == Colour;
  return N;
}

bool ReadPng(const std::string& Path, Picture& Out) {
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&Image, Path.c_str())) return false;
  Image.format = PNG_FORMAT_RGB;
  Out.Width = Image.width;
  Out.Height = Image.height;
  Out.Rgb.resize(PNG_IMAGE_SIZE(Image));
  return png_image_finish_read(&Image, nullptr, Out.Rgb.data(), 0, nullptr) != 0;
}
