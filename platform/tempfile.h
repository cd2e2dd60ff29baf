// Temporary files that take the place of a file when they are complete.
//
// The temporary file of a save of NAME has one fixed name beside it,
// ".NAME.bbsgraph-tmp", shortened (with a hash of the whole name) where the
// folder allows no name that long; where another user's file holds that
// name and this user may not open it (a save of that user's under way, made
// for its maker alone, or its leftover) or, in a sticky folder, not remove
// it, ".NAME.bbsgraph-tmp-UID", the user's own.  Such a file is never taken
// away: only its maker's runs clear it.  One fixed name (for each user, where
// it comes to that) means that any number of killed saves leave at most one
// temporary file per file and user, also in a folder that cannot be listed,
// and that the next save finds and replaces it.
//
// The run that writes it holds an exclusive flock on it for as long as it
// is open.  A run that finds the name taken waits for that lock (a live
// run's save of the same file finishes first), then removes the file if it
// is still there and makes its own, never opening through a link planted
// at that name.  Everything is done relative to the folder's descriptor, so
// a path of any length that the system can open can be saved.
//
// No descriptor that these routines open lands on 0, 1 or 2, so a run
// started with a standard stream closed never writes a file through it.
#pragma once

#include <sys/types.h>

#include <sys/stat.h>

#include <string>

#include "platform/foldersync.h"
#include "platform/walk.h"

struct TempFile {
  int DirFd = -1;    // the folder of the file it replaces (O_PATH)
  std::string Name;  // its name in that folder, while it exists
  int Fd = -1;
};

// Prefix, Base and Suffix as one name of at most NameMax bytes: where they
// are longer together, Base is cut short and a hash of the whole of it
// ("~1a2b3c4d") added, so that names that share a long beginning still
// differ.  Every name made beside a file (its temporary file, a backup) is
// shortened so.
std::string NameWithin(const std::string& Prefix, const std::string& Base,
                       const std::string& Suffix, long NameMax);

// The longest name the folder DirFd takes (255 where it does not say).
long NameMaxOf(int DirFd);

// The Nth backup name of the file called Base: "Base.bak", then
// "Base.bak.1", "Base.bak.2" and on, at most NameMax bytes (NameWithin).
std::string BackupNameFor(const std::string& Base, unsigned N, long NameMax);

// The fixed temporary name for the file called Base, at most NameMax bytes;
// with OwnName the running user's own, for a sticky folder in which another
// user's leftover holds the shared one.
std::string TempNameFor(const std::string& Base, long NameMax, bool OwnName = false);

// Whether a file may be made beside Name in Folder (a folder descriptor
// and a last part, as the walk gives them: platform/walk.h), as far as the
// folder tells before anything is made: 0, or the errno that refuses it (a
// folder that is not there, or that this user may not write and search).
// MakeTemp asks it first, and a check that makes nothing asks it instead of
// making the file.
int FileMakingRefusal(int Folder, const std::string& Name);

// Creates the temporary file for Name in Folder (as FileMakingRefusal
// takes them).  With Old (the file being replaced) the new file gets its
// group and mode, and its owner when the run may give files away;
// SameAccess then says whether the new file grants every user what the old
// one did.  Without Old the file gets the mode a new file gets.  0, or the
// errno when no file can be made.
int MakeTemp(TempFile& T, int Folder, const std::string& Name, const struct stat* Old,
             bool& SameAccess);

// Syncs the temporary file, then renames it over Name (as MakeTemp took
// it); the folder is synced once the run's renames are done (NoteRename in
// Syncs, which keeps a failure of a sync it had to make early for
// SyncFolder).  Returns 0, or the errno of a failed sync or rename; the
// temporary file then still exists.  With NoReplace the rename fails with
// EEXIST where a file stands under Name; on a file system without
// RENAME_NOREPLACE the new file is linked to Name and its temporary name
// removed.  T.Fd stays open either way, and with it the lock MakeTemp took:
// a data file renamed into place stays locked until its run lets the others
// go on (CloseTemp).
int RenameOver(TempFile& T, const std::string& Name, FolderSync& Syncs,
               bool NoReplace = false);

// Closes T's descriptor and its folder.  A renamed file was synced before
// its rename: a close that reports an error takes nothing from it.
void CloseTemp(TempFile& T);

// Closes and removes a temporary file that will not be used.
void DropTemp(TempFile& T);

// Removes the temporary files of Name in Folder (as MakeTemp takes them:
// the shared name and this user's own) if no live run holds them, and a
// temporary name that is a second name of Name's file itself (what a first
// save's link fallback could not remove).  Called with the run's lock
// held.  Whether such a second name of the file went.
bool SweepStaleTemps(int Folder, const std::string& Name);

// The mode a file made where none stood gets beside Name in Folder
// (NewFileMode, platform/saveway.h).
mode_t NewFileModeIn(int Folder, const std::string& Name);

// The process's umask, read without changing it.
mode_t CurrentUmask();
