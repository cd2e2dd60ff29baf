// A small LD_PRELOAD library that makes one file operation of a run fail.
//
//   FAULT_OP=write FAULT_AT=3   the third write() of the run fails
//   FAULT_TIMES=2               ... and the one after it too
//   FAULT_LOG=path              every counted operation appends its letter
//                               to path, so a clean run tells how many of
//                               each kind a run makes
//
// Kinds and their letters, with every call of the kind that the programs
// use to change or make a file:
//   o open      open, open64, openat, openat64
//   r read      read, pread, pread64
//   w write     write, pwrite, pwrite64
//   s fsync     fsync, fdatasync, syncfs
//   n rename    rename, renameat, renameat2, linkat
//   t truncate  ftruncate, ftruncate64
//   u unlink    unlink, unlinkat
//   a attribute fchmod, fchown
//   c close     close
//   f stat      fstat, fstat64, fstatat, fstatat64
//   l lock      flock
// A failed write reports ENOSPC, a failed open EACCES, a failed change of
// attributes EPERM, any other EIO; a failed close still closes, as Linux
// does.
//
//   FAULT_PAUSE_TEMP_LOCK=ms    the first flock of a run's temporary file
//                               (a name ending in bbsgraph-tmp) waits that
//                               long first, so that a test can act in the
//                               moment between its making and its lock
//   FAULT_FOLDER_SYNC=1         every sync of a folder fails (an fsync of a
//                               folder, and syncfs, which stands in for it
//                               where the folder cannot be opened), however
//                               many syncs of files come before
//   FAULT_PAUSE_PWRITE=ms:N     the Nth pwrite of the run waits that long
//                               first: a test can signal a run in the middle
//                               of a file written in place
//   FAULT_PAUSE_RENAME=ms[:N]   the first (or Nth) rename of a run's
//                               temporary file into place waits that long
//                               first, so that a test can act while the run
//                               holds its finished temporary file
//   FAULT_TERM_AT=k:N           the Nth call of the kind whose letter is k
//                               first sends the run a SIGTERM, at the very
//                               call: where the run holds signals back
//                               there, the signal comes when it lets them in
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int LogFd = -1;
char FailKind = 0;
long FailAt = 0;
long FailTimes = 1;
long Seen[128];

__attribute__((constructor)) void Setup() {
  const char* Op = getenv("FAULT_OP");
  const char* At = getenv("FAULT_AT");
  const char* Log = getenv("FAULT_LOG");
  if (Op && At) {
    FailKind = strcmp(Op, "open") == 0     ? 'o'
               : strcmp(Op, "read") == 0   ? 'r'
               : strcmp(Op, "write") == 0  ? 'w'
               : strcmp(Op, "fsync") == 0  ? 's'
               : strcmp(Op, "rename") == 0 ? 'n'
               : strcmp(Op, "truncate") == 0 ? 't'
               : strcmp(Op, "unlink") == 0 ? 'u'
               : strcmp(Op, "attribute") == 0 ? 'a'
               : strcmp(Op, "close") == 0  ? 'c'
               : strcmp(Op, "stat") == 0   ? 'f'
               : strcmp(Op, "lock") == 0   ? 'l'
                                           : 0;
    FailAt = atol(At);
    if (const char* Times = getenv("FAULT_TIMES")) FailTimes = atol(Times);
  }
  if (Log) LogFd = static_cast<int>(syscall(SYS_open, Log, O_WRONLY | O_CREAT | O_APPEND, 0600));
}

// FAULT_TERM_AT=k:N: the Nth call of kind k sends the run a SIGTERM.
void TermAt(char Kind) {
  static long Calls = 0;
  const char* At = getenv("FAULT_TERM_AT");
  if (!At || At[0] != Kind || At[1] != ':') return;
  if (++Calls == atol(At + 2)) raise(SIGTERM);
}

// Counts one operation of Kind; true when it is the one to fail.
bool Fails(char Kind) {
  if (LogFd >= 0) syscall(SYS_write, LogFd, &Kind, 1);
  TermAt(Kind);
  if (Kind != FailKind) return false;
  long N = ++Seen[static_cast<int>(Kind)];
  return N >= FailAt && N < FailAt + FailTimes;
}

template <typename F>
F Real(const char* Name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, Name));
}

int Refuse(int Err) {
  errno = Err;
  return -1;
}

mode_t ModeArg(int Flags, va_list Args) {
  return (Flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(Args, int)) : 0;
}

int OpenThrough(const char* Name, const char* Path, int Flags, mode_t Mode) {
  if (Fails('o')) return Refuse(EACCES);
  return Real<int (*)(const char*, int, ...)>(Name)(Path, Flags, Mode);
}

