#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# second-start-x.sh VELLORA: a second start of the program in a real X server. Beside a window on the same catalogue
# it gives that window the focus and ends with 0; while something else (not a window) holds the catalogue, it says
# so in a box, ends with 0 once the box is answered, and saves nothing. Starts its own server (xvfb-run) and needs
# no window manager.
set -euo pipefail
x_first_display=170
x_fail_shows_stderr=1
source "$(dirname "$0")/x-session.sh"
# The windows meet in the runtime directory x-session.sh gives the test.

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

echo "== while another program holds the catalogue, a start says so in a box and ends with 0"
dir=$work/held
mkdir -p "$dir"
printf 'Theirs\r\n' >"$dir/Vellora.dat"
# The holder is a plain flock on the file, as vellora-cli add takes while it runs; exec, so that its pid is the
# process that holds the lock.
(
    exec 9<"$dir/Vellora.dat"
    flock 9
    exec sleep 600
) &
holder=$!
started+=("$holder")
locked=
for _ in $(seq 300); do
    flock -n "$dir/Vellora.dat" true || { locked=1; break; }
    sleep 0.1
done
[[ -n $locked ]] || fail "held: the catalogue's lock was never taken"
start "$dir"
box=$(named "$pid" Error) || true
if [[ -z $box ]]; then
    fail "held: no box"
else
    if xdotool search --all --onlyvisible --pid "$pid" --name '^Vellora$' >/dev/null; then
        fail "held: a main window showed"
    fi
    grep -q "Vellora.dat is in use by another program" "$dir/stderr" || fail "held: no word on stderr"
    xdotool windowfocus --sync "$box" key Return
    ended "$pid"
    ((status == 0)) || fail "held: exit status $status"
fi
kill "$holder"
holds "$dir/Vellora.dat" 'Theirs\r\n' "held: the start's end"
[[ ! -e $dir/Vellora.dat.bak ]] || fail "held: a backup was made"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
