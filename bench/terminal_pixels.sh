#!/usr/bin/env bash
# The terminal's pictures in pixels against half blocks and against chafa, in one
# run, in the same terminal: xterm as a VT340 under Xvfb. Each plays the whole
# show at 1x (96 s of device time):
#   - koopwind found sixel by asking (80 x 24, the LCD at 3x);
#   - koopwind in half blocks (--terminal-graphics blocks, 140 x 40: half blocks
#     need 128 x 32 cells);
#   - chafa showing the show's GIF (recorded first, headless) as sixel, 80 x 24.
# For each: the CPU seconds of the player (koopwind or chafa) and of xterm itself,
# and the share of a core over the run's wall time; bytes written for koopwind.
#   bench/terminal_pixels.sh
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages bench
scripts/build
bin=$PWD/build/koopwind
work=$(mktemp -d)
xvfb=
xterm_pid=
trap '[ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
ticks=$(getconf CLK_TCK)

"$bin" --display none --speed max --key q --clock 1000 --record "$work/show.gif" 2>/dev/null

# run NAME GEOMETRY COMMAND...: COMMAND in xterm, timed; the figures of the run.
run() {
    local name=$1 geometry=$2
    shift 2
    rm -f "$work/done" "$work/cpu" "$work/stats"
    printf '%q ' "$@" > "$work/cmd"
    cat > "$work/pane.sh" <<PANE
#!/usr/bin/env bash
start=\$(date +%s.%N)
/usr/bin/time -f '%U %S' -o $work/cpu $(cat "$work/cmd") 2> $work/stats
echo "\$start \$(date +%s.%N)" > $work/wall
touch $work/done
sleep 60
PANE
    chmod +x "$work/pane.sh"
    xterm -ti vt340 -geometry "$geometry+0+0" -e "$work/pane.sh" &
    xterm_pid=$!
    while [ ! -e "$work/done" ]; do sleep 0.5; done
    local xterm_cpu player_cpu wall bytes
    xterm_cpu=$(awk -v t="$ticks" '{printf "%.2f", ($14 + $15) / t}' "/proc/$xterm_pid/stat")
    kill "$xterm_pid" 2>/dev/null
    wait "$xterm_pid" 2>/dev/null
    xterm_pid=
    player_cpu=$(tail -1 "$work/cpu" | awk '{printf "%.2f", $1 + $2}')
    wall=$(awk '{printf "%.1f", $2 - $1}' "$work/wall")
    bytes=$(grep -m1 "^bytes written" "$work/stats" | awk '{print $NF}')
    printf "%-36s wall %6.1f s  player %6.2f s CPU (%5.2f %% of a core)  xterm %6.2f s CPU (%5.2f %%)%s\n" \
        "$name" "$wall" "$player_cpu" "$(echo "$player_cpu $wall" | awk '{print 100 * $1 / $2}')" \
        "$xterm_cpu" "$(echo "$xterm_cpu $wall" | awk '{print 100 * $1 / $2}')" \
        "${bytes:+  $bytes bytes written}"
}

run "koopwind, sixel (found), 80 x 24" 80x24 "$bin" --display terminal --key q --clock 1000 --stats
run "koopwind, half blocks, 140 x 40" 140x40 "$bin" --display terminal --terminal-graphics blocks --key q \
    --clock 1000 --stats
run "chafa, the show's GIF as sixel, 80 x 24" 80x24 chafa -f sixels --duration 96.3 "$work/show.gif"
