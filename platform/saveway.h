// Who may do what to a board's shared files, and how a save goes: the
// decisions the save makes, as pure functions of owners, modes and facts,
// so that they hold whoever runs them and are tried without root.  WayOf
// is the one place that tells when a file is rewritten where it stands.
#pragma once

#include <sys/types.h>

// Whether a folder refuses Me the rename over a file of FileOwner: in a
// sticky folder only root, the file's owner and the folder's owner may
// replace a file.
bool RenameRefused(mode_t FolderMode, uid_t FolderOwner, uid_t FileOwner, uid_t Me);

// The mode of a file made where none stood: what the umask leaves of 0666,
// and in a folder with the setgid bit (a folder shared by a group, as the
// nodes of a board share theirs) read and write for the group whatever the
// umask, so that one node's umask never locks the others out.
mode_t NewFileMode(mode_t Umask, mode_t FolderMode);

// Whether a new file with the given owner, group and mode grants every
// user what the old one did: the same group and mode, and the same owner
// unless the old owner's read and write bits are granted to the group or to
// everyone as well, as on a board whose nodes share a group.
bool KeepsAccess(uid_t OldOwner, gid_t OldGroup, mode_t OldMode, uid_t NewOwner, gid_t NewGroup,
                 mode_t NewMode);

// How a save of a file goes, for data and display files alike, and for
// every file the tools save (callstats's backups, bbsview's pictures): the
// one rule, which WayOf below applies and every other place points to.
//
// A new file is the way wherever it can be: the content goes to a
// temporary file beside the old one (platform/tempfile.h), which is synced
// and renamed over it, so that a reader finds the old file or the new one
// whole.  The old file is rewritten in place instead
// - where it has several names (every name must show the new content);
// - where the folder will refuse this user the rename (a sticky folder, a
//   file of another owner), or is append-only, where no name can be removed
//   or replaced: both known beforehand, and then no temporary file is made,
//   since none could take the name and, in an append-only folder, none
//   could be removed either;
// - where the folder refuses the temporary file for want of permission, or
//   where a new file could not keep the access that other users of the old
//   one have (its group or mode);
// - where the rename of the finished temporary file is refused after all:
//   its content is written over the old file.
// Only a file that stood when the save began is rewritten: with none (a
// first save, or a file made anew) what would go in place is refused.  A
// first save's rename never replaces a file that another run made
// meanwhile (platform/save.h tells what it does then).
enum class SaveWay {
  NewFile,  // a temporary file, synced and renamed over the old one
  InPlace,  // the old file rewritten where it stands, old or new on failure
  Refused,  // no way: nothing to rewrite, and no file can be made
};

// What is known of a save before its temporary file is made.
struct SaveFacts {
  bool Old = false;              // a file stands under the name
  unsigned long Names = 1;       // the old file's number of names
  bool RenameRefused = false;    // the folder will refuse this user the rename
  bool AppendOnly = false;       // the folder is append-only: no name there
                                 // can be removed or replaced
  bool First = false;            // a first save: no file stood under the name
                                 // when the run began, so one that stands
                                 // there now another run made
};

// How the last step of a save went.
enum class SaveStep {
  NotTried,           // nothing made yet
  Made,               // the temporary file, with every access the old file grants
  MadeWithoutAccess,  // it could not be given the old file's group or mode
  Refused,            // the folder refuses it for want of permission
  Failed,             // any other failure (a full disk, say)
  RenameRefused,      // made and written, but the folder refused its rename
};

// The way of a save, by the rule above.  Asked first with NotTried,
// NewFile means "make the temporary file"; asked again with how that went,
// it gives the way; asked once more where the rename is refused, it says
// whether the content goes over the old file.
SaveWay WayOf(const SaveFacts& F, SaveStep T);

// What a folder where a run makes a file that is not there yet means for
// the board's other nodes, which share the folder's group: a folder the
// group cannot write lets no other node make the file; without the setgid
// bit a file a node makes gets that node's own group, and then a umask that
// takes the group's read or write leaves the others without them.  Where
// the file stands, every save keeps its owner, group and mode (or rewrites
// it in place), so the folder takes nothing from the others.
struct FolderSharing {
  bool GroupCannotWrite = false;
  bool NoSetgid = false;
  bool UmaskTakesGroup = false;
};
FolderSharing SharingOfFolder(mode_t FolderMode, mode_t Umask, bool FileStands);

// Whether a file that every node rewrites in turn lets the other nodes do
// so: the group may read and write it, and where its folder has the setgid
// bit (naming the board's group) the file has the folder's group.
enum class FileSharing { Shared, GroupCannotReadWrite, NotTheFoldersGroup };
FileSharing SharingOfFile(mode_t FileMode, gid_t FileGroup, mode_t FolderMode,
                          gid_t FolderGroup);
