#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# dialogs-x.sh VELLORA: the program's modal dialogs in a real X server, as a person meets them. A signal that
# comes while the add-directory dialog, a message box or the file dialog is open still saves the catalogue and
# ends the program with 0. The file dialog opens the directory the program was started in, never the one another
# Qt program visited last, and the program writes no settings file. Starts its own server (xvfb-run) and needs no
# window manager.
set -euo pipefail
x_first_display=150
x_fail_shows_stderr=1
source "$(dirname "$0")/x-session.sh"

# holds FILE EXPECTED CASE: the file's bytes are exactly EXPECTED (printf format).
holds() {
    if ! cmp -s "$1" <(printf "$2"); then
        fail "$3: $1 holds $(od -c "$1" | head -n 3)"
    fi
}

# opened KEYS TITLE: presses KEYS in the main window $id until a window of that title shows; its id in $dialog.
# The keys count only once the window knows it has the focus, which a loaded machine may take a while to tell
# it: they are pressed again (Escape closes a menu left open) until the dialog is there.
opened() {
    local attempt
    dialog=
    for attempt in 1 2 3 4 5; do
        xdotool windowfocus --sync "$id"
        xdotool key $1
        dialog=$(named "$pid" "$2" 5) && [[ -n $dialog ]] && return 0
        xdotool key Escape
    done
    return 1
}

# A person's own settings: another Qt program's file dialog history, naming a directory elsewhere.
config=$work/config
mkdir -p "$config" "$work/elsewhere"
printf 'Elsewhere Author\r\nElsewhere\r\n' >"$work/elsewhere/book.txt"
printf '[FileDialog]\nlastVisited=file://%s\nhistory=file://%s\n' "$work/elsewhere" "$work/elsewhere" \
    >"$config/QtProject.conf"
cp "$config/QtProject.conf" "$work/QtProject.conf.before"
export XDG_CONFIG_HOME=$config

# Each case: the keys that open the dialog, its title.
cases=(
    "add-directory|alt+a d|Add directory"
    "message-box|ctrl+Delete|Confirm"
    "file-dialog|alt+a f|Browse Files"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name keys title <<<"$entry"
    for signal in TERM INT HUP; do
        echo "== SIG$signal while the $name is open saves the catalogue and ends with 0"
        dir=$work/$name-$signal
        mkdir -p "$dir"
        # LF lines load; the save writes CR LF, so a save shows.
        printf 'Author\n\tBook\n' >"$dir/Vellora.dat"
        start "$dir" "$dir"
        id=$(named "$pid" Vellora) || true
        if [[ -z $id ]]; then
            fail "$name SIG$signal: no window"
            continue
        fi
        if ! opened "$keys" "$title"; then
            fail "$name SIG$signal: no $title"
            kill -KILL "$pid"
            continue
        fi
        kill "-$signal" "$pid"
        ended "$pid"
        ((status == 0)) || fail "$name SIG$signal: exit status $status"
        # The box was not answered: Remove all removed nothing.
        holds "$dir/Vellora.dat" 'Author\r\n\tBook\r\n' "$name SIG$signal"
    done
done

echo "== the file dialog opens the directory the program started in, and no Qt settings are read or written"
dir=$work/start-directory
mkdir -p "$dir/start"
printf 'Start Author\r\nStart\r\n' >"$dir/start/book.txt"
start "$dir" "$dir/start"
id=$(named "$pid" Vellora) || true
if [[ -z $id ]]; then
    fail "start directory: no window"
elif ! opened "alt+a f" "Browse Files"; then
    fail "start directory: no file dialog"
elif ! focused "$dir" fileNameEdit; then
    fail "start directory: the file dialog's name field never took the focus (last: $(tail -n 1 "$dir/focus" 2>/dev/null))"
else
    # A name alone is taken in the directory the dialog shows; typed once the name field has the focus, since a
    # dialog just shown (a slow build's) may not take keys yet.
    xdotool type --delay 10 "book.txt"
    xdotool key Return
    # Only the main window stays: neither the dialog nor its name completion list. A close sent while the dialog
    # is still up would be refused under it.
    tries=0
    while (($(xdotool search --all --onlyvisible --pid "$pid" --name '.*' | wc -l) > 1)); do
        tries=$((tries + 1))
        ((tries < 300)) || { fail "start directory: windows left on the screen after the dialog"; break; }
        sleep 0.1
    done
    # The close comes after the import, whenever it ends: a close during one waits for it.
    "$here/close-window.py" "$id"
    ended "$pid"
    ((status == 0)) || fail "start directory: exit status $status"
    grep -q 'Start Author' "$dir/Vellora.dat" || fail "start directory: the book of the start directory was not added"
    ! grep -q 'Elsewhere' "$dir/Vellora.dat" || fail "start directory: the dialog opened the other program's directory"
fi
cmp -s "$config/QtProject.conf" "$work/QtProject.conf.before" || fail "settings: QtProject.conf was written"
# The program's own settings file is the only one it writes, whole, with no temporary file left beside it.
others=$(find "$config" -mindepth 1 ! -name QtProject.conf ! -path "$config/vellora" ! -path "$config/vellora/settings")
[[ -z $others ]] || fail "settings: the program wrote $others"
grep -q '^title-encoding=dos$' "$config/vellora/settings" 2>/dev/null || fail "settings: the window's own were not kept"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
