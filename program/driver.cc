#include "program/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "maximus/maximus.h"
#include "platform/io.h"
#include "platform/lock.h"
#include "platform/signals.h"
#include "platform/sys.h"
#include "platform/tempfile.h"
#include "program/version.h"
#include "strman/strman.h"

namespace {

const char kRunTimeErrorsHelp[] =
    "  101  a write failed: disk full, file too large, quota\n"
    "  2, 3, 4, 5, 103, 150, 160, 161, 162, 203\n"
    "       other run-time errors, numbered as on DOS: file or path not found,\n"
    "       too many open files, access denied, file not open, read-only file\n"
    "       system, device write or read fault, other failure, out of memory\n"
    "  255  interrupted before the call was stored (after it: 11)\n"
    "0 and 11: the call is stored; any other code: it is not, and the data file\n"
    "is the old one (160 after a failed sync of its folder: renamed, not durable).\n"
    "\n"
    "Environment:\n"
    "  BBSGRAPH_LOCK_WAIT  seconds to wait while another run holds the data file\n"
    "                      (60 when unset); then the run changes nothing and\n"
    "                      ends with 10\n";

// Whether the display file stands where statistics are: a regular file
// that HoldsStatistics; its first bytes are read only where its length is
// one of statistics.
bool StandsOnStatistics(const Walked& Output) {
  // Nothing is read through a link that another user planted; the display
  // is not written through it either.
  if (!Output.Trusted) return false;
  int Fd = -1;
  if (OpenNoWaitIn(Output.Folder, Output.Last, O_RDONLY | O_NOFOLLOW, Fd) != 0) return false;
  struct stat St {};
  bool Holds = false;
  if (Sys.FStat(Fd, &St) == 0 && S_ISREG(St.st_mode) &&
      StatisticsLength(static_cast<std::uint64_t>(St.st_size)))
    Holds = HoldsStatistics(static_cast<std::uint64_t>(St.st_size), HeadOf(Fd));
  Sys.Close(Fd);
  return Holds;
}

void PrintBanner(const ProgramRun& P) {
  ConsoleLine("");
  ConsoleLine(P.Banner);
  ConsoleLine(P.Copyright);
  ConsoleLine("");
}

// Prints Message and the empty line that ends a run early; returns ExitCode.
int EndEarly(const std::string& Message, int ExitCode) {
  ConsoleLine(Message);
  ConsoleLine("");
  return ExitCode;
}

std::string UntrustedLink(const std::string& Link) {
  return "Not following link " + Quoted(Link) + ": it belongs to another user!";
}

// A display or other text given as the data file (two names swapped on the
// after-call line) is neither loaded nor saved over.
std::string DataTextRefused(const std::string& Name) {
  return "Refusing data file " + Quoted(Name) + ": it holds text, not statistics!";
}

std::string StayedLocked(const std::string& Name) {
  return "Data file " + Quoted(Name) + " stayed locked by another run; this call was not stored!";
}

// Removes what a killed run left of the display file, once the run holds
// the lock: then the next run clears it even when it is killed itself
// before it reaches its display.
void SweepDisplayTemps(const Walked& Output) {
  if (!Output.Name.empty() && Output.Trusted) SweepStaleTemps(Output.Folder, Output.Last);
}

struct Saved {
  bool Stored = false;
  Failure Fail;
};

// Prints "Writing data file `NAME'" and writes the working copy, or prints
// CannotSave and leaves the old file when no file can be made for the save.
// Where a first save finds that another node made the file meanwhile, the
// file is opened and locked again, loaded, and the call counted into it.
Saved SaveData(const ProgramRun& P, DataFile& D, std::uint32_t LuDate, FolderSync& Syncs) {
  Failure LoadFail;
  auto CountAgain = [&](DataFile& Made) {
    if ((LoadFail = P.Load(Made, true))) return false;
    P.Count(Made, LuDate);
    return true;
  };
  SaveRound Round = SaveGoingRound(
      D, P.DataName, Syncs, P.SaveStep,
      [&] { ConsoleLine("Writing data file " + Quoted(P.DataName)); }, CountAgain);
  switch (Round.Is) {
    case SaveRound::End::Saved: return {true, {}};
    case SaveRound::End::Failed: return {false, Round.Fail};
    case SaveRound::End::NotRedone: return {false, LoadFail};
    case SaveRound::End::CannotStart: break;
    case SaveRound::End::NotReopened:
      if (Round.Reopened == DataOpen::Untrusted) ConsoleLine(UntrustedLink(D.Untrusted));
      if (Round.Reopened == DataOpen::StayedLocked) {
        ConsoleLine(StayedLocked(P.DataName));
        return {};
      }
      break;
  }
  ConsoleLine(P.CannotSave);
  return {};
}

// Creates the display file (standard output for an empty name), written in
// blocks of 64 KiB, and says so; or says that it cannot be created.
bool OpenDisplayFile(OutFile& F, const Walked& Output) {
  // DOS wrote through 2048 bytes; blocks of 64 KiB cost a display of
  // millions of lines a thirty-second of the system calls.
  if (CreateAnew(F, Output, 64 * 1024) != 0) {
    if (!Output.Untrusted.empty()) ConsoleLine(UntrustedLink(Output.Untrusted));
    ConsoleLine("Unable to create output file " + Quoted(Output.Name) + "!");
    return false;
  }
  ConsoleLine("Writing output file " + Quoted(Output.Name));
  return true;
}

int Outcome(bool Stored, bool Shown) {
  if (!Stored) return kExitNotStored;
  return Shown ? 0 : kExitNoDisplay;
}

}  // namespace

