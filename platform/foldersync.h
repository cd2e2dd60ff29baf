// The renames of a run that are not durable yet, synced once at its end.
#pragma once

// The renames of a run that are not durable yet: the folder, and a file in
// it (on its file system) for when the folder cannot be opened for syncing.
// A run renames its data file and then its display file, mostly in one
// folder: one sync at the end makes both durable.
struct FolderSync {
  int Folder = -1, File = -1;
};

// Notes a rename in the folder FolderFd of the file FileFd; a rename in
// another folder syncs the one before.  0, or the errno of that sync.
int NoteRename(FolderSync& Syncs, int FolderFd, int FileFd);

// Forgets the noted renames, syncing nothing, for a run that ends early.
void DropRenames(FolderSync& Syncs);

// Makes the noted renames durable: an fsync of the folder, or where it
// cannot be opened, a syncfs of its file system.  0, or the errno of a
// failed sync, which is a failed save.
int SyncFolder(FolderSync& Syncs);
