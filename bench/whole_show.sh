#!/usr/bin/env bash
# Measures the whole show: headless at --speed max (device seconds per wall
# second), the same while recording a GIF, and paced in a real pseudo-terminal
# (tmux) and a window (Xvfb) at 1x and at 10x: CPU seconds per device second and the
# largest lag of host time behind device time. Also the recordings side by side
# with the optimisers: the show's GIF at scales 1 and 3 against `gifsicle -O3` of
# the same file (the pictures checked identical by gifdiff), and the closing
# screenshot against `optipng -o7` of it; and, from the benchmark program, the
# show's device seconds per wall second without and with a recording, paired in
# one run.
# Last, the line benchmark: `line` on a million random lines, none repeated,
# against the same pixels set alone. Every figure comes from this one run, and
# the goals are checked against them at the end.
#   bench/whole_show.sh [--quick]    (--quick skips the 1x runs, which take 96 s each)
#   bench/whole_show.sh --gif        (the GIF alone: its time, and its size against gifsicle's)
set -uo pipefail
cd "$(dirname "$0")/.."
quick=${1:-}
scripts/ensure-packages bench
scripts/build
bin=$PWD/build/koopwind
work=$(mktemp -d)
trap 'tmux -L koopwind-bench kill-server 2>/dev/null; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT

stat_of() { grep "^$2" "$1" | awk '{print $(NF-1)}'; }
goal() { printf "  %-58s %-22s %s\n" "$1" "$2" "$3"; }
met() { awk "BEGIN { exit !($1) }" && echo met || echo "NOT met"; }

# The best of 15 runs (of 3, for runs that take seconds): on a shared machine the
# other runs measure the neighbours. --stats gives wall time in milliseconds, so a
# run of 20 ms is known to 5 %.
rate_of=()
headless() {  # headless NAME ARGS...
    local name=$1 best=999 total=0 runs=0
    shift
    while [ $runs -lt 15 ] && { [ $runs -lt 3 ] || awk "BEGIN { exit !($total < 1) }"; }; do
        "$bin" --display none --speed max --key q --clock 1000 --stats "$@" 2> "$work/stats" >/dev/null
        local wall
        wall=$(stat_of "$work/stats" "wall time")
        best=$(echo "$wall $best" | awk '{print ($1 < $2) ? $1 : $2}')
        total=$(echo "$wall $total" | awk '{print $1 + $2}')
        runs=$((runs + 1))
    done
    local device
    device=$(stat_of "$work/stats" "device time")
    local rate
    rate=$(echo "$device $best" | awk '{printf "%.0f", $1 / $2}')
    rate_of+=("$rate")
    printf "%-34s device %7.2f s  wall %.3f s (best of %2d)  %8s device s per wall s\n" \
        "$name" "$device" "$best" "$runs" "$rate"
}

paced() {  # paced NAME SPEED DISPLAY
    local name=$1 speed=$2 display=$3
    rm -f "$work/done"
    local cmd="/usr/bin/time -f '%U %S' -o $work/cpu $bin --display $display --speed $speed --key q --clock 1000 --stats 2> $work/stats; touch $work/done"
    if [ "$display" = terminal ]; then
        tmux -L koopwind-bench kill-server 2>/dev/null
        tmux -L koopwind-bench new-session -d -x 140 -y 40 "bash -c \"$cmd\""
    else
        DISPLAY=:77 bash -c "$cmd" &
    fi
    while [ ! -e "$work/done" ]; do sleep 0.5; done
    local cpu device lag frames bytes
    cpu=$(tail -1 "$work/cpu" | awk '{print $1 + $2}')
    device=$(stat_of "$work/stats" "device time")
    cpu_of+=("$(echo "$cpu $device $speed" | awk '{printf "%.2f", 100 * $1 / ($2 / $3)}')")
    lag=$(stat_of "$work/stats" "largest lag")
    frames=$(grep "^frames" "$work/stats" | awk '{print $2}')
    bytes=$(grep "^bytes written" "$work/stats" | awk '{print $3}')
    printf "%-34s device %6.2f s  CPU %5.2f s = %5.2f %% of a core  lag %6.3f ms  %5s frames  %8s bytes\n" \
        "$name" "$device" "$cpu" "$(echo "$cpu $device $speed" | awk '{print 100 * $1 / ($2 / $3)}')" "$lag" \
        "$frames" "$bytes"
}

