// The figures of a statistics file as a table, as CSV or JSON.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "platform/bytes.h"
#include "platform/datafile.h"
#include "tools/callstats/callstats.h"
#include "tools/callstats/csvform.h"

namespace {


unsigned long DayTotal(const Stats& Day) {
  unsigned long Total = 0;
  for (int B = 0; B < kBlocks; ++B) Total += Day.*kBlockField[B];
  return Total;
}

}  // namespace

namespace {

CallsBlock BlockOf(const std::string& Bytes) {
  return DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Bytes.data()));
}

long long BlockTotal(const CallsBlock& Calls) {
  long long Total = 0;
  for (std::int32_t Count : Calls.CallData) Total += Count;
  return Total;
}

// One CSV field, quoted as RFC 4180 asks when it must be.
void AppendCsvField(std::string& To, const std::string& Text) {
  if (Text.find_first_of(",\"\r\n") == std::string::npos) {
    To += Text;
    return;
  }
  To += '"';
  for (char C : Text) {
    if (C == '"') To += '"';
    To += C;
  }
  To += '"';
}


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

// Each piece is appended to the text as it is, not joined to the others
// into a string first.
void Put(ExportOut& Out, std::initializer_list<std::string_view> Pieces) {
  for (std::string_view Piece : Pieces) Out.Text += Piece;
  if (Out.Text.size() >= 64 * 1024) Flush(Out);
}

void PutRow(ExportOut& Out, const std::vector<std::string>& Fields) {
  for (std::size_t I = 0; I < Fields.size(); ++I) {
    if (I) Out.Text += ',';
    AppendCsvField(Out.Text, Fields[I]);
  }
  Put(Out, {"\r\n"});
}

// The bytes after the last whole record or after the block, which the CSV
// export writes as a last row, "rest" and the bytes in hex, so that import
// --raw gives back every byte of a damaged file.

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
  PutRow(Out, Row);
}

// Link slots unlike a save's come in a last column, "link", so that they
// come back too; a file of these programs' has none.
void ExportDays(ExportOut& Out, const std::string& Bytes, bool Json) {
  std::size_t Count = DayCount(Bytes);
  bool Links = !Json && HasOwnLinks(Bytes);
  std::vector<std::string> Header = DayHeader();
  if (Links) Header.push_back("link");
  if (Json)
    Put(Out, {"["});
  else
    PutRow(Out, Header);
  for (std::size_t I = 0; I < Count; ++I) {
    Stats Day = DayAt(Bytes, I);
    std::vector<std::string> Row = {IsoDate(Day.Date, false)};
    for (int B = 0; B < kBlocks; ++B) Row.push_back(std::to_string(Day.*kBlockField[B]));
    Row.push_back(std::to_string(DayTotal(Day)));
    if (Links) Row.push_back(std::to_string(LinkAt(Bytes, I)));
    if (!Json) {
      PutRow(Out, Row);
      continue;
    }
    std::string Calls = Row[1];
    for (int B = 2; B <= kBlocks; ++B) (Calls += ", ") += Row[B];
    Put(Out, {I ? "," : "", "\n  {\"date\": \"", Row[0], "\", \"calls\": [", Calls, "], \"total\": ",
              Row[7], "}"});
  }
  if (Json) Put(Out, {Count ? "\n]\n" : "]\n"});
  if (!Json) ExportRest(Out, Bytes, Count * kStatsSize, Header.size());
}

void ExportBlock(ExportOut& Out, const std::string& Bytes, bool Json) {
  CallsBlock Calls = BlockOf(Bytes);
  std::string Since = IsoDate(static_cast<std::uint32_t>(Calls.Since), true);
  if (Json)
    Put(Out, {"{\"since\": \"", Since, "\", \"half_hours\": ["});
  else
    PutRow(Out, kTimeHeader);
  for (int K = 0; K < kSlots; ++K) {
    std::string Count = std::to_string(Calls.CallData[K]);
    if (!Json) {
      PutRow(Out, {Since, SlotFrom(K), SlotTo(K), Count});
      continue;
    }
    Put(Out, {K ? "," : "", "\n  {\"from\": \"", SlotFrom(K), "\", \"to\": \"", SlotTo(K),
              "\", \"calls\": ", Count, "}"});
  }
  if (Json) Put(Out, {"\n], \"total\": ", std::to_string(BlockTotal(Calls)), "}\n"});
  if (!Json) ExportRest(Out, Bytes, kCallsBlockSize, kTimeHeader.size());
}

void ExportTo(ExportOut& Out, const std::string& Bytes, Layout L, bool Json) {
  if (L == Layout::Day)
    ExportDays(Out, Bytes, Json);
  else
    ExportBlock(Out, Bytes, Json);
  Flush(Out);
}

}  // namespace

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
  if (int Code = LoadStatsFile(Path, Asked, Bytes, L); Code >= 0) return Code;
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
  if (int Code = LoadStatsFile(Path, Asked, Bytes, L, !Json); Code >= 0) return Code;
  ExportOut Out{stdout, {}};
  ExportTo(Out, Bytes, L, Json);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "callstats: cannot write standard output: %s\n", std::strerror(errno));
    return kExitFile;
  }
  return kExitDone;
}