// The held clock's library keeps its state in shared memory (/dev/shm): its
// own calls are not the program's, and are neither counted nor failed.
bool IsClockState(const char* Path) { return Path && strncmp(Path, "/dev/shm/", 9) == 0; }

bool IsClockStateFd(int Fd) {
  char Link[64], Path[4096];
  snprintf(Link, sizeof Link, "/proc/self/fd/%d", Fd);
  ssize_t N = readlink(Link, Path, sizeof Path - 1);
  if (N < 0) return false;
  Path[N] = 0;
  return IsClockState(Path);
}

bool FailFolderSyncs() { return getenv("FAULT_FOLDER_SYNC") != nullptr; }

bool IsFolder(int Fd) {
  struct stat St {};
  return syscall(SYS_fstat, Fd, &St) == 0 && S_ISDIR(St.st_mode);
}

// FAULT_PAUSE_PWRITE=ms:N: the Nth pwrite of the run waits that long first.
void PauseBeforePwrite() {
  static long Writes = 0;
  const char* Pause = getenv("FAULT_PAUSE_PWRITE");
  const char* Nth = Pause ? strchr(Pause, ':') : nullptr;
  if (!Nth || ++Writes != atol(Nth + 1)) return;
  usleep(static_cast<useconds_t>(atol(Pause)) * 1000);
}

bool IsTempName(const char* Name) {
  const char Tail[] = "bbsgraph-tmp";
  size_t N = strlen(Name);
  return N >= sizeof Tail - 1 && strcmp(Name + N - (sizeof Tail - 1), Tail) == 0;
}

void PauseBeforeRename(const char* From) {
  static long Renames = 0;
  const char* Pause = getenv("FAULT_PAUSE_RENAME");
  if (!Pause || !IsTempName(From)) return;
  const char* Nth = strchr(Pause, ':');
  if (++Renames != (Nth ? atol(Nth + 1) : 1)) return;
  usleep(static_cast<useconds_t>(atol(Pause)) * 1000);
}

}  // namespace

