// The calendar: seconds since 1970 as the board's files need them for their
// own figures, and beyond that, whether a packed date/time names a moment
// that exists, and days counted on a line, so that tools can walk from one
// date to the next.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dostime.h"

// Calendar arithmetic: seconds since 1970-01-01 00:00:00 of the local clock,
// as a signed 32-bit count that wraps modulo 2^32 (so moments from 2038 on
// come out negative, and the difference of two counts stays right while they
// are less than 2^31 seconds apart).
std::int32_t SecondsSince1970From(std::uint32_t L);

// The days of month M (1 to 12) of year Y in the Gregorian calendar.
std::int32_t DaysInMonth(std::int32_t M, std::int32_t Y);
std::int32_t SecondsSince1970();

// What is wrong with the date half or the time half of a packed date/time,
// or "" when nothing is.
std::string DateFault(std::uint32_t Packed);
std::string TimeFault(std::uint32_t Packed);

// A date of the Gregorian calendar.
struct CivilDate {
  int Year = 0, Month = 0, Day = 0;
  bool operator<(const CivilDate& O) const {
    return Year != O.Year ? Year < O.Year : Month != O.Month ? Month < O.Month : Day < O.Day;
  }
  bool operator==(const CivilDate& O) const {
    return Year == O.Year && Month == O.Month && Day == O.Day;
  }
};

CivilDate CivilDateOf(std::uint32_t Packed);

// Days since 1970-01-01, and back, for a date that exists.
long DayNumber(const CivilDate& D);
CivilDate FromDayNumber(long N);

// 0 Monday .. 6 Sunday.
int WeekdayOf(const CivilDate& D);

// The days a packed date holds, 1980-01-01 (index 0) to 2107-12-31, by
// index: for counters kept a day each.
inline constexpr long kPackedDays = 46751;
long PackedDayIndex(std::uint32_t Packed);       // of a date that exists
std::uint32_t PackedOfDayIndex(long Index);      // midnight of the day

// The seconds since midnight that the time half of a packed date/time
// names, its fields taken as they stand.  Inline: an import or audit asks
// it of every call in a log.
inline int SecondOfDay(const DateTime& DT) { return DT.Hour * 3600 + DT.Min * 60 + DT.Sec; }
inline int SecondOfDay(std::uint32_t Packed) { return SecondOfDay(UnpackTime(Packed)); }

// Seconds since 1970-01-01 00:00:00 of a packed date/time whose date
// exists, in 64 bits: no wrap.
std::int64_t SecondsOf(std::uint32_t Packed);

// The packed date/time of a count of seconds since 1970, from 1980 to 2107.
std::uint32_t PackedOfSeconds(std::int64_t Seconds);
