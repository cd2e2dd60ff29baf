/*
 * Carries out the console and file steps of a run, from the banner through reading the call's
 * moment to saving output. Both writers create, write and commit in that order; a failed create
 * only prints a line, and as they return nothing, the caller is not told.
 */
#include "maximus/steps.h"

#include "maximus/maximus.h"

#include "platform/files.h"
#include "platform/runerror.h"
#include "strman/strman.h"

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

bool ReadLastCall(const std::string& Name, std::uint32_t& LuDate) {
  File LastUserFile;
  LastUserFile.Name = Name;
  if (!GetUserBbsLength(LastUserFile)) return false;
  ConsoleLine("Reading lastuser.bbs file " + Quoted(Name));
  UserBbsRec UBR;
  bool Whole = GetUserBbsRec(LastUserFile, UBR);
  CloseFile(LastUserFile, "ReadLastCall");
  // A refused record leaves UBR zeroed, so LuDate becomes 0 beside the false result, whereas a
  // failed open returns earlier and leaves LuDate as it was.
  LuDate = UBR.LuDate;
  return Whole;
}

void WriteDisplayFile(const std::string& Name, const std::string& Bytes) {
  OutFile BbsFile;
  int Err = 0;
  if (!CreateAnew(BbsFile, Name, 2048, Err)) {
    ConsoleLine("Unable to create output file " + Quoted(Name) + "!");
    return;
  }
  ConsoleLine("Writing output file " + Quoted(Name));
  WriteBytes(BbsFile, Bytes, "WriteBbsFile");
  Commit(BbsFile, "WriteBbsFile");
}

void SaveDataFile(const std::string& Name, const std::string& Bytes,
                  const std::string& CannotSave, const char* Where) {
  OutFile DataFile;
  int Err = 0;
  if (!CreateAnew(DataFile, Name, 64 * 1024, Err)) {
    ConsoleLine(CannotSave);
    return;
  }
  ConsoleLine("Writing data file " + Quoted(Name));
  WriteBytes(DataFile, Bytes, Where);
  Commit(DataFile, Where);
}
