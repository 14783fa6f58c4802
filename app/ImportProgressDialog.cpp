// SPDX-License-Identifier: GPL-3.0-or-later

#include "ImportProgressDialog.h"

#include "FileNameBytes.h"
#include "ImportRun.h"
#include "StatusMessages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vellora::app {

namespace {

std::chrono::milliseconds s_showAfter {500};

// The directory label's width: a long path is elided in its middle instead of widening the dialog at every file.
constexpr int kDirectoryWidth = 420;

} // namespace

ImportProgressDialog::ImportProgressDialog(ImportRun& run, QWidget* window)
    : QDialog(window)
    , m_run(run)
    , m_countLabel(new QLabel(this))
    , m_directoryLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("ImportProgress"));
    setWindowTitle(tr("Adding books"));
    setWindowModality(Qt::WindowModal);

    m_countLabel->setObjectName(QStringLiteral("ImportCount"));
    m_directoryLabel->setObjectName(QStringLiteral("ImportDirectory"));
    m_directoryLabel->setTextFormat(Qt::PlainText);
    m_directoryLabel->setFixedWidth(kDirectoryWidth);
    auto* busy = new QProgressBar(this);
    // No total is known before the walk ends, so the bar only shows that the import goes on.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("ImportCancel"));
    cancelButton->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_countLabel);
    layout->addWidget(m_directoryLabel);
    layout->addWidget(busy);
    layout->addLayout(buttons);
    // As large as its contents, whatever they are at the moment; the directory's width is fixed above.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Cancel, Esc and the close box all reject the dialog.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::rejected, &m_run, &ImportRun::cancel);
    connect(&m_run, &ImportRun::progressed, this, &ImportProgressDialog::refresh);
    refresh();
}

std::chrono::milliseconds ImportProgressDialog::showAfter()
{
    return s_showAfter;
}

void ImportProgressDialog::setShowAfter(std::chrono::milliseconds delay)
{
    s_showAfter = delay;
}

void ImportProgressDialog::refresh()
{
    m_countLabel->setText(tr("Files added: %1").arg(countText(m_run.booksAdded())));
    const QString directory = shownPath(m_run.directoryBeingRead());
    if (directory == m_directoryLabel->toolTip())
        return;
    m_directoryLabel->setToolTip(directory);
    m_directoryLabel->setText(directory.isEmpty()
            ? QString()
            : m_directoryLabel->fontMetrics().elidedText(
                tr("Reading %1").arg(directory), Qt::ElideMiddle, kDirectoryWidth));
}

} // namespace vellora::app
