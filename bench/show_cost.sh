#!/usr/bin/env bash
# The cost of the show itself, with and without its trace, against the program
# as it was before the machine object (a baseline commit, built once into
# build-bench/base): instructions counted by callgrind, which are the same run
# after run whatever else the machine does. Prints each figure and its goal.
#
#   bench/show_cost.sh [BASELINE-COMMIT]     (default: the last commit before the machine)
#
# The show's instructions a run: callgrind collects inside show::main only, and
# the count is divided by the runs of it (the old program ran it twice, once
# silently to map the scenes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base_commit=${1:-5653c02}
new=$root/build/koopwind
base_dir=$root/build-bench/base
"$root/scripts/ensure-packages" bench
[ -x "$new" ] || "$root/scripts/build" --target koopwind
if [ ! -x "$base_dir/build/koopwind" ]; then
    echo "show_cost: building the baseline $base_commit in $base_dir (once)" >&2
    rm -rf "$base_dir" && mkdir -p "$base_dir"
    git -C "$root" archive "$base_commit" | tar -x -C "$base_dir"
    cmake -S "$base_dir" -B "$base_dir/build" -DCMAKE_BUILD_TYPE=Release -DKOOPWIND_BENCH=OFF >/dev/null
    cmake --build "$base_dir/build" --target koopwind -j "$(nproc)" >/dev/null
fi

# Instructions a run of show::main for a program and its arguments.
per_run() {
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --toggle-collect='show::main()' --callgrind-out-file="$out" "$@" >/dev/null 2>&1 || true
    callgrind_annotate --tree=caller --inclusive=yes "$out" 2>/dev/null | python3 -c '
import re, sys
lines = sys.stdin.read().splitlines()
at = next(i for i, l in enumerate(lines) if re.search(r"\*\s+\S*show::main\(\)", l))
total = int(re.match(r"\s*([\d,]+)", lines[at]).group(1).replace(",", ""))
runs, i = 0, at - 1
while i >= 0 and "<" in lines[i]:   # the callers of show::main, each with its count
    runs += int(re.search(r"\((\d+)x\)", lines[i]).group(1))
    i -= 1
print(total // max(runs, 1))'
    rm -f "$out"
}

show=(--display none --speed max --key q --clock 1000)
old=$(per_run "$base_dir/build/koopwind" "${show[@]}")
now=$(per_run "$new" "${show[@]}")
python3 - "$old" "$now" <<'PY'
import sys
old, new = map(int, sys.argv[1:])
r = new / old
print(f"the show, headless, trace off: {new:,} instructions a run against {old:,} before the machine: "
      f"{r:.3f}x (goal at most 1.02x: {'met' if r <= 1.02 else 'not met'})")
PY
# The trace on: the show played with every call recorded, against the show alone,
# both in the same build (koopwind_bench's two cases, timed).
if [ -x "$root/build/koopwind_bench" ]; then
    "$root/build/koopwind_bench" --benchmark_filter='bm_show_(alone|traced)' --benchmark_repetitions=9 \
        --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
runs = {b["run_name"]: b for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name") == "median"}
alone, traced = runs["bm_show_alone"]["real_time"], runs["bm_show_traced"]["real_time"]
size = runs["bm_show_traced"].get("trace_bytes", 0)
r = traced / alone
verdict = "met" if r <= 3 else "not met"
print(f"the show with its trace: {traced:.1f} ms against {alone:.1f} ms without, {r:.2f}x (goal at most 3x: "
      f"{verdict}); the trace in memory {size / 1e6:.1f} MB (the files that --trace writes: bench/trace.sh)")'
fi
