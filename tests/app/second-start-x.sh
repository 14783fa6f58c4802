#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# second-start-x.sh VELLORA: a second start of the program in a real X server. Beside a window on the same catalogue
# it gives that window the focus and ends with 0; while something else (not a window) holds the catalogue, it says
# so in a box, ends with 0 once the box is answered (or at a termination signal), and saves nothing. Beside a
# stopped window it says in a box that the window does not answer and ends with 1; waiting for the lock of a start
# that does not go on, it ends at a termination signal. Starts its own server (xvfb-run) and needs
# no window manager.
set -euo pipefail
x_first_display=170
x_fail_shows_stderr=1
source "$(dirname "$0")/x-session.sh"
# The windows meet in the runtime directory x-session.sh gives the test.

# Holds a plain flock on the file $1 (made if missing), as vellora-cli add holds its catalogue while it runs, in a
# process of its own whose pid is $holder (exec, so that this pid is the process that holds the lock); returns once
# the lock is taken.
hold_lock() {
    (
        exec 9<>"$1"
        flock 9
        exec sleep 600
    ) &
    holder=$!
    started+=("$holder")
    for _ in $(seq 300); do
        flock -n "$1" true || return 0
        sleep 0.1
    done
    fail "$1: the lock was never taken"
}

holds() {
    if ! cmp -s "$1" <(printf "$2"); then
        fail "$3: $1 holds $(od -c "$1" | head -n 3)"
    fi
}

echo "== a second start beside a running window gives that window the focus and ends with 0"
one=$work/one
other=$work/other
mkdir -p "$one" "$other"
printf 'Mine\r\n' >"$one/Vellora.dat"
printf 'Other\r\n' >"$other/Vellora.dat"
start "$one"
first=$pid
firstWindow=$(named "$first" Vellora) || true
start "$other"
otherPid=$pid
otherWindow=$(named "$otherPid" Vellora) || true
if [[ -z $firstWindow || -z $otherWindow ]]; then
    fail "handover: no windows"
else
    # A window on another catalogue has the focus; the second start on the first one's gives it back to the first.
    xdotool windowfocus --sync "$otherWindow"
    [[ $(xdotool getwindowfocus) == "$otherWindow" ]] || fail "handover: the other window did not take the focus"
    dir=$one
    start "$one"
    second=$pid
    ended "$second"
    ((status == 0)) || fail "handover: the second start ended with $status"
    # The first window set the focus before it answered, but the server may not have carried that out yet.
    focused=""
    for _ in $(seq 300); do
        focused=$(xdotool getwindowfocus)
        [[ $focused == "$firstWindow" ]] && break
        sleep 0.1
    done
    [[ $focused == "$firstWindow" ]] || fail "handover: the focus is on $focused, not on the first window $firstWindow"
    ! grep -q "in use" "$one/stderr" || fail "handover: the second start found the catalogue in use"
    holds "$one/Vellora.dat" 'Mine\r\n' "handover: the second start's end"
    kill -TERM "$first"
    ended "$first"
    holds "$one/Vellora.dat" 'Mine\r\n' "handover: the first window's end"
    kill -TERM "$otherPid"
    ended "$otherPid"
fi

dir=$work/held
mkdir -p "$dir"
printf 'Theirs\r\n' >"$dir/Vellora.dat"
# The box ends the start whether it is answered or a termination signal closes it.
for ending in answer signal; do
    echo "== while another program holds the catalogue, a start says so in a box and ends ($ending)"
    hold_lock "$dir/Vellora.dat"
    start "$dir"
    box=$(named "$pid" Error) || true
    if [[ -z $box ]]; then
        fail "held, $ending: no box"
    else
        if xdotool search --all --onlyvisible --pid "$pid" --name '^Vellora$' >/dev/null; then
            fail "held, $ending: a main window showed"
        fi
        grep -q "Vellora.dat is in use by another program" "$dir/stderr" || fail "held, $ending: no word on stderr"
        if [[ $ending == answer ]]; then
            xdotool windowfocus --sync "$box" key Return
        else
            kill -TERM "$pid"
        fi
        ended "$pid"
        # A failed start, however its box closed.
        ((status == 1)) || fail "held, $ending: exit status $status, not the 1 of a failed start"
    fi
    kill "$holder"
    # Gone before the next round takes the lock again, so that its wait sees the next holder's lock.
    wait "$holder" 2>/dev/null || true
    holds "$dir/Vellora.dat" 'Theirs\r\n' "held, $ending: the start's end"
    [[ ! -e $dir/Vellora.dat.bak ]] || fail "held, $ending: a backup was made"
done

echo "== beside a stopped window, a start says in a box that it does not answer, and ends with 1"
dir=$work/frozen
start "$dir"
first=$pid
if [[ -z $(named "$first" Vellora) ]]; then
    fail "frozen: no first window"
else
    kill -STOP "$first"
    start "$dir"
    second=$pid
    box=$(named "$second" Error) || true
    if [[ -z $box ]]; then
        fail "frozen: no box"
    else
        grep -q "does not answer" "$dir/stderr" || fail "frozen: no word on stderr"
        xdotool windowfocus --sync "$box" key Return
        ended "$second"
        ((status == 1)) || fail "frozen: exit status $status"
    fi
    kill -CONT "$first"
    kill -TERM "$first"
    ended "$first"
fi

echo "== a start waiting for the lock another start holds ends at a termination signal"
dir=$work/locked
mkdir -p "$dir"
printf 'Mine\r\n' >"$dir/Vellora.dat"
hash=$(printf '%s' "$(realpath "$dir/Vellora.dat")" | sha256sum | cut -c1-32)
lock=$XDG_RUNTIME_DIR/vellora-$(id -u)-$hash.lock
hold_lock "$lock"
start "$dir"
waiting=
for _ in $(seq 300); do
    # Its lock file open: the start is waiting, with its signal handlers in place.
    if ls -l /proc/"$pid"/fd 2>/dev/null | grep -qF "$lock"; then
        waiting=1
        break
    fi
    sleep 0.1
done
if [[ -z $waiting ]]; then
    fail "locked: the start never waited for the lock"
else
    kill -TERM "$pid"
    ended "$pid"
    ((status == 1)) || fail "locked: exit status $status"
    ! xdotool search --all --onlyvisible --pid "$pid" --name '^Vellora$' >/dev/null 2>&1 \
        || fail "locked: a window showed"
fi
kill "$holder"
holds "$dir/Vellora.dat" 'Mine\r\n' "locked: the start's end"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
