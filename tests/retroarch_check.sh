#!/usr/bin/env bash
# Debian's RetroArch plays the libretro core under Xvfb (with Mesa's software
# GL), the core and its .info laid out as the package lays them out for it, and
# the core's own frame that RetroArch saves after a known number of frames is
# display memory at that device time (libretro_shot_check):
#   - played plainly, frame 1100 (a fan, which changes every frame);
#   - with rewind on (RetroArch saves a state every frame) and run-ahead of two
#     frames (it loads a state every frame and plays each frame three times, and
#     shows the frame two ahead): after 1098 frames, frame 1100 again, which
#     holds only if every state loaded plays exactly as the first time.
# And started as the README says (scripts/retroarch, from the build folder), with
# no audio device and no vsync: the show keeps its 1x pace, and with RetroArch's
# keys a state is saved and loaded and the show rewinds (its notices, in
# RetroArch's log, say where it paused before and after).
# Passes over itself (exit status 77) when RetroArch, Xvfb or dbus-run-session
# is not installed: scripts/ensure-packages installs them.
#
#   retroarch_check.sh CORE INFO SHOT_CHECK
set -u
core=$1
info=$2
shot_check=$3
scripts=$(cd "$(dirname "$0")/../scripts" && pwd)
frame=1100

for tool in retroarch Xvfb dbus-run-session; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: the RetroArch check needs $tool (scripts/ensure-packages installs it)"
        exit 77
    fi
done

status=0
fail() { echo "FAIL: $*"; status=1; }
tmp=$(mktemp -d)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

# A display of Xvfb's choosing, so that checks running at once do not collide.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "FAIL: Xvfb did not start: $(cat "$tmp/xvfb.log")"; exit 1; }
display=:$(head -1 "$tmp/display")

# RetroArch's own folders, away from the user's: a home, the core in a folder of
# cores with its description beside it in one of descriptions, as Debian's
# RetroArch finds an installed core.
mkdir -p "$tmp/home" "$tmp/runtime" "$tmp/cores" "$tmp/info" "$tmp/states" "$tmp/saves" "$tmp/system"
chmod 700 "$tmp/runtime"
cp "$core" "$tmp/cores/koopwind_libretro.so"
cp "$info" "$tmp/info/koopwind_libretro.info"
echo 'koopwind_clock = "2000-01-01"' >"$tmp/core-options.cfg"
cat >"$tmp/retroarch.cfg" <<EOF
gamemode_enable = "false"
audio_driver = "null"
video_driver = "gl"
menu_driver = "rgui"
video_gpu_screenshot = "false"
config_save_on_exit = "false"
pause_nonactive = "false"
libretro_directory = "$tmp/cores"
libretro_info_path = "$tmp/info"
core_options_path = "$tmp/core-options.cfg"
savestate_directory = "$tmp/states"
savefile_directory = "$tmp/saves"
system_directory = "$tmp/system"
screenshot_directory = "$tmp"
EOF
cp "$tmp/retroarch.cfg" "$tmp/rewind.cfg"
cat >>"$tmp/rewind.cfg" <<EOF
rewind_enable = "true"
run_ahead_enabled = "true"
run_ahead_frames = "2"
run_ahead_secondary_instance = "false"
EOF

# Plays FRAMES frames with CONFIG and checks that the screenshot shows frame SHOWN.
play() {
    local name=$1 config=$2 frames=$3 shown=$4
    local log=$tmp/$name.log shot=$tmp/$name.png
    env HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/runtime" DISPLAY="$display" \
        timeout 60 dbus-run-session -- retroarch --verbose --config "$config" -L "$tmp/cores/koopwind_libretro.so" \
        --max-frames="$frames" --max-frames-ss --max-frames-ss-path="$shot" </dev/null >"$log" 2>&1
    local got=$?
    if [ "$got" -ne 0 ]; then
        tail -20 "$log"
        fail "$name: retroarch exited $got"
        return
    fi
    grep -q "SET_SUPPORT_NO_GAME: yes" "$log" || fail "$name: the core did not say that it needs no content"
    if grep -E "lacks|unavailable|Failed to load" "$log"; then
        fail "$name: RetroArch refused something of the core"
    fi
    if [ ! -s "$shot" ]; then
        tail -20 "$log"
        fail "$name: no screenshot after $frames frames"
        return
    fi
    if "$shot_check" "$shot" "$shown"; then
        echo "ok: $name: after $frames frames RetroArch shows frame $shown"
    else
        fail "$name: after $frames frames RetroArch does not show frame $shown"
    fi
}

