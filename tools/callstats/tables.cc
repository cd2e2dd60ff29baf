// The figures of a statistics file as a table, as CSV or JSON, and a file
// built back from CSV.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "platform/datafile.h"
#include "tools/callstats/callstats.h"

namespace {

const char* const kBlockNames[kBlocks] = {"0-3", "4-7", "8-11", "12-15", "16-19", "20-23"};

unsigned long DayTotal(const Stats& Day) {
  unsigned long Total = 0;
  for (int B = 0; B < kBlocks; ++B) Total += Day.*kBlockField[B];
  return Total;
}

// Loads Path and settles its layout; an exit code when it cannot.
int LoadFile(const std::string& Path, Layout Asked, std::string& Bytes, Layout& L) {
  std::string Error;
  if (!ReadWhole(Path, Bytes, Error)) {
    std::fprintf(stderr, "callstats: cannot read %s: %s\n", Path.c_str(), Error.c_str());
    return kExitFile;
  }
  L = LayoutOf(Path, Bytes.size(), Asked);
  if (L == Layout::Unknown) return UnknownLayout(Path, Bytes.size());
  if (L == Layout::Time && Bytes.size() < kCallsBlockSize) {
    std::fprintf(stderr, "callstats: %s holds %zu bytes, less than a calls-by-time block (196)\n",
                 Path.c_str(), Bytes.size());
    return kExitProblems;
  }
  if (L == Layout::Day && Bytes.size() % kStatsSize != 0)
    std::fprintf(stderr,
                 "callstats: %s ends in a partial record of %zu bytes, left out here "
                 "(callstats repair drops it)\n",
                 Path.c_str(), Bytes.size() % kStatsSize);
  return -1;
}

CallsBlock BlockOf(const std::string& Bytes) {
  return DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Bytes.data()));
}

long long BlockTotal(const CallsBlock& Calls) {
  long long Total = 0;
  for (std::int32_t Count : Calls.CallData) Total += Count;
  return Total;
}

// One CSV field, quoted as RFC 4180 asks when it must be.
std::string CsvField(const std::string& Text) {
  if (Text.find_first_of(",\"\r\n") == std::string::npos) return Text;
  std::string Out = "\"";
  for (char C : Text) Out += C == '"' ? std::string("\"\"") : std::string(1, C);
  return Out + "\"";
}

std::string CsvRow(const std::vector<std::string>& Fields) {
  std::string Row;
  for (std::size_t I = 0; I < Fields.size(); ++I) Row += (I ? "," : "") + CsvField(Fields[I]);
  return Row + "\r\n";
}

std::vector<std::string> DayHeader() {
  std::vector<std::string> H = {"date"};
  for (const char* Name : kBlockNames) H.push_back(Name);
  H.push_back("total");
  return H;
}

const std::vector<std::string> kTimeHeader = {"since", "from", "to", "calls"};

void ExportDays(const std::string& Bytes, bool Json) {
  std::size_t Count = DayCount(Bytes);
  if (!Json) std::fputs(CsvRow(DayHeader()).c_str(), stdout);
  if (Json) std::fputs("[", stdout);
  for (std::size_t I = 0; I < Count; ++I) {
    Stats Day = DayAt(Bytes, I);
    std::vector<std::string> Row = {IsoDate(Day.Date, false)};
    for (int B = 0; B < kBlocks; ++B) Row.push_back(std::to_string(Day.*kBlockField[B]));
    Row.push_back(std::to_string(DayTotal(Day)));
    if (!Json) {
      std::fputs(CsvRow(Row).c_str(), stdout);
      continue;
    }
    std::printf("%s\n  {\"date\": \"%s\", \"calls\": [%s, %s, %s, %s, %s, %s], \"total\": %s}",
                I ? "," : "", Row[0].c_str(), Row[1].c_str(), Row[2].c_str(), Row[3].c_str(),
                Row[4].c_str(), Row[5].c_str(), Row[6].c_str(), Row[7].c_str());
  }
  if (Json) std::fputs(Count ? "\n]\n" : "]\n", stdout);
}

