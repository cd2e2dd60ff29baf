#include "program/check.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "maximus/maximus.h"
#include "platform/io.h"
#include "platform/lock.h"
#include "platform/saveway.h"
#include "platform/tempfile.h"
#include "platform/walk.h"
#include "strman/strman.h"

namespace {

struct Finding {
  enum class Kind {
    Stops,   // this run would not count its call, or not show it
    Shares,  // another node's run would fail or lose a count
    Notes,   // the run goes on, and says so
  };
  Kind Is;
  std::string What, Fix;
};

struct Checking {
  std::vector<Finding> Found;
  void Stops(const std::string& What, const std::string& Fix) {
    Found.push_back({Finding::Kind::Stops, What, Fix});
  }
  void Shares(const std::string& What, const std::string& Fix) {
    Found.push_back({Finding::Kind::Shares, What, Fix});
  }
  void Notes(const std::string& What, const std::string& Fix) {
    Found.push_back({Finding::Kind::Notes, What, Fix});
  }
  std::size_t Count(Finding::Kind Kind) const {
    std::size_t N = 0;
    for (const Finding& F : Found) N += F.Is == Kind;
    return N;
  }
};

std::string Octal(mode_t Mode) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "%04o", static_cast<unsigned>(Mode & 07777));
  return Text;
}

std::string GroupName(gid_t Gid) {
  const group* G = getgrgid(Gid);
  return G ? G->gr_name : std::to_string(Gid);
}

std::string UserName() {
  const passwd* P = getpwuid(geteuid());
  return P ? P->pw_name : std::to_string(geteuid());
}

// " (MODE, group GROUP)" of what stands at Target in Folder, for the words
// of a finding; "" where nothing can be looked at.
std::string ModeAndGroup(int Folder, const std::string& Target) {
  struct stat St {};
  if (LStatIn(Folder, Target, St) != 0) return "";
  return " (" + Octal(St.st_mode) + ", group " + GroupName(St.st_gid) + ")";
}

// The group that a fix should give a file in Folder: the folder's where it
// is setgid (the setup's shared folders), else a name for the sysop to fill.
std::string NodesGroup(const std::string& Folder) {
  struct stat St {};
  if (stat(Folder.c_str(), &St) != 0 || !(St.st_mode & S_ISGID)) return "GROUP";
  return GroupName(St.st_gid);
}

// The words for a folder that refuses this user a new file there (Err, from
// FileMakingRefusal or the save's way foreseen).
void NoNewFile(Checking& C, const char* Kind, const std::string& Target, const std::string& Name,
               int Err) {
  std::string Folder = FolderOf(Target);
  std::string Where = "the " + std::string(Kind) + " folder " + Quoted(Folder);
  if (Err == ENOENT)
    C.Stops(Where + " does not exist, so " + Quoted(Name) + " cannot be made",
            "mkdir -p " + Folder + "; chgrp GROUP " + Folder + "; chmod 2775 " + Folder);
  else if (IsPermissionError(Err))
    C.Stops(Where + ModeAndGroup(AT_FDCWD, Folder) + " is not writable by " + UserName() + ", so " +
                Quoted(Name) + " cannot be made",
            "chgrp GROUP " + Folder + "; chmod 2775 " + Folder + ", with " + UserName() +
                " in GROUP (lsattr -d " + Folder + " shows an a or i that refuses it too)");
  else
    C.Stops(Where + ": " + Quoted(Name) + " cannot be made there: " + std::strerror(Err),
            "look at the file system that holds it");
}

