# SPDX-License-Identifier: GPL-3.0-or-later
# x-session.sh: what the real-X test scripts share; sourced by them, never run on its own. The script sets
# before it sources this file:
#   x_first_display  the display number xvfb-run -a starts its search at (unset: xvfb-run's own default)
#   x_tools          tools it needs beyond xvfb-run and xdotool (an array, may be unset)
#   x_needs_xlib     1 if it needs python3-xlib (close-window.py and count-saves.py do)
# A missing tool skips the test (exit 77). Otherwise the script runs again inside its own X server, and this file
# gives it, there:
#   $vellora, $here  the program under test (the script's first argument) and the scripts' directory
#   $work            a scratch directory, removed at the exit with every process in $started killed
#   fail MESSAGE     counts a failure in $failures; with x_fail_shows_stderr=1 it also shows the tail of
#                    $dir/stderr
#   start DIR [CWD]  starts the program copied into DIR (once: a copy there is kept), beside the catalogue
#                    there, in CWD (default /); its stderr in DIR/stderr, its pid in $pid and in $started
#   named PID TITLE [SECONDS]  the program's visible window of that title, once it is shown (30 s at most)
#   ended PID        waits for the program to end, $ended_tries tenths of a second at most (default 300),
#                    killing it past that; its exit status in $status
#   imported PID     waits until no import runs in the program: the import's own thread (vellora-import) is
#                    there from the moment its command has run until every book is filed (30 s at most)
#   can_hold         whether hold-threads.py may trace a child here (false, with the reason in $hold_refused, on
#                    a system that lets no process trace its own child)
#   start_held DIR [CWD]  as start, but under hold-threads.py (DIR/control its FIFO, DIR/pid.held its word that
#                    it holds a thread): the program's pid in $pid, the holder's in $tracer (its end and exit status
#                    are the program's)
#   hold DIR NAME    tells the holder of DIR to hold the threads that the program's thread NAME makes from now
#                    on, and waits until it does (30 s at most)
#   held DIR         waits until the holder of DIR holds a thread (30 s at most)
#   released DIR     lets the held threads go on, and the program alone from then on
# Each session has a runtime directory of its own: the windows of two tests run at once never meet there, even on
# one catalogue (a link to /dev/zero is one for every test).
if [[ -z ${VELLORA_X_SESSION:-} ]]; then
    for tool in xvfb-run xdotool ${x_tools[@]+"${x_tools[@]}"}; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
    done
    if [[ ${x_needs_xlib:-} == 1 ]]; then
        /usr/bin/python3 -c 'import Xlib' 2>/dev/null || { echo "skipped: python3-xlib is missing"; exit 77; }
    fi
    # A first display number of each script's own: xvfb-run -a looks for a free one and takes it in two steps, so
    # two real-X tests started together from the same number could both pick it.
    exec env VELLORA_X_SESSION=1 xvfb-run -a ${x_first_display:+-n "$x_first_display"} \
        -s '-screen 0 1024x768x24' "$0" "$@"
fi

vellora=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=xcb
# The scripts find the windows by their English captions, whatever language the desktop that runs them speaks.
export LC_ALL=C.UTF-8
unset LANGUAGE
# A sanitizer build reports leaks at exit; those of the system's libraries are not the program's.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan-suppressions.txt"
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The program keeps what was set in the window under XDG_CONFIG_HOME: each run of a script starts from none.
export XDG_CONFIG_HOME=$work/config
started=()
cleanup() {
    for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
ended_tries=300

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
    if [[ ${x_fail_shows_stderr:-} == 1 && -s ${dir:-}/stderr ]]; then
        sed 's/^/    stderr: /' "$dir/stderr" | tail -n 20
    fi
    return 0
}

start() {
    mkdir -p "$1"
    [[ -e $1/vellora ]] || cp "$vellora" "$1/vellora"
    # The program names each widget that takes the focus in DIR/focus (see focused).
    (cd "${2:-/}" && VELLORA_FOCUS_REPORT="$1/focus" exec "$1/vellora" 2>>"$1/stderr") &
    pid=$!
    started+=("$pid")
}

# focused DIR NAME: waits until the widget that the program started in DIR last named in its focus report is NAME,
# so that the keys typed from then on reach it; fails (1) when it never is.
focused() {
    local tries=0
    until [[ -s $1/focus && $(tail -n 1 "$1/focus") == "$2" ]]; do
        tries=$((tries + 1))
        ((tries < 300)) || return 1
        sleep 0.1
    done
}

named() {
    timeout "${3:-30}" xdotool search --sync --all --onlyvisible --pid "$1" --name "^$2\$" | head -n 1
}

ended() {
    local tries=0
    while kill -0 "$1" 2>/dev/null; do
        tries=$((tries + 1))
        if ((tries > ended_tries)); then
            fail "pid $1 did not end"
            kill -KILL "$1"
            break
        fi
        sleep 0.1
    done
    status=0
    wait "$1" || status=$?
}

imported() {
    local tries=0
    while grep -qx vellora-import /proc/"$1"/task/*/comm 2>/dev/null; do
        tries=$((tries + 1))
        ((tries < 300)) || { fail "pid $1: the import did not end"; return 1; }
        sleep 0.1
    done
}

can_hold() {
    rm -f "$work/probe-control"
    mkfifo "$work/probe-control"
    hold_refused=
    /usr/bin/python3 "$here/hold-threads.py" "$work/probe-control" "$work/probe-pid" -- /bin/true \
        2>"$work/probe-error" && return 0
    hold_refused=$(tail -n 1 "$work/probe-error")
    return 1
}

start_held() {
    mkdir -p "$1"
    [[ -e $1/vellora ]] || cp "$vellora" "$1/vellora"
    rm -f "$1/control" "$1/pid" "$1/pid.holding" "$1/pid.held"
    mkfifo "$1/control"
    (cd "${2:-/}" && exec /usr/bin/python3 "$here/hold-threads.py" "$1/control" "$1/pid" -- "$1/vellora" \
        2>>"$1/stderr") &
    tracer=$!
    started+=("$tracer")
    local tries=0
    until [[ -s $1/pid ]]; do
        tries=$((tries + 1))
        ((tries < 300)) || { fail "$1: the program did not start under the holder"; return 1; }
        sleep 0.1
    done
    pid=$(cat "$1/pid")
    started+=("$pid")
}

held() {
    local tries=0
    until [[ -s $1/pid.held ]]; do
        tries=$((tries + 1))
        ((tries < 300)) || return 1
        sleep 0.1
    done
}

hold() {
    echo "hold $2" >"$1/control"
    local tries=0
    until [[ -s $1/pid.holding ]]; do
        tries=$((tries + 1))
        ((tries < 300)) || return 1
        sleep 0.1
    done
}

released() {
    echo release >"$1/control"
}
