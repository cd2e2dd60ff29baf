// callstats: looks into the two programs' statistics files, checks and
// mends them, and carries their figures to and from CSV.  What crosses the
// files of the tool: its exit codes, the layouts, dates as text, and the
// subcommands.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "strman/calendar.h"
#include "tools/usage.h"

inline constexpr int kExitDone = 0;      // done; check found the file clean
inline constexpr int kExitProblems = 1;  // problems found, not mended, or a CSV row refused
inline constexpr int kExitUsage = kExitCommandLine;  // a wrong command line
inline constexpr int kExitFile = 3;      // a file could not be read or written
inline constexpr int kExitOutOfMemory = kErrOutOfMemory;  // as the programs number it

enum class Layout { Unknown, Day, Time };

// The layout of the file Path of Size bytes: as asked (--day, --time); else
// by its name, where it holds BRANTHOL or CORVELIN in any letter case, so
// that a damaged file is still told; else by its length: exactly 196 bytes
// one calls-by-time block, a multiple of 20 bytes day records.  Unknown
// otherwise.
Layout LayoutOf(const std::string& Path, std::size_t Size, Layout Asked);

// The programs' own mark of statistics: a NUL byte among the first 196
// bytes.  A file that holds bytes but none of them is text, a display file
// most likely: true, after saying so on standard error.
bool RefusedAsText(const std::string& Path, const std::string& Bytes);

// Reads Path and settles its layout, as every command that reads a file
// does; -1, or the exit code after a message where it cannot (text, a
// layout nothing tells, a block cut short).  A partial record at the end is
// said to be left out, unless KeepsRest.
int LoadStatsFile(const std::string& Path, Layout Asked, std::string& Bytes, Layout& L,
                  bool KeepsRest = false);

// Prints to standard error that a file's layout cannot be told, and which
// options tell it; returns the exit code (problems found, not a wrong
// command line).
int UnknownLayout(const std::string& Path, std::size_t Size);

// How many problems check finds in Bytes read as L.
std::size_t ProblemCount(const std::string& Bytes, Layout L);

// Refuses to add calls to a file in which check finds problems, saying so
// on standard error: kExitProblems, or -1 where Bytes read as L has none.
int RefusedAsDamaged(const std::string& Path, const std::string& Bytes, Layout L);

// "1 day", "2 days": a count with its noun as English has it.
std::string Counted(std::size_t N, const std::string& Noun);

// Reads the export's CSV back into the bytes of a data file; "" when every
// row is good, else what is wrong with the first row that is not (its line
// number first).  A row is good when check would find the record clean: a
// date that exists, counts in range, no time half in a day record.  With
// Raw every value that a file can hold is taken, so that what export wrote
// of a damaged file comes back byte for byte: link slots of another
// program's (a "link" column) and the bytes after the last whole record or
// after the block (a last row "rest", the bytes in hex) too.
std::string FromCsv(const std::string& Csv, Layout L, bool Raw, std::string& Bytes);

// What callstats export writes of Bytes read as L: CSV (every byte of the
// file comes back through FromCsv with Raw), or JSON.
std::string ExportText(const std::string& Bytes, Layout L, bool Json);

// Reads a whole file, as the programs open what they read: a symbolic link
// is followed, in the last part or a folder on the way, only where the
// trusting walk follows it (platform/walk.h).  False with the reason in
// Error: the link another user planted (UntrustedLink), or the system's.
// St, where given, gets the status of the file read.
bool ReadWhole(const std::string& Path, std::string& Bytes, std::string& Error,
               struct stat* St = nullptr);

// "not following link LINK: it belongs to another user": what every command
// says of a name that leads through a link another user planted.
std::string UntrustedLink(const std::string& Link);

// A DOS packed date/time as ISO 8601: "YYYY-MM-DD", and "THH:MM:SS" after it
// when WithTime is set or the time half is not 0.
std::string IsoDate(std::uint32_t Packed, bool WithTime);

// The reverse.  Every field is taken as far as the packed form can hold it
// (a month to 15, a day to 31, an hour to 31, a minute to 63, an even second
// to 62), so that whatever a file holds comes back.  False for other text.
bool ParseIsoDate(const std::string& Text, std::uint32_t& Packed);

// The half hour K as "HH:MM" of its first and last minute.
std::string SlotFrom(int K);
std::string SlotTo(int K);

struct DataFile;
struct FolderSync;

// Writes the bytes loaded into D, as yet unchanged, to the first free name
// of Path.bak, Path.bak.1, Path.bak.2 and on beside the name Path (in its
// folder, walked as the programs walk a name), shortened where the folder
// takes no name that long (BackupNameFor); Written is the name written,
// which is durable once Syncs is synced.  An earlier backup is never
// replaced.  What appears at the name meanwhile (a link planted) is
// replaced, never written through.  The backup is saved as every file is
// (StartSave): where no new file can be saved (an append-only folder) no
// backup is made.  False, with a message, when it cannot.
bool KeepBackup(const DataFile& D, const std::string& Path, FolderSync& Syncs,
                std::string& Written);

