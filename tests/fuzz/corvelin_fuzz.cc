// Fuzzes CORVELIN's block decoding, the counting of a call and the
// display-file writer, for inputs of every length.  The first eight bytes
// choose the call and the present moment; what follows is the data file,
// which the program reads for its first 196 bytes and refuses when shorter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvelin/bbsfile.h"
#include "corvelin/callsblock.h"
#include "platform/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  std::uint8_t Head[8] = {};
  std::memcpy(Head, Data, Size < 8 ? Size : 8);
  std::uint32_t LuDate = LoadLE32(Head);
  auto Now = static_cast<std::int32_t>(LoadLE32(Head + 4));
  std::size_t FileSize = Size > 8 ? Size - 8 : 0;

  // A file too short for a block is refused; the run then draws nothing,
  // and a new block is started only when there is no file at all.
  CallsBlock Calls;
  if (FileSize >= kCallsBlockSize) {
    Calls = DecodeCallsBlock(Data + 8);
    if (std::memcmp(EncodeCallsBlock(Calls).data(), Data + 8, kCallsBlockSize) != 0) std::abort();
  } else if (FileSize > 0) {
    return 0;
  }
  CountCall(Calls, LuDate);

  std::string Display = BuildCorvelinBbsFile(Calls, Now);
  std::size_t Lines = 0;
  for (std::size_t At = 0; (At = Display.find("\r\n", At)) != std::string::npos; At += 2) ++Lines;
  const std::string Trailer = "\x16\x01\x0F\x01\x0C\r\n";
  if (Lines != 23 || Display.compare(Display.size() - Trailer.size(), Trailer.size(), Trailer) != 0)
    std::abort();
  return 0;
}
