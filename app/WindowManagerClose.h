// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

namespace vellora::app {

// Whether a native event, as a window's nativeEvent() receives it, is the window manager's request to close that
// window (X11: a WM_PROTOCOLS client message naming WM_DELETE_WINDOW). Qt drops such a request, without a close
// event, while a modal dialog blocks the window (QGuiApplicationPrivate::processCloseEvent); a window that must
// hear of it all the same looks here first. False on any other platform.
bool isWindowManagerClose(const QByteArray& eventType, const void* message);

} // namespace vellora::app
