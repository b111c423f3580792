#!/usr/bin/env bash
# scripts/progress, away from a terminal: every line of the job is kept in the
# log, including a last line without its newline; the steps are said as plain
# lines, the rest not (nor CMake's steps that build nothing: a build with nothing
# to do says nothing); with --all every line is passed on as it is.
set -u
progress=$(dirname "$0")/../scripts/progress
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
job() { printf '%s\n' "-- Configuring done" "[ 50%] Building CXX object a.o" "a.cpp:1: warning: x" "[100%] Linking CXX executable a"; printf 'no newline'; }

job | "$progress" "$tmp/log" "building" 2>"$tmp/said" >"$tmp/out"
if [ "$(cat "$tmp/log")" != "$(job)" ]; then
    echo "FAIL: the log is not the job's output: $(cat "$tmp/log")"; status=1
fi
want="building: [ 50%] Building CXX object a.o
building: [100%] Linking CXX executable a"
if [ "$(cat "$tmp/said")" != "$want" ] || [ -s "$tmp/out" ]; then
    echo "FAIL: the steps said were: $(cat "$tmp/said") / $(cat "$tmp/out")"; status=1
fi

idle() { printf '%s\n' "-- Configuring done" "-- Generating done" "Build files have been written to: /b" \
    "[  4%] Built target a" "Scanning dependencies of target b" "[100%] Built target b"; }
idle | "$progress" "$tmp/log" "building" 2>"$tmp/said" >"$tmp/out"
if [ -s "$tmp/said" ] || [ -s "$tmp/out" ]; then
    echo "FAIL: a build with nothing to do said: $(cat "$tmp/said") / $(cat "$tmp/out")"; status=1
fi

job | "$progress" --all "$tmp/log" "testing" >"$tmp/out" 2>"$tmp/said"
if [ "$(cat "$tmp/out")" != "$(job)" ] || [ -s "$tmp/said" ]; then
    echo "FAIL: --all did not pass every line on: $(cat "$tmp/out") / $(cat "$tmp/said")"; status=1
fi
[ $status -eq 0 ] && echo "ok: progress keeps every line and says the steps"
exit $status
