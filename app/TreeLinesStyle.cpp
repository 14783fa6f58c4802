// SPDX-License-Identifier: GPL-3.0-or-later

#include "TreeLinesStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace vellora::app {

namespace {

// Dots on every other pixel, counted from the start of the row's own rectangle so that each row draws them alike.
void dotsAcross(QPainter& painter, int fromX, int toX, int y, int originX)
{
    for (int x = fromX + ((fromX - originX) & 1); x <= toX; x += 2)
        painter.drawPoint(x, y);
}

void dotsDown(QPainter& painter, int x, int fromY, int toY, int originY)
{
    for (int y = fromY + ((fromY - originY) & 1); y <= toY; y += 2)
        painter.drawPoint(x, y);
}

} // namespace

// A style of the application's kind of its own: a proxy owns its base, and the application's must stay the
// application's.
TreeLinesStyle::TreeLinesStyle(QObject* parent)
    : QProxyStyle(QApplication::style()->name())
{
    setParent(parent);
}

void TreeLinesStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element != PE_IndicatorBranch) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QRect area = option->rect;
    const int midX = area.left() + area.width() / 2;
    const int midY = area.top() + area.height() / 2;
    const QColor line = option->palette.color(QPalette::Dark);
    painter->save();
    painter->setPen(line);
    // The view says, column by column, what passes through: the node itself (State_Item) meets its level's line,
    // which goes on down when a sibling follows (State_Sibling); a column of an ancestor with siblings still to
    // come carries that ancestor's line straight through.
    const QStyle::State state = option->state;
    if (state & State_Item)
        dotsAcross(*painter, midX, area.right(), midY, area.left());
    if (state & (State_Item | State_Sibling))
        dotsDown(*painter, midX, area.top(), midY, area.top());
    if (state & State_Sibling)
        dotsDown(*painter, midX, midY, area.bottom(), area.top());
    if (state & State_Children) {
        // Nine pixels, as the classic box; an odd size so that the plus and minus sit in its middle.
        const QRect box(midX - 4, midY - 4, 9, 9);
        painter->fillRect(box, option->palette.brush(QPalette::Base));
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->setPen(option->palette.color(QPalette::Text));
        painter->drawLine(box.left() + 2, midY, box.right() - 2, midY);
        if (!(state & State_Open))
            painter->drawLine(midX, box.top() + 2, midX, box.bottom() - 2);
    }
    painter->restore();
}

} // namespace vellora::app
