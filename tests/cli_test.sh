#!/usr/bin/env bash
# koopwind as a user runs it: the whole show headless ends with the key's code as
# its status; bad options and a display that cannot be had get one clear message
# and status 2 before anything is shown; no key that can ever come gets status 3.
set -u
# --display auto chooses as if no display server were reachable, whatever the
# caller's desktop.
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
bin=$(readlink -f "$1")
status=0
err=$(mktemp)
out=$(mktemp)
trap 'rm -f "$err" "$out"' EXIT

expect() {  # expect STATUS MESSAGE-PART -- ARGS...
    local want=$1 text=$2
    shift 3
    timeout -k 2 60 "$bin" "$@" >"$out" 2>"$err" </dev/null
    local got=$?
    if [[ $got -ne $want ]]; then
        echo "FAIL: koopwind $* exited $got, wanted $want ($(cat "$err"))"; status=1; return
    fi
    if [[ -n $text && $(cat "$err") != *"$text"* ]]; then
        echo "FAIL: koopwind $*: stderr '$(cat "$err")' lacks '$text'"; status=1; return
    fi
    if [[ $want -eq 2 && -s $out ]]; then
        echo "FAIL: koopwind $* wrote to standard output before refusing"; status=1; return
    fi
    echo "ok: koopwind $* -> $got ${text:+($text)}"
}

expect 113 "" -- --display none --speed max --key q
expect 13 "" -- --display none --speed max --key $'\r'
expect 3 "no key can come" -- --display none --speed max
expect 2 "standard output is not a terminal" -- --speed max
expect 2 "standard output is not a terminal" -- --display terminal --speed max
expect 2 "usage: koopwind" -- --bogus
expect 2 "--speed takes a number" -- --speed 0
expect 2 "--speed takes a number" -- --speed -1
expect 2 "--speed takes a number" -- --speed abc
expect 2 "--speed takes a number" -- --speed 1e99
expect 2 "--key takes a single-byte character; got 'ab'" -- --key ab
expect 2 "--key takes a single-byte character; got 'é', which is 2 bytes" -- --key é
expect 2 "usage: koopwind" -- --display window95
expect 2 "usage: koopwind" -- --clock
expect 2 "cannot write /nonexistent-dir/show.gif" -- --display none --speed max --key q --record /nonexistent-dir/show.gif
expect 2 "is a directory" -- --display none --speed max --key q --record /tmp
expect 2 "cannot write /proc/end.png" -- --display none --speed max --key q --screenshot /proc/end.png
expect 2 "names a PNG screenshot" -- --display none --speed max --key q --record out.png
expect 2 "names a GIF recording" -- --display none --speed max --key q --screenshot out.gif
expect 2 "--record-scale" -- --display none --record x.gif --record-scale 0
expect 2 "--scale" -- --scale 99
expect 2 "--response" -- --response -5
expect 2 "--record writes .gif, .mp4, .webm" -- --display none --speed max --key q --record show.png
expect 2 "--record writes .gif, .mp4, .webm" -- --display none --speed max --key q --record show.avi
expect 2 "--f9-format" -- --f9-format avi
DISPLAY= WAYLAND_DISPLAY= expect 2 "window" -- --display window --speed max
expect 0 "" -- --help
expect 0 "" -- --version
expect 2 "--speed is given more than once" -- --speed 2 --speed 3
expect 2 "--until takes a device time" -- --until soon
expect 0 "" -- --display none --speed max --until 30
expect 2 "does not come after" -- --display none --speed max --start honeycomb --until 20
expect 2 "or a scene" -- --display none --start nowhere
# A mistyped option or value is said so, with the one that was meant.
expect 2 "unknown option '--sped'; did you mean '--speed'?" -- --sped 2
expect 2 "got 'windw'; did you mean 'window'?" -- --display windw
# --until a scene: the closing picture's key wait ends the show with status 0,
# so that `koopwind ... && next` goes on; an end before the start is refused.
expect 0 "" -- --display none --speed max --until closing
expect 0 "" -- --display none --speed max --start wave --until photo
expect 2 "--until wave at 0:" -- --display none --speed max --start 80 --until wave

