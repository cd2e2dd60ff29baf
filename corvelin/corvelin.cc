#include "corvelin/corvelin.h"

#include <cerrno>

#include "corvelin/bbsfile.h"
#include "corvelin/callsblock.h"
#include "maximus/steps.h"
#include "maximus/maximus.h"
#include "platform/dostime.h"
#include "platform/files.h"
#include "platform/runerror.h"

namespace {

const char kDefaultDataFile[] = "CORVELIN.DAT";

// The block stored in the data file, or a new one dated now when there is
// no file that can be opened.  Unreadable is set when a file stands there
// but cannot be opened: the run must not replace it with the new block.
// A file shorter than a block stops the run.
CallsBlock LoadCalls(const std::string& Name, bool& Unreadable) {
  CallsBlock Calls;
  Calls.Since = static_cast<std::int32_t>(PackTime(ClockNow()));
  File DataFile;
  int Err = 0;
  Unreadable = false;
  if (!OpenExisting(DataFile, Name, Err)) {
    Unreadable = Err != ENOENT;
    return Calls;
  }
  std::uint8_t Raw[kCallsBlockSize];
  if (ReadBlock(DataFile, Raw, kCallsBlockSize, "LoadCalls") != kCallsBlockSize)
    RunError(kErrReadPastEnd, "LoadCalls");
  CloseFile(DataFile, "LoadCalls");
  return DecodeCallsBlock(Raw);
}

const char kCannotSave[] = "Unable to save new stats to data file";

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

  ConsoleLine("Reading data file " + Quoted(DataFileName));
  // Runs on other nodes wait here until this one has saved its count.
  LockFolderOf(DataFileName);
  bool Unreadable = false;
  CallsBlock Calls = LoadCalls(DataFileName, Unreadable);

  std::uint32_t LuDate = 0;
  if (!ReadLastCall(Args[0], LuDate))
    return EndEarly("Fatal error reading lastuser.bbs file " + Quoted(Args[0]) +
                        " or invalid format!",
                    kExitCorvelinBadLastUser);
  CountCall(Calls, LuDate);
  if (Unreadable)
    ConsoleLine(kCannotSave);  // it holds counts this run could not read
  else
    SaveDataFile(DataFileName, EncodeCallsBlock(Calls), kCannotSave, "SaveCalls");
  UnlockFolder();

  WriteCorvelinBbsFile(Calls, Args[1]);
  ConsoleLine("");
  return 0;
}
