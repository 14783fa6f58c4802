// SPDX-License-Identifier: GPL-3.0-or-later

#include "FindBar.h"

#include "catalogue/Catalogue.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace vellora::app {

// Builds a search bar and turns its keys and typing into searches of the catalogue. Each edit of
// the text renews the needle and searches from the current node, while Enter and F3 search on from
// beyond it. Every search goes through one method, which asks for the current node afresh, sets
// the note and reports the outcome by a signal. The bar keeps no position of its own, so a
// receiver must make the found node current for the next step to move on.
FindBar::FindBar(const Catalogue& catalogue, CurrentNode current, QWidget* parent)
    : QToolBar(parent)
    , m_catalogue(catalogue)
    , m_current(std::move(current))
{
    setObjectName(QStringLiteral("FindBar"));
    setWindowTitle(tr("Find"));
    setMovable(false);
    setFloatable(false);
    setAllowedAreas(Qt::BottomToolBarArea);
    toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::PreventContextMenu);

    auto* label = new QLabel(tr("Find:"), this);
    label->setContentsMargins(4, 0, 4, 0);
    FindText = new QLineEdit(this);
    FindText->setObjectName(QStringLiteral("FindText"));
    FindText->setClearButtonEnabled(true);
    FindText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label->setBuddy(FindText);
    FindNote = new QLabel(this);
    FindNote->setObjectName(QStringLiteral("FindNote"));
    FindNote->setContentsMargins(6, 0, 6, 0);
    FindNote->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    addWidget(label);
    addWidget(FindText);
    addWidget(FindNote);
    QAction* closeAction = addAction(QStringLiteral("\u00D7"), this, &FindBar::closeBar);
    closeAction->setObjectName(QStringLiteral("FindClose"));
    closeAction->setToolTip(tr("Close (Esc)"));

    // Keys are taken from the line edit itself, before it acts on them: it would let Enter and Escape go on to
    // the window, where a default button or another shortcut might take them.
    FindText->installEventFilter(this);
    connect(FindText, &QLineEdit::textChanged, this, &FindBar::typed);
    // An explicit hide keeps the bar from appearing along with its window, and makes isHidden,
    // which open and closeBar ask, tell the bar's own state.
    hide();
}

void FindBar::open()
{
    // Opening a bar already open only takes the focus and selects the text; opened is not sent
    // again, so one search has one beginning.
    if (isHidden()) {
        show();
        emit opened();
    }
    FindText->setFocus(Qt::ShortcutFocusReason);
    FindText->selectAll();
}

QString FindBar::note() const
{
    return FindNote->text();
}

void FindBar::findNext()
{
    search(SearchDirection::Forward, SearchStart::AfterNode);
}

void FindBar::findPrevious()
{
    search(SearchDirection::Backward, SearchStart::AfterNode);
}

void FindBar::closeBar()
{
    // A second close sends nothing, so closed is paired with an opening.
    if (isHidden())
        return;
    hide();
    emit closed();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FindText || event->type() != QEvent::KeyPress)
        return QToolBar::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers & Qt::ShiftModifier)
            findPrevious();
        else
            findNext();
        // True stops the key here, so the line edit does not act on it as well.
        return true;
    case Qt::Key_F3:
        if (modifiers & Qt::ShiftModifier)
            findPrevious();
        else
            findNext();
        return true;
    case Qt::Key_Escape:
        closeBar();
        return true;
    default:
        return QToolBar::eventFilter(watched, event);
    }
}

void FindBar::typed(const QString& text)
{
    // Renewed before the check for empty text, so that no needle of an earlier text stays behind.
    m_needle = NodeNeedle::fromUtf8(text.toStdString());
    if (text.isEmpty()) {
        FindNote->clear();
        return;
    }
    // If the current node is "Anna", typing "a", "an", "ann" stays on it; starting after the node
    // could jump to another match at each letter.
    search(SearchDirection::Forward, SearchStart::AtNode);
}

void FindBar::search(SearchDirection direction, SearchStart from)
{
    // The next and previous commands can come with no text; that counts as no search, so
    // nothingFound is not sent.
    if (FindText->text().isEmpty()) {
        FindNote->clear();
        return;
    }
    const SearchHit hit = findNode(m_catalogue, m_current ? m_current() : nullptr, m_needle, direction, from);
    if (!hit.node) {
        FindNote->setText(tr("No match"));
        emit nothingFound();
        return;
    }
    if (hit.wrapped) {
        FindNote->setText(direction == SearchDirection::Forward ? tr("Reached the end, continued from the top")
                                                                : tr("Reached the top, continued from the end"));
    } else {
        FindNote->clear();
    }
    // Sent last, so that a directly connected slot already finds the note of this search in place.
    emit nodeFound(hit.node);
}

} // namespace vellora::app