void ExportBlock(const CallsBlock& Calls, bool Json) {
  std::string Since = IsoDate(static_cast<std::uint32_t>(Calls.Since), true);
  if (!Json) std::fputs(CsvRow(kTimeHeader).c_str(), stdout);
  if (Json) std::printf("{\"since\": \"%s\", \"half_hours\": [", Since.c_str());
  for (int K = 0; K < kSlots; ++K) {
    if (!Json) {
      std::fputs(
          CsvRow({Since, SlotFrom(K), SlotTo(K), std::to_string(Calls.CallData[K])}).c_str(),
          stdout);
      continue;
    }
    std::printf("%s\n  {\"from\": \"%s\", \"to\": \"%s\", \"calls\": %d}", K ? "," : "",
                SlotFrom(K).c_str(), SlotTo(K).c_str(), Calls.CallData[K]);
  }
  if (Json) std::printf("\n], \"total\": %lld}\n", BlockTotal(Calls));
}

// Splits one CSV record (RFC 4180) from Text at At; false at the end.
bool NextCsvRecord(const std::string& Text, std::size_t& At, std::vector<std::string>& Fields,
                   bool& Malformed) {
  Fields.assign(1, "");
  Malformed = false;
  if (At >= Text.size()) return false;
  bool Quoted = false;
  while (At < Text.size()) {
    char C = Text[At++];
    if (Quoted) {
      if (C != '"') Fields.back() += C;
      else if (At < Text.size() && Text[At] == '"') Fields.back() += Text[At++];
      else Quoted = false;
    } else if (C == '"') {
      Malformed = Malformed || !Fields.back().empty();
      Quoted = true;
    } else if (C == ',') {
      Fields.emplace_back();
    } else if (C == '\n') {
      break;
    } else if (C != '\r') {
      Fields.back() += C;
    }
  }
  Malformed = Malformed || Quoted;
  return true;
}

bool WholeNumber(const std::string& Text, long long Min, long long Max, long long& Value) {
  std::size_t Digits = Text[0] == '-' ? 1 : 0;
  if (Text.size() <= Digits || Text.size() > 12 ||
      Text.find_first_not_of("0123456789", Digits) != std::string::npos)
    return false;
  Value = std::stoll(Text);
  return Value >= Min && Value <= Max;
}

