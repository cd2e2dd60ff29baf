// The calls-by-time display file: title with the start date, the totals
// box, a 15-row histogram of the 48 half hours with a percent scale, the
// hour axis, footer and trailer.
#pragma once

#include <cstdint>
#include <string>

#include "corvelin/callsblock.h"
#include "platform/files.h"
#include "platform/version.h"

inline const std::string kCorvelinVersion = kVersion;

// Rounds half away from zero, as std::round does, for magnitudes below
// 2^53: without it the program would load the maths library on every run
// for this alone.  X minus its whole part is exact, so a value just below a
// half is never taken for one.
double RoundHalfAway(double X);

// The totals the display shows: all calls, the days counted since the
// block began (at least 1), and the calls per day as shown (a whole number).
struct CallsTotals {
  std::int32_t Calls = 0, Days = 1, PerDay = 0;
};
CallsTotals TotalsOf(const CallsBlock& Calls, std::int32_t Now);

// The bytes of the display file for the block Calls, Now being the present
// moment in seconds since 1970 (it sets the number of days counted).
std::string BuildCorvelinBbsFile(const CallsBlock& Calls, std::int32_t Now);

// Draws the display file into Sink; Now is the present moment in seconds
// since 1970, as above.
void DrawCorvelinBbsFile(const CallsBlock& Calls, std::int32_t Now, OutFile& Sink);
