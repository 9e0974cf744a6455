#!/usr/bin/env bash
# How many bytes a package download costs the server when its connection drops:
# a 64 MiB package whose every connection is closed after 13.5 MiB (four drops),
# fetched by vostrel-tool from the loopback HTTPS server. Prints the bytes the
# server sent against the package's size; the goal is at most 1.05x.
#
#     bash bench/resume_bench.sh [BUILD]     (BUILD: build/default by default)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${1:-build/default}"
work="$(mktemp -d)"
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

bash scripts/make_test_ca.sh "$work/ca" >/dev/null 2>&1
mkdir -p "$work/site/vostrel" "$work/root"
bash scripts/pack_game.sh --data 64 5.0.0 "$work/site/game.zip"
size=$(stat -c %s "$work/site/game.zip")
cut=$((size * 21 / 100))
python3 scripts/loopback_https_server.py --cert "$work/ca/server.pem" --key "$work/ca/server.key" \
    --root "$work/site" --port-file "$work/port" --log "$work/requests.log" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
base="https://127.0.0.1:$(cat "$work/port")"
printf '{"schema":1,"latest":"5.0.0","releases":[{"version":"5.0.0","windows":{"url":"%s","sha256":"%s"}}]}\n' \
    "$base/game.zip?break_after=$cut" "$(sha256sum "$work/site/game.zip" | cut -d ' ' -f 1)" \
    >"$work/site/vostrel/launcher.json"
export CURL_CA_BUNDLE="$work/ca/ca.pem" NO_PROXY=127.0.0.1
"$build/vostrel-tool" source --root "$work/root" "$base/vostrel/launcher.json"
start=$(date +%s.%N)
"$build/vostrel-tool" download --root "$work/root" 5.0.0 >/dev/null
end=$(date +%s.%N)

# Each request sent from its range's start to the cut or the end of the file.
python3 - "$work/requests.log" "$size" "$cut" "$start" "$end" <<'PY'
import sys
log, size, cut, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
sent = 0
requests = 0
for line in open(log):
    if not line.startswith("GET /game.zip"):
        continue
    requests += 1
    first = int(line.split("bytes=")[1].rstrip("-\n")) if "bytes=" in line else 0
    sent += min(cut, size - first)
print("package %d bytes, %d requests (%d drops), server sent %d bytes: %.3fx the package, %.1f s"
      % (size, requests, requests - 1, sent, sent / size, end - start))
PY
