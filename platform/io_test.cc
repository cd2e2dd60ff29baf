#include "platform/io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/sys.h"

namespace {

// The length and first bytes of a file against what either program reads
// as statistics, as the driver asks before it writes a display over it.
TEST(Io, WhatHoldsStatistics) {
  const std::string Record = std::string("\x65\x1A\0\0\1\0\2\0", 8) + std::string(12, '\0');
  const std::string Block = std::string("\0\0\x65\x1A", 4) + std::string(192, '\0');
  const std::string Screen(400, '\x0C');
  struct Case {
    const char* Name;
    std::uint64_t Size;
    std::string Head;
    bool Statistics;
  } Cases[] = {
      {"empty", 0, "", false},
      {"one day record", 20, Record, true},
      {"two day records", 40, Record + Record, true},
      {"a day record and a byte", 21, Record + '\0', false},
      {"a calls-by-time block", 196, Block, true},
      {"a block with more after it", 300, Block, true},
      {"a display", 400, Screen.substr(0, 196), false},
      {"text of a day record's length", 20, Screen.substr(0, 20), false},
      {"a block's length, first bytes unread", 196, "", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Statistics, HoldsStatistics(C.Size, C.Head));
  }
}

// Every length from none to past two blocks, against the rule written out.
TEST(Io, StatisticsLengths) {
  for (std::uint64_t Size = 0; Size <= 2 * kTimeBlockBytes; ++Size) {
    SCOPED_TRACE(Size);
    bool DayRecords = Size > 0 && Size % 20 == 0;
    EXPECT_EQ(DayRecords || Size >= 196, StatisticsLength(Size));
  }
}

int FlagsUnread(int) {
  errno = EIO;
  return -1;
}

// A descriptor whose flags cannot be read is given up, never set with -1
// as flags (which would turn on O_APPEND and O_DIRECT for every write).
TEST(Io, AnOpenWhoseFlagsCannotBeReadFails) {
  char Folder[] = "/tmp/io-flags-XXXXXX";
  ASSERT_NE(mkdtemp(Folder), nullptr);
  const std::string Name = std::string(Folder) + "/file";
  int Fd = -1;
  ASSERT_EQ(OpenNoWaitIn(AT_FDCWD, Name, O_RDWR | O_CREAT, Fd), 0);
  EXPECT_EQ(fcntl(Fd, F_GETFL) & (O_NONBLOCK | O_APPEND), 0);
  close(Fd);

  Sys.GetStatusFlags = FlagsUnread;
  int Err = OpenNoWaitIn(AT_FDCWD, Name, O_RDWR, Fd);
  Sys = kRealSys;
  EXPECT_EQ(Err, EIO);
  EXPECT_EQ(Fd, -1);
  unlink(Name.c_str());
  rmdir(Folder);
}

}  // namespace
