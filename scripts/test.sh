#!/usr/bin/env bash
# Prepares the machine (scripts/bootstrap.sh), then builds and runs the whole test
# suite three times: the normal build, again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and last the 64-bit Windows build (cross compiled
# with mingw-w64) under Wine, in a Wine prefix of its own that is made for this run
# in a temporary folder and removed afterwards. Between the Linux and the Windows
# suites the fuzz targets replay their seed corpora. Stops at the first failure;
# the last lines printed are CTest's summary.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

VOSTREL_RAYLIB_PREFIX="$(bash scripts/bootstrap.sh)"
export VOSTREL_RAYLIB_PREFIX

for preset in default asan; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

# Every fuzz target once over its seed corpus (no time-based fuzzing here).
bash scripts/fuzz.sh --replay

VOSTREL_WINDOWS_RAYLIB_PREFIX="$(bash scripts/bootstrap.sh --windows)"
export VOSTREL_WINDOWS_RAYLIB_PREFIX
cmake --preset windows
cmake --build --preset windows

# A fresh prefix: nothing from an earlier run or from the developer's own Wine
# setup reaches the tests. Wine offers to install its .NET and HTML engines into a
# new prefix; the tests need neither.
WINEPREFIX="$(mktemp -d)"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver --kill >/dev/null 2>&1 || true; wineserver --wait >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
echo "test.sh: creating the Wine prefix $WINEPREFIX"
# One Wine session for the whole run, with its system processes (services,
# devices, desktop) started here, away from CTest's output pipes: a system process
# that a test program started would inherit that test's pipes and keep CTest
# waiting for them. It also spares every test program a new start of Wine.
wineserver --persistent </dev/null >/dev/null 2>&1
wineboot --init </dev/null
ctest --preset windows
