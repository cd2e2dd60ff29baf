// Checking a statistics file, and mending it: a partial record dropped, a
// history trimmed to its last days, the whole file built from CSV.  Mended
// files go through the programs' own save, under their lock, with the old
// file kept beside as FILE.bak (or FILE.bak.N, where earlier backups stand;
// shortened where the folder takes no name that long), saved the same way.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "branthol/stats.h"
#include "corvelin/callsblock.h"
#include "platform/bytes.h"
#include "platform/datafile.h"
#include "platform/dostime.h"
#include "platform/files.h"
#include "platform/save.h"
#include "platform/sys.h"
#include "platform/tempfile.h"
#include "platform/walk.h"
#include "strman/strman.h"
#include "tools/callstats/callstats.h"

namespace {

struct Problem {
  std::string Where;  // "record 3 at offset 40"
  std::string What;
  bool Mendable = false;
};

std::string Hex16(unsigned V) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "0x%04X", V);
  return Text;
}

std::vector<Problem> DayProblems(const std::string& Bytes) {
  std::vector<Problem> Found;
  for (std::size_t I = 0; I < DayCount(Bytes); ++I) {
    std::string Where = "record " + std::to_string(I + 1) + " at offset " +
                        std::to_string(I * kStatsSize);
    std::uint32_t Date = DayAt(Bytes, I).Date;
    if (std::string Fault = DateFault(Date); !Fault.empty())
      Found.push_back({Where, "no valid date: " + Fault});
    if ((Date & 0xFFFF) != 0)
      Found.push_back({Where, "the time half is " + Hex16(Date & 0xFFFF) + ", not 0"});
  }
  if (std::size_t Partial = Bytes.size() % kStatsSize; Partial != 0)
    Found.push_back({"offset " + std::to_string(Bytes.size() - Partial),
                     "a partial record of " + std::to_string(Partial) + " bytes", true});
  return Found;
}

std::vector<Problem> BlockProblems(const std::string& Bytes) {
  if (Bytes.size() < kCallsBlockSize)
    return {{"offset 0", "only " + std::to_string(Bytes.size()) + " bytes of a 196-byte block"}};
  std::vector<Problem> Found;
  CallsBlock Calls = DecodeCallsBlock(reinterpret_cast<const std::uint8_t*>(Bytes.data()));
  auto Since = static_cast<std::uint32_t>(Calls.Since);
  if (std::string Fault = DateFault(Since); !Fault.empty())
    Found.push_back({"offset 0", "the start holds no valid date: " + Fault});
  if (std::string Fault = TimeFault(Since); !Fault.empty())
    Found.push_back({"offset 0", "the start holds no valid time: " + Fault});
  for (int K = 0; K < kSlots; ++K)
    if (Calls.CallData[K] < 0)
      Found.push_back({"half hour " + SlotFrom(K) + " at offset " + std::to_string(4 + 4 * K),
                       std::to_string(Calls.CallData[K]) + " calls"});
  return Found;
}

std::vector<Problem> ProblemsOf(const std::string& Bytes, Layout L) {
  return L == Layout::Day ? DayProblems(Bytes) : BlockProblems(Bytes);
}

void PrintProblems(const std::string& Path, const std::vector<Problem>& Found) {
  for (const Problem& P : Found)
    std::printf("%s: %s: %s\n", Path.c_str(), P.Where.c_str(), P.What.c_str());
}

// Opens, locks and loads Path for mending, and settles its layout; an exit
// code when it cannot.
int OpenForMending(const std::string& Path, Layout Asked, DataFile& D, Layout& L) {
  DataOpen Opened = OpenDataFile(D, Path, false);
  if (Opened == DataOpen::StayedLocked) return StayedLockedError(Path);
  if (Opened == DataOpen::Untrusted) return UntrustedLinkError(D);
  if (Opened != DataOpen::Opened) {
    std::fprintf(stderr, "callstats: cannot open %s for reading and writing\n", Path.c_str());
    return kExitFile;
  }
  if (Failure Fail = LoadWhole(D)) return SaveFailure(Path, "read", Fail);
  if (RefusedAsText(Path, D.Bytes)) return kExitProblems;
  L = LayoutOf(Path, D.Bytes.size(), Asked);
  return L == Layout::Unknown ? UnknownLayout(Path, D.Bytes.size()) : -1;
}

