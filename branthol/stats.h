// The calls-per-day data file and the counting of one call.
//
// The file is a flat run of 20-byte records, one per recorded day, in the
// order they were added; no header.  All numbers little-endian:
//
//   off  size  field
//     0    4   Date         DOS packed date/time, time half 0 (midnight)
//     4    2   From0Til3    calls in the hours 0-3
//     6    2   From4Til7    calls in the hours 4-7
//     8    2   From8Til11   calls in the hours 8-11
//    10    2   From12Til15  calls in the hours 12-15
//    12    2   From16Til19  calls in the hours 16-19
//    14    2   From20Til23  calls in the hours 20-23
//    16    4   Next         link slot: 0 in the last record, non-zero
//                           (the next record's number) in the others;
//                           readers ignore it
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/io.h"

inline constexpr std::size_t kStatsSize = kDayRecordBytes;

struct Stats {
  std::uint32_t Date = 0;
  std::uint16_t From0Til3 = 0;
  std::uint16_t From4Til7 = 0;
  std::uint16_t From8Til11 = 0;
  std::uint16_t From12Til15 = 0;
  std::uint16_t From16Til19 = 0;
  std::uint16_t From20Til23 = 0;
};

inline constexpr int kBlocks = 6;
inline constexpr int kBlockHours = 24 / kBlocks;

// The counters of the four-hour blocks in the order of the day, so that
// S.*kBlockField[Hour / kBlockHours] is the counter of an hour.
inline constexpr std::uint16_t Stats::*kBlockField[kBlocks] = {
    &Stats::From0Til3,   &Stats::From4Til7,   &Stats::From8Til11,
    &Stats::From12Til15, &Stats::From16Til19, &Stats::From20Til23};

// Decodes whole records from Bytes.  Returns false when a partial record
// stands at the end; the whole records before it are in Out.
bool DecodeStats(const std::string& Bytes, std::vector<Stats>& Out);
std::string EncodeStats(const std::vector<Stats>& List);

// A run keeps its days as the file holds them, 20 packed bytes each, and
// decodes one when it needs it: a million days take 20 MB, not three times
// that.
inline std::size_t DayCount(const std::string& Packed) { return Packed.size() / kStatsSize; }
Stats DayAt(const std::string& Packed, std::size_t I);

// What a save writes in the link slot of record I of Count (from 0), and
// what the slot of record I holds.
std::uint32_t LinkSlotOf(std::size_t I, std::size_t Count);
std::uint32_t LinkAt(const std::string& Packed, std::size_t I);

// Appends the record of Day, whose link slot holds Next.
void PutDay(std::string& Packed, const Stats& Day, std::uint32_t Next);

// A change to the packed records: the bytes from Offset on.
struct StatsChange {
  std::size_t Offset = 0;
  std::string Bytes;
};

// What counting the call at LuDate changes in the packed records: the last
// record, counted and with its link slot set, and a new day after it when
// the call's day differs from the last one (CountCall's rule).
StatsChange CountCallIn(const std::string& Packed, std::uint32_t LuDate);

// The link slots that do not hold what a save writes there (the number of
// the next record, 0 in the last), one change each: a file that another
// program wrote is saved with the same bytes as one of this program's.
std::vector<StatsChange> LinkRepairs(const std::string& Packed);

// Adds the call at LuDate (packed, date in the high half) to the list: a
// new record when the last one is of another day, then one more call in the
// block of the call's hour.  An hour of 24 or more counts nothing, and a
// counter already at 65535 stays there.
void CountCall(std::vector<Stats>& List, std::uint32_t LuDate);
