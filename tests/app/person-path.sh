#!/usr/bin/env bash
# person-path.sh VELLORA: the built program in a real X server, as a person meets it. Starts its own server
# (xvfb-run) and needs no window manager. Each case copies the program into a directory of its own, since the
# catalogue lives beside the executable.
set -euo pipefail
if [[ -z ${VELLORA_PERSON_PATH_X:-} ]]; then
    for tool in xvfb-run xdotool /usr/bin/python3; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
    done
    /usr/bin/python3 -c 'import Xlib' 2>/dev/null || { echo "skipped: python3-xlib is missing"; exit 77; }
    exec env VELLORA_PERSON_PATH_X=1 xvfb-run -a -s '-screen 0 1024x768x24' "$0" "$@"
fi

vellora=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=xcb
# A sanitizer build reports leaks at exit; those of the system's libraries are not the program's.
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

# start DIR: starts the program copied into DIR; its pid in $pid.
start() {
    mkdir -p "$1"
    [[ -e $1/vellora ]] || cp "$vellora" "$1/vellora"
    (cd / && exec "$1/vellora" 2>>"$1/stderr") &
    pid=$!
    started+=("$pid")
}

# window PID: the program's main window, once it is shown.
window() {
    timeout 30 xdotool search --sync --all --onlyvisible --pid "$1" --name '^Vellora$' | head -n 1
}

# ended PID: waits for the program to end; its exit status in $status.
ended() {
    local tries=0
    while kill -0 "$1" 2>/dev/null; do
        tries=$((tries + 1))
        if ((tries > 300)); then
            fail "pid $1 did not end"
            kill -KILL "$1"
            break
        fi
        sleep 0.1
    done
    status=0
    wait "$1" || status=$?
}

# holds FILE EXPECTED CASE: the file's bytes are exactly EXPECTED (printf format).
holds() {
    if ! cmp -s "$1" <(printf "$2"); then
        fail "$3: $1 holds $(od -c "$1" | head -n 3)"
    fi
}

echo "== a book added through Add file(s) is there after a close and the next start"
dir=$work/add
mkdir -p "$dir/books"
printf 'Author One\r\nBook One\r\n' >"$dir/books/one.txt"
start "$dir"
id=$(window "$pid") || true
if [[ -z $id ]]; then
    fail "add: no window"
else
    xdotool mousemove --window "$id" 100 100
    # The keys count only once the window knows it has the focus, which a loaded machine may take a while to
    # tell it: ask again (Escape closes a menu left open) until the dialog shows.
    for attempt in 1 2 3 4 5; do
        xdotool windowfocus --sync "$id"
        xdotool key alt+a f
        timeout 5 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Browse Files$' >/dev/null && break
        xdotool key Escape
    done
    if ! xdotool search --all --onlyvisible --pid "$pid" --name '^Browse Files$' >/dev/null; then
        fail "add: no file dialog"
    else
        xdotool type --delay 10 "$dir/books/one.txt"
        xdotool key Return
        tries=0
        # Only the main window stays: neither the dialog nor its name completion list.
        while (($(xdotool search --all --onlyvisible --pid "$pid" --name '.*' | wc -l) > 1)); do
            tries=$((tries + 1))
            ((tries < 50)) || { fail "add: windows left on the screen after the dialog"; break; }
            sleep 0.1
        done
    fi
    "$here/close-window.py" "$id"
    ended "$pid"
    ((status == 0)) || fail "add: exit status $status"
    grep -q 'Book One' "$dir/Vellora.dat" || fail "add: the book was not saved"
    saved=$(cat "$dir/Vellora.dat")
    start "$dir"
    id=$(window "$pid") || true
    [[ -n $id ]] && "$here/close-window.py" "$id"
    ended "$pid"
    [[ $(cat "$dir/Vellora.dat") == "$saved" ]] || fail "add: the next start did not keep the book"
fi

echo "== a close request saves the catalogue beside the executable and ends with 0"
dir=$work/close
mkdir -p "$dir"
printf 'Author\n\tBook\n' >"$dir/Vellora.dat" # LF lines load; the save writes CR LF, so a save shows
start "$dir"
id=$(window "$pid") || true
if [[ -z $id ]]; then
    fail "close: no window"
else
    "$here/close-window.py" "$id"
    ended "$pid"
    ((status == 0)) || fail "close: exit status $status"
    holds "$dir/Vellora.dat" 'Author\r\n\tBook\r\n' close
fi

echo "== SIGTERM saves as a close does"
dir=$work/sigterm
mkdir -p "$dir"
printf 'Author\n\tBook\n' >"$dir/Vellora.dat"
start "$dir"
if [[ -z $(window "$pid") ]]; then
    fail "sigterm: no window"
else
    kill -TERM "$pid"
    ended "$pid"
    ((status == 0)) || fail "sigterm: exit status $status"
    holds "$dir/Vellora.dat" 'Author\r\n\tBook\r\n' sigterm
fi

echo "== SIGTERM during the close's save neither cuts it short nor saves twice over it"
dir=$work/sigterm-during-save
mkdir -p "$dir"
awk 'BEGIN { for (i = 0; i < 200000; i++) printf "Author %d\n\tBook %d\n", i, i }' >"$dir/Vellora.dat"
sed 's/$/\r/' "$dir/Vellora.dat" >"$work/expected"
start "$dir"
id=$(window "$pid") || true
if [[ -z $id ]]; then
    fail "sigterm during save: no window"
else
    "$here/close-window.py" "$id"
    sleep 0.02
    kill -TERM "$pid" 2>/dev/null || true
    ended "$pid"
    ((status == 0)) || fail "sigterm during save: exit status $status"
    cmp -s "$dir/Vellora.dat" "$work/expected" || fail "sigterm during save: the catalogue is not whole"
    [[ -z $(find "$dir" -name 'Vellora.dat.tmp*') ]] || fail "sigterm during save: a temporary file was left"
fi

echo "== a second copy beside a running one leaves the first one's catalogue alone"
dir=$work/second
mkdir -p "$dir"
printf 'First\n' >"$dir/Vellora.dat"
start "$dir"
first=$pid
firstWindow=$(window "$first") || true
start "$dir"
second=$pid
if [[ -z $firstWindow || -z $(window "$second") ]]; then
    fail "second: no windows"
else
    kill -TERM "$second"
    ended "$second"
    ((status == 0)) || fail "second: exit status $status"
    holds "$dir/Vellora.dat" 'First\n' "second copy's end"
    grep -q "Cannot save tree to file" "$dir/stderr" || fail "second: no word on stderr"
    "$here/close-window.py" "$firstWindow"
    ended "$first"
    holds "$dir/Vellora.dat" 'First\r\n' "first copy's close"
fi

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
