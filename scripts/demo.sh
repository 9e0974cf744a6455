#!/usr/bin/env bash
# Prepares the machine (scripts/bootstrap.sh), builds the launcher and opens it on
# a demo installation root below the build folder: a stand-in game (an executable
# that starts like a Windows program, and its VERSION.txt). Extra arguments go to
# the launcher, e.g. `bash scripts/demo.sh --settings-preview`.
#
# The demo also publishes a release source of its own: a loopback HTTPS server on
# 127.0.0.1 (certificate from a throwaway CA made for this run) serving a release
# manifest and packages built here with zip and tar. The demo root's settings point
# at it, and the launcher's curl trusts that CA through CURL_CA_BUNDLE. The server
# stops when the launcher exits.
#
# The demo's release list is signed like an official one: a release key made once
# in build/default/demo-keys is pinned in the demo's build of the launcher
# (VOSTREL_RELEASE_KEYS), and every run signs its new list with it, counting the
# serial up with the clock. The test command configures the same build folder
# without keys again.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

VOSTREL_RAYLIB_PREFIX="$(bash scripts/bootstrap.sh)"
export VOSTREL_RAYLIB_PREFIX

# The release key: made by the tool on the first run, kept for the next ones so the
# launcher is not built again.
keys="$PWD/build/default/demo-keys"
if [ ! -f "$keys/vostrel-release.pub" ]; then
    cmake --preset default
    cmake --build --preset default --target vostrel-tool
    build/default/vostrel-tool keygen "$keys" >/dev/null
fi
release_key="$(sed -n 2p "$keys/vostrel-release.pub")"

cmake --preset default -DVOSTREL_RELEASE_KEYS="$release_key"
cmake --build --preset default --target vostrel-launcher vostrel-tool

demo="$PWD/build/default/demo-root"
mkdir -p "$demo"
printf 'MZ stand-in for the game\n' >"$demo/vostrel.exe"
printf '1.0.0\n' >"$demo/VERSION.txt"

# --- the demo's release source -------------------------------------------------------

source_dir="$PWD/build/default/demo-source"
site="$source_dir/site"
rm -rf "$source_dir"
mkdir -p "$site/vostrel" "$site/packages" "$site/notes" "$source_dir/local"
bash scripts/make_test_ca.sh "$source_dir/ca"

sha256_of() {
    sha256sum "$1" | cut -d ' ' -f 1
}

# A stand-in game packed by the same script as the tests' packages: the Windows
# game at the top of a zip or in one folder of a .tar.gz, and the other platform's.
bash scripts/pack_game.sh 1.1.0 "$site/packages/vostrel-1.1.0-windows.zip"
bash scripts/pack_game.sh --enclosed 1.2.0 "$site/packages/vostrel-1.2.0-windows.tar.gz"
bash scripts/pack_game.sh --enclosed --linux 1.2.0 "$site/packages/vostrel-1.2.0-linux.tar.gz"
bash scripts/pack_game.sh --enclosed --linux 1.3.0 "$site/packages/vostrel-1.3.0-linux.tar.gz"
printf '<!doctype html><title>Vostrel 1.2.0</title><h1>Vostrel 1.2.0</h1><p>Demo release notes.</p>\n' \
    >"$site/notes/1.2.0.html"

# A package for the settings page's manual install, with its .sha256 file beside it.
bash scripts/pack_game.sh 1.0.5 "$source_dir/local/vostrel-1.0.5.zip"
(cd "$source_dir/local" && sha256sum vostrel-1.0.5.zip >vostrel-1.0.5.zip.sha256)

python3 scripts/loopback_https_server.py --cert "$source_dir/ca/server.pem" \
    --key "$source_dir/ca/server.key" --root "$site" --port-file "$source_dir/port" \
    --log "$source_dir/requests.log" &
server_pid=$!
stop_server() {
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT
trap 'exit 130' INT TERM

for _ in $(seq 100); do
    [ -s "$source_dir/port" ] && break
    sleep 0.1
done
if [ ! -s "$source_dir/port" ]; then
    echo "demo: the loopback HTTPS server did not start" >&2
    exit 1
fi
base="https://127.0.0.1:$(cat "$source_dir/port")"

# Three releases: 1.3.0 for the other platform only, 1.2.0 (latest, with release
# notes, both platforms) and 1.1.0.
cat >"$site/vostrel/launcher.json" <<JSON
{
  "schema": 1,
  "latest": "1.2.0",
  "releases": [
    {
      "version": "1.3.0",
      "linux": {"url": "$base/packages/vostrel-1.3.0-linux.tar.gz",
                "sha256": "$(sha256_of "$site/packages/vostrel-1.3.0-linux.tar.gz")"}
    },
    {
      "version": "1.2.0",
      "notes": "$base/notes/1.2.0.html",
      "windows": {"url": "$base/packages/vostrel-1.2.0-windows.tar.gz",
                  "sha256": "$(sha256_of "$site/packages/vostrel-1.2.0-windows.tar.gz")"},
      "linux": {"url": "$base/packages/vostrel-1.2.0-linux.tar.gz",
                "sha256": "$(sha256_of "$site/packages/vostrel-1.2.0-linux.tar.gz")"}
    },
    {
      "version": "1.1.0",
      "windows": {"url": "$base/packages/vostrel-1.1.0-windows.zip",
                  "sha256": "$(sha256_of "$site/packages/vostrel-1.1.0-windows.zip")"}
    }
  ]
}
JSON
build/default/vostrel-tool manifest "$site/vostrel/launcher.json" >/dev/null
# Signed for a week; the serial is the clock, so each run's list is newer than the
# last one the demo root accepted.
build/default/vostrel-tool sign "$site/vostrel/launcher.json" --key "$keys/vostrel-release.key" \
    --serial "$(date +%s)" --days 7 >/dev/null

# The port is new on every run: point the demo root at this run's source, keeping
# whatever release an earlier run selected.
build/default/vostrel-tool source --root "$demo" "$base/vostrel/launcher.json"

echo "demo: release source $base/vostrel/launcher.json (signed by $keys/vostrel-release.key)" >&2
echo "demo: package for manual install: $source_dir/local/vostrel-1.0.5.zip" >&2

# The demo root has no assets folder, so the launcher reads ./assets (this checkout).
status=0
CURL_CA_BUNDLE="$source_dir/ca/ca.pem" NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 \
    build/default/vostrel-launcher --root "$demo" "$@" || status=$?
exit "$status"
