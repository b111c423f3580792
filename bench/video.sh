#!/usr/bin/env bash
# Start-up and videos, each beside its anchor in one run, in turns (A, B, A, B,
# ...), medians; ends by checking each goal, "met" or "NOT met".
#
# - Start-up: `koopwind --version`, `--help` and a headless run that records the
#   show as a GIF, against the same program built without video (in
#   build-novideo/); the headless run's peak memory; the libraries that `ldd`
#   lists, none of which may be FFmpeg's.
# - Videos: the whole show recorded as MP4 and as WebM at the default scale
#   (1280 x 640), against ffmpeg coding the show's distinct pictures with their
#   times (build/koopwind_video_frames writes them, uncoded) with the same encoder
#   settings and threads: CPU time, wall time, peak memory, file size, and PSNR
#   against those pictures (the median over the frames at 60 a second). ffmpeg's reading of
#   the pictures is measured apart; its CPU is counted against it as it is. The
#   same with ffmpeg's own choice of threads, for comparison.
# - The recordings held to two CPUs (taskset -c 0,1): memory and device seconds
#   per wall second.
#
#   bench/video.sh [RUNS]     (RUNS: of each video and its anchor, default 5; about 4 minutes)
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
scripts/ensure-packages bench
scripts/build
bin=$PWD/build/koopwind
# The same program without video, built as scripts/build builds.
if ! { cmake -S . -B build-novideo -DCMAKE_BUILD_TYPE=Release -DKOOPWIND_WITH_VIDEO=OFF -DKOOPWIND_BENCH=OFF &&
       cmake --build build-novideo -j "$(nproc)" --target koopwind; } >build-novideo.log 2>&1; then
    tail -20 build-novideo.log
    exit 1
fi
rm -f build-novideo.log
plain=$PWD/build-novideo/koopwind
# The pictures go where reading them costs least (1.2 GB): memory, where there is room.
shm=/dev/shm
[ -d "$shm" ] && [ "$(df -k --output=avail "$shm" | tail -1)" -gt 3000000 ] || shm=${TMPDIR:-/tmp}
work=$(mktemp -d)
frames=$(mktemp -p "$shm" koopwind-frames-XXXXXX.nut)
trap 'rm -rf "$work" "$frames"' EXIT
show=(--display none --speed max --key q --clock 1000)

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
met() { awk "BEGIN { exit !($1) }" && echo met || echo "NOT met"; }

# ---- Start-up -----------------------------------------------------------------
# Wall time of one run in seconds, from the shell's own clock.
wall() {
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 </dev/null
    echo "$EPOCHREALTIME $t0" | awk '{ printf "%.6f\n", $1 - $2 }'
}
declare -A start_ratio
echo "Start-up, $((4 * runs + 1)) runs of each in turns, medians:"
for what in version help gif; do
    case $what in
        version) args=(--version) ;;
        help) args=(--help) ;;
        gif) args=("${show[@]}" --record "$work/start.gif") ;;  # the headless GIF run
    esac
    : >"$work/a" && : >"$work/b"
    for ((i = 0; i < 4 * runs + 1; i++)); do
        wall "$bin" "${args[@]}" >>"$work/a"
        wall "$plain" "${args[@]}" >>"$work/b"
    done
    a=$(median <"$work/a") b=$(median <"$work/b")
    start_ratio[$what]=$(ratio "$a" "$b")
    printf "  %-28s %7.1f ms; without video %7.1f ms: %sx\n" "koopwind $( [ "$what" = gif ] && echo "recording a GIF" || echo "${args[0]}")" "$(echo "$a" | awk '{print $1 * 1000}')" \
        "$(echo "$b" | awk '{print $1 * 1000}')" "${start_ratio[$what]}"
done
rss() { /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 </dev/null; tail -1 "$work/rss"; }
: >"$work/a" && : >"$work/b"
for ((i = 0; i < runs; i++)); do
    rss "$bin" "${show[@]}" --record "$work/start.gif" >>"$work/a"
    rss "$plain" "${show[@]}" --record "$work/start.gif" >>"$work/b"
