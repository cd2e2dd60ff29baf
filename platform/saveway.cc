/*
 * Decides from owners, modes and flags alone, with no system call, whether a rename will be
 * refused, whether a new file keeps the old one's access, and which way a save goes. WayOf works
 * from facts gathered beforehand plus the last step's outcome. The rest give a new file's mode and
 * tell whether a group can share it.
 */
#include "platform/saveway.h"

#include <sys/stat.h>

bool RenameRefused(mode_t FolderMode, uid_t FolderOwner, uid_t FileOwner, uid_t Me) {
  return (FolderMode & S_ISVTX) != 0 && Me != 0 && Me != FileOwner && Me != FolderOwner;
}

bool KeepsAccess(uid_t OldOwner, gid_t OldGroup, mode_t OldMode, uid_t NewOwner, gid_t NewGroup,
                 mode_t NewMode) {
  if (NewGroup != OldGroup || (NewMode & 07777) != (OldMode & 07777)) return false;
  mode_t Owner = (OldMode >> 6) & 6, Group = (OldMode >> 3) & 6, Other = OldMode & 6;
  // One class alone must cover the owner's bits: with 0642 the group lacks write (6 & ~4 = 2) and
  // everyone lacks read (6 & ~2 = 4), so a new owner fails.
  bool OwnerLosesNothing = (Owner & ~Group) == 0 || (Owner & ~Other) == 0;
  return NewOwner == OldOwner || OwnerLosesNothing;
}

SaveWay WayOf(const SaveFacts& F, SaveStep T) {
  const bool Rewritable = F.Old && !F.First;
  if (Rewritable && (F.Names > 1 || F.RenameRefused)) return SaveWay::InPlace;
  // Tested before the step, so a rewritable file goes in place here even after Failed, which below
  // means Refused.
  if (F.AppendOnly) return Rewritable ? SaveWay::InPlace : SaveWay::Refused;
  switch (T) {
    case SaveStep::NotTried:
    case SaveStep::Made: return SaveWay::NewFile;
    case SaveStep::MadeWithoutAccess: return Rewritable ? SaveWay::InPlace : SaveWay::NewFile;
    case SaveStep::Refused:
    case SaveStep::RenameRefused: return Rewritable ? SaveWay::InPlace : SaveWay::Refused;
    case SaveStep::Failed: break;
  }
  return SaveWay::Refused;
}

mode_t NewFileMode(mode_t Umask, mode_t FolderMode) {
  mode_t Mode = 0666 & ~Umask;
  if (FolderMode & S_ISGID) Mode |= S_IRGRP | S_IWGRP;
  return Mode;
}

FolderSharing SharingOfFolder(mode_t FolderMode, mode_t Umask, bool FileStands) {
  FolderSharing F;
  if (FileStands) return F;
  F.GroupCannotWrite = (FolderMode & S_IWGRP) == 0;
  F.NoSetgid = (FolderMode & S_ISGID) == 0;
  // The setgid bit rules this out because NewFileMode then puts the group's bits back.
  F.UmaskTakesGroup = F.NoSetgid && (Umask & (S_IRGRP | S_IWGRP)) != 0;
  return F;
}

FileSharing SharingOfFile(mode_t FileMode, gid_t FileGroup, mode_t FolderMode,
                          gid_t FolderGroup) {
  if ((FileMode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
    return FileSharing::GroupCannotReadWrite;
  if ((FolderMode & S_ISGID) != 0 && FileGroup != FolderGroup)
    return FileSharing::NotTheFoldersGroup;
  return FileSharing::Shared;
}
