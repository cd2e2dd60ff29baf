#!/usr/bin/env bash
# Installs the Debian packages that `make test` or `make demo` use beyond a
# compiler, CMake and GoogleTest, when this machine lacks them and can get
# them (root, with apt-get).  Otherwise it says what is missing and goes on:
# the tests that need a missing tool are then skipped, and the demo makes no
# pictures.
set -u
case "${1:-}" in
  test) wanted=(faketime libansilove-dev chromium strace) ;;
  demo) wanted=(faketime libansilove-dev) ;;
  *) echo "usage: $0 test|demo" >&2; exit 2 ;;
esac
declare -A why=(
  [faketime]="holds the clock, so that CORVELIN's runs are the same every time"
  [libansilove-dev]="draws bbsview's pictures in the PC font"
  [chromium]="shows bbsview's web pages in a real browser for the tests"
  [strace]="records a run's file system calls, to check that saves are durable"
)

missing=()
for pkg in "${wanted[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing what this needs and the machine lacks:"
  for pkg in "${missing[@]}"; do echo "  $pkg: ${why[$pkg]}"; done
  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" && exit 0
  echo "Could not install ${missing[*]}."
fi
echo "Missing: ${missing[*]} (apt-get install ${missing[*]}); going on without them."
exit 0
