#include "branthol/branthol.h"

#include <algorithm>

#include "branthol/bbsfile.h"
#include "branthol/stats.h"
#include "maximus/steps.h"
#include "maximus/maximus.h"
#include "platform/files.h"
#include "platform/runerror.h"
#include "strman/strman.h"

namespace {

const char kDefaultDataFile[] = "BRANTHOL.DAT";

// Opens the data file, creating it when it does not exist yet.  An existing
// file that cannot be opened is never emptied.
bool OpenDataFile(File& DataFile, const std::string& Name) {
  int Err = 0;
  return OpenExisting(DataFile, Name, Err) || CreateIfMissing(DataFile, Name, Err);
}

std::vector<Stats> LoadStats(File& DataFile) {
  std::string Bytes;
  std::string Chunk(64 * 1024, '\0');
  while (std::size_t N = ReadBlock(DataFile, Chunk.data(), Chunk.size(), "LoadStats"))
    Bytes.append(Chunk, 0, N);
  std::vector<Stats> List;
  if (!DecodeStats(Bytes, List)) RunError(kErrReadPastEnd, "LoadStats");
  CloseFile(DataFile, "LoadStats");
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

  // Runs on other nodes wait here until this one has saved its count.
  LockFolderOf(A.DataFileName);
  File DataFile;
  if (!OpenDataFile(DataFile, A.DataFileName))
    return EndEarly("Fata error creating data file " + Quoted(A.DataFileName) + "!",
                    kExitNoDataFile);
  ConsoleLine("Reading data file " + Quoted(A.DataFileName));
  std::vector<Stats> List = LoadStats(DataFile);

  std::uint32_t LuDate = 0;
  if (!ReadLastCall(A.LastUserFileName, LuDate))
    return EndEarly("Unable to open lastuser.bbs file " + Quoted(A.LastUserFileName) +
                        " or invalid format!",
                    kExitBadLastUser);
  CountCall(List, LuDate);
  SaveDataFile(A.DataFileName, EncodeStats(List), "Unable to save new stats to data file!",
               "SaveStats");
  UnlockFolder();

  WriteBbsFile(List, A.Compressed, A.OutPutFileName);
  ConsoleLine("");
  return 0;
}
