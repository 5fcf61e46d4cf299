#!/usr/bin/env bash
# Seeded searches on many threads while the machine is loaded, each
# compared byte for byte with the same search on one thread. The threads
# that walk the stream ahead only show a fault in their hand-over when
# the scheduler preempts them at the wrong moment, which an idle machine
# rarely does; busy loops on every core and concurrent searches on 512
# threads make that common.
#
#   scripts/stress-seeded.sh [runs] [build folder]
#
# runs (default 40) alternate between 64 and 512 threads. The load is
# started here and always stopped on exit, and every process of it ends
# by itself within the time limit anyway. Exit status 1 if any run
# differs. Not part of scripts/test.sh: it takes minutes and wants the
# machine to itself.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-40}
build=${2:-build}
exe=$(realpath "$build/veinplot")
inventory=$(realpath examples/lategame-inventory.txt)
args=(-i "$inventory" --iterations 30 --seed 1)
limit=$((60 + runs * 10))  # seconds any piece of load may live
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$exe" "${args[@]}" --threads 1 >"$work/expected" 2>&1

# The load: a busy loop per core and two loops of searches on 512 threads.
for _ in $(seq "$(nproc)"); do
    timeout "$limit" sh -c 'while :; do :; done' &
    pids+=($!)
done
for _ in 1 2; do
    timeout "$limit" sh -c 'while :; do "$0" "$@" --threads 512 >/dev/null 2>&1; done' \
        "$exe" "${args[@]}" &
    pids+=($!)
done

differ=0
for run in $(seq "$runs"); do
    threads=$((run % 2 == 1 ? 64 : 512))
    "$exe" "${args[@]}" --threads "$threads" >"$work/got" 2>&1 || true
    if ! cmp -s "$work/expected" "$work/got"; then
        differ=$((differ + 1))
        first=$(diff "$work/expected" "$work/got" | grep -m1 '^>' || true)
        echo "run $run ($threads threads) differs, first at: ${first#> }"
    fi
done
echo "$differ of $runs seeded runs differ from the one-thread output"
[ "$differ" -eq 0 ]
