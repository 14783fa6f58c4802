// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/EpubPackage.h"

#include "XmlReader.h"

#include <vector>

namespace vellora {

namespace {

using NodeType = XmlReader::NodeType;

// Matched against an element's namespace URI, so the prefix a book binds to it does not matter.
constexpr std::string_view DublinCore = "http://purl.org/dc/elements/1.1/";

std::string collapsed(std::string_view text)
{
    std::string out;
    appendCollapsed(out, text);
    trimWhiteSpace(out);
    return out;
}

// The text of the element the reader stands on, descendants included; the reader ends on its end.
std::optional<std::string> elementText(XmlReader& xml)
{
    // Answered before the loop, which waits for an end tag: <dc:title/> gives an empty string, not
    // nullopt.
    if (xml.isEmptyElement())
        return std::string();
    const int depth = xml.depth();
    std::string text;
    while (xml.read()) {
        if (xml.type() == NodeType::Text)
            appendCollapsed(text, xml.value());
        else if (xml.type() == NodeType::EndElement && xml.depth() == depth) {
            // Trimmed only once the text is whole: trimming each piece would turn "A <i>B</i>"
            // into "AB".
            trimWhiteSpace(text);
            return text;
        }
    }
    // The document ended or could not be read on before the end tag; readEpubMetadata then gives
    // up altogether.
    return std::nullopt;
}

// One dc:creator. role and fileAs hold its own attributes; where these are empty, the refinements
// that target id are asked once the metadata has been read.
struct Creator
{
    std::string id;
    std::string name;
    std::string role;
    std::string fileAs;
};

// EPUB 3's <meta refines="#id" property="...">value</meta>.
struct Refinement
{
    std::string target;
    std::string property;
    std::string value;
};

// Works on the text, not on a number: "2.0" becomes "2", while "2.5" and "2.00" stay.
std::string withoutPointZero(std::string index)
{
    if (index.ends_with(".0"))
        index.resize(index.size() - 2);
    return index;
}

// "Doe, John" as "Doe John".
std::string withoutCommaSpaces(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the comma goes, and the space after it is kept; a comma with no space after it
        // stays, as in "Doe,John".
        if (text[i] == ',' && i + 1 < text.size() && text[i + 1] == ' ')
            continue;
        out.push_back(text[i]);
    }
    return out;
}

std::string refinementOf(const std::vector<Refinement>& refinements, const std::string& id, std::string_view property)
{
    // An element without an id cannot be refined; without this check it would match a refines of
    // "#", whose target is empty.
    if (id.empty())
        return {};
    for (const Refinement& refinement : refinements) {
        if (refinement.target == id && refinement.property == property)
            return refinement.value;
    }
    return {};
}

} // namespace

std::optional<std::string> epubPackagePath(std::string_view containerXml)
{
    const XmlInput input = xmlInputOf(containerXml);
    XmlReader xml(input, EpubDocumentLimit);
    while (xml.read()) {
        if (xml.type() == NodeType::Element && xml.localName() == "rootfile") {
            std::string path = xml.attribute("full-path");
            // A rootfile with an empty full-path is passed over, so the first usable one wins.
            if (!path.empty())
                return path;
        }
    }
    return std::nullopt;
}

