#include "platform/files.h"
#include "platform/sys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/failure.h"

namespace {

// A failed write is kept, and what follows is dropped: the drawing code
// writes on, and whoever commits the file learns of the failure.
void Flush(OutFile& F) {
  if (F.Fd < 0) {
    PutAt(F.S, F.Buf.data(), F.Used, F.Written);
  } else if (!F.Failed) {
    if (int Err = WriteAllAt(F.Fd, F.Buf.data(), F.Used, UINT64_MAX))
      F.Failed = FailedErrno(Err, true);
  }
  F.Written += F.Used;
  F.Used = 0;
}

}  // namespace

int OpenForReading(File& F, const std::string& Path, bool RegularOnly) {
  Walked W = WalkName(Path);  // Path may be F.Name itself: the walk keeps a copy
  int Err = OpenForReading(F, W, RegularOnly);
  LetGoWalked(W);
  return Err;
}

int OpenForReading(File& F, const Walked& Path, bool RegularOnly) {
  F = File{};
  F.Name = Path.Name;
  if (Path.Name.empty()) {
    F.Fd = STDIN_FILENO;
    F.IsStd = true;
    if (Sys.GetDescriptorFlags(STDIN_FILENO) >= 0) return 0;
    F.Fd = -1;
    return EBADF;
  }
  if (!Path.Trusted) {
    F.Untrusted = Path.Untrusted;
    return ELOOP;
  }
  // A pipe is waited for here, its writer being what the run reads; unless
  // only a regular file will do, and then nothing is waited for.
  const int Flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (Path.KernelLink ? 0 : O_NOFOLLOW) |
                    (RegularOnly ? O_NONBLOCK : 0);
  F.Fd = KeepAboveStd(SysOpenAt(Path.Folder, Path.Last.c_str(), Flags));
  if (F.Fd < 0) return errno;
  struct stat St {};
  if (Sys.FStat(F.Fd, &St) == 0 && (S_ISDIR(St.st_mode) || (RegularOnly && !S_ISREG(St.st_mode)))) {
    Sys.Close(F.Fd);
    F.Fd = -1;
    return S_ISDIR(St.st_mode) ? EISDIR : EINVAL;
  }
  return 0;
}

int ReadBlock(File& F, void* Buf, std::size_t Count, std::size_t& Got) {
  Got = 0;
  if (F.Fd < 0) return EBADF;
  auto* Out = static_cast<std::uint8_t*>(Buf);
  Got = std::min(Count, F.Pushback.size());
  std::copy_n(F.Pushback.begin(), Got, Out);
  F.Pushback.erase(0, Got);
  while (Got < Count) {
    ssize_t N = Sys.Read(F.Fd, Out + Got, Count - Got);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return errno;
    if (N == 0) break;
    Got += static_cast<std::size_t>(N);
  }
  return 0;
}

Failure ReadExactly(File& F, void* Buf, std::size_t Count) {
  std::size_t Got = 0;
  if (int Err = ReadBlock(F, Buf, Count, Got)) return FailedErrno(Err);
  return Got == Count ? Failure{} : FailedWith(kErrReadPastEnd);
}

void Rewind(File& F, const std::uint8_t* AlreadyRead, std::size_t Count) {
  F.Pushback.insert(0, reinterpret_cast<const char*>(AlreadyRead), Count);
}

int CloseFile(File& F) {
  if (F.Fd < 0) return EBADF;
  int Fd = F.Fd;
  F.Fd = -1;
  return F.IsStd || Sys.Close(Fd) == 0 ? 0 : errno;
}

namespace {

int ReadToEnd(int Fd, std::string& Bytes) {
  char Chunk[65536];
  while (true) {
    ssize_t N = Sys.Read(Fd, Chunk, sizeof Chunk);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return errno;
    if (N == 0) return 0;
    Bytes.append(Chunk, static_cast<std::size_t>(N));
  }
}

}  // namespace

int ReadWholeFile(const std::string& Path, std::string& Bytes, bool RegularOnly,
                  std::string* Untrusted, struct stat* St) {
  File F;
  // A pipe may be waited for; what must be a regular file is not.
  int Err = OpenForReading(F, Path, RegularOnly);
  if (Err != 0) {
    if (Untrusted) *Untrusted = F.Untrusted;
    return Err;
  }
  struct stat Own {};
  if (!St) St = &Own;
  Err = Sys.FStat(F.Fd, St) != 0 ? errno : 0;
  if (Err == 0 && RegularOnly) Err = ClearNonBlocking(F.Fd);
  if (Err == 0) Err = ReadToEnd(F.Fd, Bytes);
  CloseFile(F);
  return Err;
}

