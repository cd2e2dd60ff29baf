#include "branthol/branthol.h"

#include <algorithm>
#include <cstdint>

#include "branthol/bbsfile.h"
#include "branthol/stats.h"
#include "program/run.h"
#include "platform/datafile.h"
#include "platform/runerror.h"
#include "strman/strman.h"

namespace {

const char kDefaultDataFile[] = "BRANTHOL.DAT";

std::vector<Stats> LoadStats(DataFile& Data) {
  LoadWhole(Data, "LoadStats");
  std::vector<Stats> List;
  if (!DecodeStats(Data.Old, List)) RunError(kErrReadPastEnd, "LoadStats");
  return List;
}

}  // namespace

BrantholArgs ParseBrantholArgs(const std::vector<std::string>& Words) {
  BrantholArgs A;
  A.WordCount = Words.size();
  std::vector<std::string> Names;
  for (const std::string& Word : Words) {
    if (Upper(Word) == "/COMPRESSED")
      A.Compressed = true;
    else
      Names.push_back(Word);
  }
  Names.resize(std::max<std::size_t>(Names.size(), 3));
  A.LastUserFileName = Names[0];
  A.OutPutFileName = Names[1];
  A.DataFileName = Names[2].empty() ? kDefaultDataFile : Names[2];
  return A;
}

int RunBranthol(const std::vector<std::string>& Words) {
  BrantholArgs A = ParseBrantholArgs(Words);
  SetConsoleToStderr(A.WordCount >= 2 && A.OutPutFileName.empty());
  PrintBanner("BRANTHOL  Maximus Calls/Day Graphing Utility, Version " + kBrantholVersion + ".",
              "Copyright (C) 2026 the BRANTHOL authors, free to use and share.");
  if (A.WordCount < 2)
    return EndEarly("Usage: BRANTHOL <lastuser.bbs> <output_file> [datafile]", 0);

  // Runs on other nodes wait here until this one has written its display.
  DataFile Data;
  if (OpenDataFile(Data, A.DataFileName, true) != DataOpen::Opened)
    return EndEarly("Fata error creating data file " + Quoted(A.DataFileName) + "!",
                    kExitNoDataFile);
  ConsoleLine("Reading data file " + Quoted(A.DataFileName));
  std::vector<Stats> List = LoadStats(Data);
  if (OutputHoldsStatistics(A.OutPutFileName, A.DataFileName, A.LastUserFileName))
    return RefuseOutput(A.OutPutFileName);

  std::uint32_t LuDate = 0;
  if (!ReadLastCall(A.LastUserFileName, LuDate))
    return EndEarly("Unable to open lastuser.bbs file " + Quoted(A.LastUserFileName) +
                        " or invalid format!",
                    kExitBadLastUser);
  CountCall(List, LuDate);
  bool Stored = SaveData(Data, A.DataFileName, EncodeStats(List),
                         "Unable to save new stats to data file!", "SaveStats");
  bool Shown = WriteBbsFile(List, A.Compressed, A.OutPutFileName);
  ReleaseDataFile(Data);
  ConsoleLine("");
  return Outcome(Stored, Shown);
}
