// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "TempDirectory.h"
#include "TreeOutline.h"
#include "catalogue/Catalogue.h"
#include "import/BookImport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vellora::test {

// Twelve books in a library directory and three subdirectories of it, one named in UTF-8 and one whose name is
// not valid UTF-8, and the order in which a recursive import (mask *.*) files them.
class SmallLibrary
{
public:
    explicit SmallLibrary(const TempDirectory& temp)
        : m_root(temp.pathOf("lib"))
    {
        std::filesystem::create_directory(m_root);
        const std::vector<std::pair<std::string, int>> directories {
            {"Kn\xC3\xADhy", 4}, {"bad\xFF", 3}, {"plain", 3}, {"", 2}};
        int book = 0;
        for (const auto& [name, books] : directories) {
            const std::string dir = name.empty() ? std::string("lib") : "lib/" + name;
            if (!name.empty())
                std::filesystem::create_directory(temp.pathOf(dir));
            for (int i = 0; i < books; ++i, ++book) {
                temp.write(dir + "/book" + std::to_string(book) + ".txt",
                    "Author " + std::to_string(book % 5) + "\r\nTitle " + std::to_string(book) + "\r\n");
            }
        }
        Catalogue tree;
        Recorder recorder(tree);
        ImportHooks hooks;
        Import(ImportRequest::forDirectory(m_root, "*.*", true, {}), recorder, hooks);
        m_order = std::move(recorder.paths);
    }

    const std::string& root() const { return m_root; }
    // The books in the order the import takes them.
    const std::vector<std::string>& order() const { return m_order; }

    // The catalogue an import of the first books alone makes (see outline()).
    std::string prefix(std::size_t books, bool withPaths = true) const
    {
        Catalogue tree;
        fill(tree, books);
        return outline(tree, withPaths);
    }

    // Files the first books in tree as the command line's import of them alone would.
    void fill(Catalogue& tree, std::size_t books) const
    {
        InsertIntoCatalogue intoTree(tree);
        ImportHooks hooks;
        Import(
            ImportRequest::forFiles({m_order.begin(), m_order.begin() + std::ptrdiff_t(books)}, {}), intoTree, hooks);
    }

private:
    class Recorder : public InsertIntoCatalogue
    {
    public:
        using InsertIntoCatalogue::InsertIntoCatalogue;
        void add(RecognisedBook&& book) override
        {
            paths.push_back(book.path);
            InsertIntoCatalogue::add(std::move(book));
        }
        std::vector<std::string> paths;
    };

    std::string m_root;
    std::vector<std::string> m_order;
};

} // namespace vellora::test