# --until closing records what a key at the closing picture records: the same
# GIF, byte for byte, and the same still.
same=$(mktemp -d)
"$bin" --display none --speed max --clock 1000 --key q --record "$same/key.gif" --screenshot "$same/key.png" \
    </dev/null 2>/dev/null
"$bin" --display none --speed max --clock 1000 --until closing --record "$same/until.gif" \
    --screenshot "$same/until.png" </dev/null 2>/dev/null
got=$?
if [[ $got -eq 0 && -s $same/key.gif ]] && cmp -s "$same/key.gif" "$same/until.gif" && cmp -s "$same/key.png" "$same/until.png"; then
    echo "ok: --until closing -> 0, the recording and still of --key q"
else
    echo "FAIL: --until closing exited $got or recorded otherwise than --key q"; status=1
fi
rm -rf "$same"

# --version prints the version alone; a file name without an extension gets the
# one of its kind, and the message names the file from the root.
[[ $("$bin" --version) =~ ^koopwind\ [0-9]+\.[0-9]+ ]] && echo "ok: --version" || { echo "FAIL: --version: $("$bin" --version)"; status=1; }
named=$(mktemp -d)
got=$(cd "$named" && "$bin" --display none --speed max --key q --record show --screenshot end 2>&1 </dev/null)
if [[ -s $named/show.gif && -s $named/end.png && $got == *"$named/show.gif"* && $got == *"$named/end.png"* ]]; then
    echo "ok: names without an extension get .gif and .png"
else
    echo "FAIL: names without an extension: $(ls "$named") / $got"; status=1
fi
rm -rf "$named"

# A video of the whole show, or, in a build without FFmpeg's libraries, a clear
# refusal. As root, a full disk (a small tmpfs): the failure status and no file.
videos=$(mktemp -d)
trap 'rm -f "$err" "$out"; mountpoint -q "$videos/full" && umount "$videos/full"; rm -rf "$videos"' EXIT
"$bin" --display none --speed max --key q --record "$videos/show.mp4" >"$out" 2>"$err" </dev/null
got=$?
if grep -q "has no video" "$err"; then
    [[ $got -eq 2 ]] && echo "ok: a build without video refuses .mp4 -> 2" || { echo "FAIL: no video, status $got"; status=1; }
elif [[ $got -ne 113 || ! -s $videos/show.mp4 ]]; then
    echo "FAIL: recording show.mp4 exited $got ($(cat "$err"))"; status=1
else
    echo "ok: koopwind --record show.mp4 -> 113, $(stat -c %s "$videos/show.mp4") bytes"
    mkdir "$videos/full"
    if [[ $(id -u) -eq 0 ]] && mount -t tmpfs -o size=256k tmpfs "$videos/full" 2>/dev/null; then
        expect 1 "No space left on device" -- --display none --speed max --key q --record "$videos/full/show.mp4"
        if [[ -n $(ls -A "$videos/full") ]]; then
            echo "FAIL: a full disk left $(ls -A "$videos/full")"; status=1
        else
            echo "ok: a full disk leaves no file"
        fi
    else
        echo "skipped: a full tmpfs needs root"
    fi
fi

# The trace: one JSON object a line, one a call, as many as koopwind says; the
# title's K among them, each call with the pixels it wrote. The same calls in the
# Trace Event Format, read by Python's JSON parser: one complete event a call,
# each inside the one it was called from, the steps on a track of their own;
# gzip-compressed for .gz. A trace that cannot be written (a full disk) ends
# with status 1 and leaves no file. --explain names the road of a pixel and the
# call its value came from, writes a trace up to its moment, and refuses a pixel
# off the screen, a moment past the show's end and the options it has no use for.
traced=$(mktemp -d)
trap 'rm -f "$err" "$out"; for d in "$videos" "$traced"; do mountpoint -q "$d/full" && umount "$d/full"; rm -rf "$d"; done' EXIT
"$bin" --display none --speed max --clock 1000 --key q --trace "$traced/show.jsonl" >"$out" 2>"$err" </dev/null
got=$?
said=$(sed -n 's/.*wrote the trace of \([0-9]*\) calls.*/\1/p' "$err")
if [[ $got -ne 113 || -z $said ]]; then
    echo "FAIL: --trace exited $got ($(cat "$err"))"; status=1