# scripts/retroarch, from the build folder, with a user's configuration that has
# no audio device and no vsync.
from_build() {
    local name=$1
    shift
    mkdir -p "$tmp/$name/.config/retroarch"
    printf 'audio_driver = "null"\nvideo_vsync = "false"\nconfig_save_on_exit = "false"\n' \
        >"$tmp/$name/.config/retroarch/retroarch.cfg"
    env HOME="$tmp/$name" XDG_CONFIG_HOME="$tmp/$name/.config" XDG_RUNTIME_DIR="$tmp/runtime" DISPLAY="$display" \
        BUILD_DIR="$(dirname "$(readlink -f "$core")")" KOOPWIND_BUILT=1 \
        timeout 60 "$scripts/retroarch" --verbose "$@" </dev/null >"$tmp/$name.log" 2>&1
}
# The pace: 180 frames take 3 s at 1x (far less unthrottled), however busy the machine.
started=$(date +%s%N)
from_build pace --max-frames=180 ||
    fail "scripts/retroarch did not play 180 frames: $(tail -5 "$tmp/pace.log")"
took=$((($(date +%s%N) - started) / 1000000))
if [ "$took" -ge 2700 ]; then
    echo "ok: scripts/retroarch keeps 1x with no audio device and no vsync: 180 frames in $took ms"
else
    fail "scripts/retroarch played 180 frames in $took ms with no audio device and no vsync: not at 1x"
fi
grep -q "Initializing rewind buffer" "$tmp/pace.log" || fail "scripts/retroarch: no rewind buffer: $(grep -m1 -i rewind "$tmp/pace.log")"
if command -v xdotool >/dev/null; then
    from_build keys &
    ra=$!
    wid=
    for _ in $(seq 1 100); do
        wid=$(DISPLAY=$display xdotool search --class retroarch 2>/dev/null | tail -1)
        [ -n "$wid" ] && break
        sleep 0.1
    done
    # RetroArch reads the keys' state once a frame: each key is held a while,
    # and pressed again (up to five times) until the log says what it did, so
    # that a busy machine's slow frames lose none.
    key() { DISPLAY=$display xdotool keydown "$1"; sleep "${2:-0.15}"; DISPLAY=$display xdotool keyup "$1"; }
    press() {  # press KEY PATTERN: KEY until the log holds PATTERN once more
        local before tries
        before=$(grep -c -- "$2" "$tmp/keys.log")
        for tries in 1 2 3 4 5; do
            key "$1"
            for _ in $(seq 1 20); do
                [ "$(grep -c -- "$2" "$tmp/keys.log")" -gt "$before" ] && return 0
                sleep 0.1
            done
        done
        fail "scripts/retroarch: $1 did nothing ($2 not in its log)"
    }
    for _ in $(seq 1 100); do grep -q "SET_MESSAGE\|Initializing rewind" "$tmp/keys.log" 2>/dev/null && break; sleep 0.1; done
    sleep 1
    DISPLAY=$display xdotool windowfocus --sync "$wid" 2>/dev/null
    press F2 'Saving state'          # save a state
    press Return 'paused at'         # pause (Start): where
    press Return 'playing at'        # play on, 2 s
    sleep 2
    key r 3                          # rewind, 3 s
    press Return 'paused at'         # pause: where now, 2 s or more before where it would be
    press F4 'Loading state'         # load the state
    kill "$ra" 2>/dev/null
    wait "$ra" 2>/dev/null
    grep -q 'Saving state ".*", 120 bytes' "$tmp/keys.log" || fail "scripts/retroarch: F2 saved no state"
    grep -q 'Loading state ".*", 120 bytes' "$tmp/keys.log" || fail "scripts/retroarch: F4 loaded no state"
    paused=($(grep -o 'paused at [0-9:.]*' "$tmp/keys.log" | sed 's/paused at //; s/^\([0-9]*\):/\1 /' |
        awk '{ printf "%d ", ($1 * 60 + $2) * 10 }'))
    if [ "${#paused[@]}" -ge 2 ] && [ "${paused[1]}" -lt $((paused[0] + 10)) ]; then
        echo "ok: scripts/retroarch saves and loads a state and rewinds (paused at ${paused[0]} then ${paused[1]} tenths)"
    else
        fail "scripts/retroarch: holding R did not rewind (paused at ${paused[*]} tenths of a second)"
    fi
else
    echo "skipped: the keys of scripts/retroarch need xdotool"
fi

play plain "$tmp/retroarch.cfg" "$frame" "$frame"
play rewind-and-run-ahead "$tmp/rewind.cfg" $((frame - 2)) "$frame"
grep -q "rewind buffer" "$tmp/rewind-and-run-ahead.log" || fail "RetroArch did not start its rewind buffer"
exit $status
