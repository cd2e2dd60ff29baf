#include "branthol/stats.h"

#include "platform/bytes.h"
#include "platform/dostime.h"

bool DecodeStats(const std::string& Bytes, std::vector<Stats>& Out) {
  const auto* P = reinterpret_cast<const std::uint8_t*>(Bytes.data());
  std::size_t Whole = Bytes.size() / kStatsSize;
  Out.reserve(Out.size() + Whole);
  for (std::size_t I = 0; I < Whole; ++I, P += kStatsSize) {
    Stats S;
    S.Date = LoadLE32(P);
    for (int B = 0; B < kBlocks; ++B) S.*kBlockField[B] = LoadLE16(P + 4 + 2 * B);
    Out.push_back(S);
  }
  return Bytes.size() % kStatsSize == 0;
}

std::string EncodeStats(const std::vector<Stats>& List) {
  std::string Bytes(List.size() * kStatsSize, '\0');
  auto* P = reinterpret_cast<std::uint8_t*>(Bytes.data());
  for (std::size_t I = 0; I < List.size(); ++I, P += kStatsSize) {
    StoreLE32(P, List[I].Date);
    for (int B = 0; B < kBlocks; ++B) StoreLE16(P + 4 + 2 * B, List[I].*kBlockField[B]);
    // Any non-zero value marks "another record follows"; the number of that
    // record keeps the file the same from run to run.
    bool Last = I + 1 == List.size();
    StoreLE32(P + 16, Last ? 0 : static_cast<std::uint32_t>(I + 2));
  }
  return Bytes;
}

void CountCall(std::vector<Stats>& List, std::uint32_t LuDate) {
  DateTime DT = UnpackTime(LuDate);
  DT.Hour = DT.Min = DT.Sec = 0;
  std::uint32_t DayKey = PackTime(DT);
  if (List.empty() || List.back().Date != DayKey) {
    Stats Day;
    Day.Date = DayKey;
    List.push_back(Day);
  }
  int Hour = UnpackTime(LuDate).Hour;
  if (Hour > 23) return;
  std::uint16_t& Counter = List.back().*kBlockField[Hour / 4];
  if (Counter < 0xFFFF) ++Counter;
}
