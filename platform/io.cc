/*
 * Moves bytes at offsets, opens names without blocking, and judges from size and first bytes
 * whether a file holds statistics. The read and write loops retry after EINTR and go on after
 * short transfers, handing errno back as the result. For the judgement, a caller passes what
 * HeadOf read to HoldsStatistics, which combines StatisticsLength and HoldsText.
 */
#include "platform/io.h"
#include "platform/sys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/walk.h"

int ReadAt(int Fd, std::uint64_t Offset, std::size_t Size, std::string& Bytes) {
  // On failure Bytes keeps its full Size, with NULs where nothing was read.
  Bytes.assign(Size, '\0');
  for (std::size_t Got = 0; Got < Size;) {
    ssize_t N = Sys.PRead(Fd, Bytes.data() + Got, Size - Got, static_cast<off_t>(Offset + Got));
    if (N < 0 && errno == EINTR) continue;
    if (N == 0) return EIO;  // the file is shorter than it was
    if (N < 0) return errno;
    Got += static_cast<std::size_t>(N);
  }
  return 0;
}

bool HasNoWriteBit(const struct stat& St) {
  return (St.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool IsPermissionError(int Err) { return Err == EACCES || Err == EPERM; }

int ClearNonBlocking(int Fd) {
  // Flags that could not be read are never written: -1 as flags would turn
  // on every one (O_APPEND, O_DIRECT among them).
  int Flags = Sys.GetStatusFlags(Fd);
  if (Flags < 0) return errno;
  return Sys.SetStatusFlags(Fd, Flags & ~O_NONBLOCK) == 0 ? 0 : errno;
}

int OpenNoWaitIn(int Folder, const std::string& Name, int Flags, int& Fd) {
  Flags |= O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  Fd = KeepAboveStd(SysOpenAt(Folder, Name.c_str(), Flags, 0666));
  if (Fd < 0) return errno;
  if (int Err = ClearNonBlocking(Fd)) {
    Sys.Close(Fd);
    Fd = -1;
    return Err;
  }
  return 0;
}

int LStatIn(int Folder, const std::string& Name, struct stat& St) {
  return Sys.FStatAt(Folder, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int WriteAllAt(int Fd, const char* Data, std::size_t Size, std::uint64_t Offset) {
  while (Size > 0) {
    ssize_t N = Offset == UINT64_MAX ? Sys.Write(Fd, Data, Size)
                                     : Sys.PWrite(Fd, Data, Size, static_cast<off_t>(Offset));
    if (N < 0 && errno == EINTR) continue;
    // Without this, a write that takes nothing would loop forever.
    if (N == 0) return ENOSPC;
    if (N < 0) return errno;
    Data += N;
    Size -= static_cast<std::size_t>(N);
    // The marker must stay as it is: adding 10 to UINT64_MAX wraps to 9, and the next piece would
    // go to PWrite at offset 9.
    if (Offset != UINT64_MAX) Offset += static_cast<std::uint64_t>(N);
  }
  return 0;
}


bool HoldsText(const char* Head, std::size_t Size) {
  return Size > 0 && std::memchr(Head, 0, std::min(Size, kTextTestBytes)) == nullptr;
}

bool StatisticsLength(std::uint64_t Size) {
  // 40 passes as two day records, 50 fails, and 197 passes on the first test alone.
  return Size >= kTimeBlockBytes || (Size > 0 && Size % kDayRecordBytes == 0);
}

bool HoldsStatistics(std::uint64_t Size, const std::string& Head) {
  // HoldsText is false for an empty head too, so without the check an unreadable file would count
  // as statistics.
  return StatisticsLength(Size) && !Head.empty() && !HoldsText(Head.data(), Head.size());
}

std::string HeadOf(int Fd) {
  std::string Head(kTextTestBytes, '\0');
  ssize_t N;
  do N = Sys.PRead(Fd, Head.data(), Head.size(), 0);
  while (N < 0 && errno == EINTR);
  Head.resize(N > 0 ? static_cast<std::size_t>(N) : 0);
  return Head;
}
