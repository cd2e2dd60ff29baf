#include "platform/dostime.h"

#include <ctime>

DateTime UnpackTime(std::uint32_t P) {
  DateTime DT;
  std::uint16_t Date = static_cast<std::uint16_t>(P >> 16);
  std::uint16_t Time = static_cast<std::uint16_t>(P & 0xFFFF);
  DT.Year = static_cast<std::uint16_t>(1980 + (Date >> 9));
  DT.Month = (Date >> 5) & 0x0F;
  DT.Day = Date & 0x1F;
  DT.Hour = Time >> 11;
  DT.Min = (Time >> 5) & 0x3F;
  DT.Sec = static_cast<std::uint16_t>((Time & 0x1F) * 2);
  return DT;
}

std::uint32_t PackTime(const DateTime& DT) {
  // Computed in 16-bit words as the DOS call did: out-of-range fields spill
  // into their neighbours rather than being rejected.
  std::uint16_t Date = static_cast<std::uint16_t>(
      (DT.Year - 1980) * 512 + DT.Month * 32 + DT.Day);
  std::uint16_t Time = static_cast<std::uint16_t>(
      DT.Hour * 2048 + DT.Min * 32 + DT.Sec / 2);
  return (static_cast<std::uint32_t>(Date) << 16) | Time;
}


DateTime ClockNow() {
  std::time_t T = std::time(nullptr);
  std::tm TM{};
  localtime_r(&T, &TM);
  DateTime DT;
  DT.Year = static_cast<std::uint16_t>(TM.tm_year + 1900);
  DT.Month = static_cast<std::uint16_t>(TM.tm_mon + 1);
  DT.Day = static_cast<std::uint16_t>(TM.tm_mday);
  DT.Hour = static_cast<std::uint16_t>(TM.tm_hour);
  DT.Min = static_cast<std::uint16_t>(TM.tm_min);
  // A leap second shows as 60; the DOS clock never went past 59.
  DT.Sec = static_cast<std::uint16_t>(TM.tm_sec > 59 ? 59 : TM.tm_sec);
  return DT;
}

bool InPackedYears(const DateTime& DT) { return DT.Year >= 1980 && DT.Year <= 2107; }
