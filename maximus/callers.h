// The board's caller log (callers.bbs): one 128-byte record a call, every
// node's calls in one file (or one file a node, where the board's File
// Callers name holds a *), appended when a caller logs off.  The same
// bytes on DOS and Unix: every field lies on its natural alignment.
// Integers little-endian.
//
//   off  size  field
//     0   36   Name    NUL-terminated; a record always has one
//    36   36   City    NUL-terminated
//    72    4   Logon   DOS date word, then DOS time word
//    76    4   Logoff  the same form
//    80    2   Task    the node number
//    82    2   Flags   0x8000 logged on, 0x0001 carrier lost, ...
//    84    2   access level at logon, 86 at logoff
//    88    4   keys at logon, 92 at logoff
//    96    2   files up, 98 down, 100 KB up, 102 KB down
//   104    2   Calls   the caller's calls so far, this one included
//   106    2   messages read, 108 posted, 110 times paged
//   112    2   minutes added during the call (signed)
//   114   14   reserved, 0
//
// The log's logon moment is taken at the same logon as the last-caller
// file's moment, which is what the graphs count: the two agree to the
// second, or the log's is a second or two later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"

inline constexpr std::size_t kCallerRecordSize = 128;

struct CallerRecord {
  std::string Name, City;
  std::uint32_t Logon = 0;   // DOS packed date/time, date in the high half
  std::uint32_t Logoff = 0;  // the same
  std::uint16_t Task = 0;
  std::uint16_t Flags = 0;
  std::uint16_t Calls = 0;
};

CallerRecord DecodeCallerRecord(const std::uint8_t* Raw);

// The 128 bytes the board writes for R: texts cut to 35 bytes and
// NUL-padded, every field not in R 0.
std::string EncodeCallerRecord(const CallerRecord& R);

// "" when Raw holds a call as the board writes one: a name, both texts
// ended within their slots and 0 after their ends, a logon moment that
// exists.  Otherwise what is
// wrong with it, in words.
std::string CallerRecordFault(const std::uint8_t* Raw);

// A caller log read from first record to last in pieces, so that a log of
// any length takes the same memory.
struct CallerLog {
  File F;
  std::vector<std::uint8_t> Buf;
  std::size_t Have = 0, At = 0;
  std::uint64_t Handed = 0;   // whole records handed out so far
  std::size_t PartialTail = 0;  // at the end: the bytes of a partial last record
  bool Ended = false;
};

// Opens the log Path for reading.  Links are followed only where the
// programs' trusted walk allows (L.F.Untrusted names one that another user
// planted); anything but a regular file is refused with EINVAL, since a
// pipe may never end.  False with Err set when it cannot be opened.
bool OpenCallerLog(CallerLog& L, const std::string& Path, int& Err);

// The next whole record in Raw (valid until the next call): true; false at
// the end (L.PartialTail then says whether a partial record stood there)
// or when a read fails (Fail).
bool NextCallerRecord(CallerLog& L, const std::uint8_t*& Raw, Failure& Fail);

void CloseCallerLog(CallerLog& L);
