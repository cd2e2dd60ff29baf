#!/usr/bin/env bash
# The README's own commands, taken from README.md and run as written on a
# two-user board rooted in a scratch folder: its board setup, calls on both
# nodes through the example after-call step (one call whose step was
# skipped: logged by the board, never counted), its caller-log commands
# (import, audit, report) and its daily audit from cron.  The audit must find
# the call that the skipped step lost, and nothing once that call is counted;
# the README's publishing lines install the example crontab, whose lines,
# run as cron runs them as the web server's user, publish the graphs and the
# report, and the report alone where bbsview is not installed (the board's
# package alone); a failing run is
# logged where the setup says, as a node user, on a machine
# with no system-log socket.  Then a table of setups for what the step's own
# --check says of its failure log and the caller log, each row also doing
# what the check predicts.
#
#   readme_e2e.sh SOURCE_DIR BIN_DIR
#
# The nodes are users 1001 and 1002 (each with a group of its own), sharing
# the group 2000, run through setpriv, so the test needs root; without it,
# it says why and ends with 77 (skipped).  The machine's accounts are never
# touched: groupadd, usermod, chgrp, chown, crontab and sudo in the README's
# lines are shell functions here that stand for those users and that group.
set -uo pipefail
source=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root: the board's two nodes run as two users (setpriv)"
  exit 77
fi
command -v setpriv >/dev/null || { echo "skipped: setpriv is not installed"; exit 77; }

web=1003   # the web server's user, www-data in the README's lines
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_code() {  # WHAT EXPECTED ACTUAL [OUTPUT]
  [ "$2" = "$3" ] || fail "$1: ended with $3, not $2${4:+; it said:
$4}"
}
expect_in() {  # WHAT NEEDLE HAYSTACK
  case $3 in *"$2"*) ;; *) fail "$1: no \"$2\" in:
$3" ;; esac
}
expect_not_in() {
  case $3 in *"$2"*) fail "$1: \"$2\" in:
$3" ;; esac
}

# The indented block after the marker comment that ends with NAME, its
# four-space indent taken off.
block() {
  awk -v marker="<!-- tests/readme_e2e.sh runs the block below as written: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^    / { print substr($0, 5); inside = 1; next }
    found && inside { exit }
    found && NF { exit }
  ' "$source/README.md"
}

scratches=()
trap 'rm -rf "${scratches[@]}"' EXIT
# A scratch machine: the installed programs and examples under ROOT/usr, the
# board under ROOT/var/max, and the shell functions that stand for its
# accounts.  Sets root, max, stats, shims.
machine() {
  root=$(mktemp -d)
  scratches+=("$root")
  chmod 0755 "$root"
  max=$root/var/max
  stats=$max/stats
  mkdir -p "$root/usr/bin" "$root/usr/share/doc/bbsgraph/examples" "$max"
  for program in branthol corvelin callstats makelastuser makecallers bbsview; do
    cp "$bin/$program" "$root/usr/bin/"
  done
  cp "$source/examples/after-call.sh" "$source/examples/publish.cron" \
    "$root/usr/share/doc/bbsgraph/examples/"
  shims=$root/shims.sh
  accounts=$root/accounts
  : > "$accounts"
  cat > "$shims" <<EOF
accounts=$accounts
groupadd() { [ "\$1" = -f ] && shift; grep -qx "group \$1" "\$accounts" || echo "group \$1" >> "\$accounts"; }
usermod() {
  [ "\$1" = -aG ] && grep -qx "group \$2" "\$accounts" || { echo "usermod: no group \$2" >&2; return 6; }
  echo "member \$2 \$3" >> "\$accounts"
}
chgrp() {
  grep -qx "group \$1" "\$accounts" || { echo "chgrp: invalid group: '\$1'" >&2; return 1; }
  group=\$1; shift
  case \$group in bbs) command chgrp 2000 "\$@" ;; *) return 1 ;; esac
}
sudo() {
  [ "\$1" = -u ] || return 2
  case \$2 in node1) id=1001 ;; node2) id=1002 ;; *) return 1 ;; esac
  groups=\$id
  grep -qx "member bbs \$2" "\$accounts" && groups=\$id,2000
  shift 2
  setpriv --reuid=\$id --regid=\$id --groups=\$groups -- "\$@"
}
chown() {
  case \$1 in
    www-data) shift; command chown $web "\$@" ;;
    *) command chown "\$@" ;;
  esac
}
crontab() {
  [ "\$1" = -u ] && [ "\$2" = www-data ] && [ -f "\$3" ] || { echo "crontab: only -u www-data FILE here" >&2; return 1; }
  mkdir -p "$root/crontabs" && cp "\$3" "$root/crontabs/www-data"
}
EOF
  export PATH="$root/usr/bin:$PATH" MAX_HOME=$max BBSGRAPH_LOG_SOCKET=$root/no-socket
}

