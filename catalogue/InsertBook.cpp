// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/InsertBook.h"

#include "CaseFold.h"
#include "catalogue/Catalogue.h"

namespace vellora {

namespace {
constexpr std::string_view kUnknown = "Unknown";
}

// Each text is folded and hashed once, for its lookup and for the append that may follow it.
void InsertBook(
    Catalogue& tree, std::string_view author, std::string_view series, std::string_view title, std::string_view path)
{
    using FoldedText = Catalogue::FoldedText;
    if (author.empty())
        author = kUnknown;

    const FoldedText authorText {author, foldedHash(author)};
    CatalogueNode* authorNode = tree.findChild(nullptr, authorText);
    if (!authorNode)
        authorNode = tree.appendNode(nullptr, authorText);

    CatalogueNode* parent = authorNode;
    FoldedText titleText {title, 0};
    bool titleHashed = false;
    if (!series.empty()) {
        const FoldedText seriesText {series, foldedHash(series)};
        CatalogueNode* group = tree.findChild(authorNode, seriesText);
        if (!group) {
            group = tree.appendNode(authorNode, seriesText);
        } else if (!group->hasChildren()) {
            // A book with the series' name becomes the group: its copy moves down, with its path.
            CatalogueNode* formerBook = tree.appendNode(group, group->text());
            try {
                tree.movePath(group, formerBook);
            } catch (...) {
                // The book stays a book, with its path, as before this call.
                tree.removeNode(formerBook);
                throw;
            }
        }
        parent = group;
    } else {
        // Searched with the title as given, before an empty one becomes "Unknown".
        titleText.hash = foldedHash(title);
        titleHashed = true;
        if (CatalogueNode* sameTitle = tree.findChild(authorNode, titleText))
            parent = sameTitle;
    }

    if (title.empty()) {
        tree.appendBook(parent, kUnknown, path);
    } else if (titleHashed) {
        tree.appendBook(parent, titleText, path);
    } else {
        tree.appendBook(parent, title, path);
    }
}

} // namespace vellora
