// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/Comparisons.h"

#include "text/Cp1251.h"

#include "NameKey.h"
#include "catalogue/CatalogueNode.h"

#include <unicode/ucol.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace vellora {

namespace {

// The bytes that the name order passes over, as the platform's own name order does: hyphen, apostrophe,
// the two dashes, the soft hyphen and the control bytes other than TAB, LF, VT, FF and CR.
constexpr bool isHyphenLike(unsigned char b)
{
    return b == 0x2D || b == 0x27 || b == 0x96 || b == 0x97 || b == 0xAD || (b >= 0x01 && b <= 0x08)
        || (b >= 0x0E && b <= 0x1F) || b == 0x7F;
}

struct CollatorCloser
{
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// A UCollator may not be used by two threads at once, so each thread keeps its own.
UCollator* nameCollator()
{
    thread_local std::unique_ptr<UCollator, CollatorCloser> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The root collation, not the user's language: a Russian tailoring would put Cyrillic before Latin.
        std::unique_ptr<UCollator, CollatorCloser> made(ucol_open("", &status));
        if (U_SUCCESS(status))
            ucol_setStrength(made.get(), UCOL_TERTIARY);
        if (U_SUCCESS(status))
            ucol_setAttribute(made.get(), UCOL_CASE_FIRST, UCOL_LOWER_FIRST, &status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("Cannot open the root collation: ") + u_errorName(status));
        return made;
    }();
    return collator.get();
}

// Each byte's character, and whether the name order keeps it.
struct StrippedTable
{
    char16_t unit[256];
    bool kept[256];
};

const StrippedTable& strippedTable()
{
    static const StrippedTable table = [] {
        StrippedTable made {};
        for (int b = 0; b < 256; ++b) {
            made.unit[b] = cp1251ToUnicode(static_cast<unsigned char>(b));
            made.kept[b] = !isHyphenLike(static_cast<unsigned char>(b));
        }
        return made;
    }();
    return table;
}

// Decodes text into out without its hyphen-like bytes and returns how many were dropped.
std::size_t strippedText(std::string_view text, std::u16string& out)
{
    out.clear();
    return appendCollatedText(text, out);
}

// ICU measures lengths in int32_t; a longer text is collated by its first INT32_MAX units, and the byte
// tie-break still keeps the order total.
int32_t icuLength(std::size_t units)
{
    return units > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(units);
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

int compareNames(std::string_view a, std::string_view b)
{
    thread_local std::u16string strippedA;
    thread_local std::u16string strippedB;
    const std::size_t removedA = strippedText(a, strippedA);
    const std::size_t removedB = strippedText(b, strippedB);
    if (const int collated = collateTexts(strippedA.data(), strippedA.size(), strippedB.data(), strippedB.size()))
        return collated;
    if (removedA != removedB)
        return removedA < removedB ? -1 : 1;
    return sign(a.compare(b));
}

int CompareByName(const CatalogueNode& a, const CatalogueNode& b)
{
    return compareNames(a.text(), b.text());
}

std::size_t writeCollationKey(std::string_view text, unsigned char* out, std::size_t capacity)
{
    thread_local std::u16string stripped;
    strippedText(text, stripped);
    const int32_t needed
        = ucol_getSortKey(nameCollator(), stripped.data(), icuLength(stripped.size()), out, icuLength(capacity));
    if (needed <= 0)
        throw std::runtime_error("Cannot make a collation key");
    return static_cast<std::size_t>(needed);
}

std::size_t appendCollatedText(std::string_view text, std::u16string& out)
{
    const StrippedTable& table = strippedTable();
    const std::size_t from = out.size();
    out.resize(from + text.size());
    char16_t* to = out.data() + from;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        *to = table.unit[b];
        to += table.kept[b];
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return text.size() - (out.size() - from);
}

int collateTexts(const char16_t* a, std::size_t aLength, const char16_t* b, std::size_t bLength)
{
    const UCollationResult collated = ucol_strcoll(nameCollator(), a, icuLength(aLength), b, icuLength(bLength));
    return collated == UCOL_EQUAL ? 0 : (collated == UCOL_LESS ? -1 : 1);
}

std::size_t hyphenLikeCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += isHyphenLike(static_cast<unsigned char>(c));
    return count;
}

std::string nameSortKey(std::string_view text)
{
    std::string key(text.size() * 2 + 16, '\0');
    for (;;) {
        const std::size_t needed = writeCollationKey(text, reinterpret_cast<unsigned char*>(key.data()), key.size());
        const bool fitted = needed <= key.size();
        key.resize(needed);
        // The key ends in its only 0x00, so no key is a proper prefix of another and the tie-break that follows is
        // reached exactly when the collation ties.
        if (fitted)
            break;
    }

    // Big-endian, fixed width, so that bytewise order is numeric order.
    const std::uint64_t count = hyphenLikeCount(text);
    for (int shift = 56; shift >= 0; shift -= 8)
        key.push_back(static_cast<char>((count >> shift) & 0xFF));
    key.append(text);
    return key;
}

int CompareByFileName(const CatalogueNode& a, const CatalogueNode& b)
{
    // std::string_view compares through char_traits<char>, which orders bytes as unsigned char.
    const int result = a.hasPath() && b.hasPath() ? a.path().compare(b.path()) : a.text().compare(b.text());
    return sign(result);
}

} // namespace vellora
