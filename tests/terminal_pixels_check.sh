#!/usr/bin/env bash
# The LCD in real pixels in real terminals under Xvfb: xterm as a VT340, mlterm
# and kitty, each asked by koopwind what it can draw (xterm and mlterm answer
# sixel, kitty its graphics protocol). The show plays; paused mid-show, after
# a resize, with the help, after it and at the closing
# picture a screenshot of the X screen must hold the LCD at a whole scale, every square one colour and
# equal to display memory (koopwind's own F12 screenshot of the same moment), and
# so must one with the help shown beside or under the picture;
# after the end nothing of the picture is left on the screen. A terminal that
# cannot run here is skipped with a line that says so.
#   terminal_pixels_check.sh path/to/koopwind
set -u
bin=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
. "$here/report.sh"
# The terminals read no settings of the user's (~/.Xdefaults, ~/.mlterm/) and
# write nothing into the user's home: a home folder of their own, and Mesa's
# shader cache in it (Mesa takes the home from the password database, not from
# HOME). The terminal is each terminal's own: an inherited TMUX or STY would
# make koopwind draw half blocks without asking. The terminal answers at once
# when idle, but a software-drawn kitty on a busy machine may take seconds: the
# test waits for the answer as long as it takes (KOOPWIND_TERMINAL_WAIT, in
# milliseconds).
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_HOME=$work/home/.local/share XDG_STATE_HOME=$work/home/.local/state
export MESA_SHADER_CACHE_DIR=$work/home/.cache/mesa KOOPWIND_TERMINAL_WAIT=120000
unset XENVIRONMENT XAPPLRESDIR XUSERFILESEARCHPATH TMUX STY
mkdir -p "$HOME"

for tool in Xvfb xwd xdotool python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "terminal pixels: skipped, $tool is not installed (scripts/ensure-packages installs it)"
        exit 0
    fi
done
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
    echo "terminal pixels: skipped, Xvfb did not start"
    exit 0
fi
export DISPLAY=:$(cat "$work/display")

# What runs in the terminal: koopwind, its status, then a wait so that the
# screen after the end can be looked at.
cat > "$work/pane.sh" <<'PANE'
#!/usr/bin/env bash
dir=$1; shift
cd "$dir"
"$@" 2>"$dir/stderr"
echo $? > "$dir/status"
sleep 30
PANE
chmod +x "$work/pane.sh"

# terminal NAME COMMAND...: koopwind in that terminal (COMMAND and the program
# to run), its screens compared.
terminal() {
    local name=$1 dir=$work/$1 problems=() wid= pid
    shift
    mkdir -p "$dir"
    if ! command -v "$1" >/dev/null; then
        echo "terminal pixels: $name skipped, $1 is not installed (scripts/ensure-packages installs it)"
        return
    fi
    "$@" "$work/pane.sh" "$dir" "$bin" --display terminal --clock 1000 --start wave >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do
        wid=$(xdotool search --pid "$pid" 2>/dev/null | tail -1)
        [ -n "$wid" ] && break
        sleep 0.1
    done
    if [ -z "$wid" ]; then
        kill "$pid" 2>/dev/null
        echo "terminal pixels: $name skipped, its window did not open under Xvfb"
        return
    fi
    # gone NAME SHOT: whether the screen comes to hold no pixel in the LCD's
    # colours within 20 seconds (screenshots NAME.xwd, NAME.txt; SHOT names the
    # F12 screenshot whose colours are looked for).
    gone() {
        local try
        for try in $(seq 1 40); do
            sleep 0.5
            xwd -root -silent > "$dir/$1.xwd"
            ! python3 "$here/screen_lcd.py" "$dir/$1.xwd" "$dir/$2.png" > "$dir/$1.txt" &&
                grep -q "no pixel in the LCD's colours" "$dir/$1.txt" && return 0
        done
        return 1
    }
    press() {
        xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowfocus --sync "$wid" 2>/dev/null
        xdotool key "$1"
    }
    # shot NAME: the screen against the F12 screenshot of the same moment (the
    # show is paused, or stands at the closing picture). A terminal may take a
    # while to draw, on a busy machine seconds: the screen is looked at once a
    # second until it shows the moment, for up to 20 seconds.
    shot() {
        sleep 0.5
        rm -f "$dir"/koopwind-*.png
        press F12
        for _ in $(seq 1 300); do ls "$dir"/koopwind-*.png >/dev/null 2>&1 && break; sleep 0.1; done
        local png try
        png=$(ls "$dir"/koopwind-*.png 2>/dev/null | head -1)
        if [ -z "$png" ]; then
            problems+=("$1: F12 wrote no screenshot")
            return
        fi
        mv "$png" "$dir/$1.png"
        for try in $(seq 1 20); do
            xwd -root -silent > "$dir/$1.xwd"
            python3 "$here/screen_lcd.py" "$dir/$1.xwd" "$dir/$1.png" > "$dir/$1.txt" && break
            if [ $try = 20 ]; then
                problems+=("$1: $(cat "$dir/$1.txt")")
                keep_failed "$dir" "$name-$1"
            fi
            sleep 1
        done
        sed -n 1p "$dir/$1.txt"
    }
    sleep 1.5
    press F5
    shot mid-show
    if [ "$name" != mlterm ]; then
        # mlterm 3.9 under Xvfb now and then leaves cell rows and columns of a
        # picture black after its window is resized (the same bytes are drawn
        # whole at once by xterm and kitty): its resize is not checked.
        xdotool windowsize "$wid" 900 600
        shot resized
    fi
    # The help beside or under the picture, which stays in sight, whole.
    press F1
    shot help
    press F1
    shot after-help
    press F5
    press End
    sleep 1.5
    shot closing
    press q
    for _ in $(seq 1 300); do [ -e "$dir/status" ] && break; sleep 0.1; done
    [ "$(cat "$dir/status" 2>/dev/null)" = 113 ] || problems+=("status $(cat "$dir/status" 2>/dev/null), wanted 113")
    grep -v "screenshot saved in" "$dir/stderr" > "$dir/said"
    [ -s "$dir/said" ] && problems+=("it said: $(cat "$dir/said")")
    if ! gone after closing; then
        problems+=("the picture is still on the screen after the end: $(head -1 "$dir/after.txt")")
        keep_failed "$dir" "$name-after"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    report "$name" "${problems[@]}"
}

# keep_failed DIR NAME: the screenshots of a failure kept where the build is, to
# look at.
keep_failed() {
    local out
    out=$(pwd)/failed-screens
    mkdir -p "$out"
    for f in "$1"/*.xwd; do
        python3 -c "import sys; sys.path.insert(0, '$here'); import screen_lcd as s; s.save_png(sys.argv[2], *s.read_xwd(sys.argv[1]))" \
            "$f" "$out/$2-$(basename "$f" .xwd).png" 2>/dev/null
    done
}

terminal xterm-vt340 xterm -ti vt340 -geometry 80x24+0+0 -e
terminal mlterm mlterm --geometry 80x24+0+0 -e
# kitty draws with OpenGL: Mesa's software renderer under Xvfb.
LIBGL_ALWAYS_SOFTWARE=1 terminal kitty kitty --config NONE -o remember_window_size=no \
    -o initial_window_width=80c -o initial_window_height=24c

[ $failures -eq 0 ] && echo "terminal pixels: all passed" || echo "terminal pixels: $failures failed"
exit $((failures > 0))
