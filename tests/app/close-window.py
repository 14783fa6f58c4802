#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# close-window.py WINDOW: asks an X window to close as a window manager does, with a WM_DELETE_WINDOW client
# message, so that no window manager needs to run. (xdotool's windowclose destroys the window instead, which a
# program sees as a lost window, not as a close request.)
#
# The request is followed by a round trip before the script ends. The X server closes a connection that has hung
# up without reading what is still waiting on it, so a request only flushed, then left behind by an exit at once,
# is lost whenever the server polls after the exit: on a loaded machine the close then never reaches the program.
import sys

from Xlib import X, display
from Xlib.protocol import event

screen = display.Display()
window = screen.create_resource_object("window", int(sys.argv[1], 0))
protocols = screen.intern_atom("WM_PROTOCOLS")
delete = screen.intern_atom("WM_DELETE_WINDOW")
request = event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
window.send_event(request, event_mask=X.NoEventMask)
# The server answers the round trip only once it has carried out every request before it: the close is delivered.
screen.sync()
screen.close()
