#!/usr/bin/env bash
# The trace's cost and size: the whole show headless (--display none --speed max
# --until closing --clock 1000) without a trace and with --trace in each format,
# each the median wall time of RUNS runs, the file's size, the process's largest
# resident memory, and the trace's bytes in memory (koopwind_bench's
# bm_show_traced). Ends by checking the goals: every trace file under 30 MB
# (the JSON Lines aside: its lines keep every field of every call) and written
# in at most 10 times the time of the run without it.
#
#   bench/trace.sh [RUNS] [OTHER-KOOPWIND]
#
# With OTHER-KOOPWIND (a program built from an earlier commit, which writes
# .jsonl only), its figures are printed too, for a before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-9}
other=${2:-}
bin=$root/build/koopwind
[ -x "$bin" ] && [ -x "$root/build/koopwind_bench" ] || "$root/scripts/build" >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
show=(--display none --speed max --until closing --clock 1000)

# The median of RUNS wall times in seconds, and the largest resident memory
# of the last run in MB, of one command.
measure() {
    local times=() i start end
    for ((i = 0; i < runs; i++)); do
        start=$EPOCHREALTIME
        "$@" >/dev/null 2>&1
        end=$EPOCHREALTIME
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
    done
    /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1
    local median
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    echo "$median $(awk '{printf "%.1f", $1 / 1024}' "$work/time")"
}

figures() {  # figures PROGRAM LABEL FILE-NAMES...
    local program=$1 label=$2
    shift 2
    read -r alone alone_mb < <(measure "$program" "${show[@]}")
    printf '%-10s %-12s %8s s %8s %10s MB\n' "$label" "no trace" "$alone" "" "$alone_mb"
    local name
    for name in "$@"; do
        read -r t mb < <(measure "$program" "${show[@]}" --trace "$work/$name")
        local bytes
        bytes=$(stat -c %s "$work/$name")
        local times
        times=$(awk -v a="$t" -v b="$alone" 'BEGIN { printf "%.1fx", (b > 0 ? a / b : 0) }')
        printf '%-10s %-12s %8s s %8s %10s MB   %6.1f MB\n' "$label" "$name" "$t" "$times" "$mb" \
            "$(awk -v n="$bytes" 'BEGIN { print n / 1e6 }')"
        echo "$label $name $t $alone $bytes" >>"$work/goals"
    done
}

echo "the whole show headless, medians of $runs runs (time, times the run without, largest memory, file):"
[ -n "$other" ] && figures "$other" before show.jsonl
figures "$bin" now show.json show.jsonl show.json.gz show.jsonl.gz
memory=$("$root/build/koopwind_bench" --benchmark_filter='bm_show_(alone|traced)$' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
b = {x["name"]: x for x in json.load(sys.stdin)["benchmarks"] if x.get("aggregate_name") == "median"}
alone, traced = b["bm_show_alone_median"], b["bm_show_traced_median"]
print("%.1f ms %.1f ms %.1fx %.1f" % (alone["real_time"], traced["real_time"], traced["real_time"] / alone["real_time"],
                                      traced["trace_bytes"] / 1e6))')
read -r alone_ms _ traced_ms _ ratio trace_mb <<<"$memory"
echo "the trace in memory: $trace_mb MB; the show traced $traced_ms ms against $alone_ms ms alone ($ratio, medians of 5)"

failed=0
while read -r label name t alone bytes; do
    [ "$label" = now ] || continue
    if [[ $name != *.jsonl ]] && ((bytes >= 30000000)); then
        echo "goal missed: $name is $bytes bytes, not under 30 MB"; failed=1
    fi
    if awk -v a="$t" -v b="$alone" 'BEGIN { exit !(a > 10 * b) }'; then
        echo "goal missed: $name took $t s, more than 10 times the $alone s without it"; failed=1
    fi
done <"$work/goals"
[ $failed -eq 0 ] && echo "goals met: every trace file but the JSON Lines under 30 MB, each written in at most 10 times the run without it"
exit $failed