done
rss_a=$(median <"$work/a") rss_b=$(median <"$work/b")
printf "  peak memory of the headless GIF run %6.1f MB; without video %6.1f MB: %sx\n" "$(echo "$rss_a" | awk '{print $1 / 1024}')" \
    "$(echo "$rss_b" | awk '{print $1 / 1024}')" "$(ratio "$rss_a" "$rss_b")"
libs=$(ldd "$bin" | wc -l) libs_plain=$(ldd "$plain" | wc -l)
ffmpeg_libs=$(ldd "$bin" | grep -cE 'libav(codec|format|util)|libsw(scale|resample)')
echo "  ldd build/koopwind: $libs libraries ($ffmpeg_libs of FFmpeg's); without video: $libs_plain"

# ---- Videos against ffmpeg on the distinct pictures ---------------------------
threads=$(nproc)
[ "$threads" -gt 4 ] && threads=4
"$PWD/build/koopwind_video_frames" "$frames" >"$work/frames.txt" || exit 1
echo
echo "Videos of the whole show at 1280 x 640 ($(cat "$work/frames.txt")), against ffmpeg on those pictures"
echo "with the same settings on the same $threads threads; $runs runs of each in turns, medians:"
x264=(-c:v libx264 -preset veryfast -tune animation -crf 18 -profile:v high -x264-params bframes=0:scenecut=0 -g 240
      -movflags +faststart)
vp9=(-c:v libvpx-vp9 -deadline realtime -cpu-used 6 -tune-content screen -crf 32 -b:v 0 -lag-in-frames 0 -g 240)
colours=(-color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709)
measure() {  # measure OUT CMD...: "cpu wall KB" of one run
    local out=$1
    shift
    /usr/bin/time -f '%U %S %e %M' -o "$work/time" "$@" >/dev/null 2>&1 </dev/null
    # (after a line saying the status, when it is not 0)
    tail -1 "$work/time" | awk '{ printf "%.2f %.2f %d\n", $1 + $2, $3, $4 }' >>"$out"
}
col() { awk -v c="$1" '{ print $c }' "$2" | median; }
# PSNR of a video against the pictures, frame by frame at 60 frames a second
# (each picture and each of ffmpeg's frames repeated while it stands), the median.
psnr() {
    ffmpeg -v error -i "$frames" -i "$1" -lavfi "[0:v]fps=60[a];[1:v]fps=60[b];[a][b]psnr=stats_file=$work/psnr" \
        -f null - 2>/dev/null
    grep -o 'psnr_avg:[0-9.inf]*' "$work/psnr" | cut -d: -f2 | sed 's/inf/99/' | median
}
read_cpu=$( : >"$work/read"; measure "$work/read" ffmpeg -v error -i "$frames" -f null -; col 1 "$work/read")
declare -A cpu_ratio file_ratio mem_ratio psnr_of psnr_anchor mem_of
for kind in mp4 webm; do
    [ "$kind" = mp4 ] && settings=("${x264[@]}") || settings=("${vp9[@]}")
    : >"$work/ours" && : >"$work/anchor"
    for ((i = 0; i < runs; i++)); do
        measure "$work/ours" "$bin" "${show[@]}" --record "$work/ours.$kind"
        measure "$work/anchor" ffmpeg -v error -y -i "$frames" "${settings[@]}" "${colours[@]}" -threads "$threads" \
            -fps_mode passthrough -enc_time_base 1/60 "$work/anchor.$kind"
    done
    : >"$work/own"
    measure "$work/own" ffmpeg -v error -y -i "$frames" "${settings[@]}" "${colours[@]}" -fps_mode passthrough \
        -enc_time_base 1/60 "$work/own.$kind"
    cpu=$(col 1 "$work/ours") acpu=$(col 1 "$work/anchor") wall_s=$(col 2 "$work/ours") awall=$(col 2 "$work/anchor")
    mem=$(col 3 "$work/ours") amem=$(col 3 "$work/anchor")
    size=$(stat -c %s "$work/ours.$kind") asize=$(stat -c %s "$work/anchor.$kind") osize=$(stat -c %s "$work/own.$kind")
    psnr_of[$kind]=$(psnr "$work/ours.$kind") psnr_anchor[$kind]=$(psnr "$work/anchor.$kind")
    cpu_ratio[$kind]=$(ratio "$cpu" "$acpu") file_ratio[$kind]=$(ratio "$size" "$asize") mem_ratio[$kind]=$(ratio "$mem" "$amem")
    mem_of[$kind]=$mem
    echo "  $kind: koopwind CPU $cpu s, wall $wall_s s, $((mem / 1024)) MB, $size bytes, PSNR ${psnr_of[$kind]} dB"
    echo "  $kind: ffmpeg   CPU $acpu s (reading the pictures $read_cpu s of it), wall $awall s, $((amem / 1024)) MB," \
         "$asize bytes, PSNR ${psnr_anchor[$kind]} dB"
    echo "  $kind: koopwind / ffmpeg: CPU ${cpu_ratio[$kind]}x ($(ratio "$cpu" "$(echo "$acpu $read_cpu" | awk '{print $1 - $2}')")x of" \
         "ffmpeg less its reading), file ${file_ratio[$kind]}x, memory ${mem_ratio[$kind]}x"
    echo "  $kind: ffmpeg on threads of its own choice: CPU $(col 1 "$work/own") s, wall $(col 2 "$work/own") s," \
         "$(( $(col 3 "$work/own") / 1024 )) MB, $osize bytes"
