#include "platform/saveway.h"

#include <sys/stat.h>

bool LinkTrusted(uid_t LinkOwner, uid_t FolderOwner, uid_t Me) {
  return LinkOwner == Me || LinkOwner == 0 || LinkOwner == FolderOwner;
}

bool RenameRefused(mode_t FolderMode, uid_t FolderOwner, uid_t FileOwner, uid_t Me) {
  return (FolderMode & S_ISVTX) != 0 && Me != 0 && Me != FileOwner && Me != FolderOwner;
}

bool KeepsAccess(uid_t OldOwner, gid_t OldGroup, mode_t OldMode, uid_t NewOwner, gid_t NewGroup,
                 mode_t NewMode) {
  if (NewGroup != OldGroup || (NewMode & 07777) != (OldMode & 07777)) return false;
  mode_t Owner = (OldMode >> 6) & 6, Group = (OldMode >> 3) & 6, Other = OldMode & 6;
  bool OwnerLosesNothing = (Owner & ~Group) == 0 || (Owner & ~Other) == 0;
  return NewOwner == OldOwner || OwnerLosesNothing;
}

SaveWay WayOf(const SaveFacts& F, TempMade T) {
  if (F.Old && (F.Names > 1 || F.RenameRefused)) return SaveWay::InPlace;
  if (F.AppendOnly) return F.Old ? SaveWay::InPlace : SaveWay::Refused;
  switch (T) {
    case TempMade::NotTried:
    case TempMade::Made: return SaveWay::NewFile;
    case TempMade::MadeWithoutAccess: return F.Old ? SaveWay::InPlace : SaveWay::NewFile;
    case TempMade::Refused: return F.Old ? SaveWay::InPlace : SaveWay::Refused;
    case TempMade::Failed: break;
  }
  return SaveWay::Refused;
}

mode_t NewFileMode(mode_t Umask, mode_t FolderMode) {
  mode_t Mode = 0666 & ~Umask;
  if (FolderMode & S_ISGID) Mode |= S_IRGRP | S_IWGRP;
  return Mode;
}
