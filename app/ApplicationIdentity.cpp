// SPDX-License-Identifier: GPL-3.0-or-later

#include "ApplicationIdentity.h"

#include "version/Version.h"

#include <QGuiApplication>

namespace vellora::app {

void identifyApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Vellora"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    // The entry's name without ".desktop"; the display name stays unset, so Qt adds nothing to the captions.
    QGuiApplication::setDesktopFileName(QStringLiteral("vellora"));
}

QString versionText()
{
    return QStringLiteral("Vellora ") + QString::fromLatin1(kVersion);
}

} // namespace vellora::app
