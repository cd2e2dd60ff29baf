/*
 * Builds the byte strings and scratch folders that tests feed to code and then compare. The
 * little-endian writers and the day packer feed the record builders, and the Unix record takes its
 * time stamp from the other record so that both encode a call alike. File access is in binary, so
 * bytes pass through unchanged.
 */
#include "tests/testlib.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so this must be a writable array; Path keeps its own
  // copy.
  char Template[] = "/tmp/bbsgraph-test-XXXXXX";
  Path = mkdtemp(Template);
}

TempDir::~TempDir() {
  // Passing an error code keeps these calls from throwing filesystem errors out of a destructor.
  std::error_code Ignored;
  // A test may have taken the write bits away; give them back to clean up.
  std::filesystem::permissions(Path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, Ignored);
  std::filesystem::remove_all(Path, Ignored);
}

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream S;
  // A file that can't be opened gives an empty string, just as an empty file does.
  S << In.rdbuf();
  return S.str();
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

bool Exists(const std::string& Path) { return access(Path.c_str(), F_OK) == 0; }

std::vector<std::string> ListDir(const std::string& Dir) {
  std::vector<std::string> Names;
  for (const auto& E : std::filesystem::directory_iterator(Dir))
    Names.push_back(E.path().filename().string());
  // Directory iteration has no set order; sorting makes results comparable.
  std::sort(Names.begin(), Names.end());
  return Names;
}

std::string LE16(std::uint16_t V) {
  return std::string{static_cast<char>(V & 0xFF), static_cast<char>(V >> 8)};
}

std::string LE32(std::uint32_t V) {
  return LE16(static_cast<std::uint16_t>(V)) + LE16(static_cast<std::uint16_t>(V >> 16));
}

std::uint32_t PackedDay(int Year, int Month, int Day) {
  // 2024-03-15 gives 44 * 512 + 96 + 15 = 0x586F, so the result is 0x586F0000.
  return static_cast<std::uint32_t>((Year - 1980) * 512 + Month * 32 + Day) << 16;
}

std::string LastUserRecord(int Year, int Month, int Day, int Hour, int Min, int Sec,
                           int StructLen, std::size_t Size) {
  // Size must be at least 196 to hold the time stamp ending at offset 195.
  std::string Rec(Size, '\0');
  Rec.replace(0, 9, "Test User");
  Rec[161] = static_cast<char>(StructLen);
  auto Date = static_cast<std::uint16_t>(PackedDay(Year, Month, Day) >> 16);
  // Seconds are stored halved, so an odd second rounds down: 13:45:31 gives 26624 + 1440 + 15 =
  // 0x6DAF.
  auto Time = static_cast<std::uint16_t>(Hour * 2048 + Min * 32 + Sec / 2);
  Rec.replace(192, 4, LE16(Date) + LE16(Time));
  return Rec;
}

std::string UnixLastUserRecord(int Year, int Month, int Day, int Hour, int Min, int Sec) {
  std::string Packed = LastUserRecord(Year, Month, Day, Hour, Min, Sec);
  std::string Rec(468, '\0');
  Rec.replace(0, 9, "Test User");
  Rec[163] = 23;
  Rec.replace(194, 4, Packed.substr(192, 4));
  return Rec;
}

static std::string HexAround(const std::string& S, std::size_t At) {
  // Clamped because At is unsigned and would wrap below zero.
  std::size_t From = At < 8 ? 0 : At - 8;
  std::size_t To = std::min(S.size(), At + 8);
  std::string Hex;
  char Buf[4];
  for (std::size_t I = From; I < To; ++I) {
    std::snprintf(Buf, sizeof Buf, I == At ? "[%02X" : " %02X",
                  static_cast<unsigned char>(S[I]));
    Hex += Buf;
    if (I == At) Hex += "]";
  }
  return Hex;
}

::testing::AssertionResult SameBytes(const std::string& Expected, const std::string& Actual) {
  if (Expected == Actual) return ::testing::AssertionSuccess();
  // If one string is a prefix of the other, At stops at the shorter length, and that side's hex
  // has no bracketed byte.
  std::size_t At = 0;
  while (At < Expected.size() && At < Actual.size() && Expected[At] == Actual[At]) ++At;
  return ::testing::AssertionFailure()
         << "bytes differ at offset " << At << " (expected " << Expected.size()
         << " bytes, got " << Actual.size() << ")\n  expected:" << HexAround(Expected, At)
         << "\n  actual:  " << HexAround(Actual, At);
}