elif ! python3 - "$traced/show.jsonl" "$said" <<'PY'
import json, sys
calls = [json.loads(line) for line in open(sys.argv[1])]
assert len(calls) == int(sys.argv[2]), (len(calls), sys.argv[2])
assert [c["seq"] for c in calls] == list(range(len(calls)))
k = [c for c in calls if c["step"] == 2 and c["routine"] == "hline"]
assert k and k[0]["call"] == "hline(8, 11, 2)" and k[0]["file"] == "show/opening.cpp", k[:1]
assert k[0]["frame"] == "screen", k[0]
assert all(c["scene"] == "title" for c in k)
assert sum(len(c["changes"]) for c in calls) > 100000
pictures = [c for c in calls if c["routine"] == "disp_bmp"]
assert len(pictures) == 4 and all(c["wrote_page"] == 0 for c in pictures), pictures
PY
then
    echo "FAIL: --trace wrote $traced/show.jsonl otherwise than it says"; status=1
else
    echo "ok: --trace writes $said calls as JSON Lines"
fi
for name in show.json show.json.gz; do
    "$bin" --display none --speed max --clock 1000 --key q --trace "$traced/$name" >"$out" 2>"$err" </dev/null
    got=$?
    if [[ $got -ne 113 ]]; then
        echo "FAIL: --trace $name exited $got ($(cat "$err"))"; status=1
    elif ! python3 - "$traced/$name" "$said" <<'PY'
import gzip, json, sys
path, count = sys.argv[1], int(sys.argv[2])
trace = json.load(gzip.open(path) if path.endswith(".gz") else open(path))
events = trace["traceEvents"]
assert all(e["ph"] in "XiM" for e in events)
# A call or step that took no device time is an instant, the others complete events.
for e in events:
    if e["ph"] == "i":
        e["dur"] = 0
    assert e["ph"] != "X" or e["dur"] > 0, e
calls = [e for e in events if e["ph"] in "Xi" and e["tid"] == 2]
steps = [e for e in events if e["ph"] in "Xi" and e["tid"] == 1]
assert len(calls) == count, (len(calls), count)
assert sum(e["ph"] == "i" for e in calls) < 10
assert [s["args"]["step"] for s in steps] == list(range(1, 31)), [s["args"]["step"] for s in steps]
assert all(a["ts"] + a["dur"] <= b["ts"] for a, b in zip(steps, steps[1:]))
# Nested by time: each call begins after the one it is in began and ends before
# it ends; the calls of the show's own follow one another.
open_ = []
for e in calls:
    while open_ and e["ts"] >= open_[-1]["ts"] + open_[-1]["dur"] and not (e["dur"] == 0 and e["ts"] == open_[-1]["ts"]):
        open_.pop()
    if open_:
        p = open_[-1]
        assert p["ts"] <= e["ts"] and e["ts"] + e["dur"] <= p["ts"] + p["dur"], (p, e)
    open_.append(e)
k = calls[0]
assert k["name"] == "hline(8, 11, 2)" and k["cat"] == "screen" and k["ts"] == 0, k
assert k["args"] == {"step": 2, "scene": "title", "at": k["args"]["at"]} and k["args"]["at"].startswith("show/opening.cpp:"), k
assert calls[1]["name"] == "inv_pixel(8, 2)" and calls[1]["args"]["wrote"] == [[957, 128]], calls[1]
lines = [c for c in calls if c["name"].startswith("line(")]
assert len(lines) > 6000 and all(c["cat"] == "device" for c in lines)
PY
    then
        echo "FAIL: --trace wrote $traced/$name otherwise than the Trace Event Format"; status=1
    else
        echo "ok: --trace $name writes $said calls in the Trace Event Format, nested by time"
    fi
done
expect 2 "--trace writes FILE.json" -- --display none --speed max --key q --trace "$traced/show.txt"
mkdir "$traced/full"
if [[ $(id -u) -eq 0 ]] && mount -t tmpfs -o size=256k tmpfs "$traced/full" 2>/dev/null; then
    for name in show.json show.jsonl.gz; do
        expect 1 "No space left on device" -- --display none --speed max --key q --trace "$traced/full/$name"
        [[ -z $(ls -A "$traced/full") ]] && echo "ok: a trace on a full disk leaves no file" ||
            { echo "FAIL: a trace on a full disk left $(ls -A "$traced/full")"; status=1; }
    done
