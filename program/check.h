// The setup check (--check): every step a run makes up to its save, tried
// as the user who runs it and changing nothing, so that an operator learns
// what would stop a node before a caller's count is lost.
//
// The check is two halves: gathering the facts of the setup (the walks,
// opens, locks and looks a run makes, as the user who runs it), and
// deciding what to say of them (CheckSays), which makes no system call and
// so is tried for every setup by any user.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "maximus/maximus.h"
#include "program/driver.h"

// Exit codes of a check: what would stop this run, and what would make
// another node's run fail or lose its count where this one would succeed.
inline constexpr int kExitCheckFailed = 14;
inline constexpr int kExitCheckOthersFail = 15;

// Goes through the steps of a run of P as the user who runs it, asking
// each what the run asks and making nothing: the words and the settings,
// the data file (walked, opened and locked as the run does, refused where
// it holds text, loaded, its save's way chosen), the display (refused over
// statistics, and whether CreateAnew could start it and its save's way),
// and the last-caller file (walked, and read unless it is a pipe or
// standard input).  Prints one line for each finding with its fix: what
// stops this run ("Problem"), what would stop or cost another node's run
// ("For the other nodes": the folder and file facts that no run of this
// user can try), and what the run only says ("Note").  0 when every node's
// run would count and show its call, kExitCheckFailed when this one would
// not, kExitCheckOthersFail when only another node's would not.
int CheckRun(const ProgramRun& P);

// What stands at a path, as the check looks at it.
struct Standing {
  bool Stands = false;
  mode_t Mode = 0;    // with the kind of file
  gid_t Gid = 0;
  std::string Group;  // the group's name, or its number where it has none
};

// A file of the run as the check finds it: where its name leads, and the
// modes and groups of it and of its folder that the words of a finding and
// the other nodes' needs are told from.
struct FileFacts {
  std::string Name;       // as the after-call line names it; "" for a standard stream
  std::string Target;     // where the walk of the name leads
  std::string Untrusted;  // a link on the way that another user planted
  Standing Walked;        // at Target as the run's walk reaches it, a link not followed
  Standing ByPath;        // at Target by its path: as the other nodes' runs find it
  Standing Folder;        // Target's folder by its path
  Standing FolderItself;  // Target's folder, a link there not followed
};

// The facts of a setup that decide what a check says.  A step the run
// would not reach (the data file after a display refused over statistics,
// the load of a file refused as text) leaves its facts as they start.
struct CheckFacts {
  std::string User;  // the running user's name, or number
  mode_t Umask = 0;

  // The words and the settings.
  bool EnoughWords = true;
  std::string Usage, Slip;
  std::string IgnoredLockWait;  // BBSGRAPH_LOCK_WAIT where the run ignores it

  struct DataFacts {
    FileFacts File;
    DataOpen Opened = DataOpen::Opened;
    bool MadeAtOpen = false;
    int Refusal = 0;              // Refused: why the open was refused
    bool FirstSaveRefused = false;  // Missing: the first save could make no file ...
    int FirstSaveErr = 0;         // ... for this reason
    int LockFailCode = 0;         // LockFailed: the run-time error
    bool HoldsText = false;
    Failure Load;                 // how the load went
    std::string LayoutSwitch;     // callstats's switch for the file's layout
    bool SaveRefused = false;     // the save's way foreseen: no way ...
    int SaveErr = 0;              // ... for this reason
    ProgramRun::Note Note;        // what the run says of its display
  } Data;

  struct DisplayFacts {
    FileFacts File;
    bool Trusted = true;           // its walk met no planted link
    bool HoldsStatistics = false;  // or is the data or last-caller file
    bool Exists = false;
    int Refusal = 0;  // why it could not be started or saved (0: it could)
  } Display;

  struct LastCallerFacts {
    FileFacts File;
    bool Trusted = true;
    bool NotRead = false;  // a pipe, or one of the system's own links: left for the run
    LastCall::Outcome Is = LastCall::Outcome::Read;
    int OpenErr = 0;
    int FailCode = 0;
  } LastCaller;
};

// What a check says: its lines, in order, and its exit code.
struct CheckSaid {
  std::vector<std::string> Lines;
  int Exit = 0;
};

// What the check says of a setup with these facts.
CheckSaid CheckSays(const CheckFacts& F);
