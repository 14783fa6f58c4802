// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/MemberPath.h"

#include "text/CodePage.h"
#include "text/Utf8.h"

namespace vellora {

namespace {

// The loop has no step of its own: decodeUtf8() moves i past each character. Empty text counts as
// UTF-8.
bool isUtf8(std::string_view text)
{
    char32_t c;
    for (std::size_t i = 0; i < text.size();) {
        if (!decodeUtf8(text, i, c))
            return false;
    }
    return true;
}

} // namespace

std::string memberPath(std::string_view archive, std::string_view member)
{
    std::string path;
    path.reserve(archive.size() + 1 + member.size());
    path += archive;
    path += MemberSeparator;
    path += member;
    return path;
}

// Splits at the first separator; without one the whole path is the archive. Both parts are views
// into path, whose bytes must outlive them.
MemberPathParts splitMemberPath(std::string_view path)
{
    const std::size_t at = path.find(MemberSeparator);
    if (at == std::string_view::npos)
        return {path, {}};
    return {path.substr(0, at), path.substr(at + 1)};
}

// A member name is decoded as a whole: one invalid UTF-8 sequence makes every byte of it be read
// as CP866.
std::string displayPath(std::string_view path)
{
    const MemberPathParts parts = splitMemberPath(path);
    if (!isMemberPath(path))
        return std::string(path);
    std::string shown(parts.archive);
    shown += '/';
    if (isUtf8(parts.member)) {
        shown += parts.member;
    } else {
        for (const char byte : parts.member)
            appendUtf8(shown, characterOf(CodePage::Cp866, static_cast<unsigned char>(byte)));
    }
    return shown;
}

// "a/b/" gives "b", and a backslash separates too; a name of slashes alone gives an empty view.
std::string_view memberLastName(std::string_view member)
{
    while (member.ends_with('/'))
        member.remove_suffix(1);
    const std::size_t slash = member.find_last_of("/\\");
    return slash == std::string_view::npos ? member : member.substr(slash + 1);
}

} // namespace vellora
