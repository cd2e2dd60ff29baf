#include <algorithm>
#include <cstring>
#include <vector>

#include "maximus/maximus.h"
#include "platform/bytes.h"
#include "platform/runerror.h"
#include "strman/strman.h"

std::uint16_t UserBbsLength = 0;
bool UserBbsUnixLayout = false;

namespace {

constexpr std::size_t kStructLenOffset = 161;
constexpr std::size_t kUnixStructLenOffset = 163;
constexpr std::uint8_t kLaterStructLen = 23;  // the 460-byte record
constexpr std::uint8_t kFirstStructLen = 12;  // the 240-byte record

// Converts the NUL-terminated text in the slot of Size bytes at Raw + Offset
// and returns it.  The scratch copy keeps the caller's bytes untouched.
std::string TextSlot(const std::uint8_t* Raw, std::size_t Offset, std::size_t Size) {
  std::uint8_t Slot[36];
  std::memcpy(Slot, Raw + Offset, Size);
  CStringToPString(Slot, Size);
  return std::string(reinterpret_cast<const char*>(Slot + 1), Slot[0]);
}

std::int32_t LoadSigned32(const std::uint8_t* P) {
  return static_cast<std::int32_t>(LoadLE32(P));
}

}  // namespace

UserBbsRec DecodeUserBbsRec(const std::uint8_t* Raw) {
  UserBbsRec R;
  R.Name = TextSlot(Raw, 0, 36);
  R.City = TextSlot(Raw, 36, 36);
  R.Alias = TextSlot(Raw, 72, 21);
  R.Phone = TextSlot(Raw, 93, 15);
  R.LastRead_Ptr = LoadLE16(Raw + 108);
  R.TimeRemaining = LoadLE16(Raw + 110);
  R.Pwd = TextSlot(Raw, 112, 16);
  R.Times = LoadLE16(Raw + 128);
  R.Help = Raw[130];
  R.Video = Raw[133];
  R.Nulls = Raw[134];
  R.Bits = Raw[135];
  R.Bits2 = LoadLE16(Raw + 138);
  R.Priv = LoadLE16(Raw + 140);
  R.Struct_Len = Raw[kStructLenOffset];
  R.Time = LoadLE16(Raw + 162);
  R.DelFlag = LoadLE16(Raw + 164);
  R.Width = Raw[174];
  R.Len = Raw[175];
  R.Credit = LoadLE16(Raw + 176);
  R.Debit = LoadLE16(Raw + 178);
  R.Xp_Priv = LoadLE16(Raw + 180);
  R.Xp_Date = LoadSigned32(Raw + 182);
  R.Xp_Mins = LoadSigned32(Raw + 186);
  R.Xp_Flag = Raw[190];
  // The file stores the date word first; the record keeps the usual packed
  // form with the date in the high half.
  std::uint32_t OnDisk = LoadLE32(Raw + 192);
  R.LuDate = (OnDisk >> 16) | (OnDisk << 16);
  R.Xkeys = LoadSigned32(Raw + 196);
  R.Lang = Raw[200];
  R.Def_Proto = Raw[201];
  R.Up = LoadSigned32(Raw + 202);
  R.Down = LoadSigned32(Raw + 206);
  R.DownToday = LoadSigned32(Raw + 210);
  std::memcpy(R.Msg.data(), Raw + 214, 10);
  std::memcpy(R.Files.data(), Raw + 224, 10);
  R.Compress = Raw[234];
  R.Extra = LoadSigned32(Raw + 236);
  return R;
}

UserBbsRec DecodeUnixUserBbsRec(const std::uint8_t* Raw) {
  std::uint8_t Packed[kUserBbsSize];
  std::memcpy(Packed, Raw, 131);
  std::memcpy(Packed + 131, Raw + 132, 5);
  std::memcpy(Packed + 136, Raw + 138, kUserBbsSize - 136);
  return DecodeUserBbsRec(Packed);
}

bool IsUnixUserBbs(const std::uint8_t* Raw, std::size_t Size) {
  std::uint8_t Stated = Raw[kStructLenOffset];
  return Size >= kUnixUserBbsSize && Raw[kUnixStructLenOffset] == kLaterStructLen &&
         Stated != kFirstStructLen && Stated != kLaterStructLen;
}

bool GetUserBbsLength(File& F) {
  int Err = 0;
  if (!OpenForReading(F, F.Name, Err)) return false;
  std::uint8_t Scratch[kUnixUserBbsSize];
  ReadExactly(F, Scratch, kUserBbsSize, "GetUserBbsLength");
  std::size_t Have = kUserBbsSize;
  // Only a record that may be in the Unix layout is read further, to see
  // whether the file holds the whole of it.
  if (IsUnixUserBbs(Scratch, kUnixUserBbsSize))
    Have += ReadBlock(F, Scratch + Have, kUnixUserBbsSize - Have, "GetUserBbsLength");
  // The file is read in one pass: the record is served again from here
  // rather than by opening the file a second time, which a pipe would not
  // survive.
  Rewind(F, Scratch, Have);
  UserBbsUnixLayout = IsUnixUserBbs(Scratch, Have);
  std::size_t StructLen = UserBbsUnixLayout ? kUnixStructLenOffset : kStructLenOffset;
  UserBbsLength = static_cast<std::uint16_t>(Scratch[StructLen] * 20);
  return true;
}

bool GetUserBbsRec(File& F, UserBbsRec& UBR) {
  UBR = UserBbsRec{};
  // A record that states less than reaches the call's moment (the board
  // reads a stated length of 0 as an old 180-byte record) has no moment to
  // count.
  if (UserBbsLength < kShortestUsefulRecord) return false;
  // The whole record is read so that one cut short is noticed; in the Unix
  // layout the stated 460 bytes lie in 468.
  std::size_t Length = UserBbsUnixLayout ? kUnixUserBbsSize : UserBbsLength;
  std::vector<std::uint8_t> Raw(std::max<std::size_t>(Length, kUserBbsSize), 0);
  std::size_t NumRead = ReadBlock(F, Raw.data(), Length, "GetUserBbsRec");
  if (NumRead != Length) return false;
  UBR = UserBbsUnixLayout ? DecodeUnixUserBbsRec(Raw.data()) : DecodeUserBbsRec(Raw.data());
  return true;
}
