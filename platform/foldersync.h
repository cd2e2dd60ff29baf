// The renames of a save that are not durable yet, synced once at the end of
// its run.
#pragma once

// The renames of one file's save (or of one tool's files) that are not
// durable yet: the folder, and a file in it (on its file system) for when
// the folder cannot be opened for syncing.  Each file a run saves has its
// own, so that a sync that fails is charged to the file whose rename it
// would have made durable; SyncFolders syncs two of them with one sync
// where they share a folder, as a run's data and display files mostly do.
struct FolderSync {
  int Folder = -1, File = -1;
  int Failed = 0;  // the errno of a sync that NoteRename had to make early
};

// Notes a rename in the folder FolderFd of the file FileFd.  A rename in
// another folder than the one noted before syncs that one first, and where
// the folder cannot be kept open this one is synced at once: a failure of
// either is kept in Syncs, for SyncFolder to report.  The rename is done
// either way.
void NoteRename(FolderSync& Syncs, int FolderFd, int FileFd);

// Forgets the noted renames, syncing nothing, for a run that ends early.
void DropRenames(FolderSync& Syncs);

// Makes the noted renames durable: an fsync of the folder, or where it
// cannot be opened, a syncfs of its file system.  0, or the errno of a
// failed sync, which is a failed save.
int SyncFolder(FolderSync& Syncs);

// Makes the renames noted in First and in Second durable, each folder
// synced once.  Where both were made in one folder, First's sync serves
// both, and its failure is First's alone (FirstErr): the file First stands
// for is the one whose rename is not durable.  SecondErr is the failure of
// a sync of Second's folder apart.
void SyncFolders(FolderSync& First, FolderSync& Second, int& FirstErr, int& SecondErr);
