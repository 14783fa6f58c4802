// SPDX-License-Identifier: GPL-3.0-or-later

#include "VolumeNumber.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs IsVolumeNumber over a table of texts, one test for each, and compares its answer with the
// expected one.
struct VolumeCase
{
    std::string text;
    bool volume;
};

class IsVolumeNumberTest : public ::testing::TestWithParam<VolumeCase>
{
};

TEST_P(IsVolumeNumberTest, AcceptsDigitsAndRomanCapitalsOnly)
{
    EXPECT_EQ(vellora::IsVolumeNumber(GetParam().text), GetParam().volume);
}

// Only the characters matter, not their order: "IVX" passes, and so do digits mixed with letters.
// The last text is given its length, 2, to keep its zero byte.
INSTANTIATE_TEST_SUITE_P(Texts, IsVolumeNumberTest,
    ::testing::Values(VolumeCase {"2", true}, VolumeCase {"12", true}, VolumeCase {"IV", true},
        VolumeCase {"XIV", true}, VolumeCase {"IVX", true}, VolumeCase {"L", true}, VolumeCase {"0123456789IVXL", true},
        VolumeCase {"", false}, VolumeCase {"iv", false}, VolumeCase {"2a", false}, VolumeCase {"C", false},
        VolumeCase {"MCM", false}, VolumeCase {"D", false}, VolumeCase {"I I", false}, VolumeCase {"V.", false},
        VolumeCase {"-1", false}, VolumeCase {"\xC2", false}, VolumeCase {std::string("1\0", 2), false}));

} // namespace