bool SameFile(const std::string& A, const std::string& B) {
  if (A.empty() || B.empty()) return false;
  std::string RealA, RealB, Untrusted;
  return ResolveTrusted(A, RealA, Untrusted) && ResolveTrusted(B, RealB, Untrusted) &&
         SameTarget(RealA, RealB);
}

bool SameTarget(const std::string& RealA, const std::string& RealB) {
  if (RealA.empty() || RealB.empty()) return false;
  struct stat StA {}, StB {};
  bool HaveA = Sys.Stat(RealA.c_str(), &StA) == 0, HaveB = Sys.Stat(RealB.c_str(), &StB) == 0;
  if (HaveA || HaveB) return HaveA && HaveB && SameInode(StA, StB);
  return BaseOf(RealA) == BaseOf(RealB) && Sys.Stat(FolderOf(RealA).c_str(), &StA) == 0 &&
         Sys.Stat(FolderOf(RealB).c_str(), &StB) == 0 && SameInode(StA, StB);
}

int CreateRefusal(const Walked& Out, bool& Exists, struct stat& St, int& DirectFd) {
  DirectFd = -1;
  if (!Out.Trusted) return ELOOP;
  int Err = LStatIn(Out.Folder, Out.Last, St);
  Exists = Err == 0;
  // Only a name that is not there is a new file: one that cannot be looked
  // at would lose its other names, or its owner's rights, to a new file.
  if (!Exists) return Err == ENOENT ? 0 : Err;
  if (S_ISDIR(St.st_mode)) return EISDIR;
  if (!S_ISREG(St.st_mode)) {
    // A device or a pipe; a pipe that nobody reads is refused, not waited on.
    return OpenNoWaitIn(Out.Folder, Out.Last, O_WRONLY | O_NOFOLLOW, DirectFd);
  }
  if (HasNoWriteBit(St)) return EACCES;
  return Sys.FAccessAt(Out.Folder, Out.Last.c_str(), W_OK, 0) == 0 ? 0 : errno;
}

int CreateAnew(OutFile& F, const Walked& Out, std::size_t BufSize) {
  F = OutFile{};
  F.Buf.resize(BufSize);
  if (Out.Name.empty()) {
    F.Fd = STDOUT_FILENO;
    F.IsStd = true;
    return 0;
  }
  bool Exists = false;
  struct stat St {};
  if (int Err = CreateRefusal(Out, Exists, St, F.Fd)) return Err;
  if (F.Fd >= 0) return 0;  // a device or a pipe, written directly
  return StartSave(F.S, Out.Folder, Out.Last, Exists ? &St : nullptr, false);
}

void WriteOut(OutFile& F, const char* Bytes, std::size_t Size) {
  for (std::size_t At = 0; At < Size;) {
    std::size_t Take = std::min(F.Buf.size() - F.Used, Size - At);
    std::memcpy(F.Buf.data() + F.Used, Bytes + At, Take);
    F.Used += Take;
    At += Take;
    if (F.Used == F.Buf.size()) Flush(F);
  }
}

char* Room(OutFile& F, std::size_t Size) {
  if (Size > F.Buf.size()) return nullptr;
  if (F.Buf.size() - F.Used < Size) Flush(F);
  return F.Buf.data() + F.Used;
}

void Keep(OutFile& F, std::size_t Size) {
  F.Used += Size;
  if (F.Used == F.Buf.size()) Flush(F);
}

int CreateReplacing(OutFile& F, int Folder, const std::string& Name, std::size_t BufSize) {
  F = OutFile{};
  F.Buf.resize(BufSize);
  // No old file: what stands at the name goes when the new one is renamed.
  return StartSave(F.S, Folder, Name, nullptr, false);
}

void DropOutFile(OutFile& F) {
  if (F.Fd >= 0 && !F.IsStd) Sys.Close(F.Fd);
  DropSave(F.S);
  F.Fd = -1;
}

Failure Commit(OutFile& F, FolderSync& Syncs) {
  Flush(F);
  Failure Fail = F.Failed;
  if (F.Fd < 0) {
    bool Raced = false;  // only a data file's first save races
    Fail = EndSave(F.S, F.Written, Syncs, Raced);
    CloseSave(F.S);
  } else if (!F.IsStd) {
    Sys.Close(F.Fd);  // a device or a pipe: nothing to sync
  }
  F.Fd = -1;
  return Fail;
}
