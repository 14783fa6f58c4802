// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#if defined(VELLORA_WITH_XCB)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace vellora::app {

// An existing atom by its name, or none: the window manager's own exist by the time it uses them, so nothing is made
// on the server to look one up.
inline xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace vellora::app
#endif
