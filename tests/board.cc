/*
 * Builds the byte images, files and folders with which several users share one data file. History
 * and FirstCalls spell out both programs' layouts for a known number of calls at the moment in
 * kCall, and Counts trims a real data file to what FirstCalls can match. MakeFolder goes through
 * Own for owner and mode.
 */
#include "tests/board.h"

#include <sys/stat.h>

#include <algorithm>

#include "tests/testlib.h"

const std::string kCall = LastUserRecord(1993, 3, 5, 14, 45);

std::string History(const Program& P, int Extra) {
  if (P.IsBranthol())
    return LE32(PackedDay(1993, 3, 5)) + LE16(1) + LE16(2) + LE16(3) +
           LE16(static_cast<std::uint16_t>(4 + Extra)) + LE16(5) + LE16(6) + LE32(0);
  std::string Block = LE32(PackedDay(1993, 3, 1));
  // Slot 29 is the half hour of 14:45, 2 * 14 + 1; the 9 in slot 3 must come through unchanged.
  for (int K = 0; K < 48; ++K)
    Block += LE32(static_cast<std::uint32_t>(K == 29 ? 7 + Extra : K == 3 ? 9 : 0));
  return Block;
}

std::string Counts(const Program& P, const std::string& Data) {
  return P.IsBranthol() ? Data : Data.substr(std::min<std::size_t>(4, Data.size()));
}

std::string FirstCalls(const Program& P, int N) {
  auto C = static_cast<std::uint16_t>(N);
  if (P.IsBranthol())
    return LE32(PackedDay(1993, 3, 5)) + LE16(0) + LE16(0) + LE16(0) + LE16(C) + LE16(0) +
           LE16(0) + LE32(0);
  std::string Counters;
  for (int K = 0; K < 48; ++K) Counters += LE32(K == 29 ? C : 0);
  return Counters;
}

void Own(const std::string& Path, int Uid, int Gid, mode_t Mode) {
  // The owner goes first, since changing it can clear set-id bits that the mode then puts back.
  ASSERT_EQ(0, lchown(Path.c_str(), static_cast<uid_t>(Uid), static_cast<gid_t>(Gid))) << Path;
  if (Mode != 0) {
    ASSERT_EQ(0, chmod(Path.c_str(), Mode)) << Path;
  }
}

std::string MakeFolder(const TempDir& Dir, const std::string& Name, int Uid, int Gid, mode_t Mode) {
  chmod(Dir.Path.c_str(), 0711);
  std::string Path = Dir / Name;
  mkdir(Path.c_str(), 0700);
  Own(Path, Uid, Gid, Mode);
  return Path;
}

bool IsWholeDisplay(const std::string& Bytes) {
  const std::string Trailer = "\x16\x01\x0F\x01\x0C\r\n";
  return Bytes.size() > Trailer.size() && Bytes[0] == '\x0C' &&
         Bytes.compare(Bytes.size() - Trailer.size(), Trailer.size(), Trailer) == 0;
}
