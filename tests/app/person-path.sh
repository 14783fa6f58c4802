#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# person-path.sh VELLORA: the built program in a real X server, as a person meets it. Starts its own server
# (xvfb-run) and needs no window manager. Each case copies the program into a directory of its own, since the
# catalogue lives beside the executable.
set -euo pipefail
x_tools=(/usr/bin/python3)
x_needs_xlib=1
x_fail_shows_stderr=1
source "$(dirname "$0")/x-session.sh"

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
id=$(named "$pid" Vellora) || true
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
    elif ! focused "$dir" fileNameEdit; then
        fail "add: the file dialog's name field never took the focus"
    else
        # Typed once the name field has the focus: a dialog just shown (a slow build's) may not take keys yet.
        xdotool type --delay 10 "$dir/books/one.txt"
        xdotool key Return
        tries=0
        # Only the main window stays: neither the dialog nor its name completion list.
        while (($(xdotool search --all --onlyvisible --pid "$pid" --name '.*' | wc -l) > 1)); do
            tries=$((tries + 1))
            ((tries < 300)) || { fail "add: windows left on the screen after the dialog"; break; }
            sleep 0.1
        done
    fi
    "$here/close-window.py" "$id"
    ended "$pid"
    ((status == 0)) || fail "add: exit status $status"
    grep -q 'Book One' "$dir/Vellora.dat" || fail "add: the book was not saved"
    saved=$(cat "$dir/Vellora.dat")
    start "$dir"
    id=$(named "$pid" Vellora) || true
    [[ -n $id ]] && "$here/close-window.py" "$id"
    ended "$pid"
    [[ $(cat "$dir/Vellora.dat") == "$saved" ]] || fail "add: the next start did not keep the book"
fi

echo "== a close request saves the catalogue beside the executable and ends with 0"
dir=$work/close
mkdir -p "$dir"
printf 'Author\n\tBook\n' >"$dir/Vellora.dat" # LF lines load; the save writes CR LF, so a save shows
start "$dir"
id=$(named "$pid" Vellora) || true
if [[ -z $id ]]; then
    fail "close: no window"
else
    "$here/close-window.py" "$id"
    ended "$pid"
    ((status == 0)) || fail "close: exit status $status"
    holds "$dir/Vellora.dat" 'Author\r\n\tBook\r\n' close
fi

# watch DIR: counts the saves of DIR/Vellora.dat from now on, until counted (the watch in place within 30 s).
watch() {
    "$here/count-saves.py" "$1" Vellora.dat >"$1/saves" &
    watcher=$!
    started+=("$watcher")
    local tries=0
    until [[ -s $1/saves ]]; do
        tries=$((tries + 1))
        ((tries < 600)) || { fail "cannot watch $1"; break; }
        sleep 0.05
    done
}

# counted DIR CASE: stops the watch of DIR; the number of saves it saw in $saves.
counted() {
    kill -TERM "$watcher" 2>/dev/null || true
    wait "$watcher" || true
    saves=$(tail -n 1 "$1/saves")
}

# tidy DIR CASE: no temporary file of a save is left in DIR.
tidy() {
    [[ -z $(find "$1" -name 'Vellora.dat.tmp-*') ]] || fail "$2: a temporary file was left"
}

for signal in INT TERM HUP; do
    echo "== SIG$signal while idle saves what the tree holds, once"
    dir=$work/idle-$signal
    mkdir -p "$dir"
    printf 'Author\n\tBook\n' >"$dir/Vellora.dat" # LF lines load; the save writes CR LF, so a save shows
    start "$dir"
    if [[ -z $(named "$pid" Vellora) ]]; then
        fail "SIG$signal idle: no window"
    else
        watch "$dir"
        kill "-$signal" "$pid"
        ended "$pid"
        counted "$dir"
        ((status == 0)) || fail "SIG$signal idle: exit status $status"
        holds "$dir/Vellora.dat" 'Author\r\n\tBook\r\n' "SIG$signal idle"
        [[ $saves == 1 ]] || fail "SIG$signal idle: saved $saves times"
        tidy "$dir" "SIG$signal idle"
    fi
done

# A signal that comes while a save is under way. The catalogue is large enough that the save formats its text in
# parts on the pool's workers beside the GUI thread; the load left only a worker or two idle, so the save starts
# more from the GUI thread. Under hold-threads.py those never run, so the GUI thread formats every part itself and
# then waits for them, inside the save, with its text made and nothing written. The signal is sent there, and only
# then are the workers let go. (With fewer than four processors the save may want no more workers than the load
# left idle: nothing to hold.)
awk 'BEGIN { for (i = 0; i < 200000; i++) printf "Author %d\n\tBook %d\n", i, i }' >"$work/big"
sed 's/$/\r/' "$work/big" >"$work/expected"
processors=$(/usr/bin/python3 -c 'import os; print(len(os.sched_getaffinity(0)))')
if ! can_hold; then
    echo "== skipped: a signal during a save (this system lets no process trace its child: $hold_refused)"