// What the other nodes need of the folder where a run makes or saves
// Target, and of Target itself where it stands.
void CheckSharing(Checking& C, const char* Kind, const std::string& Target) {
  struct stat Dir {}, St {};
  const std::string Folder = FolderOf(Target);
  // What stands there is looked at by its path: these facts decide for
  // the other nodes, whose runs walk the names themselves.
  if (stat(Folder.c_str(), &Dir) != 0) return;
  bool Stands = stat(Target.c_str(), &St) == 0 && S_ISREG(St.st_mode);
  const std::string Group = GroupName(Dir.st_gid);
  const std::string Where = "the " + std::string(Kind) + " folder " + Quoted(Folder);
  FolderSharing F = SharingOfFolder(Dir.st_mode, CurrentUmask(), Stands);
  if (F.GroupCannotWrite)
    C.Shares(Where + " (" + Octal(Dir.st_mode) + ", group " + Group + ") is not writable by its "
                 "group: other nodes cannot make " + Quoted(Target) + " there",
             "chmod g+w " + Folder + ", with every node user in group " + Group);
  if (F.NoSetgid)
    C.Shares(Where + " has no setgid bit: a file a node makes there gets that node's own group",
             "chmod g+s " + Folder);
  if (F.UmaskTakesGroup)
    C.Shares("this umask (" + Octal(CurrentUmask()) + ") takes the group's read or write from "
                 "every file a run makes in " + Quoted(Folder),
             "umask 002 in the after-call step, or chmod g+s " + Folder);
  if (!Stands) return;
  const std::string File = "the " + std::string(Kind) + " file " + Quoted(Target) + " (" +
                           Octal(St.st_mode) + ", group " + GroupName(St.st_gid) + ")";
  switch (SharingOfFile(St.st_mode, St.st_gid, Dir.st_mode, Dir.st_gid)) {
    case FileSharing::Shared: break;
    case FileSharing::GroupCannotReadWrite:
      C.Shares(File + " is not readable and writable by its group: the other nodes cannot "
                      "update it",
               "chmod g+rw " + Target);
      break;
    case FileSharing::NotTheFoldersGroup:
      C.Shares(File + " is not of its folder's group, " + Group + ": the other nodes cannot "
                      "update it",
               "chgrp " + Group + " " + Target);
      break;
  }
}

void CheckSettings(Checking& C, const ProgramRun& P) {
  if (!P.Slip.empty())
    C.Stops(P.Slip.substr(0, P.Slip.find_last_not_of('!') + 1),
            "correct the switch on the after-call line");
  // The run says so and goes on with the default wait.
  if (std::string Ignored = IgnoredLockWait(); !Ignored.empty())
    C.Notes("BBSGRAPH_LOCK_WAIT `" + Ignored + "' is ignored (a run waits " +
                std::to_string(kDefaultLockWait) + " seconds)",
            "set a whole number of seconds from 0 to " + std::to_string(kLongestLockWait) +
                ", or unset it");
}

const char kNamesOrder[] =
    "check the order of the names on the after-call line: last-caller file, display file, data "
    "file";

// The data file as the run opens it (the same open and lock, making
// nothing), refuses it for text, loads it, and chooses its save's way.
void CheckDataFile(Checking& C, const ProgramRun& P, DataFile& D, DataOpen Opened) {
  const std::string Name = Quoted(P.DataName);
  switch (Opened) {
    case DataOpen::Opened: break;
    case DataOpen::Missing: {
      // Made empty at the open (the open has asked its folder), or by the
      // first save.
      if (int Err = P.MadeAtOpen ? 0 : ForeseenRefusal(D.Folder, D.Last, nullptr, true))
        NoNewFile(C, "data", D.Target, P.DataName, Err);
      return;
    }
    case DataOpen::Untrusted:
      C.Stops("the data file " + Name + " leads through " + Quoted(D.Untrusted) +
                  ", a link another user planted",
              "remove the link, and name the data file itself");
      return;
    case DataOpen::StayedLocked:
      C.Stops("another run held the data file " + Name + "'s lock for the whole wait",
              "look for a stopped or hung node: fuser -v " + P.DataName);
      return;
    case DataOpen::LockFailed:
      C.Stops("the system failed the lock of the data file " + Name + ": run-time error " +
                  std::to_string(D.LockFail.Code),
              "look at the file system that holds it");
      return;
    case DataOpen::Refused:
      if (struct stat St {}; LStatIn(D.Folder, D.Last, St) != 0)  // refused the making
        NoNewFile(C, "data", D.Target, P.DataName, D.Refusal);
      else if (D.Refusal == EISDIR || D.Refusal == EINVAL)
        C.Stops("the data file " + Name + " is not a regular file", "name a file, not that");
      else
        C.Stops("the data file " + Name + ModeAndGroup(D.Folder, D.Last) +
                    " cannot be written by " + UserName() + ": " + std::strerror(D.Refusal),
                "chgrp " + NodesGroup(FolderOf(D.Target)) + " " + D.Target + "; chmod g+rw " +
                    D.Target + ", with " + UserName() + " in " +
                    NodesGroup(FolderOf(D.Target)));
      return;
  }
  if (DataHoldsText(D)) {
    C.Stops("the data file " + Name + " holds text, not statistics (no NUL byte among its "
                "first " + std::to_string(kTextTestBytes) + " bytes): the run would refuse it",
            kNamesOrder);
    return;
  }
  if (Failure Fail = P.Load(D, true)) {
    C.Stops("the data file " + Name + " does not load: the run would end with run-time error " +
                std::to_string(Fail.Code) + " at " + Fail.Where +
                (Fail.Code == kErrReadPastEnd ? " (it ends too soon)" : ""),
            "callstats repair " + std::string(P.LayoutSwitch) + " " + P.DataName +
                " (where it mends nothing, move the file away to start counting anew)");
    return;
  }
  if (int Err = ForeseenRefusal(D.Folder, D.Last, &D.St, false))
    C.Stops("the data file " + Name + " cannot be saved: " + std::strerror(Err),
            "look at the file system that holds it");
  if (P.DisplayNote)
    if (ProgramRun::Note N = P.DisplayNote(D); !N.What.empty()) C.Notes(N.What, N.Fix);
}

