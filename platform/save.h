// One save of one file, data or display alike: the new content takes the
// place of the old one whole, or the old one stays whole.  This is the one
// place that tells how; platform/datafile.h adds the lock around it, the
// README and the manual pages point here.
//
// The way is chosen by WayOf (platform/saveway.h), from the facts of the
// old file and its folder:
//
// - A new file: the content goes to a temporary file beside the old one
//   (platform/tempfile.h), which is synced and renamed over it; the folder
//   is synced once the run's renames are done (FolderSync).  A data file's
//   first save (no file stood under the name) never replaces a file that
//   another run made meanwhile: it reports the race, for its caller to go
//   round again.
//   Where the folder refuses the rename after all (a sticky folder, a file
//   of another owner), the finished content is written over the old file
//   in place instead.
// - In place: the old file is rewritten where it stands.  Only the bytes
//   that change are written; the old bytes that each write replaces, and
//   those that the final cut takes, are kept first, and interrupts wait
//   from the opening to the end.  If any write, the cut or the sync fails,
//   the old bytes and length are put back and synced.  The putting back
//   tries each of its writes again before it gives up; a file it could not
//   put back is reported as such (Failure::Damaged), never as the old one.
//
// Every name has been resolved once, by the trusting walk of
// platform/walk.h, into a folder and a last part that every step uses.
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
  SaveWay Way = SaveWay::Refused;
  std::string Target;         // where the content ends up (links resolved)
  int Folder = -1;            // its folder as the walk found it; not owned
  bool First = false;         // a first save: never replaces a file made
                              // meanwhile (set by the caller that needs it)
  bool HadOld = false;
  struct stat Old {};         // the old file, as the save began
  TempFile Temp;              // the new file, while the way is NewFile
  int Fd = -1;                // the old file, while the way is InPlace
  std::uint64_t OldSize = 0;
  std::vector<OldBytes> Changes;  // in place: what each write replaced
  Failure Fail;               // the first failure; what follows is dropped
  bool HoldsSignals = false;
  sigset_t HeldFrom {};
};

// Starts a save of Target (in Folder, a descriptor from the walk, or -1 to
// open its folder by path), whose old file is Old, or none when null.  The
// way WayOf chooses; Refused, with Err set, when there is none (nothing has
// changed then).  Every save, of a file old or new, takes the facts of its
// folder: in an append-only one no temporary file is ever made.
SaveWay StartSave(Save& S, const std::string& Target, int Folder, const struct stat* Old,
                  int& Err);

// Whether the folder of Target (Folder as for StartSave) is append-only
// (chattr +a), where no name can be removed or replaced: what the save's
// way is chosen by, for a caller to say why a new file is refused there.
bool FolderIsAppendOnly(int Folder, const std::string& Target);

// The way StartSave would choose for the same save, asked before anything
// is made: the same facts and WayOf, with FileMakingRefusal (what MakeTemp
// asks first) standing for the temporary file.  Refused with Err set where
// the save could not start.
SaveWay ForeseenWay(const std::string& Target, int Folder, const struct stat* Old, int& Err);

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
