/*
 * Fills the table of system calls with the real ones. Functions whose signature matches a field go
 * in directly; variadic calls, fixed requests and the choice of rename get small wrappers. Callers
 * go through Sys, a writable copy, while kRealSys stays constant so that the real calls can be put
 * back.
 */
#include "platform/sys.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

int RealOpen(const char* Path, int Flags, mode_t Mode) { return open(Path, Flags, Mode); }
int RealOpenAt(int Dir, const char* Path, int Flags, mode_t Mode) {
  return openat(Dir, Path, Flags, Mode);
}
int RealRenameAt2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
  // A plain rename avoids renameat2, so only a call with flags depends on the file system
  // supporting them; RenameOver answers EINVAL there with a link.
  return Flags == 0 ? renameat(FromDir, From, ToDir, To)
                    : renameat2(FromDir, From, ToDir, To, Flags);
}
int RealGetInodeFlags(int Fd, int* Flags) { return ioctl(Fd, FS_IOC_GETFLAGS, Flags); }
int RealDupCloExec(int Fd, int Lowest) { return fcntl(Fd, F_DUPFD_CLOEXEC, Lowest); }
int RealGetStatusFlags(int Fd) { return fcntl(Fd, F_GETFL); }
int RealSetStatusFlags(int Fd, int Flags) { return fcntl(Fd, F_SETFL, Flags); }
int RealGetDescriptorFlags(int Fd) { return fcntl(Fd, F_GETFD); }
// Gives -1 on failure or where there is no limit; NameMaxOf then takes 255.
long RealNameMax(int Dir) { return fpathconf(Dir, _PC_NAME_MAX); }

}  // namespace

const SysTable kRealSys = {
    .Open = RealOpen,
    .OpenAt = RealOpenAt,
    .Close = close,
    .Read = read,
    .PRead = pread,
    .Write = write,
    .PWrite = pwrite,
    .FStat = fstat,
    .FStatAt = fstatat,
    .Stat = stat,
    .Flock = flock,
    .FSync = fsync,
    .SyncFs = syncfs,
    .FTruncate = ftruncate,
    .RenameAt2 = RealRenameAt2,
    .LinkAt = linkat,
    .UnlinkAt = unlinkat,
    .ReadLinkAt = readlinkat,
    .FChmod = fchmod,
    .FChown = fchown,
    .FAccessAt = faccessat,
    .FStatFs = fstatfs,
    .GetInodeFlags = RealGetInodeFlags,
    .DupCloExec = RealDupCloExec,
    .GetStatusFlags = RealGetStatusFlags,
    .SetStatusFlags = RealSetStatusFlags,
    .GetDescriptorFlags = RealGetDescriptorFlags,
    .NameMax = RealNameMax,
};

SysTable Sys = kRealSys;