// The display as the run judges it: not over statistics, and what
// CreateAnew asks before it makes the file, then the save's way.
// True where the display is refused over statistics: the run ends there,
// before it loads the data file.
bool CheckDisplay(Checking& C, const ProgramRun& P, const Walked& Output, const DataFile& D,
                  const Walked& LastUser) {
  if (P.OutputName.empty()) return false;  // standard output
  const std::string Name = Quoted(P.OutputName);
  if (OutputHoldsStatistics(Output, D.Target, LastUser)) {
    C.Stops("the display file " + Name + " holds call statistics, or is the data or "
                "last-caller file: the run would refuse it",
            kNamesOrder);
    return true;
  }
  bool Exists = false;
  struct stat St {};
  int Direct = -1;
  // A device, or a pipe, is opened for writing without waiting, as the run
  // opens it, and closed at once with nothing written: a pipe with no
  // reader is the one that refuses.
  int Err = CreateRefusal(Output, Exists, St, Direct);
  if (Direct >= 0) close(Direct);
  if (Err == 0 && Direct < 0)
    Err = ForeseenRefusal(Output.Folder, Output.Last, Exists ? &St : nullptr, false);
  if (Err == 0) return false;
  const std::string& Target = Output.Target;
  if (Err == ELOOP)
    C.Stops("the display file " + Name + " leads through " + Quoted(Output.Untrusted) +
                ", a link another user planted",
            "remove the link, and name the display file itself");
  else if (!Exists)
    NoNewFile(C, "display", Target, P.OutputName, Err);
  else if (Err == EISDIR)
    C.Stops("the display file " + Name + " is a folder", "name a file, or remove the folder");
  else if (Err == ENXIO)
    C.Stops("the display file " + Name + " is a pipe that nobody reads",
            "name a file, or start the pipe's reader before the after-call step");
  else if (IsPermissionError(Err))
    C.Stops("the display file " + Name + ModeAndGroup(Output.Folder, Output.Last) +
                " cannot be written by " + UserName() + ": " + std::strerror(Err),
            "chgrp " + NodesGroup(FolderOf(Target)) + " " + Target + "; chmod g+rw " + Target +
                ", with " + UserName() + " in " + NodesGroup(FolderOf(Target)) +
                " (and chattr -i " + Target + " where lsattr shows an i)");
  else
    C.Stops("the display file " + Name + " cannot be opened for writing: " + std::strerror(Err),
            "name a file the run can write");
  return false;
}

