// Fuzzes callstats's CSV reader, the one way text from outside becomes a
// statistics file.  The first byte chooses the layout and --raw; the rest is
// the CSV.  Whatever it is given, the reader either names a line that is
// wrong or gives whole records: a number of 20-byte days, or one block; with
// --raw, a rest of bytes may follow them (a partial record of 1 to 19 bytes
// after days, any bytes after a block).  Without --raw it takes only what
// check finds clean, and what it takes it exports again as it was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/callstats/callstats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  Layout L = Data[0] & 1 ? Layout::Time : Layout::Day;
  bool Raw = (Data[0] & 2) != 0;
  std::string Csv(reinterpret_cast<const char*>(Data + 1), Size - 1);
  std::string Bytes;
  std::string Error = FromCsv(Csv, L, Raw, Bytes);
  if (!Error.empty()) {
    // A message is one line: every byte from the input shows escaped.
    for (char C : Error)
      if (C == '\0' || C == '\n') std::abort();
    return 0;
  }
  if (L == Layout::Time && Bytes.size() < 196) std::abort();
  std::size_t Rest = L == Layout::Day ? Bytes.size() % 20 : Bytes.size() - 196;
  if (!Raw && (Rest != 0 || ProblemCount(Bytes, L) != 0)) std::abort();
  // Read again from its own export, the file is the same.
  std::string Again;
  if (!FromCsv(ExportText(Bytes, L, false), L, Raw, Again).empty() || Again != Bytes) std::abort();
  return 0;
}
