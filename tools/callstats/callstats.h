// callstats: looks into the two programs' statistics files, checks and
// mends them, and carries their figures to and from CSV.  What crosses the
// files of the tool: its exit codes, the layouts, dates as text, and the
// subcommands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/usage.h"

inline constexpr int kExitDone = 0;      // done; check found the file clean
inline constexpr int kExitProblems = 1;  // problems found, not mended, or a CSV row refused
inline constexpr int kExitUsage = kExitCommandLine;  // a wrong command line
inline constexpr int kExitFile = 3;      // a file could not be read or written

enum class Layout { Unknown, Day, Time };

// The layout of a file of Size bytes: as asked (--day, --time), else by its
// length: a multiple of 20 bytes holds day records, exactly 196 bytes one
// calls-by-time block.  Unknown for any other length.
Layout LayoutOf(std::size_t Size, Layout Asked);

// Prints to standard error why a file's layout is unknown.
int UnknownLayout(const std::string& Path, std::size_t Size);

// Reads a whole file; false with the system's reason in Error.
bool ReadWhole(const std::string& Path, std::string& Bytes, std::string& Error);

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

// Writes the bytes loaded into D, as yet unchanged, to Path.bak (replacing
// whatever stands there, a link too), durably.  False, with a message, when
// it cannot.
bool KeepBackup(const DataFile& D, const std::string& Path);

// Says that D's name leads through a link another user planted; returns
// the exit code.
int UntrustedLinkError(const DataFile& D);

// Says that Path stayed locked by another run for the whole wait; returns
// the exit code.
int StayedLockedError(const std::string& Path);

// Saves D's working copy through the programs' own save (a temporary file
// renamed over the old one, or in place where it must) and releases it.
// Where a first save finds a file that a run made meanwhile, D is opened
// and locked again and MendAgain loads and mends it once more (false when
// it cannot; nothing is saved then).  False, with a message, when no file
// can be made for it.
bool SaveMended(DataFile& D, const std::string& Path,
                const std::function<bool(DataFile&)>& MendAgain = nullptr);

int Show(const std::string& Path, Layout Asked);
int Export(const std::string& Path, Layout Asked, bool Json);
int Import(const std::string& Csv, const std::string& Path, Layout L);
int Check(const std::string& Path, Layout Asked);
int Repair(const std::string& Path, Layout Asked);
int Trim(const std::string& Path, std::size_t KeepDays);