// A CSV field as a message shows it: unprintable bytes escaped (a NUL as
// \0), so that the reason after it always shows.
std::string Shown(const std::string& Field) {
  std::string Out;
  for (unsigned char C : Field) {
    if (C == 0) {
      Out += "\\0";
    } else if (C < 0x20 || C == 0x7F) {
      char Hex[8];
      std::snprintf(Hex, sizeof Hex, "\\x%02X", C);
      Out += Hex;
    } else if (C == '\\') {
      Out += "\\\\";
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out;
}

}  // namespace

std::string FromCsv(const std::string& Csv, Layout L, bool Raw, std::string& Bytes) {
  std::vector<std::string> Fields;
  std::size_t At = 0, Line = 0;
  bool Malformed = false;
  std::vector<Stats> Days;
  CallsBlock Calls;
  std::string Since;
  int Slot = 0;
  const std::vector<std::string> Header = L == Layout::Day ? DayHeader() : kTimeHeader;
  while (NextCsvRecord(Csv, At, Fields, Malformed)) {
    std::string Where = "line " + std::to_string(++Line) + ": ";
    if (Malformed) return Where + "a quoted field is not closed or not alone";
    if (Fields.size() == 1 && Fields[0].empty()) continue;  // an empty line
    if (Line == 1) {
      if (Fields != Header) return Where + "the header is not the export's";
      continue;
    }
    if (Fields.size() != Header.size())
      return Where + std::to_string(Fields.size()) + " fields, not " +
             std::to_string(Header.size());
    long long Value = 0;
    if (L == Layout::Day) {
      Stats Day;
      if (!ParseIsoDate(Fields[0], Day.Date)) return Where + "'" + Shown(Fields[0]) + "' is not a date";
      if (!Raw && (Day.Date & 0xFFFF) != 0)
        return Where + "'" + Shown(Fields[0]) + "' has a time; a day holds none (--raw takes it)";
      if (std::string Fault = DateFault(Day.Date); !Raw && !Fault.empty())
        return Where + "'" + Shown(Fields[0]) + "' is no date: " + Fault;
      unsigned long Sum = 0;
      for (int B = 0; B < kBlocks; ++B) {
        if (!WholeNumber(Fields[1 + B], 0, 65535, Value))
          return Where + "calls " + kBlockNames[B] + " '" + Shown(Fields[1 + B]) + "' is not 0 to 65535";
        Day.*kBlockField[B] = static_cast<std::uint16_t>(Value);
        Sum += static_cast<unsigned long>(Value);
      }
      if (!WholeNumber(Fields[7], 0, 6 * 65535, Value) || static_cast<unsigned long>(Value) != Sum)
        return Where + "the total '" + Shown(Fields[7]) + "' is not the sum, " + std::to_string(Sum);
      Days.push_back(Day);
      continue;
    }
    std::uint32_t Packed = 0;
    if (Slot == kSlots) return Where + "more than 48 half hours";
    if (!ParseIsoDate(Fields[0], Packed)) return Where + "'" + Shown(Fields[0]) + "' is not a moment";
    std::string Fault = DateFault(Packed);
    if (Fault.empty()) Fault = TimeFault(Packed);
    if (!Raw && !Fault.empty()) return Where + "'" + Shown(Fields[0]) + "' is no moment: " + Fault;
    if (Slot > 0 && Fields[0] != Since) return Where + "the start differs from line 2's";
    if (Fields[1] != SlotFrom(Slot) || Fields[2] != SlotTo(Slot))
      return Where + "half hour " + Shown(Fields[1]) + "-" + Shown(Fields[2]) + " where " + SlotFrom(Slot) +
             "-" + SlotTo(Slot) + " belongs";
    if (!WholeNumber(Fields[3], Raw ? INT32_MIN : 0, INT32_MAX, Value))
      return Where + "calls '" + Shown(Fields[3]) + "' is not " +
             (Raw ? "a 32-bit number" : "0 to 2147483647 (--raw takes negative counts)");
    Since = Fields[0];
    Calls.Since = static_cast<std::int32_t>(Packed);
    Calls.CallData[Slot++] = static_cast<std::int32_t>(Value);
  }
  if (Line == 0) return "the file is empty";
  if (L == Layout::Time && Slot != kSlots)
    return "line " + std::to_string(Line) + ": " + std::to_string(Slot) +
           " half hours, not 48";
  Bytes = L == Layout::Day ? EncodeStats(Days) : EncodeCallsBlock(Calls);
  return "";
}


// A file in which check finds problems is still shown, with a word on
// standard error: figures from a damaged file, or from a file that is none
// of the two (a last-caller file, say), are not to be taken on trust.
int ShownWithProblems(const std::string& Path, const std::string& Bytes, Layout L) {
  std::size_t Problems = ProblemCount(Bytes, L);
  if (Problems == 0) return kExitDone;
  std::fprintf(stderr, "callstats: %s has %s; 'callstats check %s' lists %s\n", Path.c_str(),
               Counted(Problems, "problem").c_str(), Path.c_str(), Problems == 1 ? "it" : "them");
  return kExitProblems;
}

int Show(const std::string& Path, Layout Asked) {
  std::string Bytes;
  Layout L = Layout::Unknown;
  if (int Code = LoadFile(Path, Asked, Bytes, L); Code >= 0) return Code;
  if (L == Layout::Time) {
    CallsBlock Calls = BlockOf(Bytes);
    std::printf("Counting since %s\n\nHalf hour      Calls\n",
                IsoDate(static_cast<std::uint32_t>(Calls.Since), true).c_str());
    for (int K = 0; K < kSlots; ++K)
      std::printf("%s-%s %10d\n", SlotFrom(K).c_str(), SlotTo(K).c_str(), Calls.CallData[K]);
    std::printf("Total       %10lld\n", BlockTotal(Calls));
    return ShownWithProblems(Path, Bytes, L);
  }
  std::printf("%-19s", "Day");
  for (const char* Name : kBlockNames) std::printf(" %6s", Name);
  std::printf(" %8s\n", "Total");
  unsigned long long Calls = 0;
  for (std::size_t I = 0; I < DayCount(Bytes); ++I) {
    Stats Day = DayAt(Bytes, I);
    std::printf("%-19s", IsoDate(Day.Date, false).c_str());
    for (int B = 0; B < kBlocks; ++B) std::printf(" %6u", Day.*kBlockField[B]);
    std::printf(" %8lu\n", DayTotal(Day));
    Calls += DayTotal(Day);
  }
  std::printf("%s, %s\n", Counted(DayCount(Bytes), "day").c_str(),
              Counted(static_cast<std::size_t>(Calls), "call").c_str());
  return ShownWithProblems(Path, Bytes, L);
}

int Export(const std::string& Path, Layout Asked, bool Json) {
  std::string Bytes;
  Layout L = Layout::Unknown;
  if (int Code = LoadFile(Path, Asked, Bytes, L); Code >= 0) return Code;
  if (L == Layout::Day)
    ExportDays(Bytes, Json);
  else
    ExportBlock(BlockOf(Bytes), Json);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "callstats: cannot write standard output: %s\n", std::strerror(errno));
    return kExitFile;
  }
  return kExitDone;
}

