// What --check says for each setup, from the setup's facts alone: one row
// for each setup that tests/check_e2e_test.cc makes on a real board and
// checks as a node's user (where those rows bear the words out against the
// kernel, as root), and rows for the findings no board there makes.  No
// file is made and no user is needed: any user runs these.
#include "program/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace {

// The board's group, and the users of its nodes, as a check run by a
// node's user names them on a machine that has no names for them.
constexpr gid_t kGroup = 2000, kNodeAGroup = 1001, kNodeBGroup = 1002;

// Makes something that stands, its mode carrying the kind of file as well as the permission bits.
// Group 0 is named root and any other group goes by its number, which is why the expected lines
// read "group root" but "group 2000".
Standing At(mode_t Mode, gid_t Gid) {
  return Standing{true, Mode, Gid, Gid == 0 ? "root" : std::to_string(Gid)};
}
// Takes the permission bits alone and adds the kind. The modes are octal: 02775 is the setgid bit
// (02000) over rwxrwxr-x, and the finding's words show such a mode without its kind, as in "2755,
// group 2000".
Standing Folder(mode_t Mode, gid_t Gid = kGroup) { return At(S_IFDIR | Mode, Gid); }
// As for a folder, with the kind of a regular file; the group is the board's unless a row gives
// another.
Standing File(mode_t Mode, gid_t Gid = kGroup) { return At(S_IFREG | Mode, Gid); }

// A file in a folder of the board, with nothing under its name.
FileFacts In(const std::string& Name, Standing Dir) {
  // Walked and ByPath stay as they start, so nothing stands under the name until Put is called.
  FileFacts F;
  // The name leads straight to its target, so no link is on the way; a row that needs a planted
  // link fills in Untrusted itself.
  F.Name = F.Target = Name;
  // The folder looks the same by its path and with a link there not followed. A row about a linked
  // folder must change FolderItself afterwards.
  F.Folder = F.FolderItself = Dir;
  return F;
}

// What stands under the name, as the walk and the paths find it alike.
void Put(FileFacts& F, Standing What) { F.Walked = F.ByPath = What; }

// The README's board as node A finds it before the first call: its last
// caller's file read, the display and data files not there yet, in folders
// of the group with the setgid bit; umask 022.
CheckFacts Board(bool Branthol) {
  // The facts start as those of a run without trouble (enough words, names trusted, last caller
  // read), so only what differs from that is set here.
  CheckFacts F;
  F.User = "1001";
  // Takes the group's write bit from a new file: 0666 less 022 is 0644. The sound rows keep this
  // umask and expect no word of it, because their folders have the setgid bit; only rows without
  // that bit get the umask line.
  F.Umask = 022;
  F.Usage = Branthol ? "Usage: BRANTHOL <lastuser.bbs> <output_file> [datafile]"
                     : "Usage: CORVELIN <lastusxx.bbs> <output_file> [datafile]";
  // Root's folder with no write bit for its group would be reported for the display or the data
  // file. Here it brings no finding, since the last-caller file is only read.
  F.LastCaller.File = In("lastus01.bbs", Folder(0755, 0));
  // Group 1003 is neither the board's nor a node's, so the file is open to the nodes only through
  // the read bit for others. No row expects a word about that group.
  Put(F.LastCaller.File, File(0644, 1003));
  // Nothing is Put at the display, and its Refusal stays 0: the file is not there, but could be
  // made.
  F.Display.File = In(Branthol ? "misc/calls.bbs" : "misc/hours.bbs", Folder(02775));
  F.Data.File = In(Branthol ? "stats/branthol.dat" : "stats/corvelin.dat", Folder(02775));
  // Only one of the two programs makes its data file at the open. This decides whether a refused
  // first save is reported: compare the two rows that set FirstSaveRefused.
  F.Data.MadeAtOpen = Branthol;
  // Replaces the starting value, Opened. A missing data file is the state before a first call and
  // brings no finding by itself.
  F.Data.Opened = DataOpen::Missing;
  // Goes into the repair command of a failed load: "callstats repair --day" or "callstats repair
  // --time".
  F.Data.LayoutSwitch = Branthol ? "--day" : "--time";
  return F;
}

// The data file standing, node A's and the group's, loaded.
void DataStands(CheckFacts& F, mode_t Mode = 0664, gid_t Gid = kGroup) {
  // Undoes the Missing that Board set. A row that wants another outcome of the open, such as
  // LockFailed, must set it after this call, or it would be overwritten here.
  F.Data.Opened = DataOpen::Opened;
  Put(F.Data.File, File(Mode, Gid));
}

