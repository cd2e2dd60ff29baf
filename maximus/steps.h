// Steps that both programs take in the same words: reading the last call,
// writing a display file, and the console lines that go with them.
#pragma once

#include <cstdint>
#include <string>

// The notice that closes the footer line of both display files.
inline const std::string kFooterNotice = "(C) 2026 the authors";

// A file name as messages show it: upper-cased, between a grave accent and
// an apostrophe.
std::string Quoted(const std::string& Name);

// Prints the opening lines of a run: an empty line, the banner, the
// copyright line and another empty line.
void PrintBanner(const std::string& Banner, const std::string& Copyright);

// Prints Message and the empty line that ends a run early; returns ExitCode.
int EndEarly(const std::string& Message, int ExitCode);

// Reads the moment of the call from the last-caller file Name, printing
// "Reading lastuser.bbs file `NAME'" once it is open.  False when the file
// cannot be opened or holds less than the record it states.
bool ReadLastCall(const std::string& Name, std::uint32_t& LuDate);

// Creates the display file Name anew (standard output for an empty name)
// and writes Bytes to it through a 2048-byte buffer.  Prints "Writing output
// file `NAME'" first, or "Unable to create output file `NAME'!" and writes
// nothing when it cannot be created.  A failed write is a run-time error.
void WriteDisplayFile(const std::string& Name, const std::string& Bytes);

// Saves a program's data file: prints "Writing data file `NAME'" and writes
// Bytes, or prints CannotSave and leaves the old file when no new one can be
// created.  A failed write is a run-time error; the old file is then kept.
void SaveDataFile(const std::string& Name, const std::string& Bytes,
                  const std::string& CannotSave, const char* Where);