# README lines with their paths rooted in the scratch machine.
rooted() {
  sed -e "s#/var/max#$root/var/max#g" -e "s#/var/www#$root/var/www#g" \
    -e "s#/usr/local/share/doc/bbsgraph#$root/usr/share/doc/bbsgraph#g" \
    -e "s#:/usr/local/bin#:$root/usr/bin#g" -e "s#=/usr/local/bin#=$root/usr/bin#g"
}
# Every absolute path in rooted lines must lie inside the scratch machine;
# lines that would reach outside it are never run.
inside_machine() {
  local outside
  outside=$(tr ' =' '\n\n' <<<"$1" | grep '^/' | grep -v "^$root/" || true)
  [ -z "$outside" ] || { fail "README lines name paths outside the board, not run: $outside"; exit 1; }
}

# Runs one README line as root, the accounts' functions at hand; sets said
# and code.
run_line() {
  said=$(sh -c ". '$shims'; $1" 2>&1)
  code=$?
}
# A crontab line's command, with cron's own PATH, which holds none of the
# installed programs: the line must find them itself.
cron_line() {
  said=$(env PATH=/usr/bin:/bin sh -c "$1" 2>&1)
  code=$?
}

# The web server's user's crontab, as cron runs it: a NAME=VALUE line sets
# the environment of the commands after it (cron's own PATH before any),
# and each command runs through sh as that user, in a group of its own;
# its paths rooted in the scratch machine.  Sets said (what the commands
# said) and code (the last code that was not 0, else 0).
web_cron() {
  local line out status
  local env=(PATH=/usr/bin:/bin HOME=/ SHELL=/bin/sh LOGNAME=www-data)
  said=
  code=0
  while IFS= read -r line; do
    case $line in
      '#'* | '') continue ;;
      [A-Za-z_]*=*) env+=("$line"); continue ;;
    esac
    line=$(cut -d' ' -f6- <<<"$line")
    inside_machine "$line"
    out=$(cd / && setpriv --reuid=$web --regid=$web --clear-groups -- env -i "${env[@]}" sh -c "$line" 2>&1)
    status=$?
    said+=${out:+$out$'\n'}
    [ "$status" -eq 0 ] || code=$status
  done < <(rooted < "$root/crontabs/www-data")
}

# As node N (user 100N, its own group and the nodes' group).
as_node() {
  local n=$1; shift
  setpriv --reuid=100$n --regid=100$n --groups=100$n,2000 -- "$@"
}

# The board, for a call on node N at DATE HH:MM: its last-caller file (the
# Unix port's record, the node's own, 0600) and its caller-log record,
# appended by the node's user with the port's umask (a log it makes is its
# alone).  Returns what the append returned.
board_call() {
  local n=$1 date=$2 time=$3
  local last=$max/lastus0$n.bbs
  makelastuser --layout=unix "$last" "$date" "$time" "Caller $n" >/dev/null || fail "makelastuser"
  chown 100$n:100$n "$last" && chmod 0600 "$last"
  as_node "$n" sh -c 'umask 077; exec makecallers --append "$@" 2>/dev/null' sh \
    "$max/callers.bbs" "${date}T$time:00,${date}T$time:30,$n"
}

