#!/usr/bin/env bash
# Every command that the project's documents show (the ```sh blocks of README.md,
# docs/*.md, web/README.md and libretro/README.md) is run here or by a check that
# this finds, so that none goes stale:
#   - the program's commands (koopwind, build/koopwind, ./play with options) are
#     run in a scratch folder; one that would play in view is run headless and as
#     fast as possible, ended by a key, so that its options are still the
#     program's. Each must end with the status it would end with in view; the
#     files it writes into docs/ must be the ones committed there;
#   - the tests' commands select at least one test (ctest -N, --gtest_list_tests);
#   - ./play --web's options become the page's address as the page reads them;
#   - every other command is found, as the documents write it, in the check or
#     script that runs it (the table `runners` below).
# A command that is none of these fails: give it a check, or add it to the table
# with the check that runs it.
#
#   docs_check.sh SOURCE_DIR PROGRAM BUILD_DIR
set -u
src=$1
program=$(realpath "$2")
build=$(realpath "$3")
status=0
fail() { echo "FAIL: $*"; status=1; }

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The commands, one a line: FILE:LINE<TAB>COMMAND, continuation lines joined and
# comments dropped.
commands() {
    local f
    for f in README.md docs/*.md web/README.md libretro/README.md; do
        [ -e "$src/$f" ] || continue
        awk -v file="$f" '
            /^```sh[ \t]*$/ { inside = 1; next }
            /^```/          { inside = 0; next }
            !inside         { next }
            {
                if (cmd == "") start = FNR
                line = $0
                sub(/(^|[ \t])#.*$/, "", line)
                if (line ~ /\\[ \t]*$/) { sub(/\\[ \t]*$/, " ", line); cmd = cmd line; next }
                cmd = cmd line
                gsub(/[ \t]+/, " ", cmd); sub(/^ /, "", cmd); sub(/ $/, "", cmd)
                if (cmd != "") print file ":" start "\t" cmd
                cmd = ""
            }' "$src/$f"
    done
}

# Commands that a check or script runs, as a regular expression of the command,
# the file that runs it and the text that file holds for it.
runners=(
    '^\./run-tests$'                                  .ci/run                   './run-tests'
    '^scripts/build$'                                 run-tests                 'scripts/build"'
    '^scripts/test-web$'                              run-tests                 'scripts/test-web"'
    '^\.ci/check-elsewhere$'                          .ci/run                   '.ci/check-elsewhere'
    '^scripts/check-package$'                         .ci/run                   'scripts/check-package'
    '^scripts/check-reproducible$'                    .ci/run                   'scripts/check-reproducible'
    '^scripts/check-sanitizers$'                      .ci/run                   'scripts/check-sanitizers'
    '^scripts/fuzz 60$'                               .ci/run                   'scripts/fuzz 60'
    '^scripts/check-valgrind$'                        .ci/run                   'scripts/check-valgrind'
    '^\(cd build && cpack -G DEB\)$'                  scripts/check-package     '(cd build && cpack -G DEB)'
    '^sudo apt install \./build/koopwind_\*\.deb$'    scripts/check-package     'install "./$deb"'
    '^cmake --install build --prefix [^ ]+$'          tests/install_check.sh    'cmake --install "$build" --prefix'
    '^xargs rm -v < build/install_manifest\.txt$'     tests/install_check.sh    'xargs rm -v <'
    '^cmake -S \. -B build-core -DKOOPWIND_CORE_ONLY=ON && cmake --build build-core --target koopwind_core$'
                                                      scripts/build-web         '-DKOOPWIND_CORE_ONLY=ON'
    '^dbus-run-session -- retroarch -L build/koopwind_libretro\.so$'
                                                      tests/retroarch_check.sh  'dbus-run-session -- retroarch'
    '^\./play --retroarch$'                           tests/retroarch_check.sh  '$scripts/retroarch'
)

# The words of a command as a shell would split them, quotes taken away and
# nothing expanded.
words_of() { printf '%s' "$1" | xargs printf '%s\n'; }

# The status a program's command ends with and the options it is run with here:
# headless and as fast as possible, ended by the key q where nothing else ends it.
run_program() {
    local where=$1 cmd=$2
    local -a words args
    mapfile -t words < <(words_of "$cmd")
    local i shown=1 until=0 key= video=0
    for ((i = 1; i < ${#words[@]}; i++)); do
        case ${words[i]} in
            --explain|--explain=*|--help|-h|--version) shown=0; until=1 ;;
            --until|--until=*) until=1 ;;
            --key) key=${words[i + 1]:-} ;;
            --key=*) key=${words[i]#--key=} ;;
            *.mp4|*.webm) video=1 ;;
        esac
    done
    if [ $video -eq 1 ] && [ ! -e "$(dirname "$program")/koopwind-video.so" ]; then
        echo "skipped: $where: $cmd (this build records no video)"
        return
    fi
    for ((i = 1; i < ${#words[@]}; i++)); do
        case ${words[i]} in
            --display|--speed) args+=("${words[i]}"); i=$((i + 1))
                               [ "${words[i - 1]}" = --display ] && args+=(none) || args+=(max) ;;
            --display=*) args+=(--display=none) ;;
            --speed=*) args+=(--speed=max) ;;
            *) args+=("${words[i]}") ;;
        esac
    done
    [ $shown -eq 1 ] && [[ " ${args[*]} " != *" --display"* ]] && args+=(--display none)
    [ $shown -eq 1 ] && [[ " ${args[*]} " != *" --speed"* ]] && args+=(--speed max)
    if [ $until -eq 0 ] && [ -z "$key" ]; then
        key=q
        args+=(--key q)
    fi
    local want=0
    [ $until -eq 0 ] && want=$(printf '%d' "'$key")
    local dir=$work/run-${where//[^a-zA-Z0-9]/-}
    mkdir -p "$dir/docs"
    local got
    (cd "$dir" && timeout 120 "$program" "${args[@]}" </dev/null >"$dir/.out" 2>&1)
    got=$?
    if [ "$got" -ne "$want" ]; then
        fail "$where: '$cmd' (run as koopwind ${args[*]}) ended with status $got, not $want: $(tail -3 "$dir/.out")"
        return
    fi
    # What it wrote into docs/ is what the documents show.
    local f
    for f in "$dir"/docs/*; do
        [ -e "$f" ] || continue
        local name=docs/${f##*/}
        if [ ! -e "$src/$name" ]; then
            fail "$where: '$cmd' writes $name, which is not in the source tree"
        elif [[ $name == *.gif ]] && command -v gifdiff >/dev/null; then
            gifdiff "$f" "$src/$name" >/dev/null ||
                fail "$where: $name is not what '$cmd' records now (other frames or delays); run it again in $src"
        elif ! cmp -s "$f" "$src/$name"; then
            fail "$where: $name is not what '$cmd' writes now; run it again in $src"
        fi
    done
    echo "ok: $where: $cmd"
}