bool AnswersHelpOrVersion(const std::vector<std::string>& Words, const char* Program,
                          const char* Help, int& ExitCode) {
  // Only a command line of exactly that one word asks; anywhere else it is
  // a file name, as it always was.
  if (Words.size() != 1 || (Words[0] != "--help" && Words[0] != "--version")) return false;
  if (Words[0] == "--help")
    std::printf("%s%s\nSee %s(1) for the files and how several nodes share them.\n", Help,
                kRunTimeErrorsHelp, Program);
  else
    PrintVersion(Program);
  ExitCode = std::fflush(stdout) == 0 ? 0 : kErrDiskWrite;
  return true;
}

bool IsSwitchWord(const std::string& Word) {
  return Word.size() > 1 && Word[0] == '/' && Word.find('/', 1) == std::string::npos;
}

std::string Quoted(const std::string& Name) { return "`" + Upper(Name) + "'"; }

bool OutputHoldsStatistics(const Walked& Output, const std::string& DataTarget,
                           const Walked& LastUser) {
  if (Output.Name.empty() || !Output.Trusted) return false;
  bool IsLastUser =
      !LastUser.Name.empty() && LastUser.Trusted && SameTarget(Output.Target, LastUser.Target);
  return SameTarget(Output.Target, DataTarget) || IsLastUser || StandsOnStatistics(Output);
}

