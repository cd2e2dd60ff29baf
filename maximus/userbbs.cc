#include <algorithm>
#include <cstring>
#include <vector>

#include "maximus/maximus.h"
#include "platform/bytes.h"
#include "platform/failure.h"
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

}  // namespace

UserBbsRec DecodeUserBbsRec(const std::uint8_t* Raw) {
  UserBbsRec R;
  R.Name = TextSlot(Raw, 0, 36);
  R.City = TextSlot(Raw, 36, 36);
  R.Alias = TextSlot(Raw, 72, 21);
  R.Phone = TextSlot(Raw, 93, 15);
  R.Pwd = TextSlot(Raw, 112, 16);
  R.Struct_Len = Raw[kStructLenOffset];
  // The file stores the date word first; the record keeps the usual packed
  // form with the date in the high half.
  std::uint32_t OnDisk = LoadLE32(Raw + 192);
  R.LuDate = (OnDisk >> 16) | (OnDisk << 16);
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

namespace {

// What the first bytes of the file say of the record.
struct Head {
  std::uint16_t Length = 0;  // the stated length
  bool Unix = false;         // in the Unix build's layout
};

// Opens the file and reads its first bytes (served again from memory: the
// file is read in one pass, so that a pipe works as well as a file).  False
// when it cannot be opened (Err), or with Fail set.
bool ReadHead(File& F, const Walked& Path, Head& H, Failure& Fail, int& Err) {
  if ((Err = OpenForReading(F, Path)) != 0) return false;
  std::uint8_t Scratch[kUnixUserBbsSize];
  Fail = ReadExactly(F, Scratch, kUserBbsSize).At("GetUserBbsLength");
  if (Fail) return false;
  std::size_t Have = kUserBbsSize;
  // Only a record that may be in the Unix layout is read further, to see
  // whether the file holds the whole of it.
  if (IsUnixUserBbs(Scratch, kUnixUserBbsSize)) {
    std::size_t More = 0;
    if (int Err = ReadBlock(F, Scratch + Have, kUnixUserBbsSize - Have, More)) {
      Fail = FailedErrno(Err).At("GetUserBbsLength");
      return false;
    }
    Have += More;
  }
  Rewind(F, Scratch, Have);
  H.Unix = IsUnixUserBbs(Scratch, Have);
  H.Length = static_cast<std::uint16_t>(
      Scratch[H.Unix ? kUnixStructLenOffset : kStructLenOffset] * 20);
  return true;
}

// Reads the record the head describes.  False when the file holds less
// than it states, or the stated length ends before LuDate, or with Fail set.
bool ReadBody(File& F, const Head& H, UserBbsRec& UBR, Failure& Fail) {
  UBR = UserBbsRec{};
  // A record that states less than reaches the call's moment (the board
  // reads a stated length of 0 as an old 180-byte record) has no moment to
  // count.
  if (H.Length < kShortestUsefulRecord) return false;
  // The whole record is read so that one cut short is noticed; in the Unix
  // layout the stated 460 bytes lie in 468.
  std::size_t Length = H.Unix ? kUnixUserBbsSize : H.Length;
  std::vector<std::uint8_t> Raw(std::max<std::size_t>(Length, kUserBbsSize), 0);
  std::size_t NumRead = 0;
  if (int Err = ReadBlock(F, Raw.data(), Length, NumRead)) {
    Fail = FailedErrno(Err).At("GetUserBbsRec");
    return false;
  }
  if (NumRead != Length) return false;
  UBR = H.Unix ? DecodeUnixUserBbsRec(Raw.data()) : DecodeUserBbsRec(Raw.data());
  return true;
}

}  // namespace

bool GetUserBbsLength(File& F, Failure& Fail) {
  Head H;
  Walked Path = WalkName(F.Name);
  int Err = 0;
  bool Opened = ReadHead(F, Path, H, Fail, Err);
  LetGoWalked(Path);
  if (!Opened) return false;
  UserBbsLength = H.Length;
  UserBbsUnixLayout = H.Unix;
  return true;
}

bool GetUserBbsRec(File& F, UserBbsRec& UBR, Failure& Fail) {
  return ReadBody(F, Head{UserBbsLength, UserBbsUnixLayout}, UBR, Fail);
}

LastCall ReadLastCall(const std::string& Path) {
  Walked W = WalkName(Path);
  LastCall Call = ReadLastCall(W);
  LetGoWalked(W);
  return Call;
}

LastCall ReadLastCall(const Walked& Path) {
  LastCall Call;
  File F;
  Head H;
  Failure Fail;
  Call.HeadRead = ReadHead(F, Path, H, Fail, Call.OpenErr);
  UserBbsRec UBR;
  bool Whole = Call.HeadRead && ReadBody(F, H, UBR, Fail);
  // Closed on every way out: a reader of many files (a report over a
  // board's nodes) keeps no descriptor of one that was cut short.
  if (F.Fd >= 0) {
    int Closed = CloseFile(F);
    if (!Fail && Closed != 0) Fail = FailedErrno(Closed).At("ReadLastCall");
  }
  Call.Fail = Fail;
  Call.Untrusted = F.Untrusted;
  Call.LuDate = UBR.LuDate;
  if (Fail)
    Call.Is = LastCall::Outcome::Failed;
  else if (!Call.HeadRead)
    Call.Is = LastCall::Outcome::CannotOpen;
  else
    Call.Is = Whole ? LastCall::Outcome::Read : LastCall::Outcome::Invalid;
  return Call;
}
