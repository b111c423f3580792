#!/usr/bin/env bash
# koopwind installed into a temporary prefix, as `cmake --install` puts it: every
# file that should be there is, with the icon at each of its sizes; the installed
# program plays the show headless from another folder and tells its version; the
# desktop entry validates; the manual page renders without a warning, carries the
# version and names every option that --help lists.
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
          share/icons/hicolor/scalable/apps/koopwind.svg)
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
mkdir "$tmp/elsewhere"
(cd "$tmp/elsewhere" && "$prefix/bin/koopwind" --display none --speed max --key q </dev/null >"$tmp/out" 2>&1)
got=$?
[ "$got" -eq 113 ] || fail "the installed koopwind exited $got, wanted 113: $(cat "$tmp/out")"
[ -z "$(ls -A "$tmp/elsewhere")" ] || fail "the show left files in its folder: $(ls -A "$tmp/elsewhere")"
got=$("$prefix/bin/koopwind" --version)
[ "$got" = "koopwind $version" ] || fail "--version says '$got', wanted 'koopwind $version'"
echo "ok: the installed koopwind plays headless (113) and says '$got'"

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

page=$tmp/koopwind.6
gzip -dc "$prefix/share/man/man6/koopwind.6.gz" >"$page" || fail "the manual page is not gzip"
out=$(groff -ww -z -man "$page" 2>&1)
[ -z "$out" ] || fail "groff -ww: $out"
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$out" ] || fail "man --warnings: $out"
grep -q "^\.TH \"koopwind\" \"6\" .*\"koopwind $version\"" "$page" || fail "the manual page's title lacks 'koopwind $version'"
# The page's text without its font changes, for the names of the options.
text=$(sed 's/\\f[BIR]//g; s/\\-/-/g; s/\\&//g' "$page")
for opt in $("$prefix/bin/koopwind" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u); do
    grep -qE -- "(^|[^a-z-])$opt([^a-z-]|$)" <<<"$text" || fail "the manual page does not mention $opt"
done
[ $status -eq 0 ] && echo "ok: the manual page renders clean and names every option"
exit $status