# The example after-call step, as the board's batch calls it on node N.
after_call() {
  local n=$1
  said=$(as_node "$n" sh -c 'umask 077; exec "$@"' sh "$max/after-call.sh" "$n" 2>&1)
  code=$?
}

yesterday=$(date -d yesterday +%F)
later=$(date -d '+2 days' +%F)   # after the first run's clock: CORVELIN counts from then

# ---- The README followed word for word --------------------------------
machine
setup=$(block "board setup" | rooted)
logs=$(block "caller log" | rooted)
cron=$(block "audit from cron" | rooted)
for part in setup logs cron; do
  [ -n "${!part}" ] || { fail "README.md: no block after the marker for $part"; exit 1; }
  inside_machine "${!part}"
done
expect_in "setup block" "after-call.sh --check 2" "$setup"
[ "$(wc -l <<<"$logs")" -eq 5 ] || fail "the caller-log block is not its five commands: $logs"

# The board ran a day before the graphs were installed; its first node made
# the caller log, for its own user alone, as the board's Unix port does, so
# node 2's call of that day is missing from it.
chown 1001:1001 "$max"
board_call 1 "$yesterday" 09:10 || fail "node 1 could not make the caller log"
chown root:root "$max"
board_call 2 "$yesterday" 20:30 && fail "node 2 appended to node 1's 0600 caller log"
board_call 1 "$yesterday" 21:05 || fail "node 1 could not append"
history=$(stat -c %s "$max/callers.bbs")
[ "$history" -eq 256 ] || fail "the log before the setup holds $history bytes, not 2 records"

while IFS= read -r line; do
  run_line "$line"
  case $line in
    *--check*)
      # The board took calls before: each node's last-caller file is there.
      expect_code "$line" 0 "$code" "$said"
      expect_in "$line" "Failures will be logged to $stats/bbsgraph.log" "$said"
      expect_in "$line" "Every node may append to the caller log $max/callers.bbs" "$said" ;;
    *) expect_code "$line" 0 "$code" "$said" ;;
  esac
done <<<"$setup"
[ "$(stat -c %s "$max/callers.bbs")" -eq "$history" ] || fail "the setup changed the caller log's calls"
[ "$(stat -c '%a %g' "$max/callers.bbs")" = "664 2000" ] || fail "caller log: $(stat -c '%a %g' "$max/callers.bbs")"
[ "$(stat -c '%a %g' "$stats/bbsgraph.log")" = "664 2000" ] || fail "failure log: $(stat -c '%a %g' "$stats/bbsgraph.log")"

# Calls on both nodes; the one at 14:20 has its after-call step skipped.
for call in "1 10:15" "2 10:40" "1 14:20 skipped" "2 22:05"; do
  read -r n time skipped <<<"$call"
  board_call "$n" "$later" "$time" || fail "node $n could not append to the caller log"
  [ -n "$skipped" ] && continue
  after_call "$n"
  expect_code "after-call step, node $n at $time" 0 "$code" "$said"
  [ -z "$said" ] || fail "after-call step, node $n at $time, said: $said"
done
[ "$(stat -c %s "$max/callers.bbs")" -eq $((6 * 128)) ] || fail "the caller log lost a node's call"
[ "$(stat -c %s "$stats/branthol.dat")" -eq 20 ] || fail "branthol.dat: $(stat -c %s "$stats/branthol.dat") bytes"
[ -s "$max/misc/calls.bbs" ] && [ -s "$max/misc/hours.bbs" ] || fail "no display files"

# With a call on each node, both checks pass.
while IFS= read -r line; do
  case $line in *--check*) ;; *) continue ;; esac
  run_line "$line"
  expect_code "after the calls: $line" 0 "$code" "$said"
  expect_in "$line" "Failures will be logged to $stats/bbsgraph.log" "$said"
