#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# open-member-x.sh VELLORA VELLORA-CLI: a book inside an archive, opened in the built program with Enter in a real X
# server the script starts itself, reaches the desktop's opener as a private copy of the member (0600, in a
# directory of the user's alone under $TMPDIR, named by the member's last name component), and the copy is gone
# once the window has closed. Without a desktop session Qt hands a URL to xdg-open; a stand-in for it, first on
# PATH, writes the URL and the copy's mode and contents down instead.
set -euo pipefail
x_first_display=150
x_tools=(/usr/bin/python3)
x_needs_xlib=1
source "$(dirname "$0")/x-session.sh"
cli=$(realpath "$2")

mkdir -p "$work/tmp" "$work/bin"
# An archive of one FB2 book whose member name climbs out of any directory it would be written to.
/usr/bin/python3 - "$work/lib.zip" <<'PY'
import sys, zipfile
book = ('<?xml version="1.0" encoding="utf-8"?><FictionBook><description><title-info><author><last-name>Бунин'
        '</last-name></author><book-title>Тёмные аллеи</book-title></title-info></description><body/></FictionBook>')
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("../../up/Тёмные аллеи.fb2", book)
PY
"$cli" add "$work/Vellora.dat" "$work/lib.zip"
cat >"$work/bin/xdg-open" <<SH
#!/bin/sh
path=\$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1][len("file://"):]))' "\$1")
{ printf '%s\n' "\$1"; stat -c '%a' "\$path" "\$(dirname "\$path")" | tr '\n' ' '; echo; cat "\$path" | md5sum; } >>"$work/opened"
SH
chmod +x "$work/bin/xdg-open"

cp "$vellora" "$work/vellora"
PATH="$work/bin:$PATH" TMPDIR="$work/tmp" XDG_CURRENT_DESKTOP='' DESKTOP_SESSION='' start "$work"
id=$(named "$pid" Vellora) || { echo "FAIL: no window"; tail -n 20 "$work/stderr"; exit 1; }
xdotool windowfocus --sync "$id"
# The author, opened, and the book under it: Enter opens it.
xdotool key --delay 100 Home Right Down Return
for _ in $(seq 1 100); do
    [[ -s $work/opened ]] && break
    sleep 0.1
done
[[ -s $work/opened ]] || fail "Enter on the book opened nothing"
copies=$(find "$work/tmp" -name 'vellora-books-*' -maxdepth 1)

/usr/bin/python3 - "$work" <<'PY' || failures=$((failures + 1))
import hashlib, os, sys, urllib.parse, zipfile
work = sys.argv[1]
lines = open(os.path.join(work, "opened"), encoding="utf-8").read().splitlines()
if len(lines) != 3:
    sys.exit(f"FAIL: recorded {lines!r}")
url, modes, digest = lines
path = urllib.parse.unquote(url[len("file://"):])
if not path.startswith(os.path.join(work, "tmp", "vellora-books-")) or os.path.basename(path) != "Тёмные аллеи.fb2":
    sys.exit(f"FAIL: the copy is {path!r}")
if modes.split() != ["600", "700"]:
    sys.exit(f"FAIL: the copy and its directory have the modes {modes!r}")
with zipfile.ZipFile(os.path.join(work, "lib.zip")) as archive:
    expected = hashlib.md5(archive.read("../../up/Тёмные аллеи.fb2")).hexdigest()
if digest.split()[0] != expected:
    sys.exit("FAIL: the copy is not the member")
if os.path.exists(os.path.join(work, "up")) or os.path.exists(os.path.join(os.path.dirname(work), "up")):
    sys.exit("FAIL: something was written where the member's name points")
print("opened", path)
PY

"$here/close-window.py" "$id"
ended "$pid"
((status == 0)) || fail "the window exited with $status"
[[ -n $copies && ! -e $copies ]] || fail "the copies are still there after the window closed: ${copies:-none made}"
exit $((failures > 0))
