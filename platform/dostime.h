// DOS packed date/time and the local clock.
//
// A packed date/time is 32 bits: the date in the high half (bits 15-9 year
// minus 1980, 8-5 month, 4-0 day) and the time in the low half (bits 15-11
// hour, 10-5 minute, 4-0 seconds divided by two).  Unpacking takes the bit
// fields as they are, with no test of validity; packing drops an odd second.
#pragma once

#include <cstdint>

struct DateTime {
  std::uint16_t Year = 0;  // the full year, 1980 plus the year field
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Min = 0;
  std::uint16_t Sec = 0;
};

DateTime UnpackTime(std::uint32_t P);
std::uint32_t PackTime(const DateTime& DT);

// The present local date and time in one reading, so that a caller that
// needs both cannot get a date from before midnight with a time after it.
DateTime ClockNow();

// Whether DT lies in the years a packed date/time holds, 1980 to 2107.  A
// computer that boots before its clock is set reads 1970: such a reading
// dates nothing and counts no days.
bool InPackedYears(const DateTime& DT);
