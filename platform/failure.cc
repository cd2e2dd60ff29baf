/*
 * Turns an errno into one of the kErr codes, with several causes sharing a code; Writing matters
 * only for EIO and EPIPE.
 */
#include "platform/failure.h"

#include <cerrno>

int DosErrorFromErrno(int Err, bool Writing) {
  switch (Err) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kErrPathNotFound;
    case EMFILE: case ENFILE: return kErrTooManyOpenFiles;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: case EEXIST:
      return kErrAccessDenied;
    case EROFS: return kErrWriteProtected;
    case ENOSPC: case EFBIG: case EDQUOT: return kErrDiskWrite;
    case EBADF: return kErrFileNotOpen;
    case ENOMEM: return kErrOutOfMemory;
    case EIO: case EPIPE: return Writing ? kErrDeviceWriteFault : kErrDeviceReadFault;
    // Zero lands here too and comes back as an error, so callers must test for success first.
    default: return kErrHardwareFailure;
  }
}
