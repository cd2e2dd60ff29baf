#include "platform/tempfile.h"
#include "platform/sys.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/io.h"
#include "platform/lock.h"
#include "platform/saveway.h"
#include "platform/failure.h"
#include "platform/signals.h"

namespace {

const char kSuffix[] = ".bbsgraph-tmp";
constexpr int kClaimTries = 100;
constexpr int kUnlinkTries = 3;

}  // namespace

mode_t CurrentUmask() {
  mode_t Mask = umask(0);
  umask(Mask);
  return Mask;
}

mode_t NewFileModeIn(int Folder, const std::string& Name) {
  struct stat Dir {};
  bool Known = Sys.FStatAt(Folder, FolderPartOf(Name).c_str(), &Dir, AT_EMPTY_PATH) == 0;
  return NewFileMode(CurrentUmask(), Known ? Dir.st_mode : 0);
}

namespace {

// Gives the new file the old one's owner (where the run may), group and
// mode; whether it then grants every user what the old one did.
bool TakeOverAttributes(int Fd, const struct stat& Old) {
  // Only root may give the file to another owner; a member of the file's
  // group may still give it that group.
  if (Sys.FChown(Fd, Old.st_uid, Old.st_gid) != 0) {
    [[maybe_unused]] int Ignored = Sys.FChown(Fd, static_cast<uid_t>(-1), Old.st_gid);
  }
  [[maybe_unused]] int Ignored = Sys.FChmod(Fd, Old.st_mode & 07777);
  struct stat New {};
  if (Sys.FStat(Fd, &New) != 0) return false;
  return KeepsAccess(Old.st_uid, Old.st_gid, Old.st_mode, New.st_uid, New.st_gid, New.st_mode);
}

// Removes Name from the folder if it is still the file open as Fd: 0, or
// the errno of a refused removal.
int RemoveIfStill(int DirFd, const std::string& Name, int Fd) {
  struct stat Open {}, Named {};
  if (Sys.FStat(Fd, &Open) != 0 ||
      Sys.FStatAt(DirFd, Name.c_str(), &Named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameInode(Open, Named))
    return 0;
  return Sys.UnlinkAt(DirFd, Name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
}

// Clears the name for a new temporary file: waits for a live run that holds
// the file there to finish with it, then removes what is left.  A link
// planted at the name is removed, never followed.  0, or the errno that
// stops it (another user's file in a sticky folder, a lock held too long).
int ClearTempName(int DirFd, const std::string& Name) {
  int Old = KeepAboveStd(
      SysOpenAt(DirFd, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (Old < 0) {
    if (errno == ENOENT) return 0;
    // A file this user may not open may be another user's live save, made
    // for its maker alone: its name is never taken away (the caller takes
    // a name of this user's own instead).  A link planted there goes.
    if (errno != ELOOP) return errno;
    return Sys.UnlinkAt(DirFd, Name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
  }
  struct stat St {};
  bool Regular = Sys.FStat(Old, &St) == 0 && S_ISREG(St.st_mode);
  int Lock = Regular ? LockExclusive(Old) : 0;
  int Err = Lock != 0 && !MeansNoLocks(Lock) ? Lock : RemoveIfStill(DirFd, Name, Old);
  Sys.Close(Old);
  return Err;
}

// Creates the temporary file Name in the folder into Fd, new, locked: 0,
// or the errno when it cannot.
int ClaimTemp(int DirFd, const std::string& Name, int& Fd) {
  for (int Try = 0; Try < kClaimTries; ++Try) {
    Fd = KeepAboveStd(SysOpenAt(DirFd, Name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (Fd >= 0) {
      // Until it is locked, a run that clears stale temporary files may take
      // the new file for one and remove it: only a file that still has the
      // name once it is locked is this run's.
      bool Locked = Sys.Flock(Fd, LOCK_EX | LOCK_NB) == 0;
      if (!Locked && MeansNoLocks(errno)) return 0;  // no locks here at all
      if (!Locked && errno != EWOULDBLOCK) {
        // A file this run cannot hold could be taken for a killed run's.
        int Err = errno;
        RemoveIfStill(DirFd, Name, Fd);
        Sys.Close(Fd);
        Fd = -1;
        return Err;
      }
      struct stat Open {}, Named {};
      if (Locked && Sys.FStat(Fd, &Open) == 0 &&
          Sys.FStatAt(DirFd, Name.c_str(), &Named, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameInode(Open, Named))
        return 0;
      Sys.Close(Fd);  // taken away, or opened first by another run
      Fd = -1;
      continue;
    }
    if (errno != EEXIST) return errno;
    if (int Err = ClearTempName(DirFd, Name)) return Err;
  }
  return EEXIST;
}

}  // namespace

std::string NameWithin(const std::string& Prefix, const std::string& Base,
                       const std::string& Suffix, long NameMax) {
  std::string Name = Prefix + Base + Suffix;
  if (static_cast<long>(Name.size()) <= NameMax) return Name;
  // FNV-1a: names that share a long beginning still get their own.
  std::uint32_t Hash = 2166136261u;
  for (unsigned char C : Base) Hash = (Hash ^ C) * 16777619u;
  char Tag[16];
  std::snprintf(Tag, sizeof Tag, "~%08x", Hash);
  long Keep = NameMax - static_cast<long>(Prefix.size() + 9 + Suffix.size());
  return Prefix + Base.substr(0, static_cast<std::size_t>(std::max(Keep, 0L))) + Tag + Suffix;
}

std::string TempNameFor(const std::string& Base, long NameMax, bool OwnName) {
  std::string Suffix = kSuffix;
  if (OwnName) Suffix += "-" + std::to_string(geteuid());
  return NameWithin(".", Base, Suffix, NameMax);
}

std::string BackupNameFor(const std::string& Base, unsigned N, long NameMax) {
  return NameWithin("", Base, N == 0 ? ".bak" : ".bak." + std::to_string(N), NameMax);
}

long NameMaxOf(int DirFd) {
  long Max = Sys.NameMax(DirFd);
  return Max > 0 ? Max : 255;
}

namespace {

// A descriptor of its own of the folder that holds Name in Folder (Folder
// itself where Name is a last part): 0, or the errno where it cannot be
// opened.
int OpenFolderFor(int Folder, const std::string& Name, int& DirFd) {
  DirFd = KeepAboveStd(
      SysOpenAt(Folder, FolderOf(Name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return DirFd >= 0 ? 0 : errno;
}

// The folder's own answer to whether this user may make a file in it.
int RefusalIn(int DirFd) { return Sys.FAccessAt(DirFd, ".", W_OK | X_OK, 0) == 0 ? 0 : errno; }

}  // namespace

int FileMakingRefusal(int Folder, const std::string& Name) {
  int DirFd = -1;
  if (int Err = OpenFolderFor(Folder, Name, DirFd)) return Err;
  int Err = RefusalIn(DirFd);
  Sys.Close(DirFd);
  return Err;
}

int MakeTemp(TempFile& T, int Folder, const std::string& Target, const struct stat* Old,
             bool& SameAccess) {
  T = TempFile{};
  if (int Err = OpenFolderFor(Folder, Target, T.DirFd)) return Err;
  if (int Err = RefusalIn(T.DirFd)) {
    Sys.Close(T.DirFd);
    T.DirFd = -1;
    return Err;
  }
  std::string Name = TempNameFor(BaseOf(Target), NameMaxOf(T.DirFd));
  int Fd = -1;
  int Err;
  {
    SignalsHeld Held;
    Err = ClaimTemp(T.DirFd, Name, Fd);
    // Another user's file at the shared name that this user may neither
    // open (a save of that user's under way, or its leftover) nor, in a
    // sticky folder, remove: this user then has a name of its own.
    if (IsPermissionError(Err)) {
      Name = TempNameFor(BaseOf(Target), NameMaxOf(T.DirFd), true);
      Err = ClaimTemp(T.DirFd, Name, Fd);
    }
    if (Err == 0) SetPendingTempFile(T.DirFd, Name);
  }
  if (Err != 0) {
    Sys.Close(T.DirFd);
    T.DirFd = -1;
    return Err;
  }
  T.Name = Name;
  T.Fd = Fd;
  if (Old) {
    SameAccess = TakeOverAttributes(Fd, *Old);
  } else {
    SameAccess = true;
    [[maybe_unused]] int Ignored = Sys.FChmod(Fd, NewFileModeIn(T.DirFd, Name));
  }
  return 0;
}

namespace {

// Removes the temporary name that the link fallback of a first save left
// as a second name of the new data file: left there, it would make every
// later save of the file go in place.  Tried again, as a removal that
// failed once may well go through; where it still fails, the next run's
// sweep removes it (SweepStaleTemps).
void UnlinkSecondName(int DirFd, const std::string& Name) {
  for (int Try = 0; Try < kUnlinkTries; ++Try)
    if (Sys.UnlinkAt(DirFd, Name.c_str(), 0) == 0 || errno == ENOENT) return;
}

}  // namespace

int RenameOver(TempFile& T, const std::string& Name, FolderSync& Syncs, bool NoReplace) {
  if (Sys.FSync(T.Fd) != 0) return errno;
  {
    SignalsHeld Held;
    std::string To = BaseOf(Name);
    int Done = Sys.RenameAt2(T.DirFd, T.Name.c_str(), T.DirFd, To.c_str(),
                             NoReplace ? RENAME_NOREPLACE : 0);
    if (Done != 0 && NoReplace && errno == EINVAL) {
      // A file system without the flag: a new link never replaces either.
      Done = Sys.LinkAt(T.DirFd, T.Name.c_str(), T.DirFd, To.c_str(), 0);
      if (Done == 0) UnlinkSecondName(T.DirFd, T.Name);
    }
    if (Done != 0) return errno;
    ClearPendingTempFile();
    T.Name.clear();
    NoteSaveKept();
  }
  NoteRename(Syncs, T.DirFd, T.Fd);
  return 0;
}

void CloseTemp(TempFile& T) {
  if (T.Fd >= 0) Sys.Close(T.Fd);
  if (T.DirFd >= 0) Sys.Close(T.DirFd);
  T = TempFile{};
}

void DropTemp(TempFile& T) {
  SignalsHeld Held;
  if (!T.Name.empty()) Sys.UnlinkAt(T.DirFd, T.Name.c_str(), 0);
  if (T.Fd >= 0) Sys.Close(T.Fd);
  if (T.DirFd >= 0) Sys.Close(T.DirFd);
  T = TempFile{};
  ClearPendingTempFile();
}

namespace {

// Whether St is the file that stands under Base in the folder DirFd.
bool IsTheFileNamed(int DirFd, const std::string& Base, const struct stat& St) {
  struct stat Live {};
  return Sys.FStatAt(DirFd, Base.c_str(), &Live, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(Live, St);
}

}  // namespace

bool SweepStaleTemps(int Folder, const std::string& Target) {
  int DirFd = -1;
  if (OpenFolderFor(Folder, Target, DirFd) != 0) return false;
  std::string Base = BaseOf(Target);
  bool SecondName = false;
  for (bool OwnName : {false, true}) {
    std::string Name = TempNameFor(Base, NameMaxOf(DirFd), OwnName);
    int Fd = KeepAboveStd(
        SysOpenAt(DirFd, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat St {};
    bool Regular = Fd >= 0 && Sys.FStat(Fd, &St) == 0 && S_ISREG(St.st_mode);
    // A temporary name that is a second name of the live file itself is
    // what a first save's link fallback could not remove: the lock the run
    // holds on that file means that no run is saving it now.  It cannot be
    // locked apart from the file, so it goes by the file it names.
    if (Regular && IsTheFileNamed(DirFd, Base, St)) {
      SecondName = RemoveIfStill(DirFd, Name, Fd) == 0 || SecondName;
    } else if (Regular && Sys.Flock(Fd, LOCK_EX | LOCK_NB) == 0) {
      // A live run holds its temporary file locked; a killed one does not.
      // A file this user may not open may be a live save of another
      // user's: it stays, for its maker's next run to clear.
      RemoveIfStill(DirFd, Name, Fd);
    } else if (Fd < 0 && errno == ELOOP) {
      Sys.UnlinkAt(DirFd, Name.c_str(), 0);  // a link planted at the name
    }
    if (Fd >= 0) Sys.Close(Fd);
  }
  Sys.Close(DirFd);
  return SecondName;
}