// The closing line where exactly one "Problem" stands. Lines "For the other nodes" and notes are
// not counted in it, so a row with one problem and three such lines still ends with this.
const std::string kOneStops =
    "1 problem stops a run of 1001: its call would not be counted, or not shown.";
// The closing line of exit 15: this run meets no problem, but at least one line "For the other
// nodes" comes before it.
const std::string kOthersFail =
    "A run of 1001 would count its call and write its display, but another node's run would "
    "fail or lose its count: mend the above for the other nodes.";
// The whole answer for a sound setup, so a row expecting only this also proves that no other
// finding slipped in.
const std::string kSound =
    "A run of 1001 would count its call and write its display; nothing to mend.";
// Still exit 0: a note changes the closing words, not the exit code.
const std::string kNoted =
    "A run of 1001 would count its call and write its display; see the note above.";
// A finding names the file in capitals, while a command in a fix keeps the name as it was typed,
// because the shell and the file system tell the cases apart.
const std::string kLink =
    "Problem: the last-caller file `LASTUS01.BBS' leads through `LASTUS01.BBS', a link another "
    "user planted. Fix: remove the link, and name the board's own file.";
// Said of the folder alone, whatever the umask: the row with umask 002 expects this line without
// the umask line after it.
const std::string kNoSetgid =
    "For the other nodes: the data folder `STATS' has no setgid bit: a file a node makes there "
    "gets that node's own group. Fix: chmod g+s stats.";
// The words in brackets explain run-time error 100. The place, LoadStats, comes from the row's
// Failure and the switch from Board, so both must fit the program that the row picks.
const std::string kEndsTooSoon =
    "Problem: the data file `STATS/BRANTHOL.DAT' does not load: the run would end with run-time "
    "error 100 at LoadStats (it ends too soon). Fix: callstats repair --day stats/branthol.dat "
    "(where it mends nothing, move the file away to start counting anew).";
const std::string kTimeEndsTooSoon =
    "Problem: the data file `STATS/CORVELIN.DAT' does not load: the run would end with run-time "
    "error 100 at LoadCalls (it ends too soon). Fix: callstats repair --time stats/corvelin.dat "
    "(where it mends nothing, move the file away to start counting anew).";
// Names the display's path as the data file, as happens when the data slot of the after-call line
// is given the display's name.
const std::string kTextInTheDataSlot =
    "Problem: the data file `MISC/CALLS.BBS' holds text, not statistics (no NUL byte among its "
    "first 196 bytes): the run would refuse it. Fix: check the order of the names on the "
    "after-call line: last-caller file, display file, data file.";

// One setup: which program's board to start from, what to change in its facts, and the exact exit
// code and lines expected.
struct BoardSetup {
  const char* Name;
  bool Branthol;
  // Gets the facts fresh from Board, so it states only what differs and no row can affect another.
  std::function<void(CheckFacts&)> Spoil;  // the README's board, spoilt so
  int Exit;
  // Everything that is said, in order and with the closing line. A finding too many fails the row
  // just as a missing one does.
  std::vector<std::string> Lines;
};

// Changes nothing, for the rows that take the board as it is. An empty std::function would throw
// when called, so such rows need this one.
void Sound(CheckFacts&) {}

