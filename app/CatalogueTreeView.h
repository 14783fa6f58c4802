// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QElapsedTimer>
#include <QPalette>
#include <QTreeView>

#include <functional>

namespace vellora::app {

// The tree view over the catalogue. Its keyboard search goes over the shown nodes' 1251 bytes: Qt's own asks the
// model for every sibling group's decoded texts and then looks each hit up among all shown rows, which stalls
// for seconds over a large expanded catalogue. And it says when a person asks for a node to be opened.
//
// It draws the dotted lines between the nodes, at the root too, and the boxed expand buttons whatever the
// application's style (TreeLinesStyle). The selection shows only while it has the focus, unless told otherwise.
// Taking the focus it makes no row current by itself, so that the first Down selects the first row.
class CatalogueTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit CatalogueTreeView(QWidget* parent = nullptr);
    ~CatalogueTreeView() override;

    // Shows the selection also while the focus is elsewhere (in the find bar, whose hit it is).
    void setSelectionShownWithoutFocus(bool shown);

    // Asked before an in-place editor opens, by any gesture: false keeps it closed.
    void setEditAllowed(std::function<bool()> allowed) { m_editAllowed = std::move(allowed); }
    // An editor that is open stores its text and closes, as leaving it would.
    void commitOpenEdit();

    // Typed text goes to the first shown node from the current one on whose text begins with it, letter case
    // ignored with the catalogue's fold, round the end once; the rules for going on, restarting and repeating
    // a key are Qt's.
    void keyboardSearch(const QString& search) override;

signals:
    // A double click of the left button on a node, or Enter on the current one.
    void openRequested(const QModelIndex& index);

protected:
    // Where QTreeView would look for the parent among its laid-out rows one by one (a node that gets its first
    // children, or an expanded one), a layout is made due first, which it then leaves for once before the next
    // paint: an import gives a thousand groups their first book between two paints, each a search of a
    // hundred thousand rows, where one layout does for all.
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPalette m_focusedPalette;
    std::function<bool()> m_editAllowed;
    // The button of the double click being handled: only the left one opens.
    Qt::MouseButton m_doubleClickButton = Qt::NoButton;
    QString m_typed;
    QElapsedTimer m_typedAt;
};

} // namespace vellora::app
