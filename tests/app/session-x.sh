#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# session-x.sh VELLORA SESSION-MANAGER: the end of the desktop session in a real X server. The program runs as
# the client of a session manager of the test's own (vellora-test-session-manager), which ends the session as a
# desktop does at logout: it asks its client to save itself, then tells it to die. The catalogue is saved when
# the session asks, with the program still running, also while a modal dialog is open, and the program then ends
# with 0. Starts its own server (xvfb-run) and needs no window manager.
set -euo pipefail
x_first_display=160
x_fail_shows_stderr=1
source "$(dirname "$0")/x-session.sh"
session_manager=$(realpath "$2")

# holds FILE EXPECTED CASE: the file's bytes are exactly EXPECTED (printf format).
holds() {
    if ! cmp -s "$1" <(printf "$2"); then
        fail "$3: $1 holds $(od -c "$1" | head -n 3)"
    fi
}

# answer WHAT CASE: the session manager's next line is WHAT (60 s at most: a backstop, not a measure).
answer() {
    local line=
    read -r -t 60 -u "${SM[0]}" line || true
    [[ $line == "$1" ]] || { fail "$2: the session manager said '$line', not '$1'"; return 1; }
}

for dialog in none add-directory; do
    echo "== the end of the session ($dialog open) saves the catalogue, then the program ends with 0"
    dir=$work/session-$dialog
    mkdir -p "$dir"
    cp "$vellora" "$dir/vellora"
    # LF lines load; the save writes CR LF, so a save shows.
    printf 'Author\n\tBook\n' >"$dir/Vellora.dat"
    coproc SM { cd "$dir" && exec "$session_manager" "$dir/vellora" 2>>"$dir/stderr"; }
    manager=$SM_PID
    started+=("$manager")
    answer registered "$dialog" || continue
    pid=$(pgrep -P "$manager" | head -n 1)
    id=$(named "$pid" Vellora) || true
    if [[ -z $id ]]; then
        fail "$dialog: no window"
        continue
    fi
    if [[ $dialog == add-directory ]]; then
        opened=
        for attempt in 1 2 3 4 5; do
            xdotool windowfocus --sync "$id"
            xdotool key alt+a d
            opened=$(named "$pid" 'Add directory' 5) && [[ -n $opened ]] && break
            xdotool key Escape
        done
        [[ -n $opened ]] || fail "$dialog: no add-directory dialog"
    fi
    echo save >&"${SM[1]}"
    if answer saved "$dialog"; then
        holds "$dir/Vellora.dat" 'Author\r\n\tBook\r\n' "$dialog: the session's save"
        kill -0 "$pid" 2>/dev/null || fail "$dialog: the program ended before the session told it to"
    fi
    echo die >&"${SM[1]}"
    status=0
    wait "$manager" || status=$?
    ((status == 0)) || fail "$dialog: exit status $status"
    holds "$dir/Vellora.dat" 'Author\r\n\tBook\r\n' "$dialog: at the end"
done

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
