// The CSV form of the statistics files, which the export writes and the
// import reads: the headers of the two layouts (the blocks by their names,
// blocks.h), and the last row that holds what no record does.
#pragma once

#include <string>
#include <vector>

#include "tools/callstats/blocks.h"

// date, the blocks, total; a file of another program's link slots adds a
// last column, "link".
inline std::vector<std::string> DayHeader() {
  std::vector<std::string> H = {"date"};
  for (const char* Name : kBlockNames) H.push_back(Name);
  H.push_back("total");
  return H;
}

inline const std::vector<std::string> kTimeHeader = {"since", "from", "to", "calls"};

// The first field of the row that holds the bytes after the last whole
// record or after the block, in hex.
inline constexpr char kRest[] = "rest";
