// The system calls that reading, saving, locking and the walk of names make,
// through one small table of function pointers: the real calls unless a
// test puts others in, so that a test can fail any one of them in process
// (the Nth call, the same call twice, a write cut short) on a real folder.
// No virtual call: a run pays one indirect call per system call.  Every call
// that decides whether, where or how a file is written, or makes it durable,
// goes through here; a table is built by field name (a designated
// initializer), so that two swapped entries of one type cannot compile.
#pragma once

#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/types.h>

struct SysTable {
  int (*Open)(const char* Path, int Flags, mode_t Mode);
  int (*OpenAt)(int Dir, const char* Path, int Flags, mode_t Mode);
  int (*Close)(int Fd);
  ssize_t (*Read)(int Fd, void* Buf, size_t Count);
  ssize_t (*PRead)(int Fd, void* Buf, size_t Count, off_t Offset);
  ssize_t (*Write)(int Fd, const void* Buf, size_t Count);
  ssize_t (*PWrite)(int Fd, const void* Buf, size_t Count, off_t Offset);
  int (*FStat)(int Fd, struct stat* St);
  int (*FStatAt)(int Dir, const char* Path, struct stat* St, int Flags);
  int (*Stat)(const char* Path, struct stat* St);
  int (*Flock)(int Fd, int Operation);
  int (*FSync)(int Fd);
  int (*SyncFs)(int Fd);
  int (*FTruncate)(int Fd, off_t Length);
  int (*RenameAt2)(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags);
  int (*LinkAt)(int FromDir, const char* From, int ToDir, const char* To, int Flags);
  int (*UnlinkAt)(int Dir, const char* Path, int Flags);
  ssize_t (*ReadLinkAt)(int Dir, const char* Path, char* Buf, size_t Size);
  int (*FChmod)(int Fd, mode_t Mode);
  int (*FChown)(int Fd, uid_t Owner, gid_t Group);
  // Whether this user may reach Path by Mode (access(2) asks AT_FDCWD).
  int (*FAccessAt)(int Dir, const char* Path, int Mode, int Flags);
  int (*FStatFs)(int Fd, struct statfs* Fs);
  // The inode's flags (the ioctl FS_IOC_GETFLAGS): FS_APPEND_FL and others.
  int (*GetInodeFlags)(int Fd, int* Flags);
  // fcntl: a copy of Fd, close-on-exec, at Lowest or above (F_DUPFD_CLOEXEC);
  // the file status flags (F_GETFL, F_SETFL); the descriptor flags (F_GETFD).
  int (*DupCloExec)(int Fd, int Lowest);
  int (*GetStatusFlags)(int Fd);
  int (*SetStatusFlags)(int Fd, int Flags);
  int (*GetDescriptorFlags)(int Fd);
  // The folder's limit on the length of a name (fpathconf _PC_NAME_MAX),
  // which the name of a temporary file keeps within.
  long (*NameMax)(int Dir);
};

// The table in use, and the real calls.
extern SysTable Sys;
extern const SysTable kRealSys;

inline int SysOpen(const char* Path, int Flags, mode_t Mode = 0) {
  return Sys.Open(Path, Flags, Mode);
}
inline int SysOpenAt(int Dir, const char* Path, int Flags, mode_t Mode = 0) {
  return Sys.OpenAt(Dir, Path, Flags, Mode);
}