else
    echo "skipped: a full tmpfs needs root"
fi
mountpoint -q "$traced/full" && umount "$traced/full"
got=$("$bin" --explain 8,2 --until 0.5 --clock 1000 2>&1)
if [[ $got == *"main > step 2, the title's K > K > draw_runs > hline(8, 11, 2) at show/opening.cpp:"*"inv_pixel(8, 2)"*"byte 1A20:03BD, bit 7"* ]]; then
    echo "ok: --explain 8,2 names the K's road"
else
    echo "FAIL: --explain 8,2: $got"; status=1
fi
got=$("$bin" --explain 60,30 --until 90 --clock 1000 2>&1)
if [[ $got == *"(during sleep(10) at show/timeline.cpp:"*", 3.7 s of 10 in)"*"white, drawn white by disp_bmp(tits, 0) at 1:26.33, step 28, the photograph."*"wrote white over white (no change)"* ]]; then
    echo "ok: --explain 60,30 --until 90 names the photograph that drew it white over white"
else
    echo "FAIL: --explain 60,30 --until 90: $got"; status=1
fi
got=$("$bin" --explain 8,2 --until 0.5 --clock 1000 --trace "$traced/explained.jsonl" 2>&1 >/dev/null)
[[ $got == *"wrote the trace of 90 calls"* && $(wc -l <"$traced/explained.jsonl") -eq 90 ]] &&
    echo "ok: --explain with --trace writes the trace up to its moment" ||
    { echo "FAIL: --explain with --trace: $got"; status=1; }
rm -rf "$traced"
for other in "--record x.gif" "--screenshot y.png" "--display none" "--stats" "--speed 2" "--key q" "--start 5"; do
    # shellcheck disable=SC2086
    expect 2 "does nothing with --explain" -- --explain 1,2 --clock 1000 $other
done
expect 2 "--explain takes a screen pixel" -- --explain 128,0
expect 2 "--explain takes a screen pixel" -- --explain 5
expect 2 "lies past the show's end" -- --explain 1,1 --until 10:00

# --stats says its figures and why the show ended however it ends: here a
# signal in the middle of the show.
"$bin" --display none --stats --until 5 --clock 1000 </dev/null 2>"$err" &
shown=$!
sleep 1
kill -TERM "$shown"
wait "$shown"
got=$?
if [[ $got -eq 143 && $(cat "$err") == *"device time"*"ended by      SIGTERM"* ]]; then
    echo "ok: --stats after SIGTERM -> 143, the figures and why"
else
    echo "FAIL: --stats after SIGTERM exited $got: $(cat "$err")"; status=1
fi

# --loop 2, headless as fast as possible with no --until: the show plays, its
# closing picture stands 2 s, and it plays again, for ever, until a signal; the
# figures count the plays, and --record holds the first play alone.
"$bin" --display none --speed max --loop 2 --stats --clock 1000 --record "$err.gif" </dev/null 2>"$err" &
shown=$!
sleep 5
kill -TERM "$shown"
wait "$shown"
got=$?
if [[ $got -eq 143 && $(cat "$err") == *"recorded the show to"*"plays         3 (2 loops)"*"ended by      SIGTERM"* ]]; then
    echo "ok: --loop 2 plays the show three times in 5 s, recorded once"
else
    echo "FAIL: --loop 2 for 5 s exited $got: $(cat "$err")"; status=1
fi
expect 2 "--loop takes the seconds" -- --display none --loop 0.5
expect 0 "" -- --display none --speed max --loop --until 5
rm -f "$err.gif"

# A key typed on standard input, headless, ends the show.
got=$(echo x | "$bin" --display none --speed max 2>&1; echo "status $?")
if [[ $got != *"status 120"* ]]; then echo "FAIL: key from standard input: $got"; status=1; else echo "ok: key from standard input -> 120"; fi
exit $status
