// The walk of a name to the file it leads to, link by link, and the little
// that names and folders need: a folder's part of a path and its last part,
// one file or two, descriptors kept above the standard streams.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// The folder part of Path ("." for a bare name), and the last part.
std::string FolderOf(const std::string& Path);
std::string BaseOf(const std::string& Path);

// Whether two stats are of one file (its device and inode).
bool SameInode(const struct stat& A, const struct stat& B);

// Whether a symbolic link is followed: it belongs to the running user (Me),
// to root, or to the owner of the folder that holds it (the rule Linux
// keeps for sticky folders, here in every folder).
bool LinkTrusted(uid_t LinkOwner, uid_t FolderOwner, uid_t Me);

// Follows symbolic links to the path whose content a run reads, writes or
// creates (it need not exist yet), following a link, in the last part of
// the name or in a folder on the way, only where LinkTrusted trusts it:
// a link that another user planted in a shared folder never leads a run to
// read or write elsewhere.  Each link is checked as it is read (opened
// without being followed, its owner taken from that descriptor, its text
// read from it), so that swapping it meanwhile gains nothing.  More links
// than the system follows in one name (40), or a loop, fail the rule too:
// the rest of the name was never checked.  False, with Untrusted set to the
// link's path, when a link fails the rule; Resolved then holds nothing to
// use.  With Folder, it gets a descriptor (O_PATH) of the folder the walk
// found the last part in, or -1 where the walk did not reach it (a folder on
// the way is missing): opening the last part relative to it, a folder on the
// way swapped for a link after the walk is never followed.  The system's
// own links (in /proc, as /dev/stdin leads to) cannot be followed by their
// text and no user can plant one: the walk stops at such a link, trusted,
// and sets KernelLink, for the caller to let the system follow it.
bool ResolveTrusted(const std::string& Path, std::string& Resolved, std::string& Untrusted,
                    int* Folder = nullptr, bool* KernelLink = nullptr);

// Moves a fresh descriptor above the standard ones (closing the original)
// and marks it close-on-exec; -1 stays -1.
int KeepAboveStd(int Fd);

// Opens the folder of Path for use as a base of relative names (also a
// folder that the run may not list); -1 with errno set when it cannot.
int OpenFolderOf(const std::string& Path);

// A name walked once by ResolveTrusted, for every later step to use: the
// path it leads to, and a descriptor of the folder the walk found its last
// part in (-1 where it did not reach it), which LetGoWalked closes.
// Untrusted names the link that stopped a walk that is not Trusted.  An
// empty name (a standard stream) is not walked.
struct Walked {
  std::string Name;  // as typed
  std::string Target, Untrusted;
  int Folder = -1;
  bool Trusted = false;
  bool KernelLink = false;  // the walk stopped at one of the system's own links
};
Walked WalkName(const std::string& Name);
void LetGoWalked(Walked& W);

// The folder part of Name walked as WalkName walks a name, to the folder
// itself (Folder, -1 where no folder is there), and Target that folder's
// path with Name's last part, which is not looked at: for a file a run makes
// beside Name under a name of its own choosing, where a link is replaced,
// never followed.
Walked WalkFolderOf(const std::string& Name);
