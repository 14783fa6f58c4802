// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace vellora::test {

// The dialog is a window of its own; a test finds it by name as a person finds it on the screen.
inline QDialog* progressDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("ImportProgress"))
            return qobject_cast<QDialog*>(widget);
    }
    return nullptr;
}

} // namespace vellora::test
