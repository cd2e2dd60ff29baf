// The calls-by-time data file: one block of 196 bytes, little-endian, no
// header.
//
//   off     size  field
//     0      2    Since, time word (bits 15-11 hour, 10-5 minute, 4-0 sec/2)
//     2      2    Since, date word (bits 15-9 year-1980, 8-5 month, 4-0 day)
//     4+4k   4    CallData[k], k = 0..47: signed count of the calls in the
//                 half hour k (k = 2 * hour, plus 1 from minute 30 on)
//
// A longer file is read for its first 196 bytes; a save writes exactly 196.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/io.h"

inline constexpr std::size_t kCallsBlockSize = kTimeBlockBytes;
inline constexpr int kSlots = 48;
inline constexpr int kSlotSeconds = 24 * 3600 / kSlots;  // a half hour

struct CallsBlock {
  std::int32_t Since = 0;  // DOS packed date/time the counting began
  std::int32_t CallData[kSlots] = {};
};

CallsBlock DecodeCallsBlock(const std::uint8_t* Raw);
std::string EncodeCallsBlock(const CallsBlock& Calls);

// The half-hour slot of a packed call time, or -1 for an hour of 24 or more,
// which the packed form allows but no clock gives.
int SlotOf(std::uint32_t LuDate);

// Adds the call at LuDate to its slot; a call outside the day is not counted.
void CountCall(CallsBlock& Calls, std::uint32_t LuDate);