done

# ---- Two CPUs -----------------------------------------------------------------
echo
echo "Held to two CPUs (taskset -c 0,1), one run each:"
declare -A two_rate two_mem
for kind in mp4 webm; do
    /usr/bin/time -f '%M' -o "$work/time" taskset -c 0,1 "$bin" "${show[@]}" --stats --record "$work/two.$kind" \
        >/dev/null 2>"$work/stats" </dev/null
    device=$(awk '/^device time/ { print $(NF-1) }' "$work/stats") wall_s=$(awk '/^wall time/ { print $(NF-1) }' "$work/stats")
    two_rate[$kind]=$(echo "$device $wall_s" | awk '{ printf "%.1f", $1 / $2 }')
    two_mem[$kind]=$(tail -1 "$work/time")
    echo "  $kind: wall $wall_s s, ${two_rate[$kind]} device s per wall s, $(( two_mem[$kind] / 1024 )) MB" \
         "(on all $(nproc) CPUs: $(( mem_of[$kind] / 1024 )) MB)"
done

echo
echo "Against the goals:"
goal() { printf "  %-66s %-12s %s\n" "$1" "$2" "$3"; }
goal "koopwind --version within 1.3x of the build without video" "${start_ratio[version]}x" "$(met "${start_ratio[version]} <= 1.3")"
goal "koopwind --help within 1.3x" "${start_ratio[help]}x" "$(met "${start_ratio[help]} <= 1.3")"
goal "a headless GIF run within 1.3x" "${start_ratio[gif]}x" "$(met "${start_ratio[gif]} <= 1.3")"
goal "its peak memory within 1.3x" "$(ratio "$rss_a" "$rss_b")x" "$(met "$rss_a <= 1.3 * $rss_b")"
goal "ldd build/koopwind shows no FFmpeg library" "$ffmpeg_libs" "$(met "$ffmpeg_libs == 0")"
for kind in mp4 webm; do
    goal "$kind: CPU at most ffmpeg's on the distinct pictures" "${cpu_ratio[$kind]}x" "$(met "${cpu_ratio[$kind]} <= 1.0")"
    goal "$kind: file at most ffmpeg's" "${file_ratio[$kind]}x" "$(met "${file_ratio[$kind]} <= 1.0")"
    goal "$kind: PSNR at least ffmpeg's" "${psnr_of[$kind]} dB" "$(met "${psnr_of[$kind]} >= ${psnr_anchor[$kind]}")"
    goal "$kind: memory within 1.2x of one encoder (ffmpeg's)" "${mem_ratio[$kind]}x" "$(met "${mem_ratio[$kind]} <= 1.2")"
    goal "$kind: on two CPUs no more memory than on all" "$(( two_mem[$kind] / 1024 )) MB" \
        "$(met "${two_mem[$kind]} <= ${mem_of[$kind]}")"
    goal "$kind: on two CPUs at least 11 device s per wall s" "${two_rate[$kind]}" "$(met "${two_rate[$kind]} >= 11")"
done