headless "headless, --speed max"
headless "headless, --speed max, recording" --record "$work/show.gif"
headless "headless, --speed max, recording x3" --record "$work/show.gif" --record-scale 3

# The same, in one process, paired: the mean and the fastest of 10 runs of each
# (scale 0: no recording), timed to the microsecond.
"$PWD/build/koopwind_bench" --benchmark_filter=bm_whole_show --benchmark_repetitions=10 \
    --benchmark_report_aggregates_only=true 2>/dev/null > "$work/whole"
show_ms() {  # show_ms SCALE mean|min: milliseconds
    awk -v n="bm_whole_show/record_scale:$1_$2" '$1 == n { print ($3 == "ms") ? $2 : ($3 == "us") ? $2 / 1000 : $2 * 1000 }' \
        "$work/whole"
}
device=$(stat_of "$work/stats" "device time")
in_process=()
for scale in 0 1 3; do
    mean=$(show_ms $scale mean) fastest=$(show_ms $scale min)
    in_process+=("$(echo "$device $fastest" | awk '{printf "%.0f", $1 / ($2 / 1000)}')")
    printf "in process, recording scale %s       mean %6.2f ms, fastest %6.2f ms  %8s device s per wall s (fastest)\n" \
        "$scale" "$mean" "$fastest" "${in_process[-1]}"
done

size_of() { stat -c %s "$1"; }
ratio() { echo "$1 $2" | awk '{printf "%.3f", $1 / $2}'; }

# The recordings against the optimisers, on the same show.
size_ratio=()
for scale in 1 3; do
    gif=$work/show-$scale.gif png=$work/end-$scale.png
    "$bin" --display none --speed max --key q --clock 1000 --record "$gif" --record-scale "$scale" \
        --screenshot "$png" 2>/dev/null
    gifsicle -O3 "$gif" -o "$work/gifsicle-$scale.gif"
    same=identical
    gifdiff "$gif" "$work/gifsicle-$scale.gif" >/dev/null || same=DIFFERENT
    size_ratio+=("$(ratio "$(size_of "$gif")" "$(size_of "$work/gifsicle-$scale.gif")") $same")
    printf "GIF, scale %s: %8s bytes, gifsicle -O3 %8s bytes: %s of it; pictures and delays %s\n" "$scale" \
        "$(size_of "$gif")" "$(size_of "$work/gifsicle-$scale.gif")" \
        "$(ratio "$(size_of "$gif")" "$(size_of "$work/gifsicle-$scale.gif")")" "$same"
    cp "$png" "$work/optipng-$scale.png"
    optipng -quiet -o7 "$work/optipng-$scale.png"
    size_ratio+=("$(ratio "$(size_of "$png")" "$(size_of "$work/optipng-$scale.png")")")
    printf "PNG, scale %s: %8s bytes, optipng -o7  %8s bytes: %s of it\n" "$scale" "$(size_of "$png")" \
        "$(size_of "$work/optipng-$scale.png")" "$(ratio "$(size_of "$png")" "$(size_of "$work/optipng-$scale.png")")"
done

gif_goals() {
    goal "GIF at scale 1, at least 5000 device s per wall s" "${rate_of[1]}; ${in_process[1]} in process" \
        "$(met "${rate_of[1]} >= 5000 && ${in_process[1]} >= 5000")"
    goal "GIF at scale 1 in at most 3 times the headless show's time" \
        "$(echo "${in_process[0]} ${in_process[1]}" | awk '{printf "%.1f times", $1 / $2}') (in process)" \
        "$(met "${in_process[0]} <= 3 * ${in_process[1]}")"
    goal "GIF at scale 3, at least 1000 device s per wall s" "${rate_of[2]}; ${in_process[2]} in process" \
        "$(met "${rate_of[2]} >= 1000 && ${in_process[2]} >= 1000")"
    goal "GIF at scale 1 at most gifsicle -O3's size, same pictures" "${size_ratio[0]}" \
        "$(met "${size_ratio[0]%% *} <= 1 && \"${size_ratio[0]##* }\" == \"identical\"")"
    goal "GIF at scale 3 at most gifsicle -O3's size, same pictures" "${size_ratio[2]}" \
        "$(met "${size_ratio[2]%% *} <= 1 && \"${size_ratio[2]##* }\" == \"identical\"")"
}

