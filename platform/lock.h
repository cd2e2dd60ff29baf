// Waiting for an exclusive lock, for a bounded time.
//
// Runs on a board's nodes follow one another through flock locks.  A node
// that stops while it holds one (a stopped process, a hung session) must
// not stop the whole board: a run waits at most BBSGRAPH_LOCK_WAIT seconds
// (a whole number from 0 to 86400; 60 when unset or anything else), then
// gives up.
#pragma once

#include <string>

// Whether a failed flock says that the file system keeps no locks at all
// (EOPNOTSUPP, EINVAL, or ENOLCK where no lock service runs), rather than
// that this lock failed.
bool MeansNoLocks(int Err);

inline constexpr int kDefaultLockWait = 60;
inline constexpr int kLongestLockWait = 86400;

// How many seconds a run waits for a lock.
int LockWaitSeconds();

// The text of a BBSGRAPH_LOCK_WAIT that is set but ignored (not a whole
// number from 0 to kLongestLockWait), so that the run can say so; "" when
// it is unset or taken.
std::string IgnoredLockWait();

// Takes the exclusive flock on Fd, waiting at most LockWaitSeconds(): 0
// where the lock is this run's; EWOULDBLOCK where another run held it for
// the whole wait; an errno that MeansNoLocks where the file system keeps no
// locks (go on as DOS did, without); any other errno where the system
// failed the lock (going on without it could lose another run's count).
int LockExclusive(int Fd);
