// The work inside a run, without its files: decoding the last caller's
// record, counting a call in BRANTHOL's packed days, and drawing both
// display files.  Whole runs, files and all, are timed by bench/run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "branthol/bbsfile.h"
#include "branthol/stats.h"
#include "corvelin/bbsfile.h"
#include "corvelin/callsblock.h"
#include "maximus/maximus.h"
#include "platform/bytes.h"

namespace {

// N days as the data file holds them, the last on 16 December 2026.
std::string PackedDays(std::size_t N) {
  std::string Packed;
  Packed.reserve(N * kStatsSize);
  for (std::size_t I = 0; I < N; ++I) {
    Stats Day;
    Day.Date = static_cast<std::uint32_t>((46 << 9 | 12 << 5 | (I + 1 == N ? 16 : 1 + I % 28)))
               << 16;
    Day.From0Til3 = static_cast<std::uint16_t>(I % 5);
    Day.From12Til15 = static_cast<std::uint16_t>(I % 11);
    Day.From20Til23 = static_cast<std::uint16_t>(I % 7);
    PutDay(Packed, Day, I + 1 == N ? 0 : static_cast<std::uint32_t>(I + 2));
  }
  return Packed;
}

constexpr std::uint32_t kCall = (46u << 9 | 12u << 5 | 16u) << 16 | (20u << 11);

void DecodeLastCaller(benchmark::State& State) {
  std::uint8_t Raw[kUserBbsSize] = {};
  Raw[161] = 12;
  StoreLE32(Raw + 192, kCall >> 16 | kCall << 16);
  for (auto _ : State) benchmark::DoNotOptimize(DecodeUserBbsRec(Raw));
}
BENCHMARK(DecodeLastCaller);

// What a run does to its days between loading and saving them.
void CountInPackedDays(benchmark::State& State) {
  const std::string Packed = PackedDays(static_cast<std::size_t>(State.range(0)));
  for (auto _ : State) {
    benchmark::DoNotOptimize(LinkRepairs(Packed));
    benchmark::DoNotOptimize(CountCallIn(Packed, kCall));
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(CountInPackedDays)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void DrawBrantholDisplay(benchmark::State& State) {
  const std::string Packed = PackedDays(static_cast<std::size_t>(State.range(0)));
  std::size_t Bytes = 0;
  for (auto _ : State) {
    std::string Display = BuildPackedBbsFile(Packed, false);
    Bytes = Display.size();
    benchmark::DoNotOptimize(Display);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Bytes));
}
BENCHMARK(DrawBrantholDisplay)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void DrawCorvelinDisplay(benchmark::State& State) {
  CallsBlock Calls;
  Calls.Since = 0x1A655283;
  for (int K = 0; K < kSlots; ++K) Calls.CallData[K] = (K * 37) % 101;
  for (auto _ : State) benchmark::DoNotOptimize(BuildCorvelinBbsFile(Calls, 1000000000));
}
BENCHMARK(DrawCorvelinDisplay);

}  // namespace

BENCHMARK_MAIN();