// The last-caller file as the run reads it, through the same walk; a pipe
// (fed by the board at the run) is not read.
void CheckLastCaller(Checking& C, const ProgramRun& P, const Walked& LastUser) {
  if (P.LastUserName.empty()) return;  // standard input: the run's own
  const std::string Name = Quoted(P.LastUserName);
  if (!LastUser.Trusted) {
    C.Stops("the last-caller file " + Name + " leads through " + Quoted(LastUser.Untrusted) +
                ", a link another user planted",
            "remove the link, and name the board's own file");
    return;
  }
  struct stat St {};
  if (LastUser.KernelLink ||
      (LStatIn(LastUser.Folder, LastUser.Last, St) == 0 && S_ISFIFO(St.st_mode)))
    return;
  LastCall Call = ReadLastCall(LastUser);
  switch (Call.Is) {
    case LastCall::Outcome::Read: return;
    case LastCall::Outcome::CannotOpen:
      if (Call.OpenErr == ENOENT)
        C.Stops("the last-caller file " + Name + " does not exist (the board writes it when a "
                    "caller logs on to this node: before the first call it is not there yet)",
                "name the file the board writes for this node (lastusNN.bbs in the board's "
                "folder; lastuser.bbs on a single node), and check again after a call");
      else
        C.Stops("the last-caller file " + Name + " cannot be read by " + UserName() + ": " +
                    (Call.OpenErr == EISDIR ? "a folder" : std::strerror(Call.OpenErr)),
                "let the node's user read it: chgrp GROUP FILE; chmod g+r FILE");
      return;
    case LastCall::Outcome::Invalid:
      C.Stops("the last-caller file " + Name + " holds less than the record it states, or a "
                  "record that ends before the call's moment: no layout the board writes",
              "name the board's own last-caller file (lastusNN.bbs), not another file");
      return;
    case LastCall::Outcome::Failed:
      C.Stops("the last-caller file " + Name + " could not be read: run-time error " +
                  std::to_string(Call.Fail.Code) +
                  (Call.Fail.Code == kErrReadPastEnd ? " (under 240 bytes)" : ""),
              "name the board's own last-caller file (lastusNN.bbs)");
      return;
  }
}

// The run's steps up to its display, in the run's order, each asked as the
// run asks it and nothing made: the data file stays locked throughout, as
// in the run.
void CheckSteps(Checking& C, const ProgramRun& P) {
  DataFile D;
  DataOpen Opened = OpenDataFile(D, P.DataName, P.MadeAtOpen, true);
  Walked Output = WalkName(P.OutputName);
  Walked LastUser = WalkName(P.LastUserName);
  bool Swapped = CheckDisplay(C, P, Output, D, LastUser);
  if (!Swapped) CheckDataFile(C, P, D, Opened);
  CheckLastCaller(C, P, LastUser);
  if (Opened != DataOpen::Untrusted) CheckSharing(C, "data", D.Target);
  if (!P.OutputName.empty() && Output.Trusted) CheckSharing(C, "display", Output.Target);
  LetGoWalked(LastUser);
  LetGoWalked(Output);
  DropDataFile(D);
}

const char* Label(Finding::Kind Kind) {
  switch (Kind) {
    case Finding::Kind::Stops: return "Problem: ";
    case Finding::Kind::Shares: return "For the other nodes: ";
    case Finding::Kind::Notes: return "Note: ";
  }
  return "";
}

}  // namespace

int CheckRun(const ProgramRun& P) {
  Checking C;
  if (!P.EnoughWords) {
    C.Stops("the after-call line names fewer than two files",
            "give the last-caller file and the display file, and the data file: " + P.Usage);
  } else {
    CheckSettings(C, P);
    if (P.Slip.empty()) CheckSteps(C, P);
  }
  for (const Finding& F : C.Found) ConsoleLine(Label(F.Is) + F.What + ". Fix: " + F.Fix + ".");
  const std::size_t Stopping = C.Count(Finding::Kind::Stops);
  if (Stopping > 0) {
    ConsoleLine(std::to_string(Stopping) + (Stopping == 1 ? " problem stops" : " problems stop") +
                " a run of " + UserName() + ": its call would not be counted, or not shown.");
    return kExitCheckFailed;
  }
  if (C.Count(Finding::Kind::Shares) > 0) {
    ConsoleLine("A run of " + UserName() + " would count its call and write its display, but "
                "another node's run would fail or lose its count: mend the above for the other "
                "nodes.");
    return kExitCheckOthersFail;
  }
  ConsoleLine("A run of " + UserName() + " would count its call and write its display" +
              (C.Found.empty() ? "; nothing to mend." : "; see the note above."));
  return 0;
}
