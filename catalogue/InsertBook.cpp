#include "catalogue/InsertBook.h"

#include "catalogue/Catalogue.h"

namespace vellora {

namespace {
constexpr std::string_view kUnknown = "Unknown";
}

void InsertBook(
    Catalogue& tree, std::string_view author, std::string_view series, std::string_view title, std::string_view path)
{
    if (author.empty())
        author = kUnknown;

    CatalogueNode* authorNode = tree.findChild(nullptr, author);
    if (!authorNode)
        authorNode = tree.appendNode(nullptr, author);

    CatalogueNode* parent = authorNode;
    if (!series.empty()) {
        CatalogueNode* group = tree.findChild(authorNode, series);
        if (!group) {
            group = tree.appendNode(authorNode, series);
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
    } else if (CatalogueNode* sameTitle = tree.findChild(authorNode, title)) {
        // Searched with the title as given, before an empty one becomes "Unknown".
        parent = sameTitle;
    }

    if (title.empty())
        title = kUnknown;
    tree.appendBook(parent, title, path);
}

} // namespace vellora
