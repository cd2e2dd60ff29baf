// callstats from end to end: figures out and back in, damaged files found
// and mended, and its command line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>

#include "maximus/callers.h"
#include "tests/board.h"
#include "tests/e2e_util.h"
#include "tests/expected.h"

namespace {

using expected::Record;

// Day records with every kind of content a file can hold: counters up to
// 65535, a date whose month is 0, a time half that is not 0.
std::string GeneratedDays(std::size_t Count, std::uint32_t Seed) {
  // The seed comes from the caller, so a failing case can be run again by itself. One record is 20
  // bytes: a 4-byte date, six 2-byte counters and a 4-byte link slot, which is where the steps of
  // 20 and the offset 16 in the helpers and tests below come from.
  std::mt19937 Random(Seed);
  std::string Bytes;
  for (std::size_t I = 0; I < Count; ++I) {
    // The moduli fill the whole width of the date's bit fields: 128 years from 1980, months 0 to
    // 15, days 0 to 31. Many of these dates are therefore no real days, and export and import have
    // to carry them through unchanged.
    std::uint32_t Date = PackedDay(1980 + static_cast<int>(Random() % 128),
                                   static_cast<int>(Random() % 16), static_cast<int>(Random() % 32));
    // The date sits in the upper 16 bits and the time in the lower 16, so a value below 0x10000
    // touches the time only. This first happens at record index 5, so a file of five records or
    // fewer has dates without times.
    if (I % 97 == 5) Date |= Random() % 0x10000;  // a time half a damaged file may hold
    std::vector<int> Counts;
    // Index 0 is a multiple of 13, so even a file of one record has six counters at 65535, the
    // largest value two bytes hold. Their total of 393210 must not wrap on the way out and back.
    for (int B = 0; B < 6; ++B)
      Counts.push_back(I % 13 == 0 ? 65535 : static_cast<int>(Random() % 40));
    Bytes += Record(Date, Counts, I + 1 == Count ? 0 : static_cast<std::uint32_t>(I + 2));
  }
  return Bytes;
}

// Builds a calls-by-time block of 196 bytes: a 4-byte start and 48 counters of 4 bytes, one for
// each half hour of the day. The time half 0x5283 unpacks to 10:20:06 (hour 10, minute 20, and 3
// units of two seconds).
std::string GeneratedBlock(std::uint32_t Seed) {
  std::mt19937 Random(Seed);
  std::string Bytes = LE32(PackedDay(1993, 3, 5) | 0x5283);
  // Two counters sit at the edges of the signed range: 0xFFFFFFFB reads as -5 and 0x7FFFFFFF is
  // the largest positive value. Sixteen-bit or unsigned handling on the way through CSV would
  // change one of them.
  for (int K = 0; K < 48; ++K)
    Bytes += LE32(K == 7 ? 0xFFFFFFFBu : K == 8 ? 0x7FFFFFFFu : Random() % 100000);
  return Bytes;
}

// The bytes with every link slot of day records cleared.
std::string WithoutLinks(std::string Bytes) {
  // The bound leaves a link slot alone when the end of the file cuts it short, so replace never
  // makes the bytes longer. In a file of 79 bytes the slots at 16, 36 and 56 are cleared, and the
  // one at 76 would need 80 bytes.
  for (std::size_t At = 16; At + 4 <= Bytes.size(); At += 20) Bytes.replace(At, 4, 4, '\0');
  return Bytes;
}

// Runs the command line both ways over generated files and compares the bytes, not the figures, so
// link slots, odd dates and trailing bytes count as well.
TEST(Callstats, ExportThenImportGivesTheSameBytes) {
  struct Case {
    const char* Name;
    // Strings with a NUL byte in them are built below with an explicit length, because
    // construction from a plain literal would stop at the NUL and the tail would be lost.
    std::string Bytes;
    const char* Layout;
  } Cases[] = {
      {"one day", GeneratedDays(1, 1), "--day"},
      {"a thousand days", GeneratedDays(1000, 2), "--day"},
      {"a hundred thousand days", GeneratedDays(100000, 3), "--day"},
      {"a block", GeneratedBlock(4), "--time"},
      // What another program or a torn save leaves, bytes that are no
      // statistics, comes back too.
      {"link slots of another program's", WithoutLinks(GeneratedDays(50, 5)), "--day"},
      {"a partial record", GeneratedDays(50, 6) + std::string("\0\1\xFF", 3), "--day"},
      {"both", WithoutLinks(GeneratedDays(3, 7)) + std::string(19, '\x80'), "--day"},
      {"bytes after a block", GeneratedBlock(8) + std::string("\0tail", 5), "--time"},
  };
  // The layout is passed in every case. The file is called stats.dat, a name that says nothing,
  // and a length with stray bytes at the end fits neither layout.
  for (const Case& C : Cases) {
    for (const char* Format : {"--csv", "--json"}) {
      SCOPED_TRACE(testing::Message() << C.Name << " " << Format);
      TempDir Dir;
      WriteFile(Dir / "stats.dat", C.Bytes);
      RunResult Out = RunIn(Dir.Path, "callstats", {"export", Format, C.Layout, "stats.dat"});
      // An ASSERT ends the test here, since an import of output from a failed export would only
      // add misleading failures.
      ASSERT_EQ(0, Out.ExitCode) << Out.Err;
      if (std::string(Format) == "--json") {
        // The third character of the layout word tells the cases apart: 'd' of --day expects a
        // JSON array of days, 't' of --time a single JSON object.
        EXPECT_EQ(C.Layout[2] == 'd' ? '[' : '{', Out.Out.front());
        continue;  // only CSV comes back in
      }
      // The import goes to a new name, so stats.dat cannot be mistaken for the result if import
      // writes nothing.
      WriteFile(Dir / "stats.csv", Out.Out);
      // The generated files hold what damaged files hold: --raw takes it.
      RunResult In =
          RunIn(Dir.Path, "callstats", {"import", C.Layout, "--raw", "stats.csv", "new.dat"});
      ASSERT_EQ(0, In.ExitCode) << In.Err;
      EXPECT_TRUE(SameBytes(C.Bytes, ReadFile(Dir / "new.dat")));
    }
  }
  // A file of these programs' exports as it always did: no link column,
  // no rest row.
  TempDir Dir;
  // The links here run 2, 3, 0 and the length is a whole 60 bytes, so there is nothing for a link
  // column or a rest row to hold. No layout word is given.
  WriteFile(Dir / "BRANTHOL.DAT", GeneratedDays(3, 9));
  RunResult Out = RunIn(Dir.Path, "callstats", {"export", "--csv", "BRANTHOL.DAT"});
  EXPECT_EQ(0u, Out.Out.find("date,0-3,4-7,8-11,12-15,16-19,20-23,total\r\n")) << Out.Out;
  // One header line and three day rows make four line ends. One more would mean an extra row.
  EXPECT_EQ(4u, static_cast<std::size_t>(std::count(Out.Out.begin(), Out.Out.end(), '\n')));
  EXPECT_EQ(std::string::npos, Out.Out.find("rest")) << Out.Out;
}

// Compares the text with figures written out by hand. The round trip above would not notice a
// mistake that export and import make in the same way.
TEST(Callstats, ExportShowsTheFigures) {
  TempDir Dir;
  // The second date has a time half: 0x7380 is hour 14, minute 28, second 0, so it is shown with
  // T14:28:00, while a time half of 0 shows the date alone. Its total, 1 + 65535 = 65536, no
  // longer fits the 16 bits of a counter.
  WriteFile(Dir / "d.dat", Record(PackedDay(1993, 3, 15), {0, 1, 3, 2, 5, 0}, 2) +
                               Record(PackedDay(1993, 3, 16) | 0x7380, {1, 0, 0, 0, 0, 65535}));
  EXPECT_EQ("date,0-3,4-7,8-11,12-15,16-19,20-23,total\r\n"
            "1993-03-15,0,1,3,2,5,0,11\r\n"
            "1993-03-16T14:28:00,1,0,0,0,0,65535,65536\r\n",
            RunIn(Dir.Path, "callstats", {"export", "--csv", "d.dat"}).Out);
  EXPECT_EQ("[\n  {\"date\": \"1993-03-15\", \"calls\": [0, 1, 3, 2, 5, 0], \"total\": 11},\n"
            "  {\"date\": \"1993-03-16T14:28:00\", \"calls\": [1, 0, 0, 0, 0, 65535], "
            "\"total\": 65536}\n]\n",
            RunIn(Dir.Path, "callstats", {"export", "--json", "d.dat"}).Out);
  // The pairs are half-hour index and count. Index 0 is 00:00 to 00:29 and index 47 is 23:30 to
  // 23:59, so both ends of the table are checked. 0x1A655283 is 1993-03-05 at 10:20:06.
  WriteFile(Dir / "c.dat", expected::Block(LE32(0x1A655283), {{0, 3}, {47, 2}}));
  std::string Csv = RunIn(Dir.Path, "callstats", {"export", "--csv", "c.dat"}).Out;
  EXPECT_EQ(0u, Csv.find("since,from,to,calls\r\n1993-03-05T10:20:06,00:00,00:29,3\r\n"));
  EXPECT_NE(std::string::npos, Csv.find("\r\n1993-03-05T10:20:06,23:30,23:59,2\r\n"));
  std::string Shown = RunIn(Dir.Path, "callstats", {"show", "c.dat"}).Out;
  EXPECT_EQ(0u, Shown.find("Counting since 1993-03-05T10:20:06\n"));
  // The total is 3 + 2 from the two filled half hours. The spaces are part of the expected text,
  // so a change of the column width in show breaks this line.
  EXPECT_NE(std::string::npos, Shown.find("Total                5\n"));
}

// Damaged files: what check finds, and what repair makes of them.
TEST(Callstats, CheckAndRepairDamagedFiles) {
  // Three linked days of 60 bytes in all, with records at offsets 0, 20 and 40. The cases cut or
  // overwrite this string, and the offsets in the expected messages follow from it.
  const std::string Three = Record(PackedDay(1993, 3, 13), {1, 0, 0, 0, 0, 0}, 2) +
                            Record(PackedDay(1993, 3, 14), {0, 2, 0, 0, 0, 0}, 3) +
                            Record(PackedDay(1993, 3, 15), {0, 1, 3, 2, 5, 0});
  // Index 5 holds -5. Its counter lies at 4 + 5 * 4 = 24 and stands for 02:30, which gives the
  // offset and the time in the expected report.
  const std::string Block = expected::Block(LE32(0x1A655283), {{5, -5}, {6, 2}});
  struct Case {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Layout;  // the words --day or --time, if needed
    // Check exits with 0 only when it finds nothing to report, and with 1 for a file with
    // problems.
    int CheckExit;
    std::string Finds;       // a line of check's report
    // Repair exits with 0 when no problem is left and with 1 when one remains. A wrong date or a
    // negative count has no known right value, so it stays and gives 1, even when a partial record
    // was dropped in the same run.
    int RepairExit;
    // Repair drops a partial day record and fills a short block with zeros. The 150-byte block
    // keeps 148 bytes, the start and 36 whole counters, and gets 48 zero bytes for the other 12.
    // Link slots stay as they are: in the case with both faults the second record still links to 3
    // after the cut.
    std::string Repaired;    // the file after repair
  } Cases[] = {
      {"clean", Three, {}, 0, "f.dat: no problems (3 days)\n", 0, Three},
      {"a partial record", Three + Three.substr(0, 7), {"--day"}, 1,
       "f.dat: offset 60: a partial record of 7 bytes\n", 0, Three},
      {"a time half", Three.substr(0, 20) + LE32(PackedDay(1993, 3, 14) | 0x123) +
                          Three.substr(24), {}, 1,
       "f.dat: record 2 at offset 20: the time half is 0x0123, not 0\n", 1,
       Three.substr(0, 20) + LE32(PackedDay(1993, 3, 14) | 0x123) + Three.substr(24)},
      {"month 13", Record(PackedDay(1993, 13, 1), {1, 0, 0, 0, 0, 0}), {}, 1,
       "f.dat: record 1 at offset 0: no valid date: the month is 13\n", 1,
       Record(PackedDay(1993, 13, 1), {1, 0, 0, 0, 0, 0})},
      {"30 February", Record(PackedDay(1993, 2, 30), {1, 0, 0, 0, 0, 0}), {}, 1,
       "no valid date: the day is 30 of a month of 28\n", 1,
       Record(PackedDay(1993, 2, 30), {1, 0, 0, 0, 0, 0})},
      {"a time half and a partial record",
       Three.substr(0, 20) + LE32(PackedDay(1993, 3, 14) | 0x10) + Three.substr(24, 16) + "\x01",
       {"--day"}, 1, "f.dat: record 2 at offset 20: the time half is 0x0010, not 0\n", 1,
       Three.substr(0, 20) + LE32(PackedDay(1993, 3, 14) | 0x10) + Three.substr(24, 16)},
      {"a negative count", Block, {}, 1, "f.dat: half hour 02:30 at offset 24: -5 calls\n", 1,
       Block},
      {"a short block, mended but for its negative count", Block.substr(0, 150), {"--time"}, 1,
       "f.dat: offset 0: only 150 bytes of a 196-byte block\n", 1,
       Block.substr(0, 148) + std::string(48, '\0')},
      {"a start at hour 25", LE32(PackedDay(1993, 3, 5) | 25u << 11) + Block.substr(4), {}, 1,
       "the start holds no valid time: the hour is 25\n", 1,
       LE32(PackedDay(1993, 3, 5) | 25u << 11) + Block.substr(4)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    WriteFile(Dir / "f.dat", C.Bytes);
    // Check and repair get the same arguments, so only the first word is replaced for the second
    // run. Check runs first, on the file before anything has changed it.
    std::vector<std::string> Check = {"check"};
    Check.insert(Check.end(), C.Layout.begin(), C.Layout.end());
    Check.push_back("f.dat");
    RunResult R = RunIn(Dir.Path, "callstats", Check);
    EXPECT_EQ(C.CheckExit, R.ExitCode) << R.Out << R.Err;
    EXPECT_NE(std::string::npos, R.Out.find(C.Finds)) << R.Out;
    Check[0] = "repair";
    R = RunIn(Dir.Path, "callstats", Check);
    EXPECT_EQ(C.RepairExit, R.ExitCode) << R.Out << R.Err;
    EXPECT_TRUE(SameBytes(C.Repaired, ReadFile(Dir / "f.dat")));
    // Expected from the table, not from the exit code: repair can exit with 1 and still have
    // changed the file, as with the short block.
    bool Changed = C.Repaired != C.Bytes;
    EXPECT_EQ(Changed, Exists(Dir / "f.dat.bak")) << "a backup only of a changed file";
    if (Changed) {
      EXPECT_TRUE(SameBytes(C.Bytes, ReadFile(Dir / "f.dat.bak")));
    }
  }
}

// A block cut short keeps its start and every whole counter; the half
// hours whose counters were cut count from 0, and the message names them.
TEST(Callstats, RepairMendsABlockCutShort) {
  TempDir Dir;
  // Counter 35 ends at byte 148 and is the last whole one. Counter 36 takes bytes 148 to 151, so a
  // cut at 150 leaves half of it, and its 9 calls must go to 0 instead of becoming a wrong number.
  // Index 36 is 18:00, the first half hour the message names.
  const std::string Block = expected::Block(LE32(0x1A655283), {{6, 2}, {35, 7}, {36, 9}, {47, 1}});
  WriteFile(Dir / "CORVELIN.DAT", Block.substr(0, 150));
  RunResult R = RunIn(Dir.Path, "callstats", {"repair", "CORVELIN.DAT"});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_EQ(R.Out, "CORVELIN.DAT: a block cut short at 150 bytes: kept its start and 36 whole "
                   "counters; the half hours 18:00-23:59 were lost and count from 0; the old "
                   "file is CORVELIN.DAT.bak\n");
  EXPECT_TRUE(SameBytes(expected::Block(LE32(0x1A655283), {{6, 2}, {35, 7}}),
                        ReadFile(Dir / "CORVELIN.DAT")));
  // No negative count is in this block, so the mended file has to pass check without a remark.
  EXPECT_EQ(RunIn(Dir.Path, "callstats", {"check", "CORVELIN.DAT"}).ExitCode, 0);
}

// Ties callstats to the program that counts: branthol gives up on the torn file, and the same
// command works once repair has run.
TEST(Callstats, RepairedFileCountsTheNextCall) {
  TempDir Dir;
  std::string Days;
  // Every month is given 28 days, so a year takes 336 records and all 500 dates are valid,
  // different and in rising order. Index 335 is 1990-12-28, index 336 is 1991-01-01 and index 499
  // is 1991-06-24.
  for (int I = 0; I < 500; ++I)
    Days += Record(PackedDay(1990 + I / 336, 1 + I / 28 % 12, 1 + I % 28), {I % 3, 0, 1, 0, 2, I % 5},
                   I == 499 ? 0 : static_cast<std::uint32_t>(I + 2));
  WriteFile(Dir / "BRANTHOL.DAT", Days + Days.substr(0, 13));
  WriteFile(Dir / "lu", LastUserRecord(2026, 12, 16, 21, 15));
  // Exit code 100 is branthol stopping at the 13 stray bytes. Had this run counted the call as
  // well, the size and the count of 1 tested below would not come out.
  EXPECT_EQ(100, RunIn(Dir.Path, "branthol", {"lu", "out"}).ExitCode);
  ASSERT_EQ(0, RunIn(Dir.Path, "callstats", {"repair", "--day", "BRANTHOL.DAT"}).ExitCode);
  ASSERT_EQ(0, RunIn(Dir.Path, "branthol", {"lu", "out"}).ExitCode);
  std::string After = ReadFile(Dir / "BRANTHOL.DAT");
  // Exactly one record was added, so the stray bytes are gone and the new day starts on a multiple
  // of 20. The ASSERT also protects the substr calls that follow.
  ASSERT_EQ(Days.size() + 20, After.size());
  // Links are cleared on both sides, because appending a day may turn the link of the former last
  // record from 0 into the number of the new one.
  EXPECT_TRUE(SameBytes(WithoutLinks(Days), WithoutLinks(After.substr(0, Days.size()))))
      << "every whole record is kept";
  // A call at 21:15 belongs to the last of the six four-hour counters, 20 to 23.
  EXPECT_TRUE(SameBytes(Record(PackedDay(2026, 12, 16), {0, 0, 0, 0, 0, 1}),
                        After.substr(Days.size())));
}

TEST(Callstats, TrimKeepsTheLastDays) {
  TempDir Dir;
  const std::string Days = GeneratedDays(10, 7);
  WriteFile(Dir / "d.dat", Days);
  RunResult R = RunIn(Dir.Path, "callstats", {"trim", "--keep-days=3", "d.dat"});
  ASSERT_EQ(0, R.ExitCode) << R.Err;
  // Dropping seven of ten days removes 7 * 20 = 140 bytes. The remaining records still hold the
  // links 9, 10 and 0, which must be renumbered to 2, 3 and 0 because record numbers start again
  // at 1. The last link is 0 already.
  std::string Kept = Days.substr(140);
  Kept.replace(16, 4, LE32(2));
  Kept.replace(36, 4, LE32(3));
  EXPECT_TRUE(SameBytes(Kept, ReadFile(Dir / "d.dat")));
  EXPECT_TRUE(SameBytes(Days, ReadFile(Dir / "d.dat.bak")));
  R = RunIn(Dir.Path, "callstats", {"trim", "--keep-days=30", "d.dat"});
  EXPECT_EQ(0, R.ExitCode);
  EXPECT_TRUE(SameBytes(Kept, ReadFile(Dir / "d.dat"))) << "fewer days than asked: unchanged";
  // A second mend keeps the first backup, the whole history in it.
  R = RunIn(Dir.Path, "callstats", {"trim", "--keep-days=1", "d.dat"});
  // The number goes after .bak when that name is taken. The count of 3 days shows that this trim
  // worked on the result of the first one, as the run with 30 days changed nothing.
  EXPECT_EQ(R.Out, "d.dat: kept the last 1 of 3 days; the old file is d.dat.bak.1\n");
  EXPECT_TRUE(SameBytes(Days, ReadFile(Dir / "d.dat.bak")));
  EXPECT_TRUE(SameBytes(Kept, ReadFile(Dir / "d.dat.bak.1")));
}

TEST(Callstats, ImportRefusesABadRowAndWritesNothing) {
  const std::string Header = "date,0-3,4-7,8-11,12-15,16-19,20-23,total\r\n";
  const std::string Good = "1993-03-15,0,1,3,2,5,0,11\r\n";
  struct Case {
    const char* Name;
    std::string Csv;
    std::string Says;
    // True where the fault has to be refused even with --raw: that option admits odd contents, but
    // not a rest that cannot be turned back into bytes, one of 20 bytes or more, or one that is
    // not last.
    bool Raw = false;
  } Cases[] = {
      {"a wrong total", Header + Good + "1993-03-16,1,1,1,1,1,1,7\r\n",
       "line 3: the total '7' is not the sum, 6"},
      {"a count too large", Header + Good + Good + "1993-03-16,65536,0,0,0,0,0,65536\r\n",
       "line 4: calls 0-3 '65536' is not 0 to 65535"},
      {"a date that is none", Header + "15.03.1993,0,0,0,0,0,0,0\r\n",
       "line 2: '15.03.1993' is not a date"},
      // What check would call a problem is refused too (--raw takes it).
      {"month 13", Header + Good + "2026-13-11,0,0,0,0,0,0,0\r\n",
       "line 3: '2026-13-11' is no date: the month is 13"},
      {"month 0", Header + "2026-00-10,0,0,0,0,0,0,0\r\n", "line 2: '2026-00-10' is no date"},
      {"30 February", Header + "2026-02-30,0,0,0,0,0,0,0\r\n",
       "line 2: '2026-02-30' is no date: the day is 30 of a month of 28"},
      {"a time in a day", Header + "2026-02-03T10:00:00,0,0,0,0,0,0,0\r\n",
       "line 2: '2026-02-03T10:00:00' has a time"},
      {"a field missing", Header + "1993-03-15,0,0,0,0,0,0\r\n", "line 2: 7 fields, not 8"},
      {"another header", "day,a,b,c,d,e,f,total\r\n" + Good, "line 1: the header is not"},
      {"an open quote", Header + "\"1993-03-15,0,0,0,0,0,0,0\r\n", "a quoted field is not closed"},
      // Unprintable bytes are shown escaped, so that the reason after them shows.
      {"a NUL in a count", Header + "1993-03-15,0," + std::string(1, '\0') + ",0,0,0,0,0\r\n",
       "line 2: calls 4-7 '\\0' is not 0 to 65535"},
      {"a control byte in a date", Header + "1993-03-1\x01,0,0,0,0,0,0,0\r\n",
       "line 2: '1993-03-1\\x01' is not a date"},
      // What only a damaged file or another program's holds comes in with --raw.
      {"link slots", "date,0-3,4-7,8-11,12-15,16-19,20-23,total,link\r\n1993-03-15,0,1,3,2,5,0,11,0\r\n",
       "line 1: link slots of another program's (--raw takes them)"},
      {"a partial record", Header + Good + "rest,0102,,,,,,\r\n",
       "line 3: a partial record (--raw takes it)"},
      {"a rest that is no hex", Header + Good + "rest,01x2,,,,,,\r\n",
       "line 3: '01x2' is not bytes in hex", true},
      {"a rest of a whole record", Header + "rest," + std::string(40, '0') + ",,,,,,\r\n",
       "line 2: a rest of 20 bytes, where a partial record has 1 to 19", true},
      {"a row after the rest", Header + "rest,01,,,,,,\r\n" + Good, "line 3: a row after the rest row",
       true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    WriteFile(Dir / "in.csv", C.Csv);
    WriteFile(Dir / "old.dat", Record(PackedDay(1993, 1, 1), {1, 1, 1, 1, 1, 1}));
    // Runs against a target that does not exist and one that does, because the second path could
    // leave a backup behind.
    for (const char* Target : {"new.dat", "old.dat"}) {
      std::vector<std::string> Args = {"import", "--day", "in.csv", Target};
      // Position 2 is right after the layout word, so the option comes before the two file names.
      if (C.Raw) Args.insert(Args.begin() + 2, "--raw");
      RunResult R = RunIn(Dir.Path, "callstats", Args);
      EXPECT_EQ(1, R.ExitCode);
      EXPECT_NE(std::string::npos, R.Err.find(C.Says)) << R.Err;
    }
    // The exact listing shows that no new.dat, no backup and no temporary file was left by either
    // run.
    EXPECT_EQ((std::vector<std::string>{"in.csv", "old.dat"}), ListDir(Dir.Path));
  }
}

// A backup never replaces what stands at FILE.bak, nor writes through it: a
// link that a node user planted there stays as it was, and the backup is
// the next free name, a file of its own.
TEST(Callstats, BackupNeverWritesThroughAPlantedLink) {
  const std::string Days = Record(PackedDay(1993, 3, 1), {1, 0, 0, 0, 0, 0}, 2) +
                           Record(PackedDay(1993, 3, 2), {2, 0, 0, 0, 0, 0});
  const std::string Torn = Days + "\1\2\3";
  const std::string Csv = "date,0-3,4-7,8-11,12-15,16-19,20-23,total\r\n1993-03-05,1,0,0,0,0,0,1\r\n";
  struct Plant {
    const char* Name;
    // A plain function pointer is enough, since the lambdas capture nothing and get the folder as
    // their argument.
    void (*Make)(const TempDir&);
  } Plants[] = {
      {"a link to a root-only file",
       [](const TempDir& D) { symlink((D / "secret").c_str(), (D / "B.DAT.bak").c_str()); }},
      {"a dangling link", [](const TempDir& D) {
         // The target does not exist, so a test that follows links would call the backup name
         // free, and opening it for writing would then create the target.
         symlink((D / "created-through-link").c_str(), (D / "B.DAT.bak").c_str());
       }},
      {"a link to another data file",
       [](const TempDir& D) { symlink((D / "other.dat").c_str(), (D / "B.DAT.bak").c_str()); }},
      {"a hard link to the data file itself",
       [](const TempDir& D) { link((D / "B.DAT").c_str(), (D / "B.DAT.bak").c_str()); }},
  };
  struct Command {
    std::vector<std::string> Args;
    // Before is the data file at the start and what the backup must hold; After is the data file
    // at the end. Import replaces the whole file: the two old days are gone and only the day from
    // the CSV is left.
    std::string Before, After;
  } Commands[] = {
      {{"repair", "--day", "B.DAT"}, Torn, Days},
      {{"trim", "--keep-days=1", "B.DAT"}, Days, Days.substr(20)},
      {{"import", "--day", "in.csv", "B.DAT"}, Days,
       Record(PackedDay(1993, 3, 5), {1, 0, 0, 0, 0, 0})},
  };
  for (const Command& C : Commands) {
    for (const Plant& P : Plants) {
      SCOPED_TRACE(testing::Message() << C.Args[0] << ", " << P.Name);
      TempDir Dir;
      WriteFile(Dir / "secret", "root's own");
      chmod((Dir / "secret").c_str(), 0600);
      WriteFile(Dir / "other.dat", Days);
      WriteFile(Dir / "in.csv", Csv);
      WriteFile(Dir / "B.DAT", C.Before);
      // The plant comes after B.DAT is written, because a hard link can be made only to a file
      // that exists.
      P.Make(Dir);
      RunResult R = RunIn(Dir.Path, "callstats", C.Args);
      EXPECT_EQ(0, R.ExitCode) << R.Err;
      EXPECT_EQ("root's own", ReadFile(Dir / "secret"));
      EXPECT_TRUE(SameBytes(Days, ReadFile(Dir / "other.dat")));
      EXPECT_FALSE(Exists(Dir / "created-through-link"));
      EXPECT_NE(R.Out.find("the old file is B.DAT.bak.1\n"), std::string::npos) << R.Out;
      struct stat St {};
      // lstat looks at the name itself where stat would follow a link. A regular file with a link
      // count of 1 shares its contents with no other name.
      ASSERT_EQ(0, lstat((Dir / "B.DAT.bak.1").c_str(), &St));
      EXPECT_TRUE(S_ISREG(St.st_mode) && St.st_nlink == 1) << "the backup is a file of its own";
      EXPECT_TRUE(SameBytes(C.Before, ReadFile(Dir / "B.DAT.bak.1")));
      ASSERT_EQ(0, lstat((Dir / "B.DAT.bak").c_str(), &St));
      // Three plants are symbolic links and must still be so. The fourth is a hard link, which
      // lstat shows as a regular file, so the expected value there is false.
      EXPECT_EQ(std::string(P.Name) != "a hard link to the data file itself", S_ISLNK(St.st_mode))
          << "the planted name stays";
      std::string After = ReadFile(Dir / "B.DAT");
      // Links are renumbered by trim, and the tests of trimming check that elsewhere. Here the
      // slot of the one remaining record is set to 0 so that only its date and counts are
      // compared.
      if (C.Args[0] == "trim") After.replace(16, 4, LE32(0));
      EXPECT_TRUE(SameBytes(C.After, After));
    }
  }
}

// Damaged files, the layout told by name or not at all, and files that one
// reading would damage: every command says what it finds and harms nothing.
TEST(Callstats, DamagedOrAmbiguousFilesAreNeverMadeWorse) {
  const std::string Days = Record(PackedDay(1993, 3, 1), {1, 0, 0, 0, 0, 0}, 2) +
                           Record(PackedDay(1993, 3, 2), {2, 0, 0, 0, 0, 0}, 3) +
                           Record(PackedDay(1993, 3, 3), {3, 0, 0, 0, 0, 0}, 4) +
                           Record(PackedDay(1993, 3, 4), {4, 0, 0, 0, 0, 0});
  // The 83 bytes are neither a multiple of 20 nor 196, so the length alone does not say which
  // layout was torn.
  const std::string Torn = Days + std::string(3, '\1');  // 83 bytes
  std::string Block = LE32(PackedDay(1993, 3, 5) | 0x5283);
  // Counter K holds K, so a counter that is moved or lost shows up in the comparison. Read as
  // days, the 196 bytes are nine records and 16 bytes left over, which is why the forced repair
  // ends at 180.
  for (int K = 0; K < 48; ++K) Block += LE32(static_cast<std::uint32_t>(K));
  struct Case {
    const char* Name;
    // The file name is part of the case, because it can decide the layout: the same torn bytes are
    // repaired as branthol.dat and refused as stats.dat.
    std::string File, Bytes;
    std::vector<std::string> Args;
    int ExitCode;
    std::string Says;  // on standard output or standard error
    std::string After;
  } Cases[] = {
      {"a torn file told by its name", "BRANTHOL.DAT", Torn, {"check", "BRANTHOL.DAT"}, 1,
       "BRANTHOL.DAT: offset 80: a partial record of 3 bytes", Torn},
      {"a torn file repaired by its name", "branthol.dat", Torn, {"repair", "branthol.dat"}, 0,
       "dropped a partial record of 3 bytes at offset 80; 4 whole records kept", Days},
      {"a torn file nothing tells: both readings", "stats.dat", Torn, {"check", "stats.dat"}, 1,
       "stats.dat, read as a CORVELIN block (--time): 1 problem", Torn},
      {"a torn file nothing tells is not repaired", "stats.dat", Torn, {"repair", "stats.dat"}, 1,
       "say which it is with --day or --time", Torn},
      {"a block is not cut to day records", "hours.dat", Block,
       {"repair", "--day", "hours.dat"}, 1, "reads cleanly as a CORVELIN calls-by-time block",
       Block},
      // Cut all the same; the records it leaves hold no valid dates, hence 1.
      {"unless asked to", "hours.dat", Block, {"repair", "--day", "--force", "hours.dat"}, 1,
       "dropped a partial record of 16 bytes", Block.substr(0, 180)},
      {"a block has no days to trim", "corvelin.dat", Block,
       {"trim", "--keep-days=2", "corvelin.dat"}, 1, "has no days to trim", Block},
      {"a last-caller file shown: figures, and a warning", "lastus01.bbs",
       LastUserRecord(2026, 12, 16, 20, 0), {"show", "lastus01.bbs"}, 1,
       "problems; 'callstats check lastus01.bbs' lists them",
       LastUserRecord(2026, 12, 16, 20, 0)},
      {"one day, in the singular", "BRANTHOL.DAT", Days.substr(60), {"show", "BRANTHOL.DAT"}, 0,
       "1 day, 4 calls", Days.substr(60)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    WriteFile(Dir / C.File, C.Bytes);
    RunResult R = RunIn(Dir.Path, "callstats", C.Args);
    EXPECT_EQ(C.ExitCode, R.ExitCode) << R.Out << R.Err;
    // The two streams are searched together, as some of these messages are a report on standard
    // output and others a refusal on standard error.
    EXPECT_NE(std::string::npos, (R.Out + R.Err).find(C.Says)) << R.Out << R.Err;
    EXPECT_TRUE(SameBytes(C.After, ReadFile(Dir / C.File)));
  }
}

// A display file, which holds text and the display codes but no NUL byte,
// is never taken for statistics: every command refuses it and leaves it
// as it was (a repair once cut 14 bytes off one).
TEST(Callstats, EveryCommandRefusesADisplayFile) {
  TempDir Dir;
  // Grown past 196 bytes, the stretch searched for a NUL. A shorter file could be refused for its
  // length, and the message tested here would not appear.
  std::string Display = "\x0c\x16\x01\x0e  Calls per day\r\n";
  while (Display.size() < 1000) Display += "\x16\x01\x02\xdb\xdb\xdb\xdd 03-15-93\r\n";
  WriteFile(Dir / "branthol.bbs", Display);
  WriteFile(Dir / "days.csv", "date,0-3,4-7,8-11,12-15,16-19,20-23,total\r\n");
  // An empty caller log is enough, since the data file is refused before the log could matter to
  // the result.
  WriteFile(Dir / "callers.bbs", "");
  // Covers reading and writing commands alike, and --day and --force, which must not overrule the
  // refusal. The listing compared below also shows that report wrote no output.
  const std::vector<std::vector<std::string>> Commands = {
      {"show", "branthol.bbs"},
      {"export", "--csv", "branthol.bbs"},
      {"check", "--day", "branthol.bbs"},
      {"repair", "--force", "branthol.bbs"},
      {"trim", "--keep-days=1", "branthol.bbs"},
      {"import", "--day", "days.csv", "branthol.bbs"},
      {"import", "--callers=callers.bbs", "branthol.bbs"},
      {"audit", "--callers=callers.bbs", "branthol.bbs"},
      {"report", "branthol.bbs"},
  };
  for (const auto& Args : Commands) {
    SCOPED_TRACE(Args[0] + " " + Args[1]);
    RunResult R = RunIn(Dir.Path, "callstats", Args);
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(R.Err, "callstats: branthol.bbs holds text, not statistics: no NUL byte among its "
                     "first 196 bytes, which every statistics file has (a display file?); "
                     "nothing done\n");
    EXPECT_EQ(ReadFile(Dir / "branthol.bbs"), Display);
    EXPECT_EQ(ListDir(Dir.Path),
              (std::vector<std::string>{"branthol.bbs", "callers.bbs", "days.csv"}));
  }
}

TEST(Callstats, CommandLine) {
  struct Case {
    std::vector<std::string> Args;
    // 0 is success, 1 a file whose contents are no good, 2 a wrong command line and 3 a file that
    // cannot be read. No f.dat is ever created, so a 2 for it also shows that the arguments are
    // judged before the file is opened.
    int ExitCode;
    std::string Says;  // on standard error, or standard output for 0
  } Cases[] = {
      {{"--help"}, 0, "Usage: callstats COMMAND"},
      {{"export", "--help"}, 0, "Usage: callstats export (--csv|--json)"},
      {{"--version"}, 0, "callstats (bbsgraph) 2.40\n"},
      {{}, 2, "a command is needed"},
      {{"fix", "f.dat"}, 2, "unknown command 'fix'"},
      {{"mend", "f.dat"}, 2, "mend needs --callers=LOG"},
      {{"mend", "--callers=c.bbs"}, 2, "mend takes one FILE or more"},
      {{"mend", "--callers=c.bbs", "--since=2026-01-01", "f.dat"}, 2,
       "mend takes only --callers and --dry-run"},
      {{"audit", "--callers=c.bbs", "--dry-run", "f.dat"}, 2,
       "audit takes only --callers and --since"},
      {{"export", "f.dat"}, 2, "export needs --csv or --json"},
      {{"export", "--csv", "--json", "f.dat"}, 2, "--csv and --json cannot be used together"},
      {{"show", "--day", "--time", "f.dat"}, 2, "--day and --time cannot be used together"},
      {{"trim", "--keep-days=0", "f.dat"}, 2, "--keep-days '0' is not a whole number from 1 up"},
      {{"trim", "f.dat"}, 2, "trim needs --keep-days=N"},
      {{"import", "a.csv", "f.dat"}, 2, "import needs --day or --time"},
      {{"show", "odd.dat"}, 1, "odd.dat holds 7 bytes, neither whole day records"},
      {{"check", "--raw", "f.dat"}, 2, "check takes no --raw"},
      {{"trim", "--day", "--keep-days=1", "f.dat"}, 2, "trim takes no --day or --time"},
      {{"show", "nothere.dat"}, 3, "cannot read nothere.dat: No such file or directory"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Says);
    TempDir Dir;
    // The literal is split so that the digits after the NUL are not taken into its octal escape,
    // and the length 7 keeps the string from ending there. With a NUL among its bytes the file is
    // not refused as text, so the message about its size is reached.
    WriteFile(Dir / "odd.dat", std::string("12\0" "4567", 7));
    RunResult R = RunIn(Dir.Path, "callstats", C.Args);
    EXPECT_EQ(C.ExitCode, R.ExitCode);
    EXPECT_NE(std::string::npos, (C.ExitCode == 0 ? R.Out : R.Err).find(C.Says))
        << R.Out << R.Err;
  }
}

// Every file callstats reads or writes is reached as the programs reach
// theirs: a link that another node's user planted in the board's folder is
// never followed, whatever the command (the run changes nothing and names
// the link), and one of the running user's own leads where its name leads
// the programs: the run does exactly what it does given the file itself.
TEST(Callstats, LinksAreFollowedAsTheProgramsFollowThem) {
  REQUIRE_ROOT();
  const std::string Days = Record(PackedDay(1993, 3, 1), {1, 0, 0, 0, 0, 0}, 2) +
                           Record(PackedDay(1993, 3, 2), {2, 0, 0, 0, 0, 0});
  CallerRecord Call;
  Call.Name = "A Caller";
  // The call is logged on and off at 10:00 on the second day, as 10 << 11 puts the hour in the top
  // five bits of the time half.
  Call.Logon = Call.Logoff = PackedDay(1993, 3, 2) | 10u << 11;
  Call.Task = 1;
  Call.Calls = 1;
  // The same five files are set up anew for each run. The screen's literal is split because the C
  // and a of the next word are hex digits and would otherwise extend the escape.
  const std::map<std::string, std::string> Board = {
      {"days.dat", Days},
      {"torn.dat", Days + "\1\2\3"},
      {"in.csv", "date,0-3,4-7,8-11,12-15,16-19,20-23,total\r\n1993-03-05,1,0,0,0,0,0,1\r\n"},
      {"callers.log", EncodeCallerRecord(Call)},
      {"screen.bbs", "\x0C" "Calls today\r\n"},
  };
  struct Case {
    const char* Name;
    std::vector<std::string> Args;  // "@" stands for the name tried
    std::string Target;             // what that name leads to
    // Where this is false standard output is left uncompared. Exit code, standard error and the
    // files must agree in every case.
    bool SameOut;                   // the output, names aside, is the same
  } Cases[] = {
      {"show", {"show", "@"}, "days.dat", true},
      {"export", {"export", "--csv", "@"}, "days.dat", true},
      {"check", {"check", "@"}, "days.dat", true},
      {"repair", {"repair", "--day", "@"}, "torn.dat", false},
      {"trim", {"trim", "--keep-days=1", "@"}, "days.dat", false},
      {"import into", {"import", "--day", "in.csv", "@"}, "days.dat", false},
      {"import from", {"import", "--day", "@", "new.dat"}, "in.csv", true},
      {"import --callers into", {"import", "--callers=callers.log", "@"}, "days.dat", false},
      {"import --callers from", {"import", "--day", "--callers=@", "new.dat"}, "callers.log",
       false},
      {"audit", {"audit", "--callers=callers.log", "@"}, "days.dat", true},
      {"audit's log", {"audit", "--callers=@", "days.dat"}, "callers.log", true},
      {"report", {"report", "@"}, "days.dat", false},
      {"report --html", {"report", "--html", "@"}, "days.dat", false},
      {"report's display", {"report", "--html", "--display=@", "days.dat"}, "screen.bbs", false},
  };
  const std::string Link = "to-link";
  // Every file of the board that is no link, backups named as the file they
  // back up is named in the run without a link.
  auto FilesOf = [&](const std::string& Folder) {
    std::map<std::string, std::string> Files;
    for (const std::string& Name : ListDir(Folder)) {
      struct stat St {};
      // Links are left out, so the listing from a run through a link can be compared with one from
      // a run without.
      if (lstat((Folder + "/" + Name).c_str(), &St) != 0 || S_ISLNK(St.st_mode)) continue;
      Files[Name] = ReadFile(Folder + "/" + Name);
    }
    return Files;
  };
  auto Replaced = [](std::string Text, const std::string& From, const std::string& To) {
    // The search goes on behind the inserted text. In the third run the link name and the target
    // name are the same, and searching again from the same place would never end.
    for (std::size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At))
      Text.replace(At, From.size(), To), At += To.size();
    return Text;
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    RunResult Result[3];  // the link planted, the runner's own, the file itself
    std::map<std::string, std::string> Before, After[3];
    for (int Way = 0; Way < 3; ++Way) {
      TempDir Dir;
      // The board folder is writable by the group, so that both node users could have made a link
      // in it and callstats, run as one of them, can save there.
      const std::string Folder = MakeFolder(Dir, "board", kOperator, kGroup, 02775);
      for (const auto& [Name, Bytes] : Board) {
        WriteFile(Folder + "/" + Name, Bytes);
        Own(Folder + "/" + Name, kOperator, kGroup, 0664);
      }
      std::string Named = C.Target;
      if (Way < 2) {
        Named = Link + "." + C.Target;  // the layout is told as from the file's name
        ASSERT_EQ(0, symlink((Folder + "/" + C.Target).c_str(), (Folder + "/" + Named).c_str()));
        // The owner of the link is the only difference between the first two runs: another node's
        // user in the first, the user who runs callstats in the second.
        Own(Folder + "/" + Named, Way == 0 ? kNodeA : kNodeB, kGroup);
      }
      // Taken again in each run and always the same, since the board is rebuilt. It serves below
      // as the state that the refused run must leave.
      Before = FilesOf(Folder);
      std::vector<std::string> Args;
      for (const std::string& A : C.Args) Args.push_back(Replaced(A, "@", Named));
      Result[Way] = RunIn(Folder, "callstats", Args, AsUser(kNodeB, kNodeB, {kGroup}));
      for (const auto& [Name, Bytes] : FilesOf(Folder))
        After[Way][Replaced(Name, Named, C.Target)] = Bytes;
      Result[Way].Out = Replaced(Result[Way].Out, Named, C.Target);
      Result[Way].Err = Replaced(Result[Way].Err, Named, C.Target);
    }
    EXPECT_EQ(3, Result[0].ExitCode) << Result[0].Out << Result[0].Err;
    EXPECT_NE(std::string::npos,
              Result[0].Err.find("not following link " + C.Target + ": it belongs to another user"))
        << Result[0].Err;
    EXPECT_EQ(Before, After[0]) << "a planted link changes nothing";
    // Without this the comparison of the second and third runs could pass with both of them
    // failing to open their files.
    EXPECT_NE(3, Result[2].ExitCode) << Result[2].Err;
    EXPECT_EQ(Result[2].ExitCode, Result[1].ExitCode) << Result[1].Out << Result[1].Err;
    EXPECT_EQ(After[2], After[1]) << "the runner's own link leads to the file";
    if (C.SameOut) {
      EXPECT_EQ(Result[2].Out, Result[1].Out);
    }
    EXPECT_EQ(Result[2].Err, Result[1].Err);
  }
}

// The backup's message names the file after "the old file is ".
std::string BackupNamed(const std::string& Out) {
  const std::string Mark = "the old file is ";
  std::size_t At = Out.find(Mark);
  // An empty result means that no backup was reported; the caller tests for it before it uses the
  // name.
  if (At == std::string::npos) return "";
  At += Mark.size();
  // The name runs to the end of its line. From "d.dat: kept the last 1 of 3 days; the old file is
  // d.dat.bak.1" it takes "d.dat.bak.1".
  return Out.substr(At, Out.find('\n', At) - At);
}

// A data file under a long name (the programs save any name the folder
// takes) is repaired, trimmed and imported into; where its name with
// ".bak" would be too long for the folder the backup's name is shortened,
// and the message names the backup as it was written.
TEST(Callstats, LongDataFileNamesAreMendedAndTheirBackupsNamed) {
  const std::string Days = Record(PackedDay(1993, 3, 1), {1, 0, 0, 0, 0, 0}, 2) +
                           Record(PackedDay(1993, 3, 2), {2, 0, 0, 0, 0, 0});
  const std::string Csv = "date,0-3,4-7,8-11,12-15,16-19,20-23,total\r\n1993-03-05,1,0,0,0,0,0,1\r\n";
  struct Command {
    std::vector<std::string> Args;  // the data file's name follows
    std::string Before, After;
  } Commands[] = {
      {{"repair", "--day"}, Days + "\1\2\3", Days},
      {{"trim", "--keep-days=1"}, Days, Days.substr(20)},
      {{"import", "--day", "in.csv"}, Days, Record(PackedDay(1993, 3, 5), {1, 0, 0, 0, 0, 0})},
  };
  // The lengths lie around the limit of 255 bytes for a name. At 240 both backup names fit; at 251
  // .bak just fits with 255, but .bak.1 would need 257; at 252 and 255 neither fits.
  for (std::size_t Length : {240u, 251u, 252u, 255u}) {
    for (const Command& C : Commands) {
      SCOPED_TRACE(testing::Message() << C.Args[0] << ", a name of " << Length << " bytes");
      TempDir Dir;
      const std::string Name = std::string(Length - 4, 'n') + ".dat";
      WriteFile(Dir / "in.csv", Csv);
      std::vector<std::string> Args = C.Args;
      Args.push_back(Name);
      std::vector<std::string> Backups;
      // The second run finds the first backup in place and has to take the next name, .bak.1. The
      // data file is written anew before each run so that there is something to change again.
      for (int Run = 0; Run < 2; ++Run) {
        WriteFile(Dir / Name, C.Before);
        RunResult R = RunIn(Dir.Path, "callstats", Args);
        EXPECT_EQ(0, R.ExitCode) << R.Out << R.Err;
        std::string Backup = BackupNamed(R.Out);
        ASSERT_FALSE(Backup.empty()) << R.Out;
        EXPECT_LE(Backup.size(), 255u);
        const std::string Whole = Name + (Run == 0 ? ".bak" : ".bak.1");
        // Holds in both directions: a name that fits must not be shortened, and one that does not
        // fit must be.
        EXPECT_EQ(Whole.size() <= 255, Backup == Whole) << Backup;
        // Only the front part may be shortened; the ending stays whole, so the two backups of one
        // file remain distinct even where their fronts are cut.
        EXPECT_EQ(Run == 0 ? ".bak" : ".bak.1", Backup.substr(Backup.find(".bak")));
        EXPECT_TRUE(SameBytes(C.Before, ReadFile(Dir / Backup)));
        std::string After = ReadFile(Dir / Name);
        // The size test keeps replace from throwing when the file came out too short, so that the
        // comparison reports it instead.
        if (C.Args[0] == "trim" && After.size() >= 20) After.replace(16, 4, LE32(0));
        EXPECT_TRUE(SameBytes(C.After, After));
        Backups.push_back(Backup);
      }
      std::vector<std::string> Expected = {Name, "in.csv", Backups[0], Backups[1]};
      // ListDir is compared as a sorted list, and the place of the shortened names in it depends
      // on the length, so the expected names are sorted here.
      std::sort(Expected.begin(), Expected.end());
      EXPECT_EQ(Expected, ListDir(Dir.Path)) << "the two backups and nothing else";
    }
  }
}

// In a folder made append-only (chattr +a) no new file can be saved: a
// temporary file could be neither renamed nor removed.  The mends, which
// keep a backup first, refuse and change nothing, and two of each leave no
// file behind, as the programs leave none.
TEST(Callstats, AnAppendOnlyFolderGathersNoTemporaryFiles) {
  REQUIRE_ROOT();
  const std::string Days = Record(PackedDay(1993, 3, 1), {1, 0, 0, 0, 0, 0}, 2) +
                           Record(PackedDay(1993, 3, 2), {2, 0, 0, 0, 0, 0});
  const std::string Csv = "date,0-3,4-7,8-11,12-15,16-19,20-23,total\r\n1993-03-05,1,0,0,0,0,0,1\r\n";
  struct Command {
    std::vector<std::string> Args;
    std::string Before;
  } Commands[] = {
      {{"repair", "--day", "B.DAT"}, Days + "\1\2\3"},
      {{"trim", "--keep-days=1", "B.DAT"}, Days},
      {{"import", "--day", "in.csv", "B.DAT"}, Days},
  };
  for (const Command& C : Commands) {
    SCOPED_TRACE(C.Args[0]);
    TempDir Dir;
    WriteFile(Dir / "B.DAT", C.Before);
    WriteFile(Dir / "in.csv", Csv);
    // The flag is set only after the input files are in place. Where the file system does not
    // support it the test is skipped, since the refusal could not be provoked.
    if (system(("chattr +a " + Dir.Path + " 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "the file system keeps no append-only folders";
    RunResult R[2];
    for (RunResult& Run : R) Run = RunIn(Dir.Path, "callstats", C.Args);
    // The names are collected while the flag is still set, and the flag is removed before the
    // checks. The temporary folder could not be emptied otherwise, as an append-only folder lets
    // no file be deleted.
    std::vector<std::string> Names = ListDir(Dir.Path);
    system(("chattr -a " + Dir.Path).c_str());
    for (const RunResult& Run : R) {
      EXPECT_EQ(3, Run.ExitCode) << Run.Out << Run.Err;
      EXPECT_NE(std::string::npos, Run.Err.find("its folder is append-only")) << Run.Err;
      EXPECT_NE(std::string::npos, Run.Err.find("; nothing changed\n")) << Run.Err;
    }
    EXPECT_EQ((std::vector<std::string>{"B.DAT", "in.csv"}), Names);
    EXPECT_TRUE(SameBytes(C.Before, ReadFile(Dir / "B.DAT")));
  }
}

}  // namespace
