// Files as the programs use them.
//
// Reading: a file that is only read is opened for reading only, in one
// open and one pass, so that a last-caller file written by another user or
// handed over through a pipe can be read.  An empty name means standard
// input.
//
// Writing: a file "created anew" is saved as platform/datafile.h tells for
// all saves (a temporary file renamed into place, or in place where it
// must); a device or pipe is written directly, and an empty name means
// standard output.
#pragma once

#include <sys/stat.h>

#include <csignal>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/saveway.h"
#include "platform/tempfile.h"

struct File {
  std::string Name;      // the path exactly as typed
  int Fd = -1;
  bool IsStd = false;    // standard input: never really closed
  std::string Pushback;  // bytes already read, served again after a rewind
  std::string Untrusted;  // a link on the way that another user planted
};

// Opens the file Path, that is only read, as F (which is made anew; Path
// may be F.Name).  False with Err set when it cannot be opened, when it is
// a folder, or when it is standard input and that is closed.  A symbolic
// link is followed, in the last part or in a folder on the way, only where
// ResolveTrusted allows, so that a link another user planted never leads a
// run to read what that user may not (F.Untrusted then names it), and the
// last part is opened in the folder the walk found.  With RegularOnly
// anything but a regular file is refused with EINVAL, without waiting for
// a pipe's writer.
bool OpenForReading(File& F, const std::string& Path, int& Err, bool RegularOnly = false);

// Reads up to Count bytes, as many as the file still holds, into Buf; Got
// says how many.
Failure ReadBlock(File& F, void* Buf, std::size_t Count, std::size_t& Got);

// Reads exactly Count bytes; a file that holds fewer fails with run-time
// error 100.
Failure ReadExactly(File& F, void* Buf, std::size_t Count);

// Puts the file back to its first byte, as closing and reopening it would,
// by serving the bytes already read once more: the file is read in one
// pass, so that a pipe works as well as a file.
void Rewind(File& F, const std::uint8_t* AlreadyRead, std::size_t Count);

Failure CloseFile(File& F);

// Reads the whole file Path into Bytes (standard input for an empty Path):
// 0, or the errno of what went wrong (EISDIR for a folder, and EINVAL for
// anything but a regular file when RegularOnly, since a device may never
// end).
int ReadWholeFile(const std::string& Path, std::string& Bytes, bool RegularOnly);

// Whether two names lead to the same file, links followed: the same device
// and inode, or, where a file does not exist yet, the same folder and name.
// An empty name (a standard stream) is the same as nothing.
bool SameFile(const std::string& A, const std::string& B);

// Bytes of a file that a rewrite in place replaced, and where they stood.
struct OldBytes {
  std::uint64_t Offset;
  std::string Was;
};

// After a failed rewrite in place of the file Fd: puts back the old bytes,
// latest first (where two changes overlap, the oldest bytes win), and the
// old length OldSize, and syncs, so that readers find the old file whole.
void PutBackOld(int Fd, const std::vector<OldBytes>& Changes, std::uint64_t OldSize);

// Reads exactly Size bytes at Offset into Bytes; false with errno set (EIO
// where the file ends first).
bool ReadAt(int Fd, std::uint64_t Offset, std::size_t Size, std::string& Bytes);

// A file being written.  Bytes collect in Buf and reach the file in pieces
// of Buf's size.  The first failed write is kept in Failed, what follows is
// dropped, and Commit reports it: code that draws into the file never has
// to look.
struct OutFile {
  std::string Target;    // where the content ends up (links resolved)
  int Folder = -1;       // the folder that holds it, as the walk found it
  std::string Untrusted;  // a link on the way that another user planted
  TempFile Temp;         // unused when writing directly
  int Fd = -1;
  bool IsStd = false;
  bool InPlace = false;  // writing over the old file: cut to length at the end
  bool NeverInPlace = false;  // the name is replaced, whatever stands there
  // In place: the old file's length, and the old bytes that each write
  // replaced, so that a failure puts the old file back whole.
  std::uint64_t OldSize = 0;
  std::vector<OldBytes> Changes;
  // In place, interrupts wait until the file is old or new again.
  bool HoldsSignals = false;
  sigset_t HeldFrom {};
  std::vector<char> Buf;  // one block: what is not yet written
  std::size_t Used = 0;
  std::uint64_t Written = 0;
  Failure Failed;
};

// Starts a new file under Name, written in pieces of BufSize bytes.  Links
// are followed only where ResolveTrusted allows.  False with Err set when
// it cannot be created (F.Untrusted names a link that another user planted
// on the way); nothing has changed on disk then.
bool CreateAnew(OutFile& F, std::string Name, std::size_t BufSize, int& Err);

// Starts a new file that replaces whatever stands under Name when it is
// committed: a link or a second name of another file there is replaced,
// never written through.  False with Err set when it cannot be made.
bool CreateReplacing(OutFile& F, const std::string& Name, std::size_t BufSize, int& Err);

// Closes whatever of F a run that ended early left open, committing nothing.
void DropOutFile(OutFile& F);

void WriteOut(OutFile& F, const char* Bytes, std::size_t Size);
inline void WriteOut(OutFile& F, const std::string& Bytes) {
  WriteOut(F, Bytes.data(), Bytes.size());
}

// Room for up to Size bytes at the end of the block, which is written out
// first if it has not that much left; null when Size is more than a block.
// Keep(F, N) then takes the first N of them.  A line can so be made where it
// is written from, without a copy.
char* Room(OutFile& F, std::size_t Size);
void Keep(OutFile& F, std::size_t Size);

// Flushes, syncs and puts the new file in place of the old one, its rename
// noted in Syncs; the first failure of the file's writing, or of this.
Failure Commit(OutFile& F, FolderSync& Syncs);

// Writes all of Size bytes at Offset, or at the file position for an
// Offset of UINT64_MAX; false with errno set when it cannot.
bool WriteAllAt(int Fd, const char* Data, std::size_t Size, std::uint64_t Offset);

// Opens Path without waiting for the other end of a pipe (the wait comes
// with the first read or write instead), on a descriptor above the standard
// ones; -1 with errno set when it cannot.
int OpenNoWait(const std::string& Path, int Flags);

// The same for the last part of Path in the folder Folder (a descriptor
// from ResolveTrusted), or for Path itself where Folder is -1.
int OpenNoWaitIn(int Folder, const std::string& Path, int Flags);

// lstat of the last part of Path in Folder, or of Path where Folder is -1.
bool StatIn(int Folder, const std::string& Path, struct stat& St);

// A regular file without any write permission bit counts as read-only even
// for root, who would be let through by open().
bool HasNoWriteBit(const struct stat& St);

// EACCES and EPERM: what a folder or file that refuses the run gives.
bool IsPermissionError(int Err);

// Starts a save of Target, whose old file is Old (null when there is none),
// in the way WayOf (platform/saveway.h) chooses: through a temporary file,
// made in T, or in place.  Refused, with Err set, when there is no way (the
// caller reports which).
SaveWay StartSave(TempFile& T, const std::string& Target, int Folder, const struct stat* Old,
                  int& Err);

// Puts the finished temporary file in place of Target.  Refused when the
// folder refuses the rename for want of permission (a sticky folder, a file
// of another owner): the temporary file is then still there, for the caller
// to take the bytes from before it drops it.  Any other failure is returned,
// the temporary file gone and the old file whole.
Failure PutInPlace(TempFile& T, const std::string& Target, FolderSync& Syncs, bool& Refused);
