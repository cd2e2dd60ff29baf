#!/bin/sh
# After-call step for one node of a Maximus board on Linux: counts the call
# in both graphs and logs anything that is not a clean run, so that a node
# that has stopped counting is noticed.
#
# Call it from the node's after-call batch, once the caller has logged off,
# with the node number:
#   after-call.sh 1
# Before the first call, try the setup as each node's user: both programs
# say what would stop that node, or lock the others out, and how to mend it;
# the step itself says where failures will be logged, and whether every
# node may append to the board's caller log.
#   sudo -u node1 after-call.sh --check 1
# The check ends with 14 where a program's run would not count or show the
# call (or the check could not tell), 15 where the runs would, but something
# named above would make another node's run fail or lose a count, or would
# lose news of a failure or of a call (a failure log or caller log that a
# node cannot append to), and 0 where all is well.
# Every node runs it as its own user; give the statistics and display
# folders to a group that all node users share (chgrp bbs /var/max/stats
# /var/max/misc; chmod 2775 ...): in a setgid folder every new file is the
# group's to read and write, so that every node can update the files.  The
# two logs every node appends to are made the group's before the first call
# (touch, chgrp bbs, chmod 0664): the failure log, stats/bbsgraph.log, and
# the board's caller log, callers.bbs in the board's folder.
# Settings: MAX_HOME (the board's folder, /var/max), BBSGRAPH_LOG (a failure
# log to use instead of the system log), BBSGRAPH_LOG_SOCKET (the system
# log's socket, /dev/log), CALLERS (the caller log to check;
# empty where the board keeps none, or one a node).

# A board's batch step may run with a PATH that leaves out /usr/local/bin,
# where an install from source puts the programs; added last, it never
# takes the place of programs the PATH already finds.
PATH=${PATH:-/usr/bin:/bin}:/usr/local/bin:/usr/bin:/bin
export PATH

check=
if [ "${1:-}" = --check ]; then check=--check; shift; fi
# A missing or mistyped node would read another node's last caller, and a
# word after it (a --check put last) would make a real run of a check,
# counting the last call again.
usage() {
  echo "usage: after-call.sh [--check] NODE (the node's number, as in lastus01.bbs)" >&2
  exit 2
}
[ $# -eq 1 ] || usage
case $1 in '' | *[!0-9]*) usage ;; esac
node=$(printf '%02d' "$(echo "$1" | sed 's/^0*\([0-9]\)/\1/')")  # 08 is eight, not octal
max=${MAX_HOME:-/var/max}     # the board's folder
stats=$max/stats              # the statistics files, shared by all nodes
screens=$max/misc             # where the board looks for display files
lastcaller=$max/lastus$node.bbs
# The board's caller log (File Callers in max.ctl), which every node appends
# to; only --check looks at it.  Empty where the board keeps none, or one a
# node (a * in its name), which no other node writes.
callers=${CALLERS-$max/callers.bbs}

# Lines go to the system log (journalctl -t bbsgraph) where a system-log
# socket takes them; otherwise, and whenever BBSGRAPH_LOG names a file, to
# that file and to standard error.  logger alone would not do: without a
# socket it still returns 0, and the line is lost.  The file is by default
# in the statistics folder, which every node may write (the board's own
# folder is often root's), and the setup makes it the nodes' group's.
log_socket=${BBSGRAPH_LOG_SOCKET:-/dev/log}
log_file=${BBSGRAPH_LOG:-$stats/bbsgraph.log}
log() {
  if [ -z "${BBSGRAPH_LOG:-}" ] && [ -S "$log_socket" ] && command -v logger >/dev/null 2>&1 &&
     logger --socket-errors=on -u "$log_socket" -t bbsgraph -- "$*" 2>/dev/null; then
    return
  fi
  line="$(date '+%F %T') bbsgraph: $*"
  echo "$line" >> "$log_file"
  echo "$line" >&2
}

# What each exit code means; see branthol(1) and corvelin(1).  A shell
# gives a program that a signal ended 128 + the signal's number, and says
# nothing else of it, so a code is a signal's only where neither program
# gives it: 150 and 160 to 162 are also 128 + a signal's number (SIGTTOU,
# which stops a program and never ends it, and real-time signals that
# nothing sends these programs), and stay the run-time errors they are.
explain() {
  case $1 in
    0)   echo "done" ;;
    1|3) echo "the last-caller file cannot be read" ;;
    2)   echo "the data file can be neither opened nor created" ;;
    10)  echo "THIS CALL WAS NOT STORED: the data file could not be saved" ;;
    11)  echo "the display file could not be created (the call was stored)" ;;
    12)  echo "a file was refused: the display file holds call statistics, or the data file text (names swapped?)" ;;
    13)  echo "a switch that is not known (a slip in /COMPRESSED or /DAYS:n?)" ;;
    100) echo "a file ends too soon (a damaged data file?)" ;;
    101) echo "a write failed: disk full, file too large or quota" ;;
    4)   echo "run-time error 4: too many open files" ;;
    5)   echo "run-time error 5: access denied" ;;
    103) echo "run-time error 103: file not open" ;;
    150) echo "run-time error 150: read-only file system" ;;
    160) echo "run-time error 160: device write fault" ;;
    161) echo "run-time error 161: device read fault" ;;
    162) echo "run-time error 162: a failure of the system" ;;
    203) echo "run-time error 203: out of memory" ;;
    255) echo "interrupted" ;;
    126) echo "it could not be started (not an executable program?)" ;;
    127) echo "it was not found (is its folder in PATH?)" ;;
    *)   if [ "$1" -gt 128 ] && signal=$(kill -l "$1" 2>/dev/null); then
           echo "killed by signal $signal: the call may not be stored (callstats audit tells)"
         else
           echo "exit code $1, which neither program gives"
         fi ;;
  esac
}

