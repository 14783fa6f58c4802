// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProxyStyle>

namespace vellora::app {

// The catalogue tree's branches as the classic tree view draws them, whatever the application's style: dotted
// lines from each node to its siblings and to its parent's line, at the root too, and a small box with a plus or
// a minus for a node with children. Fusion and most other Qt styles draw only an arrow there. Everything else is
// the application's style.
class TreeLinesStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // The base is the application's style; parent owns this one.
    explicit TreeLinesStyle(QObject* parent = nullptr);

    void drawPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;
};

} // namespace vellora::app
