// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/NodeText.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using vellora::NodeText;

namespace {

TEST(NodeText, HoldsEveryLengthAndByteAcrossTheInlineLimit)
{
    // Lengths around the 15 bytes kept in place, with every byte value (NUL and 0xFF among them) inside.
    for (std::size_t length : {0u, 1u, 14u, 15u, 16u, 17u, 255u, 70000u}) {
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i)
            bytes.push_back(static_cast<char>((i * 37 + 255) & 0xFF));
        NodeText text;
        text.assign(bytes);
        EXPECT_EQ(text.view(), bytes) << length;
    }
}

TEST(NodeText, ReassignsBetweenInlineAndHeapAndFromItself)
{
    const std::string longText(40, 'L');
    NodeText text;
    EXPECT_EQ(text.view(), "");
    text.assign("short");
    text.assign(longText);
    EXPECT_EQ(text.view(), longText);
    text.assign(text.view()); // a view of itself, on the heap
    EXPECT_EQ(text.view(), longText);
    text.assign(text.view().substr(0, 15)); // shrinking into the inline form from its own block
    EXPECT_EQ(text.view(), std::string(15, 'L'));
    text.assign(text.view().substr(2, 3)); // and within the inline form
    EXPECT_EQ(text.view(), "LLL");
    text.assign("");
    EXPECT_EQ(text.view(), "");
}

// A text and a path share one block, and each change must keep the other whole: every way between the forms,
// with texts on both sides of the limit kept in place, and views of the object's own bytes as the new values.
TEST(NodeText, KeepsTextAndPathApartThroughEveryChange)
{
    const std::string shortText = "Short";
    const std::string longText(40, 'T');
    struct Step
    {
        const char* name;
        std::function<void(NodeText&)> change;
        std::string text;
        std::optional<std::string> path;
    };
    const std::string fullPath("/books/a\0b\nc.txt", 16); // any byte, NUL among them
    const Step steps[] = {
        {"a short text", [&](NodeText& t) { t.assign(shortText); }, shortText, std::nullopt},
        {"a path beside it", [&](NodeText& t) { t.setPath(fullPath); }, shortText, fullPath},
        {"a long text keeps the path", [&](NodeText& t) { t.assign(longText); }, longText, fullPath},
        {"the path from itself", [](NodeText& t) { t.setPath(t.path()); }, longText, fullPath},
        {"the text from itself", [](NodeText& t) { t.assign(t.view().substr(1)); }, longText.substr(1), fullPath},
        {"an empty path is a path", [](NodeText& t) { t.setPath(""); }, longText.substr(1), std::string()},
        {"the path goes, the long text stays", [](NodeText& t) { t.clearPath(); }, longText.substr(1), std::nullopt},
        {"a new path after that", [&](NodeText& t) { t.setPath(fullPath); }, longText.substr(1), fullPath},
        {"back to a short text", [&](NodeText& t) { t.assign(shortText); }, shortText, fullPath},
        {"the path goes, the short text moves in place", [](NodeText& t) { t.clearPath(); }, shortText, std::nullopt},
        {"both at once", [&](NodeText& t) { t.assign("", fullPath); }, "", fullPath},
        {"clearing twice",
            [](NodeText& t) {
                t.clearPath();
                t.clearPath();
            },
            "", std::nullopt},
    };
    NodeText text;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(text);
        EXPECT_EQ(text.view(), step.text);
        EXPECT_EQ(text.hasPath(), step.path.has_value());
        EXPECT_EQ(text.path(), step.path.value_or(""));
    }
}

} // namespace
