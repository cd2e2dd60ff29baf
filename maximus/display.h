// Writing a display file for the board, with the console lines about it.
#pragma once

#include <string>

// A file name as messages show it: upper-cased, between a grave accent and
// an apostrophe.
std::string Quoted(const std::string& Name);

// Creates the display file Name anew (standard output for an empty name)
// and writes Bytes to it through a 2048-byte buffer.  Prints "Writing output
// file `NAME'" first, or "Unable to create output file `NAME'!" and writes
// nothing when it cannot be created.  A failed write is a run-time error.
void WriteDisplayFile(const std::string& Name, const std::string& Bytes);
