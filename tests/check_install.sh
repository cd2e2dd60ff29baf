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

# What a board runs after every call, and its tools, need nothing beyond
# the C library.
# (A sanitizer build links the sanitizers' runtimes, and is not what ships.)
shipping=true
grep -q '^BBS_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && shipping=false
if $shipping; then
  for program in branthol corvelin callstats makelastuser; do
    libs=$(ldd "$scratch/usr/bin/$program" | awk '{print $1}' | grep -v -e linux-vdso -e ld-linux -e '^libc\.so' || true)
    [ -z "$libs" ] || { echo "$program needs more than the C library: $libs"; exit 1; }
  done
fi
test -x "$scratch/usr/share/doc/bbsgraph/examples/after-call.sh" || { echo "missing or not executable: examples/after-call.sh"; exit 1; }

(cd "$scratch" && cpack -B "$scratch/package" --config "$build/CPackConfig.cmake" >/dev/null)
board=$(ls "$scratch"/package/bbsgraph_*.deb)
preview=$(ls "$scratch"/package/bbsgraph-preview_*.deb)
contents=$(dpkg-deb -c "$board")
for path in ./usr/bin/branthol ./usr/bin/corvelin ./usr/bin/callstats ./usr/bin/makelastuser \
    ./usr/share/man/man1/corvelin.1.gz ./usr/share/man/man1/makelastuser.1.gz \
    ./usr/share/man/man1/callstats.1.gz ./usr/share/doc/bbsgraph/copyright \
    ./usr/share/doc/bbsgraph/examples/after-call.sh ./usr/share/doc/bbsgraph/examples/publish.cron; do
  grep -q " $path\$" <<<"$contents" || { echo "package lacks $path"; exit 1; }
done
! grep -q "bbsview" <<<"$contents" || { echo "the board's package holds bbsview"; exit 1; }
previewed=$(dpkg-deb -c "$preview")
for path in ./usr/bin/bbsview ./usr/share/man/man1/bbsview.1.gz \
    ./usr/share/doc/bbsgraph-preview/copyright; do
  grep -q " $path\$" <<<"$previewed" || { echo "preview package lacks $path"; exit 1; }
done
depends=$(dpkg-deb -f "$board" Depends)
if $shipping; then
  case "$depends" in
    libc6*) [ "$(tr ',' '\n' <<<"$depends" | wc -l)" -eq 1 ] || { echo "the board's package pulls in: $depends"; exit 1; } ;;
    *) echo "the board's package depends on: $depends"; exit 1 ;;
  esac
fi
for deb in "$board" "$preview"; do
  unpacked="$scratch/unpacked-$(basename "$deb")"
  mkdir "$unpacked"
  dpkg-deb -x "$deb" "$unpacked"
  for program in "$unpacked"/usr/bin/*; do
    if readelf -S "$program" | grep -q '\.symtab'; then
      echo "package: $program is not stripped"; exit 1
    fi
  done
  dpkg-deb -f "$deb" Package Version Maintainer Depends
  if command -v lintian >/dev/null; then
    echo "lintian:"
    lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "root privileges" | sed 's/^/  /' || true
  fi
done
echo "install and package: ok"