extern "C" {

int open(const char* Path, int Flags, ...) {
  va_list Args;
  va_start(Args, Flags);
  mode_t Mode = ModeArg(Flags, Args);
  va_end(Args);
  return OpenThrough("open", Path, Flags, Mode);
}

int open64(const char* Path, int Flags, ...) {
  va_list Args;
  va_start(Args, Flags);
  mode_t Mode = ModeArg(Flags, Args);
  va_end(Args);
  return OpenThrough("open64", Path, Flags, Mode);
}

int openat(int Dir, const char* Path, int Flags, ...) {
  va_list Args;
  va_start(Args, Flags);
  mode_t Mode = ModeArg(Flags, Args);
  va_end(Args);
  if (Fails('o')) return Refuse(EACCES);
  return Real<int (*)(int, const char*, int, ...)>("openat")(Dir, Path, Flags, Mode);
}

int openat64(int Dir, const char* Path, int Flags, ...) {
  va_list Args;
  va_start(Args, Flags);
  mode_t Mode = ModeArg(Flags, Args);
  va_end(Args);
  if (Fails('o')) return Refuse(EACCES);
  return Real<int (*)(int, const char*, int, ...)>("openat64")(Dir, Path, Flags, Mode);
}

ssize_t read(int Fd, void* Buf, size_t Count) {
  if (Fails('r')) return Refuse(EIO);
  return Real<ssize_t (*)(int, void*, size_t)>("read")(Fd, Buf, Count);
}

ssize_t pread(int Fd, void* Buf, size_t Count, off_t Offset) {
  if (Fails('r')) return Refuse(EIO);
  return Real<ssize_t (*)(int, void*, size_t, off_t)>("pread")(Fd, Buf, Count, Offset);
}

ssize_t pread64(int Fd, void* Buf, size_t Count, off_t Offset) {
  if (Fails('r')) return Refuse(EIO);
  return Real<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(Fd, Buf, Count, Offset);
}

int fstat(int Fd, struct stat* St) {
  if (!IsClockStateFd(Fd) && Fails('f')) return Refuse(EIO);
  return Real<int (*)(int, struct stat*)>("fstat")(Fd, St);
}

int fstat64(int Fd, struct stat64* St) {
  if (!IsClockStateFd(Fd) && Fails('f')) return Refuse(EIO);
  return Real<int (*)(int, struct stat64*)>("fstat64")(Fd, St);
}

int fstatat(int Dir, const char* Path, struct stat* St, int Flags) {
  if (!IsClockState(Path) && Fails('f')) return Refuse(EIO);
  return Real<int (*)(int, const char*, struct stat*, int)>("fstatat")(Dir, Path, St, Flags);
}

int fstatat64(int Dir, const char* Path, struct stat64* St, int Flags) {
  if (!IsClockState(Path) && Fails('f')) return Refuse(EIO);
  return Real<int (*)(int, const char*, struct stat64*, int)>("fstatat64")(Dir, Path, St, Flags);
}

ssize_t write(int Fd, const void* Buf, size_t Count) {
  if (Fails('w')) return Refuse(ENOSPC);
  return Real<ssize_t (*)(int, const void*, size_t)>("write")(Fd, Buf, Count);
}

ssize_t pwrite(int Fd, const void* Buf, size_t Count, off_t At) {
  PauseBeforePwrite();
  if (Fails('w')) return Refuse(ENOSPC);
  return Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(Fd, Buf, Count, At);
}

ssize_t pwrite64(int Fd, const void* Buf, size_t Count, off_t At) {
  PauseBeforePwrite();
  if (Fails('w')) return Refuse(ENOSPC);
  return Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(Fd, Buf, Count, At);
}

int fsync(int Fd) {
  if (Fails('s') || (FailFolderSyncs() && IsFolder(Fd))) return Refuse(EIO);
  return Real<int (*)(int)>("fsync")(Fd);
}

int fdatasync(int Fd) {
  if (Fails('s')) return Refuse(EIO);
  return Real<int (*)(int)>("fdatasync")(Fd);
}

int syncfs(int Fd) {
  if (Fails('s') || FailFolderSyncs()) return Refuse(EIO);
  return Real<int (*)(int)>("syncfs")(Fd);
}

int rename(const char* From, const char* To) {
  if (Fails('n')) return Refuse(EIO);
  return Real<int (*)(const char*, const char*)>("rename")(From, To);
}

int ftruncate(int Fd, off_t Length) {
  if (!IsClockStateFd(Fd) && Fails('t')) return Refuse(EIO);
  return Real<int (*)(int, off_t)>("ftruncate")(Fd, Length);
}

int ftruncate64(int Fd, off_t Length) {
  if (!IsClockStateFd(Fd) && Fails('t')) return Refuse(EIO);
  return Real<int (*)(int, off_t)>("ftruncate64")(Fd, Length);
}

int unlink(const char* Path) {
  if (!IsClockState(Path) && Fails('u')) return Refuse(EIO);
  return Real<int (*)(const char*)>("unlink")(Path);
}

int unlinkat(int Dir, const char* Path, int Flags) {
  if (Fails('u')) return Refuse(EIO);
  return Real<int (*)(int, const char*, int)>("unlinkat")(Dir, Path, Flags);
}

int fchmod(int Fd, mode_t Mode) {
  if (Fails('a')) return Refuse(EPERM);
  return Real<int (*)(int, mode_t)>("fchmod")(Fd, Mode);
}

int fchown(int Fd, uid_t Owner, gid_t Group) {
  if (Fails('a')) return Refuse(EPERM);
  return Real<int (*)(int, uid_t, gid_t)>("fchown")(Fd, Owner, Group);
}

int renameat(int FromDir, const char* From, int ToDir, const char* To) {
  PauseBeforeRename(From);
  if (Fails('n')) return Refuse(EIO);
  return Real<int (*)(int, const char*, int, const char*)>("renameat")(FromDir, From, ToDir, To);
}

int renameat2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
  PauseBeforeRename(From);
  if (Fails('n')) return Refuse(EIO);
  return Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      FromDir, From, ToDir, To, Flags);
}

int linkat(int FromDir, const char* From, int ToDir, const char* To, int Flags) {
  if (Fails('n')) return Refuse(EIO);
  return Real<int (*)(int, const char*, int, const char*, int)>("linkat")(FromDir, From, ToDir,
                                                                          To, Flags);
}

int flock(int Fd, int Operation) {
  static bool Paused = false;
  const char* Pause = getenv("FAULT_PAUSE_TEMP_LOCK");
  if (Pause && !Paused) {
    char Link[64], Path[4096];
    snprintf(Link, sizeof Link, "/proc/self/fd/%d", Fd);
    ssize_t N = readlink(Link, Path, sizeof Path - 1);
    const char Tail[] = "bbsgraph-tmp";
    if (N >= static_cast<ssize_t>(sizeof Tail - 1)) {
      Path[N] = 0;
      if (strcmp(Path + N - (sizeof Tail - 1), Tail) == 0) {
        Paused = true;
        usleep(static_cast<useconds_t>(atol(Pause)) * 1000);
      }
    }
  }
  if (Fails('l')) return Refuse(EIO);
  return Real<int (*)(int, int)>("flock")(Fd, Operation);
}

int close(int Fd) {
  bool Fail = Fails('c');
  int Result = Real<int (*)(int)>("close")(Fd);
  return Fail ? Refuse(EIO) : Result;
}

}  // extern "C"