# The last two lines a program printed, blank lines left out, on one line.
last_words() {
  printf '%s\n' "$1" | grep -v '^[[:space:]]*$' | tail -n 2 | paste -s -d ' ' -
}

run() {
  program=$1; shift
  output=$("$program" "$@" 2>&1)
  code=$?
  [ "$code" -eq 0 ] && return 0
  said=$(last_words "$output")
  log "node $node: $program ended with $code: $(explain "$code")${said:+: $said}"
  return "$code"
}

# What the step itself needs, beyond the programs: a failure log and a caller
# log that every node may append to.  Each finding is a line with its fix;
# it returns 1 when there is one.  The nodes' group is the statistics
# folder's, which the setup gives them.
group=$(stat -c %G "$stats" 2>/dev/null || echo bbs)
whoami=$(id -un 2>/dev/null || id -u)
described() { stat -c '%04a, owner %U:%G' "$1" 2>/dev/null; }
# Whether every node may append to FILE: the nodes' group reads and writes it.
shared_by_nodes() {
  [ "$(stat -c %g "$1" 2>/dev/null)" = "$(stat -c %g "$stats" 2>/dev/null)" ] &&
    case $(stat -c %A "$1") in ????rw*) true ;; *) false ;; esac
}
make_shared() { echo "touch $1 && chgrp $group $1 && chmod 0664 $1 (as root)"; }

check_failure_log() {
  if [ -z "${BBSGRAPH_LOG:-}" ] && [ -S "$log_socket" ] && [ -w "$log_socket" ] &&
     command -v logger >/dev/null 2>&1; then
    echo "Failures will be logged to the system log through $log_socket (journalctl -t bbsgraph)."
    return 0
  fi
  why="there is no system-log socket at $log_socket"
  [ -z "${BBSGRAPH_LOG:-}" ] || why="BBSGRAPH_LOG names it"
  if [ -e "$log_file" ]; then
    if [ ! -f "$log_file" ] || [ ! -w "$log_file" ]; then
      echo "Failures cannot be logged: $whoami may not append to $log_file ($(described "$log_file")), and $why. Fix: $(make_shared "$log_file")."
      return 1
    fi
    if ! shared_by_nodes "$log_file"; then
      echo "For the other nodes: the failure log $log_file ($(described "$log_file")) is not the group $group's to read and write: another node could not log its failures. Fix: $(make_shared "$log_file")."
      return 1
    fi
  else
    folder=$(dirname "$log_file")
    if [ ! -d "$folder" ] || [ ! -w "$folder" ] || [ ! -x "$folder" ]; then
      echo "Failures cannot be logged: $log_file is not there and $whoami may not make it, and $why. Fix: $(make_shared "$log_file")."
      return 1
    fi
    if [ ! -g "$folder" ] || ! [ "$(stat -c %g "$folder")" = "$(stat -c %g "$stats" 2>/dev/null)" ]; then
      echo "For the other nodes: $log_file is not there yet, and the first node to log a failure would make it its own group's: another node could not log its failures. Fix: $(make_shared "$log_file")."
      return 1
    fi
  fi
  echo "Failures will be logged to $log_file and standard error ($why)."
}

# The board's Unix port makes a caller log that is not there yet for the
# first node's user alone (0600): every other node's calls are then
# silently missing from it, and callstats audit calls them counted twice.
check_caller_log() {
  [ -n "$callers" ] || return 0
  if [ ! -e "$callers" ]; then
    echo "For the other nodes: the caller log $callers is not there yet: the board's first node to log a call would make it for its own user alone (0600), and the other nodes' calls would be missing from it. Fix: $(make_shared "$callers"); or CALLERS= for this step where the board keeps no caller log, or one a node."
    return 1
  fi
  if [ ! -f "$callers" ] || [ ! -w "$callers" ]; then
    echo "This node's calls would be missing from the caller log: $whoami may not append to $callers ($(described "$callers")). Fix: $(make_shared "$callers")."
    return 1
  fi
  if ! shared_by_nodes "$callers"; then
    echo "For the other nodes: the caller log $callers ($(described "$callers")) is not the group $group's to read and write: the other nodes' calls would be missing from it. Fix: $(make_shared "$callers")."
    return 1
  fi
  echo "Every node may append to the caller log $callers."
}

umask 002
# Both programs, each run by $1: run, or check.  15 days and the legend fit
# a caller's 24-row screen while no more than one day has 68 calls or more
# (bbsview --rows=24 shows it as they see it); the check notes when they do
# not, and a busy board adds /COMPRESSED to BRANTHOL's line.
graphs() {
  "$1" branthol "$lastcaller" "$screens/calls.bbs" "$stats/branthol.dat" /DAYS:15
  first=$?
  "$1" corvelin "$lastcaller" "$screens/hours.bbs" "$stats/corvelin.dat"
  second=$?
}
check() { program=$1; shift; echo "$program:"; "$program" --check "$@"; }

# The check's code: 14 where either program says its run would not count or
# show (or ends with anything but 0 or 15), else 15 where either names what
# would hurt another node or the step's own checks found something, else 0.
if [ -n "$check" ]; then
  graphs check
  echo "after-call.sh:"
  own=0
  check_failure_log || own=15
  check_caller_log || own=15
  for code in "$first" "$second"; do
    case $code in 0 | 15) ;; *) exit 14 ;; esac
  done
  if [ "$first" -eq 15 ] || [ "$second" -eq 15 ]; then exit 15; fi
  exit "$own"
fi
graphs run
# The board goes on whatever the graphs did.
exit 0
