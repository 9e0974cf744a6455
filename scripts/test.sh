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
sandbox_tmp="$(mktemp -d)"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver --kill >/dev/null 2>&1 || true; wineserver --wait >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX" "$sandbox_tmp"' EXIT
echo "test.sh: creating the Wine prefix $WINEPREFIX"
wineboot --init </dev/null
wineserver --kill >/dev/null 2>&1 || true
wineserver --wait >/dev/null 2>&1 || true
# The folder of the prefix's Wine server: Debian's Wine names it in the prefix.
server_dir="/tmp/.wine-$(id -u)"
if [ -f "$WINEPREFIX/wineserver" ]; then
    server_dir="/tmp/$(cat "$WINEPREFIX/wineserver")"
fi

# The Windows tests see the machine read-only except the Windows build, the prefix,
# its server's folder and a temporary folder of their own: Wine follows the build
# machine's links, so a test that followed one out of its folders could otherwise
# change or delete what it leads to. Inside, one Wine session serves the whole run,
# with its system processes (services, devices, desktop) started away from CTest's
# output pipes: a system process that a test program started would inherit that
# test's pipes and keep CTest waiting for them. It also spares every test program
# a new start of Wine. The session is ended inside the namespace, where its server
# was started: a wineserver --kill from outside does not reach it, and its system
# processes would outlive the run.
status=0
bash scripts/read_only_except.sh build/windows "$WINEPREFIX" "$server_dir" "$sandbox_tmp" -- \
    env TMPDIR="$sandbox_tmp" bash -c \
    'wineserver --persistent </dev/null >/dev/null 2>&1 && wineboot --init </dev/null || exit
     status=0
     ctest --preset windows || status=$?
     wineserver --kill >/dev/null 2>&1 || true
     wineserver --wait >/dev/null 2>&1 || true
     exit "$status"' || status=$?

# No process of this run's Wine prefix may be left running: each would hold a
# deleted prefix and pile up with every run.
# This shell carries the prefix in its own environment too.
left=()
for environment in /proc/[0-9]*/environ; do
    pid="${environment#/proc/}"
    pid="${pid%/environ}"
    if [ "$pid" != "$$" ] && grep -qszx -- "WINEPREFIX=$WINEPREFIX" "$environment" 2>/dev/null; then
        left+=("$pid")
    fi
done
if [ "${#left[@]}" -gt 0 ]; then
    for pid in "${left[@]}"; do
        printf 'test.sh: left running by the Windows suite: %s %s\n' "$pid" \
            "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
        kill -KILL "$pid" 2>/dev/null || true
    done
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