elif ((processors < 4)); then
    echo "== skipped: a signal during a save ($processors processors: the save may start no worker to hold)"
else
    for signal in INT TERM HUP; do
        for during in close signal; do
            echo "== SIG$signal during the save of a $during neither cuts it short nor saves twice"
            what="SIG$signal during $during"
            dir=$work/during-$during-$signal
            mkdir -p "$dir"
            cp "$work/big" "$dir/Vellora.dat"
            start_held "$dir" || continue
            id=$(named "$pid" Vellora) || true
            if [[ -z $id ]]; then
                fail "$what: no window"
                continue
            fi
            watch "$dir"
            hold "$dir" vellora || fail "$what: the holder did not take the hold"
            if [[ $during == close ]]; then
                "$here/close-window.py" "$id"
            else
                kill "-$signal" "$pid"
            fi
            if held "$dir"; then
                # The save waits for its helpers: the program runs, and the file is still the one it loaded.
                kill -0 "$pid" 2>/dev/null || fail "$what: the program ended before its save did"
                cmp -s "$dir/Vellora.dat" "$work/big" || fail "$what: the save ended while it was held"
                kill "-$signal" "$pid"
            else
                fail "$what: the save was not held"
            fi
            released "$dir"
            ended "$tracer"
            counted "$dir"
            ((status == 0)) || fail "$what: exit status $status"
            cmp -s "$dir/Vellora.dat" "$work/expected" || fail "$what: the catalogue is not whole"
            [[ $saves == 1 ]] || fail "$what: saved $saves times"
            tidy "$dir" "$what"
        done
    done
fi

echo "== a catalogue with lines after a NUL is kept as a backup before the close replaces it"
dir=$work/nul
mkdir -p "$dir"
printf 'A\r\n\tB\0x\r\n\tC\r\n' >"$dir/Vellora.dat"
start "$dir"
id=$(named "$pid" Vellora) || true
if [[ -z $id ]]; then
    fail "nul: no window"
else
    "$here/close-window.py" "$id"
    ended "$pid"
    ((status == 0)) || fail "nul: exit status $status"
    holds "$dir/Vellora.dat" 'A\r\n\tB\r\n' "nul: the close"
    holds "$dir/Vellora.dat.bak" 'A\r\n\tB\0x\r\n\tC\r\n' "nul: the backup"
    tidy "$dir" nul
fi

echo "== a FIFO or a device as the catalogue neither hangs the start nor is replaced"
kinds=(fifo link-to-zero)
# Only root may make a device node, and a container may not let even root.
if mknod "$work/probe-device" c 1 3 2>/dev/null; then
    rm -f "$work/probe-device"
    kinds+=(device)
fi
for kind in "${kinds[@]}"; do
    dir=$work/not-a-file-$kind
    mkdir -p "$dir"
    case $kind in
    fifo) mkfifo "$dir/Vellora.dat" ;;
    link-to-zero) ln -s /dev/zero "$dir/Vellora.dat" ;;
    device) mknod "$dir/Vellora.dat" c 1 3 ;;
    esac
    start "$dir"
    if [[ -z $(named "$pid" Vellora) ]]; then
        fail "$kind: no window (the start hung?)"
        continue
    fi
    kill -TERM "$pid"
    ended "$pid"
    ((status == 0)) || fail "$kind: exit status $status"
    case $kind in
    fifo) [[ -p $dir/Vellora.dat ]] || fail "$kind: no longer a FIFO" ;;
    link-to-zero) [[ -L $dir/Vellora.dat && $(readlink "$dir/Vellora.dat") == /dev/zero ]] || fail "$kind: replaced" ;;
    device) [[ -c $dir/Vellora.dat ]] || fail "$kind: no longer a device" ;;
    esac
    [[ -c /dev/zero ]] || fail "$kind: /dev/zero was replaced"
    grep -q "Cannot save tree to file" "$dir/stderr" || fail "$kind: no word on stderr"
    [[ ! -e $dir/Vellora.dat.bak ]] || fail "$kind: a backup was made of it"
    tidy "$dir" "$kind"
done

echo "== a second copy beside a running one hands over to it and ends, leaving the first one's catalogue alone"
dir=$work/second
mkdir -p "$dir"
printf 'First\n' >"$dir/Vellora.dat"
start "$dir"
first=$pid
firstWindow=$(named "$first" Vellora) || true
if [[ -z $firstWindow ]]; then
    fail "second: no window"
else
    # second-start-x.sh tests where the focus goes; here, that the second copy ends by itself and saves nothing.
    start "$dir"
    ended "$pid"
    ((status == 0)) || fail "second: exit status $status"
    holds "$dir/Vellora.dat" 'First\n' "second copy's end"
    "$here/close-window.py" "$firstWindow"
    ended "$first"
    holds "$dir/Vellora.dat" 'First\r\n' "first copy's close"
fi

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
