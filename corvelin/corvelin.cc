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

// The block stored in the data file, or a new one dated Now when there is
// no file that can be opened.  A file shorter than a block stops the run.
CallsBlock LoadCalls(DataFile& Data, DataOpen Opened, const DateTime& Now) {
  CallsBlock Calls;
  Calls.Since = static_cast<std::int32_t>(PackTime(Now));
  if (Opened != DataOpen::Opened) return Calls;
  LoadFirst(Data, kCallsBlockSize, "LoadCalls");
  return DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Data.Old.data()));
}

}  // namespace

int RunCorvelin(const std::vector<std::string>& Args) {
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
  bool Stored = Opened != DataOpen::Refused &&
                SaveData(Data, DataFileName, EncodeCallsBlock(Calls), kCannotSave, "SaveCalls");
  if (Opened == DataOpen::Refused) ConsoleLine(kCannotSave);
  bool Shown = WriteCorvelinBbsFile(Calls, Args[1], SecondsSince1970From(PackTime(Now)));
  ReleaseDataFile(Data);
  ConsoleLine("");
  return Outcome(Stored, Shown);
}
