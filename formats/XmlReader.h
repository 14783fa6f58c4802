// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "formats/XmlInput.h"

#include <cstddef>
#include <string>
#include <string_view>

typedef struct _xmlTextReader xmlTextReader;

namespace vellora {

// libxml2's pull reader over an input, set up the one safe way for documents from outside: no network, no DTD
// loaded, no entity substituted (so no external entity is ever fetched, and an entity declared in the document
// stays a reference node, which the callers pass over), no messages on stderr, and at most limit bytes taken
// from the input: beyond them the document reads as cut short. Owns the reader.
class XmlReader
{
public:
    enum class NodeType
    {
        Other,
        Element,
        EndElement,
        Text, // text, CDATA or white space
    };

    XmlReader(const XmlInput& input, std::size_t limit);
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // The next node; false at the end of the document or at its first error.
    bool read();
    // The document was read to its end without an error.
    bool finished() const { return m_finished; }

    NodeType type() const;
    int depth() const;
    bool isEmptyElement() const;
    std::string_view localName() const;
    std::string_view namespaceUri() const;
    std::string_view value() const;
    // The value of the attribute of the current element with this local name, whatever its prefix; empty
    // when it has none. Leaves the reader on the element.
    std::string attribute(std::string_view localName, std::string_view namespaceUri = {}) const;

private:
    static int readInput(void* context, char* buffer, int size);

    const XmlInput& m_input;
    std::size_t m_left;
    xmlTextReader* m_reader = nullptr;
    bool m_finished = false;
};

// Sets up libxml2 once for the process, before the first parser on any thread.
void initialiseXml();

// Appends text to out with every run of XML white space made one space; trimWhiteSpace then trims the result.
void appendCollapsed(std::string& out, std::string_view text);
void trimWhiteSpace(std::string& text);

} // namespace vellora
