// The figures of a statistics file as a table, as CSV or JSON, and the CSV
// read back into a file's bytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "platform/bytes.h"
#include "platform/datafile.h"
#include "tools/callstats/callstats.h"

namespace {

const char* const kBlockNames[kBlocks] = {"0-3", "4-7", "8-11", "12-15", "16-19", "20-23"};

unsigned long DayTotal(const Stats& Day) {
  unsigned long Total = 0;
  for (int B = 0; B < kBlocks; ++B) Total += Day.*kBlockField[B];
  return Total;
}

// Loads Path and settles its layout; an exit code when it cannot.  A partial
// record at the end is said to be left out, unless KeepsRest (the CSV
// export, which writes it too).
int LoadFile(const std::string& Path, Layout Asked, std::string& Bytes, Layout& L,
             bool KeepsRest = false) {
  std::string Error;
  if (!ReadWhole(Path, Bytes, Error)) {
    std::fprintf(stderr, "callstats: cannot read %s: %s\n", Path.c_str(), Error.c_str());
    return kExitFile;
  }
  if (RefusedAsText(Path, Bytes)) return kExitProblems;
  L = LayoutOf(Path, Bytes.size(), Asked);
  if (L == Layout::Unknown) return UnknownLayout(Path, Bytes.size());
  if (L == Layout::Time && Bytes.size() < kCallsBlockSize) {
    std::fprintf(stderr, "callstats: %s holds %zu bytes, less than a calls-by-time block (196)\n",
                 Path.c_str(), Bytes.size());
    return kExitProblems;
  }
  if (L == Layout::Day && Bytes.size() % kStatsSize != 0 && !KeepsRest)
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

// Whether a link slot holds other than what a save writes there: a file
// that another program wrote.
bool HasOwnLinks(const std::string& Bytes) {
  std::size_t Count = DayCount(Bytes);
  for (std::size_t I = 0; I < Count; ++I)
    if (LinkAt(Bytes, I) != LinkSlotOf(I, Count)) return true;
  return false;
}

// Where an export goes: standard output a block at a time, so that a
// million days never stand whole in memory; or, with no stream, the text
// kept whole for the caller.
struct ExportOut {
  std::FILE* To = nullptr;
  std::string Text;
};

void Flush(ExportOut& Out) {
  if (Out.To && !Out.Text.empty()) std::fwrite(Out.Text.data(), 1, Out.Text.size(), Out.To);
  if (Out.To) Out.Text.clear();
}

void Put(ExportOut& Out, const std::string& Piece) {
  Out.Text += Piece;
  if (Out.Text.size() >= 64 * 1024) Flush(Out);
}

// The bytes after the last whole record or after the block, which the CSV
// export writes as a last row, "rest" and the bytes in hex, so that import
// --raw gives back every byte of a damaged file.
const char kRest[] = "rest";

void ExportRest(ExportOut& Out, const std::string& Bytes, std::size_t Whole, std::size_t Fields) {
  if (Bytes.size() <= Whole) return;
  std::vector<std::string> Row(Fields);
  Row[0] = kRest;
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t I = Whole; I < Bytes.size(); ++I) {
    auto Byte = static_cast<unsigned char>(Bytes[I]);
    Row[1] += kDigits[Byte >> 4];
    Row[1] += kDigits[Byte & 15];
  }
  Put(Out, CsvRow(Row));
}

// Link slots unlike a save's come in a last column, "link", so that they
// come back too; a file of these programs' has none.
void ExportDays(ExportOut& Out, const std::string& Bytes, bool Json) {
  std::size_t Count = DayCount(Bytes);
  bool Links = !Json && HasOwnLinks(Bytes);
  std::vector<std::string> Header = DayHeader();
  if (Links) Header.push_back("link");
  Put(Out, Json ? "[" : CsvRow(Header));
  for (std::size_t I = 0; I < Count; ++I) {
    Stats Day = DayAt(Bytes, I);
    std::vector<std::string> Row = {IsoDate(Day.Date, false)};
    for (int B = 0; B < kBlocks; ++B) Row.push_back(std::to_string(Day.*kBlockField[B]));
    Row.push_back(std::to_string(DayTotal(Day)));
    if (Links) Row.push_back(std::to_string(LinkAt(Bytes, I)));
    if (!Json) {
      Put(Out, CsvRow(Row));
      continue;
    }
    std::string Calls = Row[1];
    for (int B = 2; B <= kBlocks; ++B) Calls += ", " + Row[B];
    Put(Out, std::string(I ? "," : "") + "\n  {\"date\": \"" + Row[0] + "\", \"calls\": [" + Calls +
                 "], \"total\": " + Row[7] + "}");
  }
  if (Json) Put(Out, Count ? "\n]\n" : "]\n");
  if (!Json) ExportRest(Out, Bytes, Count * kStatsSize, Header.size());
}

void ExportBlock(ExportOut& Out, const std::string& Bytes, bool Json) {
  CallsBlock Calls = BlockOf(Bytes);
  std::string Since = IsoDate(static_cast<std::uint32_t>(Calls.Since), true);
  Put(Out, Json ? "{\"since\": \"" + Since + "\", \"half_hours\": [" : CsvRow(kTimeHeader));
  for (int K = 0; K < kSlots; ++K) {
    std::string Count = std::to_string(Calls.CallData[K]);
    if (!Json) {
      Put(Out, CsvRow({Since, SlotFrom(K), SlotTo(K), Count}));
      continue;
    }
    Put(Out, std::string(K ? "," : "") + "\n  {\"from\": \"" + SlotFrom(K) + "\", \"to\": \"" +
                 SlotTo(K) + "\", \"calls\": " + Count + "}");
  }
  if (Json) Put(Out, "\n], \"total\": " + std::to_string(BlockTotal(Calls)) + "}\n");
  if (!Json) ExportRest(Out, Bytes, kCallsBlockSize, kTimeHeader.size());
}

void ExportTo(ExportOut& Out, const std::string& Bytes, Layout L, bool Json) {
  if (L == Layout::Day)
    ExportDays(Out, Bytes, Json);
  else
    ExportBlock(Out, Bytes, Json);
  Flush(Out);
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

// The bytes of a rest row's hex; false when Text is not an even number of
// hex digits, at least two.
bool BytesOfHex(const std::string& Text, std::string& Bytes) {
  auto Digit = [](char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
  };
  if (Text.empty() || Text.size() % 2 != 0) return false;
  Bytes.clear();
  for (std::size_t I = 0; I < Text.size(); I += 2) {
    int High = Digit(Text[I]), Low = Digit(Text[I + 1]);
    if (High < 0 || Low < 0) return false;
    Bytes += static_cast<char>(High << 4 | Low);
  }
  return true;
}

// Reads a rest row (see ExportRest) into Rest; "" or what is wrong with it.
std::string RestRow(const std::vector<std::string>& Fields, Layout L, bool Raw,
                    std::string& Rest) {
  if (!Raw)
    return std::string(L == Layout::Day ? "a partial record" : "bytes after the block") +
           " (--raw takes it)";
  for (std::size_t I = 2; I < Fields.size(); ++I)
    if (!Fields[I].empty()) return "a rest row holds its bytes in the second field alone";
  if (!BytesOfHex(Fields[1], Rest)) return "'" + Shown(Fields[1]) + "' is not bytes in hex";
  if (L == Layout::Day && Rest.size() >= kStatsSize)
    return "a rest of " + Counted(Rest.size(), "byte") + ", where a partial record has 1 to 19";
  return "";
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
  std::vector<std::string> Header = L == Layout::Day ? DayHeader() : kTimeHeader;
  std::vector<std::uint32_t> Links;  // a link column's, in a day file
  bool LinkColumn = false, RestRead = false;
  std::string Rest;
  while (NextCsvRecord(Csv, At, Fields, Malformed)) {
    std::string Where = "line " + std::to_string(++Line) + ": ";
    if (Malformed) return Where + "a quoted field is not closed or not alone";
    if (Fields.size() == 1 && Fields[0].empty()) continue;  // an empty line
    if (Line == 1) {
      if (L == Layout::Day && Fields.size() == Header.size() + 1 && Fields.back() == "link" &&
          std::equal(Header.begin(), Header.end(), Fields.begin())) {
        if (!Raw) return Where + "link slots of another program's (--raw takes them)";
        LinkColumn = true;
        Header.push_back("link");
      }
      if (Fields != Header) return Where + "the header is not the export's";
      continue;
    }
    if (Fields.size() != Header.size())
      return Where + std::to_string(Fields.size()) + " fields, not " +
             std::to_string(Header.size());
    if (RestRead) return Where + "a row after the rest row";
    long long Value = 0;
    if (Fields[0] == kRest) {
      if (L == Layout::Time && Slot != kSlots) return Where + "a rest row before the 48th half hour";
      if (std::string Fault = RestRow(Fields, L, Raw, Rest); !Fault.empty()) return Where + Fault;
      RestRead = true;
      continue;
    }
    if (LinkColumn) {
      if (!WholeNumber(Fields[8], 0, UINT32_MAX, Value))
        return Where + "the link '" + Shown(Fields[8]) + "' is not a 32-bit number";
      Links.push_back(static_cast<std::uint32_t>(Value));
    }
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
  for (std::size_t I = 0; I < Links.size(); ++I)
    StoreLE32(reinterpret_cast<std::uint8_t*>(&Bytes[I * kStatsSize + 16]), Links[I]);
  Bytes += Rest;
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

std::string ExportText(const std::string& Bytes, Layout L, bool Json) {
  ExportOut Out;
  ExportTo(Out, Bytes, L, Json);
  return Out.Text;
}

int Export(const std::string& Path, Layout Asked, bool Json) {
  std::string Bytes;
  Layout L = Layout::Unknown;
  if (int Code = LoadFile(Path, Asked, Bytes, L, !Json); Code >= 0) return Code;
  ExportOut Out{stdout, {}};
  ExportTo(Out, Bytes, L, Json);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "callstats: cannot write standard output: %s\n", std::strerror(errno));
    return kExitFile;
  }
  return kExitDone;
}
