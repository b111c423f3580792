#!/usr/bin/env bash
# The terminal is given back as it was found, in a real pseudo-terminal (tmux):
# after Ctrl-C, Ctrl-\\, SIGTERM, SIGHUP and the other signals that end a process,
# at different moments, resizes, a terminal too
# small and keys typed ahead, the terminal's settings equal those before, the
# cursor is visible, the alternate screen is left, no typed-ahead byte reaches the
# shell, and the exit status follows the shell's convention.
#   terminal_check.sh path/to/koopwind
set -u
bin=$(readlink -f "$1")
work=$(mktemp -d)
sock=
trap '[ -n "$sock" ] && tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT

# What runs in the pane: the settings before, koopwind, its status, the settings
# after and whatever input is left for the shell.
cat > "$work/pane.sh" <<'PANE'
#!/usr/bin/env bash
dir=$1; shift
trap 'true' INT
stty -g > "$dir/before"
"$@"
echo $? > "$dir/status"
stty -g > "$dir/after"
IFS= read -r -t 1 -n 64 left
printf '%s' "$left" > "$dir/leftover"
touch "$dir/done"
sleep 60
PANE
chmod +x "$work/pane.sh"

# The checks' surroundings are their own, whatever the caller's: no display server
# (--display auto would open a window there), a tmux server of their own that
# reads no configuration of the user's, even when run within tmux or screen,
# and a home folder of their own (the interactive shell below keeps a history
# there).
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER TMUX STY
# tmux runs a pane's command with SHELL, and without it with the login shell of
# the password database, which for a system user such as nobody is nologin: the
# pane would end at once, saying "This account is currently not available".
export SHELL=/bin/sh
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_HOME=$work/home/.local/share XDG_STATE_HOME=$work/home/.local/state
mkdir -p "$HOME"
pane() { tmux -f /dev/null -L "$sock" "$@"; }
# The words of a command as one line for a shell, quoted, for paths with blanks.
quoted() { printf '%q ' "$@"; }
# within SECONDS COMMAND...: whether COMMAND succeeds within SECONDS, tried ten
# times a second (a busy machine may take seconds for what takes milliseconds).
within() {
    local tries=$(($1 * 10))
    shift
    for _ in $(seq 1 "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
alternate() { [ "$(pane display -p '#{alternate_on}')" = "$1" ]; }
showing() { pane capture-pane -p | grep -qF -- "$1"; }

. "$(dirname "$0")/report.sh"

# scenario NAME EXPECTED-STATUS "ACTIONS" KOOPWIND-ARGS...
# ACTIONS is a list of steps: "sleep S", "keys K", "ctrl-c", "signal NAME",
# "resize COLSxROWS".
scenario() {
    local name=$1 want=$2 actions=$3
    shift 3
    local dir=$work/$name
    mkdir -p "$dir"
    sock=koopwind-check-$$-$name
    # The pane stays when its command ends, so that a pane that could not start
    # says why. The shell tmux starts gives way to the pane script, so that
    # koopwind is the pane's child.
    pane start-server \; set -g remain-on-exit on \; \
        new-session -d -x 140 -y 40 "exec $(quoted "$work/pane.sh" "$dir" "$bin" "$@")"
    # koopwind is the pane script's child; wait until it runs...
    local pid= shell
    shell=$(pane display -p '#{pane_pid}')
    for _ in $(seq 1 600); do
        pid=$(pgrep -P "$shell" -f "$(literally "$bin")" | head -1)
        [ -n "$pid" ] && break
        [ "$(pane display -p '#{pane_dead}')" = 1 ] && break
        sleep 0.05
    done
    if [ -z "$pid" ]; then
        pane capture-pane -p >"$dir/screen" 2>/dev/null
        report "$name" "koopwind never started in the pane; the pane said: $(grep -m3 . "$dir/screen" | tr '\n' ' ')"
        pane kill-server 2>/dev/null
        return
    fi
    # ...and until it has taken the screen, so that what follows meets the show.
    within 30 alternate 1
    local step
    while read -r step; do
        [ -z "$step" ] && continue
        set -- $step
        case $1 in
        sleep) sleep "$2" ;;
        keys) pane send-keys -l "$2" ;;
        keys-named) pane send-keys "$2" ;;
        ctrl-c) pane send-keys C-c ;;
        ctrl-backslash) pane send-keys -H 1c ;;
        signal) kill -s "$2" "$pid" 2>/dev/null ;;
        resize) pane resize-window -x "${2%x*}" -y "${2#*x}" ;;
        esac
    done <<< "$actions"
    within 60 test -e "$dir/done"
    local problems=()
    [ -e "$dir/done" ] || problems+=("koopwind did not end")
    [ "$(cat "$dir/status" 2>/dev/null)" = "$want" ] || problems+=("status $(cat "$dir/status" 2>/dev/null), wanted $want")
    cmp -s "$dir/before" "$dir/after" || problems+=("terminal settings changed")
    [ "$(pane display -p '#{cursor_flag}')" = 1 ] || problems+=("cursor hidden")
    [ "$(pane display -p '#{alternate_on}')" = 0 ] || problems+=("still in the alternate screen")
    [ ! -s "$dir/leftover" ] || problems+=("typed-ahead bytes reached the shell: '$(cat "$dir/leftover")'")
    no_stray_bytes
    pane kill-server 2>/dev/null
    report "$name" "${problems[@]}"
}

