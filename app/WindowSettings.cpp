// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowSettings.h"

#include "files/FileDescriptor.h"
#include "files/WriteAll.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora::app {

namespace {

// Keeps the window's settings as key=value text, from a map in memory to a file and back. Loading
// reads a bounded file and parses it whole or not at all; saving serializes the map and puts a
// finished file in the old one's place. Numbers and booleans are stored as text and interpreted
// only when asked for. The key check and the escaping are shared rules of both directions: what
// the setters accept and serialized() writes is what parse() can read.
constexpr std::string_view kHeader = "# Vellora: what was set in the window. key=value, one a line.\n";

// Reads errno, so it must be reached while the failed call's value is still there.
[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// These characters leave out '=', '#' and line ends, so a key can be written without escaping, is
// never taken for a comment, and ends at the line's first '='.
bool validKey(std::string_view key)
{
    if (key.empty())
        return false;
    for (const char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// Keeps each value on one line: a, newline, b is written as the four characters a\nb. The
// backslash is doubled so that a value already holding a backslash and an n reads back as those
// two and not as a newline.
std::string escaped(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// The exact reverse of escaped(). A sequence it never writes, such as \t, or a backslash with
// nothing after it, gives nullopt rather than a guess.
std::optional<std::string> unescaped(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Makes each missing directory of path's parent, the last ones private to the user.
void makeParentDirectories(const std::string& path)
{
    // For /a/b/settings this makes /a, then /a/b; the part after the last slash is the file and is
    // left alone. Starting at 1 skips the root's slash. A directory already there keeps its mode.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string directory = path.substr(0, slash);
        if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
            fail("cannot make " + directory);
    }
}

// For settings this is ".", for /settings it is "/", for /a/b it is /a.
std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string WindowSettings::defaultPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // An unset, empty or relative value is passed over for HOME; when HOME is not absolute either,
    // the path is empty.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return {};
        base = std::string(home) + "/.config";
    }
    return base + "/vellora/settings";
}

// Any failure, whether a missing file, a read error, too large a size or a line that does not
// parse, gives empty settings, and the caller is not told which.
WindowSettings WindowSettings::load(const std::string& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked after each piece, so a huge or endless file is given up at most one buffer past
        // the limit.
        if (text.size() > kMaximumSize)
            return {};
    }
    std::optional<WindowSettings> settings = parse(text);
    return settings ? std::move(*settings) : WindowSettings {};
}

// One bad line refuses the whole text, so a damaged file never yields half its settings.
std::optional<WindowSettings> WindowSettings::parse(std::string_view text)
{
    if (text.size() > kMaximumSize)
        return std::nullopt;
    WindowSettings settings;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // A last line cut off before its newline is what an interrupted write leaves: the file is not whole.
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || !validKey(line.substr(0, equals)))
            return std::nullopt;
        std::optional<std::string> value = unescaped(line.substr(equals + 1));
        if (!value)
            return std::nullopt;
        // A key given twice keeps its last value.
        settings.m_values.insert_or_assign(std::string(line.substr(0, equals)), std::move(*value));
    }
    return settings;
}

// Written from the map alone, so comments and blank lines of a loaded file are not carried over.
std::string WindowSettings::serialized() const
{
    std::string text(kHeader);
    for (const auto& [key, value] : m_values)
        text += key + '=' + escaped(value) + '\n';
    return text;
}

void WindowSettings::save(const std::string& path) const
{
    makeParentDirectories(path);
    // Made in the same directory, since rename replaces a file in one step only within one file
    // system.
    std::string temporary = path + ".XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.isOpen())
        fail("cannot make a file beside " + path);
    const std::string text = serialized();
    // The data must be on the disk before the rename, or a crash could leave the new name on an
    // incomplete file. Until then the old settings stay untouched.
    const bool written = writeAll(file.get(), text.data(), text.size()) && ::fsync(file.get()) == 0 && file.close();
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // unlink may overwrite errno, which fail() is about to report.
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        fail("cannot write " + path);
    }
    // The rename itself is on the disk once the directory is.
    FileDescriptor directory(::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Not reported when it fails: the new file is already in place.
    if (directory.isOpen())
        ::fsync(directory.get());
}

std::optional<std::string> WindowSettings::text(std::string_view key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

std::optional<int> WindowSettings::integer(std::string_view key) const
{
    const std::optional<std::string> value = text(key);
    if (!value)
        return std::nullopt;
    int number = 0;
    const char* end = value->data() + value->size();
    // The whole value must be a number that fits: "12px", "+5", an empty value and 99999999999 all
    // give nullopt.
    const auto [at, error] = std::from_chars(value->data(), end, number);
    if (error != std::errc() || at != end)
        return std::nullopt;
    return number;
}

std::optional<bool> WindowSettings::boolean(std::string_view key) const
{
    const std::optional<std::string> value = text(key);
    // An absent key equals neither word and falls through to nullopt, as do "True" and "1".
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    return std::nullopt;
}

void WindowSettings::setText(std::string key, std::string value)
{
    // A key that does not pass is dropped silently; once written, it could make parse() refuse the
    // whole file.
    if (validKey(key))
        m_values.insert_or_assign(std::move(key), std::move(value));
}

void WindowSettings::setInteger(std::string key, int value)
{
    setText(std::move(key), std::to_string(value));
}

void WindowSettings::setBoolean(std::string key, bool value)
{
    setText(std::move(key), value ? "true" : "false");
}

} // namespace vellora::app
