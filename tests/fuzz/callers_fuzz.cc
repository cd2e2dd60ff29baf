// Fuzzes the reading of the board's caller log, and callstats's import and
// audit of it.  The input is a whole log.  Checked:
// - the log is read in pieces from a file opened by its name: every whole
//   record is handed out once, in order and unchanged, and a partial one at
//   the end is told with its length; no descriptor is left open;
// - a record taken as a call has a name, texts that end in their slots and
//   a logon moment that exists, and its fields come back through encoding;
// - import --callers into a new BRANTHOL file and a new CORVELIN file
//   counts every call, and the audit of both against the same log then
//   finds nothing that differs and no call outside what they cover; a
//   second import and a mend add nothing; a log with records but no call,
//   or a whole record that holds none, makes no file.
// The saves run through the seam of system calls with syncs that do
// nothing and succeed: that a save is durable before it is reported is the
// end-to-end tests' to prove (they trace the calls), and a flush to disk
// at every input would hold the fuzzer to the disk's pace.
// Run it with -close_fd_mask=2: the tool's words on standard error are many.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "maximus/callers.h"
#include "platform/sys.h"
#include "tools/callstats/callstats.h"

namespace {

// The line of a check that fails shows when an input is run again without
// -close_fd_mask.
#define Check(Holds) CheckAt(Holds, __LINE__)
void CheckAt(bool Holds, int Line) {
  if (Holds) return;
  std::fprintf(stderr, "check at line %d failed\n", Line);
  std::abort();
}

int LowestFreeDescriptor() {
  int Fd = dup(0);
  Check(Fd >= 0);
  close(Fd);
  return Fd;
}

// A folder of its own for the files the import makes, emptied each time.
const std::string& Scratch() {
  static const std::string Path = [] {
    char Template[] = "/tmp/callers-fuzz-XXXXXX";
    Check(mkdtemp(Template) != nullptr);
    return std::string(Template);
  }();
  return Path;
}

void EmptyScratch() {
  DIR* D = opendir(Scratch().c_str());
  Check(D != nullptr);
  while (dirent* E = readdir(D))
    if (std::strcmp(E->d_name, ".") != 0 && std::strcmp(E->d_name, "..") != 0)
      unlink((Scratch() + "/" + E->d_name).c_str());
  closedir(D);
}

std::string Contents(const std::string& Path) {
  std::string Bytes, Error;
  return ReadWhole(Path, Bytes, Error) ? Bytes : "<none>";
}

int SyncedNothing(int) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Sys.FSync = SyncedNothing;
  Sys.SyncFs = SyncedNothing;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static const int Null = [] {
    int Fd = open("/dev/null", O_WRONLY);
    Check(Fd >= 0 && dup2(Fd, STDOUT_FILENO) >= 0);
    return Fd;
  }();
  (void)Null;
  static const int LogFd = memfd_create("callers.bbs", 0);
  Check(LogFd >= 0);
  Check(ftruncate(LogFd, 0) == 0);
  Check(Size == 0 || pwrite(LogFd, Data, Size, 0) == static_cast<ssize_t>(Size));
  const std::string Log = "/proc/self/fd/" + std::to_string(LogFd);

  const int Free = LowestFreeDescriptor();
  CallerLog L;
  int Err = 0;
  Check(OpenCallerLog(L, Log, Err));
  const std::uint8_t* Raw = nullptr;
  Failure Fail;
  std::size_t Calls = 0;
  while (NextCallerRecord(L, Raw, Fail)) {
    std::size_t At = (L.Handed - 1) * kCallerRecordSize;
    Check(At + kCallerRecordSize <= Size && std::memcmp(Raw, Data + At, kCallerRecordSize) == 0);
    if (!CallerRecordFault(Raw).empty()) continue;
    ++Calls;
    CallerRecord R = DecodeCallerRecord(Raw);
    Check(!R.Name.empty() && R.Name.size() <= 35 && R.City.size() <= 35);
    Check(DateFault(R.Logon).empty() && TimeFault(R.Logon).empty());
    std::string Again = EncodeCallerRecord(R);
    CallerRecord Back = DecodeCallerRecord(reinterpret_cast<const std::uint8_t*>(Again.data()));
    Check(Back.Name == R.Name && Back.City == R.City && Back.Logon == R.Logon &&
          Back.Logoff == R.Logoff && Back.Task == R.Task && Back.Flags == R.Flags &&
          Back.Calls == R.Calls);
  }
  Check(!Fail);
  Check(L.Handed == Size / kCallerRecordSize && L.PartialTail == Size % kCallerRecordSize);
  CloseCallerLog(L);
  Check(LowestFreeDescriptor() == Free);

  const std::size_t Records = Size / kCallerRecordSize + (Size % kCallerRecordSize ? 1 : 0);
  const bool Bad = Calls < Records;
  // A whole record that holds no call: import and mend add nothing then.
  const bool Faulty = Calls < Size / kCallerRecordSize;
  EmptyScratch();
  const std::string Day = Scratch() + "/BRANTHOL.DAT", Time = Scratch() + "/CORVELIN.DAT";
  for (const std::string& File : {Day, Time}) {
    int Code = ImportCallers({Log}, File, Layout::Unknown);
    if (Records > 0 && Calls == 0) {
      Check(Code == kExitFile && Contents(File) == "<none>");
      return 0;
    }
    Check(Code == (Bad ? kExitProblems : kExitDone));
    Check(LowestFreeDescriptor() == Free);
    Check((Calls > 0 && !Faulty) == (Contents(File) != "<none>"));
  }
  if (Calls == 0 || Faulty) return 0;
  std::vector<FileAudit> Found;
  LogTally T;
  Check(AuditFiles({Log}, {Day, Time}, "", Found, T) == kExitDone);
  Check(T.Calls == Calls && Found.size() == 2);
  Check(LowestFreeDescriptor() == Free);
  for (const FileAudit& A : Found)
    Check(A.Differences.empty() && A.Logged == Calls && A.Counted == Calls && A.Before == 0);
  for (const std::string& File : {Day, Time}) {
    std::string Before = Contents(File);
    Check(ImportCallers({Log}, File, Layout::Unknown) == (Bad ? kExitProblems : kExitDone));
    Check(Contents(File) == Before);
    // Nothing lost: mend adds nothing either, the log named twice too.
    Check(MendFromLog({Log, Log}, {File}, false) == (Bad ? kExitProblems : kExitDone));
    Check(Contents(File) == Before);
  }
  Check(LowestFreeDescriptor() == Free);
  return 0;
}
