#include "FindBar.h"

#include "catalogue/Catalogue.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace vellora::app {

FindBar::FindBar(const Catalogue& catalogue, CurrentNode current, QWidget* parent)
    : QWidget(parent)
    , m_catalogue(catalogue)
    , m_current(std::move(current))
{
    setObjectName(QStringLiteral("FindBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* label = new QLabel(QStringLiteral("Find:"), this);
    FindText = new QLineEdit(this);
    FindText->setObjectName(QStringLiteral("FindText"));
    FindText->setClearButtonEnabled(true);
    label->setBuddy(FindText);
    FindNote = new QLabel(this);
    FindNote->setObjectName(QStringLiteral("FindNote"));
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("FindClose"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setText(QStringLiteral("\u00D7"));
    m_closeButton->setToolTip(QStringLiteral("Close (Esc)"));

    layout->addWidget(label);
    layout->addWidget(FindText, 1);
    layout->addWidget(FindNote, 1);
    layout->addWidget(m_closeButton);

    // Keys are taken from the line edit itself, before it acts on them: it would let Enter and Escape go on to
    // the window, where a default button or another shortcut might take them.
    FindText->installEventFilter(this);
    connect(FindText, &QLineEdit::textChanged, this, &FindBar::typed);
    connect(m_closeButton, &QToolButton::clicked, this, &FindBar::close);
    hide();
}

void FindBar::open()
{
    show();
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

void FindBar::close()
{
    if (isHidden())
        return;
    hide();
    emit closed();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FindText || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers & Qt::ShiftModifier)
            findPrevious();
        else
            findNext();
        return true;
    case Qt::Key_F3:
        if (modifiers & Qt::ShiftModifier)
            findPrevious();
        else
            findNext();
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void FindBar::typed(const QString& text)
{
    m_needle = NodeNeedle::fromUtf8(text.toStdString());
    if (text.isEmpty()) {
        FindNote->clear();
        return;
    }
    search(SearchDirection::Forward, SearchStart::AtNode);
}

void FindBar::search(SearchDirection direction, SearchStart from)
{
    if (FindText->text().isEmpty()) {
        FindNote->clear();
        return;
    }
    const SearchHit hit = findNode(m_catalogue, m_current ? m_current() : nullptr, m_needle, direction, from);
    if (!hit.node) {
        FindNote->setText(QStringLiteral("No match"));
        return;
    }
    if (hit.wrapped) {
        FindNote->setText(direction == SearchDirection::Forward
                ? QStringLiteral("Reached the end, continued from the top")
                : QStringLiteral("Reached the top, continued from the end"));
    } else {
        FindNote->clear();
    }
    emit nodeFound(hit.node);
}

} // namespace vellora::app
