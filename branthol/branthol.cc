#include "branthol/branthol.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "branthol/bbsfile.h"
#include "branthol/stats.h"
#include "platform/datafile.h"
#include "platform/failure.h"
#include "program/check.h"
#include "program/driver.h"
#include "strman/strman.h"

namespace {

const char kDefaultDataFile[] = "BRANTHOL.DAT";

const char kBrantholHelp[] =
    "Usage: BRANTHOL <lastuser.bbs> <output_file> [datafile] [/COMPRESSED] [/DAYS:n]\n"
    "Counts the board's last call in the calls-per-day data file and writes the\n"
    "calls-per-day display file: one line of six coloured bars for each recorded\n"
    "day, a bar for each four hours.\n"
    "\n"
    "  lastuser.bbs  the board's last-caller file (lastusxx.bbs for node xx);\n"
    "                \"\" reads it from standard input\n"
    "  output_file   the display file to write; \"\" writes it to standard output\n"
    "                and the console lines to standard error\n"
    "  datafile      the statistics file; BRANTHOL.DAT in the current folder\n"
    "                when not given\n"
    "  /COMPRESSED   halves the bars; an odd count ends in a half block\n"
    "  /DAYS:n       draws only the last n recorded days (the data file keeps\n"
    "                every day); /DAYS:15 fits a caller's 24-row screen while\n"
    "                no more than one day's line wraps (--check says when)\n"
    "BRANTHOL --check WORDS... goes through a run of WORDS as this user,\n"
    "asking each step what the run asks, and changes nothing: one line for each\n"
    "finding, with its fix; exit 0 when every node's run would count its call\n"
    "and write its display, 14 when this run would not, 15 when this run would\n"
    "but another node's would not.\n"
    "Switches stand anywhere, in any letter case; a word that begins with / and\n"
    "holds no other / is a switch, never a file.  Words after the third file\n"
    "name are ignored.  Alone on the command line, --help shows this text and\n"
    "--version the version.\n"
    "\n"
    "Exit codes:\n"
    "  0    the call was stored and the display file written; or the usage line\n"
    "  2    the data file can be neither opened nor created, or is not a\n"
    "       regular file\n"
    "  3    the last-caller file cannot be opened or holds less than its record\n"
    "  10   this call was not stored: the data file could not be saved\n"
    "  11   the display file could not be created or written; the call was\n"
    "       stored\n"
    "  12   the display file was refused: it holds call statistics; or the data\n"
    "       file was: it holds text (no NUL byte among its first 196 bytes)\n"
    "  13   a word that begins with / and holds no other / is neither\n"
    "       /COMPRESSED nor /DAYS:n; nothing was done\n"
    "  100  a file ends too soon: a last-caller file under 240 bytes, a data\n"
    "       file whose length is not a multiple of 20\n";

// "/DAYS:n" with n a whole number from 1 up; a number too large for any
// file means every day.
bool DaysSwitch(const std::string& Word, std::size_t& Days) {
  const std::string Prefix = "/DAYS:";
  if (Word.size() <= Prefix.size() || Upper(Word.substr(0, Prefix.size())) != Prefix) return false;
  std::string Digits = Word.substr(Prefix.size());
  if (Digits.find_first_not_of("0123456789") != std::string::npos) return false;
  std::size_t First = Digits.find_first_not_of('0');
  if (First == std::string::npos) return false;  // n is 0
  Digits = Digits.substr(First);
  Days = Digits.size() > 15 ? std::numeric_limits<std::size_t>::max() : std::stoull(Digits);
  return true;
}

// The day records stay packed, as the file holds them, in the data file's
// working copy.  The file is made at the open, so there always is one.
Failure LoadStats(DataFile& Data, bool) {
  Failure Fail = LoadWhole(Data);
  if (!Fail && Data.Bytes.size() % kStatsSize != 0) Fail = FailedWith(kErrReadPastEnd);
  return Fail.At("LoadStats");
}

void CountInto(DataFile& Data, std::uint32_t LuDate) {
  for (const StatsChange& Repair : LinkRepairs(Data.Bytes))
    ChangeBytes(Data, Repair.Offset, Repair.Bytes);
  StatsChange Counted = CountCallIn(Data.Bytes, LuDate);
  ChangeBytes(Data, Counted.Offset, Counted.Bytes);
}

// The most of the last days whose display fits the rows a caller's screen
// shows before the board pauses; 0 where not even the last day's does.
std::size_t DaysThatFit(const std::string& Packed, bool Compressed, std::size_t Shown) {
  std::size_t Days = std::min(DayCount(Packed), Shown);
  while (Days > 0 && DisplayRows(Packed, Compressed, Days) > Shown) --Days;
  return Days;
}

// The check's note where the display would run past one caller's screen:
// the board would pause before its legend.  Drawn from the data file as it
// stands, before the run's call, which adds at most one to the last day.
ProgramRun::Note ScreenNote(const std::string& Packed, const BrantholArgs& A) {
  const std::size_t Shown = kScreenRows - 1;  // the board's prompt takes the last row
  const std::size_t Rows = DisplayRows(Packed, A.Compressed, A.Days);
  if (Rows <= Shown) return {};
  ProgramRun::Note N;
  N.What = "the display drawn from the data file as it stands would take " +
           std::to_string(Rows) + " rows, where a caller's " + std::to_string(kScreenRows) +
           "-row screen shows " + std::to_string(Shown) +
           " before the board pauses: the graph would not stand whole on one screen";
  if (!A.Compressed && DisplayRows(Packed, true, A.Days) <= Shown)
    N.Fix = "add /COMPRESSED, whose bars keep each day's line to one row: a line of " +
            std::to_string(kScreenColumns) + " characters or more wraps onto a second";
  else if (std::size_t Days = DaysThatFit(Packed, A.Compressed, Shown); Days > 0)
    N.Fix = "show fewer days: /DAYS:" + std::to_string(Days) + " fits one screen";
  else if (std::size_t Halved = A.Compressed ? 0 : DaysThatFit(Packed, true, Shown); Halved > 0)
    N.Fix = "add /COMPRESSED and show fewer days: /DAYS:" + std::to_string(Halved) +
            " fits one screen";
  else
    N.Fix = "none: the last day's line alone is longer than a screen";
  return N;
}

}  // namespace

