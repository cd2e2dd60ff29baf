#!/usr/bin/env bash
# Measures how much of the readers of outside input the fuzzers reach: builds
# the fuzz targets with clang's source coverage, replays the seeds, fuzzes
# each target for SECONDS from them, replays everything found, and prints
# the lines and branches of each reader's file that the seeds alone reached
# and that all the targets together reached after fuzzing.
#
#   tests/fuzz/coverage.sh [SECONDS] [BUILD_DIR]     (30 s, build-fuzz-cov)
#
# Needs clang, llvm-profdata and llvm-cov.  With SHOW_MISSED=1 it also
# prints every line that no input reached, file by file.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
build=${2:-build-fuzz-cov}
targets=()
for source in tests/fuzz/*_fuzz.cc; do t=${source##*/}; targets+=("${t%_fuzz.cc}"); done
files=(maximus/userbbs.cc maximus/callers.cc branthol/stats.cc corvelin/callsblock.cc
       tools/callstats/csvread.cc tools/callstats/tables.cc tools/callstats/dates.cc
       tools/callstats/callerlog.cc tools/callstats/backfill.cc)

CXX=clang++ cmake -S . -B "$build" -DBBS_FUZZ=ON -DBBS_COVERAGE=ON -DBUILD_TESTING=OFF \
  >"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}" >>"$build.log" 2>&1 ||
  { cat "$build.log"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# llvm-cov takes the first binary alone, the others each after -object.
objects=()
for target in "${targets[@]}"; do objects+=(${objects[0]:+-object} "$build/bin/${target}_fuzz"); done

# Runs every input of the given folders through each target once, into one
# merged profile.
replay() {
  local name=$1; shift
  rm -f "$scratch"/*.profraw
  for target in "${targets[@]}"; do
    local inputs=()
    for dir in "$@"; do
      [ -d "$dir/$target" ] && while IFS= read -r -d '' f; do inputs+=("$f"); done \
        < <(find "$dir/$target" -type f -print0)
    done
    [ ${#inputs[@]} -gt 0 ] || continue
    printf '%s\0' "${inputs[@]}" | LLVM_PROFILE_FILE="$scratch/$target-%p.profraw" \
      xargs -0 -n 500 "$build/bin/${target}_fuzz" >/dev/null 2>&1
  done
  llvm-profdata merge -sparse "$scratch"/*.profraw -o "$scratch/$name.profdata"
}

# One line a file: lines and branches covered.
report() {
  llvm-cov report "${objects[@]}" -instr-profile="$scratch/$1.profdata" "${files[@]}" 2>/dev/null |
    awk -v files="${files[*]}" '
      BEGIN { n = split(files, want, " ") }
      { for (i = 1; i <= n; i++) if ($1 == want[i] || index($1, "/" want[i]) == length($1) - length(want[i])) {
          lines = $(NF-5) - $(NF-4); branches = $(NF-2) - $(NF-1)
          printf "  %-28s lines %4d/%-4d %7s   branches %4d/%-4d %7s\n", want[i], lines, $(NF-5), $(NF-3), branches, $(NF-2), $NF } }'
}

dict=
[ -f tests/fuzz/bbsgraph.dict ] && dict=tests/fuzz/bbsgraph.dict
mkdir -p "$scratch/found"
replay seeds tests/fuzz/corpus
echo "Seeds alone:"
report seeds

for target in "${targets[@]}"; do
  mkdir -p "$scratch/found/$target"
  LLVM_PROFILE_FILE=/dev/null "$build/bin/${target}_fuzz" -max_total_time="$seconds" -close_fd_mask=2 \
    ${dict:+-dict=$dict} "$scratch/found/$target" "tests/fuzz/corpus/$target" \
    >"$scratch/$target.log" 2>&1 || { tail -40 "$scratch/$target.log"; exit 1; }
done
replay fuzzed tests/fuzz/corpus "$scratch/found"
echo "After ${seconds} s of each target:"
report fuzzed

if [ "${SHOW_MISSED:-0}" = 1 ]; then
  llvm-cov show "${objects[@]}" -instr-profile="$scratch/fuzzed.profdata" "${files[@]}" \
    -show-line-counts-or-regions | grep -E '^ *[0-9]+\| *0\||^/' || true
fi
