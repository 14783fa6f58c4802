// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLabel>

class QAbstractItemView;

namespace vellora::app {

// Over a tree view with no rows, in the middle of its empty area: how books are added (the two Add commands, as
// the menus name them, or a drop). Gone as soon as the tree has a row. It takes no mouse event and no drop, so
// the view's context menu and its drops work through it.
class EmptyTreeHint : public QLabel
{
    Q_OBJECT

public:
    // addFiles and addDir are the commands as the menus name them ("Add > Add file(s)").
    EmptyTreeHint(QAbstractItemView* view, const QString& addFiles, const QString& addDir);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QAbstractItemView* m_view;
    // Whether follow() last found the tree empty and showed the hint; so until it has looked once.
    bool m_shown = true;
};

} // namespace vellora::app
