#!/usr/bin/env bash
# Builds a board folder with three weeks of simulated calls (1 to 21
# November, then one more call on the 22nd), runs the graphing utilities
# after each call as a board's after-call batch would, and shows what they
# wrote: BRANTHOL's graph of the last 15 of those 22 days, as /DAYS:15 keeps
# it to a caller's screen, and CORVELIN's of every call.  Deterministic: the
# same calls every time.
set -euo pipefail
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
board=$(cd "$build" && pwd)/demo/board
rm -rf "$board"
mkdir -p "$board"
cd "$board"

programs=(branthol)
[ -x "$bin/corvelin" ] && programs+=(corvelin)

# A small linear congruential generator keeps the simulated calls the same
# from run to run.
seed=1993
# It sets r to a number from 0 to $1 - 1 (no subshell, so the seed moves on).
rnd() { seed=$(( (seed * 1103515245 + 12345) % 2147483648 )); r=$(( seed / 65536 % $1 )); }

# CORVELIN dates a new block by the clock.  With faketime's library at hand
# each run sees the clock of its simulated call, so the whole demo is the
# same every time; without it the block starts today.  The library is loaded
# directly: the faketime wrapper refuses to start when an earlier program
# that stopped early left its shared memory behind under the same process
# number.
clock=$(ls /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 2>/dev/null | head -n 1 || true)
at() { if [ -n "$clock" ]; then FAKETIME="$1" LD_PRELOAD="$clock" "${@:2}"; else "${@:2}"; fi; }

# A line that tells how far the simulation is, on a terminal only.
progress() { if [ -t 1 ]; then printf '\rSimulating three weeks of calls: day %d of 21 ' "$1"; fi; }

calls=0
for day in $(seq 1 21); do
  progress "$day"
  date=$(printf '2026-11-%02d' "$day")
  rnd 9; ncalls=$((3 + r))
  for _ in $(seq 1 "$ncalls"); do
    # Evenings are busier than mornings on most boards.
    rnd 3
    if [ "$r" -eq 0 ]; then rnd 24; hour=$r; else rnd 7; hour=$((17 + r)); fi
    rnd 60; minute=$r
    "$bin/makelastuser" lastuser.bbs "$date" "$(printf '%02d:%02d' "$hour" "$minute")" "Demo Caller"
    # The last 15 days and the legend fit a caller's 24-row screen.
    "$bin/branthol" lastuser.bbs branthol.bbs BRANTHOL.DAT /DAYS:15 >/dev/null
    if [ -x "$bin/corvelin" ]; then
      at "$date $(printf '%02d:%02d:00' "$hour" "$minute")" "$bin/corvelin" lastuser.bbs corvelin.bbs >/dev/null
    fi
    calls=$((calls + 1))
  done
done

[ -t 1 ] && echo

# One more call with its console output shown, as the operator would see it.
"$bin/makelastuser" lastuser.bbs 2026-11-22 21:15 "Demo Caller"
at "2026-11-22 21:15:00" "$bin/branthol" lastuser.bbs branthol.bbs BRANTHOL.DAT /DAYS:15
[ -x "$bin/corvelin" ] && at "2026-11-22 21:15:00" "$bin/corvelin" lastuser.bbs corvelin.bbs
calls=$((calls + 1))

# What the callers will see, in this terminal, and as a web page and a
# picture beside each display file.
for p in "${programs[@]}"; do
  echo
  echo "==== $p.bbs ===="
  "$bin/bbsview" "$p.bbs"
  "$bin/bbsview" --html --no-pauses "$p.bbs" > "$p.html"
  "$bin/bbsview" --png "$p.png" "$p.bbs" 2>/dev/null || echo "(no picture: $("$bin/bbsview" --png "$p.png" "$p.bbs" 2>&1 | sed 's/^bbsview: //'))"
done

days=$(( $(stat -c %s BRANTHOL.DAT) / 20 ))
echo
echo "$calls simulated calls on $days days were counted in $board:"
ls -l "$board"
echo "BRANTHOL's graph shows the last 15 of the $days days (/DAYS:15 keeps it to a caller's"
echo "24-row screen); $bin/callstats show $board/BRANTHOL.DAT lists every one."
echo "CORVELIN's graph counts all $calls calls, over the whole days since its first call."
previews=
for f in branthol.html corvelin.html branthol.png corvelin.png; do
  [ -s "$f" ] && previews="${previews:+$previews, }$board/$f"
done
echo "Open the previews: $previews"
[ -n "$clock" ] || echo "(faketime is not installed: CORVELIN's block starts today, so its day count differs.)"
