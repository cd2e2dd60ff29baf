// The six four-hour blocks of a BRANTHOL day as callstats names them: by
// their hours (the CSV's columns, a narrow chart's labels) and by their
// span of the clock (the report, the audit's differences).
#pragma once

#include "branthol/stats.h"

inline const char* const kBlockNames[kBlocks] = {"0-3", "4-7", "8-11", "12-15", "16-19", "20-23"};
inline const char* const kBlockSpan[kBlocks] = {"00:00-03:59", "04:00-07:59", "08:00-11:59",
                                                "12:00-15:59", "16:00-19:59", "20:00-23:59"};
