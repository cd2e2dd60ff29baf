#!/bin/sh
# After-call step for one node of a Maximus board on Linux: counts the call
# in both graphs and logs anything that is not a clean run, so that a node
# that has stopped counting is noticed.
#
# Call it from the node's after-call batch, once the caller has logged off,
# with the node number:
#   after-call.sh 1
# Before the first call, try the setup as each node's user: both programs
# say what would stop that node, or lock the others out, and how to mend it.
#   sudo -u node1 after-call.sh --check 1
# Every node runs it as its own user; give the statistics and display
# folders to a group that all node users share (chgrp bbs /var/max/stats
# /var/max/misc; chmod 2775 ...): in a setgid folder every new file is the
# group's to read and write, so that every node can update the files.

check=
if [ "${1:-}" = --check ]; then check=--check; shift; fi
# A missing or mistyped node would read another node's last caller.
case ${1:-} in
  '' | *[!0-9]*)
    echo "usage: after-call.sh [--check] NODE (the node's number, as in lastus01.bbs)" >&2
    exit 2 ;;
esac
node=$(printf '%02d' "$(echo "$1" | sed 's/^0*\([0-9]\)/\1/')")  # 08 is eight, not octal
max=${MAX_HOME:-/var/max}     # the board's folder
stats=$max/stats              # the statistics files, shared by all nodes
screens=$max/misc             # where the board looks for display files
lastcaller=$max/lastus$node.bbs

# Lines go to the system log (journalctl -t bbsgraph) where a system-log
# socket takes them; otherwise, and whenever BBSGRAPH_LOG names a file, to
# that file (bbsgraph.log in the board's folder by default) and to standard
# error.  logger alone would not do: without a socket it still returns 0,
# and the line is lost.
log_socket=${BBSGRAPH_LOG_SOCKET:-/dev/log}
log() {
  if [ -z "${BBSGRAPH_LOG:-}" ] && [ -S "$log_socket" ] && command -v logger >/dev/null 2>&1 &&
     logger --socket-errors=on -u "$log_socket" -t bbsgraph -- "$*" 2>/dev/null; then
    return
  fi
  line="$(date '+%F %T') bbsgraph: $*"
  echo "$line" >> "${BBSGRAPH_LOG:-$max/bbsgraph.log}"
  echo "$line" >&2
}

# What each exit code means; see branthol(1) and corvelin(1).
explain() {
  case $1 in
    0)   echo "done" ;;
    1|3) echo "the last-caller file cannot be read" ;;
    2)   echo "the data file can be neither opened nor created" ;;
    10)  echo "THIS CALL WAS NOT STORED: the data file could not be saved" ;;
    11)  echo "the display file could not be created (the call was stored)" ;;
    12)  echo "the display file was refused: it holds call statistics (names swapped?)" ;;
    13)  echo "a switch that is not known (a slip in /COMPRESSED or /DAYS:n?)" ;;
    100) echo "a file ends too soon (a damaged data file?)" ;;
    101) echo "a write failed: disk full, file too large or quota" ;;
    255) echo "interrupted" ;;
    *)   echo "run-time error $1" ;;
  esac
}

run() {
  program=$1; shift
  output=$("$program" "$@" 2>&1)
  code=$?
  [ "$code" -eq 0 ] || log "node $node: $program ended with $code: $(explain "$code"): $(echo "$output" | tail -n 2 | tr '\n' ' ')"
  return "$code"
}

umask 002
# Both programs, each run by $1: run, or check.  15 days and the legend fit
# a caller's 24-row screen (bbsview --rows=24 shows it as they see it).
graphs() {
  "$1" branthol "$lastcaller" "$screens/calls.bbs" "$stats/branthol.dat" /DAYS:15
  first=$?
  "$1" corvelin "$lastcaller" "$screens/hours.bbs" "$stats/corvelin.dat"
  second=$?
  [ "$first" -eq 0 ] && [ "$second" -eq 0 ]
}
check() { program=$1; shift; echo "$program:"; "$program" --check "$@"; }

if [ -n "$check" ]; then
  graphs check || exit 14
  exit 0
fi
graphs run
# The board goes on whatever the graphs did.
exit 0
