// Waiting for an exclusive lock, for a bounded time.
//
// Runs on a board's nodes follow one another through flock locks.  A node
// that stops while it holds one (a stopped process, a hung session) must
// not stop the whole board: a run waits at most BBSGRAPH_LOCK_WAIT seconds
// (a whole number; 60 when unset or not a whole number), then gives up.
#pragma once

enum class Locking {
  Held,      // the lock is this run's
  TimedOut,  // another run held it for the whole wait
  NoLocks,   // the file system keeps no locks: go on as DOS did, without
  Failed,    // the system failed the lock (errno tells): going on without
             // it could lose another run's count
};

// Whether a failed flock says that the file system keeps no locks at all
// (EOPNOTSUPP, EINVAL, or ENOLCK where no lock service runs), rather than
// that this lock failed.
bool MeansNoLocks(int Err);

// How many seconds a run waits for a lock.
int LockWaitSeconds();

// Takes the exclusive flock on Fd, waiting at most LockWaitSeconds().
Locking LockExclusive(int Fd);
