#include "WindowManagerClose.h"

#include <QGuiApplication>

#if defined(VELLORA_WITH_XCB)
#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>
#endif

namespace vellora::app {

#if defined(VELLORA_WITH_XCB)

namespace {

// An atom the window manager uses exists by the time it sends it, so nothing is made on the server here.
xcb_atom_t existingAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

bool isWindowManagerClose(const QByteArray& eventType, const void* message)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32)
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    // One X connection serves the whole run.
    static const xcb_atom_t protocols = existingAtom(x11->connection(), "WM_PROTOCOLS");
    static const xcb_atom_t deleteWindow = existingAtom(x11->connection(), "WM_DELETE_WINDOW");
    return protocols != XCB_ATOM_NONE && client->type == protocols && client->data.data32[0] == deleteWindow;
}

#else

bool isWindowManagerClose(const QByteArray&, const void*)
{
    return false;
}

#endif

} // namespace vellora::app