done <<<"$setup"

# The caller-log commands, as the sysop runs them.
mapfile -t commands <<<"$logs"
run_line "${commands[0]}"
expect_code "${commands[0]}" 0 "$code" "$said"
expect_in "import into branthol.dat" "branthol.dat: added 2 calls on 1 day before $later" "$said"
run_line "${commands[1]}"
expect_code "${commands[1]}" 0 "$code" "$said"
expect_in "import into corvelin.dat" "corvelin.dat: added 2 calls before" "$said"
for f in branthol.dat corvelin.dat; do
  [ -f "$stats/$f.bak" ] || fail "no $f.bak: the import did not save the setup's file"
  [ "$(stat -c '%a %g' "$stats/$f")" = "664 2000" ] || fail "$f after import: $(stat -c '%a %g' "$stats/$f")"
done
run_line "${commands[2]}"
expect_code "${commands[2]}" 1 "$code" "$said"
expect_in "audit" "branthol.dat: $later 12:00-15:59: 1 call logged, 0 counted: at least 1 lost" "$said"
expect_in "audit" "corvelin.dat: 14:00-14:29: 1 call logged, 0 counted: at least 1 lost" "$said"
expect_in "audit" "branthol.dat: 1 four-hour block differs: at least 1 lost, at least 0 counted twice" "$said"
expect_in "audit" "corvelin.dat: 1 half hour differs: at least 1 lost, at least 0 counted twice" "$said"
run_line "${commands[3]}"
# The report ends as the audit does: a call is lost.
expect_code "${commands[3]}" 1 "$code" "$said"
said=$(tr -s ' ' <<<"$said")
expect_in "report" "Calls in the caller log 6" "$said"
expect_in "report" "Calls per node node 1: 4, node 2: 2" "$said"
expect_in "report" "branthol.dat: 1 four-hour block differs (at least 1 call lost)" "$said"

# The cron line's command (its five time fields taken off) tells of it...
command=$(cut -d' ' -f6- <<<"$cron")
cron_line "$command"
expect_code "cron: $command" 0 "$code" "$said"
[ "$said" = "a call went uncounted: run callstats audit" ] || fail "cron said: $said"
# ...and says nothing once mend has put the lost call back.
run_line "${commands[4]}"
expect_code "${commands[4]}" 0 "$code" "$said"
expect_in "mend" "branthol.dat: $later 12:00-15:59: 1 call logged, 0 counted: added 1" "$said"
expect_in "mend" "branthol.dat: added 1 call to 1 four-hour block; the old file is $stats/branthol.dat.bak.1" "$said"
expect_in "mend" "corvelin.dat: added 1 call to 1 half hour; the old file is $stats/corvelin.dat.bak.1" "$said"
for f in branthol.dat corvelin.dat; do
  [ "$(stat -c '%a %g' "$stats/$f")" = "664 2000" ] || fail "$f after mend: $(stat -c '%a %g' "$stats/$f")"
done
# A node's next run counts on the mended file.
board_call 2 "$later" 23:10 || fail "node 2 could not append to the caller log"
after_call 2
expect_code "a call after the mend" 0 "$code" "$said"
cron_line "$command"
[ -z "$said" ] || fail "cron, every call counted, said: $said"
run_line "${commands[2]}"
expect_code "audit, every call counted" 0 "$code" "$said"

# The README's publishing lines, and the example crontab they install, run
# as cron runs it as the web server's user: both graphs and the report as
# pages on the web site.
mkdir -p "$root/var/www"
publishing=$(block "publishing" | rooted)
[ -n "$publishing" ] || fail "README.md: no block after the marker for publishing"
inside_machine "$publishing"
while IFS= read -r line; do
  run_line "$line"
  expect_code "$line" 0 "$code" "$said"
