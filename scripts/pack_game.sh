#!/usr/bin/env bash
# Packs a stand-in game into a release package with the archivers publishers use,
# for the demo's release source and for the tests:
#
#     bash scripts/pack_game.sh [OPTIONS] VERSION OUTPUT
#
# The game is `vostrel.exe` (a few bytes starting with "MZ", like a Windows
# program, naming its version) and `VERSION.txt` holding VERSION. OUTPUT ending in
# .zip is made with zip, anything else with GNU tar piped through gzip. The
# folder OUTPUT is written into must exist.
#
#   --enclosed         the game sits inside one folder, Vostrel-VERSION, rather
#                      than at the top of the package
#   --linux            the other platform's game: an executable shell script
#                      named `vostrel`
#   --python-zip       made with Python's zipfile instead, which stores every
#                      folder as an entry of its own (OUTPUT must end in .zip)
#   --no-version-file  leaves VERSION.txt out
#   --data MIB         adds MIB files of 1 MiB of random bytes under data/, for
#                      packages of a real game's size
set -euo pipefail

enclosed=false
platform=windows
archiver=
version_file=true
data_mib=0
while [ $# -gt 0 ]; do
    case "$1" in
    --enclosed) enclosed=true ;;
    --linux) platform=linux ;;
    --python-zip) archiver=python-zip ;;
    --no-version-file) version_file=false ;;
    --data)
        data_mib=$2
        shift
        ;;
    -*)
        printf 'pack_game.sh: unknown option %s\n' "$1" >&2
        exit 2
        ;;
    *) break ;;
    esac
    shift
done
if [ $# -ne 2 ]; then
    printf 'usage: pack_game.sh [--enclosed] [--linux] [--python-zip] [--no-version-file] [--data MIB] VERSION OUTPUT\n' >&2
    exit 2
fi
version=$1
output="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
if [ -z "$archiver" ]; then
    case "$output" in
    *.zip) archiver=zip ;;
    *) archiver=tar-gz ;;
    esac
fi

content="$(mktemp -d)"
trap 'rm -rf "$content"' EXIT
game="$content"
if $enclosed; then
    game="$content/Vostrel-$version"
fi
mkdir -p "$game"
if [ "$platform" = linux ]; then
    printf '#!/bin/sh\necho "Vostrel %s stand-in"\n' "$version" >"$game/vostrel"
    chmod +x "$game/vostrel"
else
    printf 'MZ stand-in for the game, version %s\n' "$version" >"$game/vostrel.exe"
fi
if $version_file; then
    printf '%s\n' "$version" >"$game/VERSION.txt"
fi

if [ "$data_mib" -gt 0 ]; then
    mkdir -p "$game/data"
    for ((i = 0; i < data_mib; i++)); do
        head -c 1048576 /dev/urandom >"$game/data/chunk-$i.bin"
    done
fi

# The names at the package's top, in a stable order.
mapfile -t items < <(cd "$content" && ls)
rm -f "$output"
case "$archiver" in
zip) (cd "$content" && zip -q -r "$output" "${items[@]}") ;;
tar-gz) tar -cf - -C "$content" "${items[@]}" | gzip -c >"$output" ;;
python-zip)
    (cd "$content" && python3 - "$output" "${items[@]}" <<'PYTHON'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as archive:
    for item in sys.argv[2:]:
        if not os.path.isdir(item):
            archive.write(item)
        for folder, subfolders, files in os.walk(item):
            subfolders.sort()
            archive.write(folder)
            for name in sorted(files):
                archive.write(os.path.join(folder, name))
PYTHON
    ) ;;
esac
