// Little-endian encode and decode of on-disk fields, independent of the
// host's byte order.
#pragma once

#include <cstdint>

inline std::uint16_t LoadLE16(const std::uint8_t* P) {
  return static_cast<std::uint16_t>(P[0] | (P[1] << 8));
}

inline std::uint32_t LoadLE32(const std::uint8_t* P) {
  // Each byte is widened before its shift, because P[3] << 24 in a plain int could reach the sign
  // bit; bytes 78 56 34 12 give 0x12345678.
  return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
         (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}

inline void StoreLE16(std::uint8_t* P, std::uint16_t V) {
  P[0] = static_cast<std::uint8_t>(V);
  P[1] = static_cast<std::uint8_t>(V >> 8);
}

inline void StoreLE32(std::uint8_t* P, std::uint32_t V) {
  // I = 2 shifts by 16, so 0x12345678 puts 0x34 in P[2].
  for (int I = 0; I < 4; ++I) P[I] = static_cast<std::uint8_t>(V >> (8 * I));
}
