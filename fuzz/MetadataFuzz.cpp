// SPDX-License-Identifier: GPL-3.0-or-later

// The readers of books' metadata over arbitrary bytes: an FB2 head, EPUB's container and package document. They
// never fail, never read past their bounds, and hand out texts no longer than what they were given.
#include "formats/EpubPackage.h"
#include "formats/Fb2Head.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace vellora;

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "metadata: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // UTF-16 can make at most three bytes of UTF-8 of two; a character reference at most four of four.
    const std::size_t bound = 2 * size + 16;
    const Fb2Head head = readFb2Head(bytes);
    if (head.outcome != Fb2Head::Outcome::Read)
        check(head.info == Fb2TitleInfo {}, "texts of a head that was not read");
    for (const std::string* text : {&head.info.author, &head.info.series, &head.info.number, &head.info.title})
        check(text->size() <= bound, "an FB2 text longer than its document");
    if (const auto package = epubPackagePath(bytes))
        check(!package->empty() && package->size() <= bound, "a package path longer than its container");
    if (const auto metadata = readEpubMetadata(bytes)) {
        for (const std::string* text : {&metadata->author, &metadata->series, &metadata->seriesIndex, &metadata->title})
            check(text->size() <= bound, "an EPUB text longer than its document");
    }
    return 0;
}