// Says that D's name leads through a link another user planted; returns
// the exit code.
int UntrustedLinkError(const DataFile& D);

enum class DataOpen;

// Locks and opens Path to be written, as the programs open their data file
// (Opened says whether one stood there); -1, or the exit code after a
// message where it cannot be.
int OpenForWriting(DataFile& D, const std::string& Path, DataOpen& Opened);

// Says that Path stayed locked by another run for the whole wait; returns
// the exit code.
int StayedLockedError(const std::string& Path);

// Saves D's working copy through the programs' own save (a temporary file
// renamed over the old one, or in place where it must) and releases it,
// its folder synced, and the folder of the backup written before
// (Backups) with it.  Where a first save finds a file that a run made
// meanwhile, D is opened and locked again and MendAgain loads and mends it
// once more (false when it cannot; nothing is saved then).  kExitDone, or
// the exit code after a message on standard error: kExitFile when no file
// can be made for it, the run-time error number of a failed save (the old
// file whole), or of a failed sync of the saved file's folder or of its
// backup's (the message says which; the file is saved).
int SaveMended(DataFile& D, const std::string& Path, FolderSync& Backups,
               const std::function<bool(DataFile&)>& MendAgain = nullptr);

struct Failure;

// Says on standard error that Doing ("read", "save") Path failed; returns
// the failure's run-time error number, the exit code.
int SaveFailure(const std::string& Path, const char* Doing, const Failure& Fail);

// A day of the calendar as YYYY-MM-DD, any year from 1: a bound past what a
// file can hold (before 1980, after 2107) is a bound all the same.
bool ParseDay(const std::string& Text, CivilDate& D);

// What is wrong with the bounds --since and --until ("" where not given):
// a day that does not exist, or an end before the start.  "" when nothing.
// Every command that takes them asks this, once, before it runs.
std::string DayBoundsFault(const std::string& Since, const std::string& Until);

// Text as a page or a terminal may show it: control characters and bytes
// that are no UTF-8 as \xNN, so that it shows what was given, is always
// valid UTF-8 and moves no cursor.
std::string Printable(const std::string& Text);

// A file's name as a report shows it: its base name (a page is often
// public, and a path tells the server's folders) unless Full, printable.
std::string ShownName(const std::string& Path, bool Full);

struct ReportOptions {
  bool Html = false;
  bool FullNames = false;  // files as named, not by their base names
  std::string Title, Since, Until;  // dates as YYYY-MM-DD
  std::vector<std::string> Displays, Files, Callers;
};

// The figures of one BRANTHOL and one CORVELIN file at most, as a table
// for a terminal or (Html) as one self-contained page, on standard output.
int Report(const ReportOptions& O);

// ---- the board's caller log ----

// A call as the board's caller log holds it.
struct LoggedCall {
  std::uint32_t Logon = 0;  // packed: the moment the graphs count the call at
  std::int64_t EndedAt = 0;  // seconds since 1970: the logoff, or the logon
                             // where the logoff is no moment from it on
  std::uint16_t Task = 0;
  std::uint16_t Calls = 0;  // the caller's calls so far, this one included
};

struct LogTally {
  std::uint64_t Records = 0;  // whole records read, and a partial one
  std::uint64_t Calls = 0;    // each call once, however many logs hold it
  std::uint64_t Bad = 0;  // records that hold no call
  std::uint64_t Partial = 0;   // of Bad: a partial last record, which a board may be writing
  std::uint64_t Repeated = 0;  // calls an earlier log holds too, taken once
  // The records that hold no call, a partial last one apart: import and
  // mend change nothing where there is one.
  std::uint64_t Faulty() const { return Bad - Partial; }
};

// Reads every record of the logs, in order, and hands each call to Each.
// A file named twice (by any name: the same device and inode) is read
// once, and a call an earlier log holds too (the same node and logon
// moment) is handed once.  Every record that holds no call is named on
// standard error with its log, record number and fault (a run of records
// with the same fault in one line), unless Quiet.  kExitDone; kExitFile
// when a log cannot be read, or (after the rest) when one holds records but
// no call at all.
int ReadCallerLogs(const std::vector<std::string>& Logs, bool Quiet,
                   const std::function<void(const LoggedCall&)>& Each, LogTally& T);

// Says on standard error that Path is left as it is because the logs hold
// records that are no call (T.Faulty()); returns the exit code.
int FaultyLogError(const std::string& Path, const LogTally& T);

