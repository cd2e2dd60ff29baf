// callstats: inspects and mends the statistics files of BRANTHOL and
// CORVELIN, and carries their figures to and from CSV.
//
//   callstats show [--day|--time] FILE
//   callstats export (--csv|--json) [--day|--time] FILE
//   callstats check [--day|--time] FILE
//   callstats repair [--day|--time] FILE
//   callstats trim --keep-days=N FILE
//   callstats import (--day|--time) CSV FILE
//   callstats import --callers=LOG... [--day|--time] FILE
//   callstats audit --callers=LOG... [--since=DATE] FILE...
//   callstats mend --callers=LOG... [--dry-run] FILE...
//   callstats report [--html] [--title=TEXT] [--since=DATE] [--until=DATE]
//                    [--display=FILE]... FILE...
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "platform/signals.h"
#include "program/version.h"
#include "tools/usage.h"
#include "tools/callstats/callstats.h"

namespace {

// Printed ahead of kHelp for --help, and handed to CommandLineError by UsageError. Nothing ties
// this text to kHelp or the rows of kCommands, so a new command or option has to be written into
// all three by hand.
const char kUsage[] =
    "Usage: callstats COMMAND [OPTION]... FILE\n"
    "       callstats import (--day|--time) [--raw] CSV FILE\n"
    "       callstats import --callers=LOG... [--day|--time] FILE\n"
    "       callstats audit --callers=LOG... [--since=DATE] FILE...\n"
    "       callstats mend --callers=LOG... [--dry-run] FILE...\n"
    "       callstats report [--html] [OPTION]... FILE...\n";

// Goes out through fputs, so a percent sign here needs no doubling. The 196 bytes are a 4-byte
// start and 48 half-hour counters of 4 bytes, 4 + 48 * 4; as that is no multiple of 20, the two
// rules that tell a layout by its length cannot both fit one file.
const char kHelp[] =
    "Looks into the statistics files of BRANTHOL (day records) and CORVELIN (one\n"
    "calls-by-time block), checks and mends them, and carries their figures to\n"
    "and from CSV.\n"
    "\n"
    "Commands:\n"
    "  show FILE            the figures as a table\n"
    "  export FILE          the figures as CSV (--csv) or JSON (--json)\n"
    "  check FILE           every problem: a partial record at the end, a date or\n"
    "                       time that no valid date holds, a day record's time half\n"
    "                       that is not 0, negative counts in a block\n"
    "  repair FILE          drops a partial record at the end, or fills a CORVELIN\n"
    "                       block cut short with zeros, nothing else; the\n"
    "                       old file is kept as FILE.bak; a clean file is not touched\n"
    "                       (--force: also a 196-byte file that reads as a block)\n"
    "  trim --keep-days=N FILE\n"
    "                       keeps the last N days of a BRANTHOL file (FILE.bak kept)\n"
    "  import (--day|--time) [--raw] CSV FILE\n"
    "                       builds FILE from CSV in the export's form; nothing is\n"
    "                       written unless every row is clean, or with --raw one\n"
    "                       that a file can hold (an old FILE is kept as FILE.bak)\n"
    "  import --callers=LOG FILE\n"
    "                       adds the calls of the board's caller log from before\n"
    "                       FILE began counting (all of them to a new FILE)\n"
    "  audit --callers=LOG FILE...\n"
    "                       sets the board's caller log against the counts: each\n"
    "                       day and four-hour block, or half hour, that differs\n"
    "  mend --callers=LOG FILE...\n"
    "                       adds the calls the audit finds lost (--dry-run: says\n"
    "                       what it would add); never takes a count away\n"
    "  report [--html] FILE...\n"
    "                       the board's calling story from a BRANTHOL and a\n"
    "                       CORVELIN file: the figures as a table, or with --html\n"
    "                       one self-contained web page with charts\n"
    "\n"
    "Backups never replace one another: FILE.bak, then FILE.bak.1, FILE.bak.2.\n"
    "A file's layout is told by --day or --time, else by its name (BRANTHOL or\n"
    "CORVELIN in it, any case), else by its length (196 bytes: a block; a multiple\n"
    "of 20 bytes: day records).  Files are saved as the programs save them, under\n"
    "their lock.  'callstats COMMAND --help' tells one command.\n"
    "\n"
    "Exit status: 0 done, or check found no problem; 1 problems found (show too),\n"
    "not mended, a layout that cannot be told, a CSV row refused, a caller log\n"
    "record that holds no call, or counts that differ from the log; 2 a wrong\n"
    "command line; 3 a file could not be\n"
    "read or written; a run-time error number as the programs give it when a\n"
    "save fails (the old file stays whole).\n";

// The kinds of option, as a command takes them.
enum OptionKind : unsigned {
  // One bit a kind, so that the kinds given and the kinds a command takes can be set against each
  // other as masks. Options that share a bit are accepted or refused together. A further kind
  // takes the next free bit, 512, and needs a name at the same place in kOptionNames.
  kLayoutOpt = 1,        // --day, --time
  kFormatOpt = 2,        // --csv, --json
  kKeepDaysOpt = 4,      // --keep-days
  kRawOpt = 8,           // --raw
  // Repair asks for it in one case: day records are the layout, but the 196 bytes also read as a
  // block without problems. 196 is 9 * 20 + 16, so dropping the "partial record" would cut the
  // block to 180 bytes.
  kForceOpt = 16,        // --force
  kPageOpt = 32,         // --html, --title, --until, --display, --full-names
  // Apart from kPageOpt, though report takes both: audit takes --since too, but neither --until
  // nor the options of the page.
  kSinceOpt = 64,        // --since
  kCallersOpt = 128,     // --callers
  kDryRunOpt = 256,      // --dry-run
};

// Indexed by bit number: entry K names the kind 1 << K, so the order must be that of OptionKind.
// --keep-days, for one, is 4 = 1 << 2 and stands at index 2. Missing also takes the number of
// kinds from this array's length, so a kind without an entry would never be refused.
const char* const kOptionNames[] = {"--day or --time", "--csv or --json", "--keep-days", "--raw",
                                    "--force",
                                    "--html, --title, --until, --display or --full-names",
                                    "--since", "--callers", "--dry-run"};

// Filled by ParseOptions, checked by Missing and then handed to the command's Run. The defaults of
// L, Format and KeepDays are values no option can set, so the Needs functions can tell that
// nothing was asked.
struct Options {
  // Kept beside the values because a value cannot show that its option was given: an empty
  // --title= still sets kPageOpt, and a command without a page refuses it.
  unsigned Given = 0;  // the OptionKinds on the command line
  // Unknown means that neither --day nor --time was given. Check and Repair pass it on to
  // LayoutOf, which then has to tell the layout from the file's name and length.
  Layout L = Layout::Unknown;
  char Format = 0;  // 'c' CSV, 'j' JSON
  // Stays below 1 until --keep-days sets it, which is what TrimNeeds looks for.
  long long KeepDays = -1;
  bool Raw = false, Force = false, DryRun = false;
  // Held here and not in Report because import, audit and mend read the logs too; RunReport copies
  // them over.
  std::vector<std::string> Callers;
  // Not for report alone: RunAudit takes its Since from here, and main checks Since and Until here
  // whatever the command.
  ReportOptions Report;
  // In the order of the command line, which matters to import: the CSV comes first, the file to
  // build last.
  std::vector<std::string> Files;
};

// A command: its words for --help, the options it takes, how many FILEs,
// what it needs beyond them ("" when nothing), and what runs it.
struct Command {
  const char* Name;
  // Printed straight after "Usage: callstats ", so a second line, as import has, must bring its
  // own indent and program name.
  const char* Synopsis;
  const char* Help;
  // A mask of OptionKinds. Missing refuses what is given outside it, so a Run function need not
  // look for options that are not its own.
  unsigned Takes;
  // Both bounds are inclusive, and SIZE_MAX stands for no upper bound. Missing words its message
  // by MaxFiles.
  std::size_t MinFiles, MaxFiles;
  // Called before the FILEs are counted against the bounds, so it must cope with an empty Files.
  std::string (*Needs)(const Options&);
  // What it returns becomes the exit status of the program unchanged. Options is not const because
  // RunReport completes O.Report in place.
  int (*Run)(Options&);
};

// Gives commands without further needs something to call, so Missing can call Needs without a test
// for null.
std::string NeedsNothing(const Options&) { return ""; }

// Missing has let exactly one FILE through for show, so back() has an element and is that FILE.
// The same holds for export, check, repair and trim.
int RunShow(Options& O) { return Show(O.Files.back(), O.L); }
int RunExport(Options& O) { return Export(O.Files.back(), O.L, O.Format == 'j'); }
int RunCheck(Options& O) { return Check(O.Files.back(), O.L); }
int RunRepair(Options& O) { return Repair(O.Files.back(), O.L, O.Force); }
// The cast relies on TrimNeeds having refused anything below 1: the default of -1 would turn into
// a huge count, and Trim would take it as keeping all days.
int RunTrim(Options& O) { return Trim(O.Files.back(), static_cast<std::size_t>(O.KeepDays)); }
int RunImport(Options& O) {
  // The log form may come here with an Unknown layout, as ImportNeeds asks for --day or --time in
  // the CSV form alone.
  if (!O.Callers.empty()) return ImportCallers(O.Callers, O.Files.back(), O.L);
  // ImportNeeds has made sure of two FILEs, so these are two different elements: the CSV to read
  // and the file to build.
  return Import(O.Files[0], O.Files.back(), O.L, O.Raw);
}
int RunAudit(Options& O) { return Audit(O.Callers, O.Files, O.Report.Since); }
int RunMend(Options& O) { return MendFromLog(O.Callers, O.Files, O.DryRun); }
int RunReport(Options& O) {
  // ParseOptions puts the FILEs and logs into Options itself, where the other commands look for
  // them; Report sees nothing but its ReportOptions, so both are copied in first.
  O.Report.Files = O.Files;
  O.Report.Callers = O.Callers;
  return Report(O.Report);
}

std::string ExportNeeds(const Options& O) {
  return O.Format == 0 ? "export needs --csv or --json" : "";
}
std::string TrimNeeds(const Options& O) { return O.KeepDays < 1 ? "trim needs --keep-days=N" : ""; }
// The row in kCommands allows one FILE or two because the two forms of import differ; the exact
// number is settled here. --callers decides the form and is looked at first.
std::string ImportNeeds(const Options& O) {
  if (!O.Callers.empty()) {
    if (O.Files.size() != 1) return "import --callers takes one FILE";
    if (O.Raw) return "import --callers takes no --raw";
    return "";
  }
  if (O.Files.size() != 2) return "import takes a CSV file and a FILE";
  // Import passes the layout on to FromCsv and never works it out from FILE, which may not exist
  // yet, so it has to be told.
  return O.L == Layout::Unknown ? "import needs --day or --time" : "";
}
std::string AuditNeeds(const Options& O) {
  return O.Callers.empty() ? "audit needs --callers=LOG" : "";
}
std::string MendNeeds(const Options& O) {
  return O.Callers.empty() ? "mend needs --callers=LOG" : "";
}

// Fields in the order of Command: name, synopsis, help, options taken, fewest and most FILEs,
// needs, run. The order of the rows has no effect, since names are matched whole. Where Takes
// changes for audit, mend or report, the sentence Missing prints for that command must change too.
const Command kCommands[] = {
    {"show", "show [--day|--time] FILE", "Prints the figures of FILE as a table.\n", kLayoutOpt, 1,
     1, NeedsNothing, RunShow},
    {"export", "export (--csv|--json) [--day|--time] FILE",
     "Prints the figures of FILE as CSV (RFC 4180, a header row, CR LF line ends) or\n"
     "JSON, dates in ISO 8601.  Day records: date, the six four-hour blocks, total.\n"
     "A block: its start, then each half hour's first and last minute and calls.\n",
     kLayoutOpt | kFormatOpt, 1, 1, ExportNeeds, RunExport},
    {"check", "check [--day|--time] FILE",
     "Reports every problem with its record and offset; exit 1 when there is one.\n",
     kLayoutOpt, 1, 1, NeedsNothing, RunCheck},
    {"repair", "repair [--day|--time] [--force] FILE",
     "Drops the partial record at the end of a BRANTHOL file, through the programs'\n"
     "own save, and keeps the old file as FILE.bak.  A CORVELIN block cut short\n"
     "keeps its start and every whole counter; the half hours cut count from 0.\n"
     "A clean file is not touched; problems repair does not mend are reported,\n"
     "exit 1.  A 196-byte file that\n"
     "reads cleanly as a CORVELIN block is repaired as day records only with\n"
     "--force.\n",
     kLayoutOpt | kForceOpt, 1, 1, NeedsNothing, RunRepair},
    {"trim", "trim --keep-days=N FILE",
     "Keeps the last N days of a BRANTHOL file, through the programs' own save, and\n"
     "keeps the old file as FILE.bak.\n",
     kKeepDaysOpt, 1, 1, TrimNeeds, RunTrim},
    {"import", "import (--day|--time) [--raw] CSV FILE\n"
               "       callstats import --callers=LOG... [--day|--time] FILE",
     "Builds FILE from CSV in the export's form.  A row that check would not call\n"
     "clean (a date that does not exist, a count out of range, a time in a day) is\n"
     "refused with its line number, and then nothing is written; --raw takes every\n"
     "value a file can hold, as export writes it from a damaged file.  An old FILE\n"
     "is kept as FILE.bak.\n"
     "\n"
     "With --callers=LOG (once for each log, where the board keeps one a node)\n"
     "FILE is built from the board's caller log instead: one call for each record,\n"
     "at its logon moment.  Where FILE already counts calls, only the calls from\n"
     "before it began are added: days before BRANTHOL's first day, or calls that\n"
     "ended before CORVELIN's start, which then moves back to the first of them.\n"
     "So the history from before the graphs were installed is filled in, and no\n"
     "call is counted twice (calls lost later are mend's).  A record that holds no\n"
     "call is named, and nothing changes (a partial last record apart, which a\n"
     "board may be writing).  The log is read before FILE is locked; the lock is\n"
     "held for the merge alone.\n",
     kLayoutOpt | kRawOpt | kCallersOpt, 1, 2, ImportNeeds, RunImport},
    {"audit", "audit --callers=LOG... [--since=DATE] FILE...",
     "Sets the calls of the board's caller log (--callers, once for each log)\n"
     "against the counts of each FILE: for BRANTHOL every four-hour block of every\n"
     "day from its first day on (from --since=DATE, where that is later), for\n"
     "CORVELIN every half hour since its start.  Prints each one that differs,\n"
     "with the least lost or counted twice, and a line for each FILE: counts tell\n"
     "only how many, so a call lost and a call counted twice in one block or half\n"
     "hour cancel, unseen.  A call the log dates within two seconds after a block\n"
     "or half hour (or --since's day) began may have been counted in the one\n"
     "before, and is not reported.  Exit 0 when every block and half hour counts\n"
     "as many calls as the log holds, 1 when some differ or a record holds no\n"
     "call.  'callstats mend' adds what was lost.\n",
     kSinceOpt | kCallersOpt, 1, SIZE_MAX, AuditNeeds, RunAudit},
    {"mend", "mend --callers=LOG... [--dry-run] FILE...",
     "Adds to each FILE the calls the board's caller log (--callers, once for each\n"
     "log) holds and its counts lack: to each four-hour block of each day of a\n"
     "BRANTHOL file from its first day on (a day it lacks is made), to each half\n"
     "hour of a CORVELIN block since its start; found as the audit finds them,\n"
     "with the same two-second rule.  A count is never taken away: a block or half\n"
     "hour that counts more calls than the log holds is named and left, exit 1.\n"
     "The log is read before the file is locked, the lock is held for the merge\n"
     "alone, and the file is saved as the programs save it (FILE.bak kept).  Nothing\n"
     "changes where a record of a log holds no call (a partial last record apart,\n"
     "which a board may be writing).  --dry-run says what it would add, changing\n"
     "nothing.  Afterwards the audit finds no call lost.\n",
     kCallersOpt | kDryRunOpt, 1, SIZE_MAX, MendNeeds, RunMend},
    {"report", "report [--html] [--title=TEXT] [--since=DATE] [--until=DATE] [--display=FILE]... FILE...",
     "Tells how the board is called, from one BRANTHOL and one CORVELIN file at\n"
     "most: calls in all, days recorded, calls per day, the busiest day, block and\n"
     "half hour, the last 7 and 30 days against the ones before, and CORVELIN's\n"
     "days and average as its display shows them.  As an aligned table; with\n"
     "--html as one self-contained web page (no script, font or picture from\n"
     "anywhere else) with a chart of the calls per day (or week, month or year)\n"
     "by block, a weekday by block heat map, the half-hour histogram and, with\n"
     "--display, the display files as callers see them; every chart has its\n"
     "numbers as a table.  --since and --until (YYYY-MM-DD) keep the days between;\n"
     "the report says so first, and beside each figure that does not follow them.\n"
     "--callers=LOG adds the board's caller log: calls per node, first calls\n"
     "against returning callers', and the audit's result (exit 1 where it finds a\n"
     "difference).  The page names files by their base names (it is often public),\n"
     "unless --full-names, control bytes and bytes that are no UTF-8 as \\xNN.\n"
     "A display is shown to its first 1,000 rows (64 KiB), which the page says.\n"
     "A file in which check finds problems is reported with a warning, exit 1.\n",
     kPageOpt | kSinceOpt | kCallersOpt, 1, 2, NeedsNothing, RunReport},
};

// Returns the exit code for the caller to pass on. ParseOptions returns it as well, so it must not
// be negative: main would read that as leave to go on.
int UsageError(const std::string& What) { return CommandLineError("callstats", kUsage, What); }

// Matches the whole name, case and all; a shortened command is not found. The pointer is into
// kCommands and so stays good until the program ends. Null when there is no such command.
const Command* Find(const std::string& Name) {
  for (const Command& C : kCommands)
    if (Name == C.Name) return &C;
  return nullptr;
}



// Parses a command's options; -1 to go on, else the exit code.
int ParseOptions(const Command& C, int argc, char** argv, Options& O) {
  // The codes start at 1000, above any character, so that they cannot collide with the ':' and '?'
  // that getopt_long returns for errors.
  enum { Day = 1000, Time, Csv, Json, KeepDays, Help, Raw, Force, HtmlOpt, TitleOpt, SinceOpt,
         UntilOpt, DisplayOpt, CallersOpt, FullNamesOpt, DryRunOpt };
  // getopt_long finds the end of the table by its row of zeros, so new options go above that. It
  // also accepts a shortened long name as long as it fits one option: --keep works for
  // --keep-days, but --d could be day, display or dry-run.
  const option Long[] = {{"day", no_argument, nullptr, Day},
                         {"html", no_argument, nullptr, HtmlOpt},
                         {"title", required_argument, nullptr, TitleOpt},
                         {"since", required_argument, nullptr, SinceOpt},
                         {"until", required_argument, nullptr, UntilOpt},
                         {"display", required_argument, nullptr, DisplayOpt},
                         {"callers", required_argument, nullptr, CallersOpt},
                         {"full-names", no_argument, nullptr, FullNamesOpt},
                         {"dry-run", no_argument, nullptr, DryRunOpt},
                         {"raw", no_argument, nullptr, Raw},
                         {"force", no_argument, nullptr, Force},
                         {"time", no_argument, nullptr, Time},
                         {"csv", no_argument, nullptr, Csv},
                         {"json", no_argument, nullptr, Json},
                         {"keep-days", required_argument, nullptr, KeepDays},
                         {"help", no_argument, nullptr, Help},
                         {nullptr, 0, nullptr, 0}};
  // Keeps getopt_long from printing messages of its own; the cases at the end of the switch say
  // what is wrong, in the program's words.
  opterr = 0;
  // The argv here begins with the command's name, which getopt_long passes over as it would a
  // program's name.
  optind = 1;
  // The option string names no letters. Its leading colon makes a missing value come back as ':'
  // and not as '?', so the two errors can be told apart. At holds optind from before the call, for
  // finding the word below.
  for (int At = optind, Opt; (Opt = getopt_long(argc, argv, ":", Long, nullptr)) != -1;
       At = optind) {
    // The word the option came in: getopt moves past it once it is done
    // with it, and stays on it while letters of it are left.
    std::string Word = argv[optind > At ? optind - 1 : optind];
    switch (Opt) {
      case Day: case Time: {
        O.Given |= kLayoutOpt;
        Layout Asked = Opt == Day ? Layout::Day : Layout::Time;
        // Giving the same layout twice does no harm; only the two together are refused, whichever
        // comes first.
        if (O.L != Layout::Unknown && O.L != Asked)
          return UsageError("--day and --time cannot be used together");
        O.L = Asked;
        break;
      }
      case Csv: case Json: {
        O.Given |= kFormatOpt;
        char Asked = Opt == Csv ? 'c' : 'j';
        if (O.Format != 0 && O.Format != Asked)
          return UsageError("--csv and --json cannot be used together");
        O.Format = Asked;
        break;
      }
      case KeepDays: {
        O.Given |= kKeepDaysOpt;
        std::string N = optarg;
        // The order of the tests matters: std::stoll throws on text without a number and on one
        // too large, and is reached only with one to nine digits. So "" and "12x" are refused
        // before it, "0" after it, while "007" passes as 7.
        if (N.empty() || N.size() > 9 || N.find_first_not_of("0123456789") != std::string::npos ||
            std::stoll(N) < 1)
          return UsageError("--keep-days '" + N + "' is not a whole number from 1 up");
        O.KeepDays = std::stoll(N);
        break;
      }
      case Raw: O.Raw = true; O.Given |= kRawOpt; break;
      case HtmlOpt: O.Report.Html = true; O.Given |= kPageOpt; break;
      case TitleOpt: O.Report.Title = optarg; O.Given |= kPageOpt; break;
      case SinceOpt: O.Report.Since = optarg; O.Given |= kSinceOpt; break;
      // Adds to the list, so that each node's log can be named in turn, as --display does for its
      // files. A repeated --title, --since or --until replaces the one before.
      case CallersOpt: O.Callers.push_back(optarg); O.Given |= kCallersOpt; break;
      case UntilOpt: O.Report.Until = optarg; O.Given |= kPageOpt; break;
      case DisplayOpt: O.Report.Displays.push_back(optarg); O.Given |= kPageOpt; break;
      case FullNamesOpt: O.Report.FullNames = true; O.Given |= kPageOpt; break;
      case Force: O.Force = true; O.Given |= kForceOpt; break;
      case DryRunOpt: O.DryRun = true; O.Given |= kDryRunOpt; break;
      // Answers as soon as it is reached: words after it are not parsed, and main returns without
      // asking Missing, so "trim --help" works without --keep-days. A wrong option before it is
      // reported instead.
      case Help:
        std::printf("Usage: callstats %s\n%s", C.Synopsis, C.Help);
        return kExitDone;
      case ':': return UsageError("option '" + Word + "' needs a value");
      // Letters come here too, -h among them, as the option string has none. The hint works
      // because "--" ends the options, and what follows it is taken as a FILE even with a leading
      // dash.
      default:
        return UsageError("unknown option '" + Word + "' (a FILE whose name begins with - goes "
                          "after --: callstats " + C.Name + " -- " + Word + ")");
    }
  }
  // By now getopt_long has moved the words that are no options behind the others. From "trim A
  // --keep-days=3" it makes "trim --keep-days=3 A" with optind at 2, which leaves A as the one
  // FILE.
  O.Files.assign(argv + optind, argv + argc);
  return -1;
}

// What is wrong with a command line that the command's row refuses: an
// option it takes not, a count of FILEs, what it needs.  "" when nothing.
std::string Missing(const Command& C, const Options& O) {
  std::string Name = C.Name;
  // Given without Takes leaves the kinds this command refuses, and the lowest bit is the one
  // reported. For "trim --csv --raw" that is 2 + 8, as trim takes only 4; Kind 1 matches first,
  // and the message names --csv or --json.
  for (unsigned Kind = 0; Kind < std::size(kOptionNames); ++Kind)
    if ((O.Given & ~C.Takes) & (1u << Kind)) {
      // The next three commands list what they take instead of what they refuse. These sentences
      // repeat the Takes of their rows in kCommands and are not built from them.
      if (Name == "audit") return "audit takes only --callers and --since";
      if (Name == "mend") return "mend takes only --callers and --dry-run";
      if (Name == "report")
        return "report takes only --html, --title, --since, --until, --display, --callers and "
               "--full-names";
      return Name + " takes no " + kOptionNames[Kind];
    }
  // Comes before the FILE count so that a command's own, more exact message wins: import without
  // any FILE hears that it takes a CSV file and a FILE.
  if (std::string Needs = C.Needs(O); !Needs.empty()) return Needs;
  if (O.Files.size() < C.MinFiles || O.Files.size() > C.MaxFiles) {
    // Without an upper bound the count can only have been too low.
    if (C.MaxFiles == SIZE_MAX) return Name + " takes one FILE or more";
    // The wording for two is reached by report alone: import has the same bounds, but ImportNeeds
    // has already refused a wrong number.
    return Name + (C.MaxFiles == 2 ? " takes one FILE or two" : " takes one FILE");
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  // The command must be the first word. An option put before it, other than the few looked for
  // below, is reported as an unknown command.
  if (argc < 2) return UsageError("a command is needed");
  std::string First = argv[1];
  if (First == "--help" || First == "-h") {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return kExitDone;
  }
  if (First == "--version") {
    PrintVersion("callstats");
    return kExitDone;
  }
  const Command* C = Find(First);
  if (!C) return UsageError("unknown command '" + First + "'");
  Options O;
  // Shifted by one, so that the command stands where getopt_long expects the program's name. Zero
  // and above covers both a --help that was answered and a command line that was refused.
  if (int Code = ParseOptions(*C, argc - 1, argv + 1, O); Code >= 0) return Code;
  // Before the dates are looked at, so that "show --since=X" is told that show takes no --since,
  // and not that X is a bad date.
  std::string Wrong = Missing(*C, O);
  if (!Wrong.empty()) return UsageError(Wrong);
  // One reading of the bounds for every command that takes them.
  if (std::string Fault = DayBoundsFault(O.Report.Since, O.Report.Until); !Fault.empty())
    return CommandLineError("callstats", "", Fault);
  // A bad setting is worth a warning but does not stop the command, which goes on with the default
  // wait. It is said only once the command line has been accepted, so that a usage error stands
  // alone.
  if (std::string Ignored = IgnoredLockWait(); !Ignored.empty())
    std::fprintf(stderr,
                 "callstats: ignoring BBSGRAPH_LOCK_WAIT '%s': not a whole number of seconds "
                 "from 0 to %d; waiting %d seconds for a lock\n",
                 Ignored.c_str(), kLongestLockWait, kDefaultLockWait);
  // A report of a vast file may find no memory: said, not aborted.  Saves
  // come whole or not at all, so a file being saved is the old one.
  try {
    // The result goes out as the exit status untouched, which is how the run-time error number
    // that SaveFailure returns gets to the shell. Only std::bad_alloc is caught around it; any
    // other exception would end the program.
    return C->Run(O);
  } catch (const std::bad_alloc&) {
    RemovePendingTempFile();
    std::fprintf(stderr, "callstats: out of memory; nothing was changed\n");
    return kExitOutOfMemory;
  }
}
