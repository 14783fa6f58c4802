// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace vellora::app {

// What the desktop knows the program by: the name, the version of the build, and the desktop entry
// (vellora.desktop), through which a desktop shows the installed icon and groups the windows. Call once, after
// the QApplication is made.
void identifyApplication();

// "Vellora" and the version, as the window shows it: the status bar's tooltip, which leaves the caption and the
// menus as they are.
QString versionText();

} // namespace vellora::app
