#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# commands-x.sh VELLORA: the window's context menu, clipboard and Remove all in a real X server, as a person uses
# them with mouse and keyboard. Starts its own server (xvfb-run) and needs no window manager.
set -euo pipefail
x_first_display=120
x_tools=(xclip)
x_fail_shows_stderr=1
source "$(dirname "$0")/x-session.sh"

# show DIR: starts the program copied into DIR, beside the catalogue there; its pid in $pid, its window in $id.
show() {
    start "$1"
    id=$(named "$pid" Vellora) || true
    [[ -n $id ]] && xdotool windowfocus --sync "$id"
}

# stopped PID: SIGTERM saves as a close does; waits for the end.
stopped() {
    kill -TERM "$1"
    ended "$1"
}

# box NAME: waits for a window of that caption (30 s at most).
box() {
    timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}

# closed NAME: waits until no window of that caption shows (30 s at most).
closed() {
    local tries=0
    while xdotool search --onlyvisible --name "^$1\$" >/dev/null; do
        tries=$((tries + 1))
        ((tries < 300)) || return 1
        sleep 0.1
    done
}

# popped PID: waits until the program shows a window besides its main one, as a context menu is (30 s at most).
popped() {
    local tries=0
    while (($(xdotool search --all --onlyvisible --pid "$1" --name '.*' | wc -l) < 2)); do
        tries=$((tries + 1))
        ((tries < 300)) || return 1
        sleep 0.1
    done
}

# clipboard TEXT: waits until the clipboard holds TEXT (30 s at most); what it held last in $copied.
clipboard() {
    local until=$((SECONDS + 30))
    while true; do
        copied=$(timeout 5 xclip -selection clipboard -o 2>/dev/null || true)
        [[ $copied == "$1" ]] && return 0
        ((SECONDS < until)) || return 1
        sleep 0.1
    done
}

echo "== a right click on a node opens its menu; Copy name puts its text on the clipboard"
dir=$work/copy
mkdir -p "$dir"
# Every row holds the same name, so a click anywhere among the rows finds it, whatever the font's height.
for i in $(seq 40); do printf 'Same name\r\n'; done >"$dir/Vellora.dat"
show "$dir"
if [[ -z $id ]]; then
    fail "copy: no window"
else
    # xclip returns before the clipboard is its own: the copy it leaves running claims it only once it runs, which
    # on a busy machine can come after the program's copy, and would then win. The claim is seen before the click.
    printf 'before' | xclip -selection clipboard
    clipboard before || fail "copy: the clipboard never held 'before' (it holds '$copied')"
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove --window "$id" $((WIDTH / 2)) $((HEIGHT / 2)) click 3
    # The keys go to the menu only once it is there.
    popped "$pid" || fail "copy: no context menu"
    # The menu's second item is Copy name.
    xdotool key Down Down Return
    clipboard "Same name" || fail "copy: the clipboard holds '$copied'"
    stopped "$pid"
fi

echo "== Ctrl+Del asks; the box answered by key: Escape keeps every book, Enter (Yes) removes them all"
dir=$work/remove
mkdir -p "$dir"
printf 'Author\r\n\tBook\r\n' >"$dir/Vellora.dat"
show "$dir"
if [[ -z $id ]]; then
    fail "remove: no window"
else
    xdotool key ctrl+Delete
    confirm=$(box Confirm) || true
    if [[ -z $confirm ]]; then
        fail "remove: no Confirm box"
    else
        xdotool windowfocus --sync "$confirm" key Escape
        closed Confirm || fail "remove: Escape left the box"
        xdotool windowfocus --sync "$id" key ctrl+Delete
        confirm=$(box Confirm) || true
        if [[ -z $confirm ]]; then
            fail "remove: no box after Escape, so Escape removed the books"
        else
            xdotool windowfocus --sync "$confirm" key Return
            # The books go as the box does, before the program reads anything else.
            closed Confirm || fail "remove: Enter left the box"
        fi
    fi
    stopped "$pid"
    [[ -f $dir/Vellora.dat && ! -s $dir/Vellora.dat ]] || fail "remove: the catalogue holds $(od -c "$dir/Vellora.dat" | head -n 2)"
fi

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
