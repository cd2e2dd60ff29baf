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

// The folder part of a name in a folder descriptor, for a call that takes
// AT_EMPTY_PATH: "" where Name is a last part (the descriptor's folder
// itself, looked at without a search of it), else as FolderOf.
std::string FolderPartOf(const std::string& Name);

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
// use.  With Folder and Last (both or neither), the name as every later
// step takes it: a descriptor (O_PATH) of the folder the walk found the
// last part in, and that last part, so that a folder on the way swapped
// for a link after the walk is never followed.  Where the walk did not reach that folder (a
// folder on the way is missing, or the whole name leads to a folder), the
// descriptor is of where the name starts ("/" or the working folder) and
// Last is the whole of Resolved: opening it there fails, or goes, as the
// path itself would.  Every platform helper takes a name so, and only so
// (-1 only where even the start could not be opened).  The system's
// own links (in /proc, as /dev/stdin leads to) cannot be followed by their
// text and no user can plant one: the walk stops at such a link, trusted,
// and sets KernelLink, for the caller to let the system follow it.
bool ResolveTrusted(const std::string& Path, std::string& Resolved, std::string& Untrusted,
                    int* Folder = nullptr, std::string* Last = nullptr,
                    bool* KernelLink = nullptr);

// Moves a fresh descriptor above the standard ones (closing the original)
// and marks it close-on-exec; -1 stays -1.
int KeepAboveStd(int Fd);

// A name walked once by ResolveTrusted, for every later step to use: the
// path it leads to, and the folder descriptor and last part that
// ResolveTrusted gives, which LetGoWalked closes.
// Untrusted names the link that stopped a walk that is not Trusted.  An
// empty name (a standard stream) is not walked.
struct Walked {
  std::string Name;  // as typed
  std::string Target, Untrusted;
  int Folder = -1;
  std::string Last;  // the name in Folder
  bool Trusted = false;
  bool KernelLink = false;  // the walk stopped at one of the system's own links
};
Walked WalkName(const std::string& Name);
void LetGoWalked(Walked& W);

// The folder part of Name walked as WalkName walks a name, to the folder
// itself (Folder, and Last Name's last part, which is not looked at; where
// no folder is there, as ResolveTrusted gives an unreached one), and Target
// that folder's path with Name's last part: for a file a run makes beside
// Name, under that name or one of its own choosing, where a link is
// replaced, never followed.
Walked WalkFolderOf(const std::string& Name);
