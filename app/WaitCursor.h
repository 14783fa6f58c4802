// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QWidget>

namespace vellora::app {

// The hourglass over a widget for a long operation; afterwards the default cursor, not whatever was there
// before, on every way out.
class WaitCursor
{
public:
    explicit WaitCursor(QWidget* widget)
        : m_widget(widget)
    {
        m_widget->setCursor(Qt::WaitCursor);
    }
    ~WaitCursor() { m_widget->unsetCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    QWidget* m_widget;
};

} // namespace vellora::app
