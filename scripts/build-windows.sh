#!/usr/bin/env bash
# Cross builds the launcher for 64-bit Windows with Debian's mingw-w64: prepares the
# machine (scripts/bootstrap.sh --windows, which also builds raylib for Windows),
# then builds build/windows/vostrel-launcher.exe (a windowed program) and
# build/windows/vostrel-tool.exe. Both are single files with the C and C++
# runtimes linked in; a Windows machine needs nothing else to run them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

VOSTREL_WINDOWS_RAYLIB_PREFIX="$(bash scripts/bootstrap.sh --windows)"
export VOSTREL_WINDOWS_RAYLIB_PREFIX

cmake --preset windows
cmake --build --preset windows --target vostrel-launcher vostrel-tool
ls -l build/windows/vostrel-launcher.exe build/windows/vostrel-tool.exe