int Import(const std::string& Csv, const std::string& Path, Layout L, bool Raw) {
  std::string Text, Error, Bytes;
  if (!ReadWhole(Csv, Text, Error)) {
    std::fprintf(stderr, "callstats: cannot read %s: %s\n", Csv.c_str(), Error.c_str());
    return kExitFile;
  }
  Error = FromCsv(Text, L, Raw, Bytes);
  if (!Error.empty()) {
    std::fprintf(stderr, "callstats: %s: %s; nothing written\n", Csv.c_str(), Error.c_str());
    return kExitProblems;
  }
  DataFile D;
  DataOpen Opened = OpenDataFile(D, Path, false);
  if (Opened == DataOpen::StayedLocked) return StayedLockedError(Path);
  if (Opened == DataOpen::Untrusted) return UntrustedLinkError(D);
  if (Opened == DataOpen::Refused) {
    std::fprintf(stderr, "callstats: cannot open %s for writing\n", Path.c_str());
    return kExitFile;
  }
  FolderSync Syncs;
  auto Replace = [&](DataFile& Old) {
    if (Failure Fail = LoadWhole(Old)) {
      SaveFailure(Path, "read", Fail);
      return false;
    }
    if (!KeepBackup(Old, Path, Syncs)) return false;
    ReplaceBytes(Old, Bytes);
    return true;
  };
  if (Opened == DataOpen::Opened) {
    if (!Replace(D)) return kExitFile;
  } else {
    ReplaceBytes(D, Bytes);
  }
  // A file made meanwhile is an old file too: it is kept as FILE.bak.
  if (int Code = SaveMended(D, Path, Syncs,
                            [&](DataFile& Made) {
                              Opened = DataOpen::Opened;
                              return Replace(Made);
                            });
      Code != kExitDone)
    return Code;
  std::printf("%s: %zu bytes written from %s%s\n", Path.c_str(), Bytes.size(), Csv.c_str(),
              Opened == DataOpen::Opened ? ("; the old file is " + Path + ".bak").c_str() : "");
  return kExitDone;
}
