// Files as the programs use them.
//
// Reading: a file that is only read is opened for reading only, in one
// open and one pass, so that a last-caller file written by another user or
// handed over through a pipe can be read.  An empty name means standard
// input.
//
// Writing: a file "created anew" is saved as platform/save.h tells for all
// saves; a device or pipe is written directly, and an empty name means
// standard output.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/io.h"
#include "platform/save.h"

struct File {
  std::string Name;      // the path exactly as typed
  int Fd = -1;
  bool IsStd = false;    // standard input: never really closed
  std::string Pushback;  // bytes already read, served again after a rewind
  std::string Untrusted;  // a link on the way that another user planted
};

// Opens the file Path, that is only read, as F (which is made anew; Path
// may be F.Name): 0, or the errno when it cannot be opened, when it is a
// folder, or when it is standard input and that is closed.  A symbolic
// link is followed, in the last part or in a folder on the way, only where
// ResolveTrusted allows, so that a link another user planted never leads a
// run to read what that user may not (F.Untrusted then names it), and the
// last part is opened in the folder the walk found.  With RegularOnly
// anything but a regular file is refused with EINVAL, without waiting for
// a pipe's writer.
int OpenForReading(File& F, const std::string& Path, bool RegularOnly = false);

// The same for a name the caller walked (its folder stays the caller's).
int OpenForReading(File& F, const Walked& Path, bool RegularOnly = false);

// Reads up to Count bytes, as many as the file still holds, into Buf; Got
// says how many.  0, or the errno (EBADF where F is not open).
int ReadBlock(File& F, void* Buf, std::size_t Count, std::size_t& Got);

// Reads exactly Count bytes; a file that holds fewer fails with run-time
// error 100, a number that no errno stands for: what a reader reports as
// the step of its run that failed, hence a Failure.
Failure ReadExactly(File& F, void* Buf, std::size_t Count);

// Puts the file back to its first byte, as closing and reopening it would,
// by serving the bytes already read once more: the file is read in one
// pass, so that a pipe works as well as a file.
void Rewind(File& F, const std::uint8_t* AlreadyRead, std::size_t Count);

// 0, or the errno (EBADF where F is not open).
int CloseFile(File& F);

// Reads the whole file Path into Bytes (standard input for an empty Path),
// opened as OpenForReading opens it, links followed only where the trusting
// walk follows them: 0, or the errno of what went wrong (ELOOP, with
// Untrusted naming the link, where another user planted one on the way;
// EISDIR for a folder, and EINVAL for anything but a regular file when
// RegularOnly, since a device may never end).  St, where given, gets the
// status of the file read.
int ReadWholeFile(const std::string& Path, std::string& Bytes, bool RegularOnly,
                  std::string* Untrusted = nullptr, struct stat* St = nullptr);

// Whether two names lead to the same file, links followed where the
// trusting walk follows them (a name through another user's link is the
// same as nothing): the same device and inode, or, where a file does not
// exist yet, the same folder and name.  An empty name (a standard stream)
// is the same as nothing.
bool SameFile(const std::string& A, const std::string& B);

// The same for two names already walked to their targets.
bool SameTarget(const std::string& RealA, const std::string& RealB);

// A file being written: a display, saved as platform/save.h tells, or
// standard output, a device or a pipe, written directly.  Bytes collect in
// Buf and reach the file in pieces of Buf's size.  The first failed write
// is kept, what follows is dropped, and Commit reports it: code that draws
// into the file never has to look.
struct OutFile {
  Save S;                 // the save, unless written directly
  int Fd = -1;            // written directly
  bool IsStd = false;
  std::vector<char> Buf;  // one block: what is not yet written
  std::size_t Used = 0;
  std::uint64_t Written = 0;
  Failure Failed;         // of a direct write
};

// Starts a new file under the name Out (walked once by the caller, whose
// folder descriptor the file uses until it is committed; an empty name is
// standard output), written in pieces of BufSize bytes.  0, or the errno
// when it cannot be created (a link that another user planted on the way
// among the reasons); nothing has changed on disk then.
int CreateAnew(OutFile& F, const Walked& Out, std::size_t BufSize);

// What CreateAnew asks of a named display before it makes anything: 0
// where a new file can be started under Out, or the errno that refuses it:
// a link that another user planted (ELOOP), a name that cannot be looked
// at, a folder (EISDIR), a pipe that nobody reads (ENXIO) or a device that
// will not open, or a regular file that this user may not write (EACCES or
// EPERM: no write bit, another's file, an immutable one).  Exists and St
// tell what stands there; a device or a pipe is opened for writing,
// without waiting, into DirectFd, for the caller to write or close.  The
// save's own way (StartSave, or ForeseenRefusal where nothing may be
// made) comes after it.
int CreateRefusal(const Walked& Out, bool& Exists, struct stat& St, int& DirectFd);

// Starts a new file that replaces whatever stands under Name in Folder (a
// folder descriptor and a last part from the walk, the descriptor not
// closed here) when it is committed: a link or a second name of another
// file there is replaced, never written through.  The save takes its
// folder's facts as every save does (StartSave).  0, or the errno when it
// cannot be made.
int CreateReplacing(OutFile& F, int Folder, const std::string& Name, std::size_t BufSize);

// Lets go of whatever of F a run that ended early left, committing nothing
// (DropSave).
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
