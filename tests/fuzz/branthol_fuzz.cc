// Fuzzes BRANTHOL's data-file loader, the counting of a call and the
// display-file writer.  The first five bytes choose the call and the switch;
// the rest is the data file.  The loader sees every counter as stored; the
// display is drawn from the low four bits of each, so that one input makes
// a display of a few kilobytes and the fuzzer's time goes to parsing and
// layout rather than to drawing megabytes of bars.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "branthol/bbsfile.h"
#include "branthol/stats.h"
#include "platform/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 5) return 0;
  std::uint32_t LuDate = LoadLE32(Data);
  bool Compressed = Data[4] & 1;
  std::string File(reinterpret_cast<const char*>(Data + 5), Size - 5);

  std::vector<Stats> List;
  bool Whole = DecodeStats(File, List);
  if (List.size() != File.size() / kStatsSize) std::abort();
  if (Whole && EncodeStats(List).size() != File.size()) std::abort();
  for (Stats& Day : List)
    for (int B = 0; B < kBlocks; ++B) Day.*kBlockField[B] &= 0x0F;
  CountCall(List, LuDate);
  if (List.empty()) std::abort();

  std::string Display = BuildBbsFile(List, Compressed);
  const std::string Trailer = "\x16\x01\x0F\x01\x0C\r\n";
  if (Display.compare(Display.size() - Trailer.size(), Trailer.size(), Trailer) != 0)
    std::abort();
  return 0;
}
