/*
 * Checks the caller log's decoder, encoder, fault finder and streaming reader against one another
 * and against a stored board log. The tests build records as CallerRecord values, encode them to
 * 128 bytes and then decode, damage or stream those bytes, so a wrong offset shared by encoder and
 * decoder would show only against the stored log. Each streaming round opens the log, takes
 * records until the reader returns false, then looks at the failure and the partial tail before
 * closing.
 */
#include "maximus/callers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/testlib.h"

namespace {

// PackedDay gives the date in the high half, and the time fills the low half: 5:18:14 becomes 5 <<
// 11 | 18 << 5 | 7, which is 10823. Seconds are stored halved, so an odd second is lost and
// expected values should use even ones.
std::uint32_t Moment(int Year, int Month, int Day, int Hour, int Min, int Sec) {
  return PackedDay(Year, Month, Day) |
         static_cast<std::uint32_t>(Hour << 11 | Min << 5 | Sec / 2);
}

const std::uint8_t* Raw(const std::string& Bytes) {
  return reinterpret_cast<const std::uint8_t*>(Bytes.data());
}

TEST(CallerLog, ReadsTheBoardsOwnRecords) {
  std::string Log = ReadFile(std::string(SOURCE_DIR) + "/tests/fixtures/board/callers.bbs");
  ASSERT_EQ(Log.size(), 61 * kCallerRecordSize);
  CallerRecord First = DecodeCallerRecord(Raw(Log));
  EXPECT_EQ(First.Name, "New System Operator");
  EXPECT_EQ(First.Logon, Moment(2026, 12, 17, 5, 18, 14));
  EXPECT_EQ(First.Logoff, Moment(2026, 12, 17, 5, 18, 14));
  EXPECT_EQ(First.Task, 1);
  EXPECT_EQ(First.Flags, 0x8000);
  EXPECT_EQ(First.Calls, 1);
  // Counting starts at 0, so the sixteenth record begins at byte 15 * 128 = 1920.
  CallerRecord Sixteenth = DecodeCallerRecord(Raw(Log) + 15 * kCallerRecordSize);
  EXPECT_EQ(Sixteenth.Name, "Node1 Caller1");
  EXPECT_EQ(Sixteenth.City, "Testville");
  EXPECT_EQ(Sixteenth.Logon, Moment(2026, 12, 17, 5, 18, 18));
  EXPECT_EQ(Sixteenth.Logoff, Moment(2026, 12, 17, 5, 18, 20));
  for (std::size_t I = 0; I < 61; ++I)
    EXPECT_EQ(CallerRecordFault(Raw(Log) + I * kCallerRecordSize), "") << "record " << I + 1;
}

TEST(CallerLog, EncodesWhatItDecodes) {
  CallerRecord R;
  R.Name = std::string(40, 'N');  // cut to 35, as the board's slot holds
  R.City = "Townsville";
  // The two moments are the ends of the DOS date range, whose 7-bit year counts from 1980 up to
  // 1980 + 127 = 2107. The late one sets the top bit of the 32-bit value.
  R.Logon = Moment(2107, 12, 31, 23, 59, 58);
  R.Logoff = Moment(1980, 1, 1, 0, 0, 0);
  R.Task = 255;
  R.Flags = 0x8001;
  R.Calls = 65535;
  std::string Bytes = EncodeCallerRecord(R);
  ASSERT_EQ(Bytes.size(), kCallerRecordSize);
  CallerRecord Back = DecodeCallerRecord(Raw(Bytes));
  EXPECT_EQ(Back.Name, std::string(35, 'N'));
  EXPECT_EQ(Back.City, R.City);
  EXPECT_EQ(Back.Logon, R.Logon);
  EXPECT_EQ(Back.Logoff, R.Logoff);
  EXPECT_EQ(Back.Task, R.Task);
  EXPECT_EQ(Back.Flags, R.Flags);
  EXPECT_EQ(Back.Calls, R.Calls);
  EXPECT_EQ(Bytes.substr(114), std::string(14, '\0'));
}

// Each faulty case but the all-zero and all-x ones changes Base in one place, so a single fault is
// there to be named. Those two break several rules at once and so pin the order of the checks: all
// zeros is told before the missing name, and the name's fault before the city's.
TEST(CallerLog, TellsWhatIsNoCall) {
  CallerRecord Good;
  Good.Name = "A Caller";
  Good.Logon = Moment(2026, 2, 28, 12, 0, 0);
  const std::string Base = EncodeCallerRecord(Good);
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Fault;
  } Cases[] = {
      {"a call", Base, ""},
      {"all zeros", std::string(128, '\0'), "all zeros, no call"},
      {"no name", std::string(1, '\0') + Base.substr(1), "no caller's name"},
      {"text", std::string(128, 'x'), "the name does not end within its 36 bytes"},
      {"a city without its end", Base.substr(0, 36) + std::string(36, 'c') + Base.substr(72),
       "the city does not end within its 36 bytes"},
      {"a name with bytes after its end", Base.substr(0, 20) + "x" + Base.substr(21),
       "bytes after the name's end are not 0"},
      {"a city with bytes after its end", Base.substr(0, 71) + "y" + Base.substr(72),
       "bytes after the city's end are not 0"},
      {"month 13", Base.substr(0, 72) + LE16(static_cast<std::uint16_t>(PackedDay(2026, 13, 1) >> 16)) +
                       Base.substr(74),
       "the logon date is no date: the month is 13"},
      {"February 29 of 2026",
       Base.substr(0, 72) + LE16(static_cast<std::uint16_t>(PackedDay(2026, 2, 29) >> 16)) +
           Base.substr(74),
       "the logon date is no date: the day is 29 of a month of 28"},
      {"hour 24", Base.substr(0, 74) + LE16(24 << 11) + Base.substr(76),
       "the logon time is no time: the hour is 24"},
      {"second 62", Base.substr(0, 74) + LE16(31) + Base.substr(76),
       "the logon time is no time: the second is 62"},
  };
  for (const Case& C : Cases) {
    // A splice that gained or lost a byte would shift the later fields and test something else, so
    // the size is checked first.
    ASSERT_EQ(C.Bytes.size(), kCallerRecordSize) << C.Name;
    EXPECT_EQ(CallerRecordFault(Raw(C.Bytes)), C.Fault) << C.Name;
  }
}

