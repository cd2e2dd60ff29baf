// Fuzzes CORVELIN's block decoding, the counting of a call and the
// display-file writer.  The first eight bytes choose the call and the
// present moment; the next 196 are the data file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corvelin/bbsfile.h"
#include "corvelin/callsblock.h"
#include "platform/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 8 + kCallsBlockSize) return 0;
  std::uint32_t LuDate = LoadLE32(Data);
  auto Now = static_cast<std::int32_t>(LoadLE32(Data + 4));
  CallsBlock Calls = DecodeCallsBlock(Data + 8);
  if (EncodeCallsBlock(Calls) != std::string(reinterpret_cast<const char*>(Data + 8), kCallsBlockSize))
    std::abort();
  CountCall(Calls, LuDate);

  std::string Display = BuildCorvelinBbsFile(Calls, Now);
  std::size_t Lines = 0;
  for (std::size_t At = 0; (At = Display.find("\r\n", At)) != std::string::npos; At += 2) ++Lines;
  const std::string Trailer = "\x16\x01\x0F\x01\x0C\r\n";
  if (Lines != 23 || Display.compare(Display.size() - Trailer.size(), Trailer.size(), Trailer) != 0)
    std::abort();
  return 0;
}
