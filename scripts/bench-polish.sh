#!/usr/bin/env bash
# The score a search reaches against its time, with and without --polish,
# on the sample inventories: a Markdown table on standard output.
#
#   scripts/bench-polish.sh [build dir] [seeds] [long rounds]
#
# For each inventory in examples/ and each seed 1..seeds (default 4):
# the default search alone (2000 generations), 20000 generations, and the
# default search followed by --polish 300, whose lines give the score and
# elapsed time after 10, 30, 100 and 300 rounds (a round's result does not
# depend on how many follow). With long rounds, one more run per seed
# polishes that many rounds after a 20000-generation search, for the best
# score known. Best known is the best score of any run of the inventory;
# gap is polish 100's distance to it, and its time is counted against the
# search's time in the same run (up to the last progress line), which a
# busy machine moves less than the time of another run. Times are
# wall-clock seconds on --threads 15 (THREADS to change); INVENTORIES
# names other inventory files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
seeds=${2:-4}
long=${3:-0}
threads=${THREADS:-15}
bin=$build/veinplot
[ -x "$bin" ] || { echo "no $bin: build first (scripts/build.sh)" >&2; exit 1; }

# run SEED ROUNDS INVENTORY [options]: one line per mark, "seconds label
# score": "search" at the last generation's progress line (its score is
# the generation before's), "R" after polish round R.
run() {
    local seed=$1 rounds=$2 inv=$3
    shift 3
    local start=$EPOCHREALTIME
    { "$bin" -i "$inv" --seed "$seed" --threads "$threads" --polish "$rounds" "$@" 2>&1 \
        >/dev/null | while IFS= read -r line; do
        case "$line" in
        "iteration: "*)
            r=${line#iteration: }
            r=${r%%  best*}
            if [ "${r%%/*}" = "${r##*/}" ]; then
                s=${line#*best: }
                echo "$EPOCHREALTIME search ${s%%  *}"
            fi ;;
        "polish: "*)
            r=${line#polish: }
            echo "$EPOCHREALTIME ${r%%/*} ${line##* }" ;;
        esac
    done; } | awk -v s="$start" '{ printf "%.2f %s %s\n", $1 - s, $2, $3 }'
}

# alone SEED INVENTORY [options]: "seconds score" of a search without the
# polish.
alone() {
    local seed=$1 inv=$2
    shift 2
    local start=$EPOCHREALTIME score
    score=$("$bin" -i "$inv" --seed "$seed" --threads "$threads" "$@" 2>/dev/null |
        sed -n 's/^# Best score: //p')
    awk -v s="$start" -v e="$EPOCHREALTIME" -v c="$score" 'BEGIN { printf "%.2f %s\n", e - s, c }'
}

# A score in millions and its time.
cell() { awk -v t="$1" -v c="$2" 'BEGIN { printf "%.3f (%.1f s)", c / 1e6, t }'; }

# The higher of two scores.
higher() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'; }

echo "| inventory | seed | search 2000 | search 20000 | polish 10 | polish 30 | polish 100 | polish 300 | gap of polish 100 | its time / search's | best known |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
inventories=${INVENTORIES:-examples/inventory.txt examples/lategame-inventory.txt examples/lategame-mix-inventory.txt}
for inv in $inventories; do
    path=$(realpath "$inv")
    rows=() s100=() t100=() tsearch=()
    best=0
    for seed in $(seq 1 "$seeds"); do
        read -r t2 s2 < <(alone "$seed" "$path")
        read -r t20 s20 < <(alone "$seed" "$path" --iterations 20000)
        best=$(higher "$(higher "$best" "$s2")" "$s20")
        marks=$(run "$seed" 300 "$path")
        row="| $(basename "$inv") | $seed | $(cell "$t2" "$s2") | $(cell "$t20" "$s20")"
        for r in 10 30 100 300; do
            read -r t _ s < <(echo "$marks" | awk -v r="$r" '$2 == r')
            row="$row | $(cell "$t" "$s")"
            best=$(higher "$best" "$s")
            if [ "$r" = 100 ]; then s100+=("$s") t100+=("$t"); fi
        done
        read -r ts _ < <(echo "$marks" | awk '$2 == "search"')
        rows+=("$row") tsearch+=("$ts")
        if [ "$long" -gt 0 ]; then
            sl=$(run "$seed" "$long" "$path" --iterations 20000 | tail -1 | awk '{ print $3 }')
            best=$(higher "$best" "$sl")
        fi
    done
    for i in "${!rows[@]}"; do
        awk -v p="${rows[$i]}" -v b="$best" -v s="${s100[$i]}" -v t="${t100[$i]}" \
            -v a="${tsearch[$i]}" \
            'BEGIN { printf "%s | %.3f%% | %.2fx | %.9g |\n", p, 100 * (b - s) / b, t / a, b }'
    done
done
