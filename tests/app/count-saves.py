#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# count-saves.py DIRECTORY NAME: counts the saves that put a new NAME into DIRECTORY (a temporary file renamed
# over it shows as IN_MOVED_TO of NAME; a save written in place, the last resort, is not counted) until it is
# sent SIGTERM, then prints the count. Prints "ready" once the watch is in place, so that the caller starts what
# it watches only then.
import ctypes
import os
import select
import signal
import struct
import sys

IN_MOVED_TO = 0x80
IN_NONBLOCK = 0o4000

libc = ctypes.CDLL("libc.so.6", use_errno=True)
fd = libc.inotify_init1(IN_NONBLOCK)
if fd < 0 or libc.inotify_add_watch(fd, os.fsencode(sys.argv[1]), IN_MOVED_TO) < 0:
    sys.exit("count-saves: cannot watch " + sys.argv[1])
name = os.fsencode(sys.argv[2])
stop = False


def on_term(signum, frame):
    global stop
    stop = True


signal.signal(signal.SIGTERM, on_term)
print("ready", flush=True)
saves = 0


def drain():
    global saves
    while True:
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            return
        offset = 0
        while offset < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, offset)
            event_name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
            if event_name == name and mask & IN_MOVED_TO:
                saves += 1
            offset += 16 + length


while not stop:
    try:
        select.select([fd], [], [], 0.1)
    except InterruptedError:
        pass
    drain()
drain()
print(saves, flush=True)
