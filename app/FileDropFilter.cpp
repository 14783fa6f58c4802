// SPDX-License-Identifier: GPL-3.0-or-later

#include "FileDropFilter.h"

#include "files/EntryType.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

namespace vellora::app {

namespace {

// Turns drags of local files over one widget into paths in the file system's bytes. The event
// filter answers drags and drops on its target, asking first whether drops are taken now and then
// whether at least one URL names a local file. An accepted drop is sorted into files and folders
// at once, but the handler gets them later, from the event loop.
bool bringsLocalFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    for (const QUrl& url : data->urls()) {
        if (FileDropFilter::localPathBytes(url))
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> DroppedPaths::inOrder() const
{
    std::vector<std::string> all = files;
    all.insert(all.end(), folders.begin(), folders.end());
    return all;
}

FileDropFilter::FileDropFilter(QWidget* target, Handler handler, Accepting accepting)
    : QObject(target)
    , m_target(target)
    , m_handler(std::move(handler))
    , m_accepting(std::move(accepting))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

std::optional<std::string> FileDropFilter::localPathBytes(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host != QLatin1String("localhost"))
        return std::nullopt;
    // The fully encoded path keeps each byte that is not UTF-8 as its own escape, so decoding the escapes gives
    // back the file system's bytes.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // A relative path, as in file:a, is no place on its own and is refused.
    if (bytes.isEmpty() || bytes.front() != '/')
        return std::nullopt;
    return bytes.toStdString();
}

DroppedPaths FileDropFilter::droppedPaths(const QMimeData& data)
{
    DroppedPaths dropped;
    for (const QUrl& url : data.urls()) {
        std::optional<std::string> path = localPathBytes(url);
        if (!path)
            continue;
        // Links to folders are folders, as the walk treats them.
        (isDirectory(*path) ? dropped.folders : dropped.files).push_back(std::move(*path));
    }
    return dropped;
}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_target)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // An empty m_accepting counts as yes.
        if ((!m_accepting || m_accepting()) && bringsLocalFiles(drag->mimeData())) {
            // The answer is a copy whatever the source proposed, so a source offering a move is
            // not told to remove its files.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // True keeps the event from the widget, whether the drag was accepted or refused.
        return true;
    }
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if ((m_accepting && !m_accepting()) || !bringsLocalFiles(drop->mimeData())) {
            drop->ignore();
            return true;
        }
        DroppedPaths dropped = droppedPaths(*drop->mimeData());
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The paths were copied out beforehand, since the event and its data may be gone when this
        // runs. With this as context, the call is dropped if the filter is destroyed first.
        QTimer::singleShot(0, this, [this, dropped = std::move(dropped)] { m_handler(dropped); });
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace vellora::app
