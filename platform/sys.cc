#include "platform/sys.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int RealOpen(const char* Path, int Flags, mode_t Mode) { return open(Path, Flags, Mode); }
int RealOpenAt(int Dir, const char* Path, int Flags, mode_t Mode) {
  return openat(Dir, Path, Flags, Mode);
}
int RealRenameAt2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
  return Flags == 0 ? renameat(FromDir, From, ToDir, To)
                    : renameat2(FromDir, From, ToDir, To, Flags);
}

}  // namespace

const SysTable kRealSys = {RealOpen,  RealOpenAt, close,  read,          pread,  write,
                           pwrite,    fstat,      fstatat, stat,         lstat,  flock,
                           fsync,     syncfs,     ftruncate, RealRenameAt2, linkat, unlinkat,
                           readlinkat, fchmod,    fchown};

SysTable Sys = kRealSys;
