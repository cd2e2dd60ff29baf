// What a signal handler must find, all of it here: the one temporary file
// that may be half-written at any moment, which Ctrl-C and the termination
// signals remove before the run ends.  It must be process-wide, since a
// handler can reach nothing else (hence plain variables a handler can read
// safely).
#pragma once

#include <csignal>
#include <string>

// Called once at start-up: Ctrl-C ends the run with exit code 255 after
// removing a pending temporary file; a file-size limit or a closed pipe
// shows up as a failed write instead of killing the program.
void InstallSignalHandlers();

// Holds back Ctrl-C and the termination signals for as long as it lives:
// around the making and renaming of a temporary file, so that its name is
// always known to the handlers that remove it, and around a rewrite in
// place, so that an interrupt cannot leave it half done.
struct SignalsHeld {
  sigset_t Old;
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// The same for a span that no one scope holds (a file written in place, from
// its opening to its commit): HoldSignals keeps the mask to put back in Old.
void HoldSignals(sigset_t& Old);
void ReleaseSignals(const sigset_t& Old);

// The one temporary file that may be half-written at any moment, Name in
// the folder DirFd.  EndWithRunTimeError and the signal handlers remove it; a
// committed save clears it.
void SetPendingTempFile(int DirFd, const std::string& Name);
void ClearPendingTempFile();

// Removes the pending temporary file, if there is one.
void RemovePendingTempFile();

// The exit code of a run that Ctrl-C or a termination signal ends from now
// on, instead of 255 or the signal: once a run has kept its work (a call
// stored), an interrupt must not say it did not.
void SetExitOnSignal(int ExitCode);

// The exit code set by SetExitOnSignal, or 0 while the run's work is not
// kept yet.
int ExitOnceKept();

// The exit code that an interrupt is to end with once the save now under
// way is kept, or 0 for a save whose keeping changes nothing of that.  A
// save holds the signals back across its rename, or its rewrite in place,
// and lets a held one in the moment it ends: the code must be set by then,
// not by the caller after the save returns.
void SetExitOnceSaveKept(int ExitCode);

// Called by a save, with the signals held, at the moment it keeps its work:
// SetExitOnSignal with the code SetExitOnceSaveKept gave, if any.
void NoteSaveKept();
