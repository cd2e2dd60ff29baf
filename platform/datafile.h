// A statistics file that several nodes of a board share: opened, locked,
// loaded and saved one way for both programs and for callstats.  This is
// the one place that tells these rules; the README and the manual pages
// point here.
//
// Lock: a run holds an exclusive flock on the data file's own inode from
// before it loads the file until it releases it after the display file is
// written, so that runs on other nodes follow one another and none loses a
// count, whatever name (a hard link, a symbolic link, a bind mount), user or
// folder permission leads them to the file.  Once the lock is held the run
// checks that the name still leads to the locked inode, since another run's
// save may have renamed a new file there meanwhile (that file is locked by
// its maker from the moment it is made), and goes round again if not.  A
// run waits at most LockWaitSeconds() for the lock (platform/lock.h), then
// changes nothing; a lock that the system fails stops the run the same way,
// since going on without it could lose another run's count.  No lock file
// is created.
//
// First run: where no file exists and none is created at the open (CORVELIN,
// callstats import), there is nothing to lock; the first save then renames
// its new file into place only if the name is still free, and otherwise
// goes round again under the lock of the file that another run made
// meanwhile (SaveGoingRound).
//
// Save: as platform/save.h tells for every save (a temporary file renamed
// into place, or the old file rewritten in place, old or new on failure),
// with the lock held throughout; the folder is synced before the run lets
// the others go on, and a failed sync of it is a failed save.

// The loaded bytes are the run's working copy: the program edits them in
// place through ChangeBytes, which remembers where it changed them, so that a
// file of a million records is held once, not as an old and a new copy.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/save.h"

struct DataFile {
  std::string Target;     // the name typed, links resolved once
  std::string Untrusted;  // a link on the way that another user planted
  int Folder = -1;        // the folder and the name in it, as the walk
  std::string Last;       // gave them (platform/walk.h)
  File F;                 // open for reading and writing while the run holds it
  struct stat St {};      // of the open file
  std::string Bytes;      // the bytes loaded, then as the save will write them
  std::size_t Loaded = 0;       // how many bytes were loaded
  std::uint64_t OldSize = 0;    // the file's length when it was loaded
  // The spans of the loaded bytes that changes replaced: all a save in
  // place writes, besides what was appended.
  struct Span {
    std::size_t Offset, Size;
  };
  std::vector<Span> Changed;
  Save S;                 // the save under way; after a rename, the new
                          // file, held locked until the release
  Failure LockFail;       // why the lock could not be taken
  int Refusal = 0;        // the errno that refused it (DataOpen::Refused)
};

enum class DataOpen {
  Opened,   // open, locked, and created empty when it was missing and asked for
  Missing,  // no such file (the lock is held where the folder allows it)
  Refused,  // a file stands there that cannot be opened for reading and
            // writing, or it is not a regular file
  StayedLocked,  // another run held the lock for the whole wait
  Untrusted,     // the name leads through a link that belongs to another
                 // user (D.Untrusted): nothing is opened or made through it
  LockFailed,    // the system failed the lock (D.LockFail): nothing changed
};

// Locks and opens the data file Name for reading and writing.  A symbolic
// link is followed once, here, where it belongs to the running user, to
// root or to its folder's owner (ResolveTrusted); a link to a missing file
// leads to its target.
// With CreateIfMissing a missing file is created, empty, where its folder
// lets this user make one (FileMakingRefusal, asked first).  With LookOnly
// (a check that changes nothing) a missing file that could be made is
// Missing, not made, and the temporary file that a killed save left stays;
// otherwise it is removed once the lock is held.  D.Refusal says why a file
// was Refused.
DataOpen OpenDataFile(DataFile& D, const std::string& Name, bool CreateIfMissing,
                      bool LookOnly = false);

// Whether the open file holds text, not statistics (HoldsText over its
// first bytes): a display or other text given as the data file, that a run
// must neither load nor save over.
bool DataHoldsText(const DataFile& D);

// Loads the whole file.
Failure LoadWhole(DataFile& D);

// Loads the first Count bytes; a file that holds fewer fails with run-time
// error 100.
Failure LoadFirst(DataFile& D, std::size_t Count);

// Puts New over the working copy at Offset, which may be its end (to
// append); where the bytes it replaces differ is remembered, for a save in
// place to write only those.
void ChangeBytes(DataFile& D, std::size_t Offset, const std::string& New);

// Cuts the working copy to Size bytes; the save cuts the file the same.
void CutBytes(DataFile& D, std::size_t Size);

// Makes New the whole working copy (ChangeBytes at 0, cut to its length).
void ReplaceBytes(DataFile& D, const std::string& New);

// How SaveGoingRound ended.
struct SaveRound {
  enum class End {
    Saved,
    CannotStart,  // no old file, and no file can be made for the save
    Failed,       // Fail: a run-time error; the old file is whole
    NotReopened,  // Reopened: the file made meanwhile could not be opened
    NotRedone,    // Redo could not make the change again
  };
  End Is = End::Saved;
  Failure Fail;
  DataOpen Reopened = DataOpen::Opened;
};

// Saves D's working copy: BeginSave, Begun() once the save has started,
// then FinishSave.  Where a first save finds a file that another run made
// meanwhile, that file is opened and locked by Name, Redo
// loads it and makes the run's change again, and the save goes round once
// more, until one stands.  A failure of the save itself is placed at Step.
SaveRound SaveGoingRound(DataFile& D, const std::string& Name, FolderSync& Syncs,
                         const char* Step, const std::function<void()>& Begun,
                         const std::function<bool(DataFile&)>& Redo);

// Makes the run's renames durable, closes the file and lets the runs of
// other nodes go on.  Syncs holds the data file's own rename: a failed sync
// of its folder is a failed save (the new file is in place, its rename not
// durable).  Also holds the renames of a file saved under the lock besides
// (the display, a backup), synced with the same sync where they share the
// folder (SyncFolders); AlsoErr is the failure of a sync of its folder apart.
Failure ReleaseDataFile(DataFile& D, FolderSync& Syncs);
Failure ReleaseDataFile(DataFile& D, FolderSync& Syncs, FolderSync& Also, int& AlsoErr);

// Lets go of whatever of D a run that ended early left, syncing nothing:
// the save given up (DropSave), the file closed and its lock released.
void DropDataFile(DataFile& D);
