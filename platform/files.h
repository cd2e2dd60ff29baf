// Files as the programs use them.
//
// Reading: a file that is only read is still opened for reading and writing,
// so a read-only file is refused.  A file counts as read-only when it has no
// write permission bit at all (also for root) or when the open for writing
// fails.  An empty name means standard input.
//
// Writing: a file "created anew" is written to a temporary file in the same
// folder and renamed over the old one when it is complete, so that a failure
// at any moment leaves the old file or the new one, never a torn one.  A link
// stays a link (its target is replaced), the new file keeps the old one's
// permission bits, a device or pipe is written directly, and an empty name
// means standard output.  Where the folder takes no new file but the old file
// is writable, the file is rewritten in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct File {
  std::string Name;      // the path exactly as typed
  int Fd = -1;
  bool IsStd = false;    // standard input or output: never really closed
  std::string Pushback;  // bytes to serve again after a rewind of a pipe
};

// Opens an existing file for reading and writing.  Returns false with Err
// set to the errno value when it cannot.
bool OpenExisting(File& F, const std::string& Name, int& Err);

// Creates Name if it does not exist yet, empty, and opens it for reading
// and writing.  An existing file is never emptied here.
bool CreateIfMissing(File& F, const std::string& Name, int& Err);

// Reads up to Count bytes, as many as the file still holds; a read error
// is a run-time error stop.
std::size_t ReadBlock(File& F, void* Buf, std::size_t Count, const char* Where);

// Puts the file back to its first byte, as closing and reopening it would.
void Rewind(File& F, const std::uint8_t* AlreadyRead, std::size_t Count,
            const char* Where);

void CloseFile(File& F, const char* Where);

// A file being written.  Bytes collect in Buf and reach the file in pieces
// of Buf's size.
struct OutFile {
  std::string Target;    // where the content ends up (links resolved)
  std::string TempPath;  // empty when writing directly
  int Fd = -1;
  bool IsStd = false;
  bool Regular = false;  // fsync only makes sense for regular files
  std::string Buf;
  std::size_t BufSize = 0;
};

// Starts a new file under Name, written in pieces of BufSize bytes.  False
// with Err set when it cannot be created; nothing has changed on disk then.
bool CreateAnew(OutFile& F, std::string Name, std::size_t BufSize, int& Err);

void WriteBytes(OutFile& F, const std::string& Bytes, const char* Where);

// Flushes, syncs and puts the new file in place of the old one.
void Commit(OutFile& F, const char* Where);

// Holds an exclusive advisory lock on the folder that holds Name (after
// links), so that runs of the program on several nodes follow one another.
// The lock is released when the program ends or on UnlockFolder.  Once it
// is held, temporary files that a killed save of Name left behind are
// removed: no other run can be writing one then.
void LockFolderOf(const std::string& Name);
void UnlockFolder();
