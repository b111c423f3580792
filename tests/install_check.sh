#!/usr/bin/env bash
# koopwind installed into a temporary prefix, as `cmake --install` puts it: every
# file that should be there is, with the icon at each of its sizes; the installed
# program plays the show headless from another folder and tells its version; the
# desktop entry validates; the manual page renders without a warning, carries the
# version and names every option that --help lists, and no other; the desktop
# entry's Exec line opens the show's window under Xvfb.
#
#   install_check.sh BUILD_DIR VERSION ICON_SIZE...
set -u
build=$1
version=$2
shift 2
sizes=("$@")
status=0
fail() { echo "FAIL: $*"; status=1; }

tmp=$(mktemp -d)
# `cmake --install` writes its list of files into the build folder; the one a
# real installation left there is kept.
manifest=$build/install_manifest.txt
[ -e "$manifest" ] && cp -p "$manifest" "$tmp/manifest.saved"
restore() {
    if [ -e "$tmp/manifest.saved" ]; then cp -p "$tmp/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$tmp"
}
trap restore EXIT

prefix=$tmp/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi
cp "$manifest" "$tmp/installed"

expected=(bin/koopwind share/man/man6/koopwind.6.gz share/applications/koopwind.desktop
          share/icons/hicolor/scalable/apps/koopwind.svg share/doc/koopwind/copyright
          share/doc/koopwind/changelog.gz)
for s in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${s}x${s}/apps/koopwind.png")
done
for f in "${expected[@]}"; do
    if [ ! -s "$prefix/$f" ]; then fail "$f was not installed"; continue; fi
    grep -qxF "$prefix/$f" "$tmp/installed" || fail "$f is not in the install manifest"
