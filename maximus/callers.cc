/*
 * Reads a caller log record by record through one large buffer, and converts, builds and checks
 * single records. OpenCallerLog must succeed before NextCallerRecord is called; that hands out
 * pointers to raw bytes, which DecodeCallerRecord and CallerRecordFault then take. The log's
 * state, kept in CallerLog, tells where the next record starts and whether the file has ended.
 */
#include "maximus/callers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/bytes.h"
#include "strman/calendar.h"

namespace {

constexpr std::size_t kRecordsPerRead = 512;  // 64 KiB

// The bytes 65 1A 83 52 give 0x1A655283, 5 March 1993, 10:20:06. A calls block stores the same
// moment with its time word first.
std::uint32_t MomentAt(const std::uint8_t* Raw) {
  // Date word first, then time word; packed with the date in the high half.
  return (static_cast<std::uint32_t>(LoadLE16(Raw)) << 16) | LoadLE16(Raw + 2);
}

// A text with no 0 in its slot is taken at the full Size, so the search never runs into the next
// field.
std::string TextIn(const std::uint8_t* Slot, std::size_t Size) {
  const auto* End = static_cast<const std::uint8_t*>(std::memchr(Slot, 0, Size));
  return std::string(reinterpret_cast<const char*>(Slot),
                     End ? static_cast<std::size_t>(End - Slot) : Size);
}

bool Ended(const std::uint8_t* Slot, std::size_t Size) {
  return std::memchr(Slot, 0, Size) != nullptr;
}

// The board clears a record before it copies the texts in, so that every
// byte after a text's end is 0.  Another file read as a log (a statistics
// file's counters) rarely is.
bool Padded(const std::uint8_t* Slot, std::size_t Size) {
  const auto* End = static_cast<const std::uint8_t*>(std::memchr(Slot, 0, Size));
  return End && std::all_of(End, Slot + Size, [](std::uint8_t B) { return B == 0; });
}

}  // namespace

CallerRecord DecodeCallerRecord(const std::uint8_t* Raw) {
  CallerRecord R;
  R.Name = TextIn(Raw, 36);
  R.City = TextIn(Raw + 36, 36);
  R.Logon = MomentAt(Raw + 72);
  R.Logoff = MomentAt(Raw + 76);
  R.Task = LoadLE16(Raw + 80);
  R.Flags = LoadLE16(Raw + 82);
  R.Calls = LoadLE16(Raw + 104);
  return R;
}

// Texts are cut to 35 bytes so that a 0 always ends them within their 36. Bytes with no field in
// CallerRecord stay 0, so decoding and encoding a record does not bring them back.
std::string EncodeCallerRecord(const CallerRecord& R) {
  std::string Out(kCallerRecordSize, '\0');
  auto* Raw = reinterpret_cast<std::uint8_t*>(Out.data());
  std::memcpy(Raw, R.Name.data(), std::min<std::size_t>(R.Name.size(), 35));
  std::memcpy(Raw + 36, R.City.data(), std::min<std::size_t>(R.City.size(), 35));
  StoreLE16(Raw + 72, static_cast<std::uint16_t>(R.Logon >> 16));
  StoreLE16(Raw + 74, static_cast<std::uint16_t>(R.Logon));
  StoreLE16(Raw + 76, static_cast<std::uint16_t>(R.Logoff >> 16));
  StoreLE16(Raw + 78, static_cast<std::uint16_t>(R.Logoff));
  StoreLE16(Raw + 80, R.Task);
  StoreLE16(Raw + 82, R.Flags);
  StoreLE16(Raw + 104, R.Calls);
  return Out;
}

std::string CallerRecordFault(const std::uint8_t* Raw) {
  if (std::all_of(Raw, Raw + kCallerRecordSize, [](std::uint8_t B) { return B == 0; }))
    return "all zeros, no call";
  // The board writes a record only for a caller with a name.
  if (Raw[0] == 0) return "no caller's name";
  // Tested before the padding, which also fails when there is no 0, so that the message names the
  // nearer cause. An empty city passes both tests.
  if (!Ended(Raw, 36)) return "the name does not end within its 36 bytes";
  if (!Ended(Raw + 36, 36)) return "the city does not end within its 36 bytes";
  if (!Padded(Raw, 36)) return "bytes after the name's end are not 0";
  if (!Padded(Raw + 36, 36)) return "bytes after the city's end are not 0";
  std::uint32_t Logon = MomentAt(Raw + 72);
  if (std::string Fault = DateFault(Logon); !Fault.empty())
    return "the logon date is no date: " + Fault;
  if (std::string Fault = TimeFault(Logon); !Fault.empty())
    return "the logon time is no time: " + Fault;
  return "";
}

bool OpenCallerLog(CallerLog& L, const std::string& Path, int& Err) {
  L = CallerLog{};
  if (Path.empty()) {
    Err = ENOENT;
    return false;
  }
  if ((Err = OpenForReading(L.F, Path, true)) != 0) return false;
  L.Buf.resize(kRecordsPerRead * kCallerRecordSize);
  return true;
}

// False means the end of the log or a failed read, and only the failed read sets Fail. Raw points
// into the buffer, so its bytes hold only until a later call refills it.
bool NextCallerRecord(CallerLog& L, const std::uint8_t*& Raw, Failure& Fail) {
  if (L.Have - L.At < kCallerRecordSize) {
    if (L.Ended) {
      L.PartialTail = L.Have - L.At;
      return false;
    }
    // Keep the piece of a record that the last read ended in.
    std::size_t Kept = L.Have - L.At;
    std::memmove(L.Buf.data(), L.Buf.data() + L.At, Kept);
    std::size_t Got = 0;
    if (int Err = ReadBlock(L.F, L.Buf.data() + Kept, L.Buf.size() - Kept, Got)) {
      Fail = FailedErrno(Err);
      return false;
    }
    L.At = 0;
    L.Have = Kept + Got;
    // A read that leaves room in the buffer marks the end. When the file ends exactly at a full
    // buffer, the next read gets 0 bytes and PartialTail becomes 0.
    L.Ended = Got < L.Buf.size() - Kept;
    if (L.Have < kCallerRecordSize) {
      L.Ended = true;
      L.PartialTail = L.Have;
      return false;
    }
  }
  Raw = L.Buf.data() + L.At;
  L.At += kCallerRecordSize;
  ++L.Handed;
  return true;
}

void CloseCallerLog(CallerLog& L) {
  if (L.F.Fd >= 0) CloseFile(L.F);
}
