#!/usr/bin/env bash
# The picture tool refuses malformed pictures with a message naming the file and
# what is wrong, and fails, so that the build stops.
set -u
tool=$1
dir=$(cd "$(dirname "$0")/bad_pictures" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
check() {
    local file=$1 expected=$2 msg
    if msg=$("$tool" "$out/p.cpp" "bad=$dir/$file" 2>&1); then
        echo "FAIL: $file was accepted"; status=1; return
    fi
    if [[ $msg != *"$dir/$file"* || $msg != *"$expected"* ]]; then
        echo "FAIL: $file: got '$msg', wanted the file's name and '$expected'"; status=1; return
    fi
    echo "ok: $msg"
}
check wrong_size.pbm "is 120 x 64 pixels"
check raw.pbm "is not a plain PBM file"
check short.pbm "ends after 400 of its 8192 pixels"
check bad_pixel.pbm "has '2' where a pixel"
check long.pbm "has more than 128 x 64 pixels"
check bad_width.pbm "the width is not a number"
check missing.pbm "cannot be opened"
exit $status
