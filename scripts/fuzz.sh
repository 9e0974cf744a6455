#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (the fuzz preset: clang with ASan and
# UBSan), makes their seed corpora and runs each target:
#
#     bash scripts/fuzz.sh [SECONDS]     fuzz each target for SECONDS (default 60)
#     bash scripts/fuzz.sh --replay      run each target once over its seeds only
#
# Corpora grow in build/fuzz/corpus/<target>; an input that breaks a target is
# written to build/fuzz/findings/<target>/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
replay=false
case "${1:-}" in
--replay) replay=true ;;
'') ;;
*) seconds="$1" ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
seeds=build/fuzz/seeds
rm -rf "$seeds"
python3 fuzz/make_seeds.py "$seeds"

status=0
for target in inflate archives manifest settings text_rules signature; do
    program="build/fuzz/fuzz/fuzz_$target"
    findings="build/fuzz/findings/$target"
    mkdir -p "$findings"
    if $replay; then
        echo "fuzz.sh: $target: replaying its seeds"
        "$program" -runs=0 "$seeds/$target" || status=1
    else
        corpus="build/fuzz/corpus/$target"
        mkdir -p "$corpus"
        echo "fuzz.sh: $target: fuzzing for $seconds s"
        "$program" -max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1 \
            "$corpus" "$seeds/$target" 2>&1 | grep -E '^(stat::number_of_executed_units|Done|==|SUMMARY)' ||
            true
        if [ -n "$(ls -A "$findings")" ]; then
            echo "fuzz.sh: $target: an input broke the target, kept in $findings"
            status=1
        fi
    fi
done
exit $status
