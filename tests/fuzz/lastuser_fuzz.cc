// Fuzzes the last-caller record reader: the decoding of a 240-byte record
// and the conversion of text slots of any size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "maximus/maximus.h"
#include "strman/strman.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  // An exact-size copy, so that a read past the record is caught.
  auto Raw = std::make_unique<std::uint8_t[]>(kUserBbsSize);
  std::memset(Raw.get(), 0, kUserBbsSize);
  std::memcpy(Raw.get(), Data, Size < kUserBbsSize ? Size : kUserBbsSize);
  UserBbsRec R = DecodeUserBbsRec(Raw.get());
  if (R.Name.size() > 35 || R.City.size() > 35 || R.Alias.size() > 20 || R.Phone.size() > 14 ||
      R.Pwd.size() > 15)
    std::abort();

  if (Size > 0) {
    auto Slot = std::make_unique<std::uint8_t[]>(Size);
    std::memcpy(Slot.get(), Data, Size);
    CStringToPString(Slot.get(), Size);
    if (Slot[0] > Size - 1) std::abort();
  }
  return 0;
}
