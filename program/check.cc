#include "program/check.h"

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
#include "platform/lock.h"
#include "platform/tempfile.h"
#include "platform/walk.h"
#include "strman/strman.h"

namespace {

struct Finding {
  bool StopsRun;  // else it would lock the other nodes out
  std::string What, Fix;
};

struct Checking {
  std::vector<Finding> Found;
  void Stops(const std::string& What, const std::string& Fix) { Found.push_back({true, What, Fix}); }
  void Shares(const std::string& What, const std::string& Fix) {
    Found.push_back({false, What, Fix});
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

// What other nodes need of a folder where a run makes files: the group's
// write, and the setgid bit that gives new files the folder's group (and,
// with it, the group's read and write whatever a node's umask).
void CheckSharedFolder(Checking& C, const std::string& Folder, const char* Kind) {
  struct stat St {};
  if (stat(Folder.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return;
  std::string Group = GroupName(St.st_gid);
  if (!(St.st_mode & S_IWGRP))
    C.Shares(std::string("the ") + Kind + " folder " + Quoted(Folder) + " (" + Octal(St.st_mode) +
                 ", group " + Group + ") is not writable by its group: other nodes cannot make "
                 "or replace files there",
             "chmod g+w " + Folder + ", with every node user in group " + Group);
  if (!(St.st_mode & S_ISGID)) {
    C.Shares(std::string("the ") + Kind + " folder " + Quoted(Folder) +
                 " has no setgid bit: a file a node makes there gets that node's own group",
             "chmod g+s " + Folder);
    if (CurrentUmask() & (S_IRGRP | S_IWGRP))
      C.Shares("this umask (" + Octal(CurrentUmask()) + ") takes the group's read or write from "
                   "every file a run makes in " + Quoted(Folder),
               "umask 002 in the after-call step, or chmod g+s " + Folder);
  }
}

// A file the other nodes rewrite too must be the group's to read and write.
void CheckSharedFile(Checking& C, const std::string& Name, const char* Kind) {
  struct stat St {};
  if (stat(Name.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return;
  if ((St.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
    C.Shares(std::string("the ") + Kind + " " + Quoted(Name) + " (" + Octal(St.st_mode) +
                 ", group " + GroupName(St.st_gid) + ") is not readable and writable by its "
                 "group: the other nodes cannot update it",
             "chmod g+rw " + Name);
}

// A folder where a run makes a file: there, and writable by this user.
void CheckFolderForNewFile(Checking& C, const std::string& Folder, const char* Kind,
                           const std::string& File) {
  struct stat St {};
  if (stat(Folder.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) {
    C.Stops("the " + std::string(Kind) + " folder " + Quoted(Folder) + " does not exist, so " +
                Quoted(File) + " cannot be made",
            "mkdir -p " + Folder + "; chgrp GROUP " + Folder + "; chmod 2775 " + Folder);
    return;
  }
  if (access(Folder.c_str(), W_OK | X_OK) != 0)
    C.Stops("the " + std::string(Kind) + " folder " + Quoted(Folder) + " (" + Octal(St.st_mode) +
                ", group " + GroupName(St.st_gid) + ") is not writable by " + UserName() +
                ", so " + Quoted(File) + " cannot be made",
            "chgrp GROUP " + Folder + "; chmod 2775 " + Folder + ", with " + UserName() +
                " in GROUP");
}

void CheckSettings(Checking& C, const ProgramRun& P) {
  if (!P.Slip.empty())
    C.Stops(P.Slip.substr(0, P.Slip.find_last_not_of('!') + 1),
            "correct the switch on the after-call line");
  if (std::string Ignored = IgnoredLockWait(); !Ignored.empty())
    C.Stops("BBSGRAPH_LOCK_WAIT `" + Ignored + "' is ignored (a run waits 60 seconds)",
            "set a whole number of seconds from 0 to " + std::to_string(kLongestLockWait) +
                ", or unset it");
}

void CheckLastCaller(Checking& C, const ProgramRun& P) {
  if (P.LastUserName.empty()) return;  // standard input: the run's own
  struct stat St {};
  if (stat(P.LastUserName.c_str(), &St) == 0 && S_ISFIFO(St.st_mode)) return;  // read at the run
  int Err = stat(P.LastUserName.c_str(), &St) == 0 ? 0 : errno;
  LastCall Call = ReadLastCall(P.LastUserName);
  const std::string Name = Quoted(P.LastUserName);
  switch (Call.Is) {
    case LastCall::Outcome::Read: return;
    case LastCall::Outcome::CannotOpen:
      if (!Call.Untrusted.empty())
        C.Stops("the last-caller file " + Name + " leads through " + Quoted(Call.Untrusted) +
                    ", a link another user planted",
                "remove the link, and name the board's own file");
      else if (Err == ENOENT)
        C.Stops("the last-caller file " + Name + " does not exist (the board writes it when a "
                    "caller logs on to this node: before the first call it is not there yet)",
                "name the file the board writes for this node (lastusNN.bbs in the board's "
                "folder; lastuser.bbs on a single node), and check again after a call");
      else
        C.Stops("the last-caller file " + Name + " cannot be read by " + UserName() + ": " +
                    (Err ? std::strerror(Err) : S_ISDIR(St.st_mode) ? "a folder" : "refused"),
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

void CheckDataFile(Checking& C, const ProgramRun& P) {
  DataFile D;
  FolderSync Syncs;
  DataOpen Opened = OpenDataFile(D, P.DataName, false, true);  // never made, nothing swept
  const std::string Name = Quoted(P.DataName);
  switch (Opened) {
    case DataOpen::Opened: break;  // locked, and let go below
    case DataOpen::Missing:
      CheckFolderForNewFile(C, FolderOf(D.Target), "data", P.DataName);
      break;
    case DataOpen::Untrusted:
      C.Stops("the data file " + Name + " leads through " + Quoted(D.Untrusted) +
                  ", a link another user planted",
              "remove the link, and name the data file itself");
      break;
    case DataOpen::StayedLocked:
      C.Stops("another run held the data file " + Name + "'s lock for the whole wait",
              "look for a stopped or hung node: fuser -v " + P.DataName);
      break;
    case DataOpen::LockFailed:
      C.Stops("the system failed the lock of the data file " + Name + ": run-time error " +
                  std::to_string(D.LockFail.Code),
              "look at the file system that holds it");
      break;
    case DataOpen::Refused: {
      struct stat St {};
      if (stat(D.Target.c_str(), &St) == 0 && !S_ISREG(St.st_mode))
        C.Stops("the data file " + Name + " is not a regular file", "name a file, not that");
      else if (stat(D.Target.c_str(), &St) != 0)
        CheckFolderForNewFile(C, FolderOf(D.Target), "data", P.DataName);
      else
        C.Stops("the data file " + Name + " (" + Octal(St.st_mode) + ", group " +
                    GroupName(St.st_gid) + ") cannot be written by " + UserName(),
                "chgrp GROUP " + D.Target + "; chmod g+rw " + D.Target + ", with " +
                    UserName() + " in GROUP");
      break;
    }
  }
  if (Opened != DataOpen::Untrusted) {
    CheckSharedFolder(C, FolderOf(D.Target), "data");
    CheckSharedFile(C, D.Target, "data file");
  }
  ReleaseDataFile(D, Syncs);  // nothing was renamed: nothing to sync
}

void CheckDisplay(Checking& C, const ProgramRun& P) {
  if (P.OutputName.empty()) return;  // standard output
  const std::string Name = Quoted(P.OutputName);
  Walked Output = WalkName(P.OutputName);
  Walked Data = WalkName(P.DataName);
  Walked LastUser = WalkName(P.LastUserName);
  bool Holds = OutputHoldsStatistics(Output, Data.Target, LastUser);
  LetGoWalked(LastUser);
  LetGoWalked(Data);
  LetGoWalked(Output);
  if (Holds) {
    C.Stops("the display file " + Name + " holds call statistics, or is the data or "
                "last-caller file: the run would refuse it",
            "check the order of the names on the after-call line: last-caller file, display "
            "file, data file");
    return;
  }
  const std::string& Target = Output.Target;
  if (!Output.Trusted) {
    C.Stops("the display file " + Name + " leads through " + Quoted(Output.Untrusted) +
                ", a link another user planted",
            "remove the link, and name the display file itself");
    return;
  }
  struct stat St {};
  std::string Folder = FolderOf(Target);
  if (stat(Target.c_str(), &St) != 0) {
    CheckFolderForNewFile(C, Folder, "display", P.OutputName);
  } else if (S_ISREG(St.st_mode) && access(Target.c_str(), W_OK) != 0 &&
             access(Folder.c_str(), W_OK | X_OK) != 0) {
    C.Stops("the display file " + Name + " (" + Octal(St.st_mode) + ", group " +
                GroupName(St.st_gid) + ") cannot be written by " + UserName() +
                ", nor replaced in its folder",
            "chgrp GROUP " + Target + "; chmod g+rw " + Target + ", with " + UserName() +
                " in GROUP");
  }
  CheckSharedFolder(C, Folder, "display");
  CheckSharedFile(C, Target, "display file");
}

}  // namespace

int CheckRun(const ProgramRun& P) {
  Checking C;
  if (!P.EnoughWords) {
    C.Stops("the after-call line names fewer than two files",
            "give the last-caller file and the display file, and the data file: " + P.Usage);
  } else {
    CheckSettings(C, P);
    if (P.Slip.empty()) {
      CheckLastCaller(C, P);
      CheckDataFile(C, P);
      CheckDisplay(C, P);
    }
  }
  std::size_t Stopping = 0;
  for (const Finding& F : C.Found) {
    ConsoleLine(std::string(F.StopsRun ? "Problem: " : "For the other nodes: ") + F.What +
                ". Fix: " + F.Fix + ".");
    if (F.StopsRun) ++Stopping;
  }
  if (Stopping > 0) {
    ConsoleLine(std::to_string(Stopping) + (Stopping == 1 ? " problem stops" : " problems stop") +
                " a run of " + UserName() + ": its call would not be counted, or not shown.");
    return kExitCheckFailed;
  }
  ConsoleLine("A run of " + UserName() + " would count its call and write its display" +
              (C.Found.empty() ? "; nothing to mend." : "; mend the above for the other nodes."));
  return 0;
}
