// SPDX-License-Identifier: GPL-3.0-or-later

// Loading arbitrary bytes as a catalogue: whatever loads (whole, or up to a bad line) saves, and loads back as
// the same tree (each text in the nearest form a save writes), and saves again as the same bytes.
#include "FuzzFiles.h"
#include "catalogue/Catalogue.h"
#include "storage/CatalogueFile.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

using namespace vellora;

namespace {

using Shape = std::vector<std::pair<int, std::string>>;

Shape shapeOf(const Catalogue& tree)
{
    Shape shape;
    tree.forEachDepthFirst([&](const CatalogueNode& node, int level) { shape.emplace_back(level, node.text()); });
    return shape;
}

std::string contents(const std::string& path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char block[65536];
        std::size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            text.append(block, n);
        std::fclose(f);
    }
    return text;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "catalogue load: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::MemoryDirectory dir;
    static const std::string input = dir.file("input.dat");
    static const std::string saved = dir.file("saved.dat");
    static const std::string again = dir.file("again.dat");

    if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        std::abort();
    }

    Catalogue tree;
    try {
        LoadCatalogue(tree, input);
    } catch (const std::exception&) {
        // A load that stops part-way keeps what it read before: that part must round-trip as well.
    }
    Shape loaded = shapeOf(tree);
    // The one loaded text a save cannot write as it is: a top-level lone 0x1A, which only a first line
    // indented by one can give. On a line of its own it would be taken for the DOS end-of-file mark and
    // skipped, so the save writes its nearest form, with a space after it.
    for (auto& [level, text] : loaded)
        if (level == 0 && text == "\x1A")
            text += ' ';

    SaveCatalogue(tree, saved);
    Catalogue back;
    LoadCatalogue(back, saved);
    check(shapeOf(back) == loaded, "what loaded does not load back the same after a save");

    SaveCatalogue(back, again);
    check(contents(again) == contents(saved), "a second save writes other bytes");
    return 0;
}
