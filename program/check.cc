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
#include "platform/sys.h"
#include "platform/tempfile.h"
#include "platform/walk.h"
#include "strman/strman.h"

namespace {

// ---- Deciding: what the facts of a setup mean, with no system call. ----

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

// " (MODE, group GROUP)" of what stands somewhere, for the words of a
// finding; "" where nothing could be looked at.
std::string ModeAndGroup(const Standing& S) {
  if (!S.Stands) return "";
  return " (" + Octal(S.Mode) + ", group " + S.Group + ")";
}

// The group that a fix should give a file in a folder: the folder's where
// it is setgid (the setup's shared folders), else a name for the sysop to
// fill.
std::string NodesGroup(const Standing& Folder) {
  if (!Folder.Stands || !(Folder.Mode & S_ISGID)) return "GROUP";
  return Folder.Group;
}

// The words for a folder that refuses this user a new file there (Err, from
// FileMakingRefusal or the save's way foreseen).
void NoNewFile(Checking& C, const CheckFacts& F, const char* Kind, const FileFacts& File,
               int Err) {
  std::string Folder = FolderOf(File.Target);
  std::string Where = "the " + std::string(Kind) + " folder " + Quoted(Folder);
  if (Err == ENOENT)
    C.Stops(Where + " does not exist, so " + Quoted(File.Name) + " cannot be made",
            "mkdir -p " + Folder + "; chgrp GROUP " + Folder + "; chmod 2775 " + Folder);
  else if (IsPermissionError(Err))
    C.Stops(Where + ModeAndGroup(File.FolderItself) + " is not writable by " + F.User +
                ", so " + Quoted(File.Name) + " cannot be made",
            "chgrp GROUP " + Folder + "; chmod 2775 " + Folder + ", with " + F.User +
                " in GROUP (lsattr -d " + Folder + " shows an a or i that refuses it too)");
  else
    C.Stops(Where + ": " + Quoted(File.Name) + " cannot be made there: " + std::strerror(Err),
            "look at the file system that holds it");
}

// What the other nodes need of the folder where a run makes or saves a
// file, and of the file itself where it stands.  What stands there is
// looked at by its path: these facts decide for the other nodes, whose
// runs walk the names themselves.
void SaySharing(Checking& C, const CheckFacts& F, const char* Kind, const FileFacts& File) {
  const Standing& Dir = File.Folder;
  const std::string& Target = File.Target;
  const std::string Folder = FolderOf(Target);
  if (!Dir.Stands) return;
  bool Stands = File.ByPath.Stands && S_ISREG(File.ByPath.Mode);
  const std::string Where = "the " + std::string(Kind) + " folder " + Quoted(Folder);
  FolderSharing Sharing = SharingOfFolder(Dir.Mode, F.Umask, Stands);
  if (Sharing.GroupCannotWrite)
    C.Shares(Where + " (" + Octal(Dir.Mode) + ", group " + Dir.Group + ") is not writable by "
                 "its group: other nodes cannot make " + Quoted(Target) + " there",
             "chmod g+w " + Folder + ", with every node user in group " + Dir.Group);
  if (Sharing.NoSetgid)
    C.Shares(Where + " has no setgid bit: a file a node makes there gets that node's own group",
             "chmod g+s " + Folder);
  if (Sharing.UmaskTakesGroup)
    C.Shares("this umask (" + Octal(F.Umask) + ") takes the group's read or write from "
                 "every file a run makes in " + Quoted(Folder),
             "umask 002 in the after-call step, or chmod g+s " + Folder);
  if (!Stands) return;
  const std::string Words = "the " + std::string(Kind) + " file " + Quoted(Target) + " (" +
                            Octal(File.ByPath.Mode) + ", group " + File.ByPath.Group + ")";
  switch (SharingOfFile(File.ByPath.Mode, File.ByPath.Gid, Dir.Mode, Dir.Gid)) {
    case FileSharing::Shared: break;
    case FileSharing::GroupCannotReadWrite:
      C.Shares(Words + " is not readable and writable by its group: the other nodes cannot "
                       "update it",
               "chmod g+rw " + Target);
      break;
    case FileSharing::NotTheFoldersGroup:
      C.Shares(Words + " is not of its folder's group, " + Dir.Group + ": the other nodes "
                       "cannot update it",
               "chgrp " + Dir.Group + " " + Target);
      break;
  }
}

void SaySettings(Checking& C, const CheckFacts& F) {
  if (!F.Slip.empty())
    C.Stops(F.Slip.substr(0, F.Slip.find_last_not_of('!') + 1),
            "correct the switch on the after-call line");
  // The run says so and goes on with the default wait.
  if (!F.IgnoredLockWait.empty())
    C.Notes("BBSGRAPH_LOCK_WAIT `" + F.IgnoredLockWait + "' is ignored (a run waits " +
                std::to_string(kDefaultLockWait) + " seconds)",
            "set a whole number of seconds from 0 to " + std::to_string(kLongestLockWait) +
                ", or unset it");
}

const char kNamesOrder[] =
    "check the order of the names on the after-call line: last-caller file, display file, data "
    "file";

// The data file as the run opens it, refuses it for text, loads it, and
// chooses its save's way.
void SayDataFile(Checking& C, const CheckFacts& F) {
  const CheckFacts::DataFacts& D = F.Data;
  const std::string& Target = D.File.Target;
  const std::string Name = Quoted(D.File.Name);
  switch (D.Opened) {
    case DataOpen::Opened: break;
    case DataOpen::Missing:
      // Made empty at the open (the open has asked its folder), or by the
      // first save.
      if (!D.MadeAtOpen && D.FirstSaveRefused) NoNewFile(C, F, "data", D.File, D.FirstSaveErr);
      return;
    case DataOpen::Untrusted:
      C.Stops("the data file " + Name + " leads through " + Quoted(D.File.Untrusted) +
                  ", a link another user planted",
              "remove the link, and name the data file itself");
      return;
    case DataOpen::StayedLocked:
      C.Stops("another run held the data file " + Name + "'s lock for the whole wait",
              "look for a stopped or hung node: fuser -v " + D.File.Name);
      return;
    case DataOpen::LockFailed:
      C.Stops("the system failed the lock of the data file " + Name + ": run-time error " +
                  std::to_string(D.LockFailCode),
              "look at the file system that holds it");
      return;
    case DataOpen::Refused:
      if (!D.File.Walked.Stands)  // refused the making
        NoNewFile(C, F, "data", D.File, D.Refusal);
      else if (D.Refusal == EISDIR || D.Refusal == EINVAL)
        C.Stops("the data file " + Name + " is not a regular file", "name a file, not that");
      else
        C.Stops("the data file " + Name + ModeAndGroup(D.File.Walked) + " cannot be written by " +
                    F.User + ": " + std::strerror(D.Refusal),
                "chgrp " + NodesGroup(D.File.Folder) + " " + Target + "; chmod g+rw " + Target +
                    ", with " + F.User + " in " + NodesGroup(D.File.Folder));
      return;
  }
  if (D.HoldsText) {
    C.Stops("the data file " + Name + " holds text, not statistics (no NUL byte among its "
                "first " + std::to_string(kTextTestBytes) + " bytes): the run would refuse it",
            kNamesOrder);
    return;
  }
  if (D.Load) {
    C.Stops("the data file " + Name + " does not load: the run would end with run-time error " +
                std::to_string(D.Load.Code) + " at " + D.Load.Where +
                (D.Load.Code == kErrReadPastEnd ? " (it ends too soon)" : ""),
            "callstats repair " + D.LayoutSwitch + " " + D.File.Name +
                " (where it mends nothing, move the file away to start counting anew)");
    return;
  }
  if (D.SaveRefused)
    C.Stops("the data file " + Name + " cannot be saved: " + std::strerror(D.SaveErr),
            "look at the file system that holds it");
  if (!D.Note.What.empty()) C.Notes(D.Note.What, D.Note.Fix);
}

// The display as the run judges it: not over statistics, and what
// CreateAnew asks before it makes the file, then the save's way.
void SayDisplay(Checking& C, const CheckFacts& F) {
  const CheckFacts::DisplayFacts& O = F.Display;
  if (O.File.Name.empty()) return;  // standard output
  const std::string Name = Quoted(O.File.Name);
  if (O.HoldsStatistics) {
    C.Stops("the display file " + Name + " holds call statistics, or is the data or "
                "last-caller file: the run would refuse it",
            kNamesOrder);
    return;
  }
  const int Err = O.Refusal;
  if (Err == 0) return;
  const std::string& Target = O.File.Target;
  if (Err == ELOOP)
    C.Stops("the display file " + Name + " leads through " + Quoted(O.File.Untrusted) +
                ", a link another user planted",
            "remove the link, and name the display file itself");
  else if (!O.Exists)
    NoNewFile(C, F, "display", O.File, Err);
  else if (Err == EISDIR)
    C.Stops("the display file " + Name + " is a folder", "name a file, or remove the folder");
  else if (Err == ENXIO)
    C.Stops("the display file " + Name + " is a pipe that nobody reads",
            "name a file, or start the pipe's reader before the after-call step");
  else if (IsPermissionError(Err))
    C.Stops("the display file " + Name + ModeAndGroup(O.File.Walked) + " cannot be written by " +
                F.User + ": " + std::strerror(Err),
            "chgrp " + NodesGroup(O.File.Folder) + " " + Target + "; chmod g+rw " + Target +
                ", with " + F.User + " in " + NodesGroup(O.File.Folder) + " (and chattr -i " +
                Target + " where lsattr shows an i)");
  else
    C.Stops("the display file " + Name + " cannot be opened for writing: " + std::strerror(Err),
            "name a file the run can write");
}

// The last-caller file as the run reads it; a pipe (fed by the board at
// the run) is not read.
void SayLastCaller(Checking& C, const CheckFacts& F) {
  const CheckFacts::LastCallerFacts& L = F.LastCaller;
  if (L.File.Name.empty()) return;  // standard input: the run's own
  const std::string Name = Quoted(L.File.Name);
  if (!L.Trusted) {
    C.Stops("the last-caller file " + Name + " leads through " + Quoted(L.File.Untrusted) +
                ", a link another user planted",
            "remove the link, and name the board's own file");
    return;
  }
  if (L.NotRead) return;
  switch (L.Is) {
    case LastCall::Outcome::Read: return;
    case LastCall::Outcome::CannotOpen:
      if (L.OpenErr == ENOENT)
        C.Stops("the last-caller file " + Name + " does not exist (the board writes it when a "
                    "caller logs on to this node: before the first call it is not there yet)",
                "name the file the board writes for this node (lastusNN.bbs in the board's "
                "folder; lastuser.bbs on a single node), and check again after a call");
      else
        C.Stops("the last-caller file " + Name + " cannot be read by " + F.User + ": " +
                    (L.OpenErr == EISDIR ? "a folder" : std::strerror(L.OpenErr)),
                "let the node's user read it: chgrp GROUP FILE; chmod g+r FILE");
      return;
    case LastCall::Outcome::Invalid:
      C.Stops("the last-caller file " + Name + " holds less than the record it states, or a "
                  "record that ends before the call's moment: no layout the board writes",
              "name the board's own last-caller file (lastusNN.bbs), not another file");
      return;
    case LastCall::Outcome::Failed:
      C.Stops("the last-caller file " + Name + " could not be read: run-time error " +
                  std::to_string(L.FailCode) +
                  (L.FailCode == kErrReadPastEnd ? " (under 240 bytes)" : ""),
              "name the board's own last-caller file (lastusNN.bbs)");
      return;
  }
}

// The findings in the run's order: the display first, whose refusal over
// statistics ends the run before the data file is loaded.
void SaySteps(Checking& C, const CheckFacts& F) {
  SayDisplay(C, F);
  if (!F.Display.HoldsStatistics) SayDataFile(C, F);
  SayLastCaller(C, F);
  if (F.Data.Opened != DataOpen::Untrusted) SaySharing(C, F, "data", F.Data.File);
  if (!F.Display.File.Name.empty() && F.Display.Trusted) SaySharing(C, F, "display", F.Display.File);
}

const char* Label(Finding::Kind Kind) {
  switch (Kind) {
    case Finding::Kind::Stops: return "Problem: ";
    case Finding::Kind::Shares: return "For the other nodes: ";
    case Finding::Kind::Notes: return "Note: ";
  }
  return "";
}

// ---- Gathering: the facts, asked as the run asks them, nothing made. ----

std::string GroupName(gid_t Gid) {
  const group* G = getgrgid(Gid);
  return G ? G->gr_name : std::to_string(Gid);
}

std::string UserName() {
  const passwd* P = getpwuid(geteuid());
  return P ? P->pw_name : std::to_string(geteuid());
}

Standing StandingOf(bool Looked, const struct stat& St) {
  Standing S;
  if (!Looked) return S;
  S.Stands = true;
  S.Mode = St.st_mode;
  S.Gid = St.st_gid;
  S.Group = GroupName(St.st_gid);
  return S;
}

// What stands at Target and its folder: as the walk that reached Target's
// folder finds it (Last in Folder), and by the paths.
void LookAt(FileFacts& File, const std::string& Target, int Folder, const std::string& Last) {
  File.Target = Target;
  const std::string Dir = FolderOf(Target);
  struct stat St {};
  File.Walked = StandingOf(LStatIn(Folder, Last, St) == 0, St);
  File.FolderItself = StandingOf(LStatIn(AT_FDCWD, Dir, St) == 0, St);
  File.ByPath = StandingOf(Sys.Stat(Target.c_str(), &St) == 0, St);
  File.Folder = StandingOf(Sys.Stat(Dir.c_str(), &St) == 0, St);
}

// The data file as the run opens it (the same open and lock, making
// nothing), refused for text, loaded, and its save's way chosen.
void GatherDataFile(CheckFacts& F, const ProgramRun& P, DataFile& D) {
  CheckFacts::DataFacts& Data = F.Data;
  Data.MadeAtOpen = P.MadeAtOpen;
  Data.LayoutSwitch = P.LayoutSwitch;
  switch (Data.Opened) {
    case DataOpen::Opened: break;
    case DataOpen::Missing:
      Data.FirstSaveErr = P.MadeAtOpen ? 0 : ForeseenRefusal(D.Folder, D.Last, nullptr, true);
      Data.FirstSaveRefused = Data.FirstSaveErr != 0;
      return;
    case DataOpen::Untrusted: Data.File.Untrusted = D.Untrusted; return;
    case DataOpen::StayedLocked: return;
    case DataOpen::LockFailed: Data.LockFailCode = D.LockFail.Code; return;
    case DataOpen::Refused: Data.Refusal = D.Refusal; return;
  }
  if ((Data.HoldsText = DataHoldsText(D))) return;
  if ((Data.Load = P.Load(D, true))) return;
  Data.SaveErr = ForeseenRefusal(D.Folder, D.Last, &D.St, false);
  Data.SaveRefused = Data.SaveErr != 0;
  if (P.DisplayNote) Data.Note = P.DisplayNote(D);
}

// The display as the run judges it.
void GatherDisplay(CheckFacts& F, const ProgramRun& P, const Walked& Output, const DataFile& D,
                   const Walked& LastUser) {
  CheckFacts::DisplayFacts& O = F.Display;
  O.Trusted = Output.Trusted;
  O.File.Untrusted = Output.Untrusted;
  if (P.OutputName.empty()) return;  // standard output
  if ((O.HoldsStatistics = OutputHoldsStatistics(Output, D.Target, LastUser))) return;
  struct stat St {};
  int Direct = -1;
  // A device, or a pipe, is opened for writing without waiting, as the run
  // opens it, and closed at once with nothing written: a pipe with no
  // reader is the one that refuses.
  int Err = CreateRefusal(Output, O.Exists, St, Direct);
  if (Direct >= 0) Sys.Close(Direct);
  if (Err == 0 && Direct < 0)
    Err = ForeseenRefusal(Output.Folder, Output.Last, O.Exists ? &St : nullptr, false);
  O.Refusal = Err;
}

// The last-caller file as the run reads it, through the same walk; a pipe
// (fed by the board at the run) is not read.
void GatherLastCaller(CheckFacts& F, const ProgramRun& P, const Walked& LastUser) {
  CheckFacts::LastCallerFacts& L = F.LastCaller;
  L.Trusted = LastUser.Trusted;
  L.File.Untrusted = LastUser.Untrusted;
  if (P.LastUserName.empty() || !LastUser.Trusted) return;
  struct stat St {};
  L.NotRead = LastUser.KernelLink ||
              (LStatIn(LastUser.Folder, LastUser.Last, St) == 0 && S_ISFIFO(St.st_mode));
  if (L.NotRead) return;
  LastCall Call = ReadLastCall(LastUser);
  L.Is = Call.Is;
  L.OpenErr = Call.OpenErr;
  L.FailCode = Call.Fail.Code;
}

// The run's steps up to its display, in the run's order, each asked as the
// run asks it and nothing made: the data file stays locked throughout, as
// in the run.
void GatherSteps(CheckFacts& F, const ProgramRun& P) {
  DataFile D;
  F.Data.Opened = OpenDataFile(D, P.DataName, P.MadeAtOpen, true);
  Walked Output = WalkName(P.OutputName);
  Walked LastUser = WalkName(P.LastUserName);
  GatherDisplay(F, P, Output, D, LastUser);
  if (!F.Display.HoldsStatistics) GatherDataFile(F, P, D);
  GatherLastCaller(F, P, LastUser);
  LookAt(F.Data.File, D.Target, D.Folder, D.Last);
  LookAt(F.Display.File, Output.Target, Output.Folder, Output.Last);
  LetGoWalked(LastUser);
  LetGoWalked(Output);
  DropDataFile(D);
}

CheckFacts GatherFacts(const ProgramRun& P) {
  CheckFacts F;
  F.User = UserName();
  F.Umask = CurrentUmask();
  F.EnoughWords = P.EnoughWords;
  F.Usage = P.Usage;
  F.Slip = P.Slip;
  F.Data.File.Name = P.DataName;
  F.Display.File.Name = P.OutputName;
  F.LastCaller.File.Name = P.LastUserName;
  if (!P.EnoughWords) return F;
  F.IgnoredLockWait = IgnoredLockWait();
  if (P.Slip.empty()) GatherSteps(F, P);
  return F;
}

}  // namespace

