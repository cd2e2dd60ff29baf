#include "program/run.h"

#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "maximus/maximus.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/runerror.h"
#include "program/version.h"
#include "strman/strman.h"

namespace {

// Statistics hold NUL bytes practically always (in a day's time half, the
// high bytes of its counters or its link slot; in the high bytes of a
// block's counters), and the display files both programs write, like any
// text, never do.
bool HoldsStatistics(const std::string& Name) {
  // Nothing is read through a link that another user planted; the display
  // is not written through it either.
  std::string Target, Untrusted;
  if (!ResolveTrusted(Name, Target, Untrusted)) return false;
  int Fd = OpenNoWait(Target, O_RDONLY);
  if (Fd < 0) return false;
  struct stat St {};
  bool Holds = false;
  if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) &&
      (St.st_size >= static_cast<off_t>(kCallsBlockSize) ||
       (St.st_size > 0 && St.st_size % static_cast<off_t>(kStatsSize) == 0))) {
    char Head[kCallsBlockSize];
    ssize_t N = pread(Fd, Head, sizeof Head, 0);
    Holds = N > 0 && std::memchr(Head, 0, static_cast<std::size_t>(N)) != nullptr;
  }
  close(Fd);
  return Holds;
}

const char kRunTimeErrorsHelp[] =
    "  101  a write failed: disk full, file too large, quota\n"
    "  2, 3, 4, 5, 103, 150, 160, 161, 162, 203\n"
    "       other run-time errors, numbered as on DOS: file or path not found,\n"
    "       too many open files, access denied, file not open, read-only file\n"
    "       system, device write or read fault, other failure, out of memory\n"
    "  255  interrupted\n"
    "\n"
    "Environment:\n"
    "  BBSGRAPH_LOCK_WAIT  seconds to wait while another run holds the data file\n"
    "                      (60 when unset); then the run changes nothing and\n"
    "                      ends with 10\n";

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

std::string Quoted(const std::string& Name) { return "`" + Upper(Name) + "'"; }

void PrintBanner(const std::string& Banner, const std::string& Copyright) {
  ConsoleLine("");
  ConsoleLine(Banner);
  ConsoleLine(Copyright);
  ConsoleLine("");
}

int EndEarly(const std::string& Message, int ExitCode) {
  ConsoleLine(Message);
  ConsoleLine("");
  return ExitCode;
}

void SweepDisplayTemps(const std::string& Output) {
  std::string Target, Untrusted;
  if (!Output.empty() && ResolveTrusted(Output, Target, Untrusted)) SweepStaleTemps(Target);
}

std::string UntrustedLink(const std::string& Link) {
  return "Not following link " + Quoted(Link) + ": it belongs to another user!";
}

bool OutputHoldsStatistics(const std::string& Output, const std::string& DataName,
                           const std::string& LastUserName) {
  if (Output.empty()) return false;
  return SameFile(Output, DataName) || SameFile(Output, LastUserName) ||
         HoldsStatistics(Output);
}

int RefuseOutput(const std::string& Output) {
  return EndEarly("Refusing output file " + Quoted(Output) + ": it holds call statistics!",
                  kExitOutputHoldsStats);
}

bool ReadLastCall(const std::string& Name, std::uint32_t& LuDate) {
  File LastUserFile;
  LastUserFile.Name = Name;
  if (!GetUserBbsLength(LastUserFile)) return false;
  ConsoleLine("Reading lastuser.bbs file " + Quoted(Name));
  UserBbsRec UBR;
  bool Whole = GetUserBbsRec(LastUserFile, UBR);
  CloseFile(LastUserFile, "ReadLastCall");
  LuDate = UBR.LuDate;
  return Whole;
}

std::string StayedLocked(const std::string& Name) {
  return "Data file " + Quoted(Name) + " stayed locked by another run; this call was not stored!";
}

bool SaveData(DataFile& D, const std::string& Name, const std::string& CannotSave,
              const char* Where, const std::function<void(DataFile&)>& CountAgain) {
  if (!BeginSave(D, Where)) {
    ConsoleLine(CannotSave);
    return false;
  }
  ConsoleLine("Writing data file " + Quoted(Name));
  while (FinishSave(D, Where) == SaveEnd::Raced) {
    // Another node made the first file meanwhile: count into it, under its
    // lock.
    DataOpen Made = OpenDataFile(D, Name, false);
    if (Made == DataOpen::Untrusted) ConsoleLine(UntrustedLink(D.Untrusted));
    if (Made != DataOpen::Opened) {
      ConsoleLine(Made == DataOpen::StayedLocked ? StayedLocked(Name) : CannotSave);
      return false;
    }
    CountAgain(D);
    if (!BeginSave(D, Where)) RunError(kErrAccessDenied, Where);
  }
  return true;
}

bool OpenDisplayFile(OutFile& F, const std::string& Name) {
  int Err = 0;
  // DOS wrote through 2048 bytes; blocks of 64 KiB cost a display of
  // millions of lines a thirty-second of the system calls.
  if (!CreateAnew(F, Name, 64 * 1024, Err)) {
    if (!F.Untrusted.empty()) ConsoleLine(UntrustedLink(F.Untrusted));
    ConsoleLine("Unable to create output file " + Quoted(Name) + "!");
    return false;
  }
  ConsoleLine("Writing output file " + Quoted(Name));
  return true;
}

void CloseDisplayFile(OutFile& F) { Commit(F, "WriteBbsFile"); }

bool WriteDisplayFile(const std::string& Name, const std::string& Bytes) {
  OutFile BbsFile;
  if (!OpenDisplayFile(BbsFile, Name)) return false;
  WriteOut(BbsFile, Bytes, "WriteBbsFile");
  CloseDisplayFile(BbsFile);
  return true;
}

int Outcome(bool Stored, bool Shown) {
  if (!Stored) return kExitNotStored;
  return Shown ? 0 : kExitNoDisplay;
}
