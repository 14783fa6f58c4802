#!/usr/bin/python3
# close-window.py WINDOW: asks an X window to close as a window manager does, with a WM_DELETE_WINDOW client
# message, so that no window manager needs to run. (xdotool's windowclose destroys the window instead, which a
# program sees as a lost window, not as a close request.)
import sys

from Xlib import X, display
from Xlib.protocol import event

screen = display.Display()
window = screen.create_resource_object("window", int(sys.argv[1], 0))
protocols = screen.intern_atom("WM_PROTOCOLS")
delete = screen.intern_atom("WM_DELETE_WINDOW")
request = event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
window.send_event(request, event_mask=X.NoEventMask)
screen.flush()
