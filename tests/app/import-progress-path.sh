#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# import-progress-path.sh VELLORA VELLORA-CLI: an import in the built program in a real X server, as a person meets
# it: Add dir from the menu by keys and OK in the add-directory dialog, the progress dialog appears, and Cancel, a
# close of the main window or SIGTERM ends the import. The import is held at a known point while that happens:
# the program runs under hold-threads.py, which holds the threads the import makes before they run at all, so the
# import cannot end, whatever the machine's speed, before the test has acted; the window meanwhile goes on.
# Starts its own server (xvfb-run) and needs no window manager.
set -euo pipefail
x_first_display=130
x_tools=(/usr/bin/python3)
x_needs_xlib=1
x_fail_shows_stderr=1
source "$(dirname "$0")/x-session.sh"
cli=$(realpath "$2")

# The holder traces the program it runs; a system that lets no process trace its own child skips the test.
if ! can_hold; then
    echo "skipped: this system lets no process trace its child ($hold_refused)"
    exit 77
fi

# A library in one directory, so that the add-directory dialog's defaults (the directory it opens, *.txt, no
# recursion) take it all.
lib=$work/lib
mkdir -p "$lib"
for b in $(seq 300); do
    printf 'Author %d\r\nTitle %d\r\n' $((b % 37)) "$b" >"$lib/book$b.txt"
done

# import_library ID CASE: Add dir from the menu by keys, then OK in the add-directory dialog. Leaves the progress
# dialog's window in $progress.
import_library() {
    local id=$1 attempt form2=
    progress=
    xdotool mousemove --window "$id" 100 100
    # The keys count only once the window knows it has the focus: ask again until the dialog shows.
    for attempt in 1 2 3 4 5; do
        xdotool windowfocus --sync "$id"
        xdotool key alt+a d
        form2=$(named "$pid" 'Add directory' 5) && [[ -n $form2 ]] && break
        xdotool key Escape
    done
    [[ -n $form2 ]] || { fail "$2: no add-directory dialog"; return 1; }
    # OK by the mouse, so that a click lost on a busy machine can simply be made again. It lies in the dialog's
    # lower left, at the same fraction of the dialog's size whatever the font has made of that size.
    local WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$form2" | grep -E '^(WIDTH|HEIGHT)=')"
    for attempt in 1 2 3 4 5; do
        xdotool mousemove --window "$form2" $((WIDTH * 48 / 185)) $((WIDTH * 228 / 185)) click 1
        progress=$(named "$pid" 'Adding books' 5) && [[ -n $progress ]] && break
    done
    [[ -n $progress ]] || { fail "$2: no progress dialog"; return 1; }
}

# gone PID TITLE: waits until the program shows no window of that title (30 s at most). A window destroyed while
# it is looked at is gone as well (xdotool then stops at the X error).
gone() {
    local tries=0
    while xdotool search --all --onlyvisible --pid "$1" --name "^$2\$" >/dev/null 2>&1; do
        tries=$((tries + 1))
        ((tries < 300)) || return 1
        sleep 0.1
    done
}

# held_import DIR CASE: starts the program in DIR over the catalogue there, holds the import it is about to
# start and starts it by Add dir; the main window in $id, the progress dialog in $progress. The dialog shows
# while the import has not run a single file: the window goes on beside it.
held_import() {
    start_held "$1" "$lib" || return 1
    id=$(named "$pid" Vellora) || true
    [[ -n $id ]] || { fail "$2: no window"; return 1; }
    hold "$1" vellora-import || { fail "$2: the holder did not take the hold"; return 1; }
    import_library "$id" "$2" || return 1
    # The dialog shows after a delay of its own; the import's first thread may be made after that.
    held "$1" || { fail "$2: the import was not held"; return 1; }
}

# kept DIR CASE: the program has ended with 0, and its catalogue holds what it held before the import, rewritten
# by the save: the import ended before its first file, and the end came after it.
kept() {
    ended "$tracer"
    ((status == 0)) || fail "$2: exit status $status"
    cmp -s "$1/Vellora.dat" <(printf 'Kept\r\n\tBook\r\n') || fail "$2: the catalogue holds $(od -c "$1/Vellora.dat" | head -n 3)"
}

echo "== Cancel in the progress dialog stops the import; the window goes on, and its close saves"
dir=$work/cancel
mkdir -p "$dir"
printf 'Kept\n\tBook\n' >"$dir/Vellora.dat"
if held_import "$dir" cancel; then
    # A click on Cancel, the dialog's one button, in its lower right corner; again if the click was lost. (A key
    # would go where the program last saw the focus, which on a busy machine may still be the main window.)
    for attempt in $(seq 20); do
        WIDTH=0 HEIGHT=0
        eval "$(xdotool getwindowgeometry --shell "$progress" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')" || true
        xdotool mousemove --window "$progress" $((WIDTH - 25)) $((HEIGHT - 20)) click 1 2>/dev/null || true
        gone "$pid" 'Adding books' && break
    done
    xdotool search --all --onlyvisible --pid "$pid" --name '^Adding books$' >/dev/null && fail "cancel: the progress dialog stayed"
    released "$dir"
    kill -0 "$pid" 2>/dev/null || fail "cancel: the program ended"
    [[ -n $(named "$pid" Vellora) ]] || fail "cancel: the main window is gone"
    "$here/close-window.py" "$id"
    kept "$dir" cancel
fi

echo "== closing the main window during the import ends it, then closes the window and saves"
dir=$work/close
mkdir -p "$dir"
printf 'Kept\n\tBook\n' >"$dir/Vellora.dat"
if held_import "$dir" close; then
    # The close of the main window, under its modal progress dialog, as a window manager sends it.
    "$here/close-window.py" "$id"
    gone "$pid" 'Adding books' || fail "close: the close did not reach the window"
    # The import is held: the window waits for its end before it closes. It is there now or never was.
    xdotool search --all --onlyvisible --pid "$pid" --name '^Vellora$' >/dev/null \
        || fail "close: the window closed before the import had ended"
    released "$dir"
    kept "$dir" close
fi

echo "== SIGTERM during the import ends it, then saves and ends the program"
dir=$work/sigterm
mkdir -p "$dir"
printf 'Kept\n\tBook\n' >"$dir/Vellora.dat"
if held_import "$dir" sigterm; then
    kill -TERM "$pid"
    gone "$pid" 'Adding books' || fail "sigterm: the signal did not reach the window"
    kill -0 "$pid" 2>/dev/null || fail "sigterm: the program ended before the import had"
    released "$dir"
    kept "$dir" sigterm
fi

echo "== an import left to run saves, at the close, what vellora-cli add saves from the same directory"
dir=$work/whole
mkdir -p "$dir"
"$cli" add "$work/expected.dat" "$lib" >/dev/null
# Held until its dialog shows, the import then runs to its end, and its dialog goes with it.
if held_import "$dir" whole; then
    released "$dir"
    gone "$pid" 'Adding books' || fail "whole: the import did not end"
    "$here/close-window.py" "$id"
    ended "$tracer"
    ((status == 0)) || fail "whole: exit status $status"
    cmp -s "$dir/Vellora.dat" "$work/expected.dat" || fail "whole: the catalogue differs from vellora-cli's"
fi

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
