// The save of a mended file: through the programs' own save, under their
// lock, with the old file kept beside as FILE.bak (or FILE.bak.N, where
// earlier backups stand; shortened where the folder takes no name that
// long), saved the same way; and what callstats says when a save cannot be
// made or fails.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/datafile.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/foldersync.h"
#include "platform/save.h"
#include "platform/sys.h"
#include "platform/tempfile.h"
#include "platform/walk.h"
#include "tools/callstats/callstats.h"

int UntrustedLinkError(const DataFile& D) {
  std::fprintf(stderr, "callstats: %s\n", UntrustedLink(D.Untrusted).c_str());
  return kExitFile;
}

int OpenForWriting(DataFile& D, const std::string& Path, DataOpen& Opened) {
  Opened = OpenDataFile(D, Path, false);
  if (Opened == DataOpen::StayedLocked) return StayedLockedError(Path);
  if (Opened == DataOpen::Untrusted) return UntrustedLinkError(D);
  if (Opened == DataOpen::Refused || Opened == DataOpen::LockFailed) {
    std::fprintf(stderr, "callstats: cannot open %s for writing\n", Path.c_str());
    return kExitFile;
  }
  return -1;
}

int StayedLockedError(const std::string& Path) {
  std::fprintf(stderr, "callstats: %s stayed locked by another run; nothing changed\n",
               Path.c_str());
  return kExitFile;
}

namespace {

// The name Base in the folder of Path, as Path names that folder.
std::string Beside(const std::string& Path, const std::string& Base) {
  return Path.substr(0, Path.size() - BaseOf(Path).size()) + Base;
}

// The first name among Path.bak, Path.bak.1 and on that is free in the
// folder W walked to (Base, its last part); false, with a message, when
// none can be looked for.
bool FreeBackupName(const Walked& W, std::string& Base) {
  const long NameMax = NameMaxOf(W.Folder);
  for (unsigned N = 0; N < 100000; ++N) {
    Base = BackupNameFor(BaseOf(W.Name), N, NameMax);
    struct stat St {};
    if (Sys.FStatAt(W.Folder, Beside(W.Last, Base).c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0)
      continue;
    if (errno == ENOENT) return true;
    std::fprintf(stderr, "callstats: cannot look for %s: %s; nothing changed\n",
                 Beside(W.Name, Base).c_str(), std::strerror(errno));
    return false;
  }
  std::fprintf(stderr, "callstats: no backup name of %s is free; nothing changed\n",
               W.Name.c_str());
  return false;
}

bool CannotBackUp(const std::string& Path, const std::string& Backup, int Err, bool AppendOnly) {
  std::fprintf(stderr, "callstats: cannot write %s, a backup of %s: %s%s; nothing changed\n",
               Backup.c_str(), Path.c_str(), std::strerror(Err),
               AppendOnly ? " (its folder is append-only: a new file there could never be "
                            "removed, nor renamed into place)"
                          : "");
  return false;
}

}  // namespace

bool KeepBackup(const DataFile& D, const std::string& Path, FolderSync& Syncs,
                std::string& Written) {
  // The runs of callstats on this file wait for its lock, which this one
  // holds: a name found free stays free for it.
  Written.clear();
  Walked W = WalkFolderOf(Path);
  std::string Base;
  bool Kept = false;
  if (!W.Trusted) {
    std::fprintf(stderr, "callstats: %s; no backup of %s is written, nothing changed\n",
                 UntrustedLink(W.Untrusted).c_str(), Path.c_str());
  } else if (FreeBackupName(W, Base)) {
    std::string Backup = Beside(Path, Base);
    OutFile Out;
    std::string Last = Beside(W.Last, Base);
    if (int Err = CreateReplacing(Out, W.Folder, Last, 64 * 1024)) {
      CannotBackUp(Path, Backup, Err, FolderIsAppendOnly(W.Folder, Last));
    } else {
      WriteOut(Out, D.Bytes);
      if (Failure Fail = Commit(Out, Syncs)) {
        std::fprintf(stderr, "callstats: cannot write %s, a backup of %s: run-time error %03d, "
                     "as the programs number it; nothing changed\n",
                     Backup.c_str(), Path.c_str(), Fail.Code);
      } else {
        Written = Backup;
        Kept = true;
      }
    }
  }
  LetGoWalked(W);
  return Kept;
}

int SaveFailure(const std::string& Path, const char* Doing, const Failure& Fail) {
  // Only a save changes the file: a failed read leaves it as it was.
  const bool Saving = std::strcmp(Doing, "save") == 0;
  std::fprintf(stderr, "callstats: cannot %s %s: run-time error %03d, as the programs number "
               "it; %s\n",
               Doing, Path.c_str(), Fail.Code,
               !Saving        ? "nothing changed"
               : Fail.Damaged ? "it could not be put back as it was, and may be damaged"
                              : "the old file is whole");
  return Fail.Code;
}

namespace {

// Says on standard error that Path was saved, but that the sync of Folder
// ("its folder", "the folder of its backup") failed: Renamed (the new file,
// the backup) is renamed into place and may be read, but its rename is not
// durable yet, so a crash may undo it.  Returns the exit code, the
// failure's run-time error number.
int UnsyncedFailure(const std::string& Path, const char* Folder, const std::string& Renamed,
                    int Code) {
  std::fprintf(stderr, "callstats: %s is saved, but %s could not be synced: "
               "run-time error %03d, as the programs number it; %s is renamed into place but "
               "not yet durable: a crash may yet undo the rename\n",
               Path.c_str(), Folder, Code, Renamed.c_str());
  return Code;
}

}  // namespace

int SaveMended(DataFile& D, const std::string& Path, FolderSync& Backups,
               const std::function<bool(DataFile&)>& MendAgain) {
  // A run made the file meanwhile: MendAgain mends what it saved, under its lock.
  FolderSync Syncs;  // the saved file's own rename
  SaveRound Round = SaveGoingRound(D, Path, Syncs, "", nullptr, MendAgain);
  Failure Unsynced;
  int BackupUnsynced = 0;
  if (Round.Is == SaveRound::End::Saved || Round.Is == SaveRound::End::CannotStart)
    Unsynced = ReleaseDataFile(D, Syncs, Backups, BackupUnsynced);
  // On a failure too: the backup made stays made.
  if (int Err = SyncFolder(Backups); Err != 0) BackupUnsynced = Err;
  if (Round.Fail) return SaveFailure(Path, "save", Round.Fail);
  if (Unsynced) return UnsyncedFailure(Path, "its folder", "the new file", Unsynced.Code);
  switch (Round.Is) {
    case SaveRound::End::Saved:
      if (BackupUnsynced == 0) return kExitDone;
      return UnsyncedFailure(Path, "the folder of its backup", "the backup",
                             FailedErrno(BackupUnsynced, true).Code);
    case SaveRound::End::CannotStart:
      std::fprintf(stderr, "callstats: no file can be made for %s\n", Path.c_str());
      return kExitFile;
    case SaveRound::End::NotReopened:
      if (Round.Reopened == DataOpen::StayedLocked) return StayedLockedError(Path);
      if (Round.Reopened == DataOpen::Untrusted) return UntrustedLinkError(D);
      std::fprintf(stderr, "callstats: cannot open %s for reading and writing\n", Path.c_str());
      return kExitFile;
    case SaveRound::End::Failed:
    case SaveRound::End::NotRedone: break;  // MendAgain has said why
  }
  return kExitFile;
}