namespace {

// What a run holds open while it runs.
struct Held {
  DataFile Data;
  FolderSync Syncs;  // the data file's rename, synced before the release
  Walked Output;     // the display's name, walked once for every step
  Walked LastUser;   // the last-caller file's, the same
  OutFile Display;
  FolderSync DisplaySyncs;  // the display's rename, synced with the data's
};

int RunSteps(const ProgramRun& P, Held& H) {
  DataFile& Data = H.Data;
  FolderSync& Syncs = H.Syncs;
  OutFile& Display = H.Display;
  SetConsoleToStderr(P.EnoughWords && P.OutputName.empty());
  PrintBanner(P);
  // Nothing is counted: a usage line that could not be shown says so.
  if (!P.EnoughWords) return EndEarly(P.Usage, ConsoleFailure());
  if (!P.Slip.empty()) return EndEarly(P.Slip, P.SlipExit);
  // A setting that is ignored is said, or the board's operator would wait
  // for a wait that never comes.
  if (std::string Ignored = IgnoredLockWait(); !Ignored.empty())
    ConsoleLine("Ignoring BBSGRAPH_LOCK_WAIT `" + Ignored + "'" +
                ": not a whole number of seconds from 0 to " + std::to_string(kLongestLockWait) +
                "; waiting " + std::to_string(kDefaultLockWait) + " seconds for a lock");

  if (P.ReadingLineFirst) ConsoleLine("Reading data file " + Quoted(P.DataName));
  // Runs on other nodes wait here until this one has written its display.
  DataOpen Opened = OpenDataFile(Data, P.DataName, P.MadeAtOpen);
  if (Opened == DataOpen::StayedLocked) return EndEarly(StayedLocked(P.DataName), kExitNotStored);
  // Without the lock another node's count could be lost: the run stops.
  if (Opened == DataOpen::LockFailed) return EndWithRunTimeError(Data.LockFail.At("LockDataFile"));
  if (Opened == DataOpen::Untrusted) {
    ConsoleLine(UntrustedLink(Data.Untrusted));
    Opened = DataOpen::Refused;  // nothing is made through it
  }
  if (Opened == DataOpen::Refused && P.DataFileNeeded)
    return EndEarly(P.NoDataFile + Quoted(P.DataName) + "!", P.NoDataFileExit);
  if (!P.ReadingLineFirst) ConsoleLine("Reading data file " + Quoted(P.DataName));
  H.Output = WalkName(P.OutputName);
  H.LastUser = WalkName(P.LastUserName);
  // Two names swapped on the after-call line: neither file is touched.
  if (OutputHoldsStatistics(H.Output, Data.Target, H.LastUser))
    return EndEarly("Refusing output file " + Quoted(P.OutputName) +
                        ": it holds call statistics!",
                    kExitOutputHoldsStats);
  if (Opened == DataOpen::Opened && DataHoldsText(Data))
    return EndEarly(DataTextRefused(P.DataName), kExitDataHoldsText);
  SweepDisplayTemps(H.Output);
  if (Failure Fail = P.Load(Data, Opened == DataOpen::Opened)) return EndWithRunTimeError(Fail);

  LastCall Call = ReadLastCall(H.LastUser);
  if (!Call.Untrusted.empty()) ConsoleLine(UntrustedLink(Call.Untrusted));
  if (Call.HeadRead) ConsoleLine("Reading lastuser.bbs file " + Quoted(P.LastUserName));
  if (Call.Is == LastCall::Outcome::Failed) return EndWithRunTimeError(Call.Fail);
  if (Call.Is != LastCall::Outcome::Read)
    return EndEarly(P.BadLastUser + Quoted(P.LastUserName) + " or invalid format!",
                    P.BadLastUserExit);
  P.Count(Data, Call.LuDate);

  // A file that stands there but cannot be opened holds counts this run
  // could not read: it is never replaced by new statistics.
  Saved Save;
  if (Opened == DataOpen::Refused)
    ConsoleLine(P.CannotSave);
  else {
    // An interrupt held back while the save renames or rewrites the file
    // comes in the moment it is kept: it must already say so.
    SetExitOnceSaveKept(kExitNoDisplay);
    Save = SaveData(P, Data, Call.LuDate, Syncs);
    SetExitOnceSaveKept(0);
  }
  if (Save.Fail) return EndWithRunTimeError(Save.Fail, &Syncs);
  // An interrupt from here on leaves the call stored, whatever it leaves of
  // the display.
  if (Save.Stored) SetExitOnSignal(kExitNoDisplay);

  // Whatever befalls the display now, the exit code says whether the call
  // was stored (0 or 11) or not (10): an after-call step that retried a
  // stored call would count it twice.  The run-time error line says what
  // failed, and the old display stays whole.
  bool Shown = OpenDisplayFile(Display, H.Output);
  if (Shown) {
    P.Draw(Data, Display);
    if (Failure Fail = Commit(Display, H.DisplaySyncs)) {
      RunTimeErrorLine(Fail.At("WriteBbsFile"));
      Shown = false;
    }
  }
  // Each folder's sync is charged to the file whose rename it makes
  // durable: the data file's folder to the call (160, its rename not
  // durable), a folder that holds the display's rename alone to the display
  // (11).  Where both were renamed into one folder, its one sync is the
  // data file's.
  int DisplayUnsynced = 0;
  Failure Unsynced = ReleaseDataFile(Data, Syncs, H.DisplaySyncs, DisplayUnsynced);
  if (DisplayUnsynced != 0) {
    RunTimeErrorLine(FailedErrno(DisplayUnsynced, true).At("WriteBbsFile"));
    Shown = false;
  }
  if (Unsynced) return EndWithRunTimeError(Unsynced.At(P.SaveStep));
  ConsoleLine("");
  return Outcome(Save.Stored, Shown);
}

}  // namespace

int RunProgram(const ProgramRun& P) {
  // However the run ends, an exhausted heap included, nothing it opened
  // stays open: the end of its process would let it all go, and so does a
  // run in another's process.  A rewrite in place left half done is put
  // back first.
  struct LetGo {
    Held H;
    ~LetGo() {
      DropOutFile(H.Display);
      LetGoWalked(H.Output);
      LetGoWalked(H.LastUser);
      DropDataFile(H.Data);
      DropRenames(H.Syncs);
      DropRenames(H.DisplaySyncs);
    }
  } Run;
  return RunSteps(P, Run.H);
}
