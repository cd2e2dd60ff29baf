// The small steps of reading and writing files that the save and the
// readers share: whole writes and reads at an offset, opens that never wait
// for a pipe, and what a refusal looks like.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Writes all of Size bytes at Offset, or at the file position for an
// Offset of UINT64_MAX: 0, or the errno.
int WriteAllAt(int Fd, const char* Data, std::size_t Size, std::uint64_t Offset);

// Opens Name in the folder Folder (a folder descriptor and a last part, as
// the walk gives them: platform/walk.h) into Fd, without waiting for the
// other end of a pipe (the wait comes with the first read or write
// instead), on a descriptor above the standard ones: 0, or the errno.
int OpenNoWaitIn(int Folder, const std::string& Name, int Flags, int& Fd);

// Lets reads and writes of Fd wait again (a descriptor opened without
// waiting for a pipe): 0, or the errno.
int ClearNonBlocking(int Fd);

// lstat of Name in Folder (as OpenNoWaitIn takes them): 0, or the errno.
int LStatIn(int Folder, const std::string& Name, struct stat& St);

// A regular file without any write permission bit counts as read-only even
// for root, who would be let through by open().
bool HasNoWriteBit(const struct stat& St);

// EACCES and EPERM: what a folder or file that refuses the run gives.
bool IsPermissionError(int Err);

// Reads exactly Size bytes at Offset into Bytes: 0, or the errno (EIO
// where the file ends first).
int ReadAt(int Fd, std::uint64_t Offset, std::size_t Size, std::string& Bytes);

// The sizes of what the two programs read as statistics: a day record of
// the calls-per-day file and the calls-by-time block.  The formats take
// their sizes from here, and the driver, which never sees the formats,
// refuses a display file that would land on either (HoldsStatistics).
inline constexpr std::size_t kDayRecordBytes = 20;
inline constexpr std::size_t kTimeBlockBytes = 196;

// How many bytes from a file's start tell text from statistics: as many as
// a calls-by-time block, the shortest statistics file but one day record.
inline constexpr std::size_t kTextTestBytes = kTimeBlockBytes;

// Whether the first Size bytes of a file (all of it where it is shorter
// than kTextTestBytes) are text rather than statistics: not empty, with no
// NUL byte among the first kTextTestBytes.  Statistics hold NUL bytes
// there practically always (a day record's time half, the high bytes of
// its counters, its link slot; the high bytes of a block's counters), and
// a display, like any text, never does.
bool HoldsText(const char* Head, std::size_t Size);

// Whether Size bytes is a length either program reads as statistics:
// kTimeBlockBytes or more, or a non-zero multiple of kDayRecordBytes.
bool StatisticsLength(std::uint64_t Size);

// Whether a regular file of Size bytes whose first bytes are Head (HeadOf)
// holds what either program reads as statistics: a StatisticsLength, and
// first bytes that are not text (HoldsText).
bool HoldsStatistics(std::uint64_t Size, const std::string& Head);

// Up to the first kTextTestBytes of the file open as Fd, read without
// moving its position; empty where it cannot be read.
std::string HeadOf(int Fd);