// Whether a calls-by-time block that began at Since counts the call.  The
// block counts every call whose after-call step ran once it was made, and
// the call whose step made it ended just before: its clock is read after
// the logoff.  So a call ended less than a minute before Since counts.
inline constexpr std::int64_t kBlockStartSlack = 60;
bool BlockCounts(const LoggedCall& C, std::uint32_t Since);

// A logged call within this many seconds after a four-hour block or half
// hour began may have been counted in the one before: the log's logon
// moment can be a second or two later than the last-caller file's.
inline constexpr std::int64_t kBoundarySlack = 2;

// 1,234,567.
std::string Thousands(std::uint64_t N);

// "1 call", "1,234 calls".
std::string CallsText(std::uint64_t N);

// A call of a four-hour block or half hour, as the log tells it: Firm lie
// more than two seconds after it began, Movable within them (and may have
// been counted in the one before).
struct CallCount {
  std::uint32_t Firm = 0, Movable = 0;
};

// The logged calls as one statistics file's blocks or half hours take them,
// gathered apart from its counts: the log is read once, without the file's
// lock, and set against the counts as they stand when the lock is taken.
struct CallTally {
  Layout L = Layout::Unknown;
  // BRANTHOL: the calls of each four-hour block that a call was logged in,
  // by Day * 6 + Block (days counted from 1980-01-01); a block with none
  // has no entry, so a log takes room for its calls, not for its span.
  std::map<long, CallCount> Days;
  // CORVELIN: the block that began at Since (none where Fresh) and its
  // half hours' calls; the calls it does not count (every one where
  // Fresh) by half hour, and the first of them.
  bool Fresh = true;
  std::uint32_t Since = 0;
  std::vector<CallCount> Slots;
  std::vector<std::uint64_t> EarlierSlots;
  std::uint64_t Earlier = 0;
  std::uint32_t FirstEarlier = 0;
};

// A tally for Bytes read as L (a CORVELIN block shorter than 196 bytes, or
// none, is Fresh); whether one still fits the file as it now is (the same
// CORVELIN start).
CallTally TallyFor(Layout L, const std::string& Bytes);
bool TallyFits(const CallTally& T, Layout L, const std::string& Bytes);
void TallyCall(CallTally& T, const LoggedCall& C);

// One four-hour block of a day (Day from 1980-01-01, At the block) or half
// hour (Day -1, At the half hour) whose count differs from the log.
struct Difference {
  long Day = -1;
  int At = 0;
  std::uint64_t Logged = 0, Counted = 0;
};

// What the audit of one statistics file found.
struct FileAudit {
  std::string Path;
  Layout L = Layout::Unknown;
  std::vector<std::string> Differences;  // "2026-12-17 04:00-07:59: 3 calls logged, ..."
  std::vector<Difference> Found;         // the same, as figures
  std::uint64_t Logged = 0, Counted = 0;  // over what the file covers
  std::uint64_t Lost = 0, Twice = 0;
  std::uint64_t Before = 0;  // logged calls from before the file began
  std::string From;          // where the file's counting begins, as text
  std::string Summary() const;
};

// Audits each file (BRANTHOL's days from --since on, CORVELIN's half
// hours from its start) against the logs, read once.  kExitDone with the
// results in Out, or the exit code after a message.
// Also, where given, is handed every call too.
int AuditFiles(const std::vector<std::string>& Logs, const std::vector<std::string>& Files,
               const std::string& Since, std::vector<FileAudit>& Out, LogTally& T,
               const std::function<void(const LoggedCall&)>& Also = nullptr);

// Sets T against Bytes, read as T.L: BRANTHOL from its first day on (from
// SinceDay, where later), CORVELIN from its start.  The two-second rule at
// every edge: a call just after SinceDay began may have been counted in the
// day before's last block.  Fills A's figures (A.Path as given).
void CompareCounts(const CallTally& T, const std::string& Bytes, long SinceDay, FileAudit& A);

// Where a difference lies: "2026-12-17 04:00-07:59", or "04:00-04:29".
std::string WhereOf(const Difference& D);

int Audit(const std::vector<std::string>& Logs, const std::vector<std::string>& Files,
          const std::string& Since);
// callstats mend --callers: adds to each file what the audit finds lost.
int MendFromLog(const std::vector<std::string>& Logs, const std::vector<std::string>& Files,
                bool DryRun);
int ImportCallers(const std::vector<std::string>& Logs, const std::string& Path, Layout Asked);

int Show(const std::string& Path, Layout Asked);
int Export(const std::string& Path, Layout Asked, bool Json);
int Import(const std::string& Csv, const std::string& Path, Layout L, bool Raw);
int Check(const std::string& Path, Layout Asked);
int Repair(const std::string& Path, Layout Asked, bool Force);
int Trim(const std::string& Path, std::size_t KeepDays);
