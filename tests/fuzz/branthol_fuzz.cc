// Fuzzes BRANTHOL's data file as a run handles it.  The first four bytes are
// the call's moment, the fifth the switches (bit 0 /COMPRESSED, the rest
// /DAYS:n, 0 for every day); what follows is the data file.  Checked:
// - decoding gives every whole record and tells a partial one (which stops
//   a run);
// - the run's edit of its loaded bytes (LinkRepairs, then CountCallIn, each
//   through ChangeBytes) gives exactly the bytes of decoding, counting the
//   call in the list and encoding it again, every counter as stored, so
//   that saturation at 65535 is reached too;
// - the undo log of that edit gives back the file as it was loaded;
// - the display of the counted days has one line a day drawn, and one full
//   block a call (half as many, and a half block for an odd count, when
//   compressed), besides the legend's six.  The display is drawn from a
//   copy whose counters keep their low seven bits, so that one input draws
//   a few kilobytes a day, not hundreds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "branthol/bbsfile.h"
#include "branthol/stats.h"
#include "platform/bytes.h"
#include "platform/datafile.h"

namespace {

std::size_t CountOf(const std::string& Text, const std::string& Piece) {
  std::size_t N = 0;
  for (std::size_t At = 0; (At = Text.find(Piece, At)) != std::string::npos; At += Piece.size())
    ++N;
  return N;
}

// The lines of a display that are not day lines.
std::size_t FixedLines() {
  static const std::size_t Lines = CountOf(BuildPackedBbsFile("", false), "\r\n");
  return Lines;
}

void CheckDisplay(const std::string& Packed, bool Compressed, std::size_t Days) {
  std::string Drawn = Packed;
  auto* P = reinterpret_cast<std::uint8_t*>(Drawn.data());
  std::size_t Count = DayCount(Drawn);
  std::size_t First = Days > 0 && Days < Count ? Count - Days : 0;
  std::size_t Full = 6, Half = 0;
  for (std::size_t I = 0; I < Count; ++I)
    for (int B = 0; B < kBlocks; ++B) {
      std::uint8_t* Counter = P + I * kStatsSize + 4 + 2 * B;
      unsigned Calls = LoadLE16(Counter) & 0x7F;
      StoreLE16(Counter, static_cast<std::uint16_t>(Calls));
      if (I < First) continue;
      Full += Compressed ? Calls / 2 : Calls;
      Half += Compressed ? Calls % 2 : 0;
    }
  std::string Display = BuildPackedBbsFile(Drawn, Compressed, Days);
  const std::string Trailer = "\x16\x01\x0F\x01\x0C\r\n";
  if (Display.size() < Trailer.size() ||
      Display.compare(Display.size() - Trailer.size(), Trailer.size(), Trailer) != 0)
    std::abort();
  if (CountOf(Display, "\r\n") != FixedLines() + Count - First) std::abort();
  if (CountOf(Display, "\xDB") != Full || CountOf(Display, "\xDD") != Half) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 5) return 0;
  std::uint32_t LuDate = LoadLE32(Data);
  bool Compressed = Data[4] & 1;
  std::size_t Days = Data[4] >> 1;
  const std::string Loaded(reinterpret_cast<const char*>(Data + 5), Size - 5);

  std::vector<Stats> List;
  bool Whole = DecodeStats(Loaded, List);
  if (List.size() != Loaded.size() / kStatsSize || Whole != (Loaded.size() % kStatsSize == 0))
    std::abort();
  if (!Whole) return 0;  // a run stops with run-time error 100

  DataFile D;
  D.Bytes = Loaded;
  D.Loaded = Loaded.size();
  for (const StatsChange& Repair : LinkRepairs(D.Bytes)) ChangeBytes(D, Repair.Offset, Repair.Bytes);
  for (std::size_t I = 0; I < DayCount(D.Bytes); ++I)
    if (I + 1 < DayCount(D.Bytes) && LinkAt(D.Bytes, I) != LinkSlotOf(I, DayCount(D.Bytes)))
      std::abort();
  StatsChange Counted = CountCallIn(D.Bytes, LuDate);
  ChangeBytes(D, Counted.Offset, Counted.Bytes);

  CountCall(List, LuDate);
  if (D.Bytes != EncodeStats(List)) std::abort();

  // A save in place writes only the spans ChangeBytes noted and what lies
  // past the loaded bytes: over the old file, that must give the new one.
  std::string InPlace = Loaded;
  for (const DataFile::Span& C : D.Changed)
    InPlace.replace(C.Offset, C.Size, D.Bytes, C.Offset, C.Size);
  InPlace += D.Bytes.substr(D.Loaded);
  if (InPlace != D.Bytes) std::abort();

  CheckDisplay(D.Bytes, Compressed, Days);
  return 0;
}
