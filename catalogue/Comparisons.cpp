#include "Comparisons.h"

#include "CatalogueNode.h"

#include <unicode/ucol.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace vellora {

namespace {

constexpr std::array<char16_t, 128> kUpperHalf = {
    u'\u0402', u'\u0403', u'\u201A', u'\u0453', u'\u201E', u'\u2026', u'\u2020', u'\u2021', // 0x80
    u'\u20AC', u'\u2030', u'\u0409', u'\u2039', u'\u040A', u'\u040C', u'\u040B', u'\u040F', // 0x88
    u'\u0452', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014', // 0x90
    u'\u0098', u'\u2122', u'\u0459', u'\u203A', u'\u045A', u'\u045C', u'\u045B', u'\u045F', // 0x98
    u'\u00A0', u'\u040E', u'\u045E', u'\u0408', u'\u00A4', u'\u0490', u'\u00A6', u'\u00A7', // 0xA0
    u'\u0401', u'\u00A9', u'\u0404', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u0407', // 0xA8
    u'\u00B0', u'\u00B1', u'\u0406', u'\u0456', u'\u0491', u'\u00B5', u'\u00B6', u'\u00B7', // 0xB0
    u'\u0451', u'\u2116', u'\u0454', u'\u00BB', u'\u0458', u'\u0405', u'\u0455', u'\u0457', // 0xB8
    u'\u0410', u'\u0411', u'\u0412', u'\u0413', u'\u0414', u'\u0415', u'\u0416', u'\u0417', // 0xC0
    u'\u0418', u'\u0419', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E', u'\u041F', // 0xC8
    u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0424', u'\u0425', u'\u0426', u'\u0427', // 0xD0
    u'\u0428', u'\u0429', u'\u042A', u'\u042B', u'\u042C', u'\u042D', u'\u042E', u'\u042F', // 0xD8
    u'\u0430', u'\u0431', u'\u0432', u'\u0433', u'\u0434', u'\u0435', u'\u0436', u'\u0437', // 0xE0
    u'\u0438', u'\u0439', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E', u'\u043F', // 0xE8
    u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0444', u'\u0445', u'\u0446', u'\u0447', // 0xF0
    u'\u0448', u'\u0449', u'\u044A', u'\u044B', u'\u044C', u'\u044D', u'\u044E', u'\u044F', // 0xF8
};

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

// Decodes text into out without its hyphen-like bytes and returns how many were dropped.
std::size_t strippedText(std::string_view text, std::u16string& out)
{
    out.clear();
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (!isHyphenLike(b))
            out.push_back(cp1251ToUnicode(b));
    }
    return text.size() - out.size();
}

// ICU measures lengths in int32_t; a longer text is collated by its first INT32_MAX units, and the byte
// tie-break still keeps the order total.
int32_t icuLength(const std::u16string& s)
{
    return s.size() > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(s.size());
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

char16_t cp1251ToUnicode(unsigned char byte)
{
    return byte < 0x80 ? static_cast<char16_t>(byte) : kUpperHalf[byte - 0x80];
}

int compareNames(std::string_view a, std::string_view b)
{
    thread_local std::u16string strippedA;
    thread_local std::u16string strippedB;
    const std::size_t removedA = strippedText(a, strippedA);
    const std::size_t removedB = strippedText(b, strippedB);
    const UCollationResult collated
        = ucol_strcoll(nameCollator(), strippedA.data(), icuLength(strippedA), strippedB.data(), icuLength(strippedB));
    if (collated != UCOL_EQUAL)
        return collated == UCOL_LESS ? -1 : 1;
    if (removedA != removedB)
        return removedA < removedB ? -1 : 1;
    return sign(a.compare(b));
}

int CompareByName(const CatalogueNode& a, const CatalogueNode& b)
{
    return compareNames(a.text(), b.text());
}

std::string nameSortKey(std::string_view text)
{
    thread_local std::u16string stripped;
    const std::size_t removed = strippedText(text, stripped);

    std::string key;
    key.resize(stripped.size() * 2 + 16);
    for (;;) {
        const int32_t capacity
            = key.size() > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(key.size());
        const int32_t needed = ucol_getSortKey(
            nameCollator(), stripped.data(), icuLength(stripped), reinterpret_cast<uint8_t*>(key.data()), capacity);
        if (needed <= 0)
            throw std::runtime_error("Cannot make a collation key");
        if (needed <= capacity) {
            // The ICU key ends in its only 0x00, so no key is a proper prefix of another and the tie-break
            // that follows is reached exactly when the collation ties.
            key.resize(static_cast<std::size_t>(needed));
            break;
        }
        key.resize(static_cast<std::size_t>(needed));
    }

    // Big-endian, fixed width, so that bytewise order is numeric order.
    const std::uint64_t count = removed;
    for (int shift = 56; shift >= 0; shift -= 8)
        key.push_back(static_cast<char>((count >> shift) & 0xFF));
    key.append(text);
    return key;
}

int CompareByFileName(const CatalogueNode& a, const CatalogueNode& b)
{
    // std::string_view compares through char_traits<char>, which orders bytes as unsigned char.
    const int result
        = a.hasPath() && b.hasPath() ? a.path().compare(b.path()) : std::string_view(a.text()).compare(b.text());
    return sign(result);
}

} // namespace vellora
