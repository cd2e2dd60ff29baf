// The calls-per-day display file: a header, one line of six coloured bars
// per recorded day, a legend of the blocks, a footer and the trailer codes.
#pragma once

#include <string>
#include <vector>

#include "branthol/stats.h"

#include "program/version.h"

inline const std::string kBrantholVersion = kVersion;

// The bytes of the display file; with Compressed the bars are halved and an
// odd count ends in a half block.  Days above 0 draws only the last Days
// records of the list.
std::string BuildBbsFile(const std::vector<Stats>& List, bool Compressed,
                         std::size_t Days = 0);

// The same from the records packed as the data file holds them.
std::string BuildPackedBbsFile(const std::string& Packed, bool Compressed, std::size_t Days = 0);

// Creates the display file (standard output for an empty name), prints the
// console line about it and writes it from the packed records, line by line.
// A file that cannot be created is reported and skipped: false.
bool WriteBbsFile(const std::string& Packed, bool Compressed, std::size_t Days,
                  const std::string& OutPutFileName);