# The tests' commands: each selects at least one test.
run_tests_command() {
    local where=$1 cmd=$2
    local -a words
    mapfile -t words < <(words_of "$cmd")
    local binary=${words[0]##*/} n
    if [ "${words[0]}" = "(cd" ]; then
        # (cd build && ctest ARGS...): the same selection, listed.
        local -a sel=()
        local i
        for ((i = 4; i < ${#words[@]}; i++)); do
            local w=${words[i]%)}
            [ "$w" = --output-on-failure ] || [ -z "$w" ] || sel+=("$w")
        done
        n=$(cd "$build" && ctest -N "${sel[@]}" | sed -n 's/^Total Tests: //p')
    else
        n=$("$build/$binary" "${words[@]:1}" --gtest_list_tests | grep -c '^  ')
    fi
    if [ "${n:-0}" -gt 0 ]; then
        echo "ok: $where: $cmd ($n tests)"
    else
        fail "$where: '$cmd' selects no test"
    fi
}

# ./play --web OPTIONS: the page's address that scripts/serve-web makes of them.
run_play_web() {
    local where=$1 cmd=$2
    local -a words
    mapfile -t words < <(words_of "$cmd")
    mkdir -p "$work/site"
    echo '<!doctype html><title>koopwind</title>' >"$work/site/index.html"
    python3 -u "$src/scripts/serve-web" "$work/site" "${words[@]:2}" >"$work/serve.out" 2>&1 &
    server=$!
    local url= _
    for _ in $(seq 1 100); do
        url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/[^ ]*' "$work/serve.out" | head -1)
        [ -n "$url" ] && break
        sleep 0.1
    done
    local page
    page=$(python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1], timeout=10).read().decode())' "$url" 2>&1)
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=
    if [[ $page != *"<title>koopwind</title>"* ]]; then
        fail "$where: '$cmd' served no page: $(cat "$work/serve.out") $page"
        return
    fi
    local want= i
    for ((i = 2; i < ${#words[@]}; i += 2)); do
        want+="${want:+&}${words[i]#--}=${words[i + 1]}"
    done
    if [[ $url != *"/${want:+?$want}" ]]; then
        fail "$where: '$cmd' served the page at $url, not with ?$want"
        return
    fi
    echo "ok: $where: $cmd ($url)"
}

checked=0
while IFS=$'\t' read -r where cmd; do
    checked=$((checked + 1))
    case $cmd in
        "./play --web"*) run_play_web "$where" "$cmd"; continue ;;
        "./play --retroarch"*) ;;  # RetroArch in view: its check runs scripts/retroarch
        koopwind|"koopwind "*|build/koopwind|"build/koopwind "*|./play|"./play "*)
            run_program "$where" "$cmd"; continue ;;
        "(cd build && ctest"*|build/koopwind_*_tests*) run_tests_command "$where" "$cmd"; continue ;;
        scripts/write-golden)
            # It writes into the source tree, so it is not run here: the test it
            # runs to write them is there to run.
            filter=$(grep -o -- "--gtest_filter='[^']*'" "$src/scripts/write-golden")
            run_tests_command "$where" "build/koopwind_core_tests $filter"; continue ;;
    esac
    found=0
    for ((i = 0; i < ${#runners[@]}; i += 3)); do
        [[ $cmd =~ ${runners[i]} ]] || continue
        found=1
        if grep -qF -- "${runners[i + 2]}" "$src/${runners[i + 1]}"; then
            echo "ok: $where: $cmd (run by ${runners[i + 1]})"
        else
            fail "$where: '$cmd' is said to be run by ${runners[i + 1]}, which no longer holds '${runners[i + 2]}'"
        fi
        break
    done
    [ $found -eq 1 ] || fail "$where: '$cmd' is run by no test or check (tests/docs_check.sh lists the checks that run commands)"
done < <(commands)
[ $checked -gt 0 ] || fail "no command found in the documents"
[ $status -eq 0 ] && echo "ok: all $checked commands of the documents are run or checked"
exit $status
