#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# hold-threads.py CONTROL PIDFILE -- PROGRAM [ARGS...]: runs PROGRAM under ptrace and holds, at their very start,
# the threads that one named thread of it makes: a test holds a window's import at a known point (the import's
# walk and reads made, none of them run a single instruction, so not one book has been read) while the window
# itself goes on, then lets it go. Every other thread runs as usual and every signal reaches the program as it
# would untraced.
#
# PIDFILE receives the program's pid once it runs. CONTROL is a FIFO the test writes lines to:
#   hold NAME  from now on, each thread made by a thread named NAME is held as it starts; "holding" is written to
#              PIDFILE.holding once this is in force (a test waits for it before it makes the program start such a
#              thread), "held" to PIDFILE.held at the first thread held
#   release    the held threads go on, and the program is left alone from then on (detached: nothing traces its
#              end, so a sanitizer's leak check at its exit works as usual)
# Ends with the program's exit status (128 + N after signal N). Linux only.
import ctypes
import os
import select
import signal
import sys

PTRACE_CONT = 7
PTRACE_DETACH = 17
PTRACE_GETEVENTMSG = 0x4201
PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207
PTRACE_O_TRACECLONE = 0x8
PTRACE_O_EXITKILL = 0x100000
PTRACE_EVENT_CLONE = 3
PTRACE_EVENT_STOP = 128
WALL = 0x40000000

libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.restype = ctypes.c_long
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]


def ptrace(request, tid, addr=0, data=0):
    if libc.ptrace(request, tid, ctypes.c_void_p(addr), ctypes.c_void_p(data)) == -1:
        error = ctypes.get_errno()
        # A thread that has just ended can no longer be told anything; that is no failure.
        if error != 3:  # ESRCH
            raise OSError(error, f"ptrace {request:#x} {tid}: {os.strerror(error)}")


def main():
    control_path, pid_path = sys.argv[1], sys.argv[2]
    program = sys.argv[4:] if sys.argv[3] == "--" else sys.argv[3:]
    child = os.fork()
    if child == 0:
        # Stopped until the parent has seized it, so that no thread exists unseen.
        os.kill(os.getpid(), signal.SIGSTOP)
        try:
            os.execv(program[0], program)
        finally:
            os._exit(127)
    os.waitpid(child, os.WUNTRACED)
    ptrace(PTRACE_SEIZE, child, 0, PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL)
    os.kill(child, signal.SIGCONT)
    with open(pid_path + ".tmp", "w") as f:
        f.write(f"{child}\n")
    os.rename(pid_path + ".tmp", pid_path)

    control = os.open(control_path, os.O_RDWR | os.O_NONBLOCK)
    pending = b""
    traced = {child}
    seen = {child}  # threads whose first stop has been seen
    held = []
    holding = None  # the name of the thread whose new threads are held
    # New threads by whether they are to be held, known from their maker's clone event, and the new threads
    # whose first stop came before it, waiting for it.
    decided = {}
    undecided = set()
    detaching = False
    status_code = None

    def detach(tid):
        ptrace(PTRACE_DETACH, tid)
        traced.discard(tid)

    def thread_name(tid):
        try:
            with open(f"/proc/{child}/task/{tid}/comm") as f:
                return f.read().strip()
        except OSError:
            return ""

    def started(tid, hold):
        if detaching:
            detach(tid)
        elif hold:
            held.append(tid)
            if len(held) == 1:
                with open(pid_path + ".held", "w") as f:
                    f.write("held\n")
        else:
            ptrace(PTRACE_CONT, tid)

    while status_code is None:
        readable, _, _ = select.select([control], [], [], 0.005)
        if readable:
            pending += os.read(control, 4096)
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                command = line.strip().decode()
                if command.startswith("hold "):
                    holding = command[len("hold "):]
                    with open(pid_path + ".holding.tmp", "w") as f:
                        f.write("holding\n")
                    os.rename(pid_path + ".holding.tmp", pid_path + ".holding")
                elif command == "release":
                    holding = None
                    detaching = True
                    for tid in held + list(undecided):
                        detach(tid)
                    held.clear()
                    undecided.clear()
                    # The threads that run are stopped for a moment each, to be let go of.
                    for tid in list(traced):
                        ptrace(PTRACE_INTERRUPT, tid)
        while True:
            try:
                tid, status = os.waitpid(-1, os.WNOHANG | WALL)
            except ChildProcessError:
                status_code = status_code if status_code is not None else 1
                break
            if tid == 0:
                break
            if os.WIFEXITED(status) or os.WIFSIGNALED(status):
                traced.discard(tid)
                if tid == child:
                    status_code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)
                continue
            if not os.WIFSTOPPED(status):
                continue
            stop_signal = os.WSTOPSIG(status)
            event = status >> 16
            if event == PTRACE_EVENT_CLONE:
                message = ctypes.c_ulong()
                ptrace(PTRACE_GETEVENTMSG, tid, 0, ctypes.addressof(message))
                made = message.value
                traced.add(made)
                hold = holding is not None and thread_name(tid) == holding
                if made in undecided:
                    undecided.discard(made)
                    started(made, hold)
                else:
                    decided[made] = hold
                ptrace(PTRACE_CONT, tid)
                continue
            if event == PTRACE_EVENT_STOP:
                first = tid not in seen
                seen.add(tid)
                traced.add(tid)
                if not first:
                    started(tid, False)
                elif tid in decided:
                    started(tid, decided.pop(tid))
                else:
                    undecided.add(tid)
                continue
            # A signal on its way to the thread: delivered as it is.
            if detaching:
                ptrace(PTRACE_DETACH, tid, 0, stop_signal)
                traced.discard(tid)
            else:
                ptrace(PTRACE_CONT, tid, 0, stop_signal)
        if status_code is None and detaching and not traced:
            # Nothing is traced any more: the program's end is waited for as any child's (unless the loop above
            # has just reaped it, as when a signal ended it while it was traced).
            _, status = os.waitpid(child, 0)
            status_code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)
    return status_code


sys.exit(main())
