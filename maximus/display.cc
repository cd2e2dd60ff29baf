/*
 * Writes finished bytes to a newly created file in three steps, create, write and commit, and
 * tells the console whether the create succeeded before any byte is written.
 */
#include "maximus/display.h"

#include "platform/files.h"
#include "platform/runerror.h"
#include "strman/strman.h"

std::string Quoted(const std::string& Name) { return "`" + Upper(Name) + "'"; }

void WriteDisplayFile(const std::string& Name, const std::string& Bytes) {
  OutFile BbsFile;
  BbsFile.BufSize = 2048;
  int Err = 0;
  if (!CreateAnew(BbsFile, Name, Err)) {
    ConsoleLine("Unable to create output file " + Quoted(Name) + "!");
    return;
  }
  ConsoleLine("Writing output file " + Quoted(Name));
  WriteBytes(BbsFile, Bytes, "WriteBbsFile");
  Commit(BbsFile, "WriteBbsFile");
}