// A log read in pieces hands out every whole record once, across the
// pieces' edges, and tells the partial record at its end.
TEST(CallerLog, StreamsEveryRecordAndTheTornEnd) {
  TempDir Dir;
  // 512 records are exactly 65536 bytes, so the counts around it fall one record short of that
  // size, on it and one past it.
  for (std::size_t Records : {0u, 1u, 511u, 512u, 513u, 1500u}) {
    for (std::size_t Tail : {0u, 1u, 127u}) {
      SCOPED_TRACE(testing::Message() << Records << " records and " << Tail << " bytes");
      std::string Bytes;
      for (std::size_t I = 0; I < Records; ++I) {
        CallerRecord R;
        R.Name = "Caller " + std::to_string(I);
        R.Logon = Moment(2026, 1, 1, 0, 0, 0);
        // The record's index travels in Task, where even 1499 fits, so the reading loop can
        // recognise a skipped, repeated or misplaced record.
        R.Task = static_cast<std::uint16_t>(I);
        Bytes += EncodeCallerRecord(R);
      }
      Bytes += std::string(Tail, 'z');
      WriteFile(Dir / "callers.bbs", Bytes);
      CallerLog L;
      int Err = 0;
      ASSERT_TRUE(OpenCallerLog(L, Dir / "callers.bbs", Err)) << Err;
      const std::uint8_t* Record = nullptr;
      Failure Fail;
      std::size_t Seen = 0;
      while (NextCallerRecord(L, Record, Fail)) {
        ASSERT_EQ(DecodeCallerRecord(Record).Task, Seen);
        ++Seen;
      }
      // The loop ends alike at the end of the log and on a failed read; only Fail tells them
      // apart.
      EXPECT_FALSE(Fail);
      EXPECT_EQ(Seen, Records);
      EXPECT_EQ(L.PartialTail, Tail);
      CloseCallerLog(L);
    }
  }
}

TEST(CallerLog, RefusesWhatIsNoRegularFile) {
  TempDir Dir;
  // A plain blocking open of a fifo for reading waits for a writer, and none comes here, so such
  // an open would hang the test.
  ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((Dir / "folder").c_str(), 0700), 0);
  for (const char* Name : {"fifo", "folder", "missing"}) {
    CallerLog L;
    int Err = 0;
    EXPECT_FALSE(OpenCallerLog(L, Dir / Name, Err)) << Name;
    EXPECT_NE(Err, 0) << Name;
    EXPECT_LT(L.F.Fd, 0) << Name;
  }
}

}  // namespace
