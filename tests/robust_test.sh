#!/usr/bin/env bash
# Faults a user or the machine can throw at koopwind, each with a time limit:
# output paths that are no regular file, full file systems and file size limits,
# closed, endless and unread standard streams, signals that end the process, an X
# server that is stopped, goes away or never answers (over TCP too), a window
# resized past its frame, destroyed or made fullscreen without a window manager,
# and values that are no values. Each case checks the status, the message, the
# files left (final and partial) and that a recording decodes. Cases that need root (device nodes, tmpfs), Xvfb or python3
# say so and are skipped where those are missing.
#   robust_test.sh path/to/koopwind path/to/gif_check
set -u
bin=$(readlink -f "$1")
gif_check=$(readlink -f "$2")
work=$(mktemp -d)
mounted=
xvfb=
user_copy=
cleanup() {
    [ -n "$xvfb" ] && kill -CONT "$xvfb" 2>/dev/null && kill "$xvfb" 2>/dev/null
    [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
    [ -n "$user_copy" ] && rm -rf "$user_copy"
    rm -rf "$work"
}
trap cleanup EXIT
root=0
[ "$(id -u)" = 0 ] && root=1

. "$(dirname "$0")/report.sh"

# The partial files left in a folder.
partials() { find "$1" -maxdepth 1 -name '.koopwind-partial-*' | wc -l; }

# run DIR ARGS...: runs koopwind in DIR with a time limit, stdin from /dev/null;
# sets $got (status) and $err (stderr).
run() {
    local dir=$1
    shift
    (cd "$dir" && timeout -k 2 20 "$bin" "$@" </dev/null >"$work/out" 2>"$work/err")
    got=$?
    err=$(cat "$work/err")
}

# in_background DIR COMMAND...: starts COMMAND (koopwind, or a program that
# execs it: timeout, nohup, env) in DIR in the background, as the process $pid,
# with standard input from $input (/dev/null unless set), standard output
# nowhere and standard error in $work/err.
in_background() {
    local dir=$1
    shift
    (cd "$dir" && exec "$@" <"${input:-/dev/null}" >/dev/null 2>"$work/err") &
    pid=$!
}

# finished: waits for the run in the background; sets $got and $err as run does.
finished() {
    wait $pid
    got=$?
    err=$(cat "$work/err")
}

# check NAME WANT-STATUS MESSAGE-PART DIR: the status, the message and no partial
# file left in DIR. Extra problems can be in the array `more`.
check() {
    local name=$1 want=$2 text=$3 dir=$4 problems=("${more[@]}")
    [ "$got" = "$want" ] || problems+=("status $got, wanted $want")
    [[ -z $text || $err == *"$text"* ]] || problems+=("stderr '$err' lacks '$text'")
    [ "$(partials "$dir")" = 0 ] || problems+=("partial files left: $(ls -A "$dir" | tr '\n' ' ')")
    report "$name" "${problems[@]}"
    more=()
}
more=()

# --- Output paths that are no regular file are refused and left as they were.
d=$work/targets
mkdir -p "$d"
mkfifo "$d/fifo"
mkdir "$d/folder"
ln -s missing.gif "$d/dangling.gif"
echo old > "$d/real.gif"
chmod 600 "$d/real.gif"
ln -s real.gif "$d/link.gif"
ln "$d/real.gif" "$d/hard.gif"
[ $root = 1 ] && mknod "$d/node.png" c 1 3 && ln "$d/node.png" "$d/node.gif"
mkfifo "$d/fifo.gif"
ln "$d/fifo" "$d/fifo.png"
while IFS='|' read -r name option path want text; do
    [ -z "$name" ] && continue
    if [[ $path == node* ]] && [ $root = 0 ]; then skip "$name" "making a device node needs root"; continue; fi
    run "$d" --display none --speed max --key q --clock 7 "$option" "$path"
    [[ $path == node* ]] && { [ -c "$d/$path" ] || more+=("the node is no longer a device"); }
    [[ $path == fifo* ]] && { [ -p "$d/$path" ] || more+=("the FIFO is no longer a FIFO"); }
    check "$name" "$want" "$text" "$d"
done <<'TABLE'
device node as screenshot|--screenshot|node.png|2|cannot write node.png: it is a character device, not a regular file
device node as recording|--record|node.gif|2|it is a character device, not a regular file
FIFO as recording|--record|fifo.gif|2|cannot write fifo.gif: it is a named pipe (FIFO), not a regular file
FIFO as screenshot|--screenshot|fifo.png|2|it is a named pipe (FIFO)
folder as recording|--record|folder|2|it is a directory
dangling link as recording|--record|dangling.gif|2|it is a symbolic link that points nowhere
TABLE
run "$d" --display none --speed max --key q --clock 7 --record link.gif
[ -L "$d/link.gif" ] || more+=("the link was replaced")
[ "$(stat -c '%a %h' "$d/real.gif")" = "600 2" ] || more+=("mode or links of the file changed: $(stat -c '%a %h' "$d/real.gif")")
"$gif_check" "$d/hard.gif" >/dev/null || more+=("the file behind the link does not decode")
check "a link is written through, the file keeps its mode and links" 113 "recorded the show to $d/link.gif" "$d"

# The same file for both outputs, names up to the longest a folder takes.
run "$d" --display none --speed max --key q --record same.gif --screenshot ./same.png
check "different files for both outputs" 113 "" "$d"
ln -s same.gif "$d/also.png"
run "$d" --display none --speed max --key q --record same.gif --screenshot also.png
check "the same file for both outputs" 2 "--record and --screenshot name the same file" "$d"
for length in 239 255; do
    name=$(printf 'n%.0s' $(seq 5 "$length")).gif
    run "$d" --display none --speed max --key q --record "$name"
    [ -s "$d/$name" ] || more+=("no file of $length bytes")
    check "a name of $length bytes" 113 "recorded the show to" "$d"
done

# --- Interrupted: the recording so far and the screenshot of that moment are
# kept, beside a complete recording that was there, never over it.
d=$work/interrupted
mkdir -p "$d"
run "$d" --display none --speed max --key q --clock 3 --record show.gif
cp "$d/show.gif" "$work/complete.gif"
in_background "$d" timeout -k 2 20 "$bin" --display none --speed 4 --key q --record show.gif --screenshot end.png
sleep 1.5
kill -TERM $pid
finished
cmp -s "$d/show.gif" "$work/complete.gif" || more+=("the complete recording was replaced")
"$gif_check" "$d/show-interrupted.gif" >/dev/null || more+=("no decodable show-interrupted.gif")
[ -s "$d/end.png" ] || more+=("no screenshot of the moment")
check "SIGTERM keeps an existing recording and the fragment beside it" 143 \
    "the recording so far is kept in $d/show-interrupted.gif (show.gif was left as it was)" "$d"
[[ $err == *"screenshot of the display when the show was stopped saved in $d/end.png"* ]] ||
    report "the screenshot on SIGTERM is said" "stderr '$err'"

# A partial file left by SIGKILL is named so, and removed by the next run there
# once it is old.
d=$work/killed
mkdir -p "$d"
in_background "$d" "$bin" --display none --speed 1 --key q --record k.gif
sleep 1
kill -KILL $pid
wait $pid 2>/dev/null
left=$(find "$d" -name '.koopwind-partial-*-k.gif' | wc -l)
find "$d" -name '.koopwind-partial-*' -exec touch -d '-2 minutes' {} +
run "$d" --display none --speed max --key q --record next.gif
[ "$left" = 1 ] || more+=("SIGKILL left $left partial files named for k.gif")
[ -e "$d/k.gif" ] && more+=("a k.gif stands as if complete")
check "a partial file of a killed run is removed by the next" 113 "" "$d"

# The output folder removed, or made read-only, while the show runs: status 1, and
# the message says where the complete recording is, if anywhere.
# As root the program runs as nobody (uid 65534), for whom permissions count. It
# runs a copy of itself, in a folder of its own that nobody can reach: the build
# may be in a folder that only its owner can enter (a clone in /root), $work is
# one (mktemp -d), and so may $TMPDIR be. The folder it works in is entered
# before the user changes, so that it may stay in $work. (setpriv itself keeps
# root's capabilities until it runs the next program: the copy is tried by the
# next but one, as the cases run it.)
d=$work/vanishing
mkdir -p "$d/out"
chmod 777 "$d" "$d/out"
as_user=()
user_bin=$bin
if [ $root = 1 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    user_bin=
    for parent in "${TMPDIR:-/tmp}" /tmp /var/tmp /dev/shm; do
        user_copy=$(mktemp -d -p "$parent" koopwind-nobody.XXXXXX 2>/dev/null) || continue
        chmod 755 "$user_copy" && install -m 755 "$bin" "$user_copy/koopwind" &&
            "${as_user[@]}" timeout 10 "$user_copy/koopwind" --version >/dev/null 2>&1 &&
            { user_bin=$user_copy/koopwind; break; }
        rm -rf "$user_copy"
        user_copy=
    done
fi
while IFS='|' read -r name action text; do
    [ -z "$name" ] && continue
    if [ -z "$user_bin" ]; then skip "$name" "no folder where uid 65534 can run a copy of koopwind"; continue; fi
    mkdir -p "$d/out" && chmod 777 "$d/out"
    in_background "$d" "${as_user[@]}" timeout -k 2 20 "$user_bin" --display none --speed 20 --key q --record out/r.gif
    sleep 1
    eval "$action"
    finished
    if [ -d "$d/out" ]; then
        kept=$(find "$d/out" -name '.koopwind-partial-*-r.gif')
        "$gif_check" $kept >/dev/null || more+=("the kept file does not decode")
        [[ $err == *"kept in out/${kept##*/}"* ]] || more+=("the message does not name ${kept##*/}")
        chmod 777 "$d/out"
        rm -rf "$d/out"
    fi
    report_dir=$work/empty
    mkdir -p "$report_dir"
    check "$name" 1 "$text" "$report_dir"
done <<'TABLE'
output folder removed mid-show|rm -rf "$d/out"|cannot write out/r.gif: No such file or directory; nothing of it could be kept
output folder made read-only mid-show|chmod 555 "$d/out"|cannot write out/r.gif: Permission denied; the complete file is kept in out/.koopwind-partial-
TABLE

# --- Full file systems and file size limits.
if [ $root = 1 ] && mkdir -p "$work/full" && mount -t tmpfs -o size=512k tmpfs "$work/full" 2>/dev/null; then
    mounted=$work/full
    d=$work/full
    run "$d" --display none --speed max --key q --clock 11 --record probe.gif
    size=$(stat -c %s "$d/probe.gif")
    rm -f "$d/probe.gif"
    free=$(( $(df -B1 --output=avail "$d" | tail -1) ))
    pages=$(( (size + 4095) / 4096 ))
    # Room for none of it, for half, and for all but the last page.
    for room in 0 $((pages / 2)) $((pages - 1)); do
        echo keep > "$d/keep.gif"
        fallocate -l $(( free - room * 4096 - 4096 )) "$d/fill" 2>/dev/null ||
            dd if=/dev/zero of="$d/fill" bs=4096 count=$(( (free - room * 4096) / 4096 - 1 )) 2>/dev/null
        run "$d" --display none --speed max --key q --clock 11 --record keep.gif
        [ "$(cat "$d/keep.gif")" = keep ] || more+=("keep.gif was changed")
        # With no room at all the header cannot be written before the show: status 2.
        check "full file system, room for $room of $pages pages" $((room == 0 ? 2 : 1)) \
            "cannot write the recording keep.gif: No space left on device (the file there was left as it was)" "$d"
        rm -f "$d/fill"
    done
    fallocate -l $(( free - 4096 )) "$d/fill" 2>/dev/null || dd if=/dev/zero of="$d/fill" bs=4096 2>/dev/null
    run "$d" --display none --speed max --screenshot s.png
    [ "$(grep -c . <<< "$err")" = 2 ] || more+=("not two lines: '$err'")
    [ -e "$d/s.png" ] && more+=("s.png was written")
    check "full file system, a screenshot and no key" 1 \
        "cannot write the screenshot s.png: No space left on device (no file was written)" "$d"
    rm -f "$d/fill"
else
    skip "full file systems" "mounting a tmpfs needs root"
fi

d=$work/limit
mkdir -p "$d"
run "$d" --display none --speed max --key q --clock 11 --record probe.gif
size=$(stat -c %s "$d/probe.gif")
rm -f "$d/probe.gif"
# One byte short of the whole recording: only its last write fails.
for limit in 4096 $((size - 1)); do
    (cd "$d" && prlimit --fsize=$limit timeout -k 2 20 "$bin" --display none --speed max --key q --clock 11 \
        --record r.gif </dev/null >/dev/null 2>"$work/err")
    got=$?
    err=$(cat "$work/err")
    [ -e "$d/r.gif" ] && more+=("r.gif was written")
    check "a file size limit of $limit bytes" 153 "the recording r.gif: File too large (no file was written)" "$d"
done

# --- Standard streams: closed, endless, and a terminal that stops reading.
d=$work/streams
mkdir -p "$d"
(cd "$d" && timeout -k 2 10 "$bin" --display none --speed max <&- >"$work/out" 2>"$work/err")
got=$?
err=$(cat "$work/err")
check "standard input closed" 3 "no key can come" "$d"
(cd "$d" && timeout -k 2 10 "$bin" --display none --speed max --key q >&- 2>&-)
got=$?
err=
check "standard output and error closed" 113 "" "$d"
"$bin" --help >/dev/full 2>"$work/err"
got=$?
err=$(cat "$work/err")
check "help to a full disk" 1 "cannot write the help: No space left on device" "$d"
"$bin" --version >/dev/full 2>"$work/err"
got=$?
err=$(cat "$work/err")
check "the version to a full disk" 1 "cannot write the version: No space left on device" "$d"
"$bin" --display none --speed max --key q --stats 2>/dev/full
got=$?
err=
check "figures to a full disk" 1 "" "$d"
for source in /dev/zero yes; do
    if [ $source = yes ]; then
        # Standard input from a pipe that never ends: written out, as no file can be one.
        (yes | exec "$bin" --display none --speed 1 >/dev/null 2>&1) &
        pid=$!
    else
        input=/dev/zero in_background "$work" "$bin" --display none --speed 1
    fi
    sleep 0.2
    kpid=$(pgrep -n -f "^$(literally "$bin") --display none --speed 1")
    start=$(awk '{print $14 + $15}' "/proc/$kpid/stat" 2>/dev/null)
    sleep 2
    ticks=$(( $(awk '{print $14 + $15}' "/proc/$kpid/stat" 2>/dev/null || echo 9999) - ${start:-0} ))
    kill -TERM "$kpid" 2>/dev/null
    wait $pid 2>/dev/null
    # 2 s are 200 ticks; a busy loop takes them all.
    if [ "$ticks" -lt 50 ]; then report "input always readable ($source): sleeps"; else
        report "input always readable ($source): sleeps" "$ticks ticks of CPU in 2 s"; fi
done

if command -v python3 >/dev/null; then
    cat > "$work/unread.py" <<'PY'
# Runs the command on a pseudo-terminal whose output is never read, sends
# SIGTERM after 2 s, and prints the status, the seconds it took to end, whether
# the terminal's settings are as before and whether its last bytes give it back.
import os, pty, select, signal, subprocess, sys, termios, time
master, slave = pty.openpty()
before = termios.tcgetattr(slave)
p = subprocess.Popen(sys.argv[1:], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
time.sleep(2)
os.kill(p.pid, signal.SIGTERM)
t0 = time.time()
try:
    rc = p.wait(timeout=5)
except subprocess.TimeoutExpired:
    p.kill()
    rc = 'hung'
took = time.time() - t0
data = b''
while select.select([master], [], [], 0.3)[0]:
    chunk = os.read(master, 65536)
    if not chunk:
        break
    data += chunk
print(rc, 'quick' if took < 3 else 'slow', 'same' if termios.tcgetattr(slave) == before else 'changed',
      'given-back' if data.endswith(b'\x1b[?25h\x1b[?1049l') else 'not-given-back')
PY
    # A terminal that draws the LCD, whatever TERM the checks were started with.
    result=$(TERM=xterm-256color timeout 20 python3 "$work/unread.py" "$bin" --display terminal --speed 20)
    if [ "$result" = "-15 quick same given-back" ]; then report "a terminal that stops reading, then SIGTERM"; else
        report "a terminal that stops reading, then SIGTERM" "$result"; fi
else
    skip "a terminal that stops reading" "needs python3"
fi

# --- Signals headless: each that ends the process keeps the recording and ends
# by it; one ignored at start stays ignored.
d=$work/signals
mkdir -p "$d"
while read -r sig want; do
    [ -z "$sig" ] && continue
    rm -f "$d"/*.gif
    in_background "$d" "$bin" --display none --speed 4 --key q --record s.gif
    sleep 1
    kill -s "$sig" $pid
    finished
    "$gif_check" "$d/s.gif" >/dev/null || more+=("s.gif does not decode")
    check "SIG$sig headless" "$want" "stopped by SIG$sig" "$d"
done <<'TABLE'
TERM 143
HUP 129
USR1 138
USR2 140
ALRM 142
XCPU 152
VTALRM 154
PROF 155
TABLE
in_background "$d" nohup "$bin" --display none --speed 4 --key q --record h.gif
sleep 0.7
kill -HUP $pid
sleep 0.5
kill -0 $pid 2>/dev/null || more+=("SIGHUP ended it under nohup")
kill -TERM $pid
finished
check "SIGHUP ignored under nohup stays ignored" 143 "stopped by SIGTERM" "$d"

# --- Values that are no values, and what messages show of them.
d=$work/values
mkdir -p "$d"
while IFS='|' read -r name want text args; do
    [ -z "$name" ] && continue
    eval "set -- $args"
    run "$d" "$@"
    [ -z "$(ls -A "$d")" ] || more+=("files made: $(ls -A "$d")")
    check "$name" "$want" "$text" "$d"
    rm -rf "${d:?}"/* "$d"/.[!.]* 2>/dev/null
done <<'TABLE'
empty recording name|2|--record needs a file name|--record ''
empty screenshot name|2|--screenshot needs a file name|--screenshot ''
a forgotten value|2|'--stats' looks like an option|--screenshot --stats
standard output as recording|2|cannot write to standard output|--record -
octal-looking clock|113||--display none --speed max --key q --clock 010
hexadecimal clock|2|--clock takes a whole number from 0 to 1099511627776; got '0x10'|--clock 0x10
clock with a blank|2|--clock takes a whole number from 0 to 1099511627776; got ' 5'|--clock ' 5'
hexadecimal scale|2|--scale takes a whole number from 1 to 32; got '0x2'|--scale 0x2
speed too slow|2|--speed takes a number from 0.001|--speed 1e-11
escape codes in a path|2|cannot write /nonexistent/\x1b[31mred.gif|--display none --record $'/nonexistent/\e[31mred.gif'
Ctrl+A ends with 1 and says so|1|the show ended with the key Ctrl+A (1)|--display none --speed max --key $'\x01' --stats
TABLE
run "$d" --display none --speed max --key $'\x01' --stats
[[ $err == *"ended by      the key Ctrl+A (1)"* ]] || report "--stats says why the show ended" "'$err'"

# --- X servers: stopped at start, stopped mid-show, the window killed.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    d=$work/x
    mkdir -p "$d"
    n=$(( 90 + RANDOM % 400 ))
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    # -noreset: a server that resets when its last client leaves refuses
    # connections for a moment, and the next case would find no display.
    Xvfb ":$n" -screen 0 640x480x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=:$n
    # The show's window, given time to appear on a busy machine; the show plays
    # on meanwhile (at 4x it lasts 24 s), so the window is always still there.
    wait_window() {
        for _ in $(seq 1 100); do
            xdotool search --name Koopwind >/dev/null 2>&1 && break
            sleep 0.1
        done
        sleep 0.5
    }

    # The window killed: the recording is kept, the status says the display was lost.
    in_background "$d" "$bin" --display window --speed 4 --key q --record w.gif
    wait_window
    xdotool search --name Koopwind windowkill 2>/dev/null
    finished
    "$gif_check" "$d/w.gif" >/dev/null || more+=("w.gif does not decode")
    check "the window killed (X connection lost)" 5 "the recording so far is kept in $d/w.gif" "$d"

    # F12 three times and F9 twice in a second: every file kept, each named.
    in_background "$d" "$bin" --display window --speed 4 --key q
    wait_window
    win=$(xdotool search --name Koopwind 2>/dev/null | head -1)
    xdotool windowfocus --sync "$win" key F12 key F12 key F12 key F9 key F9 key F9 key F9 2>/dev/null
    sleep 0.5
    kill -TERM $pid
    finished
    pngs=$(find "$d" -name 'koopwind-*.png' | wc -l)
    gifs=$(find "$d" -name 'koopwind-*.gif' | wc -l)
    [ "$pngs" = 3 ] || more+=("$pngs screenshots, wanted 3")
    [ "$gifs" = 2 ] || more+=("$gifs recordings, wanted 2")
    for f in $(grep -o 'koopwind-[0-9-]*\.\(png\|gif\)' <<< "$err"); do [ -e "$d/$f" ] || more+=("$f named, not there"); done
    check "F12 and F9 in quick succession" 143 "" "$d"

    # Ctrl-Z while paused with F5 stops the process at once. The show runs as a
    # job of its own (set -m): the kernel discards SIGTSTP for a process group
    # with no parent in its session, as when the checks run under setsid.
    set -m
    in_background "$d" "$bin" --display window --speed 4 --key q
    set +m
    wait_window
    win=$(xdotool search --name Koopwind 2>/dev/null | head -1)
    xdotool windowfocus --sync "$win" key F5 2>/dev/null
    sleep 0.3
    kill -TSTP $pid
    state=
    for _ in $(seq 1 20); do
        state=$(awk '/^State/ {print $2}' "/proc/$pid/status")
        [ "$state" = T ] && break
        sleep 0.1
    done
    kill -CONT $pid
    kill -TERM $pid
    finished
    [ "$state" = T ] || more+=("state $state after SIGTSTP, wanted T (stopped)")
    check "Ctrl-Z while paused" 143 "" "$d"

    # The window made smaller than its frame (no window manager holds it to its
    # least size) or huge after it was minimized: the show goes on, the window
    # takes its least size back, and the recording is kept.
    while IFS='|' read -r name args want_size steps; do
        [ -z "$name" ] && continue
        rm -f "$d/r.gif"
        # shellcheck disable=SC2086
        in_background "$d" "$bin" --display window --speed 4 --key q $args --record r.gif
        wait_window
        win=$(xdotool search --name Koopwind 2>/dev/null | head -1)
        eval "$steps"
        sleep 1
        size=$(xdotool getwindowgeometry "$win" 2>/dev/null | awk '/Geometry/ {print $2}')
        kill -0 $pid 2>/dev/null || more+=("it ended")
        [ "$size" = "$want_size" ] || more+=("the window is $size, wanted $want_size")
        kill -TERM $pid
        finished
        "$gif_check" "$d/r.gif" >/dev/null || more+=("r.gif does not decode")
        check "$name" 143 "stopped by SIGTERM" "$d"
        rm -f "$d"/.koopwind-partial-*  # a failed case's, so that no later case is blamed for it
    done <<'TABLE'
the window resized to 1 x 1 under a recording||136x72|xdotool windowsize "$win" 1 1
the window resized to 50 x 30||136x72|xdotool windowsize "$win" 50 30
the window resized to 300 x 10||300x72|xdotool windowsize "$win" 300 10
scale 32, slow response: 1 x 1, minimized, mapped, 5000 x 5000|--scale 32 --response 5000|5000x5000|xdotool windowsize "$win" 1 1; sleep 0.3; xdotool windowminimize "$win"; sleep 0.3; xdotool windowmap "$win"; sleep 0.3; xdotool windowsize "$win" 5000 5000
TABLE

    # The window destroyed by another program, mid-show and at the closing
    # picture (where nothing is drawn): status 5, one plain message, the
    # recording kept.
    while IFS='|' read -r name args; do
        [ -z "$name" ] && continue
        rm -f "$d/r.gif"
        # shellcheck disable=SC2086
        in_background "$d" "$bin" --display window --speed 4 $args --record r.gif
        wait_window
        xdotool search --name Koopwind windowclose 2>/dev/null
        for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
        kill -0 $pid 2>/dev/null && { more+=("still running 5 s after"); kill -KILL $pid; }
        finished
        "$gif_check" "$d/r.gif" >/dev/null || more+=("r.gif does not decode")
        [[ $err == *"X Error"* ]] && more+=("Xlib's raw error was printed")
        [ "$(grep -c 'destroyed' <<< "$err")" = 1 ] || more+=("not one message of it: '$err'")
        check "$name" 5 "the window was destroyed by another program" "$d"
        [[ $err == *"the recording so far is kept in $d/r.gif"* ]] || report "$name: the recording is said" "'$err'"
        rm -f "$d"/.koopwind-partial-*
    done <<'TABLE'
the window destroyed by another program (BadWindow)|
the window destroyed at the closing picture|--start closing
TABLE

    # Without a window manager F11 lays the window over the screen and a second
    # F11 puts it back; F12 saves at the scale shown. The window carries the
    # icon at each size it is made at.
    in_background "$d" "$bin" --display window --speed 4 --key q
    wait_window
    win=$(xdotool search --name Koopwind 2>/dev/null | head -1)
    geometry() { xdotool getwindowgeometry "$win" 2>/dev/null | awk '/Position/ {p=$2} /Geometry/ {print p, $2}'; }
    before=$(geometry)
    rm -f "$d"/koopwind-*.png
    xdotool windowfocus --sync "$win" key F12 2>/dev/null
    sleep 0.5
    xdotool windowfocus --sync "$win" key F11 2>/dev/null
    sleep 0.5
    laid=$(geometry)
    xdotool windowfocus --sync "$win" key F12 2>/dev/null
    sleep 0.5
    xdotool windowfocus --sync "$win" key F11 2>/dev/null
    sleep 0.5
    back=$(geometry)
    icon=$(xprop -id "$win" _NET_WM_ICON 2>/dev/null | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
    kill -TERM $pid
    finished
    [ "$laid" = "0,0 640x480" ] || more+=("F11 made it '$laid', wanted '0,0 640x480'")
    [ "$back" = "$before" ] || more+=("the second F11 made it '$back', wanted '$before'")
    widths=$(for f in "$d"/koopwind-*.png; do od -An -tu1 -j16 -N8 "$f" |
        awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}'; done | sort -n | tr '\n' ' ')
    # 640 x 480 fits the frame at 4 (136 x 72 a scale), its first size at 2.
    [ "$widths" = "256x128 512x256 " ] || more+=("screenshots of $widths, wanted 256x128 512x256")
    check "F11 without a window manager, and F12 at the scale shown" 143 "" "$d"
    rm -f "$d"/koopwind-*.png "$d"/.koopwind-partial-*
    if command -v xprop >/dev/null; then
        [ "$icon" = "Icon (16 x 16) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) " ] &&
            report "the window's icon" || report "the window's icon" "_NET_WM_ICON has '$icon'"
    else
        skip "the window's icon" "needs xprop"
    fi

    # The study (F2) under a recording: the window grows for its panel (at
    # most to the screen) and gives its size back, F12 in it saves nothing, the
    # stepping keys and the mouse are taken, the show plays on to --until, and
    # the recording holds the LCD alone, at its scale.
    rm -f "$d/s.gif" "$d"/koopwind-*.png
    in_background "$d" timeout -k 2 30 "$bin" --display window --speed 4 --until 8 --record s.gif --record-scale 2
    wait_window
    win=$(xdotool search --name Koopwind 2>/dev/null | head -1)
    before=$(geometry)
    xdotool windowfocus --sync "$win" key F2 2>/dev/null
    sleep 0.5
    during=$(geometry)
    xdotool mousemove --window "$win" 20 20 key F7 key F7 key shift+F7 key F8 key shift+F8 key F12 2>/dev/null
    sleep 0.3
    xdotool key F2 2>/dev/null
    sleep 0.3
    after=$(geometry)
    finished
    [ "${during#* }" = 640x480 ] || more+=("the study's window is '$during', wanted the screen's 640x480")
    [ "$after" = "$before" ] || more+=("after the study the window is '$after', wanted '$before'")
    [ -z "$(find "$d" -name 'koopwind-*.png')" ] || more+=("F12 in the study saved a screenshot")
    "$gif_check" "$d/s.gif" >/dev/null || more+=("s.gif does not decode")
    size=$(od -An -tu1 -j6 -N4 "$d/s.gif" 2>/dev/null | awk '{print $1 + 256 * $2 "x" $3 + 256 * $4}')
    [ "$size" = 256x128 ] || more+=("s.gif is $size, wanted the LCD's 256x128")
    check "the study (F2) opened and left under a recording" 0 "recorded the show to $d/s.gif" "$d"
    rm -f "$d/s.gif"

    # A stopped X server: refused after a time limit at start, and SIGTERM both
    # while it is being asked and mid-show is acted on.
    in_background "$d" "$bin" --display window --speed 2 --key q --record m.gif
    sleep 1.5
    kill -STOP $xvfb
    sleep 2
    kill -TERM $pid
    for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null && { more+=("SIGTERM not acted on within 5 s"); kill -KILL $pid; }
    finished
    "$gif_check" "$d/m.gif" >/dev/null || more+=("m.gif does not decode")
    check "X server stopped mid-show, then SIGTERM" 143 "stopped by SIGTERM" "$d"

    run "$d" --display window --speed max --key q
    check "X server stopped at start" 2 "the X server of DISPLAY :$n does not answer" "$d"
    in_background "$d" "$bin" --display window --speed max --key q
    sleep 1
    kill -TERM $pid
    finished
    check "X server stopped, SIGTERM while asking it" 143 "" "$d"
    kill -CONT $xvfb
else
    skip "X servers" "needs Xvfb and xdotool"
fi

# --- X servers over TCP (as ssh -X gives them, localhost:10.0) that accept the
# connection and never answer: refused after the time limit, and a signal while
# the server is asked, or while SDL connects to one that answered only koopwind's
# first question, ends koopwind at once.
if command -v python3 >/dev/null; then
    d=$work/tcp
    mkdir -p "$d"
    cat > "$work/silent.py" <<'PY'
# Listens on 127.0.0.1 at 6000 + n and 6000 + n + 1 for a free n, prints n, and
# for 120 s holds every connection open without a word; on the second port it
# answers every other connection (the first, the third, ...) with a refusal.
import random, socket, sys, time
while True:
    n = random.randint(100, 900)
    try:
        ports = []
        for p in (6000 + n, 6001 + n):
            s = socket.socket()
            s.bind(('127.0.0.1', p))
            s.listen(16)
            s.settimeout(0.05)
            ports.append(s)
        break
    except OSError:
        pass
print(n, flush=True)
held, answered = [], 0
end = time.time() + 120
while time.time() < end:
    for i, s in enumerate(ports):
        try:
            c = s.accept()[0]
        except socket.timeout:
            continue
        if i == 1:
            if answered % 2 == 0:
                c.send(b'\0')
            answered += 1
        held.append(c)
PY
    python3 "$work/silent.py" > "$work/port" 2>/dev/null &
    listener=$!
    for _ in $(seq 1 50); do [ -s "$work/port" ] && break; sleep 0.1; done
    n=$(cat "$work/port")
    # A machine may have no name for localhost (a fresh chroot, with no
    # /etc/hosts): there neither koopwind nor Xlib reaches the listener by it.
    localhost=yes
    getent ahosts localhost >/dev/null 2>&1 || localhost=
    while IFS='|' read -r name display option sig want text; do
        [ -z "$name" ] && continue
        if [[ $display == *localhost* && -z $localhost ]]; then skip "$name" "localhost has no address here"; continue; fi
        display=${display//@M/$((n + 1))}
        display=${display//@N/$n}
        text=${text//@P/$((6000 + n))}
        text=${text//@N/$n}
        if [ "$sig" = - ]; then
            (cd "$d" && DISPLAY=$display timeout -k 2 20 "$bin" --display "$option" --speed max --key q \
                </dev/null >/dev/null 2>"$work/err")
            got=$?
        else
            # A job of its own (set -m): a background job of a shell without
            # job control ignores SIGINT.
            set -m
            in_background "$d" env DISPLAY="$display" "$bin" --display "$option" --speed max --key q
            set +m
            sleep 1
            kill -s "$sig" $pid
            for _ in $(seq 1 30); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
            kill -0 $pid 2>/dev/null && { more+=("SIG$sig not acted on within 3 s"); kill -KILL $pid; }
            wait $pid
            got=$?
        fi
        err=$(cat "$work/err")
        check "$name" "$want" "$text" "$d"
    done <<'TABLE'
a silent X server over TCP|localhost:@N.0|window|-|2|the X server of DISPLAY localhost:@N.0 does not answer (3 s over TCP, port @P)
a silent X server by address|127.0.0.1:@N|window|-|2|does not answer
a silent X server named with tcp/|tcp/localhost:@N.0|window|-|2|does not answer
a silent X server where auto chooses|localhost:@N.0|auto|-|2|no display server for a window
SIGTERM while a silent X server is asked|localhost:@N.0|window|TERM|143|was still being asked when SIGTERM came
SIGINT while auto asks a silent X server|localhost:@N.0|auto|INT|130|was still being asked when SIGINT came
SIGTERM while SDL connects to a server gone silent|127.0.0.1:@M|window|TERM|143|stopped by SIGTERM
TABLE
    kill $listener 2>/dev/null
    wait $listener 2>/dev/null
else
    skip "X servers over TCP" "needs python3"
fi

[ $failures -eq 0 ] && echo "robustness checks: all passed" || echo "robustness checks: $failures failed"
exit $((failures > 0))