if [ "$quick" = --gif ]; then
    echo
    echo "Against the goals:"
    gif_goals
    exit 0
fi

if command -v Xvfb >/dev/null; then
    Xvfb :77 -screen 0 1280x800x24 >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
fi
cpu_of=()
paced "terminal, --speed 10" 10 terminal
[ -n "${xvfb:-}" ] && paced "window (Xvfb), --speed 10" 10 window
if [ "$quick" != --quick ]; then
    paced "terminal, 1x" 1 terminal
    [ -n "${xvfb:-}" ] && paced "window (Xvfb), 1x" 1 window
fi

# Video recordings: the whole show to MP4 and to WebM at the default scale (1280 x
# 640), headless, beside the GIF at its default scale; device seconds per wall
# second, the file sizes, and the CPU time and memory of one run (the encoder
# runs on up to four threads, so its wall time depends on how many cores are
# free). bench/video.sh measures them against ffmpeg on the same pictures.
declare -A video_rate
for kind in gif mp4 webm; do
    headless "headless, --speed max, recording $kind" --record "$work/show.$kind"
    video_rate[$kind]=${rate_of[-1]}
    /usr/bin/time -f '%U %S %M' -o "$work/cpu" "$bin" --display none --speed max --key q --clock 1000 \
        --record "$work/show.$kind" 2>/dev/null
    printf "%-34s %10d bytes  CPU %6.2f s  %6.0f MB at most\n" "  show.$kind" "$(stat -c %s "$work/show.$kind")" \
        "$(tail -1 "$work/cpu" | awk '{print $1 + $2}')" "$(tail -1 "$work/cpu" | awk '{print $3 / 1024}')"
done

# line: nanoseconds a pixel, the means of 5 runs of each, paired in this run.
"$PWD/build/koopwind_bench" --benchmark_filter='bm_line' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null > "$work/line"
line_ns() {  # the counter is printed with its unit: 1.6ns, 878.7ps
    awk -v n="$1_mean" '$1 == n { for (i = 1; i <= NF; i++) if ($i ~ /^ns_per_pixel=/) {
        v = $i; sub(/ns_per_pixel=/, "", v); f = v + 0
        if (v ~ /ps$/) f /= 1000; else if (v ~ /us$/) f *= 1000
        printf "%.3f\n", f } }' "$work/line"
}
line=$(line_ns bm_line) alone=$(line_ns bm_line_pixels_alone) stores=$(line_ns bm_line_stores_alone)
printf "line, 1,048,576 random lines:      %s ns a pixel; the pixels set alone %s ns (bare stores %s ns)\n" \
    "$line" "$alone" "$stores"
line_ratio=$(echo "$line $alone" | awk '{printf "%.2f", $1 / $2}')

echo
echo "Against the goals:"
gif_goals
goal "PNG at most 1.1 times optipng -o7's size (scale 1, 3)" "${size_ratio[1]}, ${size_ratio[3]}" \
    "$(met "${size_ratio[1]} <= 1.1 && ${size_ratio[3]} <= 1.1")"
goal "MP4 at 1280 x 640, at least 20 device s per wall s" "${video_rate[mp4]}" "$(met "${video_rate[mp4]} >= 20")"
goal "WebM at 1280 x 640, at least 20 device s per wall s" "${video_rate[webm]}" "$(met "${video_rate[webm]} >= 20")"
goal "line within 1.5 times its pixels set alone" "$line_ratio" "$(met "$line_ratio <= 1.5")"
if [ "$quick" != --quick ] && [ ${#cpu_of[@]} -ge 4 ]; then
    goal "the window at 1x at most the terminal's CPU" "${cpu_of[3]} % vs ${cpu_of[2]} %" \
        "$(met "${cpu_of[3]} <= ${cpu_of[2]}")"
fi
