// Which layout a statistics file has, and the reading of whole files, as
// every command that reads one does: a file that holds text, a layout
// nothing tells, a damaged file that calls would be added to, refused with
// a message.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/walk.h"
#include "strman/strman.h"
#include "tools/callstats/callstats.h"

// What the user asked for wins, then the name in either case, then the size. A name that holds
// both words or neither decides nothing.
Layout LayoutOf(const std::string& Path, std::size_t Size, Layout Asked) {
  if (Asked != Layout::Unknown) return Asked;
  std::string Name = Upper(BaseOf(Path));
  bool Day = Name.find("BRANTHOL") != std::string::npos;
  bool Time = Name.find("CORVELIN") != std::string::npos;
  if (Day != Time) return Day ? Layout::Day : Layout::Time;
  if (Size == kCallsBlockSize) return Layout::Time;
  // An empty file passes here too, as day records with none in it.
  if (Size % kStatsSize == 0) return Layout::Day;
  return Layout::Unknown;
}

bool RefusedAsText(const std::string& Path, const std::string& Bytes) {
  if (!HoldsText(Bytes.data(), Bytes.size())) return false;
  std::fprintf(stderr,
               "callstats: %s holds text, not statistics: no NUL byte among its first %zu bytes, "
               "which every statistics file has (a display file?); nothing done\n",
               Path.c_str(), kTextTestBytes);
  return true;
}

// Returns -1 when nothing is wrong, so that callers go on unless the code is 0 or more.
// LoadStatsFile does not ask this: a damaged file can still be read, only not added to.
int RefusedAsDamaged(const std::string& Path, const std::string& Bytes, Layout L) {
  std::size_t Problems = ProblemCount(Bytes, L);
  if (Problems == 0) return -1;
  std::fprintf(stderr,
               "callstats: %s has %s ('callstats check' lists them): repair it before adding "
               "to it; nothing changed\n",
               Path.c_str(), Counted(Problems, "problem").c_str());
  return kExitProblems;
}

int UnknownLayout(const std::string& Path, std::size_t Size) {
  std::fprintf(stderr,
               "callstats: %s holds %zu bytes, neither whole day records (a multiple of %zu) "
               "nor one calls-by-time block (%zu), and its name holds neither BRANTHOL nor "
               "CORVELIN: say which it is with --day or --time\n",
               Path.c_str(), Size, kStatsSize, kCallsBlockSize);
  return kExitProblems;
}

// Returns -1 once Bytes and L are set, else the exit code, its message already printed.
int LoadStatsFile(const std::string& Path, Layout Asked, std::string& Bytes, Layout& L,
                  bool KeepsRest) {
  std::string Error;
  if (!ReadWhole(Path, Bytes, Error)) {
    std::fprintf(stderr, "callstats: cannot read %s: %s\n", Path.c_str(), Error.c_str());
    return kExitFile;
  }
  // Comes before the layout is chosen, since the size alone would take a text of 40 bytes for two
  // day records.
  if (RefusedAsText(Path, Bytes)) return kExitProblems;
  L = LayoutOf(Path, Bytes.size(), Asked);
  if (L == Layout::Unknown) return UnknownLayout(Path, Bytes.size());
  // Needed because an option or the name can choose this layout whatever the size is. A longer
  // file passes, and the bytes after its block stay in Bytes.
  if (L == Layout::Time && Bytes.size() < kCallsBlockSize) {
    std::fprintf(stderr, "callstats: %s holds %zu bytes, less than a calls-by-time block (%zu)\n",
                 Path.c_str(), Bytes.size(), kCallsBlockSize);
    return kExitProblems;
  }
  // Only a notice: the partial record stays in Bytes, and loading succeeds. Of 45 bytes, the last
  // 5 are such a rest. A caller that passes KeepsRest deals with them itself and gets no notice.
  if (L == Layout::Day && Bytes.size() % kStatsSize != 0 && !KeepsRest)
    std::fprintf(stderr,
                 "callstats: %s ends in a partial record of %zu bytes, left out here "
                 "(callstats repair drops it)\n",
                 Path.c_str(), Bytes.size() % kStatsSize);
  return -1;
}

bool ReadWhole(const std::string& Path, std::string& Bytes, std::string& Error,
               struct stat* St) {
  std::string Untrusted;
  int Err = ReadWholeFile(Path, Bytes, true, &Untrusted, St);
  // A link that was not followed is named ahead of any error number, as the reader then learns
  // which link it was. EINVAL gets words of its own, because the system's text for it would not
  // tell that the path is no regular file.
  Error = !Untrusted.empty() ? UntrustedLink(Untrusted)
          : Err == EINVAL    ? "not a regular file"
          : Err              ? std::strerror(Err)
                             : "";
  return Err == 0;
}

std::string UntrustedLink(const std::string& Link) {
  return "not following link " + Link + ": it belongs to another user";
}
