// The renames a run has made and not yet made durable.
#include "platform/foldersync.h"
#include "platform/sys.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/walk.h"

namespace {

bool SameFolder(int A, int B) {
  struct stat StA {}, StB {};
  return Sys.FStat(A, &StA) == 0 && Sys.FStat(B, &StB) == 0 && SameInode(StA, StB);
}

void Forget(FolderSync& Syncs) {
  if (Syncs.Folder >= 0) Sys.Close(Syncs.Folder);
  if (Syncs.File >= 0) Sys.Close(Syncs.File);
  Syncs = FolderSync{};
}

// Syncs the folder FolderFd: an fsync of the folder, or where it cannot be
// opened, a syncfs of the file system of FileFd.  0, or the errno.
int SyncNow(int FolderFd, int FileFd) {
  int Err = 0;
  int Fd = SysOpenAt(FolderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd >= 0) {
    if (Sys.FSync(Fd) != 0) Err = errno;
    Sys.Close(Fd);
  } else if (Sys.SyncFs(FileFd) != 0) {
    // A folder the run may write but not read: syncing the whole file
    // system makes its renames durable as well.
    Err = errno;
  }
  return Err;
}

}  // namespace

void DropRenames(FolderSync& Syncs) { Forget(Syncs); }

void NoteRename(FolderSync& Syncs, int FolderFd, int FileFd) {
  int Failed = Syncs.Failed;
  if (Syncs.Folder >= 0 && !SameFolder(Syncs.Folder, FolderFd)) {
    int Err = SyncFolder(Syncs);
    if (Failed == 0) Failed = Err;
  }
  if (Syncs.Folder < 0) {
    Syncs.Folder = Sys.DupCloExec(FolderFd, STDERR_FILENO + 1);
    Syncs.File = Sys.DupCloExec(FileFd, STDERR_FILENO + 1);
    if (Syncs.Folder < 0 || Syncs.File < 0) {
      // No descriptor to keep (too many open): the folder is synced now.
      Forget(Syncs);
      int Err = SyncNow(FolderFd, FileFd);
      if (Failed == 0) Failed = Err;
    }
  }
  Syncs.Failed = Failed;
}

int SyncFolder(FolderSync& Syncs) {
  int Err = Syncs.Failed;
  if (Syncs.Folder >= 0) {
    int Now = SyncNow(Syncs.Folder, Syncs.File);
    if (Err == 0) Err = Now;
  }
  Forget(Syncs);
  return Err;
}

void SyncFolders(FolderSync& First, FolderSync& Second, int& FirstErr, int& SecondErr) {
  bool Shared = First.Folder >= 0 && Second.Folder >= 0 && SameFolder(First.Folder, Second.Folder);
  FirstErr = SyncFolder(First);
  // The one sync made Second's renames in that folder durable too, or
  // failed them with First's; a sync Second had to make early stays its own.
  if (Shared) {
    SecondErr = Second.Failed;
    Forget(Second);
  } else {
    SecondErr = SyncFolder(Second);
  }
}
