#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# open-book-x.sh VELLORA: a double click on a book in the built program, in a real X server that the script starts
# itself, reaches the desktop's opener with the file URL of the book's exact bytes: in the run that added the book,
# and again after the window was closed and started anew, since the books' paths are kept beside the catalogue.
# Without a desktop session Qt hands a URL to xdg-open; a stand-in for it, first on PATH, writes the URL down
# instead.
set -euo pipefail
x_first_display=140
x_tools=(/usr/bin/python3)
x_needs_xlib=1
source "$(dirname "$0")/x-session.sh"

# Many books of one author, so that the middle of the tree is a book once the levels above them are open. Their
# names are not UTF-8 (0xE9) and hold a space and a "#".
mkdir -p "$work/books"
for n in $(seq 1 40); do
    printf 'Author One\r\nBook %d\r\n' "$n" >"$work/books/caf"$'\xE9'" #$n.txt"
done
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$work/opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

window() {
    id=$(named "$pid" Vellora) || true
    if [[ -z $id ]]; then
        echo "FAIL: no window"
        sed 's/^/    stderr: /' "$work/stderr" | tail -n 20
        exit 1
    fi
    xdotool windowfocus --sync "$id"
}

# The tree has the focus: its first node and the one under it opened with the Right key, whatever levels the
# recognition made of the books, then a double click on the row under the pointer. Waits for the opener's line.
double_click_a_book() {
    local before=$1
    xdotool key --delay 100 Home Right Down Right
    sleep 0.5
    xdotool mousemove --window "$id" 150 150 click --repeat 2 --delay 80 1
    for _ in $(seq 1 100); do
        (($(wc -l <"$work/opened" 2>/dev/null || echo 0) > before)) && break
        sleep 0.1
    done
}

# The first run adds the books with Add dir, its dialog opening on the current directory. The import is seen from
# its start to its end: the program runs under hold-threads.py, which holds the first thread the import makes, so
# the import's own thread is there and named before the test looks for its end.
if ! can_hold; then
    echo "skipped: this system lets no process trace its child ($hold_refused)"
    exit 77
fi
PATH="$work/bin:$PATH" XDG_CURRENT_DESKTOP='' DESKTOP_SESSION='' start_held "$work" "$work/books"
window
if ! hold "$work" vellora-import; then
    echo "FAIL: the holder did not take the hold"
    exit 1
fi
for _ in $(seq 1 20); do
    xdotool key alt+a d
    named "$pid" 'Add directory' 5 >/dev/null && break
    xdotool key Escape
done
xdotool key Return
# The import starts as the dialog closes and runs beside the window: the keys below wait for its end. The dialog's
# going says nothing of that (the import's thread is made after it, and names itself once it runs), its first
# thread held does.
if ! held "$work"; then
    echo "FAIL: no import started"
    exit 1
fi
released "$work"
imported "$pid"
xdotool windowfocus --sync "$id"
double_click_a_book 0
[[ -s $work/opened ]] || fail "the double click opened nothing in the run that added the book"

# Closed as a window manager closes it: the catalogue and its paths file are saved.
"$here/close-window.py" "$id"
ended "$tracer"
((status == 0)) || fail "the first run exited with $status"
[[ -s $work/Vellora.dat.paths ]] || fail "no paths file beside the catalogue"

# The next run loads them: the same double click opens the same book.
PATH="$work/bin:$PATH" XDG_CURRENT_DESKTOP='' DESKTOP_SESSION='' start "$work" "$work/books"
window
double_click_a_book 1

# Both lines name one of the books by its exact bytes, every byte that a URL would read percent-encoded, and the
# second names the book the first did.
/usr/bin/python3 - "$work" "$work/opened" <<'PY' || failures=$((failures + 1))
import os, re, sys, urllib.parse
work, record = sys.argv[1], sys.argv[2]
lines = open(record, "rb").read().decode("ascii").splitlines() if os.path.exists(record) else []
prefix = "file://" + urllib.parse.quote(os.fsencode(work) + b"/books/caf\xe9 #", safe="/")
if len(lines) != 2:
    sys.exit(f"FAIL: recorded {lines!r}, expected one line for each run")
for line in lines:
    if not re.fullmatch(re.escape(prefix) + r"[0-9]+\.txt", line):
        sys.exit(f"FAIL: recorded {line!r}, expected {prefix}N.txt")
    path = urllib.parse.unquote_to_bytes(line[len("file://"):])
    if not os.path.isfile(path):
        sys.exit(f"FAIL: the URL names no file: {path!r}")
if lines[0] != lines[1]:
    sys.exit(f"FAIL: the reopened window opened {lines[1]}, the first run {lines[0]}")
print("opened", lines[0], "in the run that added it and after a restart")
PY
kill -TERM "$pid"
ended "$pid"
((status == 0)) || fail "the second run exited with $status"
exit $((failures > 0))