// To add a finding, add a row. Rows that check the same step often differ in a single fact, which
// shows what that fact changes in the words.
const BoardSetup kSetups[] = {
    // The rows of Check.EachSetupIsCheckedThenRun, in its order.
    {"a killed save's temporary file stays for the next run to clear", true,
     [](CheckFacts& F) { DataStands(F); }, 0, {kSound}},
    {"a setting ignored: said, not a stop", true,
     [](CheckFacts& F) { F.IgnoredLockWait = "1.5"; }, 0,
     {"Note: BBSGRAPH_LOCK_WAIT `1.5' is ignored (a run waits 60 seconds). Fix: set a whole "
      "number of seconds from 0 to 86400, or unset it.",
      kNoted}},
    {"a lock wait that is no number: the run says so and counts", false,
     [](CheckFacts& F) {
       // The same note as for "1.5" is expected with the data file standing: the note does not
       // depend on whether this is a first run.
       F.IgnoredLockWait = "abc";
       DataStands(F);
     },
     0,
     {"Note: BBSGRAPH_LOCK_WAIT `abc' is ignored (a run waits 60 seconds). Fix: set a whole "
      "number of seconds from 0 to 86400, or unset it.",
      kNoted}},
    {"a slip in a switch", true,
     [](CheckFacts& F) {
       // The slip ends in "!", but the expected finding ends it with "." before its fix, so the
       // text is fitted into the line rather than copied whole.
       F.Slip = "Unknown switch `/DAY:15': the switches are /COMPRESSED and /DAYS:n!";
     },
     14,
     {"Problem: Unknown switch `/DAY:15': the switches are /COMPRESSED and /DAYS:n. Fix: correct "
      "the switch on the after-call line.",
      kOneStops}},
    {"fewer than two files", true, [](CheckFacts& F) { F.EnoughWords = false; }, 14,
     {"Problem: the after-call line names fewer than two files. Fix: give the last-caller file "
      "and the display file, and the data file: Usage: BRANTHOL <lastuser.bbs> <output_file> "
      "[datafile].",
      kOneStops}},
    {"a missing last-caller file", true,
     [](CheckFacts& F) {
       F.LastCaller.Is = LastCall::Outcome::CannotOpen;
       // ENOENT gets words of its own about the first call, where EACCES below gets the system's
       // "Permission denied" and the advice to let the user read the file.
       F.LastCaller.OpenErr = ENOENT;
     },
     14,
     {"Problem: the last-caller file `LASTUS01.BBS' does not exist (the board writes it when a "
      "caller logs on to this node: before the first call it is not there yet). Fix: name the "
      "file the board writes for this node (lastusNN.bbs in the board's folder; lastuser.bbs on "
      "a single node), and check again after a call.",
      kOneStops}},
    {"a last-caller file of no layout the board writes", true,
     [](CheckFacts& F) { F.LastCaller.Is = LastCall::Outcome::Invalid; }, 14,
     {"Problem: the last-caller file `LASTUS01.BBS' holds less than the record it states, or a "
      "record that ends before the call's moment: no layout the board writes. Fix: name the "
      "board's own last-caller file (lastusNN.bbs), not another file.",
      kOneStops}},
    {"names swapped: the display over the data file", true,
     [](CheckFacts& F) {
       // Swapping the whole facts swaps names and folders together: the display is now
       // stats/branthol.dat and the data file misc/calls.bbs. The Put must follow the swap, or the
       // file would stand in the data slot.
       std::swap(F.Display.File, F.Data.File);
       Put(F.Display.File, File(0664));
       // The only fact that refuses this display, since its Refusal stays 0. The data file keeps
       // Board's Missing, so one problem is expected and not two.
       F.Display.HoldsStatistics = true;
     },
     14,
     {"Problem: the display file `STATS/BRANTHOL.DAT' holds call statistics, or is the data or "
      "last-caller file: the run would refuse it. Fix: check the order of the names on the "
      "after-call line: last-caller file, display file, data file.",
      kOneStops}},
    {"a display file in the data slot, on a first run", false,
     [](CheckFacts& F) {
       // In builds the facts anew with nothing standing, so DataStands has to come after it.
       F.Data.File = In("misc/calls.bbs", Folder(02775));
       DataStands(F);
       // Text is refused before any load, so Load stays as it starts and no repair is advised for
       // a file that is not statistics.
       F.Data.HoldsText = true;
     },
     14, {kTextInTheDataSlot, kOneStops}},
    {"a data file of day records and 7 bytes more", true,
     [](CheckFacts& F) {
       DataStands(F);
       // The facts hold no file size. The 7 bytes too many here and the 21-byte file in the next
       // row both come down to a load that failed with error 100, and so give the same line.
       F.Data.Load = Failure{100, "LoadStats", false};
     },
     14, {kEndsTooSoon, kOneStops}},
    {"a 21-byte calls-per-day file", true,
     [](CheckFacts& F) {
       DataStands(F);
       F.Data.Load = Failure{100, "LoadStats", false};
     },
     14, {kEndsTooSoon, kOneStops}},
    {"a 50-byte calls-by-time file", false,
     [](CheckFacts& F) {
       DataStands(F);
       F.Data.Load = Failure{100, "LoadCalls", false};
     },
     14, {kTimeEndsTooSoon, kOneStops}},
    {"an empty calls-by-time file", false,
     [](CheckFacts& F) {
       DataStands(F);
       // An empty file is not taken for a missing one: it stands, its load fails, and the exit is
       // 14, where a missing file gives 0.
       F.Data.Load = Failure{100, "LoadCalls", false};
     },
     14, {kTimeEndsTooSoon, kOneStops}},
    {"the display is a folder", true,
     [](CheckFacts& F) {
       // The mode is that of the folder standing in the display's place. It has no setgid bit, yet
       // no setgid line is expected: that line is about the folder holding the display, which is
       // still 02775.
       Put(F.Display.File, Folder(0775));
       F.Display.Exists = true;
       F.Display.Refusal = EISDIR;
     },
     14,
     {"Problem: the display file `MISC/CALLS.BBS' is a folder. Fix: name a file, or remove the "
      "folder.",
      kOneStops}},
    {"the display is a pipe that nobody reads", true,
     [](CheckFacts& F) {
       Put(F.Display.File, At(S_IFIFO | 0666, kGroup));
       F.Display.Exists = true;
       // ENXIO is what a non-blocking open for writing gives on a pipe without a reader. It gets
       // its own words, because changing modes would not help.
       F.Display.Refusal = ENXIO;
     },
     14,
     {"Problem: the display file `MISC/CALLS.BBS' is a pipe that nobody reads. Fix: name a file, "
      "or start the pipe's reader before the after-call step.",
      kOneStops}},
    {"a display file without write bits in a writable folder", false,
     [](CheckFacts& F) {
       // With 0444 the group can read but not write, so two lines come of one file: a problem for
       // this run, and a line for the other nodes. The exit is 14, not 15, as this run's own
       // problem decides it.
       Put(F.Display.File, File(0444));
       F.Display.Exists = true;
       F.Display.Refusal = EACCES;
     },
     14,
     {"Problem: the display file `MISC/HOURS.BBS' (0444, group 2000) cannot be written by 1001: "
      "Permission denied. Fix: chgrp 2000 misc/hours.bbs; chmod g+rw misc/hours.bbs, with 1001 "
      "in 2000 (and chattr -i misc/hours.bbs where lsattr shows an i).",
      "For the other nodes: the display file `MISC/HOURS.BBS' (0444, group 2000) is not readable "
      "and writable by its group: the other nodes cannot update it. Fix: chmod g+rw "
      "misc/hours.bbs.",
      kOneStops}},
    {"an immutable display file", true,
     [](CheckFacts& F) {
       Put(F.Display.File, File(0664));
       F.Display.Exists = true;
       // The mode 0664 already serves the group, so nothing is said for the other nodes. EPERM is
       // what Linux gives for an immutable file, which the chattr part of the fix covers.
       F.Display.Refusal = EPERM;
     },
     14,
     {"Problem: the display file `MISC/CALLS.BBS' (0664, group 2000) cannot be written by 1001: "
      "Operation not permitted. Fix: chgrp 2000 misc/calls.bbs; chmod g+rw misc/calls.bbs, with "
      "1001 in 2000 (and chattr -i misc/calls.bbs where lsattr shows an i).",
      kOneStops}},
    {"another run holds the lock", false,
     [](CheckFacts& F) {
       // The data file is Put directly because the open did not succeed; the group can write it,
       // so only the lock is reported.
       Put(F.Data.File, File(0664));
       F.Data.Opened = DataOpen::StayedLocked;
     },
     14,
     {"Problem: another run held the data file `STATS/CORVELIN.DAT''s lock for the whole wait. "
      "Fix: look for a stopped or hung node: fuser -v stats/corvelin.dat.",
      kOneStops}},
    {"the display folder the README once left root's", true,
     [](CheckFacts& F) {
       // One folder brings four lines: this user cannot write it, its group cannot, it has no
       // setgid bit, and the umask then matters (0666 less 022 is 0644). The fix says GROUP, since
       // root's group is not one to name for the nodes.
       F.Display.File = In("misc/calls.bbs", Folder(0755, 0));
       F.Display.Refusal = EACCES;
     },
     14,
     {"Problem: the display folder `MISC' (0755, group root) is not writable by 1001, so "
      "`MISC/CALLS.BBS' cannot be made. Fix: chgrp GROUP misc; chmod 2775 misc, with 1001 in "
      "GROUP (lsattr -d misc shows an a or i that refuses it too).",
      "For the other nodes: the display folder `MISC' (0755, group root) is not writable by its "
      "group: other nodes cannot make `MISC/CALLS.BBS' there. Fix: chmod g+w misc, with every "
      "node user in group root.",
      "For the other nodes: the display folder `MISC' has no setgid bit: a file a node makes "
      "there gets that node's own group. Fix: chmod g+s misc.",
      "For the other nodes: this umask (0022) takes the group's read or write from every file a "
      "run makes in `MISC'. Fix: umask 002 in the after-call step, or chmod g+s misc.",
      kOneStops}},
    {"a data file another node made under umask 022", true,
     [](CheckFacts& F) {
       // The fix names 2000, the group of the setgid folder, not the file's own 1002. The file is
       // both unwritable by its group and of the wrong group, but only the mode is told for the
       // other nodes; the wrong group has its own line when the mode is 0664.
       Put(F.Data.File, File(0644, kNodeBGroup));
       F.Data.Opened = DataOpen::Refused;
       F.Data.Refusal = EACCES;
     },
     14,
     {"Problem: the data file `STATS/BRANTHOL.DAT' (0644, group 1002) cannot be written by 1001: "
      "Permission denied. Fix: chgrp 2000 stats/branthol.dat; chmod g+rw stats/branthol.dat, "
      "with 1001 in 2000.",
      "For the other nodes: the data file `STATS/BRANTHOL.DAT' (0644, group 1002) is not "
      "readable and writable by its group: the other nodes cannot update it. Fix: chmod g+rw "
      "stats/branthol.dat.",
      kOneStops}},
    {"a last-caller file the node may not read", true,
     [](CheckFacts& F) {
       F.LastCaller.Is = LastCall::Outcome::CannotOpen;
       F.LastCaller.OpenErr = EACCES;
     },
     14,
     {"Problem: the last-caller file `LASTUS01.BBS' cannot be read by 1001: Permission denied. "
      "Fix: let the node's user read it: chgrp GROUP FILE; chmod g+r FILE.",
      kOneStops}},
    {"a last-caller file behind another user's link", true,
     [](CheckFacts& F) {
       // Is stays at Read, which shows that the planted link alone is enough for a problem.
       F.LastCaller.Trusted = false;
       F.LastCaller.File.Untrusted = "lastus01.bbs";
     },
     14, {kLink, kOneStops}},
    {"a last-caller file that is another user's link to a pipe", true,
     [](CheckFacts& F) {
       F.LastCaller.Trusted = false;
       F.LastCaller.File.Untrusted = "lastus01.bbs";
       // NotRead would leave a pipe to the run without a word, but the link is still reported:
       // trust is decided before the question of reading.
       F.LastCaller.NotRead = true;
     },
     14, {kLink, kOneStops}},
    {"the same for the calls-by-time program", false,
     [](CheckFacts& F) {
       F.LastCaller.Trusted = false;
       F.LastCaller.File.Untrusted = "lastus01.bbs";
       F.LastCaller.NotRead = true;
     },
     14, {kLink, kOneStops}},
    {"another node's 0644 display in a sticky display folder", true,
     [](CheckFacts& F) {
       // 03775 is the setgid bit, the sticky bit and 0775. In a sticky folder a user cannot
       // replace another user's file even where the group may write the folder, so a file of 0644
       // cannot be saved either way.
       F.Display.File = In("misc/calls.bbs", Folder(03775));
       Put(F.Display.File, File(0644));
       F.Display.Exists = true;
       F.Display.Refusal = EACCES;
     },
     14,
     {"Problem: the display file `MISC/CALLS.BBS' (0644, group 2000) cannot be written by 1001: "
      "Permission denied. Fix: chgrp 2000 misc/calls.bbs; chmod g+rw misc/calls.bbs, with 1001 "
      "in 2000 (and chattr -i misc/calls.bbs where lsattr shows an i).",
      "For the other nodes: the display file `MISC/CALLS.BBS' (0644, group 2000) is not readable "
      "and writable by its group: the other nodes cannot update it. Fix: chmod g+rw "
      "misc/calls.bbs.",
      kOneStops}},
    {"a data file the group cannot write", true, [](CheckFacts& F) { DataStands(F, 0644); }, 15,
     {"For the other nodes: the data file `STATS/BRANTHOL.DAT' (0644, group 2000) is not "
      "readable and writable by its group: the other nodes cannot update it. Fix: chmod g+rw "
      "stats/branthol.dat.",
      kOthersFail}},
    {"a folder without the setgid bit, umask 022", true,
     [](CheckFacts& F) { F.Data.File = In("stats/branthol.dat", Folder(0775)); }, 15,
     {kNoSetgid,
      "For the other nodes: this umask (0022) takes the group's read or write from every file a "
      "run makes in `STATS'. Fix: umask 002 in the after-call step, or chmod g+s stats.",
      kOthersFail}},
    {"a folder without the setgid bit, umask 002", false,
     [](CheckFacts& F) {
       // 0666 less 002 is 0664, which keeps the group's write bit. The umask line goes, but the
       // missing setgid bit is still told, since new files would get the node's own group.
       F.Umask = 002;
       F.Data.File = In("stats/corvelin.dat", Folder(0775));
     },
     15, {kNoSetgid, kOthersFail}},
    {"a folder the group cannot write: a first run of another node fails", true,
     [](CheckFacts& F) { F.Data.File = In("stats/branthol.dat", Folder(02755)); }, 15,
     {"For the other nodes: the data folder `STATS' (2755, group 2000) is not writable by its "
      "group: other nodes cannot make `STATS/BRANTHOL.DAT' there. Fix: chmod g+w stats, with "
      "every node user in group 2000.",
      kOthersFail}},
    {"a data file of a node's own group in the board's folder", false,
     [](CheckFacts& F) { DataStands(F, 0664, kNodeAGroup); }, 15,
     {"For the other nodes: the data file `STATS/CORVELIN.DAT' (0664, group 1001) is not of its "
      "folder's group, 2000: the other nodes cannot update it. Fix: chgrp 2000 "
      "stats/corvelin.dat.",
      kOthersFail}},

    // Check.ABoardSetUpAsTheReadmeSaysIsSound, and node B on the same board.
    {"the README's board, before the first call", true, Sound, 0, {kSound}},
    {"the README's board, for the calls-by-time program", false, Sound, 0, {kSound}},
    {"the README's board as node B", false, [](CheckFacts& F) { F.User = "1002"; }, 0,
     {"A run of 1002 would count its call and write its display; nothing to mend."}},

    // Findings that no board of the end-to-end tests makes.
    {"two problems", true,
     [](CheckFacts& F) {
       F.LastCaller.Is = LastCall::Outcome::Invalid;
       // An empty Standing is a folder that does not exist, so the fix begins with mkdir.
       F.Display.File = In("misc/calls.bbs", Standing{});
       // The display's line comes before the last caller's, although this row sets the last caller
       // first: the order of lines is that of the check, not of the facts.
       F.Display.Refusal = ENOENT;
     },
     14,
     {"Problem: the display folder `MISC' does not exist, so `MISC/CALLS.BBS' cannot be made. "
      "Fix: mkdir -p misc; chgrp GROUP misc; chmod 2775 misc.",
      "Problem: the last-caller file `LASTUS01.BBS' holds less than the record it states, or a "
      "record that ends before the call's moment: no layout the board writes. Fix: name the "
      "board's own last-caller file (lastusNN.bbs), not another file.",
      "2 problems stop a run of 1001: its call would not be counted, or not shown."}},
    {"a slip hides every other step", false,
     [](CheckFacts& F) {
       F.Slip = "Unknown switch `/X': CORVELIN takes no switches!";
       // The note about the setting is still given after a slip, while the invalid last-caller
       // file below is not mentioned, because the run would stop at its words before reading it.
       F.IgnoredLockWait = "x";
       F.LastCaller.Is = LastCall::Outcome::Invalid;
     },
     14,
     {"Problem: Unknown switch `/X': CORVELIN takes no switches. Fix: correct the switch on the "
      "after-call line.",
      "Note: BBSGRAPH_LOCK_WAIT `x' is ignored (a run waits 60 seconds). Fix: set a whole "
      "number of seconds from 0 to 86400, or unset it.",
      kOneStops}},
    {"a first save of the calls-by-time program refused its folder", false,
     [](CheckFacts& F) {
       // 02755 keeps the setgid bit, so neither the setgid nor the umask line appears; only the
       // missing write access is told, once for this user and once for the group.
       F.Data.File = In("stats/corvelin.dat", Folder(02755, 0));
       // Counts here because this program does not make its data file at the open: the first save
       // is where a folder that refuses it is met.
       F.Data.FirstSaveRefused = true;
       F.Data.FirstSaveErr = EACCES;
     },
     14,
     {"Problem: the data folder `STATS' (2755, group root) is not writable by 1001, so "
      "`STATS/CORVELIN.DAT' cannot be made. Fix: chgrp GROUP stats; chmod 2775 stats, with 1001 "
      "in GROUP (lsattr -d stats shows an a or i that refuses it too).",
      "For the other nodes: the data folder `STATS' (2755, group root) is not writable by its "
      "group: other nodes cannot make `STATS/CORVELIN.DAT' there. Fix: chmod g+w stats, with "
      "every node user in group root.",
      kOneStops}},
    {"a program that makes its data file at the open leaves that to the open", true,
     [](CheckFacts& F) {
       // The same two facts as in the calls-by-time row above, but MadeAtOpen is true, so they are
       // passed over and the setup is sound.
       F.Data.FirstSaveRefused = true;
       F.Data.FirstSaveErr = EACCES;
     },
     0, {kSound}},
    {"the data folder refuses the making at the open", true,
     [](CheckFacts& F) {
       F.Data.File = In("stats/branthol.dat", Folder(02775));
       // The folder still stands by its path, so it is not reported as missing.
       F.Data.File.FolderItself = Standing{};  // a link to the folder, not looked through
       F.Data.Opened = DataOpen::Refused;
       // With nothing standing at the file, the refusal is told of the making and the folder.
       // EROFS sends the operator to the file system, not to chgrp and chmod, which could not mend
       // it.
       F.Data.Refusal = EROFS;
     },
     14,
     {"Problem: the data folder `STATS': `STATS/BRANTHOL.DAT' cannot be made there: Read-only "
      "file system. Fix: look at the file system that holds it.",
      kOneStops}},
    {"a data file that is a folder", true,
     [](CheckFacts& F) {
       // The kind is judged before the permissions, so the refusal is not told as "cannot be
       // written".
       Put(F.Data.File, Folder(02775));
       F.Data.Opened = DataOpen::Refused;
       F.Data.Refusal = EISDIR;
     },
     14,
     {"Problem: the data file `STATS/BRANTHOL.DAT' is not a regular file. Fix: name a file, not "
      "that.",
      kOneStops}},
    {"a data file refused in a folder without the setgid bit", true,
     [](CheckFacts& F) {
       // Without the setgid bit the folder's group is not offered as the right one, so the fix
       // says GROUP where the setgid rows say 2000. The standing file's mode is told for the other
       // nodes, and the folder's missing bit is not.
       F.Data.File = In("stats/branthol.dat", Folder(0775));
       Put(F.Data.File, File(0640, kNodeBGroup));
       F.Data.Opened = DataOpen::Refused;
       F.Data.Refusal = EACCES;
     },
     14,
     {"Problem: the data file `STATS/BRANTHOL.DAT' (0640, group 1002) cannot be written by 1001: "
      "Permission denied. Fix: chgrp GROUP stats/branthol.dat; chmod g+rw stats/branthol.dat, "
      "with 1001 in GROUP.",
      "For the other nodes: the data file `STATS/BRANTHOL.DAT' (0640, group 1002) is not "
      "readable and writable by its group: the other nodes cannot update it. Fix: chmod g+rw "
      "stats/branthol.dat.",
      kOneStops}},
    {"a data file behind another user's link: no word of its folder", true,
     [](CheckFacts& F) {
       // Root's 0755 folder would bring lines of its own, as in the display row above. Behind an
       // untrusted link it may not be the board's folder at all, so nothing is said of it.
       F.Data.File = In("stats/branthol.dat", Folder(0755, 0));
       F.Data.Opened = DataOpen::Untrusted;
       F.Data.File.Untrusted = "stats";
     },
     14,
     {"Problem: the data file `STATS/BRANTHOL.DAT' leads through `STATS', a link another user "
      "planted. Fix: remove the link, and name the data file itself.",
      kOneStops}},
    {"a lock the system fails", false,
     [](CheckFacts& F) {
       DataStands(F);
       // Set after DataStands, which leaves Opened at success. The code below goes into the line
       // as a run-time error number, not as the system's words.
       F.Data.Opened = DataOpen::LockFailed;
       F.Data.LockFailCode = 5;
     },
     14,
     {"Problem: the system failed the lock of the data file `STATS/CORVELIN.DAT': run-time "
      "error 5. Fix: look at the file system that holds it.",
      kOneStops}},
    {"a save with no way", true,
     [](CheckFacts& F) {
       DataStands(F);
       // The file opened and loaded, and only the save is foreseen to fail: the call would be lost
       // at the last step, so this is a problem and not a note.
       F.Data.SaveRefused = true;
       F.Data.SaveErr = EROFS;
     },
     14,
     {"Problem: the data file `STATS/BRANTHOL.DAT' cannot be saved: Read-only file system. Fix: "
      "look at the file system that holds it.",
      kOneStops}},
    {"a display too long for a screen", true,
     [](CheckFacts& F) {
       DataStands(F);
       // What to say, then how to mend it; the check adds "Fix:" and the full stops. A graph too
       // long is still counted and shown, so the exit is 0.
       F.Data.Note = {"the graph would not stand whole on one screen", "add /COMPRESSED"};
     },
     0, {"Note: the graph would not stand whole on one screen. Fix: add /COMPRESSED.", kNoted}},
    {"a display behind another user's link: no word of its folder", true,
     [](CheckFacts& F) {
       F.Display.File = In("misc/calls.bbs", Folder(0755, 0));
       F.Display.File.Untrusted = "misc";
       F.Display.Trusted = false;
       // The link's finding takes the place of this refusal: one line for the display, without the
       // system's words for ELOOP.
       F.Display.Refusal = ELOOP;
     },
     14,
     {"Problem: the display file `MISC/CALLS.BBS' leads through `MISC', a link another user "
      "planted. Fix: remove the link, and name the display file itself.",
      kOneStops}},
    {"a display on a read-only file system", true,
     [](CheckFacts& F) {
       Put(F.Display.File, File(0664));
       F.Display.Exists = true;
       // The file's 0664 is in order, so the fix is to name another file rather than to change
       // modes, unlike the EACCES and EPERM rows.
       F.Display.Refusal = EROFS;
     },
     14,
     {"Problem: the display file `MISC/CALLS.BBS' cannot be opened for writing: Read-only file "
      "system. Fix: name a file the run can write.",
      kOneStops}},
    {"the display on standard output: nothing said of it", true,
     [](CheckFacts& F) {
       // An empty name is a standard stream, so neither root's folder nor the refusal set below
       // concerns a file the run would make.
       F.Display.File = In("", Folder(0755, 0));
       F.Display.Refusal = EACCES;
     },
     0, {kSound}},
    {"the last caller on standard input: nothing said of it", false,
     [](CheckFacts& F) {
       // Emptying the name is enough to silence the failed open set below; the target and folder
       // may stay as Board left them.
       F.LastCaller.File.Name = "";
       F.LastCaller.Is = LastCall::Outcome::CannotOpen;
     },
     0, {kSound}},
    {"a last-caller pipe is left for the run", true,
     [](CheckFacts& F) {
       F.LastCaller.NotRead = true;
       // Set to show that it is not looked at: with NotRead the file was left alone, so its
       // outcome says nothing about the run.
       F.LastCaller.Is = LastCall::Outcome::CannotOpen;
     },
     0, {kSound}},
    {"a last-caller file that is a folder", true,
     [](CheckFacts& F) {
       F.LastCaller.Is = LastCall::Outcome::CannotOpen;
       // Told as "a folder" rather than in the system's words, yet with the same fix as a file
       // that may not be read.
       F.LastCaller.OpenErr = EISDIR;
     },
     14,
     {"Problem: the last-caller file `LASTUS01.BBS' cannot be read by 1001: a folder. Fix: let "
      "the node's user read it: chgrp GROUP FILE; chmod g+r FILE.",
      kOneStops}},
    {"a last-caller file under 240 bytes", true,
     [](CheckFacts& F) {
       F.LastCaller.Is = LastCall::Outcome::Failed;
       // Failed carries a run-time error, where Invalid means a record was read and fits no
       // layout. The two have separate lines, and the words about 240 bytes belong to error 100.
       F.LastCaller.FailCode = 100;
     },
     14,
     {"Problem: the last-caller file `LASTUS01.BBS' could not be read: run-time error 100 (under "
      "240 bytes). Fix: name the board's own last-caller file (lastusNN.bbs).",
      kOneStops}},
    {"a data file that is no regular file, in a folder without the setgid bit", true,
     [](CheckFacts& F) {
       F.Data.File = In("stats/branthol.dat", Folder(0775));
       // A pipe in the data slot gets no line about its 0644 or its group, as it must go anyway.
       // The folder's own findings are then told, unlike in the row with a regular file of 0640.
       Put(F.Data.File, At(S_IFIFO | 0644, kNodeBGroup));
       F.Data.Opened = DataOpen::Refused;
       F.Data.Refusal = EINVAL;
     },
     14,
     {"Problem: the data file `STATS/BRANTHOL.DAT' is not a regular file. Fix: name a file, not "
      "that.",
      kNoSetgid,
      "For the other nodes: this umask (0022) takes the group's read or write from every file a "
      "run makes in `STATS'. Fix: umask 002 in the after-call step, or chmod g+s stats.",
      kOneStops}},
};

// Runs each row by itself: the facts of a fresh board, the row's changes, then one call whose exit
// code and lines are compared with the row's.
TEST(CheckSays, EachSetup) {
  for (const BoardSetup& S : kSetups) {
    // Adds the row's name to a failure's message, since the checks below are on the same lines for
    // each row.
    SCOPED_TRACE(S.Name);
    CheckFacts F = Board(S.Branthol);
    S.Spoil(F);
    CheckSaid Said = CheckSays(F);
    // EXPECT and not ASSERT, so a wrong exit code still lets the lines be compared and the later
    // rows run.
    EXPECT_EQ(Said.Exit, S.Exit);
    EXPECT_EQ(Said.Lines, S.Lines);
  }
}

}  // namespace
