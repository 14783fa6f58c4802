// SPDX-License-Identifier: GPL-3.0-or-later

#include "FileNameBytes.h"

#include "formats/MemberPath.h"

#include <QFile>

#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace vellora::app {

namespace {

// lstat does not follow links, so a dangling link still counts as an existing name.
bool exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::string asBytes(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The first entry of directory whose name decodes to name, or the encoded name when none does.
std::string entryNamed(const std::string& directory, const QString& name)
{
    // An empty directory means the first component of a relative path, looked up in the working
    // directory.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.empty() ? "." : directory.c_str()), &::closedir);
    if (listing) {
        while (const dirent* entry = ::readdir(listing.get())) {
            const QByteArray entryName(entry->d_name);
            if (QFile::decodeName(entryName) == name)
                return asBytes(entryName);
        }
    }
    return asBytes(QFile::encodeName(name));
}

} // namespace

QString shownPath(std::string_view path)
{
    // A book inside an archive: the archive's path, "/" and the member, as file managers show it.
    const std::string shown = isMemberPath(path) ? displayPath(path) : std::string(path);
    return QFile::decodeName(QByteArray(shown.data(), static_cast<qsizetype>(shown.size())));
}

std::string fileSystemBytes(const QString& path)
{
    std::string whole = asBytes(QFile::encodeName(path));
    if (exists(whole))
        return whole;
    std::string bytes;
    const QStringList components = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& component = components[i];
        if (i > 0)
            bytes.push_back('/');
        // An empty component adds only its slash: "/a//b" splits into "", "a", "", "b" and is
        // joined again as "/a//b".
        if (component.isEmpty())
            continue;
        const std::string parent = bytes;
        const std::string encoded = asBytes(QFile::encodeName(component));
        bytes += exists(parent + encoded) ? encoded : entryNamed(parent, component);
    }
    return bytes;
}

} // namespace vellora::app
