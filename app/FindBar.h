// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/NodeSearch.h"

#include <QToolBar>

#include <functional>

class QLabel;
class QLineEdit;

namespace vellora {
class Catalogue;
class CatalogueNode;
} // namespace vellora

namespace vellora::app {

// The bar under the tree that finds nodes by a part of their text, letter case ignored with the catalogue's own
// fold. Typing looks from the node shown (which may still match), Enter and F3 go on to the next, Shift+F3 back
// to the previous, both round the ends with a note; Escape closes the bar. The bar only says which node it
// found: showing it is the window's business. A tool bar, so that a main window keeps it under the tree without
// a container around its central widget; it is not listed among the window's bars to toggle.
class FindBar : public QToolBar
{
    Q_OBJECT

public:
    // The node the tree shows as current; none when nothing is.
    using CurrentNode = std::function<const CatalogueNode*()>;

    FindBar(const Catalogue& catalogue, CurrentNode current, QWidget* parent = nullptr);

    // Shows the bar with its text selected and the focus in it.
    void open();
    QString note() const;

public slots:
    void findNext();
    void findPrevious();
    void closeBar();

signals:
    // The bar was hidden and opens: a search begins.
    void opened();
    void nodeFound(vellora::CatalogueNode* node);
    // The text finds no node.
    void nothingFound();
    // The bar was closed; the focus should go back where the search came from.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search(SearchDirection direction, SearchStart from);
    void typed(const QString& text);

    const Catalogue& m_catalogue;
    CurrentNode m_current;
    NodeNeedle m_needle;
    QLineEdit* FindText = nullptr;
    QLabel* FindNote = nullptr;
};

} // namespace vellora::app
