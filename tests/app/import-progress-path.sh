#!/usr/bin/env bash
# import-progress-path.sh VELLORA VELLORA-CLI: a large import in the built program in a real X server, as a
# person meets it: Add dir from the menu by keys and OK in the add-directory dialog, the progress dialog appears,
# and Cancel, a close of the main window or SIGTERM ends the import; the catalogue saved at the end holds a
# prefix of the import. Starts its own server (xvfb-run) and needs no window manager.
set -euo pipefail
x_first_display=130
x_tools=(/usr/bin/python3)
x_needs_xlib=1
x_fail_shows_stderr=1
source "$(dirname "$0")/x-session.sh"
cli=$(realpath "$2")
ended_tries=600

# A library large enough that its import runs for seconds: 150,000 small books in one directory, so that the
# add-directory dialog's defaults (the directory it opens, *.txt, no recursion) take them all.
lib=$work/lib
/usr/bin/python3 - "$lib" <<'EOF'
import os, sys
root = sys.argv[1]
os.makedirs(root)
for b in range(150000):
    with open(os.path.join(root, "book%06d.txt" % b), "wb") as f:
        f.write(b"Author %d\r\nTitle %d\r\n" % (b % 997, b))
EOF
"$cli" add --mask '*.txt' "$work/complete.dat" "$lib" >/dev/null

# is_prefix FILE: FILE holds some, not all, of the books of the whole import, and its tree is what the import
# had built when it stopped: every node's children the first ones of that node's children in the whole tree.
is_prefix() {
    /usr/bin/python3 - "$1" "$work/complete.dat" <<'EOF'
import sys

def tree(path):
    root = (b"", [])
    stack = [root]
    with open(path, "rb") as f:
        for line in f.read().split(b"\r\n")[:-1]:
            depth = len(line) - len(line.lstrip(b"\t"))
            node = (line[depth:], [])
            del stack[depth + 1:]
            stack[-1][1].append(node)
            stack.append(node)
    return root

def books(node):
    return sum(books(child) if child[1] else 1 for child in node[1])

def prefix(part, whole):
    return len(part[1]) <= len(whole[1]) and all(
        a[0] == b[0] and prefix(a, b) for a, b in zip(part[1], whole[1]))

part, whole = tree(sys.argv[1]), tree(sys.argv[2])
print("saved %d of %d books" % (books(part), books(whole)))
sys.exit(0 if prefix(part, whole) and 0 < books(part) < books(whole) else 1)
EOF
}

# import_library ID CASE: Add dir from the menu by keys, then OK in the add-directory dialog, which opens the
# current directory. Leaves the progress dialog's window in $progress.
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
        xdotool mousemove --window "$form2" $((WIDTH * 48 / 185)) $((HEIGHT * 228 / 246)) click 1
        progress=$(named "$pid" 'Adding books' 5) && [[ -n $progress ]] && break
    done
    [[ -n $progress ]] || { fail "$2: no progress dialog"; return 1; }
}

echo "== Cancel in the progress dialog stops the import; the window goes on and saves the books so far"
dir=$work/cancel
start "$dir" "$lib"
id=$(named "$pid" Vellora) || true
if [[ -z $id ]]; then
    fail "cancel: no window"
elif import_library "$id" cancel; then
    # A click on Cancel, the dialog's one button, in its lower right corner; again if the click was lost. (A key
    # would go where the program last saw the focus, which on a busy machine may still be the main window.)
    # A machine busy with other tests (a sanitizer build, say) may take seconds to answer a click: each attempt
    # waits up to two seconds for the dialog to go before it clicks again.
    for attempt in $(seq 20); do
        WIDTH=0 HEIGHT=0
        eval "$(xdotool getwindowgeometry --shell "$progress" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')" || true
        xdotool mousemove --window "$progress" $((WIDTH - 25)) $((HEIGHT - 20)) click 1 2>/dev/null || true
        gone=0
        for wait in 1 2 3 4; do
            sleep 0.5
            xdotool search --all --onlyvisible --pid "$pid" --name '^Adding books$' >/dev/null || { gone=1; break; }
        done
        ((gone)) && break
    done
    if xdotool search --all --onlyvisible --pid "$pid" --name '^Adding books$' >/dev/null; then
        fail "cancel: the progress dialog stayed"
    fi
    kill -0 "$pid" 2>/dev/null || fail "cancel: the program ended"
    [[ -n $(named "$pid" Vellora) ]] || fail "cancel: the main window is gone"
    "$here/close-window.py" "$id"
    ended "$pid"
    ((status == 0)) || fail "cancel: exit status $status"
    is_prefix "$dir/Vellora.dat" || fail "cancel: the saved catalogue is not a prefix of the import"
fi

echo "== closing the main window during the import ends it and closes with the books so far saved"
dir=$work/close
start "$dir" "$lib"
id=$(named "$pid" Vellora) || true
if [[ -z $id ]]; then
    fail "close: no window"
elif import_library "$id" close; then
    "$here/close-window.py" "$id"
    ended "$pid"
    ((status == 0)) || fail "close: exit status $status"
    is_prefix "$dir/Vellora.dat" || fail "close: the saved catalogue is not a prefix of the import"
fi

echo "== SIGTERM during the import ends it and saves the books so far"
dir=$work/sigterm
start "$dir" "$lib"
id=$(named "$pid" Vellora) || true
if [[ -z $id ]]; then
    fail "sigterm: no window"
elif import_library "$id" sigterm; then
    kill -TERM "$pid"
    ended "$pid"
    ((status == 0)) || fail "sigterm: exit status $status"
    is_prefix "$dir/Vellora.dat" || fail "sigterm: the saved catalogue is not a prefix of the import"
fi

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
