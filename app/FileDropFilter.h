// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QDropEvent;
class QMimeData;
class QWidget;

namespace vellora::app {

// What a drop from a file manager brings: files first, in the order dropped, then the folders, in theirs.
struct DroppedPaths
{
    std::vector<std::string> files;
    std::vector<std::string> folders;

    // Files, then folders: the order they are added in.
    std::vector<std::string> inOrder() const;
};

// Takes the drops of files and folders onto a widget (the tree's viewport) and hands their paths, as the file
// system's bytes, to the window. Every other drag is refused before the widget sees it, so the tree itself
// still takes no drops of its own.
class FileDropFilter : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const DroppedPaths&)>;
    // Whether drops are taken now; while not, every drag is refused.
    using Accepting = std::function<bool()>;

    // Watches target and lets it take drops. The handler runs once the drop has been answered, from the event
    // loop: an import may take long, and the file manager waits for the answer until the drop has been handled.
    FileDropFilter(QWidget* target, Handler handler, Accepting accepting = {});

    // The exact bytes of a local file URL's path (QUrl::toLocalFile would pass a name that is not UTF-8 through
    // text and lose it); nothing for a URL that names no local file.
    static std::optional<std::string> localPathBytes(const QUrl& url);
    // The local files and folders among data's URLs, sorted as they will be added. A path that names nothing
    // counts as a file: adding it records it as missing, as "Add file(s)" would.
    static DroppedPaths droppedPaths(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_target;
    Handler m_handler;
    Accepting m_accepting;
};

} // namespace vellora::app
