/*
 * Converts the calls-by-time block to and from its bytes and adds a call to its half hour, with
 * CountCall relying on SlotOf to reject hours outside the day.
 */
#include "corvelin/callsblock.h"

#include <limits>

#include "platform/bytes.h"
#include "platform/dostime.h"

// No length is passed, so the caller must make sure that Raw has 196 readable bytes.
CallsBlock DecodeCallsBlock(const std::uint8_t* Raw) {
  CallsBlock Calls;
  Calls.Since = static_cast<std::int32_t>(LoadLE32(Raw));
  for (int K = 0; K < kSlots; ++K)
    Calls.CallData[K] = static_cast<std::int32_t>(LoadLE32(Raw + 4 + 4 * K));
  return Calls;
}

std::string EncodeCallsBlock(const CallsBlock& Calls) {
  std::string Bytes(kCallsBlockSize, '\0');
  auto* P = reinterpret_cast<std::uint8_t*>(Bytes.data());
  StoreLE32(P, static_cast<std::uint32_t>(Calls.Since));
  for (int K = 0; K < kSlots; ++K)
    StoreLE32(P + 4 + 4 * K, static_cast<std::uint32_t>(Calls.CallData[K]));
  return Bytes;
}

int SlotOf(std::uint32_t LuDate) {
  DateTime DT = UnpackTime(LuDate);
  if (DT.Hour > 23) return -1;
  // 14:30 gives 2 * 14 + 1 = 29.
  return 2 * DT.Hour + (DT.Min > 29 ? 1 : 0);
}

void CountCall(CallsBlock& Calls, std::uint32_t LuDate) {
  int Slot = SlotOf(LuDate);
  if (Slot < 0) return;
  // Only a damaged file comes near the top; the count then stays there.
  if (Calls.CallData[Slot] < std::numeric_limits<std::int32_t>::max()) ++Calls.CallData[Slot];
}
