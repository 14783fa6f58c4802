// SPDX-License-Identifier: GPL-3.0-or-later

#include "BookOpener.h"

#include "FileNameBytes.h"
#include "app/MessageBox.h"
#include "formats/MemberCopies.h"
#include "formats/MemberPath.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDesktopServices>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace vellora::app {

namespace {

struct Recording
{
    bool on = false;
    std::vector<QUrl> opened;
};

Recording& recording()
{
    static Recording state;
    return state;
}

std::string absolute(std::string_view path)
{
    if (!path.empty() && path.front() == '/')
        return std::string(path);
    // Given a null buffer, getcwd allocates one with malloc, so free must release it.
    std::unique_ptr<char, decltype(&::free)> here(::getcwd(nullptr, 0), &::free);
    std::string joined = here ? here.get() : "";
    // The root directory comes back as "/", which already ends in the separator; "/home/a" needs
    // one before "b.txt" is joined.
    if (joined.empty() || joined.back() != '/')
        joined.push_back('/');
    return joined.append(path);
}

// Only what is certainly gone: a file that cannot be looked at (no search right) may still open.
bool namesNothing(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The copies of the books opened from archives, removed when the program ends.
MemberCopies& memberCopies()
{
    static MemberCopies copies;
    return copies;
}

} // namespace

QUrl BookOpener::fileUrl(std::string_view path)
{
    const std::string full = absolute(path);
    // Works on bytes, with no decoding between: "/a b#1" becomes "/a%20b%231".
    const QByteArray encoded
        = QByteArray(full.data(), static_cast<qsizetype>(full.size())).toPercentEncoding(QByteArrayLiteral("/"));
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + encoded, QUrl::StrictMode);
}

bool BookOpener::open(QWidget* parent, std::string_view path)
{
    // A book inside an archive that is not there (a collection index lists every archive of its dump, and not
    // every reader keeps them all) is a file that does not exist, as any other.
    const bool archiveMissing = isMemberPath(path) && namesNothing(absolute(splitMemberPath(path).archive));
    if (isMemberPath(path) && !archiveMissing) {
        std::string reason;
        const std::string copy = memberCopies().copy(path, reason);
        if (copy.empty()) {
            MessageBox::error(parent, QCoreApplication::translate("BookOpener", "Error"),
                QCoreApplication::translate("BookOpener", "The book cannot be taken from its archive:\n%1\n%2")
                    .arg(shownPath(path), QString::fromStdString(reason)));
            return false;
        }
        return open(parent, copy);
    }
    if (path.empty() || archiveMissing || namesNothing(absolute(path))) {
        MessageBox::error(parent, QCoreApplication::translate("BookOpener", "Error"),
            QCoreApplication::translate("BookOpener", "The book's file no longer exists:\n%1").arg(shownPath(path)));
        return false;
    }
    const QUrl url = fileUrl(path);
    if (recording().on) {
        recording().opened.push_back(url);
        return true;
    }
    const bool opened = QDesktopServices::openUrl(url);
    if (!opened) {
        MessageBox::error(parent, QCoreApplication::translate("BookOpener", "Error"),
            QCoreApplication::translate("BookOpener", "No application could open the book's file:\n%1")
                .arg(shownPath(path)));
    }
    return opened;
}

void BookOpener::setRecording(bool on)
{
    recording().on = on;
}

std::vector<QUrl> BookOpener::takeOpened()
{
    // Leaves the list empty, so the next call returns only URLs opened after this one.
    return std::exchange(recording().opened, {});
}

} // namespace vellora::app
