// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowManagerClose.h"

#include <QGuiApplication>

#if defined(VELLORA_WITH_XCB)
#include "X11Atom.h"

#include <xcb/xcb.h>
#endif

namespace vellora::app {

#if defined(VELLORA_WITH_XCB)

// Tells a close request from other native events by narrowing step by step: the event's kind, its
// X11 type, its format, then the two atoms. The order matters, since message may be cast only once
// eventType has named an xcb event, and the client message's fields mean something only after its
// type is checked.
bool isWindowManagerClose(const QByteArray& eventType, const void* message)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, as a window manager's is: 161 & 0x7f is
    // 33, XCB_CLIENT_MESSAGE.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32)
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    // One X connection serves the whole run.
    static const xcb_atom_t protocols = atomNamed(x11->connection(), "WM_PROTOCOLS");
    static const xcb_atom_t deleteWindow = atomNamed(x11->connection(), "WM_DELETE_WINDOW");
    return protocols != XCB_ATOM_NONE && client->type == protocols && client->data.data32[0] == deleteWindow;
}

#else

bool isWindowManagerClose(const QByteArray&, const void*)
{
    return false;
}

#endif

} // namespace vellora::app
