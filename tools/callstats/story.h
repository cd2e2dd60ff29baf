// The story that a report tells: the figures of a BRANTHOL and a CORVELIN
// file, and of the board's caller log, as the text and the page show them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/bbsfile.h"
#include "corvelin/callsblock.h"
#include "strman/calendar.h"
#include "tools/callstats/blocks.h"
#include "tools/callstats/callstats.h"

inline const char* const kWeekdays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                         "Friday", "Saturday", "Sunday"};

using Date = CivilDate;

// 2026-12-17.
std::string Iso(const Date& D);

struct Counts {
  std::uint64_t Block[kBlocks] = {};
  std::uint64_t Total() const {
    std::uint64_t Sum = 0;
    for (std::uint64_t B : Block) Sum += B;
    return Sum;
  }
  void Add(const Counts& O) {
    for (int B = 0; B < kBlocks; ++B) Block[B] += O.Block[B];
  }
};

struct Trend {
  bool Known = false;
  std::uint64_t Recent = 0, Before = 0;
};

// A figure as the report tells it, and what a reader must know beside it
// ("" when nothing): that it does not follow the days asked.
struct Figure {
  std::string Label, Value, Note;
};

struct Story {
  std::string DayFile, TimeFile;
  std::string DayName, TimeName;  // as the page shows them
  std::string Since, Until;       // the days asked, YYYY-MM-DD ("" for no bound)
  // From the day records within the dates asked.
  std::vector<std::pair<Date, Counts>> Days;  // in the file's order
  std::uint64_t Calls = 0;
  Counts Blocks;
  std::size_t Busiest = 0;  // index into Days
  Trend Last7, Last30;
  std::map<Date, Counts> ByDate;      // dates that exist, merged
  std::uint64_t Heat[7][kBlocks] = {};
  // From the calls-by-time block.
  CallsBlock Block;
  CallsTotals Totals;
  std::string Today;  // YYYY-MM-DD: the day the block's figures count to
  int BusiestSlot = 0;
  std::vector<std::string> Warnings;
  // From the board's caller log.
  std::vector<Figure> LogRows;
};

// The figures, in the order they are told.
std::vector<Figure> FigureRows(const Story& S);

// The days asked, as words ("the days from 2026-11-05 to 2026-11-20"),
// or "" when every day is.
std::string RangeText(const Story& S);

// What stands beside each of CORVELIN's figures when days are asked: its
// block counts since its start, not by day.  "" when every day is.
std::string BlockNote(const Story& S);

bool Exists(const Date& D);

// The day records of Bytes from Since to Until, and the block of Bytes.
void TellDays(Story& S, const std::string& Bytes, const Date& Since, const Date& Until);
void TellBlock(Story& S, const std::string& Bytes);

// What only the caller log knows: calls per node, first calls against
// returning callers', and whether every logged call is counted.  An exit
// code when the logs cannot be read.
int TellLog(Story& S, const ReportOptions& O);
