#include "strman/strman.h"

#include <algorithm>
#include <cstring>

namespace {

// Appends T to S, keeping only the first 255 characters of the result.
void AppendCapped(std::string& S, const std::string& T) {
  if (S.size() >= kShortStringMax) return;
  S.append(T, 0, kShortStringMax - S.size());
}

}  // namespace

std::string Copy(const std::string& S, int Start, int Count) {
  if (Count <= 0) return std::string();
  if (Start < 1) Start = 1;
  if (static_cast<std::size_t>(Start) > S.size()) return std::string();
  return S.substr(static_cast<std::size_t>(Start - 1),
                  static_cast<std::size_t>(Count));
}

void CStringToPString(std::uint8_t* Slot, std::size_t Size) {
  if (Size == 0) return;
  // The characters move one byte up to make room for the length byte, so at
  // most Size - 1 of them fit, however the text is terminated.
  std::size_t Room = std::min(Size - 1, kShortStringMax);
  const void* Nul = std::memchr(Slot, 0, Size);
  std::size_t Len = Nul ? static_cast<const std::uint8_t*>(Nul) - Slot : Size;
  Len = std::min(Len, Room);
  std::memmove(Slot + 1, Slot, Len);
  Slot[0] = static_cast<std::uint8_t>(Len);
}

std::string Replicate(const std::string& C, std::int16_t I) {
  std::string Result;
  for (std::int16_t N = 0; N < I && Result.size() < kShortStringMax && !C.empty(); ++N)
    AppendCapped(Result, C);
  return Result;
}

std::string LPad(const std::string& S, std::int16_t L) {
  if (L <= 0 || S.size() >= static_cast<std::size_t>(L)) return S;
  return std::string(static_cast<std::size_t>(L) - S.size(), ' ') + S;
}

std::string Upper(const std::string& S) {
  std::string Result = S;
  for (char& C : Result)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 0x20);
  return Result;
}

std::string LZero(std::int32_t W, std::int32_t L) {
  std::string Digits = std::to_string(W);
  if (L <= 0 || Digits.size() >= static_cast<std::size_t>(L)) return Digits;
  return std::string(static_cast<std::size_t>(L) - Digits.size(), '0') + Digits;
}

static bool IsBlank(char C) { return C == ' ' || C == '\t'; }

std::string NoLeadingSpaces(const std::string& S) {
  std::size_t First = 0;
  while (First < S.size() && IsBlank(S[First])) ++First;
  return S.substr(First);
}

std::string NextWord(const std::string& S) {
  std::string Word = NoLeadingSpaces(S);
  // A space ends the word before a tab does only when it comes first; cutting
  // at the first space and then at the first tab gives the earlier of the two.
  std::size_t Space = Word.find(' ');
  if (Space != std::string::npos) Word.resize(Space);
  std::size_t Tab = Word.find('\t');
  if (Tab != std::string::npos) Word.resize(Tab);
  return Word;
}

void DelNextWord(std::string& S) {
  S = NoLeadingSpaces(S);
  S.erase(0, NextWord(S).size());
  S = NoLeadingSpaces(S);
}

std::int32_t Max(std::int32_t I, std::int32_t J) { return I >= J ? I : J; }

std::string ThreeLetterMonthName(std::int16_t I) {
  return Copy(ThreeLetterMonths, 3 * I - 2, 3);
}
