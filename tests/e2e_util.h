// Helpers for tests that run the real programs in a scratch folder and
// compare the bytes they leave behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RunResult {
  int ExitCode = -1;  // 128 + signal number when a signal ended it
  std::string Out, Err;
};

// A fresh folder under /tmp, removed with everything in it afterwards.
struct TempDir {
  std::string Path;
  TempDir();
  ~TempDir();
  std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
};

std::string BinPath(const std::string& Program);

// Whether a command is on the PATH.
bool HaveCommand(const std::string& Name);

// faketime's preload library, or "" when it is not installed.  Tests that
// hold the clock need it; without it they are skipped.
std::string FakeTimeLibrary();
bool HaveFakeTime();
#define REQUIRE_FAKETIME() \
  if (!HaveFakeTime()) GTEST_SKIP() << "faketime is not installed (apt-get install faketime)"


struct RunOptions {
  std::string Stdin;
  std::string FakeTime;     // a moment to hold the clock at, "YYYY-MM-DD hh:mm:ss"
  std::string Preload;      // libraries to preload besides faketime's, ':'-separated
  long FileSizeLimit = -1;  // bytes, as "ulimit -f" sets it; -1 for none
  bool AsNobody = false;    // run as an ordinary user, whom permissions stop
  std::vector<std::string> Env;  // NAME=VALUE settings added for the run
  // A node of a board that runs as an ordinary user: the run is started
  // through `setpriv --reuid --regid --groups`.  -1: the test's own user.
  int Uid = -1, Gid = -1;
  std::vector<int> Groups;
  bool CloseStdin = false, CloseStdout = false;
  std::string StdoutTo;     // a file for standard output instead of the capture
  int TimeoutSeconds = 120; // a run that hangs is killed (SIGALRM) instead of the test
};

// Options for a run as the user Uid with primary group Gid and Groups.
RunOptions AsUser(int Uid, int Gid, std::vector<int> Groups = {});

// A program of this project started in a folder; its output goes to files
// of its own until Wait collects it.
struct Running {
  int Pid = -1;
  TempDir Scratch;
};

void Start(Running& R, const std::string& Dir, const std::string& Program,
           const std::vector<std::string>& Args, const RunOptions& Options = {});
RunResult Wait(Running& R);

// Runs a program to its end and collects its standard output, standard
// error and exit code.
RunResult RunIn(const std::string& Dir, const std::string& Program,
                const std::vector<std::string>& Args, const RunOptions& Options = {});

std::string ReadBytes(const std::string& Path);
void WriteBytes(const std::string& Path, const std::string& Bytes);
bool Exists(const std::string& Path);
// Names in Dir, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& Dir);

// A last-caller record as the board writes it: date word then time word at
// offset 192, Struct_Len at 161, Size bytes in all.
std::string LastUserRecord(int Year, int Month, int Day, int Hour, int Min, int Sec = 0,
                           int StructLen = 12, std::size_t Size = 240);

// Midnight of a day as a DOS packed date/time: the date word in the high
// half (year - 1980, month, day; no field is checked), the time word 0.
std::uint32_t PackedDay(int Year, int Month, int Day);

std::string LE16(std::uint16_t V);
std::string LE32(std::uint32_t V);

// Compares two byte strings; on a difference names the first differing
// offset and shows a few bytes of hex on each side.
::testing::AssertionResult SameBytes(const std::string& Expected, const std::string& Actual);

// The console lines of a completed run after the banner, both programs'.
std::string NormalRunLines(const std::string& Data, const std::string& LastUser,
                           const std::string& Output);

// A run in a scratch folder described as a table row: the files there
// before, the words, and what the run must print, return and leave.
inline const char kAbsent[] = "<absent>";  // as a file's content: no such file
inline const char kFolder[] = "<folder>";  // as a file's content: a folder

struct FolderCase {
  const char* Name;
  std::map<std::string, std::string> Before;
  std::vector<std::string> Args;
  int ExitCode;
  std::string Out;
  std::map<std::string, std::string> After;  // the whole folder afterwards
  std::string Err = "";
  std::vector<std::string> ReadOnly = {};  // files of Before to chmod 0444
  RunOptions Options = {};
};

void RunFolderCase(const std::string& Program, const FolderCase& C);
