// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <string>
#include <string_view>

namespace vellora::test {

// utf8 written in page, by ICU's converters rather than the project's own tables.
inline std::string encoded(std::string_view utf8, CodePage page)
{
    const char* name = page == CodePage::Cp866 ? "ibm-866"
        : page == CodePage::Cp1251             ? "windows-1251"
        : page == CodePage::Koi8r              ? "KOI8-R"
                                               : nullptr;
    // UTF-8 has no converter name here; its bytes are returned as they are, so ill-formed input
    // stays ill-formed.
    if (!name)
        return std::string(utf8);
    std::string out(utf8.size() * 2 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    // A character the page lacks is replaced by the converter's substitute byte and still counts
    // as success. Single-byte pages need no more room than the UTF-8 text: the 10 bytes of a
    // five-letter Russian word become 5.
    const int32_t length = ucnv_convert(name, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
        static_cast<int32_t>(utf8.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Tests compare guesses by these names as well as print them, so two pages must not share one.
inline const char* nameOf(CodePage page)
{
    switch (page) {
    case CodePage::Cp866:
        return "cp866";
    case CodePage::Cp1251:
        return "cp1251";
    case CodePage::Koi8r:
        return "koi8r";
    case CodePage::Utf8:
        return "utf8";
    }
    return "?";
}

constexpr CodePage allCodePages[] = {CodePage::Cp866, CodePage::Cp1251, CodePage::Koi8r, CodePage::Utf8};

} // namespace vellora::test
