#!/usr/bin/env bash
# Builds a board folder with three weeks of simulated calls, runs the graphing
# utilities after each call as a board's after-call batch would, and shows
# what they wrote.  Deterministic: the same calls every time.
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

# CORVELIN dates a new block by the clock.  With faketime at hand each run
# sees the clock of its simulated call, so the whole demo is the same every
# time; without it the block starts today.
clock=()
command -v faketime >/dev/null && clock=(faketime)
at() { if [ ${#clock[@]} -gt 0 ]; then faketime "$1" "${@:2}"; else "${@:2}"; fi; }

calls=0
for day in $(seq 1 21); do
  date=$(printf '2026-11-%02d' "$day")
  rnd 9; ncalls=$((3 + r))
  for _ in $(seq 1 "$ncalls"); do
    # Evenings are busier than mornings on most boards.
    rnd 3
    if [ "$r" -eq 0 ]; then rnd 24; hour=$r; else rnd 7; hour=$((17 + r)); fi
    rnd 60; minute=$r
    "$bin/makelastuser" lastuser.bbs "$date" "$(printf '%02d:%02d' "$hour" "$minute")" "Demo Caller"
    "$bin/branthol" lastuser.bbs branthol.bbs >/dev/null
    if [ -x "$bin/corvelin" ]; then
      at "$date $(printf '%02d:%02d:00' "$hour" "$minute")" "$bin/corvelin" lastuser.bbs corvelin.bbs >/dev/null
    fi
    calls=$((calls + 1))
  done
done

# One more call with its console output shown, as the operator would see it.
"$bin/makelastuser" lastuser.bbs 2026-11-22 21:15 "Demo Caller"
for p in "${programs[@]}"; do at "2026-11-22 21:15:00" "$bin/$p" lastuser.bbs "$p.bbs"; done
calls=$((calls + 1))

# A quick preview: colour codes become terminal colours (or are dropped when
# the output is no terminal), the other codes are dropped, and code page 437
# is shown as UTF-8.
colour=0
[ -t 1 ] && colour=1
preview() {
  COLOUR=$colour perl -pe '
    BEGIN { @ansi = (0, 4, 2, 6, 1, 5, 3, 7) }
    s{\x16\x01(.)}{ $ENV{COLOUR} ? do { my $a = ord($1) & 15;
        sprintf("\e[0;%s%dm", $a > 7 ? "1;" : "", 30 + $ansi[$a & 7]) } : "" }gse;
    s/\x16[\x02-\x07]//g; s/[\x0C\x01]//g; s/\r//g;
    $_ .= "\e[0m" if $ENV{COLOUR} && /\n$/ && s/\n$//;
    $_ .= "\n" if $ENV{COLOUR} && !/\n$/;
  ' "$1" | iconv -f CP437 -t UTF-8
}

for p in "${programs[@]}"; do
  echo "==== $p.bbs (display codes left out) ===="
  preview "$p.bbs"
done
echo
echo "$calls simulated calls were counted in $board:"
ls -l "$board"
[ ${#clock[@]} -gt 0 ] || echo "(faketime is not installed: CORVELIN's block starts today, so its day count differs.)"
