#!/usr/bin/env bash
# import-progress-path.sh VELLORA VELLORA-CLI: a large import in the built program in a real X server, as a
# person meets it: Add dir from the menu by keys and OK in the add-directory dialog, the progress dialog appears,
# and Cancel, a close of the main window or SIGTERM ends the import; the catalogue saved at the end holds a
# prefix of the import. Starts its own server (xvfb-run) and needs no window manager.
set -euo pipefail
if [[ -z ${VELLORA_IMPORT_PATH_X:-} ]]; then
    for tool in xvfb-run xdotool /usr/bin/python3; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
    done
    /usr/bin/python3 -c 'import Xlib' 2>/dev/null || { echo "skipped: python3-xlib is missing"; exit 77; }
    # Its own first display number: xvfb-run -a looks for a free one and takes it in two steps, so two real-X
    # tests started together from the same number could both pick it.
    exec env VELLORA_IMPORT_PATH_X=1 xvfb-run -a -n 130 -s '-screen 0 1024x768x24' "$0" "$@"
fi

vellora=$(realpath "$1")
cli=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan-suppressions.txt"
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
    [[ -s ${dir:-}/stderr ]] && sed 's/^/    stderr: /' "$dir/stderr" | tail -n 20
    return 0
}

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

# start DIR: starts the program copied into DIR, in the library (where the add-directory dialog opens); its pid
# in $pid.
start() {
    mkdir -p "$1"
    cp "$vellora" "$1/vellora"
    (cd "$lib" && exec "$1/vellora" 2>>"$1/stderr") &
    pid=$!
    started+=("$pid")
}

# named PID NAME: the program's visible window of that title, once it is shown.
named() {
    timeout 30 xdotool search --sync --all --onlyvisible --pid "$1" --name "^$2\$" | head -n 1
}

ended() {
    local tries=0
    while kill -0 "$1" 2>/dev/null; do
        tries=$((tries + 1))
        if ((tries > 600)); then
            fail "pid $1 did not end"
            kill -KILL "$1"
            break
        fi
        sleep 0.1
    done
    status=0
    wait "$1" || status=$?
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
        form2=$(timeout 5 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Add directory$' |
            head -n 1) && [[ -n $form2 ]] && break
        xdotool key Escape
    done
    [[ -n $form2 ]] || { fail "$2: no add-directory dialog"; return 1; }
    # OK by the mouse, so that a click lost on a busy machine can simply be made again. It lies in the dialog's
    # lower left, at the same fraction of the dialog's size whatever the font has made of that size.
    local WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$form2" | grep -E '^(WIDTH|HEIGHT)=')"
    for attempt in 1 2 3 4 5; do
        xdotool mousemove --window "$form2" $((WIDTH * 48 / 185)) $((HEIGHT * 228 / 246)) click 1
        progress=$(timeout 5 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Adding books$' |
            head -n 1) && [[ -n $progress ]] && break
    done
    [[ -n $progress ]] || { fail "$2: no progress dialog"; return 1; }
}

echo "== Cancel in the progress dialog stops the import; the window goes on and saves the books so far"
dir=$work/cancel
start "$dir"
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
start "$dir"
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
start "$dir"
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
