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

}  // namespace

void DropRenames(FolderSync& Syncs) { Forget(Syncs); }

int NoteRename(FolderSync& Syncs, int FolderFd, int FileFd) {
  int Err = 0;
  if (Syncs.Folder >= 0 && !SameFolder(Syncs.Folder, FolderFd)) Err = SyncFolder(Syncs);
  if (Syncs.Folder < 0) {
    Syncs.Folder = fcntl(FolderFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    Syncs.File = fcntl(FileFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (Syncs.Folder < 0 || Syncs.File < 0) {
      Err = errno;
      Forget(Syncs);
    }
  }
  return Err;
}

int SyncFolder(FolderSync& Syncs) {
  if (Syncs.Folder < 0) return 0;
  int Err = 0;
  int Fd = SysOpenAt(Syncs.Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd >= 0) {
    if (Sys.FSync(Fd) != 0) Err = errno;
    Sys.Close(Fd);
  } else if (syncfs(Syncs.File) != 0) {
    // A folder the run may write but not read: syncing the whole file
    // system makes its renames durable as well.
    Err = errno;
  }
  Forget(Syncs);
  return Err;
}
