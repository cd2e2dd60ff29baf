// The export's CSV read back into a statistics file's bytes: records split
// as RFC 4180 asks, each row read by the reader of its layout.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "platform/bytes.h"
#include "tools/callstats/callstats.h"
#include "tools/callstats/csvform.h"

namespace {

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

// One row of day records: its date and six counts, the total their sum;
// "" or what is wrong with it.
std::string DayRow(const std::vector<std::string>& Fields, bool Raw, Stats& Day) {
  if (!ParseIsoDate(Fields[0], Day.Date)) return "'" + Shown(Fields[0]) + "' is not a date";
  if (!Raw && (Day.Date & 0xFFFF) != 0)
    return "'" + Shown(Fields[0]) + "' has a time; a day holds none (--raw takes it)";
  if (std::string Fault = DateFault(Day.Date); !Raw && !Fault.empty())
    return "'" + Shown(Fields[0]) + "' is no date: " + Fault;
  unsigned long Sum = 0;
  long long Value = 0;
  for (int B = 0; B < kBlocks; ++B) {
    if (!WholeNumber(Fields[1 + B], 0, 65535, Value))
      return std::string("calls ") + kBlockNames[B] + " '" + Shown(Fields[1 + B]) +
             "' is not 0 to 65535";
    Day.*kBlockField[B] = static_cast<std::uint16_t>(Value);
    Sum += static_cast<unsigned long>(Value);
  }
  if (!WholeNumber(Fields[7], 0, 6 * 65535, Value) || static_cast<unsigned long>(Value) != Sum)
    return "the total '" + Shown(Fields[7]) + "' is not the sum, " + std::to_string(Sum);
  return "";
}

// The row of half hour Slot of a block: the start (the same in every row,
// Since keeps the first), the half hour's first and last minute, its count;
// "" or what is wrong with it.
std::string BlockRow(const std::vector<std::string>& Fields, bool Raw, int Slot,
                     std::string& Since, CallsBlock& Calls) {
  std::uint32_t Packed = 0;
  long long Value = 0;
  if (Slot == kSlots) return "more than 48 half hours";
  if (!ParseIsoDate(Fields[0], Packed)) return "'" + Shown(Fields[0]) + "' is not a moment";
  std::string Fault = DateFault(Packed);
  if (Fault.empty()) Fault = TimeFault(Packed);
  if (!Raw && !Fault.empty()) return "'" + Shown(Fields[0]) + "' is no moment: " + Fault;
  if (Slot > 0 && Fields[0] != Since) return "the start differs from line 2's";
  if (Fields[1] != SlotFrom(Slot) || Fields[2] != SlotTo(Slot))
    return "half hour " + Shown(Fields[1]) + "-" + Shown(Fields[2]) + " where " + SlotFrom(Slot) +
           "-" + SlotTo(Slot) + " belongs";
  if (!WholeNumber(Fields[3], Raw ? INT32_MIN : 0, INT32_MAX, Value))
    return "calls '" + Shown(Fields[3]) + "' is not " +
           (Raw ? "a 32-bit number" : "0 to 2147483647 (--raw takes negative counts)");
  Since = Fields[0];
  Calls.Since = static_cast<std::int32_t>(Packed);
  Calls.CallData[Slot] = static_cast<std::int32_t>(Value);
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
    if (Fields[0] == kRest) {
      if (L == Layout::Time && Slot != kSlots) return Where + "a rest row before the 48th half hour";
      if (std::string Fault = RestRow(Fields, L, Raw, Rest); !Fault.empty()) return Where + Fault;
      RestRead = true;
      continue;
    }
    if (LinkColumn) {
      long long Value = 0;
      if (!WholeNumber(Fields[8], 0, UINT32_MAX, Value))
        return Where + "the link '" + Shown(Fields[8]) + "' is not a 32-bit number";
      Links.push_back(static_cast<std::uint32_t>(Value));
    }
    if (L == Layout::Day) {
      Stats Day;
      if (std::string Fault = DayRow(Fields, Raw, Day); !Fault.empty()) return Where + Fault;
      Days.push_back(Day);
      continue;
    }
    if (std::string Fault = BlockRow(Fields, Raw, Slot, Since, Calls); !Fault.empty())
      return Where + Fault;
    ++Slot;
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
