// Short-string helpers shared by both graphing utilities.
//
// Every text here is a short string: at most 255 characters of code page
// 437, held in a std::string.  Appending never makes a text longer than 255
// characters; what would go past that is dropped without notice.  Texts are
// taken as copies and new texts are returned; only CStringToPString and
// DelNextWord change their argument in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kShortStringMax = 255;

inline constexpr char CR = 13;
inline constexpr char LF = 10;
inline const std::string CRLF = "\r\n";
inline const std::string ThreeLetterDays = "SunMonTueWedThuFriSat";
inline const std::string ThreeLetterMonths =
    "JanFebMarAprMayJunJulAugSepOctNovDec";
inline const std::string HourStr =
    "12 1 2 3 4 5 6 7 8 9101112 1 2 3 4 5 6 7 8 91011";

// Substring with the short-string rules: Start counts from 1, a start below 1
// counts as 1, a start past the end or a negative Count gives the empty text,
// and a count reaching past the end is cut there.
std::string Copy(const std::string& S, int Start, int Count);

// Turns a slot of Size bytes holding a NUL-terminated text into a short
// string: the length goes to Slot[0] and the characters follow.  Reads and
// writes only within the slot.  A slot with no 0 byte yields its first
// Size - 1 characters, so the text always fits the slot.
void CStringToPString(std::uint8_t* Slot, std::size_t Size);

std::string Replicate(const std::string& C, std::int16_t I);
std::string LPad(const std::string& S, std::int16_t L);
std::string Upper(const std::string& S);
std::string LZero(std::int32_t W, std::int32_t L);
std::string NoLeadingSpaces(const std::string& S);
std::string NextWord(const std::string& S);
void DelNextWord(std::string& S);
std::int32_t Max(std::int32_t I, std::int32_t J);
std::string ThreeLetterMonthName(std::int16_t I);