// A calls-by-time block cut short (a save of long ago torn, a copy cut)
// keeps its start and every whole counter; the half hours whose counters
// were cut count from 0 again.  An exit code.
int MendShortBlock(DataFile& D, const std::string& Path) {
  const std::size_t Size = D.Bytes.size();
  const int Kept = static_cast<int>((Size - 4) / 4);
  std::string New = D.Bytes.substr(0, 4 + 4 * static_cast<std::size_t>(Kept));
  New.resize(kCallsBlockSize, '\0');
  FolderSync Backups;  // the renames of the backups
  std::string Backup;
  if (!KeepBackup(D, Path, Backups, Backup)) return kExitFile;
  ReplaceBytes(D, New);
  if (int Code = SaveMended(D, Path, Backups); Code != kExitDone) return Code;
  std::printf("%s: a block cut short at %zu bytes: kept its start and %s; the half hours "
              "%s-%s were lost and count from 0; the old file is %s\n",
              Path.c_str(), Size, Counted(static_cast<std::size_t>(Kept), "whole counter").c_str(),
              SlotFrom(Kept).c_str(), SlotTo(kSlots - 1).c_str(), Backup.c_str());
  std::vector<Problem> Left = BlockProblems(New);
  PrintProblems(Path, Left);
  return Left.empty() ? kExitDone : kExitProblems;
}

}  // namespace

int UntrustedLinkError(const DataFile& D) {
  std::fprintf(stderr, "callstats: %s\n", UntrustedLink(D.Untrusted).c_str());
  return kExitFile;
}

int OpenForWriting(DataFile& D, const std::string& Path, DataOpen& Opened) {
  Opened = OpenDataFile(D, Path, false);
  if (Opened == DataOpen::StayedLocked) return StayedLockedError(Path);
  if (Opened == DataOpen::Untrusted) return UntrustedLinkError(D);
  if (Opened == DataOpen::Refused || Opened == DataOpen::LockFailed) {
    std::fprintf(stderr, "callstats: cannot open %s for writing\n", Path.c_str());
    return kExitFile;
  }
  return -1;
}

int StayedLockedError(const std::string& Path) {
  std::fprintf(stderr, "callstats: %s stayed locked by another run; nothing changed\n",
               Path.c_str());
  return kExitFile;
}

std::size_t ProblemCount(const std::string& Bytes, Layout L) { return ProblemsOf(Bytes, L).size(); }

