#include "catalogue/NodeText.h"

#include <gtest/gtest.h>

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

} // namespace
