// SPDX-License-Identifier: GPL-3.0-or-later

#include "XmlReader.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <mutex>

namespace vellora {

namespace {

// libxml2 returns null where a node has no such string, and a string_view must not be built from
// null.
std::string_view view(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Keeps libxml2 from printing its messages; a parse error still shows as read() returning false.
void ignoreError(void*, xmlErrorPtr) { }

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

void initialiseXml()
{
    // libxml2's globals are set up once before any thread parses; after that each parser is its own.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

XmlReader::XmlReader(const XmlInput& input, std::size_t limit)
    : m_input(input)
    , m_left(limit)
{
    initialiseXml();
    // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR or XML_PARSE_HUGE: entities stay references and
    // libxml2's own bounds on entity amplification and depth hold.
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    // The parser keeps this as the context for readInput(), so the object must stay at its address
    // while m_reader lives. No close callback is given, and with no encoding named libxml2 works
    // it out from the document.
    m_reader = xmlReaderForIO(&XmlReader::readInput, nullptr, this, nullptr, nullptr, options);
    if (m_reader)
        xmlTextReaderSetStructuredErrorHandler(m_reader, &ignoreError, nullptr);
}

XmlReader::~XmlReader()
{
    if (m_reader)
        xmlFreeTextReader(m_reader);
}

// Hands libxml2 at most m_left bytes over the whole document. With a limit of 10000 and reads of
// 4000 it gives 4000, 4000, 2000, then 0, which the parser takes as the end of input, so markup
// cut off there is a parse error.
int XmlReader::readInput(void* context, char* buffer, int size)
{
    auto* self = static_cast<XmlReader*>(context);
    if (self->m_left == 0 || size <= 0)
        return 0;
    const int wanted = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(size), self->m_left));
    const int got = self->m_input(buffer, wanted);
    if (got < 0)
        return -1;
    // The smaller count is used so that an input reporting more than it was asked for cannot wrap
    // the unsigned m_left.
    self->m_left -= static_cast<std::size_t>(std::min(got, wanted));
    return std::min(got, wanted);
}

// False means either the end or an error; m_finished is set only at a proper end, which is what
// tells the two apart.
bool XmlReader::read()
{
    if (!m_reader)
        return false;
    const int status = xmlTextReaderRead(m_reader);
    if (status == 0)
        m_finished = true;
    return status == 1;
}

// White space nodes count as Text, so a gap between two inline elements is not lost. Entity
// references, comments and processing instructions come out as Other.
XmlReader::NodeType XmlReader::type() const
{
    switch (xmlTextReaderNodeType(m_reader)) {
    case XML_READER_TYPE_ELEMENT:
        return NodeType::Element;
    case XML_READER_TYPE_END_ELEMENT:
        return NodeType::EndElement;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_CDATA:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        return NodeType::Text;
    default:
        return NodeType::Other;
    }
}

int XmlReader::depth() const
{
    return xmlTextReaderDepth(m_reader);
}

// An element written as <a/> is not followed by an EndElement node, so code that tracks open
// elements has to ask here.
bool XmlReader::isEmptyElement() const
{
    return xmlTextReaderIsEmptyElement(m_reader) == 1;
}

std::string_view XmlReader::localName() const
{
    return view(xmlTextReaderConstLocalName(m_reader));
}

std::string_view XmlReader::namespaceUri() const
{
    return view(xmlTextReaderConstNamespaceUri(m_reader));
}

// The view borrows the parser's memory and holds only until the reader moves on.
std::string_view XmlReader::value() const
{
    return view(xmlTextReaderConstValue(m_reader));
}

// An empty namespaceUri matches any namespace, and the first match wins. A missing attribute and
// an empty one both give an empty string.
std::string XmlReader::attribute(std::string_view localName, std::string_view namespaceUri) const
{
    std::string found;
    if (xmlTextReaderMoveToFirstAttribute(m_reader) != 1)
        return found;
    do {
        if (view(xmlTextReaderConstLocalName(m_reader)) == localName
            && (namespaceUri.empty() || view(xmlTextReaderConstNamespaceUri(m_reader)) == namespaceUri)) {
            // Copied, since the cursor moves off the attribute below. The loop is left by break,
            // not return, so that the cursor goes back to the element; otherwise type() and
            // value() would describe the attribute.
            found = std::string(view(xmlTextReaderConstValue(m_reader)));
            break;
        }
    } while (xmlTextReaderMoveToNextAttribute(m_reader) == 1);
    xmlTextReaderMoveToElement(m_reader);
    return found;
}

// Looks at the end of out, so runs collapse across calls too: "a " followed by " b" gives "a b".
void appendCollapsed(std::string& out, std::string_view text)
{
    for (const char c : text) {
        if (isXmlSpace(c)) {
            if (out.empty() || out.back() != ' ')
                out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
}

// Looks for plain spaces alone, the one kind of white space appendCollapsed() leaves.
void trimWhiteSpace(std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // The tail is cut before the head, while first is still a valid position.
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

// The closure keeps its own position but only borrows the bytes, which must outlive it. Once they
// are used up it returns 0, the end of input.
XmlInput xmlInputOf(std::string_view bytes)
{
    return [bytes, at = std::size_t {0}](char* buffer, int size) mutable {
        const std::size_t count = std::min(bytes.size() - at, static_cast<std::size_t>(size));
        std::copy_n(bytes.data() + at, count, buffer);
        at += count;
        return static_cast<int>(count);
    };
}

// A cheap test on the start of a document: after any byte order mark and white space, the first
// character must be '<'.
bool mayBeXml(std::string_view head)
{
    constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
    const bool littleEndian = head.starts_with("\xFF\xFE");
    const bool bigEndian = head.starts_with("\xFE\xFF");
    if (littleEndian || bigEndian) {
        // UTF-16: the first character after the mark, its high byte zero.
        for (std::size_t i = 2; i + 1 < head.size(); i += 2) {
            // In little-endian order FF FE 3C 00 gives low '<' and high 0; big-endian has the pair
            // as 00 3C.
            const char low = littleEndian ? head[i] : head[i + 1];
            const char high = littleEndian ? head[i + 1] : head[i];
            if (high != 0)
                return false;
            if (!isXmlSpace(low))
                return low == '<';
        }
        return false;
    }
    if (head.starts_with(utf8Mark))
        head.remove_prefix(utf8Mark.size());
    const auto first = std::find_if_not(head.begin(), head.end(), isXmlSpace);
    return first != head.end() && *first == '<';
}

} // namespace vellora