done <<<"$publishing"
[ "$(stat -c %u "$root/var/www/board")" = "$web" ] || fail "the web folder is not the web server's user's"
web_cron
expect_code "publish.cron" 0 "$code" "$said"
[ -z "$said" ] || fail "publish.cron said: $said"
for page in calls hours report; do
  expect_in "published $page.html" "</html>" "$(cat "$root/var/www/board/$page.html" 2>/dev/null)"
  # The pages are public: no path of the server's stands on them.
  ! grep -q "$root" "$root/var/www/board/$page.html" ||
    fail "published $page.html shows a path of the server: $(grep -o "$root[^<]*" "$root/var/www/board/$page.html" | head -1)"
done
report=$(cat "$root/var/www/board/report.html")
expect_in "published report.html" "How the board is called" "$report"
# The report page shows both displays itself.
expect_in "published report.html" "calls.bbs" "$report"
expect_in "published report.html" "hours.bbs" "$report"
[ -z "$(ls -A "$root/var/www/board" | grep -v -x -e calls.html -e hours.html -e report.html)" ] ||
  fail "the web folder holds more than the pages: $(ls -A "$root/var/www/board")"

# The same board with the board's package alone, no bbsview: the report
# page still, and nothing said.
rm "$root/usr/bin/bbsview" "$root"/var/www/board/*.html
if env PATH="$root/usr/bin:/usr/bin:/bin" sh -c 'command -v bbsview' >/dev/null; then
  echo "(a bbsview stands in /usr/bin or /bin: the board-only install is not tried)"
else
  web_cron
  expect_code "publish.cron, no bbsview" 0 "$code" "$said"
  [ -z "$said" ] || fail "publish.cron, no bbsview, said: $said"
  [ "$(ls -A "$root/var/www/board")" = report.html ] ||
    fail "published without bbsview: $(ls -A "$root/var/www/board")"
  expect_in "published report.html, no bbsview" "How the board is called" \
    "$(cat "$root/var/www/board/report.html" 2>/dev/null)"
fi

# A run that fails is logged where the setup says, by the node's user.
before_day=$(md5sum < "$stats/branthol.dat")
head -c 100 /dev/zero > "$max/lastus02.bbs"   # a last-caller file cut short
after_call 2
expect_code "failing after-call step" 0 "$code" "$said"
log=$(cat "$stats/bbsgraph.log")
expect_in "failure log" "node 02: branthol ended with 100" "$log"
expect_in "failure log" "node 02: corvelin ended with 100" "$log"
expect_in "standard error" "node 02: branthol ended with 100" "$said"
[ "$(md5sum < "$stats/branthol.dat")" = "$before_day" ] || fail "a failed run changed branthol.dat"
[ ! -e "$max/bbsgraph.log" ] || fail "a log was made in the board's folder"

# ---- The step's own checks, each against what it predicts -------------
# Each row: the README's setup with one change, the check as node CHECKER
# (its code and a line it must say), then what the check predicts, done.
setup_board() {
  machine
  local line lines
  lines=$(block "board setup" | rooted)
  inside_machine "$lines"
  while IFS= read -r line; do
    case $line in *--check*) continue ;; esac
    run_line "$line"
    expect_code "$1: $line" 0 "$code" "$said"
  done <<<"$lines"
  for n in 1 2; do
    makelastuser --layout=unix "$max/lastus0$n.bbs" "$later" 09:00 >/dev/null
    chown 100$n:100$n "$max/lastus0$n.bbs"
  done
}
check_as() {  # N [ENV...]: the step's check as node N
  local n=$1; shift
  said=$(as_node "$n" env "$@" "$max/after-call.sh" --check "$n" 2>&1)
  code=$?
}
# Whether node N's board appends to the caller log (the port's umask).
appends() {
  local before
  before=$(stat -c %s "$max/callers.bbs" 2>/dev/null || echo 0)
  as_node "$1" sh -c 'umask 077; exec makecallers --append "$@" 2>/dev/null' sh \
    "$max/callers.bbs" "${later}T09:00:00,${later}T09:00:30,$1" &&
    [ "$(stat -c %s "$max/callers.bbs")" -eq $((before + 128)) ]
}
# Whether a failing run of node N lands in the failure log FILE.
logged() {
  local n=$1 file=$2
  head -c 100 /dev/zero > "$max/lastus0$n.bbs"
  as_node "$n" env "${@:3}" "$max/after-call.sh" "$n" >/dev/null 2>&1
  grep -q "node 0$n: branthol ended with 100" "$file" 2>/dev/null
}

row="the README's setup"
setup_board "$row"
check_as 2
expect_code "$row" 0 "$code" "$said"
expect_in "$row" "Every node may append to the caller log" "$said"
appends 1 && appends 2 || fail "$row: a node could not append to the caller log"
logged 1 "$stats/bbsgraph.log" && logged 2 "$stats/bbsgraph.log" || fail "$row: a failure was not logged"

row="a caller log the first node made, 0600"
setup_board "$row"
rm -f "$max/callers.bbs"
chown 1001:1001 "$max"; appends 1 || fail "$row: node 1 did not make it"; chown root:root "$max"
check_as 1
expect_code "$row, node 1" 15 "$code" "$said"
expect_in "$row, node 1" "For the other nodes: the caller log $max/callers.bbs (0600, owner" "$said"
check_as 2
expect_code "$row, node 2" 15 "$code" "$said"
expect_in "$row, node 2" "This node's calls would be missing from the caller log" "$said"
appends 2 && fail "$row: node 2 appended after all"

row="no caller log yet"
setup_board "$row"
rm -f "$max/callers.bbs"
check_as 2
expect_code "$row" 15 "$code" "$said"
expect_in "$row" "the caller log $max/callers.bbs is not there yet" "$said"
chown 1001:1001 "$max"; appends 1 || fail "$row: node 1 did not make it"; chown root:root "$max"
appends 2 && fail "$row: node 2 appended to the log node 1 made"

row="no caller log, and the step told there is none"
setup_board "$row"
rm -f "$max/callers.bbs"
check_as 2 CALLERS=
expect_code "$row" 0 "$code" "$said"
expect_not_in "$row" "caller log" "$said"

row="a failure log the group cannot write"
setup_board "$row"
chmod 0644 "$stats/bbsgraph.log"
check_as 1
expect_code "$row" 15 "$code" "$said"
expect_in "$row" "Failures cannot be logged: " "$said"
logged 1 "$stats/bbsgraph.log" && fail "$row: the failure was logged after all"

row="no failure log yet, in the setgid statistics folder"
setup_board "$row"
rm "$stats/bbsgraph.log"
check_as 2
expect_code "$row" 0 "$code" "$said"
expect_in "$row" "Failures will be logged to $stats/bbsgraph.log" "$said"
logged 1 "$stats/bbsgraph.log" && logged 2 "$stats/bbsgraph.log" || fail "$row: a failure was not logged"

row="a failure log in the board's folder, root's (the old default)"
setup_board "$row"
check_as 1 BBSGRAPH_LOG="$max/bbsgraph.log"
expect_code "$row" 15 "$code" "$said"
expect_in "$row" "Failures cannot be logged: $max/bbsgraph.log is not there and" "$said"
logged 1 "$max/bbsgraph.log" BBSGRAPH_LOG="$max/bbsgraph.log" && fail "$row: the failure was logged after all"

row="a failure log in a folder without the setgid bit"
setup_board "$row"
chmod g-s "$stats"
rm "$stats/bbsgraph.log"
check_as 1
expect_code "$row" 15 "$code" "$said"
expect_in "$row" "For the other nodes: $stats/bbsgraph.log is not there yet" "$said"
logged 1 "$stats/bbsgraph.log" || fail "$row: node 1's failure was not logged"
logged 2 "$stats/bbsgraph.log" && fail "$row: node 2 logged into node 1's log after all"

row="a program's check that fails"
setup_board "$row"
rm "$max/lastus01.bbs"
check_as 1
expect_code "$row" 14 "$code" "$said"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "the README's commands: ok"
