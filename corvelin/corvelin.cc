#include "corvelin/corvelin.h"

#include <cstdint>

#include "corvelin/bbsfile.h"
#include "corvelin/callsblock.h"
#include "platform/datafile.h"
#include "platform/dostime.h"
#include "platform/failure.h"
#include "program/check.h"
#include "program/driver.h"
#include "strman/calendar.h"

namespace {

const char kDefaultDataFile[] = "CORVELIN.DAT";
const char kCannotSave[] = "Unable to save new stats to data file";

const char kCorvelinHelp[] =
    "Usage: CORVELIN <lastusxx.bbs> <output_file> [datafile]\n"
    "Counts the board's last call in the calls-by-time data file, one counter\n"
    "for each half hour of the day, and writes the calls-by-time display file:\n"
    "a histogram over the 24 hours with the total number of calls, the number\n"
    "of days and the average per day.\n"
    "\n"
    "  lastusxx.bbs  the board's last-caller file (lastuser.bbs on a single\n"
    "                node); \"\" reads it from standard input\n"
    "  output_file   the display file to write; \"\" writes it to standard output\n"
    "                and the console lines to standard error\n"
    "  datafile      the statistics file; CORVELIN.DAT in the current folder\n"
    "                when not given.  Delete it to start counting anew.\n"
    "CORVELIN --check WORDS... goes through a run of WORDS as this user,\n"
    "asking each step what the run asks, and changes nothing: one line for each\n"
    "finding, with its fix; exit 0 when every node's run would count its call\n"
    "and write its display, 14 when this run would not, 15 when this run would\n"
    "but another node's would not.\n"
    "Words after the third are ignored.  A word that begins with / and holds no\n"
    "other / is a switch, never a file: CORVELIN knows none.  Alone on the\n"
    "command line, --help\n"
    "shows this text and --version the version.\n"
    "\n"
    "Exit codes:\n"
    "  0    the call was stored and the display file written; or the usage line\n"
    "  1    the last-caller file cannot be opened or holds less than its record\n"
    "  10   this call was not stored: the data file could not be saved\n"
    "  11   the display file could not be created or written; the call was\n"
    "       stored\n"
    "  12   the display file was refused: it holds call statistics; or the data\n"
    "       file was: it holds text (no NUL byte among its first 196 bytes)\n"
    "  13   a word that begins with / and holds no other / (a switch, which\n"
    "       CORVELIN has none of); nothing was done\n"
    "  100  a file ends too soon: a last-caller file under 240 bytes, a data\n"
    "       file under 196 bytes\n";

// The block stored in the data file, or a new one dated Now when there is
// no file that can be opened.  A file shorter than a block fails with 100.
Failure LoadCalls(DataFile& Data, bool Opened, const DateTime& Now, CallsBlock& Calls) {
  Calls = CallsBlock{};
  Calls.Since = static_cast<std::int32_t>(PackTime(Now));
  if (!Opened) return {};
  if (Failure Fail = LoadFirst(Data, kCallsBlockSize)) return Fail.At("LoadCalls");
  Calls = DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Data.Bytes.data()));
  return {};
}

}  // namespace

int RunCorvelin(const std::vector<std::string>& Line) {
  int Answered = 0;
  if (AnswersHelpOrVersion(Line, "corvelin", kCorvelinHelp, Answered)) return Answered;
  const bool Check = !Line.empty() && Line[0] == "--check";
  const std::vector<std::string> Args(Line.begin() + (Check ? 1 : 0), Line.end());
  ProgramRun P;
  P.Banner = "CORVELIN  Maximus Calls/Time Graphing Utility, Version " + kCorvelinVersion + ".";
  P.Copyright = "Copyright (C) 2026 the CORVELIN authors, free to use and share.";
  P.Usage = "Usage: CORVELIN <lastusxx.bbs> <output_file> [datafile]";
  P.EnoughWords = Args.size() >= 2;
  if (P.EnoughWords) {
    P.LastUserName = Args[0];
    P.OutputName = Args[1];
  }
  // An empty third word names no file; DOS could not pass one at all.
  P.DataName = Args.size() >= 3 && !Args[2].empty() ? Args[2] : kDefaultDataFile;
  // A switch meant for BRANTHOL, or a slip, would name a file at the root.
  for (const std::string& Word : Args)
    if (IsSwitchWord(Word) && P.Slip.empty()) {
      P.Slip = "Unknown switch " + Quoted(Word) + ": CORVELIN takes no switches!";
      P.SlipExit = kExitBadSwitch;
    }
  P.ReadingLineFirst = true;  // before the file is opened, whether or not it exists
  P.BadLastUser = "Fatal error reading lastuser.bbs file ";
  P.BadLastUserExit = kExitCorvelinBadLastUser;
  P.CannotSave = kCannotSave;
  P.SaveStep = "SaveCalls";
  P.LayoutSwitch = "--time";
  // One reading of the clock dates a new block and counts the days shown.
  // A clock that was never set (it reads 1970, or any year a packed date
  // cannot hold) would date a block in 2098 and count tens of thousands of
  // days: the call's own moment, the latest the run knows, stands in for it.
  const DateTime Clock = P.EnoughWords ? ClockNow() : DateTime{};
  const bool ClockSet = InPackedYears(Clock);
  std::uint32_t Now = PackTime(Clock);
  CallsBlock Calls;
  bool NewBlock = false;
  P.Load = [&](DataFile& Data, bool Opened) {
    NewBlock = !Opened;
    return LoadCalls(Data, Opened, Clock, Calls);
  };
  P.Count = [&](DataFile& Data, std::uint32_t LuDate) {
    if (!ClockSet) {
      Now = LuDate;
      if (NewBlock) Calls.Since = static_cast<std::int32_t>(LuDate);
    }
    CountCall(Calls, LuDate);
    ChangeBytes(Data, 0, EncodeCallsBlock(Calls));
  };
  P.Draw = [&](const DataFile&, OutFile& Sink) {
    DrawCorvelinBbsFile(Calls, SecondsSince1970From(Now), Sink);
  };
  return Check ? CheckRun(P) : RunProgram(P);
}
