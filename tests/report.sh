# The shell checks' one way of saying how a case went, sourced by them:
# `report NAME [PROBLEM...]` says ok, or FAIL with the problems and counts it in
# $failures; `skip NAME WHY` says why a case was not run.
failures=0

report() {  # report NAME [PROBLEM...]
    local name=$1
    shift
    if [ $# -eq 0 ]; then
        echo "ok: $name"
    else
        echo "FAIL: $name: $*"
        failures=$((failures + 1))
    fi
}

skip() { echo "skipped: $1: $2"; }

# The extended regular expression (pgrep -f's) that matches TEXT as it is, for
# paths with characters that mean something in one (a clone in ~/c++/).
literally() { sed 's/[][\.*^$+?(){}|]/\\&/g' <<< "$1"; }
