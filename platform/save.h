// One save of one file, data or display alike: the new content takes the
// place of the old one whole, or the old one stays whole.  How a save
// chooses its way (a new file renamed into place, or the old file
// rewritten in place) is the rule beside WayOf (platform/saveway.h), which
// every step here asks; platform/datafile.h adds the lock around it.
//
// - A new file: the content goes to a temporary file beside the old one
//   (platform/tempfile.h), which is synced and renamed over it; the folder
//   is synced once the run's renames are done (FolderSync).  A first save
//   never replaces a file that another run made meanwhile: it reports the
//   race, for its caller to go round again.
// - In place: the old file is rewritten where it stands.  Only the bytes
//   that change are written; the old bytes that each write replaces, and
//   those that the final cut takes, are kept first, and interrupts wait
//   from the opening to the end.  If any write, the cut or the sync fails,
//   the old bytes and length are put back and synced.  The putting back
//   tries each of its writes again before it gives up; a file it could not
//   put back is reported as such (Failure::Damaged), never as the old one.
//
// Every name has been resolved once, by the trusting walk of
// platform/walk.h, into a folder descriptor and a last part that every
// step uses.
#pragma once

#include <sys/stat.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/foldersync.h"
#include "platform/saveway.h"
#include "platform/tempfile.h"

// Bytes of a file that a rewrite in place replaced, and where they stood.
struct OldBytes {
  std::uint64_t Offset;
  std::string Was;
};

struct Save {
  SaveWay Way = SaveWay::Refused;  // set by WayOf's answers alone
  int Folder = -1;            // where the content ends up: a folder from the
  std::string Name;           // walk (not owned) and the name in it
  SaveFacts Facts;            // what the way is chosen by
  struct stat Old {};         // the old file, as the save began
  TempFile Temp;              // the new file, while the way is NewFile
  int Fd = -1;                // the old file, while the way is InPlace
  std::uint64_t OldSize = 0;
  std::vector<OldBytes> Changes;  // in place: what each write replaced
  Failure Fail;               // the first failure; what follows is dropped
  bool HoldsSignals = false;
  sigset_t HeldFrom {};
};

// Starts a save of Name in Folder (a folder descriptor and a last part from
// the walk), whose old file is Old, or none when null; First: a first save,
// whose name held no file when the run began (its rename never replaces
// what another run made meanwhile).  These, with the facts of the folder,
// are what WayOf chooses the way by (S.Way).  0, or the errno where there
// is no way (S.Way Refused; nothing has changed then).
int StartSave(Save& S, int Folder, const std::string& Name, const struct stat* Old, bool First);

// Whether the folder of Name in Folder (as StartSave takes them) is
// append-only (chattr +a), where no name can be removed or replaced: what
// the save's way is chosen by, for a caller to say why a new file is
// refused there.
bool FolderIsAppendOnly(int Folder, const std::string& Name);

// What StartSave would answer for the same save, asked before anything is
// made: the same facts and WayOf, with FileMakingRefusal (what MakeTemp
// asks first) standing for the temporary file.  0 where the save would
// find a way, or the errno where it could not start.
int ForeseenRefusal(int Folder, const std::string& Name, const struct stat* Old, bool First);

// Writes Size bytes at Offset of the new content.  After the first failure
// (kept in S.Fail) nothing more is written.
void PutAt(Save& S, const char* Data, std::size_t Size, std::uint64_t Offset);

// Ends the save with content Length bytes long: the new file renamed into
// place, or the old one cut to Length and synced.  On failure the old file
// is whole (unless the failure says Damaged) and nothing of the save is
// left.  Raced: a first save found a file that another run made meanwhile,
// and changed nothing.  A renamed file's descriptor stays open, with the
// lock its maker took, until CloseSave.
Failure EndSave(Save& S, std::uint64_t Length, FolderSync& Syncs, bool& Raced);

// Lets go of a save that ended: closes what it holds.
void CloseSave(Save& S);

// Gives up whatever of a save a run that ended early left: the old bytes
// of a rewrite in place put back, a temporary file not yet renamed removed,
// everything closed.
void DropSave(Save& S);
