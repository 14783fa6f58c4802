// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QUrl>

#include <string_view>
#include <vector>

class QWidget;

namespace vellora::app {

// Opens a book's file in the desktop's default application for its type, through a file URL and never a shell.
class BookOpener
{
public:
    // The file URL of path's exact bytes: every byte but the unreserved ones and "/" percent-encoded, so that a
    // name that is not valid UTF-8 (or holds "#", "?" or "%") reaches the opener as the file system spells it.
    // A relative path is taken from the current directory, as the file system would.
    static QUrl fileUrl(std::string_view path);

    // False, after an error box naming the file, when path names nothing or no application would open it. A book
    // inside an archive is copied out first (MemberCopies: a private file, removed when the program ends), and
    // the copy is opened.
    static bool open(QWidget* parent, std::string_view path);

    // Test seam: while recording, URLs are kept here instead of being opened.
    static void setRecording(bool recording);
    static std::vector<QUrl> takeOpened();
};

} // namespace vellora::app