CheckSaid CheckSays(const CheckFacts& F) {
  Checking C;
  if (!F.EnoughWords) {
    C.Stops("the after-call line names fewer than two files",
            "give the last-caller file and the display file, and the data file: " + F.Usage);
  } else {
    SaySettings(C, F);
    if (F.Slip.empty()) SaySteps(C, F);
  }
  CheckSaid Said;
  for (const Finding& Found : C.Found)
    Said.Lines.push_back(Label(Found.Is) + Found.What + ". Fix: " + Found.Fix + ".");
  const std::size_t Stopping = C.Count(Finding::Kind::Stops);
  if (Stopping > 0) {
    Said.Lines.push_back(std::to_string(Stopping) +
                         (Stopping == 1 ? " problem stops" : " problems stop") + " a run of " +
                         F.User + ": its call would not be counted, or not shown.");
    Said.Exit = kExitCheckFailed;
  } else if (C.Count(Finding::Kind::Shares) > 0) {
    Said.Lines.push_back("A run of " + F.User + " would count its call and write its display, "
                         "but another node's run would fail or lose its count: mend the above "
                         "for the other nodes.");
    Said.Exit = kExitCheckOthersFail;
  } else {
    Said.Lines.push_back("A run of " + F.User + " would count its call and write its display" +
                         (C.Found.empty() ? "; nothing to mend." : "; see the note above."));
  }
  return Said;
}

int CheckRun(const ProgramRun& P) {
  CheckSaid Said = CheckSays(GatherFacts(P));
  for (const std::string& Line : Said.Lines) ConsoleLine(Line);
  return Said.Exit;
}
