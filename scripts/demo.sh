#!/usr/bin/env bash
# Prepares the machine (scripts/bootstrap.sh), builds the launcher and opens it on
# a demo installation root below the build folder: a stand-in game (an executable
# that starts like a Windows program, and its VERSION.txt). Extra arguments go to
# the launcher, e.g. `bash scripts/demo.sh --settings-preview`.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

VOSTREL_RAYLIB_PREFIX="$(bash scripts/bootstrap.sh)"
export VOSTREL_RAYLIB_PREFIX

cmake --preset default
cmake --build --preset default --target vostrel-launcher

demo="$PWD/build/default/demo-root"
mkdir -p "$demo"
printf 'MZ stand-in for the game\n' >"$demo/vostrel.exe"
printf '1.0.0\n' >"$demo/VERSION.txt"

# The demo root has no assets folder, so the launcher reads ./assets (this checkout).
exec build/default/vostrel-launcher --root "$demo" "$@"
