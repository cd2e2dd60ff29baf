// Helpers for tests that run the real programs in a scratch folder and
// compare the bytes they leave behind.
#pragma once

#include <gtest/gtest.h>

#include "tests/testlib.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RunResult {
  int ExitCode = -1;  // 128 + signal number when a signal ended it
  std::string Out, Err;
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
  int Umask = -1;           // the run's umask; -1: the test's own
  bool AsNobody = false;    // run as an ordinary user, whom permissions stop
  std::vector<std::string> Env;  // NAME=VALUE settings added for the run
  // A node of a board that runs as an ordinary user: the run is started
  // through `setpriv --reuid --regid --groups`.  -1: the test's own user.
  int Uid = -1, Gid = -1;
  std::vector<int> Groups;
  bool CloseStdin = false, CloseStdout = false;
  std::string StdoutTo;     // a file for standard output instead of the capture
  int TimeoutSeconds = 120; // a run that hangs is killed (SIGALRM) instead of the test
  std::string TracePath;    // strace writes the run's file system calls here
  bool TraceFdPaths = false;  // ... with the path of each descriptor (strace -y)
  // Calls that strace makes fail, each as strace's inject= takes it
  // ("fsync:error=EIO:when=2"): the run is traced, to TracePath if set.
  std::vector<std::string> Inject;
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

// Opens the named pipe Path for writing once a reader has opened it (a run
// that waits for its last caller there): the descriptor, or -1 when nobody
// opened it in ten seconds.
int OpenPipeOnceRead(const std::string& Path);

// Writes Bytes into the pipe Path once a reader has opened it.
void FeedPipe(const std::string& Path, const std::string& Bytes);

// Whether the started program is still running (not yet ended).
bool StillRunning(const Running& R);

// A PNG picture as RGB bytes, and the colour at a pixel as "#RRGGBB".
struct Picture {
  std::uint32_t Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgb;
  std::string At(std::uint32_t X, std::uint32_t Y) const;
  // How many pixels have the colour 0xRRGGBB.
  std::size_t PixelsOf(std::uint32_t Colour) const;
};
bool ReadPng(const std::string& Path, Picture& Out);

// Days calls-per-day records, every one of a different date, linked.
std::string ManyDays(int Days);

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
