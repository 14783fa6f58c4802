#include "InsertBook.h"

#include "Catalogue.h"

namespace vellora {

namespace {
const char* const kUnknown = "Unknown";
}

void InsertBook(Catalogue& tree, std::string author, std::string series, std::string title, std::string_view path)
{
    if (author.empty())
        author = kUnknown;

    CatalogueNode* authorNode = tree.findChild(nullptr, author);
    if (!authorNode)
        authorNode = tree.appendNode(nullptr, std::move(author));

    CatalogueNode* parent = authorNode;
    if (!series.empty()) {
        CatalogueNode* group = tree.findChild(authorNode, series);
        if (!group) {
            group = tree.appendNode(authorNode, std::move(series));
        } else if (!group->hasChildren()) {
            // A book with the series' name becomes the group: its copy moves down, with its path.
            CatalogueNode* formerBook = tree.appendNode(group, group->text());
            tree.movePath(group, formerBook);
        }
        parent = group;
    } else if (CatalogueNode* sameTitle = tree.findChild(authorNode, title)) {
        // Searched with the title as given, before an empty one becomes "Unknown".
        parent = sameTitle;
    }

    if (title.empty())
        title = kUnknown;
    tree.appendBook(parent, std::move(title), path);
}

} // namespace vellora
