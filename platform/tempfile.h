// Temporary files that take the place of a file when they are complete.
//
// The temporary file of a save of NAME is ".NAME.bbsgraph-XXXXXX" in the
// folder of NAME (NAME cut to 200 bytes so that the name stays legal).  The
// run that writes it holds an exclusive flock on it for as long as it is
// open, so the sweep that clears what a killed run left never removes a
// file that a live run is writing, and it removes nothing but names of
// exactly that shape: an operator's ".NAME.backup" stays.
//
// No descriptor that these routines open lands on 0, 1 or 2, so a run
// started with a standard stream closed never writes a file through it.
#pragma once

#include <sys/stat.h>

#include <string>

struct TempFile {
  std::string Path;
  int Fd = -1;
};

// The folder part of Path ("." for a bare name).
std::string FolderOf(const std::string& Path);

// Follows symbolic links to the path whose content a save replaces.  The
// final path need not exist yet.
std::string ResolveLinks(std::string Path);

// Moves a fresh descriptor above the standard ones (closing the original)
// and marks it close-on-exec; -1 stays -1.
int KeepAboveStd(int Fd);

// Creates the temporary file for Target.  With Old (the file being
// replaced) the new file gets its group and mode, and its owner when the
// run may give files away; SameAccess then says whether the new file grants
// every user what the old one did.  Without Old the file gets the mode a
// new file gets.  False with Err set when no file can be made.
bool MakeTemp(TempFile& T, const std::string& Target, const struct stat* Old,
              bool& SameAccess, int& Err);

// Syncs the temporary file (a failure is a run-time error), then renames it
// over Target; the folder is synced once the run's renames are done
// (SetPendingFolderSync).  Returns 0, or the errno of a refused rename; the
// temporary file then still exists.  T.Fd stays open either way, and with
// it the lock MakeTemp took: a data file renamed into place stays locked
// until its run lets the others go on (CloseTemp).
int RenameOver(TempFile& T, const std::string& Target, const char* Where);

// Closes T's descriptor; a failure is a run-time error.
void CloseTemp(TempFile& T, const char* Where);

// Closes and removes a temporary file that will not be used.
void DropTemp(TempFile& T);

// Removes the temporary files of Target that no live run holds.  Called
// with the run's lock held; a folder that cannot be listed is left alone.
void SweepStaleTemps(const std::string& Target);
