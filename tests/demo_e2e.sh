#!/usr/bin/env bash
# The demo says what it shows: it runs tools/demo.sh on the built programs
# (in a scratch folder of its own) and sets its words against its files.
# Three weeks of calls and one more day: 1 to 22 November in BRANTHOL's data
# file; BRANTHOL's graph shows the last 15 of those days, as it says; the
# calls it says it counted are the calls in both data files; and the
# previews it names are there.
#
#   demo_e2e.sh SOURCE_DIR BIN_DIR
set -uo pipefail
source=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ln -s "$bin" "$scratch/bin"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_in() {  # WHAT NEEDLE HAYSTACK
  case $3 in *"$2"*) ;; *) fail "$1: no \"$2\" in:
$3" ;; esac
}

said=$("$source/tools/demo.sh" "$scratch" 2>&1) || { echo "$said"; fail "the demo failed"; }
board=$scratch/demo/board
days=$("$bin/callstats" export --csv "$board/BRANTHOL.DAT" | tail -n +2)
[ "$(head -n 1 <<<"$days" | cut -d, -f1)" = 2026-11-01 ] || fail "the first day: $(head -n 1 <<<"$days")"
[ "$(tail -n 1 <<<"$days" | cut -d, -f1)" = 2026-11-22 ] || fail "the last day: $(tail -n 1 <<<"$days")"
count=$(wc -l <<<"$days")
calls=$(awk -F, '{ n += $8 } END { print n }' <<<"$days")
expect_in "the demo's count" "$calls simulated calls on $count days were counted" "$said"
expect_in "the demo's words" "BRANTHOL's graph shows the last 15 of the $count days" "$said"
expect_in "the demo's words" "CORVELIN's graph counts all $calls calls" "$said"

# The graph it shows: the lines between BRANTHOL's title and its legend,
# one for each of the last 15 days.
shown=$(sed -n '/^==== branthol.bbs ====/,/^==== corvelin.bbs ====/p' <<<"$said" |
  grep -E '^[0-9]{2}-[0-9]{2}-[0-9]{2} ')
[ "$(wc -l <<<"$shown")" -eq 15 ] || fail "BRANTHOL's graph shows $(wc -l <<<"$shown") days: $shown"
[ "$(head -n 1 <<<"$shown" | cut -c1-8)" = 11-08-26 ] || fail "the graph's first day: $shown"
[ "$(tail -n 1 <<<"$shown" | cut -c1-8)" = 11-22-26 ] || fail "the graph's last day: $shown"
expect_in "CORVELIN's graph" "Total # of calls" "$said"
[ "$(grep -A1 'Total # of calls' <<<"$said" | tail -n 1 | sed 's/│.*//' | tr -dc 0-9)" = "$calls" ] ||
  fail "CORVELIN's graph counts other than $calls calls"

# The previews it names are there, and it names only those.
named=$(sed -n 's/^Open the previews: //p' <<<"$said")
[ -n "$named" ] || fail "no previews named"
for preview in ${named//,/ }; do
  [ -s "$preview" ] || fail "a preview named but not there: $preview"
done
for preview in "$board"/*.html "$board"/*.png; do
  [ -e "$preview" ] || continue
  expect_in "the previews named" "$preview" "$named"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "the demo's words: ok"
