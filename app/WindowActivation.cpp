// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>

#if defined(VELLORA_WITH_XCB)
#include "X11Atom.h"

#include <xcb/xcb.h>
#endif

namespace vellora::app {

#if defined(VELLORA_WITH_XCB)

namespace {

// Whether the window manager says it takes _NET_ACTIVE_WINDOW (in _NET_SUPPORTED on the root window).
bool managerActivates(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t activeWindow)
{
    const xcb_atom_t supported = atomNamed(connection, "_NET_SUPPORTED");
    // With either name unknown to the server there is nothing to look for, and the caller turns to
    // the direct way.
    if (supported == XCB_ATOM_NONE || activeWindow == XCB_ATOM_NONE)
        return false;
    // The length counts 32-bit units, so this reads up to 4096 atoms, 16384 bytes.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // A property that is not set still gets a reply, but with format 0, so this check covers an
    // absent list as well as a failed request.
    if (!reply || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The value's length is in bytes: 40 bytes are 10 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i)
        if (atoms[i] == activeWindow)
            return true;
    return false;
}

// The root comes with the window's geometry, so it is that of the screen the window is on.
// XCB_WINDOW_NONE when the server gives no geometry, as for a window already gone.
xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window)
{
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    return geometry ? geometry->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

#endif

void activateOnRequest(QWidget* window)
{
    window->raise();
    window->activateWindow();
#if defined(VELLORA_WITH_XCB)
    // The offscreen platform answers for X11 too, without a connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // The handle is tested before winId(), which would otherwise create a native window for a
    // widget that has none yet.
    if (!connection || !window->windowHandle())
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = rootOf(connection, id);
    if (root == XCB_WINDOW_NONE)
        return;
    const xcb_atom_t activeWindow = atomNamed(connection, "_NET_ACTIVE_WINDOW");
    if (managerActivates(connection, root, activeWindow)) {
        xcb_client_message_event_t request = {};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = id;
        request.type = activeWindow;
        request.data.data32[0] = 2; // a tool acting for the person, as a task bar is
        request.data.data32[1] = XCB_CURRENT_TIME;
        request.data.data32[2] = XCB_WINDOW_NONE;
        // The message goes to the root, where a window manager listens with these two masks; the
        // window meant is named inside it. Exactly 32 bytes are sent, the size of the structure,
        // and the zeroed start leaves its unused fields 0.
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&request));
    } else {
        // Nobody is there to act on a message, so the window is stacked and focused directly.
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    }
    // These requests have no reply to wait for and would stay in xcb's buffer until something else
    // sent it.
    xcb_flush(connection);
#endif
}

} // namespace vellora::app