done
[ -x "$prefix/bin/koopwind" ] || fail "bin/koopwind is not executable"
while IFS= read -r f; do
    [[ $f == "$prefix"/* ]] || fail "installed outside the prefix: $f"
    [ -e "$f" ] || fail "in the manifest but not there: $f"
done <"$tmp/installed"
echo "ok: $(wc -l <"$tmp/installed") files installed"

# Each PNG is square at its size: the width and height of its IHDR chunk.
for s in "${sizes[@]}"; do
    f=$prefix/share/icons/hicolor/${s}x${s}/apps/koopwind.png
    [ -s "$f" ] || continue
    read -r w h < <(od -An -tu1 -j16 -N8 "$f" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$w" = "$s" ] && [ "$h" = "$s" ] || fail "the ${s}x${s} icon is ${w}x${h}"
done
grep -q '<path fill=' "$prefix/share/icons/hicolor/scalable/apps/koopwind.svg" ||
    fail "the SVG icon has no dark pixels"

# The installed program, run from a folder of its own, away from the sources.
# Where a private mount is allowed (root), the source folder, the build folder
# among it, is hidden behind an empty one for the run, so that nothing can be
# read from there.
src=$(cd "$(dirname "$0")/.." && pwd)
away=()
if unshare -m true 2>/dev/null && [[ $prefix != "$src"/* ]]; then
    away=(unshare -m sh -c 'mount -t tmpfs none "$0" && exec "$@"' "$src")
    echo "ok: the sources in $src are hidden while the installed koopwind runs"
fi
mkdir "$tmp/elsewhere"
(cd "$tmp/elsewhere" && "${away[@]}" "$prefix/bin/koopwind" --display none --speed max --key q </dev/null >"$tmp/out" 2>&1)
got=$?
[ "$got" -eq 113 ] || fail "the installed koopwind exited $got, wanted 113: $(cat "$tmp/out")"
[ -z "$(ls -A "$tmp/elsewhere")" ] || fail "the show left files in its folder: $(ls -A "$tmp/elsewhere")"
(cd "$tmp/elsewhere" && "${away[@]}" "$prefix/bin/koopwind" --display none --speed max --key q --record show.gif \
    --screenshot closing.png </dev/null >"$tmp/out" 2>&1)
got=$?
[ "$got" -eq 113 ] && [ -s "$tmp/elsewhere/show.gif" ] && [ -s "$tmp/elsewhere/closing.png" ] ||
    fail "the installed koopwind did not record there (exit $got): $(cat "$tmp/out")"
rm -f "$tmp/elsewhere"/*
got=$("${away[@]}" "$prefix/bin/koopwind" --version)
[ "$got" = "koopwind $version" ] || fail "--version says '$got', wanted 'koopwind $version'"
echo "ok: the installed koopwind plays headless (113), records, and says '$got'"

# The changelog is Debian's kind, its first entry this version; the copyright
# file is in Debian's machine-readable format.
doc=$prefix/share/doc/koopwind
if gzip -dc "$doc/changelog.gz" >"$tmp/changelog" 2>/dev/null; then
    got=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version 2>&1)
    [ "$got" = "$version" ] || fail "the changelog's first entry is '$got', wanted $version"
else
    fail "the changelog is not gzip"
fi
head -1 "$doc/copyright" | grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "the copyright file is not in Debian's machine-readable format"
grep -q "^License: " "$doc/copyright" || fail "the copyright file states no License"

desktop=$prefix/share/applications/koopwind.desktop
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
    echo "ok: desktop-file-validate"
else
    fail "desktop-file-validate: $out"
fi
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$prefix/bin/${exec_line%% *}" ] || fail "the desktop entry runs '${exec_line%% *}', which is not installed"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -s "$prefix/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "the desktop entry's icon '$icon' is not installed"

# The desktop entry as a desktop starts it: its Exec line, with the installed
# program first on PATH, from a folder away from the sources (as from the home
# folder), under an X server of its own and no other display server. A
# window named as the entry and of its StartupWMClass appears, and keys typed
# into it reach the player and the show.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    [[ $exec_line != *%* ]] || fail "the desktop entry's Exec has field codes this check does not expand: $exec_line"
    read -r -a exec_words <<<"$exec_line"
    name=$(sed -n 's/^Name=//p' "$desktop")
    class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
    n=$(( 500 + RANDOM % 400 ))
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    (cd "$tmp/elsewhere" && env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:$n PATH="$prefix/bin:$PATH" \
        "${away[@]}" "${exec_words[@]}" \
        </dev/null >"$tmp/out" 2>&1) &
    show=$!
    window=
    for _ in $(seq 1 100); do
        window=$(DISPLAY=:$n xdotool search --name "^$name\$" 2>/dev/null | head -1)
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        fail "the desktop entry opened no window named '$name': $(cat "$tmp/out")"
        kill "$show" 2>/dev/null
    else
        DISPLAY=:$n xdotool search --classname "^$class\$" 2>/dev/null | grep -qx "$window" ||
            fail "the window's class is not the desktop entry's StartupWMClass '$class'"
        sleep 0.5
        # End: the closing picture, whose key wait q ends. The focus is asked again
        # when the window is not yet mapped (a busy machine), before any key.
        for _ in 1 2 3 4 5; do
            DISPLAY=:$n xdotool windowfocus --sync "$window" 2>/dev/null && break
            sleep 0.3
        done
        DISPLAY=:$n xdotool key End sleep 0.5 key q 2>/dev/null
    fi
    wait "$show"
    got=$?
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    [ -z "$window" ] || [ "$got" -eq 113 ] || fail "the desktop entry's show exited $got after q, wanted 113: $(cat "$tmp/out")"
    [ -z "$window" ] || [ "$got" -ne 113 ] || echo "ok: the desktop entry plays in a window ('$exec_line')"
else
    echo "skipped: the desktop entry in a window (needs Xvfb and xdotool)"
fi

page=$tmp/koopwind.6
gzip -dc "$prefix/share/man/man6/koopwind.6.gz" >"$page" || fail "the manual page is not gzip"
out=$(groff -ww -z -man "$page" 2>&1)
[ -z "$out" ] || fail "groff -ww: $out"
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$out" ] || fail "man --warnings: $out"
grep -q "^\.TH \"koopwind\" \"6\" .*\"koopwind $version\"" "$page" || fail "the manual page's title lacks 'koopwind $version'"
# Its NAME line as man-db reads it for whatis and apropos.
out=$(lexgrog "$page" 2>&1)
[[ $out == *'"koopwind - '* ]] || fail "lexgrog finds no whatis line: $out"
# The page's text without its font changes, for the names of the options.
text=$(sed 's/\\f[BIR]//g; s/\\-/-/g; s/\\&//g' "$page")
help_options=$("$prefix/bin/koopwind" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z0-9-]*' | tr -d ' ,' | sort -u)
for opt in $help_options; do
    grep -qE -- "(^|[^a-z-])$opt([^a-z0-9-]|$)" <<<"$text" || fail "the manual page does not mention $opt"
done
# And the other way: every option the page names is one the program has.
for opt in $(grep -oE -- '(^|[^a-z0-9-])--[a-z][a-z0-9-]*' <<<"$text" | grep -oE -- '--[a-z0-9-]+' | sort -u); do
    grep -qxF -- "$opt" <<<"$help_options" || fail "the manual page names $opt, which --help does not list"
done
[ $status -eq 0 ] && echo "ok: the manual page renders clean and names every option of --help, and no other"

# Taken away again as the README says, by the list of what was installed: no file
# is left, only folders.
xargs rm -v <"$tmp/installed" >/dev/null 2>"$tmp/rm.log" || fail "xargs rm -v < install_manifest.txt: $(cat "$tmp/rm.log")"
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || fail "files left after the removal by the install manifest: $left"
[ -z "$left" ] && echo "ok: the install manifest takes every installed file away again"
exit $status
