// Fuzzes the last-caller file as the programs read it: the input is the
// whole file, handed over as a file (a memory file, opened by its name), and
// read by ReadLastCall and by the unit's two steps, GetUserBbsLength and
// GetUserBbsRec.  Whatever the bytes:
// - a file under 240 bytes fails with run-time error 100;
// - the layout is the Unix build's exactly when the file holds 468 bytes or
//   more, byte 163 is 23 and byte 161 is neither 12 nor 23;
// - a record that states less than 196 bytes, or holds less than it states,
//   is refused;
// - any other gives the call's moment from offset 192 (packed) or 194 (Unix),
//   date word first;
// - no descriptor stays open afterwards.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "maximus/maximus.h"
#include "platform/bytes.h"
#include "strman/strman.h"

namespace {

int MemoryFile() {
  static int Fd = memfd_create("lastuser.bbs", 0);
  if (Fd < 0) std::abort();
  return Fd;
}

// The lowest descriptor free, which a leak moves up.
int LowestFree() {
  int Fd = dup(0);
  close(Fd);
  return Fd;
}

// What a run must make of the file, worked out from the layouts alone.
struct Expected {
  bool Short = false;  // under 240 bytes
  bool Unix = false;
  std::uint16_t Stated = 0;
  bool Read = false;
  std::uint32_t LuDate = 0;
};

Expected ExpectedOf(const std::uint8_t* Data, std::size_t Size) {
  Expected E;
  if (Size < 240) {
    E.Short = true;
    return E;
  }
  E.Unix = Size >= 468 && Data[163] == 23 && Data[161] != 12 && Data[161] != 23;
  E.Stated = static_cast<std::uint16_t>(Data[E.Unix ? 163 : 161] * 20);
  E.Read = E.Stated >= 196 && Size >= (E.Unix ? 468u : E.Stated);
  if (E.Read) {
    std::size_t At = E.Unix ? 194 : 192;
    E.LuDate = static_cast<std::uint32_t>(LoadLE16(Data + At)) << 16 | LoadLE16(Data + At + 2);
  }
  return E;
}

void CheckText(const UserBbsRec& R) {
  if (R.Name.size() > 35 || R.City.size() > 35 || R.Alias.size() > 20 || R.Phone.size() > 14 ||
      R.Pwd.size() > 15)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  int Fd = MemoryFile();
  if (ftruncate(Fd, 0) != 0 || pwrite(Fd, Data, Size, 0) != static_cast<ssize_t>(Size))
    std::abort();
  const std::string Path = "/proc/self/fd/" + std::to_string(Fd);
  const Expected E = ExpectedOf(Data, Size);
  const int Free = LowestFree();

  LastCall Call = ReadLastCall(Path);
  LastCall::Outcome Want = E.Short  ? LastCall::Outcome::Failed
                           : E.Read ? LastCall::Outcome::Read
                                    : LastCall::Outcome::Invalid;
  if (Call.Is != Want) std::abort();
  if (E.Short && Call.Fail.Code != 100) std::abort();
  if (Call.LuDate != E.LuDate) std::abort();
  if (LowestFree() != Free) std::abort();

  // The unit's two steps, as the programs' first versions read the file.
  File F;
  F.Name = Path;
  Failure Fail;
  bool Opened = GetUserBbsLength(F, Fail);
  if (Opened == E.Short || (E.Short && Fail.Code != 100)) std::abort();
  if (Opened) {
    if (UserBbsLength != E.Stated || UserBbsUnixLayout != E.Unix) std::abort();
    UserBbsRec R;
    bool Whole = GetUserBbsRec(F, R, Fail);
    if (Fail || Whole != E.Read || R.LuDate != E.LuDate) std::abort();
    CheckText(R);
  }
  if (F.Fd >= 0) CloseFile(F);
  if (LowestFree() != Free) std::abort();

  // Both decoders, each on a copy of exactly the size it reads, so that a
  // read past it is caught.
  for (std::size_t Need : {kUserBbsSize, kUserBbsSize + 2}) {
    auto Raw = std::make_unique<std::uint8_t[]>(Need);
    std::memset(Raw.get(), 0, Need);
    std::memcpy(Raw.get(), Data, Size < Need ? Size : Need);
    CheckText(Need == kUserBbsSize ? DecodeUserBbsRec(Raw.get()) : DecodeUnixUserBbsRec(Raw.get()));
  }

  // A text slot of any size.
  if (Size > 0) {
    auto Slot = std::make_unique<std::uint8_t[]>(Size);
    std::memcpy(Slot.get(), Data, Size);
    CStringToPString(Slot.get(), Size);
    if (Slot[0] > Size - 1) std::abort();
  }
  return 0;
}
