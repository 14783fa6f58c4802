// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStyledItemDelegate>

namespace vellora::app {

// The tree's in-place editor. While it is open every key is the editor's: the window's Delete shortcuts (Del,
// Alt+Del, Ctrl+Del remove nodes) must not fire from under it. QLineEdit (Qt 6.4) claims plain Del for
// itself but neither Alt+Del nor Ctrl+Del, so the claim is made here for the Delete key with any modifiers.
// The editor has a frame, so that it stands out from the rows around it: Fusion and other styles draw the item
// editor without one (SH_ItemView_DrawDelegateFrame).
class TreeEditDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;
};

} // namespace vellora::app
