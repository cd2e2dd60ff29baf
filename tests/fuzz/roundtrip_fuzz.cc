// Fuzzes callstats's export of any statistics file and the way back.  The
// first byte chooses how the layout is told (--day, --time, or by the name
// and length); the rest is the file.  Checked:
// - the layout: as asked, else by a name that holds BRANTHOL or CORVELIN,
//   else by the length;
// - export then import --raw gives back every byte of the file, damaged or
//   another program's; a file in which check finds nothing, with link
//   slots of the programs' own and no rest, comes back through a plain
//   import too;
// - callstats show and export, run on the file by its name as the tool runs
//   them: show ends with 1 exactly when check finds problems or the file is
//   refused (text, no layout tells it, a block cut short), export writes to
//   standard output the very text checked above.
// Run it with -close_fd_mask=2: the tool's words on standard error are many.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "tools/callstats/callstats.h"

namespace {

int MemoryFile(const char* Name) {
  int Fd = memfd_create(Name, 0);
  if (Fd < 0) std::abort();
  return Fd;
}

void Fill(int Fd, const std::string& Bytes) {
  if (ftruncate(Fd, 0) != 0 ||
      pwrite(Fd, Bytes.data(), Bytes.size(), 0) != static_cast<ssize_t>(Bytes.size()))
    std::abort();
}

std::string Contents(int Fd) {
  std::string Bytes;
  char Chunk[65536];
  for (off_t At = 0;;) {
    ssize_t N = pread(Fd, Chunk, sizeof Chunk, At);
    if (N < 0) std::abort();
    if (N == 0) return Bytes;
    Bytes.append(Chunk, static_cast<std::size_t>(N));
    At += N;
  }
}

// Standard output goes to a memory file, so that what export writes can be
// read back.
int CapturedStdout() {
  static int Fd = [] {
    int Out = MemoryFile("stdout");
    std::fflush(stdout);
    if (dup2(Out, STDOUT_FILENO) < 0) std::abort();
    return Out;
  }();
  return Fd;
}

// A name that holds one of the two tells; one that holds both, or neither,
// leaves it to the length.
Layout ExpectedLayout(const std::string& Name, std::size_t Size) {
  bool Day = Name.find("BRANTHOL") != std::string::npos;
  bool Time = Name.find("CORVELIN") != std::string::npos;
  if (Day != Time) return Day ? Layout::Day : Layout::Time;
  if (Size == kCallsBlockSize) return Layout::Time;
  return Size % kStatsSize == 0 ? Layout::Day : Layout::Unknown;
}

// Whether a plain import takes the file back: nothing for check to find,
// link slots as a save writes them, no bytes after the records.
bool Clean(const std::string& Bytes, Layout L) {
  if (ProblemCount(Bytes, L) != 0) return false;
  if (L == Layout::Time) return Bytes.size() == kCallsBlockSize;
  for (std::size_t I = 0; I < DayCount(Bytes); ++I)
    if (LinkAt(Bytes, I) != LinkSlotOf(I, DayCount(Bytes))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  static const int Stdout = CapturedStdout();
  static const int FileFd = MemoryFile("stats");
  static const char* const kNames[] = {"stats.dat", "x/Branthol.dat", "CORVELIN.DAT",
                                       "corvelin-branthol.dat"};
  const std::string Bytes(reinterpret_cast<const char*>(Data + 1), Size - 1);
  const Layout Asked = Data[0] % 3 == 0 ? Layout::Day : Data[0] % 3 == 1 ? Layout::Time : Layout::Unknown;
  const std::string Name = kNames[(Data[0] >> 2) & 3];

  Layout L = LayoutOf(Name, Bytes.size(), Asked);
  std::string Upper = Name;
  for (char& C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  Upper = Upper.substr(Upper.rfind('/') + 1);
  if (L != (Asked != Layout::Unknown ? Asked : ExpectedLayout(Upper, Bytes.size()))) std::abort();
  // The commands, on the file by its name: text (no NUL byte among the
  // first 196, the mark of every statistics file), a layout that nothing
  // tells, and a block cut short, are refused as problems.
  bool Text = !Bytes.empty() &&
              Bytes.substr(0, kCallsBlockSize).find('\0') == std::string::npos;
  bool Untellable = L == Layout::Unknown || (L == Layout::Time && Bytes.size() < kCallsBlockSize);
  bool Refused = Text || Untellable;
  Fill(FileFd, Bytes);
  const std::string Path = "/proc/self/fd/" + std::to_string(FileFd);
  int Problems = Refused || ProblemCount(Bytes, L) ? kExitProblems : kExitDone;
  if (Show(Path, L) != Problems) std::abort();
  std::string Csv = Untellable ? "" : ExportText(Bytes, L, false);
  for (bool Json : {false, true}) {
    std::fflush(stdout);
    Fill(Stdout, "");
    if (lseek(Stdout, 0, SEEK_SET) != 0) std::abort();
    if (Export(Path, L, Json) != (Refused ? kExitProblems : kExitDone)) std::abort();
    std::fflush(stdout);
    if (Contents(Stdout) != (Refused ? "" : Json ? ExportText(Bytes, L, true) : Csv)) std::abort();
  }
  // Text too comes back whole through the CSV, as a damaged file would.
  if (Untellable) return 0;

  std::string Back;
  if (!FromCsv(Csv, L, true, Back).empty() || Back != Bytes) std::abort();
  if (Clean(Bytes, L) && (!FromCsv(Csv, L, false, Back).empty() || Back != Bytes)) std::abort();
  return 0;
}
