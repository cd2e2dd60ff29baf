#!/usr/bin/env bash
# Installs a build into a scratch prefix and builds its Debian package, then
# checks that the programs run from there and that every manual page shows.
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/usr" >/dev/null
for program in branthol corvelin bbsview makelastuser; do
  test -x "$scratch/usr/bin/$program" || { echo "missing: bin/$program"; exit 1; }
done
usage=$("$scratch/usr/bin/branthol")
grep -q 'Usage: BRANTHOL' <<<"$usage" || { echo "installed branthol does not run"; exit 1; }
for page in branthol corvelin bbsview; do
  file="$scratch/usr/share/man/man1/$page.1"
  test -f "$file" || { echo "missing: man1/$page.1"; exit 1; }
  shown=$(MANWIDTH=80 man -l "$file" 2>&1)
  grep -q 'EXIT STATUS' <<<"$shown" || { echo "man -l $page.1 shows no page: $shown"; exit 1; }
  # groff names any mistake in the page.
  warnings=$(groff -man -ww -z "$file" 2>&1)
  [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
done

(cd "$scratch" && cpack -B "$scratch/package" --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$scratch"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/branthol ./usr/bin/corvelin ./usr/bin/bbsview ./usr/share/man/man1/corvelin.1; do
  grep -q " $path" <<<"$contents" || { echo "package lacks $path"; exit 1; }
done
dpkg-deb -f "$deb" Package Version Depends
echo "install and package: ok"