// Gathers creators, titles, series and refinements in one pass and chooses among them only
// afterwards, since a refinement may come later than the element it refines.
std::optional<EpubMetadata> readEpubMetadata(std::string_view packageDocument)
{
    const XmlInput input = xmlInputOf(packageDocument);
    XmlReader xml(input, EpubDocumentLimit);
    std::vector<Creator> creators;
    std::vector<Refinement> refinements;
    std::string title;
    bool titleSeen = false;
    std::string calibreSeries;
    std::string calibreIndex;
    std::string collectionId;
    std::string collection;
    bool collectionSeen = false;
    // The depth of the open metadata element, -1 until it is found; its end tag is known by the
    // same depth.
    int metadataDepth = -1;
    bool metadataRead = false;

    // Stops at the end of the metadata, so what follows in the package is not read.
    while (!metadataRead && xml.read()) {
        const NodeType type = xml.type();
        if (type == NodeType::EndElement && xml.depth() == metadataDepth) {
            metadataRead = true;
            break;
        }
        if (type != NodeType::Element)
            continue;
        const std::string name(xml.localName());
        if (metadataDepth < 0) {
            if (name == "metadata" && !xml.isEmptyElement())
                metadataDepth = xml.depth();
            continue;
        }
        const bool dublinCore = xml.namespaceUri() == DublinCore;
        if (dublinCore && name == "creator") {
            // The attributes are taken first, because elementText moves the reader on to the end
            // tag.
            Creator creator {xml.attribute("id"), {}, xml.attribute("role"), xml.attribute("file-as")};
            const auto text = elementText(xml);
            if (!text)
                return std::nullopt;
            creator.name = *text;
            creators.push_back(std::move(creator));
        } else if (dublinCore && name == "title") {
            const auto text = elementText(xml);
            if (!text)
                return std::nullopt;
            // The first title wins even when it is empty, hence the flag rather than a test of the
            // string.
            if (!titleSeen)
                title = *text;
            titleSeen = true;
        } else if (name == "meta") {
            const std::string metaName = xml.attribute("name");
            // The calibre entries carry their value in content, so there is no text to gather; a
            // later entry replaces an earlier one.
            if (metaName == "calibre:series") {
                calibreSeries = collapsed(xml.attribute("content"));
                continue;
            }
            if (metaName == "calibre:series_index") {
                calibreIndex = collapsed(xml.attribute("content"));
                continue;
            }
            std::string property = xml.attribute("property");
            std::string refines = xml.attribute("refines");
            std::string id = xml.attribute("id");
            if (property.empty())
                continue;
            const auto text = elementText(xml);
            if (!text)
                return std::nullopt;
            // Only the first collection is kept as the series. A later one falls through and is
            // stored as a refinement if it refines an id, otherwise dropped.
            if (property == "belongs-to-collection" && !collectionSeen) {
                collectionSeen = true;
                collection = *text;
                collectionId = std::move(id);
            } else if (refines.starts_with('#')) {
                // Without its "#" the target compares directly with an element's id.
                refinements.push_back({refines.substr(1), std::move(property), *text});
            }
        }
    }
    // Metadata cut off before its end tag gives nothing rather than a part of it; so does an empty
    // metadata element.
    if (!metadataRead)
        return std::nullopt;

    EpubMetadata metadata;
    metadata.title = std::move(title);
    for (const Creator& creator : creators) {
        // The creator's own attribute goes before a refinement. A creator with no role at all
        // counts as an author, so with "ill" first and "aut" second, the second is taken.
        std::string role = creator.role.empty() ? refinementOf(refinements, creator.id, "role") : creator.role;
        if (!role.empty() && role != "aut")
            continue;
        std::string fileAs = creator.fileAs.empty() ? refinementOf(refinements, creator.id, "file-as") : creator.fileAs;
        fileAs = collapsed(fileAs);
        // The filing name is used only when it has a comma: "Doe, John" gives "Doe John", while
        // "John Doe" leaves the author as the creator's own text.
        if (fileAs.find(',') != std::string::npos) {
            metadata.author = withoutCommaSpaces(fileAs);
        } else {
            metadata.author = creator.name;
        }
        break;
    }
    // A series and its index come from the same source: with a calibre series, the collection's
    // position is not consulted even if the calibre index is empty.
    if (!calibreSeries.empty()) {
        metadata.series = std::move(calibreSeries);
        metadata.seriesIndex = withoutPointZero(std::move(calibreIndex));
    } else if (collectionSeen) {
        metadata.series = std::move(collection);
        // A collection without an id or a group-position gets an empty index.
        metadata.seriesIndex = withoutPointZero(refinementOf(refinements, collectionId, "group-position"));
    }
    return metadata;
}

} // namespace vellora
