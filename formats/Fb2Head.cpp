// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/Fb2Head.h"

#include "XmlReader.h"

#include <libxml/parser.h>
#include <libxml/dict.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>

#include <optional>

namespace vellora {

namespace {

// The texts of one <author>, each collapsed as it is gathered.
struct AuthorNames
{
    std::string last;
    std::string first;
    std::string middle;
    std::string nickname;

    std::string* part(std::string_view name)
    {
        if (name == "last-name")
            return &last;
        if (name == "first-name")
            return &first;
        if (name == "middle-name")
            return &middle;
        if (name == "nickname")
            return &nickname;
        return nullptr;
    }

    std::string joined()
    {
        std::string author;
        for (std::string* name : {&last, &first, &middle}) {
            trimWhiteSpace(*name);
            if (name->empty())
                continue;
            if (!author.empty())
                author.push_back(' ');
            author += *name;
        }
        if (author.empty()) {
            trimWhiteSpace(nickname);
            author = std::move(nickname);
        }
        return author;
    }
};

// Takes the parser's events as they come: an element is reported as soon as its start tag has been parsed, so a
// document that goes wrong later is still known by its root. A fatal error ends the events.
class TitleInfoReading
{
public:
    void start(std::string_view name, const xmlChar** attributes, int attributeCount)
    {
        const int depth = m_depth++;
        if (depth == 0) {
            m_fictionBook = name == "FictionBook";
            return;
        }
        if (!m_fictionBook || m_done)
            return;
        if (depth == 1) {
            if (!m_descriptionSeen && name == "description") {
                m_descriptionSeen = true;
                m_inDescription = true;
            }
            return;
        }
        if (!m_inDescription)
            return;
        if (m_titleInfoDepth < 0) {
            if (depth == 2 && name == "title-info")
                m_titleInfoDepth = depth;
            return;
        }
        if (depth == m_titleInfoDepth + 1) {
            if (name == "author" && !m_authorSeen) {
                m_authorSeen = true;
                m_inAuthor = true;
            } else if (name == "book-title" && !m_titleSeen) {
                m_titleSeen = true;
                collect(&m_info.title, depth);
            } else if (name == "sequence" && !m_sequenceSeen) {
                m_sequenceSeen = true;
                m_info.series = attribute(attributes, attributeCount, "name");
                m_info.number = attribute(attributes, attributeCount, "number");
            }
        } else if (m_inAuthor && depth == m_titleInfoDepth + 2) {
            collect(m_author.part(name), depth);
        }
    }

    // True once the reading is done.
    bool end()
    {
        const int depth = --m_depth;
        if (!m_fictionBook || m_done)
            return m_done;
        if (m_collecting && depth == m_collectingDepth)
            m_collecting = nullptr;
        if (m_inAuthor && depth == m_titleInfoDepth + 1)
            m_inAuthor = false;
        if (m_titleInfoDepth >= 0 && depth == m_titleInfoDepth) {
            m_info.author = m_author.joined();
            for (std::string* text : {&m_info.series, &m_info.number, &m_info.title}) {
                std::string collapsed;
                appendCollapsed(collapsed, *text);
                trimWhiteSpace(collapsed);
                *text = std::move(collapsed);
            }
            m_read = true;
            m_done = true;
        }
        // A description without a title-info: there is nothing more to look for.
        if (m_inDescription && depth == 1)
            m_done = true;
        return m_done;
    }

    void text(std::string_view text)
    {
        if (m_collecting)
            appendCollapsed(*m_collecting, text);
    }

    bool done() const { return m_done; }

    Fb2Head result()
    {
        if (!m_fictionBook)
            return {};
        if (!m_read)
            return {Fb2Head::Outcome::Unreadable, {}};
        return {Fb2Head::Outcome::Read, std::move(m_info)};
    }

private:
    // SAX2 gives each attribute as five pointers: local name, prefix, URI, value start and value end.
    static std::string attribute(const xmlChar** attributes, int count, std::string_view name)
    {
        for (int i = 0; i < count; ++i) {
            const xmlChar** at = attributes + 5 * i;
            if (std::string_view(reinterpret_cast<const char*>(at[0])) != name)
                continue;
            // Without entity substitution libxml2 hands an ampersand in a value on as "&#38;"; every other
            // reference it has decoded.
            const std::string_view value(reinterpret_cast<const char*>(at[3]), static_cast<std::size_t>(at[4] - at[3]));
            std::string decoded;
            for (std::size_t k = 0; k < value.size(); ++k) {
                decoded.push_back(value[k]);
                if (value.substr(k, 5) == "&#38;")
                    k += 4;
            }
            return decoded;
        }
        return {};
    }

    void collect(std::string* into, int depth)
    {
        if (!into || m_collecting)
            return;
        m_collecting = into;
        m_collectingDepth = depth;
    }

