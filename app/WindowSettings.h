// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora::app {

// What the reader set in the window, kept from one run to the next in one small file of the program's own:
// "key=value" lines, "#" lines and blank lines ignored, a value's backslash, newline and carriage return written
// as \\, \n and \r. Qt-free; which keys there are and what their values mean is the window's (Form1's
// applySettings and settings), each key read on its own, so that a key added later is one line there.
//
// A file that is not there, cannot be read, is larger than any this program writes or has a line that is not
// "key=value" gives no settings at all: the window then starts as it does on its first run. A key whose value
// its reader does not understand is left at its default alone.
class WindowSettings
{
public:
    // $XDG_CONFIG_HOME/vellora/settings, or ~/.config/vellora/settings where XDG_CONFIG_HOME is unset, empty or
    // not an absolute path, as XDG base directories must be; empty when there is no home either.
    static std::string defaultPath();

    // What the file at path holds; none on any of the failures above.
    static WindowSettings load(const std::string& path);
    // Written whole to a temporary file beside path, flushed to the disk and renamed over path, so that the file
    // is always either the old one or the new one; the directory is made (0700) where it is missing. Throws
    // std::system_error, leaving the old file as it was.
    void save(const std::string& path) const;

    bool empty() const { return m_values.empty(); }
    std::optional<std::string> text(std::string_view key) const;
    std::optional<int> integer(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    // The value of key among names (a value's name and its meaning); none for a name not there.
    template<class Value>
    std::optional<Value> choice(std::string_view key, const std::vector<std::pair<std::string_view, Value>>& names) const
    {
        const std::optional<std::string> name = text(key);
        if (!name)
            return std::nullopt;
        for (const auto& [known, value] : names)
            if (known == *name)
                return value;
        return std::nullopt;
    }

    // A key is letters, digits and "-"; a value any bytes.
    void setText(std::string key, std::string value);
    void setInteger(std::string key, int value);
    void setBoolean(std::string key, bool value);
    template<class Value>
    void setChoice(std::string key, Value value, const std::vector<std::pair<std::string_view, Value>>& names)
    {
        for (const auto& [name, known] : names)
            if (known == value)
                setText(std::move(key), std::string(name));
    }

    // The whole file's text, and the settings a text holds (none when it is damaged).
    std::string serialized() const;
    static std::optional<WindowSettings> parse(std::string_view text);

    // Larger files are not read: this program never writes one.
    static constexpr std::size_t kMaximumSize = 64 * 1024;

private:
    std::map<std::string, std::string, std::less<>> m_values;
};

} // namespace vellora::app
