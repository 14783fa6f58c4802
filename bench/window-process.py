#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# window-process.py VELLORA CATALOGUE: the real program beside a copy of CATALOGUE (and of its paths file
# CATALOGUE.paths, when there is one), in a fresh process, as a person starts and closes it: from exec to its
# window mapped, its resident size then, and from a close request (WM_DELETE_WINDOW, as a window manager sends
# it) to the window gone (the save included) and to the process's exit. Needs DISPLAY.
import os
import shutil
import subprocess
import sys
import tempfile
import time

from Xlib import X, display
from Xlib.protocol import event


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def mapped_window(screen, pid, pid_atom):
    pending = [screen.screen().root]
    while pending:
        window = pending.pop()
        try:
            owner = window.get_full_property(pid_atom, X.AnyPropertyType)
            if owner and owner.value[0] == pid and window.get_wm_name() == "Vellora":
                if window.get_attributes().map_state == X.IsViewable:
                    return window
            pending.extend(window.query_tree().children)
        except Exception:
            pass
    return None


def main():
    vellora, catalogue = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="vellora-window-process-")
    try:
        shutil.copy(vellora, os.path.join(work, "vellora"))
        shutil.copy(catalogue, os.path.join(work, "Vellora.dat"))
        if os.path.exists(catalogue + ".paths"):
            shutil.copy(catalogue + ".paths", os.path.join(work, "Vellora.dat.paths"))
        screen = display.Display()
        pid_atom = screen.intern_atom("_NET_WM_PID")
        start = time.monotonic()
        process = subprocess.Popen([os.path.join(work, "vellora")], cwd="/", stderr=subprocess.DEVNULL)
        window = None
        while window is None and process.poll() is None:
            window = mapped_window(screen, process.pid, pid_atom)
            if window is None:
                time.sleep(0.002)
        shown = time.monotonic() - start
        if window is None:
            print("vellora ended before its window was shown", file=sys.stderr)
            return 1
        time.sleep(0.5)
        resident = resident_mib(process.pid)
        protocols = screen.intern_atom("WM_PROTOCOLS")
        delete = screen.intern_atom("WM_DELETE_WINDOW")
        request = event.ClientMessage(
            window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        start = time.monotonic()
        window.send_event(request, event_mask=X.NoEventMask)
        screen.flush()
        # The window goes once the save is done; the process then frees what it held before it exits.
        gone = None
        while gone is None and process.poll() is None:
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    gone = time.monotonic() - start
            except Exception:
                gone = time.monotonic() - start
            if gone is None:
                time.sleep(0.002)
        status = process.wait()
        ended = time.monotonic() - start
        if gone is None:
            gone = ended
        print(f"{'program: exec to window shown':<60} {shown:8.3f} s")
        print(f"{'program: resident size, catalogue shown':<60} {resident:8.1f} MiB  (goal < 100 MiB)")
        print(f"{'program: close request to window gone (the save included)':<60} {gone:8.3f} s")
        print(f"{'program: close request to exit':<60} {ended:8.3f} s")
        print(f"{'program: exit status':<60} {status:8d}")
        saved = os.path.getsize(os.path.join(work, "Vellora.dat"))
        print(f"{'program: catalogue bytes after the close':<60} {saved:8d}")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


sys.exit(main())
