// Helpers for tests of every kind: bytes as the files hold them, packed
// days, last-caller records, scratch folders, and a byte comparison that
// shows where two files part.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

std::string LE16(std::uint16_t V);
std::string LE32(std::uint32_t V);

// Midnight of a day as a DOS packed date/time: the date word in the high
// half (year - 1980, month, day; no field is checked), the time word 0.
std::uint32_t PackedDay(int Year, int Month, int Day);

// A last-caller record as the board writes it: date word then time word at
// offset 192, Struct_Len at 161, Size bytes in all.
std::string LastUserRecord(int Year, int Month, int Day, int Hour, int Min, int Sec = 0,
                           int StructLen = 12, std::size_t Size = 240);

// The same call as the board's Unix build writes it: 468 bytes, Struct_Len
// 23 at offset 163, date word then time word at offset 194.
std::string UnixLastUserRecord(int Year, int Month, int Day, int Hour, int Min, int Sec = 0);

// Compares two byte strings; on a difference names the first differing
// offset and shows a few bytes of hex on each side.
::testing::AssertionResult SameBytes(const std::string& Expected, const std::string& Actual);

// A fresh folder under /tmp, removed with everything in it afterwards.
struct TempDir {
  std::string Path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
};

std::string ReadFile(const std::string& Path);
void WriteFile(const std::string& Path, const std::string& Bytes);
bool Exists(const std::string& Path);
// Names in Dir, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& Dir);
