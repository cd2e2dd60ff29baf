// What each program answers on its command line: --help and --version, and
// the errors of the two helpers, each with its exit code and a message that
// names what is wrong.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e_util.h"
#include "tests/expected.h"

namespace {

TEST(CommandLine, HelpAndVersion) {
  struct Case {
    const char* Program;
    std::vector<std::string> MustSay;  // words the full usage cannot leave out
  } Cases[] = {
      {"branthol",
       {"Usage: BRANTHOL <lastuser.bbs> <output_file> [datafile] [/COMPRESSED] [/DAYS:n]",
        "BRANTHOL.DAT", "standard input", "standard output", "\n  0 ", "\n  2 ", "\n  3 ",
        "\n  10 ", "\n  11 ", "\n  12 ", "\n  100 ", "\n  101 ", "\n  255 ", "162"}},
      {"corvelin",
       {"Usage: CORVELIN <lastusxx.bbs> <output_file> [datafile]", "CORVELIN.DAT",
        "standard input", "standard output", "\n  0 ", "\n  1 ", "\n  10 ", "\n  11 ", "\n  12 ",
        "\n  100 ", "\n  101 ", "\n  255 ", "162"}},
      {"bbsview", {"Usage: bbsview", "--plain", "--colour", "--html", "--png=PICTURE",
                   "--no-pauses", "standard input", "Exit status: 0"}},
      {"makelastuser", {"Usage: makelastuser", "--struct-len=N", "YYYY-MM-DD", "HH:MM[:SS]",
                        "NAME", "Exit status: 0"}},
      {"makecallers", {"Usage: makecallers", "--append", "--many=N", "LOGON[,LOGOFF[,TASK[,CALLS]]]",
                       "Exit status: 0"}},
      {"callstats", {"Usage: callstats", "report", "audit", "import"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Program);
    TempDir Dir;
    RunResult Help = RunIn(Dir.Path, C.Program, {"--help"});
    EXPECT_EQ(0, Help.ExitCode);
    EXPECT_EQ("", Help.Err);
    for (const std::string& Words : C.MustSay)
      EXPECT_NE(std::string::npos, Help.Out.find(Words)) << Words << "\n" << Help.Out;
    RunResult Version = RunIn(Dir.Path, C.Program, {"--version"});
    EXPECT_EQ(0, Version.ExitCode);
    EXPECT_EQ(std::string(C.Program) + " (bbsgraph) 2.40\n", Version.Out);
    EXPECT_TRUE(ListDir(Dir.Path).empty()) << "a question made a file";
  }
}

// For the graphing utilities only a command line of exactly that one word
// asks: anywhere else the word is a name, and one word alone still shows the
// banner and the usage line, as it always did.
TEST(CommandLine, HelpAmongOtherWordsIsAName) {
  TempDir Dir;
  RunResult R = RunIn(Dir.Path, "branthol", {"--help", "out"});
  EXPECT_EQ(3, R.ExitCode);
  EXPECT_EQ(expected::BrantholBanner +
                "Reading data file `BRANTHOL.DAT'\n"
                "Unable to open lastuser.bbs file `--HELP' or invalid format!\n\n",
            R.Out);
  R = RunIn(Dir.Path, "corvelin", {"-h"});
  EXPECT_EQ(0, R.ExitCode);
  EXPECT_EQ(expected::CorvelinBanner +
                "Usage: CORVELIN <lastusxx.bbs> <output_file> [datafile]\n\n",
            R.Out);
}

struct ErrorCase {
  const char* Name;
  std::vector<std::string> Args;
  int ExitCode;
  std::string Says;  // on standard error
};

void RunErrorCases(const char* Program, const std::vector<ErrorCase>& Cases) {
  for (const ErrorCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    mkdir((Dir / "board").c_str(), 0755);
    WriteFile(Dir / "screen.bbs", "\x0C" "Calls\r\n");
    RunResult R = RunIn(Dir.Path, Program, C.Args);
    EXPECT_EQ(C.ExitCode, R.ExitCode);
    EXPECT_NE(std::string::npos, R.Err.find(C.Says)) << R.Err;
    EXPECT_EQ("", R.Out);
  }
}

TEST(CommandLine, BbsviewErrors) {
  RunErrorCases(
      "bbsview",
      {
          {"a folder", {"board"}, 1, "bbsview: cannot read board: Is a directory"},
          {"a missing file", {"nothere.bbs"}, 1, "bbsview: cannot read nothere.bbs: No such file"},
          {"a picture in a missing folder", {"--png=no/such/x.png", "screen.bbs"}, 1,
           "bbsview: cannot write no/such/x.png: No such file or directory"},
          {"two kinds of output", {"--html", "--png", "x.png", "screen.bbs"}, 2,
           "bbsview: --html and --png cannot be used together"},
          {"text and colour", {"--plain", "--colour", "screen.bbs"}, 2,
           "--plain and --colour cannot be used together"},
          {"an unknown option", {"--bright", "screen.bbs"}, 2, "unknown option '--bright'"},
          {"a picture without a name", {"screen.bbs", "--png"}, 2, "option '--png' needs a value"},
          {"two files", {"screen.bbs", "screen.bbs"}, 2, "only one FILE may be given"},
      });
}

TEST(CommandLine, BbsviewEmptyInputHasNothingToDraw) {
  TempDir Dir;
  RunResult R = RunIn(Dir.Path, "bbsview", {"--png=x.png"});
  if (R.Err.find("without libansilove") != std::string::npos)
    GTEST_SKIP() << "bbsview was built without libansilove";
  EXPECT_EQ(1, R.ExitCode);
  EXPECT_NE(std::string::npos, R.Err.find("cannot write x.png: the display file shows nothing"))
      << R.Err;
  EXPECT_FALSE(Exists(Dir / "x.png"));
}

TEST(CommandLine, MakelastuserErrors) {
  RunErrorCases(
      "makelastuser",
      {
          {"too few words", {"lu.bbs", "2026-12-16"}, 2, "FILE, a date and a time are needed"},
          {"month and day out of range", {"lu.bbs", "2026-13-40", "25:99"}, 2,
           "month 13 is not 1 to 12"},
          {"day out of range", {"lu.bbs", "2026-12-40", "12:00"}, 2, "day 40 is not 1 to 31"},
          {"year before the packed dates", {"lu.bbs", "1979-12-31", "12:00"}, 2,
           "year 1979 is not 1980 to 2107"},
          {"minute out of range", {"lu.bbs", "2026-12-16", "25:99"}, 2,
           "minute 99 is not 0 to 59"},
          {"not a date", {"lu.bbs", "16.12.2026", "12:00"}, 2,
           "'16.12.2026' is not a date of the form YYYY-MM-DD"},
          {"stated length too large", {"--struct-len=256", "lu.bbs", "2026-12-16", "12:00"}, 2,
           "--struct-len '256' is not 0 to 255"},
          {"a name longer than the record holds",
           {"lu.bbs", "2026-12-16", "12:00", std::string(36, 'N')}, 2,
           "is 36 characters; the record holds at most 35"},
          {"a folder that is not there", {"no/such/lu.bbs", "2026-12-16", "12:00"}, 1,
           "cannot write no/such/lu.bbs: No such file or directory"},
      });
}

TEST(CommandLine, MakecallersErrors) {
  RunErrorCases(
      "makecallers",
      {
          {"no log", {}, 2, "a LOG is needed"},
          {"an unknown option", {"--bright", "c.log"}, 2, "unknown option '--bright'"},
          {"a count without its number", {"c.log", "--many"}, 2, "option '--many' needs a value"},
          {"a count that is not a number", {"--many=ten", "--from=2026-12-16", "c.log"}, 2,
           "--many 'ten' is not a number of calls"},
          {"a negative count", {"--many=-1", "--from=2026-12-16", "c.log"}, 2,
           "--many '-1' is not a number of calls"},
          {"a count without its first moment", {"--many=3", "c.log"}, 2,
           "--many needs --from=YYYY-MM-DD and no CALL"},
          {"a first moment without a count", {"--from=2026-12-16", "c.log", "2026-12-16"}, 2,
           "--from is the first of the --many calls"},
          {"a moment that does not exist", {"c.log", "2026-02-30T10:00:00"}, 2,
           "'2026-02-30T10:00:00' is not LOGON[,LOGOFF[,TASK[,CALLS]]]"},
          {"a folder that is not there", {"no/such/c.log", "2026-12-16"}, 1,
           "cannot write no/such/c.log: No such file or directory"},
      });
}

TEST(CommandLine, MakelastuserWritesTheRecord) {
  TempDir Dir;
  RunResult R = RunIn(Dir.Path, "makelastuser",
                      {"--struct-len=23", "lu.bbs", "1993-01-01", "14:30", "Test User"});
  ASSERT_EQ(0, R.ExitCode) << R.Err;
  EXPECT_TRUE(SameBytes(LastUserRecord(1993, 1, 1, 14, 30, 0, 23, 460), ReadFile(Dir / "lu.bbs")));
}

// The web page of a display file stays a few times its size: one element
// for each run of cells drawn alike.
TEST(CommandLine, HtmlPageIsAFewTimesTheDisplayFile) {
  TempDir Dir;
  std::string Days;
  for (int D = 1; D <= 21; ++D)
    Days += expected::Record(PackedDay(2026, 11, D),
                             {D % 3, D % 2, 1 + D % 4, 2 + D % 5, 3 + D % 7, 5 + D % 6},
                             D == 21 ? 0 : static_cast<std::uint32_t>(D + 1));
  WriteFile(Dir / "BRANTHOL.DAT", Days);
  WriteFile(Dir / "lu", LastUserRecord(2026, 11, 21, 21, 15));
  ASSERT_EQ(0, RunIn(Dir.Path, "branthol", {"lu", "branthol.bbs"}).ExitCode);
  WriteFile(Dir / "corvelin.bbs", expected::CorvelinFirstCall());
  for (const char* Display : {"branthol.bbs", "corvelin.bbs"}) {
    SCOPED_TRACE(Display);
    RunResult R = RunIn(Dir.Path, "bbsview", {"--html", "--no-pauses", Display});
    ASSERT_EQ(0, R.ExitCode) << R.Err;
    std::size_t Size = ReadFile(Dir / Display).size();
    EXPECT_LE(R.Out.size(), 5 * Size) << "a page of " << R.Out.size() << " bytes for " << Size;
    EXPECT_NE(std::string::npos, R.Out.find(std::string("<title>") + Display + ": Calls/"));
    EXPECT_EQ(std::string::npos, R.Out.find("wait for Enter"));
  }
}

// Runs the example after-call step with Words for the board in Dir (its
// folder and the programs' PATH set, standard error to Dir/stderr.txt, no
// system-log socket unless Dir has one), and returns its standard output
// and then "exit N".  Programs is the folder it finds the programs in.
// StartAfterCallStep starts it and leaves it running; AfterCallStepSaid
// waits for its end.
FILE* StartAfterCallStep(const std::string& Dir, const std::string& Words,
                         const std::string& Programs = BBS_BIN_DIR) {
  std::string Command = "cd " + Dir + " && PATH=" + Programs + ":$PATH MAX_HOME=" + Dir +
                        " BBSGRAPH_LOG_SOCKET=" + Dir + "/no-socket sh " + SOURCE_DIR +
                        "/examples/after-call.sh " + Words + " 2>stderr.txt; echo exit $?";
  return popen(Command.c_str(), "r");
}

std::string AfterCallStepSaid(FILE* Shell) {
  if (!Shell) return "no shell";
  char Line[256] = {0};
  std::string Said;
  while (fgets(Line, sizeof Line, Shell)) Said += Line;
  pclose(Shell);
  return Said;
}

std::string AfterCallStep(const std::string& Dir, const std::string& Words,
                          const std::string& Programs = BBS_BIN_DIR) {
  return AfterCallStepSaid(StartAfterCallStep(Dir, Words, Programs));
}

// Writes a stand-in for Program into the folder Programs: a shell script
// of Body.
void StandIn(const std::string& Programs, const std::string& Program, const std::string& Body) {
  std::string Path = Programs + "/" + Program;
  WriteFile(Path, "#!/bin/sh\n" + Body + "\n");
  chmod(Path.c_str(), 0755);
}

// The failure log's lines, each without its date and time.
std::vector<std::string> LoggedLines(const std::string& Log) {
  std::vector<std::string> Lines;
  std::size_t At = 0;
  for (std::size_t End; (End = Log.find('\n', At)) != std::string::npos; At = End + 1) {
    std::string Line = Log.substr(At, End - At);
    std::size_t Words = Line.find("bbsgraph: ");
    Lines.push_back(Words == std::string::npos ? Line : Line.substr(Words));
  }
  return Lines;
}

// The example after-call step counts the call in both graphs and logs a
// run that did not end cleanly.
TEST(CommandLine, ExampleAfterCallStepCountsAndLogs) {
  TempDir Dir;
  for (const char* Folder : {"stats", "misc"}) mkdir((Dir / Folder).c_str(), 0775);
  WriteFile(Dir / "lastus01.bbs", LastUserRecord(2026, 12, 16, 21, 15));
  WriteFile(Dir / "misc/hours.bbs", "an old screen");
  chmod((Dir / "misc/hours.bbs").c_str(), 0444);  // CORVELIN's display cannot be made
  // A machine with no system-log socket: the log goes to the statistics
  // folder, which the nodes may write, and to standard error, not to a
  // logger that loses it.
  EXPECT_EQ("exit 0\n", AfterCallStep(Dir.Path, "1"));
  EXPECT_EQ(20u, ReadFile(Dir / "stats/branthol.dat").size());
  EXPECT_EQ(196u, ReadFile(Dir / "stats/corvelin.dat").size());
  EXPECT_NE(std::string::npos, ReadFile(Dir / "misc/calls.bbs").find("12-16-26"));
  std::string Log = ReadFile(Dir / "stats/bbsgraph.log");
  EXPECT_FALSE(Exists(Dir / "bbsgraph.log"));
  EXPECT_NE(std::string::npos,
            Log.find("node 01: corvelin ended with 11: the display file could not be created"))
      << Log;
  EXPECT_EQ(std::string::npos, Log.find("branthol")) << Log;
  EXPECT_NE(std::string::npos, ReadFile(Dir / "stderr.txt").find("corvelin ended with 11"));

  // A missing or mistyped node runs nothing: it would count another node's
  // last caller, or none.  Nor does a word after it: a --check put last
  // would count the last call again.
  for (const char* Node : {"", "x1", "1x", "1 --check", "1 2"}) {
    TempDir Empty;
    EXPECT_EQ("exit 2\n", AfterCallStep(Empty.Path, Node)) << Node;
    EXPECT_EQ(ReadFile(Empty / "stderr.txt"),
              "usage: after-call.sh [--check] NODE (the node's number, as in lastus01.bbs)\n");
    EXPECT_EQ(ListDir(Empty.Path), (std::vector<std::string>{"stderr.txt"})) << Node;
  }

  // --check tries both programs' setup for the node, and changes nothing.
  TempDir Board;
  mkdir((Board / "stats").c_str(), 0);  // no display folder yet
  chmod((Board / "stats").c_str(), 02775);
  WriteFile(Board / "lastus01.bbs", LastUserRecord(2026, 12, 16, 21, 15));
  std::string Out = AfterCallStep(Board.Path, "--check 1");
  EXPECT_EQ(0u, Out.find("branthol:\nProblem: the display folder")) << Out;
  EXPECT_NE(std::string::npos, Out.find("corvelin:\nProblem: the display folder")) << Out;
  // Then the step's own: where failures go, and a caller log not made yet.
  EXPECT_NE(std::string::npos,
            Out.find("after-call.sh:\nFailures will be logged to " + Board.Path +
                     "/stats/bbsgraph.log and standard error (there is no system-log socket at " +
                     Board.Path + "/no-socket).\n"))
      << Out;
  EXPECT_NE(std::string::npos,
            Out.find("For the other nodes: the caller log " + Board.Path +
                     "/callers.bbs is not there yet"))
      << Out;
  EXPECT_NE(std::string::npos, Out.find("exit 14\n")) << Out;
  EXPECT_EQ(ListDir(Board.Path), (std::vector<std::string>{"lastus01.bbs", "stats", "stderr.txt"}));
  EXPECT_TRUE(ListDir(Board / "stats").empty());
}

// What the step logs of a run that did not end cleanly: each code the
// programs give, with its meaning; a run that a signal ended, by the
// signal's name, where its code (128 + the signal's number) is none the
// programs give; the shell's own codes; and the program's last two lines
// that say something, each once, one space apart.  Stand-ins for BRANTHOL
// end as each row says.
TEST(CommandLine, ExampleAfterCallStepTellsEachEnd) {
  struct Case {
    const char* Name;
    std::string Body;    // the stand-in's shell script
    std::string Logged;  // the whole log line, from "bbsgraph: " on
  } Cases[] = {
      {"a termination signal", "kill -TERM $$",
       "bbsgraph: node 01: branthol ended with 143: killed by signal TERM: the call may not be "
       "stored (callstats audit tells)"},
      {"a kill", "kill -KILL $$",
       "bbsgraph: node 01: branthol ended with 137: killed by signal KILL: the call may not be "
       "stored (callstats audit tells)"},
      {"a hangup", "kill -HUP $$",
       "bbsgraph: node 01: branthol ended with 129: killed by signal HUP: the call may not be "
       "stored (callstats audit tells)"},
      // 128 + a signal's number, and the programs' own run-time errors.
      {"run-time error 150", "exit 150",
       "bbsgraph: node 01: branthol ended with 150: run-time error 150: read-only file system"},
      {"run-time error 160", "exit 160",
       "bbsgraph: node 01: branthol ended with 160: run-time error 160: device write fault"},
      {"run-time error 161", "exit 161",
       "bbsgraph: node 01: branthol ended with 161: run-time error 161: device read fault"},
      {"run-time error 162", "exit 162",
       "bbsgraph: node 01: branthol ended with 162: run-time error 162: a failure of the system"},
      {"run-time error 203", "exit 203",
       "bbsgraph: node 01: branthol ended with 203: run-time error 203: out of memory"},
      {"interrupted", "exit 255", "bbsgraph: node 01: branthol ended with 255: interrupted"},
      {"run-time error 5", "exit 5",
       "bbsgraph: node 01: branthol ended with 5: run-time error 5: access denied"},
      // What the shell says of a program it could not run.
      {"not found", "exit 127",
       "bbsgraph: node 01: branthol ended with 127: it was not found (is its folder in PATH?)"},
      // Codes that neither program gives, nor a signal.
      {"an unknown code", "exit 99",
       "bbsgraph: node 01: branthol ended with 99: exit code 99, which neither program gives"},
      {"past every signal", "exit 200",
       "bbsgraph: node 01: branthol ended with 200: exit code 200, which neither program gives"},
      // A program's lines, blank ones among them.
      {"blank lines in the output",
       "printf '\\nBRANTHOL banner\\n\\nFata error creating data file `X'\"'\"'!\\n\\n'; exit 2",
       "bbsgraph: node 01: branthol ended with 2: the data file can be neither opened nor "
       "created: BRANTHOL banner Fata error creating data file `X'!"},
      {"nothing said", "exit 12",
       "bbsgraph: node 01: branthol ended with 12: a file was refused: the display file holds "
       "call statistics, or the data file text (names swapped?)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Board;
    for (const char* Folder : {"stats", "misc", "programs"}) mkdir((Board / Folder).c_str(), 0775);
    StandIn(Board / "programs", "branthol", C.Body);
    StandIn(Board / "programs", "corvelin", "exit 0");
    EXPECT_EQ("exit 0\n", AfterCallStep(Board.Path, "1", Board / "programs"));
    EXPECT_EQ(LoggedLines(ReadFile(Board / "stats/bbsgraph.log")),
              std::vector<std::string>{C.Logged});
  }
}

// The real BRANTHOL, ended by SIGTERM before it stored its call: held on a
// last-caller file that is a pipe not yet fed, it holds the data file's
// lock with the data loaded when the signal comes.  The step logs the
// signal, and the data file is the old one.
TEST(CommandLine, ExampleAfterCallStepLogsARunEndedBySignal) {
  TempDir Board;
  for (const char* Folder : {"stats", "misc", "programs"}) mkdir((Board / Folder).c_str(), 0775);
  const std::string Days = expected::Record(PackedDay(2026, 12, 15), {1, 0, 2, 0, 3, 0}, 0);
  WriteFile(Board / "stats/branthol.dat", Days);
  ASSERT_EQ(0, mkfifo((Board / "lastus01.bbs").c_str(), 0600));
  // The stand-in becomes the real program: exec keeps its process number.
  StandIn(Board / "programs", "branthol",
          "echo $$ > " + Board / "branthol.pid" + "\nexec " + BinPath("branthol") + " \"$@\"");
  StandIn(Board / "programs", "corvelin", "exit 0");
  FILE* Step = StartAfterCallStep(Board.Path, "1", Board / "programs");
  ASSERT_NE(nullptr, Step);
  int Writer = OpenPipeOnceRead(Board / "lastus01.bbs");
  ASSERT_GE(Writer, 0) << "BRANTHOL never opened its last-caller file";
  pid_t Branthol = static_cast<pid_t>(std::stol(ReadFile(Board / "branthol.pid")));
  ASSERT_EQ(0, kill(Branthol, SIGTERM));
  close(Writer);
  EXPECT_EQ("exit 0\n", AfterCallStepSaid(Step));
  std::vector<std::string> Logged = LoggedLines(ReadFile(Board / "stats/bbsgraph.log"));
  ASSERT_EQ(1u, Logged.size());
  EXPECT_EQ(0u, Logged[0].find("bbsgraph: node 01: branthol ended with 143: killed by signal "
                               "TERM: the call may not be stored (callstats audit tells)"))
      << Logged[0];
  EXPECT_TRUE(SameBytes(Days, ReadFile(Board / "stats/branthol.dat")));
}

// The step's --check passes the programs' check codes on: 14 where either
// says its run would not count or show (or ends with anything but 0 or
// 15), else 15 where either names what would hurt another node or the
// step's own checks find a log a node cannot append to, else 0.  Stand-ins
// for the programs end with the codes of each row.
TEST(CommandLine, ExampleAfterCallCheckPassesTheProgramsCodesOn) {
  struct Case {
    int Branthol, Corvelin;
    bool CallerLog;  // else the caller log is not there yet, which hurts other nodes
    int Step;
  } Cases[] = {
      {0, 0, true, 0},    {15, 0, true, 15},   {0, 15, true, 15},  {15, 15, true, 15},
      {14, 0, true, 14},  {0, 14, true, 14},   {15, 14, true, 14}, {0, 2, true, 14},
      {100, 0, true, 14}, {0, 0, false, 15},   {15, 0, false, 15}, {14, 15, false, 14},
  };
  TempDir Board;
  mkdir((Board / "stats").c_str(), 0);
  chmod((Board / "stats").c_str(), 02775);
  mkdir((Board / "programs").c_str(), 0755);
  for (const Case& C : Cases) {
    std::string Row = std::to_string(C.Branthol) + ", " + std::to_string(C.Corvelin) +
                      (C.CallerLog ? "" : ", no caller log");
    SCOPED_TRACE(Row);
    for (auto [Program, Code] : {std::pair{"branthol", C.Branthol}, {"corvelin", C.Corvelin}}) {
      std::string StandIn = Board / ("programs/" + std::string(Program));
      WriteFile(StandIn, "#!/bin/sh\necho \"$1 ended with " + std::to_string(Code) +
                             "\"\nexit " + std::to_string(Code) + "\n");
      chmod(StandIn.c_str(), 0755);
    }
    unlink((Board / "callers.bbs").c_str());
    if (C.CallerLog) {
      WriteFile(Board / "callers.bbs", "");
      chmod((Board / "callers.bbs").c_str(), 0664);
    }
    std::string Out = AfterCallStep(Board.Path, "--check 1", Board / "programs");
    EXPECT_NE(std::string::npos, Out.find("branthol:\n--check ended with " +
                                          std::to_string(C.Branthol) + "\ncorvelin:\n"))
        << Out;
    EXPECT_NE(std::string::npos, Out.find("exit " + std::to_string(C.Step) + "\n")) << Out;
  }
}

}  // namespace

namespace {

// A picture goes only where a picture may: never over a file that is not a
// PNG picture (a display file, when --png took its name), nor over the
// display file shown.
TEST(CommandLine, BbsviewNeverWritesAPictureOverOtherFiles) {
  TempDir Dir;
  const std::string Screen = "\x0C\x16\x01\x0F" "Calls\r\n";
  WriteFile(Dir / "calls.bbs", Screen);
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::string Stdin;
    std::string Says;
  } Cases[] = {
      {"--png took the display file's name", {"--png", "calls.bbs"}, "hi",
       "will not write the picture over calls.bbs: it is not a PNG picture"},
      {"the picture is the display file", {"--png=calls.bbs", "calls.bbs"}, "",
       "will not write the picture over calls.bbs: it is the display file being shown"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    RunOptions O;
    O.Stdin = C.Stdin;
    RunResult R = RunIn(Dir.Path, "bbsview", C.Args, O);
    EXPECT_EQ(1, R.ExitCode);
    EXPECT_NE(std::string::npos, R.Err.find(C.Says)) << R.Err;
    EXPECT_EQ(Screen, ReadFile(Dir / "calls.bbs"));
  }
  RunResult R = RunIn(Dir.Path, "bbsview", {"--png=calls.png", "calls.bbs"});
  if (R.Err.find("without libansilove") != std::string::npos)
    GTEST_SKIP() << "bbsview was built without libansilove";
  ASSERT_EQ(0, R.ExitCode) << R.Err;
  // A picture it made before is a picture: drawn over again.
  EXPECT_EQ(0, RunIn(Dir.Path, "bbsview", {"--png=calls.png", "calls.bbs"}).ExitCode);
  // A link at the picture's name is replaced by the new picture, never
  // written through: the picture it led to stays as it was.
  const std::string Other = ReadFile(Dir / "calls.png");
  ASSERT_EQ(0, rename((Dir / "calls.png").c_str(), (Dir / "other.png").c_str()));
  ASSERT_EQ(0, symlink("other.png", (Dir / "calls.png").c_str()));
  WriteFile(Dir / "calls.bbs", "\x0C\x16\x01\x0E" "Other calls\r\n");
  ASSERT_EQ(0, RunIn(Dir.Path, "bbsview", {"--png=calls.png", "calls.bbs"}).ExitCode);
  struct stat St {};
  ASSERT_EQ(0, lstat((Dir / "calls.png").c_str(), &St));
  EXPECT_TRUE(S_ISREG(St.st_mode)) << "the link was written through";
  EXPECT_EQ(Other, ReadFile(Dir / "other.png"));
  EXPECT_NE(Other, ReadFile(Dir / "calls.png"));
}

// NO_COLOR turns off the colours a terminal would get; --colour still
// asks for them.  The program runs on a terminal of its own (script).
// What bbsview writes when it runs on a terminal of its own (script).
std::string BbsviewOnTerminal(const TempDir& Dir, const std::string& Env,
                              const std::string& Words) {
  std::string Command = "cd " + Dir.Path + " && " + Env + " script -qc '" + BinPath("bbsview") +
                        " " + Words + "' /dev/null";
  std::string Out;
  FILE* Shell = popen(Command.c_str(), "r");
  char Buf[256];
  for (std::size_t N; (N = fread(Buf, 1, sizeof Buf, Shell)) > 0;) Out.append(Buf, N);
  pclose(Shell);
  return Out;
}

TEST(CommandLine, BbsviewHonoursNoColorOnATerminal) {
  if (!HaveCommand("script")) GTEST_SKIP() << "script is not installed";
  TempDir Dir;
  WriteFile(Dir / "f.bbs", "\x16\x01\x0C" "Red\r\n");
  auto OnTerminal = [&](const std::string& Env, const std::string& Option) {
    return BbsviewOnTerminal(Dir, Env, Option + " f.bbs");
  };
  EXPECT_NE(std::string::npos, OnTerminal("", "").find("\x1b[")) << "no colour on a terminal";
  EXPECT_EQ("Red\r\n", OnTerminal("NO_COLOR=1", ""));
  EXPECT_NE(std::string::npos, OnTerminal("NO_COLOR=1", "--colour").find("\x1b["));
  EXPECT_NE(std::string::npos, OnTerminal("NO_COLOR=", "").find("\x1b[")) << "empty is unset";
}

// On a terminal, where standard input is no display file, "--png FILE"
// leaves no FILE: the message says that --png took it, and how to write it.
TEST(CommandLine, BbsviewSaysWhenPngTookTheOnlyName) {
  if (!HaveCommand("script")) GTEST_SKIP() << "script is not installed";
  TempDir Dir;
  const std::string Screen = "\x0C\x16\x01\x0F" "Calls\r\n";
  WriteFile(Dir / "calls.bbs", Screen);
  std::string Out = BbsviewOnTerminal(Dir, "", "--png calls.bbs");
  EXPECT_NE(std::string::npos,
            Out.find("--png took 'calls.bbs' as the picture's name, and no FILE is left: "
                     "write --png=PICTURE FILE"))
      << Out;
  EXPECT_EQ(Screen, ReadFile(Dir / "calls.bbs"));
}

// --rows=24 shows BRANTHOL's display as a caller with 24 rows sees it: up
// to 15 days the whole display is one screen; past them the board pauses
// before the end.
TEST(CommandLine, BbsviewRowsShowsTheScreensACallerSees) {
  for (int Days : {15, 16}) {
    SCOPED_TRACE(Days);
    TempDir Dir;
    std::string Data;
    for (int D = 1; D <= Days; ++D)
      Data += expected::Record(PackedDay(2026, 11, D), {1, 0, 0, 0, 0, 0},
                               D == Days ? 0 : static_cast<std::uint32_t>(D + 1));
    WriteFile(Dir / "BRANTHOL.DAT", Data);
    WriteFile(Dir / "lu", LastUserRecord(2026, 11, Days, 1, 0));
    ASSERT_EQ(0, RunIn(Dir.Path, "branthol", {"lu", "calls.bbs"}).ExitCode);
    RunResult R = RunIn(Dir.Path, "bbsview", {"--plain", "--rows=24", "calls.bbs"});
    ASSERT_EQ(0, R.ExitCode) << R.Err;
    std::size_t FirstWait = R.Out.find("wait for Enter");
    ASSERT_NE(std::string::npos, FirstWait) << R.Out;
    std::string FirstScreen = R.Out.substr(0, FirstWait);
    EXPECT_NE(std::string::npos, FirstScreen.find("Calls/Day"));
    if (Days == 16) {  // as the board: 23 rows, then its prompt on row 24
      EXPECT_EQ(23, std::count(FirstScreen.begin(), FirstScreen.end(), '\n')) << FirstScreen;
    }
    if (Days == 15) {  // fifteen days fit whole, the credit under the graph too
      EXPECT_NE(std::string::npos, FirstScreen.find("Created by Branthol")) << FirstScreen;
    }
  }
}

// Fifteen days keep BRANTHOL's graph on one 24-row screen, one row to
// spare, while no more than one day's line wraps: a line of 80 characters
// or more (date, blank, bars, blank, total) takes two rows.  Each row of
// the table draws 15 days, Busy of them with Counts, and says whether the
// busy days' lines wrap and whether the whole graph is on the first screen
// of bbsview's caller.  BRANTHOL's check says so beforehand, in a note
// whose fix, done, keeps the graph on one screen.
TEST(CommandLine, BusyDaysWrapAsTheReadmeSays) {
  struct Case {
    const char* Name;
    std::vector<int> Counts;
    int Busy;
    bool Compressed;
    int WrappedRows;  // rows the busy days' lines take beyond one each
    bool OneScreen;
  } Cases[] = {
      {"67 calls", {0, 0, 67, 0, 0, 0}, 2, false, 0, true},
      {"68 calls on one day", {0, 0, 68, 0, 0, 0}, 1, false, 1, true},
      {"68 calls on two days", {0, 0, 68, 0, 0, 0}, 2, false, 2, false},
      {"68 calls compressed", {0, 0, 68, 0, 0, 0}, 2, true, 0, true},
      {"127 calls compressed, five odd counts", {1, 1, 1, 1, 1, 122}, 2, true, 0, true},
      {"128 calls compressed, six odd counts", {1, 1, 1, 1, 1, 123}, 2, true, 2, false},
      {"128 calls compressed, no odd count", {0, 0, 0, 0, 0, 128}, 2, true, 0, true},
      {"132 calls compressed, no odd count", {0, 0, 0, 0, 0, 132}, 2, true, 0, true},
      {"133 calls compressed", {0, 0, 0, 0, 0, 133}, 2, true, 2, false},
      // 213 columns: three rows each, and halved still two.
      {"200 calls on five days", {0, 0, 0, 0, 0, 200}, 5, false, 10, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    std::string Data;
    for (int D = 1; D <= 15; ++D)
      Data += expected::Record(PackedDay(2026, 11, D),
                               D < 15 - C.Busy ? std::vector<int>{1, 0, 0, 0, 0, 0}
                               : D < 15        ? C.Counts
                                               : std::vector<int>{0, 0, 0, 0, 0, 0},
                               D == 15 ? 0 : static_cast<std::uint32_t>(D + 1));
    WriteFile(Dir / "lu", LastUserRecord(2026, 11, 15, 1, 0));
    // A run with Switches on the data file; the display's rows, and whether
    // the first screen holds the whole graph.
    auto Drawn = [&](std::vector<std::string> Switches, std::size_t& Rows) {
      WriteFile(Dir / "BRANTHOL.DAT", Data);
      Switches.insert(Switches.begin(), {"lu", "calls.bbs", "BRANTHOL.DAT"});
      EXPECT_EQ(0, RunIn(Dir.Path, "branthol", Switches).ExitCode);
      RunResult Whole = RunIn(Dir.Path, "bbsview", {"--plain", "--no-pauses", "calls.bbs"});
      Rows = static_cast<std::size_t>(std::count(Whole.Out.begin(), Whole.Out.end(), '\n'));
      RunResult Screens = RunIn(Dir.Path, "bbsview", {"--plain", "--rows=24", "calls.bbs"});
      EXPECT_EQ(0, Screens.ExitCode) << Screens.Err;
      return Screens.Out.substr(0, Screens.Out.find("wait for Enter")).find("Created by Branthol") !=
             std::string::npos;
    };
    std::vector<std::string> Switches{"/DAYS:15"};
    if (C.Compressed) Switches.push_back("/COMPRESSED");
    WriteFile(Dir / "BRANTHOL.DAT", Data);
    std::vector<std::string> Checked{"--check", "lu", "calls.bbs", "BRANTHOL.DAT"};
    Checked.insert(Checked.end(), Switches.begin(), Switches.end());
    std::string Said = RunIn(Dir.Path, "branthol", Checked).Out;
    std::size_t Rows = 0;
    EXPECT_EQ(C.OneScreen, Drawn(Switches, Rows));
    EXPECT_EQ(static_cast<std::size_t>(22 + C.WrappedRows), Rows);
    std::size_t Note = Said.find("Note: the display drawn from the data file as it stands would take " +
                                 std::to_string(Rows) + " rows");
    EXPECT_EQ(C.OneScreen, Note == std::string::npos) << Said;
    if (Note == std::string::npos) continue;
    // The note's fix, done.
    std::string Fix = Said.substr(Said.find("Fix: ", Note));
    Fix = Fix.substr(0, Fix.find('\n'));
    if (Fix.find("Fix: add /COMPRESSED") == 0) Switches.push_back("/COMPRESSED");
    if (std::size_t Days = Fix.find("/DAYS:"); Days != std::string::npos)
      Switches[0] = Fix.substr(Days, Fix.find(' ', Days) - Days);
    EXPECT_NE(std::vector<std::string>({"/DAYS:15"}), Switches) << Fix;
    EXPECT_TRUE(Drawn(Switches, Rows)) << Fix;
  }
}

}  // namespace

// A setting that is ignored, and an option that is a file's name, are said
// in words: silence once meant a minute's wait nobody asked for.
TEST(CommandLine, IgnoredSettingsAndOptionSlipsAreSaid) {
  TempDir Dir;
  for (const char* Value : {"abc", "-5", "1.5", "1000000", "0", "86400"}) {
    SCOPED_TRACE(Value);
    RunOptions O;
    O.Env = {std::string("BBSGRAPH_LOCK_WAIT=") + Value};
    const std::string Ignored = std::string("Ignoring BBSGRAPH_LOCK_WAIT `") + Value +
                                "': not a whole number of seconds from 0 to 86400; waiting 60 "
                                "seconds for a lock\n";
    bool Taken = std::string(Value) == "0" || std::string(Value) == "86400";
    for (const char* Program : {"branthol", "corvelin"}) {
      RunResult R = RunIn(Dir.Path, Program, {"nothere", "out", "stats.dat"}, O);
      EXPECT_EQ(Taken, R.Out.find(Ignored) == std::string::npos) << Program << R.Out;
    }
    RunResult R = RunIn(Dir.Path, "callstats", {"show", "nothere.dat"}, O);
    EXPECT_EQ(Taken, R.Err.find("callstats: ignoring BBSGRAPH_LOCK_WAIT '" + std::string(Value) +
                                "'") == std::string::npos)
        << R.Err;
  }
  RunResult R = RunIn(Dir.Path, "callstats", {"show", "-x.DAT"});
  EXPECT_EQ(R.ExitCode, 2);
  EXPECT_NE(R.Err.find("callstats: unknown option '-x.DAT' (a FILE whose name begins with - goes "
                       "after --: callstats show -- -x.DAT)"),
            std::string::npos)
      << R.Err;
}
