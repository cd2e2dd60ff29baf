#include "platform/lock.h"
#include "platform/sys.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/file.h>

namespace {

long long NowMillis() {
  timespec T {};
  clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<long long>(T.tv_sec) * 1000 + T.tv_nsec / 1000000;
}

void SleepMillis(long Millis) {
  timespec T{Millis / 1000, (Millis % 1000) * 1000000};
  while (nanosleep(&T, &T) != 0 && errno == EINTR) {
  }
}

}  // namespace

namespace {

// The setting's seconds, or -1 when it is set but not a whole number from
// 0 to kLongestLockWait.
int SettingSeconds(const char* Text) {
  std::string S = Text;
  if (S.empty() || S.size() > 6 || S.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  int Seconds = std::atoi(Text);
  return Seconds <= kLongestLockWait ? Seconds : -1;
}

}  // namespace

int LockWaitSeconds() {
  const char* Text = std::getenv("BBSGRAPH_LOCK_WAIT");
  if (!Text || !*Text) return kDefaultLockWait;
  int Seconds = SettingSeconds(Text);
  return Seconds < 0 ? kDefaultLockWait : Seconds;
}

std::string IgnoredLockWait() {
  const char* Text = std::getenv("BBSGRAPH_LOCK_WAIT");
  if (!Text || !*Text || SettingSeconds(Text) >= 0) return "";
  return Text;
}

bool MeansNoLocks(int Err) {
  return Err == EOPNOTSUPP || Err == ENOTSUP || Err == EINVAL || Err == ENOLCK;
}

// Polls rather than blocks: a blocking flock can only be cut short by a
// signal, and the alarm it would take may be the caller's own.  The first
// tries come quickly, since a run holds the lock for milliseconds.
int LockExclusive(int Fd) {
  long long Deadline = NowMillis() + 1000LL * LockWaitSeconds();
  long Pause = 1;
  while (true) {
    if (Sys.Flock(Fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    long long Left = Deadline - NowMillis();
    if (Left <= 0) return EWOULDBLOCK;
    SleepMillis(static_cast<long>(Pause < Left ? Pause : Left));
    if (Pause < 50) Pause *= 2;
  }
}
