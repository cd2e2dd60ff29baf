// A statistics file that several nodes of a board share: opened, locked,
// loaded and saved one way for both programs.
//
// Lock: a run holds an exclusive lock from before it loads the file until
// it releases it after the display file is written, so that runs on other
// nodes follow one another and none loses a count.  The lock is on the
// file's folder where the folder can be opened; where it cannot (a folder
// the run may write but not list) it is on the file itself, and once it is
// held the run checks that the name still leads to the locked file, since
// another run's save may have put a new file there meanwhile.  No lock file
// is created.
//
// Save: the new content goes to a temporary file that is synced and renamed
// over the old one.  Where the folder refuses the new file or the rename for
// want of permission, where the file has more than one name, or where a new
// file could not keep the access other users have, the old file is
// rewritten where it stands instead: only the bytes that change are written,
// and if a write fails the old bytes and length are put back.  Any other
// failure is a run-time error, with the old file whole.
//
// The loaded bytes are the run's working copy: the program edits them in
// place through ChangeBytes, which remembers what stood there, so that a
// file of a million records is held once, not as an old and a new copy.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/tempfile.h"

struct DataFile {
  std::string Target;     // the name typed, links resolved once
  File F;                 // open for reading and writing while the run holds it
  struct stat St {};      // of the open file
  int FolderLockFd = -1;  // the locked folder, or -1 when the file itself is locked
  std::string Bytes;      // the bytes loaded, then as the save will write them
  std::size_t Loaded = 0;       // how many bytes were loaded
  std::uint64_t OldSize = 0;    // the file's length when it was loaded
  struct Undo {
    std::size_t Offset;
    std::string Was;            // the loaded bytes that a change replaced
  };
  std::vector<Undo> Changes;
  TempFile Temp;          // the save under way, unless it goes in place;
                          // after the rename, the new file, held locked
  bool InPlace = false;
};

enum class DataOpen {
  Opened,   // open, locked, and created empty when it was missing and asked for
  Missing,  // no such file (the lock is held where the folder allows it)
  Refused,  // a file stands there that cannot be opened for reading and
            // writing, or it is not a regular file
};

// Locks and opens the data file Name for reading and writing.  A symbolic
// link is followed once, here; a link to a missing file leads to its target.
// With CreateIfMissing a missing file is created, empty.  Temporary files
// that a killed save left are removed once the lock is held.
DataOpen OpenDataFile(DataFile& D, const std::string& Name, bool CreateIfMissing);

// Loads the whole file.
void LoadWhole(DataFile& D, const char* Where);

// Loads the first Count bytes; a file that holds fewer stops the run with
// run-time error 100.
void LoadFirst(DataFile& D, std::size_t Count, const char* Where);

// Puts New over the working copy at Offset, which may be its end (to
// append); what stood there before is remembered for a save in place.
void ChangeBytes(DataFile& D, std::size_t Offset, const std::string& New);

// Cuts the working copy to Size bytes; the save cuts the file the same.
void CutBytes(DataFile& D, std::size_t Size);

// Makes New the whole working copy (ChangeBytes at 0, cut to its length).
void ReplaceBytes(DataFile& D, const std::string& New);

// Starts the save: false when no file can be made for it (a folder that
// refuses new files, with no old file to rewrite), and nothing changes.
bool BeginSave(DataFile& D, const char* Where);

// Writes the working copy in place of the old content and makes it durable.
void FinishSave(DataFile& D, const char* Where);

// Makes the run's renames durable, closes the file and lets the runs of
// other nodes go on.
void ReleaseDataFile(DataFile& D);
