// Seconds since 1970 in the wrapping signed 32-bit arithmetic of the DOS
// programs: every sum is taken modulo 2^32 and read back as signed.
#include "strman/strman.h"

#include "platform/dostime.h"

namespace {

constexpr std::uint32_t kSecondsPerDay = 24u * 60u * 60u;

std::int32_t WordToLongint(std::uint16_t I) { return static_cast<std::int32_t>(I); }

std::int32_t DaysInYear(std::int32_t I) {
  bool Leap = (I % 4 == 0 && I % 100 != 0) || I % 400 == 0;
  return Leap ? 366 : 365;
}

}  // namespace

std::int32_t DaysInMonth(std::int32_t M, std::int32_t Y) {
  switch (M) {
    case 2: return DaysInYear(Y) == 365 ? 28 : 29;
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    default: return 30;
  }
}

std::int32_t SecondsSince1970From(std::uint32_t L) {
  DateTime DT = UnpackTime(L);
  std::uint32_t Total = 0;  // unsigned so that the wrap is defined
  for (std::int16_t I = 1970; I < static_cast<std::int32_t>(DT.Year); ++I)
    Total += static_cast<std::uint32_t>(DaysInYear(I)) * kSecondsPerDay;
  for (std::int16_t I = 1; I < static_cast<std::int32_t>(DT.Month); ++I)
    Total += static_cast<std::uint32_t>(DaysInMonth(I, DT.Year)) * kSecondsPerDay;
  // A day field of 0 (only a damaged file holds one) counts one day back.
  Total += static_cast<std::uint32_t>(WordToLongint(DT.Day) - 1) * kSecondsPerDay;
  Total += static_cast<std::uint32_t>(WordToLongint(DT.Hour)) * 3600u;
  Total += static_cast<std::uint32_t>(WordToLongint(DT.Min)) * 60u;
  Total += DT.Sec;
  return static_cast<std::int32_t>(Total);
}

std::int32_t SecondsSince1970() {
  return SecondsSince1970From(PackTime(ClockNow()));
}