# Nothing of the queries, the answers or the pictures is left as text on the
# screen (tmux keeps what it cannot draw out of it).
no_stray_bytes() {
    pane capture-pane -p > "$dir/screen"
    if grep -qE 'Gi=|AAAA|a=T|14t|\?2;1S|\?6[0-9];|"1;1;|#1;2;' "$dir/screen"; then
        problems+=("stray bytes on the screen: $(grep -m1 -E 'Gi=|AAAA|a=T|14t|\?2;1S|\?6[0-9];|"1;1;|#1;2;' "$dir/screen")")
    fi
}

scenario ctrl-c-in-the-title 130 "sleep 0.3
keys abc
ctrl-c" --speed 2
scenario sigterm-in-the-flash 143 "sleep 1.2
signal TERM" --speed 8
scenario sighup-in-the-fans 129 "sleep 1.5
signal HUP" --speed 12
scenario keys-typed-ahead-end-the-show 113 "sleep 0.3
keys qxyz" --speed 100
scenario resized-and-too-small 120 "sleep 0.3
resize 80x24
sleep 0.3
resize 40x10
sleep 0.3
resize 140x40
keys x" --speed 60
scenario ctrl-backslash-quits 131 "sleep 0.8
ctrl-backslash" --speed 8
# Every other signal whose default ends the process gives the terminal back too.
for sig in USR1:138 USR2:140 ALRM:142 XCPU:152 VTALRM:154 PROF:155 IO:157 PWR:158; do
    scenario "sig${sig%:*}" "${sig#*:}" "sleep 0.8
signal ${sig%:*}" --speed 8
done
scenario ctrl-c-in-the-key-wait 130 "sleep 2.5
ctrl-c" --speed max
scenario the-key-wait-at-full-speed 122 "sleep 1
keys z" --speed max
# The same with pictures in pixels (tmux takes the size in pixels from its
# own cells and keeps the pictures off the screen): the terminal is asked, and
# given back as found.
for graphics in sixel kitty; do
    scenario "$graphics-ctrl-c" 130 "sleep 0.5
keys abc
ctrl-c" --speed 2 --terminal-graphics $graphics
    scenario "$graphics-sigterm" 143 "sleep 1.2
signal TERM" --speed 8 --terminal-graphics $graphics
    scenario "$graphics-resized-and-too-small" 120 "sleep 0.3
resize 80x24
sleep 0.3
resize 6x3
sleep 0.3
resize 140x40
keys x" --speed 60 --terminal-graphics $graphics
    scenario "$graphics-keys-typed-ahead" 113 "sleep 0.3
keys qxyz" --speed 100 --terminal-graphics $graphics
done
scenario sixel-sighup-in-the-help 129 "sleep 0.5
keys-named F1
sleep 0.3
signal HUP" --speed 8 --terminal-graphics sixel

# Asked for nothing, inside tmux the picture is half blocks and nothing is asked.
in_tmux() {
    local dir=$work/in-tmux problems=()
    mkdir -p "$dir"
    sock=koopwind-check-$$-in-tmux
    pane new-session -d -x 140 -y 40 "$(quoted "$work/pane.sh" "$dir" "$bin" --speed 2)"
    half_blocks() { pane capture-pane -p > "$dir/playing" && grep -qE '▀|▄|█' "$dir/playing"; }
    within 30 half_blocks || problems+=("no half blocks on the screen")
    grep -q 'sixel\|kitty' "$dir/playing" && problems+=("it chose pixels: $(grep -m1 'sixel\|kitty' "$dir/playing")")
    pane send-keys F10
    within 30 test -e "$dir/done"
    no_stray_bytes
    pane kill-server 2>/dev/null
    report half-blocks-inside-tmux "${problems[@]}"
}
in_tmux

# Ctrl-Z needs a shell with job control: an interactive one in the pane. While the
# show is stopped the shell has its terminal as it was; after fg the show goes on
# and ends with the key typed then.
ctrl_z() {
    local name=$1 dir=$work/$1 problems=() cmd pattern
    shift
    cmd="$(quoted "$bin") --speed 20${*:+ $*}"
    pattern=$(literally "$bin --speed 20${*:+ $*}")
    mkdir -p "$dir"
    sock=koopwind-check-$$-$name
    pane new-session -d -x 140 -y 40 "env PS1='$ ' bash --norc --noprofile -i"
    pane send-keys "stty -g > $(quoted "$dir/before")" Enter
    within 30 test -s "$dir/before"
    pane send-keys "$cmd" Enter
    within 30 alternate 1 || problems+=("the show never took the screen")
    sleep 0.3
    pane send-keys C-z
    within 30 alternate 0 || problems+=("alternate screen while stopped")
    [ "$(pane display -p '#{cursor_flag}')" = 1 ] || problems+=("cursor hidden while stopped")
    pane send-keys "stty -g > $(quoted "$dir/stopped"); fg" Enter
    within 30 alternate 1 || problems+=("not redrawn after fg")
    pane send-keys q
    ended() { ! pgrep -f "$pattern" >/dev/null; }
    within 30 ended
    pane send-keys "echo \$? > $(quoted "$dir/status"); stty -g > $(quoted "$dir/after")" Enter
    within 30 test -s "$dir/after"
    cmp -s "$dir/before" "$dir/stopped" || problems+=("terminal settings changed while stopped")
    cmp -s "$dir/before" "$dir/after" || problems+=("terminal settings changed")
    [ "$(cat "$dir/status" 2>/dev/null)" = 113 ] || problems+=("status $(cat "$dir/status" 2>/dev/null), wanted 113")
    no_stray_bytes
    pane kill-server 2>/dev/null
    report "$name" "${problems[@]}"
}
ctrl_z ctrl-z-and-fg
ctrl_z sixel-ctrl-z-and-fg --terminal-graphics sixel

# The player's keys as tmux sends them: each is confirmed on the status line, F12
# writes its file in the folder that koopwind was started from and names it from
# the root, F10 quits at once with status 4. Headless with the terminal on
# standard input, koopwind says how the show ends, and a line typed ends it.
player_keys() {
    local dir=$work/player-keys problems=()
    mkdir -p "$dir/here"
    sock=koopwind-check-$$-player
    pane new-session -d -x 140 -y 40 -c "$dir/here" "$(quoted "$work/pane.sh" "$dir" "$bin" --clock 1000)"
    shows() {  # shows TEXT: the pane shows TEXT within 30 s
        within 30 showing "$1" || problems+=("never showed '$1'")
    }
    shows "F1 keys  F5 pause"
    local key want
    while IFS='|' read -r key want; do
        pane send-keys "$key"
        shows "$want"
    done <<'KEYS'
F5|paused at 0:0
Right|on to 0:0
Left|back to 0:0
NPage|credits
PPage|title
Up|speed 2x
Down|speed 1x
F6|frame at 0:0
F2|the study is in the window and the page; here: koopwind --explain X,Y --until T
F1|the player's keys
F1|F1 keys  F5 pause
KEYS
    pane send-keys F12
    shows "screenshot saved in $dir/here/koopwind-"
    local shot
    shot=$(ls "$dir/here"/koopwind-*.png 2>/dev/null)
    [ -s "$shot" ] || problems+=("F12 wrote no koopwind-*.png in the folder it was started from")
    pane capture-pane -p | grep -qF "$shot" || problems+=("the status line does not name $shot")
    pane send-keys q
    shows "key 'q' kept"
    pane send-keys F10
    within 30 test -e "$dir/done"
    [ "$(cat "$dir/status" 2>/dev/null)" = 4 ] || problems+=("F10: status $(cat "$dir/status" 2>/dev/null), wanted 4")
    cmp -s "$dir/before" "$dir/after" || problems+=("terminal settings changed")
    pane kill-server 2>/dev/null
    report player-keys "${problems[@]}"

    dir=$work/headless problems=()
    mkdir -p "$dir"
    sock=koopwind-check-$$-headless
    pane new-session -d -x 140 -y 40 "$(quoted "$work/pane.sh" "$dir" "$bin" --display none --speed max)"
    shows "type one here and press Enter"
    pane send-keys x Enter
    within 30 test -e "$dir/done"
    [ "$(cat "$dir/status" 2>/dev/null)" = 120 ] || problems+=("status $(cat "$dir/status" 2>/dev/null), wanted 120")
    pane kill-server 2>/dev/null
    report headless-says-how-to-end "${problems[@]}"
}
player_keys

# The seek bar under the status line: a press of the mouse on each scene's mark
# (xterm's SGR report, as a terminal sends it) goes to that scene, and the
# status line always shows the time and the scene; a drag from the start to the
# end goes to the closing picture.
seek_bar() {
    local dir=$work/seek-bar problems=()
    mkdir -p "$dir"
    sock=koopwind-check-$$-bar
    pane new-session -d -x 80 -y 24 "$(quoted "$work/pane.sh" "$dir" "$bin" --clock 1000)"
    sleep 1
    pane send-keys F5
    sleep 3.5  # the notice of the pause has gone: the time has the line to itself
    pane capture-pane -p > "$dir/screen"
    grep -qE '^ *0:0[0-9]\.[0-9] / 1:3[0-9]\.[0-9]  title  1x  paused' "$dir/screen" ||
        problems+=("the status line does not show the time: $(grep -m1 '1x' "$dir/screen")")
    # Each mark's cell (row and column from 1) and the scene it stands for.
    python3 - "$dir/screen" > "$dir/marks" <<'PY'
import sys
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
scenes = ['credits', 'flash', 'fans', 'honeycomb', 'wave', 'maze', 'ones', 'photo', 'closing']
for row, line in enumerate(lines):
    cols = [c for c, ch in enumerate(line) if ch in '\u253c\u254b']
    if len(cols) == len(scenes):
        for c, name in zip(cols, scenes):
            print(row + 1, c + 1, name)
PY
    [ "$(wc -l < "$dir/marks")" = 9 ] || problems+=("no bar with 9 marks under the status line: $(grep -m1 -F '─' "$dir/screen")")
    local row col name
    while read -r row col name; do
        pane send-keys -l "$(printf '\e[<0;%d;%dM\e[<0;%d;%dm' "$col" "$row" "$col" "$row")"
        for _ in $(seq 1 30); do
            pane capture-pane -p | grep -qE "^ *[0-9]:[0-9.]+ / [0-9:.]+  $name  1x  paused" && break
            sleep 0.1
        done
        pane capture-pane -p | grep -qE "^ *[0-9]:[0-9.]+ / [0-9:.]+  $name  1x  paused" ||
            problems+=("a press on the mark of $name did not go there: $(pane capture-pane -p | grep -m1 '1x')")
    done < "$dir/marks"
    read -r row col name < "$dir/marks"
    pane send-keys -l "$(printf '\e[<0;%d;%dM\e[<32;%d;%dM\e[<32;79;%dM\e[<0;79;%dm' 10 "$row" 30 "$row" "$row" "$row")"
    sleep 0.5
    pane capture-pane -p | grep -qE "1:3[0-9]\.[0-9] / 1:3[0-9]\.[0-9]  closing" ||
        problems+=("a drag to the bar's end did not go to the closing picture: $(pane capture-pane -p | grep -m1 '1x')")
    pane send-keys F10
    for _ in $(seq 1 30); do [ -e "$dir/done" ] && break; sleep 0.1; done
    [ "$(cat "$dir/status" 2>/dev/null)" = 4 ] || problems+=("F10: status $(cat "$dir/status" 2>/dev/null), wanted 4")
    pane kill-server 2>/dev/null
    report seek-bar-goes-to-each-scene "${problems[@]}"
}
seek_bar

# Text from outside reaches the status line escaped: a folder whose name holds
# escape codes (a window title, a colour) names the screenshot saved in it, and
# the terminal's title and colours stay as they were.
outside_text() {
    local dir=$work/outside-text problems=() name=$'esc\e]2;PWNED\a\e[31mRED'
    mkdir -p "$dir/$name"
    sock=koopwind-check-$$-outside
    pane new-session -d -x 140 -y 40 -c "$dir/$name" "$(quoted "$work/pane.sh" "$dir" "$bin" --clock 1000)"
    local title
    title=$(pane display -p '#{pane_title}')
    within 30 showing "F1 keys  F5 pause"
    pane send-keys F12
    within 30 showing 'esc\x1b]2;PWNED\x07\x1b[31mRED/koopwind-'
    pane capture-pane -p | grep -qF 'esc\x1b]2;PWNED\x07\x1b[31mRED/koopwind-' ||
        problems+=("the notice does not show the folder's name escaped: $(pane capture-pane -p | grep -m1 saved)")
    [ "$(pane display -p '#{pane_title}')" = "$title" ] || problems+=("the title became '$(pane display -p '#{pane_title}')'")
    pane capture-pane -p -e | grep -F 'saved' | grep -qF $'\e[31m' && problems+=("the notice turned red")
    pane send-keys F10
    within 30 test -e "$dir/done"
    [ "$(pane display -p '#{pane_title}')" = "$title" ] || problems+=("after the end the title is '$(pane display -p '#{pane_title}')'")
    pane kill-server 2>/dev/null
    report escape-codes-in-a-folder-name "${problems[@]}"
}
outside_text

# Recordings made with the player's keys: F9 pressed during one of the show's
# pauses and a seek in it record what was watched (no frame longer than that, the
# display sought to shown); keys that come together are each acted on (F9 F9 is
# a recording on and off, F12 F12 F12 three screenshots); F9's name is never that
# of --record.
recording_keys() {
    local dir=$work/recording-keys problems=()
    mkdir -p "$dir/here"
    sock=koopwind-check-$$-recording
    local stamped
    stamped=$(date +koopwind-%Y%m%d-%H%M%S.gif)
    pane new-session -d -x 140 -y 40 -c "$dir/here" \
        "$(quoted "$work/pane.sh" "$dir" "$bin" --clock 1000 --start credits --record "$stamped")"
    within 30 showing "F1 keys  F5 pause"
    pane send-keys F9
    sleep 0.5
    pane send-keys NPage  # the flash, from within the credits' pause
    sleep 2
    pane send-keys F9
    sleep 0.5
    pane send-keys F9 F9
    sleep 0.5
    pane send-keys F12 F12 F12
    sleep 0.5
    pane send-keys F10
    within 60 test -e "$dir/done"
    pane kill-server 2>/dev/null
    local gifs pngs
    gifs=$(ls "$dir/here"/koopwind-*.gif 2>/dev/null | wc -l)
    pngs=$(ls "$dir/here"/koopwind-*.png 2>/dev/null | wc -l)
    [ "$gifs" = 3 ] || problems+=("$gifs GIFs, wanted 3: --record's and two of F9 ($(ls "$dir/here"))")
    [ "$pngs" = 3 ] || problems+=("$pngs screenshots of F12 F12 F12, wanted 3")
    [ -s "$dir/here/$stamped" ] || problems+=("--record's $stamped was not kept under its name")
    # The first F9 recording: about 2.5 s watched, and no frame longer than a
    # pause of the show.
    local first
    first=$(ls "$dir/here"/koopwind-*.gif | grep -v "/$stamped\$" | head -1)
    if ! python3 - "$first" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
delays = [data[i + 4] | data[i + 5] << 8 for i in range(len(data) - 6)
          if data[i] == 0x21 and data[i + 1] == 0xF9 and data[i + 2] == 4]
assert delays, "no frames"
watched = sum(delays) - 300          # the last display is held 3 s
assert max(delays[:-1] or [0]) <= 300, f"a frame of {max(delays[:-1]) / 100} s"
assert 150 <= watched <= 350, f"{watched / 100} s recorded for about 2.5 s watched"
PY
    then
        problems+=("the F9 recording across a seek in a pause is not what was watched ($first)")
    fi
    report recording-keys "${problems[@]}"
}
recording_keys

[ $failures -eq 0 ] && echo "terminal checks: all passed" || echo "terminal checks: $failures failed"
exit $((failures > 0))
