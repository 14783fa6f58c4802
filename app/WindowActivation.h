// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QWidget;

namespace vellora::app {

// Raises window and gives it the focus because the person asked for it from elsewhere (a second start of the
// program), not because the program wants attention. Qt's activateWindow asks with the time of the last event
// this program saw, which the X server and window managers take for a window stealing the focus and refuse once
// the person has worked in another window since. On X11 the request is made as a tool acting for the person does:
// through the window manager (_NET_ACTIVE_WINDOW, source 2) when there is one, directly without one.
void activateOnRequest(QWidget* window);

} // namespace vellora::app