namespace {

// The name Base in the folder of Path, as Path names that folder.
std::string Beside(const std::string& Path, const std::string& Base) {
  return Path.substr(0, Path.size() - BaseOf(Path).size()) + Base;
}

// The first name among Path.bak, Path.bak.1 and on that is free in the
// folder W walked to (Base, its last part); false, with a message, when
// none can be looked for.
bool FreeBackupName(const Walked& W, std::string& Base) {
  const long NameMax = NameMaxOf(W.Folder);
  for (unsigned N = 0; N < 100000; ++N) {
    Base = BackupNameFor(BaseOf(W.Name), N, NameMax);
    struct stat St {};
    if (Sys.FStatAt(W.Folder, Beside(W.Last, Base).c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0)
      continue;
    if (errno == ENOENT) return true;
    std::fprintf(stderr, "callstats: cannot look for %s: %s; nothing changed\n",
                 Beside(W.Name, Base).c_str(), std::strerror(errno));
    return false;
  }
  std::fprintf(stderr, "callstats: no backup name of %s is free; nothing changed\n",
               W.Name.c_str());
  return false;
}

bool CannotBackUp(const std::string& Path, const std::string& Backup, int Err, bool AppendOnly) {
  std::fprintf(stderr, "callstats: cannot write %s, a backup of %s: %s%s; nothing changed\n",
               Backup.c_str(), Path.c_str(), std::strerror(Err),
               AppendOnly ? " (its folder is append-only: a new file there could never be "
                            "removed, nor renamed into place)"
                          : "");
  return false;
}

}  // namespace

bool KeepBackup(const DataFile& D, const std::string& Path, FolderSync& Syncs,
                std::string& Written) {
  // The runs of callstats on this file wait for its lock, which this one
  // holds: a name found free stays free for it.
  Written.clear();
  Walked W = WalkFolderOf(Path);
  std::string Base;
  bool Kept = false;
  if (!W.Trusted) {
    std::fprintf(stderr, "callstats: %s; no backup of %s is written, nothing changed\n",
                 UntrustedLink(W.Untrusted).c_str(), Path.c_str());
  } else if (FreeBackupName(W, Base)) {
    std::string Backup = Beside(Path, Base);
    OutFile Out;
    std::string Last = Beside(W.Last, Base);
    if (int Err = CreateReplacing(Out, W.Folder, Last, 64 * 1024)) {
      CannotBackUp(Path, Backup, Err, FolderIsAppendOnly(W.Folder, Last));
    } else {
      WriteOut(Out, D.Bytes);
      if (Failure Fail = Commit(Out, Syncs)) {
        std::fprintf(stderr, "callstats: cannot write %s, a backup of %s: run-time error %03d, "
                     "as the programs number it; nothing changed\n",
                     Backup.c_str(), Path.c_str(), Fail.Code);
      } else {
        Written = Backup;
        Kept = true;
      }
    }
  }
  LetGoWalked(W);
  return Kept;
}

int SaveFailure(const std::string& Path, const char* Doing, const Failure& Fail) {
  // Only a save changes the file: a failed read leaves it as it was.
  const bool Saving = std::strcmp(Doing, "save") == 0;
  std::fprintf(stderr, "callstats: cannot %s %s: run-time error %03d, as the programs number "
               "it; %s\n",
               Doing, Path.c_str(), Fail.Code,
               !Saving        ? "nothing changed"
               : Fail.Damaged ? "it could not be put back as it was, and may be damaged"
                              : "the old file is whole");
  return Fail.Code;
}

namespace {

// Says on standard error that Path was saved, but that the sync of Folder
// ("its folder", "the folder of its backup") failed: Renamed (the new file,
// the backup) is renamed into place and may be read, but its rename is not
// durable yet, so a crash may undo it.  Returns the exit code, the
// failure's run-time error number.
int UnsyncedFailure(const std::string& Path, const char* Folder, const std::string& Renamed,
                    int Code) {
  std::fprintf(stderr, "callstats: %s is saved, but %s could not be synced: "
               "run-time error %03d, as the programs number it; %s is renamed into place but "
               "not yet durable: a crash may yet undo the rename\n",
               Path.c_str(), Folder, Code, Renamed.c_str());
  return Code;
}

}  // namespace

int SaveMended(DataFile& D, const std::string& Path, FolderSync& Backups,
               const std::function<bool(DataFile&)>& MendAgain) {
  // A run made the file meanwhile: MendAgain mends what it saved, under its lock.
  FolderSync Syncs;  // the saved file's own rename
  SaveRound Round = SaveGoingRound(D, Path, Syncs, "", nullptr, MendAgain);
  Failure Unsynced;
  int BackupUnsynced = 0;
  if (Round.Is == SaveRound::End::Saved || Round.Is == SaveRound::End::CannotStart)
    Unsynced = ReleaseDataFile(D, Syncs, Backups, BackupUnsynced);
  // On a failure too: the backup made stays made.
  if (int Err = SyncFolder(Backups); Err != 0) BackupUnsynced = Err;
  if (Round.Fail) return SaveFailure(Path, "save", Round.Fail);
  if (Unsynced) return UnsyncedFailure(Path, "its folder", "the new file", Unsynced.Code);
  switch (Round.Is) {
    case SaveRound::End::Saved:
      if (BackupUnsynced == 0) return kExitDone;
      return UnsyncedFailure(Path, "the folder of its backup", "the backup",
                             FailedErrno(BackupUnsynced, true).Code);
    case SaveRound::End::CannotStart:
      std::fprintf(stderr, "callstats: no file can be made for %s\n", Path.c_str());
      return kExitFile;
    case SaveRound::End::NotReopened:
      if (Round.Reopened == DataOpen::StayedLocked) return StayedLockedError(Path);
      if (Round.Reopened == DataOpen::Untrusted) return UntrustedLinkError(D);
      std::fprintf(stderr, "callstats: cannot open %s for reading and writing\n", Path.c_str());
      return kExitFile;
    case SaveRound::End::Failed:
    case SaveRound::End::NotRedone: break;  // MendAgain has said why
  }
  return kExitFile;
}

int Check(const std::string& Path, Layout Asked) {
  std::string Bytes, Error;
  if (!ReadWhole(Path, Bytes, Error)) {
    std::fprintf(stderr, "callstats: cannot read %s: %s\n", Path.c_str(), Error.c_str());
    return kExitFile;
  }
  if (RefusedAsText(Path, Bytes)) return kExitProblems;
  Layout L = LayoutOf(Path, Bytes.size(), Asked);
  if (L == Layout::Unknown) {
    // A damaged file whose layout nothing tells: what each reading finds.
    UnknownLayout(Path, Bytes.size());
    for (Layout Each : {Layout::Day, Layout::Time}) {
      std::vector<Problem> Found = ProblemsOf(Bytes, Each);
      std::printf("%s, read as %s (%s): %s\n", Path.c_str(),
                  Each == Layout::Day ? "BRANTHOL day records" : "a CORVELIN block",
                  Each == Layout::Day ? "--day" : "--time", Counted(Found.size(), "problem").c_str());
      PrintProblems(Path, Found);
    }
    return kExitProblems;
  }
  std::vector<Problem> Found = ProblemsOf(Bytes, L);
  PrintProblems(Path, Found);
  if (Found.empty()) {
    std::printf("%s: no problems (%s)\n", Path.c_str(),
                L == Layout::Day ? Counted(DayCount(Bytes), "day").c_str()
                                 : "a calls-by-time block");
    return kExitDone;
  }
  std::printf("%s: %s\n", Path.c_str(), Counted(Found.size(), "problem").c_str());
  return kExitProblems;
}

int Repair(const std::string& Path, Layout Asked, bool Force) {
  DataFile D;
  Layout L = Layout::Unknown;
  if (int Code = OpenForMending(Path, Asked, D, L); Code >= 0) return Code;
  // CORVELIN reads such a file whole: cut to day records, it is lost.
  if (L == Layout::Day && D.Bytes.size() == kCallsBlockSize &&
      ProblemsOf(D.Bytes, Layout::Time).empty() && !Force) {
    std::fprintf(stderr,
                 "callstats: %s reads cleanly as a CORVELIN calls-by-time block; repairing it as "
                 "day records would cut it to 180 bytes; nothing changed (--force does it all "
                 "the same)\n",
                 Path.c_str());
    return kExitProblems;
  }
  std::vector<Problem> Found = ProblemsOf(D.Bytes, L);
  if (Found.empty()) {
    std::printf("%s: no problems; nothing changed\n", Path.c_str());
    return kExitDone;
  }
  if (L == Layout::Time && D.Bytes.size() < kCallsBlockSize && D.Bytes.size() >= 4)
    return MendShortBlock(D, Path);
  std::size_t Whole = D.Bytes.size() - D.Bytes.size() % kStatsSize;
  if (L != Layout::Day || Whole == D.Bytes.size()) {
    PrintProblems(Path, Found);
    std::printf("%s: nothing that repair mends; nothing changed%s\n", Path.c_str(),
                L == Layout::Time ? " (delete the file to start counting anew)" : "");
    return kExitProblems;
  }
  FolderSync Backups;  // the renames of the backups
  std::string Backup;
  if (!KeepBackup(D, Path, Backups, Backup)) return kExitFile;
  std::size_t Dropped = D.Bytes.size() - Whole;
  CutBytes(D, Whole);
  if (int Code = SaveMended(D, Path, Backups); Code != kExitDone) return Code;
  std::printf("%s: dropped a partial record of %s at offset %zu; %s kept; the old file is "
              "%s\n",
              Path.c_str(), Counted(Dropped, "byte").c_str(), Whole,
              Counted(Whole / kStatsSize, "whole record").c_str(), Backup.c_str());
  return Found.size() > 1 ? kExitProblems : kExitDone;
}

int Trim(const std::string& Path, std::size_t KeepDays) {
  DataFile D;
  Layout L = Layout::Unknown;
  if (int Code = OpenForMending(Path, Layout::Unknown, D, L); Code >= 0) return Code;
  if (L == Layout::Time) {
    std::fprintf(stderr,
                 "callstats: %s is a CORVELIN calls-by-time block, which has no days to trim; "
                 "trim keeps the last days of a BRANTHOL file only\n",
                 Path.c_str());
    return kExitProblems;
  }
  if (D.Bytes.size() % kStatsSize != 0) {
    std::fprintf(stderr, "callstats: %s ends in a partial record: repair it first\n",
                 Path.c_str());
    return kExitProblems;
  }
  std::size_t Count = DayCount(D.Bytes);
  if (KeepDays >= Count) {
    std::printf("%s holds %s; nothing changed\n", Path.c_str(), Counted(Count, "day").c_str());
    return kExitDone;
  }
  std::vector<Stats> Kept;
  for (std::size_t I = Count - KeepDays; I < Count; ++I) Kept.push_back(DayAt(D.Bytes, I));
  FolderSync Backups;  // the renames of the backups
  std::string Backup;
  if (!KeepBackup(D, Path, Backups, Backup)) return kExitFile;
  const std::string New = EncodeStats(Kept);
  ReplaceBytes(D, New);
  if (int Code = SaveMended(D, Path, Backups); Code != kExitDone) return Code;
  std::printf("%s: kept the last %zu of %zu days; the old file is %s\n", Path.c_str(),
              KeepDays, Count, Backup.c_str());
  return kExitDone;
}

int Import(const std::string& Csv, const std::string& Path, Layout L, bool Raw) {
  std::string Text, Error, Bytes;
  if (!ReadWhole(Csv, Text, Error)) {
    std::fprintf(stderr, "callstats: cannot read %s: %s\n", Csv.c_str(), Error.c_str());
    return kExitFile;
  }
  Error = FromCsv(Text, L, Raw, Bytes);
  if (!Error.empty()) {
    std::fprintf(stderr, "callstats: %s: %s; nothing written\n", Csv.c_str(), Error.c_str());
    return kExitProblems;
  }
  DataFile D;
  DataOpen Opened = DataOpen::Missing;
  if (int Code = OpenForWriting(D, Path, Opened); Code >= 0) return Code;
  FolderSync Backups;  // the renames of the backups
  std::string Backup;
  bool IsText = false;
  auto Replace = [&](DataFile& Old) {
    if (Failure Fail = LoadWhole(Old)) {
      SaveFailure(Path, "read", Fail);
      return false;
    }
    if (RefusedAsText(Path, Old.Bytes)) {
      IsText = true;
      return false;
    }
    if (!KeepBackup(Old, Path, Backups, Backup)) return false;
    ReplaceBytes(Old, Bytes);
    return true;
  };
  if (Opened == DataOpen::Opened) {
    if (!Replace(D)) {
      ReleaseDataFile(D, Backups);
      return IsText ? kExitProblems : kExitFile;
    }
  } else {
    ReplaceBytes(D, Bytes);
  }
  // A file made meanwhile is an old file too: it is kept as a backup.
  if (int Code = SaveMended(D, Path, Backups,
                            [&](DataFile& Made) {
                              Opened = DataOpen::Opened;
                              return Replace(Made);
                            });
      Code != kExitDone)
    return Code;
  std::printf("%s: %zu bytes written from %s%s\n", Path.c_str(), Bytes.size(), Csv.c_str(),
              Opened == DataOpen::Opened ? ("; the old file is " + Backup).c_str() : "");
  return kExitDone;
}
