#!/usr/bin/env bash
# Installs a build into a scratch prefix, stripped, and builds its Debian
# package, then checks that the programs run from there, that every manual
# page shows, and that the package holds stripped programs, gzipped manual
# pages and a copyright file.  lintian, where it is installed, has the last
# word on the package; its complaints are printed.
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
programs=(branthol corvelin bbsview makelastuser callstats)

cmake --install "$build" --prefix "$scratch/usr" --strip >/dev/null
for program in "${programs[@]}"; do
  test -x "$scratch/usr/bin/$program" || { echo "missing: bin/$program"; exit 1; }
  version=$("$scratch/usr/bin/$program" --version)
  grep -q "^$program (bbsgraph) [0-9]" <<<"$version" || { echo "$program --version: $version"; exit 1; }
  if readelf -S "$scratch/usr/bin/$program" | grep -q '\.symtab'; then
    echo "bin/$program is not stripped"; exit 1
  fi
  page="$scratch/usr/share/man/man1/$program.1.gz"
  test -f "$page" || { echo "missing: man1/$program.1.gz"; exit 1; }
  shown=$(MANWIDTH=80 man -l "$page" 2>&1)
  grep -q 'EXIT STATUS' <<<"$shown" || { echo "man -l $program.1.gz shows no page: $shown"; exit 1; }
  grep -q "bbsgraph ${version##* }" <<<"$shown" ||
    { echo "man $program: no version in the footer"; exit 1; }
  # groff names any mistake in the page.
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || { echo "$program.1: $warnings"; exit 1; }
done
usage=$("$scratch/usr/bin/branthol")
grep -q 'Usage: BRANTHOL' <<<"$usage" || { echo "installed branthol does not run"; exit 1; }
test -f "$scratch/usr/share/doc/bbsgraph/copyright" || { echo "missing: doc/bbsgraph/copyright"; exit 1; }

(cd "$scratch" && cpack -B "$scratch/package" --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$scratch"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/branthol ./usr/bin/corvelin ./usr/bin/bbsview ./usr/bin/makelastuser \
    ./usr/share/man/man1/corvelin.1.gz ./usr/share/man/man1/makelastuser.1.gz \
    ./usr/share/doc/bbsgraph/copyright; do
  grep -q " $path\$" <<<"$contents" || { echo "package lacks $path"; exit 1; }
done
mkdir "$scratch/unpacked"
dpkg-deb -x "$deb" "$scratch/unpacked"
for program in "${programs[@]}"; do
  if readelf -S "$scratch/unpacked/usr/bin/$program" | grep -q '\.symtab'; then
    echo "package: bin/$program is not stripped"; exit 1
  fi
done
dpkg-deb -f "$deb" Package Version Maintainer Depends
if command -v lintian >/dev/null; then
  echo "lintian:"
  lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "root privileges" | sed 's/^/  /' || true
fi
echo "install and package: ok"
