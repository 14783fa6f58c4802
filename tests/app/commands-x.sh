#!/usr/bin/env bash
# commands-x.sh VELLORA: the window's context menu, clipboard and Remove all in a real X server, as a person uses
# them with mouse and keyboard. Starts its own server (xvfb-run) and needs no window manager.
set -euo pipefail
if [[ -z ${VELLORA_COMMANDS_X:-} ]]; then
    for tool in xvfb-run xdotool xclip; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
    done
    # Its own first display number: xvfb-run -a looks for a free one and takes it in two steps, so two real-X
    # tests started together from the same number could both pick it.
    exec env VELLORA_COMMANDS_X=1 xvfb-run -a -n 120 -s '-screen 0 1024x768x24' "$0" "$@"
fi

vellora=$(realpath "$1")
export QT_QPA_PLATFORM=xcb
work=$(mktemp -d)
started=()
cleanup() {
    for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# start DIR: starts the program copied into DIR, beside the catalogue there; its pid in $pid, its window in $id.
start() {
    cp "$vellora" "$1/vellora"
    (cd / && exec "$1/vellora" 2>>"$1/stderr") &
    pid=$!
    started+=("$pid")
    id=$(timeout 30 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Vellora$' | head -n 1) || true
    [[ -n $id ]] && xdotool windowfocus --sync "$id"
}

# ended PID: SIGTERM saves as a close does; waits for the end.
ended() {
    kill -TERM "$1"
    local tries=0
    while kill -0 "$1" 2>/dev/null; do
        tries=$((tries + 1))
        ((tries > 300)) && { fail "pid $1 did not end"; kill -KILL "$1"; break; }
        sleep 0.1
    done
}

# box NAME: waits for a window of that caption.
box() {
    timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}

echo "== a right click on a node opens its menu; Copy name puts its text on the clipboard"
dir=$work/copy
mkdir -p "$dir"
# Every row holds the same name, so a click anywhere among the rows finds it, whatever the font's height.
for i in $(seq 40); do printf 'Same name\r\n'; done >"$dir/Vellora.dat"
start "$dir"
if [[ -z $id ]]; then
    fail "copy: no window"
else
    printf 'before' | xclip -selection clipboard
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove --window "$id" $((WIDTH / 2)) $((HEIGHT / 2)) click 3
    sleep 0.5
    # The menu's second item is Copy name.
    xdotool key Down Down Return
    sleep 0.5
    copied=$(timeout 5 xclip -selection clipboard -o || true)
    [[ $copied == "Same name" ]] || fail "copy: the clipboard holds '$copied'"
    ended "$pid"
fi

echo "== Ctrl+Del asks; the box answered by key: Escape keeps every book, Enter (Yes) removes them all"
dir=$work/remove
mkdir -p "$dir"
printf 'Author\r\n\tBook\r\n' >"$dir/Vellora.dat"
start "$dir"
if [[ -z $id ]]; then
    fail "remove: no window"
else
    xdotool key ctrl+Delete
    confirm=$(box Confirm) || true
    if [[ -z $confirm ]]; then
        fail "remove: no Confirm box"
    else
        xdotool windowfocus --sync "$confirm" key Escape
        sleep 0.5
        xdotool windowfocus --sync "$id" key ctrl+Delete
        confirm=$(box Confirm) || true
        if [[ -z $confirm ]]; then
            fail "remove: no box after Escape, so Escape removed the books"
        else
            xdotool windowfocus --sync "$confirm" key Return
            sleep 0.5
        fi
    fi
    ended "$pid"
    [[ -f $dir/Vellora.dat && ! -s $dir/Vellora.dat ]] || fail "remove: the catalogue holds $(od -c "$dir/Vellora.dat" | head -n 2)"
fi

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