    Fb2TitleInfo m_info;
    AuthorNames m_author;
    int m_depth = 0;
    bool m_fictionBook = false;
    bool m_descriptionSeen = false;
    bool m_inDescription = false;
    int m_titleInfoDepth = -1;
    bool m_authorSeen = false;
    bool m_inAuthor = false;
    bool m_titleSeen = false;
    bool m_sequenceSeen = false;
    bool m_read = false;
    bool m_done = false;
    std::string* m_collecting = nullptr;
    int m_collectingDepth = -1;
};

struct SaxContext
{
    TitleInfoReading reading;
    xmlParserCtxtPtr parser = nullptr;
};

// The callbacks' user data is the context, never the parser: given the parser, libxml2 would look an entity up
// in the document's own declarations where getEntity finds none, and expand it.
SaxContext& contextOf(void* user)
{
    return *static_cast<SaxContext*>(user);
}

void onStart(void* user, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
    int attributeCount, int, const xmlChar** attributes)
{
    contextOf(user).reading.start(reinterpret_cast<const char*>(localName), attributes, attributeCount);
}

void onEnd(void* user, const xmlChar*, const xmlChar*, const xmlChar*)
{
    SaxContext& context = contextOf(user);
    if (context.reading.end())
        xmlStopParser(context.parser);
}

void onText(void* user, const xmlChar* text, int length)
{
    contextOf(user).reading.text(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
}

// A reference to an entity the document declares: never expanded, nor looked up. Only the five predefined
// entities and character references, which the parser decodes itself, give text.
xmlEntityPtr onEntity(void*, const xmlChar* name)
{
    return xmlGetPredefinedEntity(name);
}

void ignoreError(void*, xmlErrorPtr) { }

xmlSAXHandler saxHandler()
{
    xmlSAXHandler handler {};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = &onStart;
    handler.endElementNs = &onEnd;
    handler.characters = &onText;
    handler.cdataBlock = &onText;
    handler.getEntity = &onEntity;
    handler.serror = &ignoreError;
    return handler;
}

// One push parser per thread, reset for each book. A new parser would make a new dictionary, which libxml2
// seeds under a lock of the whole process, and allocate its stacks and buffers again: with books parsed on many
// threads at once that lock, not the parsing, set the pace. The dictionary keeps the names of the elements the
// books used, so the parser is made anew once it holds more than a bound, whatever the books put in it.
class ThreadParser
{
public:
    ThreadParser() = default;
    ~ThreadParser() { forget(); }
    ThreadParser(const ThreadParser&) = delete;
    ThreadParser& operator=(const ThreadParser&) = delete;

    // The parser, given the first piece of a document whose events go to user; nullptr if none could be made.
    xmlParserCtxtPtr start(void* user, const char* piece, int size)
    {
        if (m_parser && (xmlDictSize(m_parser->dict) > NamesKept || xmlCtxtResetPush(m_parser, piece, size, nullptr, nullptr) != 0))
            forget();
        if (m_parser) {
            m_parser->userData = user;
        } else {
            xmlSAXHandler handler = saxHandler();
            m_parser = xmlCreatePushParserCtxt(&handler, user, piece, size, nullptr);
            if (!m_parser)
                return nullptr;
        }
        // No network, no DTD, no entity substituted; the handler's own callbacks above, nothing of libxml2's tree.
        xmlCtxtUseOptions(m_parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        return m_parser;
    }

    // After each document: declarations of a document type are kept in a document of the parser's making.
    void finish()
    {
        if (m_parser->myDoc)
            xmlFreeDoc(m_parser->myDoc);
        m_parser->myDoc = nullptr;
        m_parser->userData = nullptr;
    }

private:
    static constexpr int NamesKept = 4096;

    void forget()
    {
        if (m_parser)
            xmlFreeParserCtxt(m_parser);
        m_parser = nullptr;
    }

    xmlParserCtxtPtr m_parser = nullptr;
};

} // namespace

Fb2Head readFb2Head(const XmlInput& input)
{
    initialiseXml();
    static thread_local ThreadParser threadParser;
    SaxContext context;
    // The parser is given the document piece by piece and reports what each piece completes.
    constexpr int Piece = 4096;
    char piece[Piece];
    std::size_t left = Fb2HeadLimit;
    const auto nextPiece = [&]() -> int {
        if (left == 0)
            return 0;
        const int got = input(piece, static_cast<int>(std::min<std::size_t>(Piece, left)));
        if (got <= 0)
            return 0;
        left -= static_cast<std::size_t>(got);
        return got;
    };
    int got = nextPiece();
    xmlParserCtxtPtr parser = threadParser.start(&context, piece, got);
    if (!parser)
        return {};
    context.parser = parser;
    // What the first piece holds is parsed before any more is read: a short description ends within it.
    if (got > 0)
        xmlParseChunk(parser, nullptr, 0, 0);
    while (!context.reading.done() && parser->disableSAX == 0 && got > 0) {
        got = nextPiece();
        xmlParseChunk(parser, piece, got, got == 0);
    }
    threadParser.finish();
    return context.reading.result();
}

Fb2Head readFb2Head(std::string_view bytes)
{
    return readFb2Head(xmlInputOf(bytes));
}

} // namespace vellora
