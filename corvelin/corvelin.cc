#include "corvelin/corvelin.h"

#include <cstdint>

#include "corvelin/bbsfile.h"
#include "corvelin/callsblock.h"
#include "platform/datafile.h"
#include "platform/dostime.h"
#include "platform/runerror.h"
#include "program/run.h"
#include "strman/strman.h"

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
    "Words after the third are ignored.  Alone on the command line, --help\n"
    "shows this text and --version the version.\n"
    "\n"
    "Exit codes:\n"
    "  0    the call was stored and the display file written; or the usage line\n"
    "  1    the last-caller file cannot be opened or holds less than its record\n"
    "  10   this call was not stored: the data file could not be saved\n"
    "  11   the display file could not be created; the call was stored\n"
    "  12   the display file was refused: it holds call statistics\n"
    "  100  a file ends too soon: a last-caller file under 240 bytes, a data\n"
    "       file under 196 bytes\n";

// The block stored in the data file, or a new one dated Now when there is
// no file that can be opened.  A file shorter than a block stops the run.
CallsBlock LoadCalls(DataFile& Data, DataOpen Opened, const DateTime& Now) {
  CallsBlock Calls;
  Calls.Since = static_cast<std::int32_t>(PackTime(Now));
  if (Opened != DataOpen::Opened) return Calls;
  LoadFirst(Data, kCallsBlockSize, "LoadCalls");
  return DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Data.Bytes.data()));
}

}  // namespace

int RunCorvelin(const std::vector<std::string>& Args) {
  int Answered = 0;
  if (AnswersHelpOrVersion(Args, "corvelin", kCorvelinHelp, Answered)) return Answered;
  SetConsoleToStderr(Args.size() >= 2 && Args[1].empty());
  PrintBanner("CORVELIN  Maximus Calls/Time Graphing Utility, Version " + kCorvelinVersion + ".",
              "Copyright (C) 2026 the CORVELIN authors, free to use and share.");
  if (Args.size() < 2)
    return EndEarly("Usage: CORVELIN <lastusxx.bbs> <output_file> [datafile]", 0);
  // An empty third word names no file; DOS could not pass one at all.
  std::string DataFileName =
      Args.size() >= 3 && !Args[2].empty() ? Args[2] : kDefaultDataFile;
  // One reading of the clock dates a new block and counts the days shown.
  DateTime Now = ClockNow();

  ConsoleLine("Reading data file " + Quoted(DataFileName));
  // Runs on other nodes wait here until this one has written its display.
  DataFile Data;
  DataOpen Opened = OpenDataFile(Data, DataFileName, false);
  if (Opened == DataOpen::StayedLocked)
    return EndEarly(StayedLocked(DataFileName), kExitNotStored);
  if (Opened == DataOpen::Untrusted) {
    ConsoleLine(UntrustedLink(Data.Untrusted));
    Opened = DataOpen::Refused;  // nothing is made through it
  }
  SweepDisplayTemps(Args[1]);
  CallsBlock Calls = LoadCalls(Data, Opened, Now);
  if (OutputHoldsStatistics(Args[1], DataFileName, Args[0])) return RefuseOutput(Args[1]);

  std::uint32_t LuDate = 0;
  if (!ReadLastCall(Args[0], LuDate))
    return EndEarly("Fatal error reading lastuser.bbs file " + Quoted(Args[0]) +
                        " or invalid format!",
                    kExitCorvelinBadLastUser);
  CountCall(Calls, LuDate);
  // A file that stands there but cannot be opened holds counts this run
  // could not read: it is never replaced by the new block.
  ChangeBytes(Data, 0, EncodeCallsBlock(Calls));
  auto CountAgain = [&](DataFile& Made) {
    Calls = LoadCalls(Made, DataOpen::Opened, Now);
    CountCall(Calls, LuDate);
    ChangeBytes(Made, 0, EncodeCallsBlock(Calls));
  };
  bool Stored = Opened != DataOpen::Refused &&
                SaveData(Data, DataFileName, kCannotSave, "SaveCalls", CountAgain);
  if (Opened == DataOpen::Refused) ConsoleLine(kCannotSave);
  bool Shown = WriteCorvelinBbsFile(Calls, Args[1], SecondsSince1970From(PackTime(Now)));
  ReleaseDataFile(Data, "SaveCalls");
  ConsoleLine("");
  return Outcome(Stored, Shown);
}