BrantholArgs ParseBrantholArgs(const std::vector<std::string>& Words) {
  BrantholArgs A;
  A.WordCount = Words.size();
  std::vector<std::string> Names;
  for (const std::string& Word : Words) {
    std::size_t Days = 0;
    if (Upper(Word) == "/COMPRESSED")
      A.Compressed = true;
    else if (DaysSwitch(Word, Days))
      A.Days = Days;
    else if (IsSwitchWord(Word))
      A.BadSwitch = Word;
    else
      Names.push_back(Word);
  }
  Names.resize(std::max<std::size_t>(Names.size(), 3));
  A.LastUserFileName = Names[0];
  A.OutPutFileName = Names[1];
  A.DataFileName = Names[2].empty() ? kDefaultDataFile : Names[2];
  return A;
}

int RunBranthol(const std::vector<std::string>& Line) {
  int Answered = 0;
  if (AnswersHelpOrVersion(Line, "branthol", kBrantholHelp, Answered)) return Answered;
  const bool Check = !Line.empty() && Line[0] == "--check";
  const std::vector<std::string> Words(Line.begin() + (Check ? 1 : 0), Line.end());
  BrantholArgs A = ParseBrantholArgs(Words);
  ProgramRun P;
  P.Banner = "BRANTHOL  Maximus Calls/Day Graphing Utility, Version " + kBrantholVersion + ".";
  P.Copyright = "Copyright (C) 2026 the BRANTHOL authors, free to use and share.";
  P.Usage = "Usage: BRANTHOL <lastuser.bbs> <output_file> [datafile]";
  P.EnoughWords = A.WordCount >= 2;
  P.LastUserName = A.LastUserFileName;
  P.OutputName = A.OutPutFileName;
  P.DataName = A.DataFileName;
  // A slip in the switch would otherwise name a data file at the root of
  // the file system, or draw every day without a word.
  if (Upper(A.BadSwitch.substr(0, 5)) == "/DAYS")
    P.Slip = "Wrong switch " + Quoted(A.BadSwitch) + ": give /DAYS:n with n a whole number from 1 up!";
  else if (!A.BadSwitch.empty())
    P.Slip = "Unknown switch " + Quoted(A.BadSwitch) + ": the switches are /COMPRESSED and /DAYS:n!";
  P.SlipExit = kExitBadSwitch;
  P.MadeAtOpen = true;
  P.DataFileNeeded = true;
  P.NoDataFile = "Fata error creating data file ";  // "Fata": as boards have always shown it
  P.NoDataFileExit = kExitNoDataFile;
  P.BadLastUser = "Unable to open lastuser.bbs file ";
  P.BadLastUserExit = kExitBadLastUser;
  P.CannotSave = "Unable to save new stats to data file!";
  P.SaveStep = "SaveStats";
  P.LayoutSwitch = "--day";
  P.Load = LoadStats;
  P.Count = CountInto;
  P.Draw = [&A](const DataFile& Data, OutFile& Sink) {
    DrawBbsFile(Data.Bytes, A.Compressed, A.Days, Sink);
  };
  P.DisplayNote = [&A](const DataFile& Data) { return ScreenNote(Data.Bytes, A); };
  return Check ? CheckRun(P) : RunProgram(P);
}
