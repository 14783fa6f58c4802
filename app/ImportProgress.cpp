#include "ImportProgress.h"

#include "files/PathNames.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

namespace vellora::app {

namespace {

ImportProgress::Timing s_timing;
std::function<void(std::size_t)> s_stepHook;

// The directory label's width: a long path is elided in its middle instead of widening the dialog at every file.
constexpr int kDirectoryWidth = 420;

QString shown(const std::string& path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// What a person does with the keyboard, the mouse, a pen or a finger, and what a drop brings. A close request
// is not among them: closing the main window during an import is how it is ended with the window.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

ImportProgress::ImportProgress(QWidget* window, std::function<RecognitionSettings()> settings)
    : m_window(window)
    , m_settings(std::move(settings))
    , m_timing(s_timing)
{
    m_clock.start();
    QCoreApplication::instance()->installEventFilter(this);
}

ImportProgress::~ImportProgress()
{
    QCoreApplication::instance()->removeEventFilter(this);
    delete m_dialog;
    if (m_shown && m_window)
        m_window->activateWindow();
}

void ImportProgress::setTiming(const Timing& timing)
{
    s_timing = timing;
}

void ImportProgress::setStepHook(std::function<void(std::size_t count)> hook)
{
    s_stepHook = std::move(hook);
}

RecognitionSettings ImportProgress::settings()
{
    return m_settings();
}

bool ImportProgress::cancelRequested()
{
    tick();
    return m_cancelled;
}

void ImportProgress::bookAdded(const std::string& path, std::size_t count)
{
    m_count = count;
    m_place = path;
    m_placeIsBook = true;
    tick();
}

void ImportProgress::directoryEntered(const std::string& dir)
{
    m_place = dir;
    m_placeIsBook = false;
    tick();
}

void ImportProgress::cancel()
{
    m_cancelled = true;
    if (m_dialog)
        m_dialog->hide();
}

void ImportProgress::tick()
{
    const qint64 now = m_clock.elapsed();
    if (!m_shown && !m_cancelled && now >= m_timing.showAfter.count())
        showDialog();
    else if (now - m_lastRefresh >= m_timing.refreshEvery.count())
        refresh();
    if (m_shown && s_stepHook && m_stepped != m_count) {
        m_stepped = m_count;
        s_stepHook(m_count);
    }
}

void ImportProgress::showDialog()
{
    m_shown = true;
    auto* dialog = new QDialog(m_window);
    m_dialog = dialog;
    dialog->setObjectName(QStringLiteral("ImportProgress"));
    dialog->setWindowTitle(QStringLiteral("Adding books"));
    dialog->setWindowModality(Qt::NonModal);

    m_countLabel = new QLabel(dialog);
    m_countLabel->setObjectName(QStringLiteral("ImportCount"));
    m_directoryLabel = new QLabel(dialog);
    m_directoryLabel->setObjectName(QStringLiteral("ImportDirectory"));
    m_directoryLabel->setTextFormat(Qt::PlainText);
    m_directoryLabel->setFixedWidth(kDirectoryWidth);
    auto* busy = new QProgressBar(dialog);
    // No total is known before the walk ends, so the bar only shows that the import goes on.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancelButton->setObjectName(QStringLiteral("ImportCancel"));
    cancelButton->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(m_countLabel);
    layout->addWidget(m_directoryLabel);
    layout->addWidget(busy);
    layout->addLayout(buttons);
    // As large as its contents, whatever they are at the moment; the directory's width is fixed above.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Cancel, Esc and the close box all reject the dialog.
    connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(dialog, &QDialog::rejected, this, [this] { m_cancelled = true; });

    updateDialog();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    refresh();
}

void ImportProgress::refresh()
{
    if (m_dialog && m_dialog->isVisible())
        updateDialog();
    // Until the dialog is there, input waits in the queue: a click meant for the window must not run a command in
    // the middle of the import, and a short import hands it on afterwards, as a busy window always has.
    QCoreApplication::processEvents(m_shown ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    // Counted from the end of the round, so however long painting takes, the import keeps most of the time.
    m_lastRefresh = m_clock.elapsed();
}

void ImportProgress::updateDialog()
{
    m_countLabel->setText(QStringLiteral("Files added: %1").arg(m_count));
    const QString directory = m_place.empty() ? QString() : shown(m_placeIsBook ? directoryOf(m_place) : m_place);
    if (directory == m_directoryLabel->toolTip())
        return;
    m_directoryLabel->setToolTip(directory);
    m_directoryLabel->setText(m_directoryLabel->fontMetrics().elidedText(
        QStringLiteral("Reading %1").arg(directory), Qt::ElideMiddle, kDirectoryWidth));
}

bool ImportProgress::insideDialog(const QObject* object) const
{
    if (!m_dialog)
        return false;
    // A shortcut or an action is not a widget itself; the widget it belongs to decides.
    for (; object; object = object->parent()) {
        if (object->isWidgetType())
            return static_cast<const QWidget*>(object)->window() == m_dialog;
    }
    return false;
}

bool ImportProgress::eventFilter(QObject* watched, QEvent* event)
{
    // Input to the dialog goes through; input to any other window is dropped until the import ends, as a modal
    // dialog would drop it. A window-system window hands its input on to its widgets, where it is decided.
    if (!isInput(event->type()) || watched->isWindowType())
        return false;
    return !insideDialog(watched);
}

} // namespace vellora::app
