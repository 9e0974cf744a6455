#!/usr/bin/env bash
# Prepares the machine (scripts/bootstrap.sh), then builds and runs the whole test
# suite twice: the normal build, and again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Stops at the first failure; the last lines printed
# are CTest's summary.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

VOSTREL_RAYLIB_PREFIX="$(bash scripts/bootstrap.sh)"
export VOSTREL_RAYLIB_PREFIX

for preset in default asan; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
