/*
 * Converts between packed day records and Stats values, and works out what one call changes.
 * CountCallIn and LinkRepairs leave the packed bytes as they are and return changes for the caller
 * to apply. Both take their link values from LinkSlotOf, as EncodeStats does, so the numbering
 * agrees.
 */
#include "branthol/stats.h"

#include "platform/bytes.h"
#include "platform/dostime.h"

bool DecodeStats(const std::string& Bytes, std::vector<Stats>& Out) {
  std::size_t Whole = DayCount(Bytes);
  Out.reserve(Out.size() + Whole);
  for (std::size_t I = 0; I < Whole; ++I) Out.push_back(DayAt(Bytes, I));
  return Bytes.size() % kStatsSize == 0;
}

// Any non-zero value marks "another record follows"; the number of that
// record keeps the file the same from run to run.
std::uint32_t LinkSlotOf(std::size_t I, std::size_t Count) {
  return I + 1 == Count ? 0 : static_cast<std::uint32_t>(I + 2);
}

std::uint32_t LinkAt(const std::string& Packed, std::size_t I) {
  return LoadLE32(reinterpret_cast<const std::uint8_t*>(Packed.data()) + I * kStatsSize + 16);
}

std::string EncodeStats(const std::vector<Stats>& List) {
  std::string Bytes;
  Bytes.reserve(List.size() * kStatsSize);
  for (std::size_t I = 0; I < List.size(); ++I)
    PutDay(Bytes, List[I], LinkSlotOf(I, List.size()));
  return Bytes;
}

Stats DayAt(const std::string& Packed, std::size_t I) {
  const auto* P = reinterpret_cast<const std::uint8_t*>(Packed.data()) + I * kStatsSize;
  Stats S;
  S.Date = LoadLE32(P);
  for (int B = 0; B < kBlocks; ++B) S.*kBlockField[B] = LoadLE16(P + 4 + 2 * B);
  return S;
}

void PutDay(std::string& Packed, const Stats& Day, std::uint32_t Next) {
  std::uint8_t Record[kStatsSize];
  StoreLE32(Record, Day.Date);
  for (int B = 0; B < kBlocks; ++B) StoreLE16(Record + 4 + 2 * B, Day.*kBlockField[B]);
  StoreLE32(Record + 16, Next);
  Packed.append(reinterpret_cast<const char*>(Record), kStatsSize);
}

StatsChange CountCallIn(const std::string& Packed, std::uint32_t LuDate) {
  std::size_t Count = DayCount(Packed);
  std::size_t First = Count == 0 ? 0 : Count - 1;
  // Only the last record takes part in counting: the rule of the whole
  // list applied to it alone.
  std::vector<Stats> Tail;
  if (Count > 0) Tail.push_back(DayAt(Packed, First));
  CountCall(Tail, LuDate);
  StatsChange Change;
  Change.Offset = First * kStatsSize;
  // With three records and a call on a new day, First is 2 and the change starts at byte 40: the
  // old last record, its link now 4, then the new one with link 0.
  for (std::size_t I = 0; I < Tail.size(); ++I)
    PutDay(Change.Bytes, Tail[I], LinkSlotOf(First + I, First + Tail.size()));
  return Change;
}

std::vector<StatsChange> LinkRepairs(const std::string& Packed) {
  std::vector<StatsChange> Repairs;
  std::size_t Count = DayCount(Packed);
  // The last record is left out, because CountCallIn writes it again, link included.
  for (std::size_t I = 0; I + 1 < Count; ++I) {
    std::uint32_t Want = LinkSlotOf(I, Count);
    if (LinkAt(Packed, I) == Want) continue;
    StatsChange Repair;
    Repair.Offset = I * kStatsSize + 16;
    std::uint8_t Link[4];
    StoreLE32(Link, Want);
    Repair.Bytes.assign(reinterpret_cast<const char*>(Link), 4);
    Repairs.push_back(Repair);
  }
  return Repairs;
}

void CountCall(std::vector<Stats>& List, std::uint32_t LuDate) {
  DateTime DT = UnpackTime(LuDate);
  // Calls of one day share a key only once their time is cleared.
  DT.Hour = DT.Min = DT.Sec = 0;
  std::uint32_t DayKey = PackTime(DT);
  if (List.empty() || List.back().Date != DayKey) {
    Stats Day;
    Day.Date = DayKey;
    List.push_back(Day);
  }
  int Hour = UnpackTime(LuDate).Hour;
  // A DOS hour has five bits and can reach 31, where 31 / 4 = 7 would index past the six counters.
  // A new day's record has already been added by then.
  if (Hour > 23) return;
  std::uint16_t& Counter = List.back().*kBlockField[Hour / kBlockHours];
  if (Counter < 0xFFFF) ++Counter;
}
