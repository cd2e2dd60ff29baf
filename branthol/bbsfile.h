// The calls-per-day display file: a header, one line of six coloured bars
// per recorded day, a legend of the blocks, a footer and the trailer codes.
#pragma once

#include <string>
#include <vector>

#include "branthol/stats.h"

#include "maximus/maximus.h"
#include "platform/files.h"
#include "platform/version.h"

inline const std::string kBrantholVersion = kVersion;

// The colours of the four-hour blocks, in the order of the day: green,
// light magenta, light cyan, light red, light blue, grey.
inline const std::string* const kBlockColour[kBlocks] = {
    &Mecca_Green, &Mecca_LMagenta, &Mecca_LCyan, &Mecca_LRed, &Mecca_LBlue, &Mecca_Gray};

// The bytes of the display file; with Compressed the bars are halved and an
// odd count ends in a half block.  Days above 0 draws only the last Days
// records of the list.
std::string BuildBbsFile(const std::vector<Stats>& List, bool Compressed,
                         std::size_t Days = 0);

// The same from the records packed as the data file holds them.
std::string BuildPackedBbsFile(const std::string& Packed, bool Compressed, std::size_t Days = 0);

// Draws the display file from the packed records into Sink, line by line,
// so that a display of a million days never stands whole in memory.
void DrawBbsFile(const std::string& Packed, bool Compressed, std::size_t Days, OutFile& Sink);

// The rows on a caller's screen of the display drawn from the packed
// records, as DrawBbsFile draws it, up to its closing wait for Enter.
std::size_t DisplayRows(const std::string& Packed, bool Compressed, std::size_t Days);
