// SPDX-License-Identifier: GPL-3.0-or-later

#include "CommandCatalogue.h"
#include "CommandRuns.h"
#include "catalogue/Catalogue.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/TerminalText.h"
#include "files/AbsolutePath.h"
#include "formats/MemberPath.h"
#include "storage/CatalogueSession.h"
#include "text/Cp1251.h"

#include <ostream>

namespace vellora::cli {

namespace {

void printTree(const Catalogue& tree, std::ostream& out, bool toTerminal, const Invocation& invocation)
{
    const bool withPaths = invocation.withPaths;
    // A path may hold any byte but NUL, a newline too: only NUL ends a record that a path is in for certain.
    const char end = invocation.nullEnded ? '\0' : '\n';
    tree.forEachDepthFirst([&](const CatalogueNode& node, int level) {
        const std::string text = toTerminal ? escapeForTerminal(node.text()) : std::string(node.text());
        out << std::string(static_cast<std::size_t>(level) * 2, ' ') << cp1251ToUtf8(text);
        // A path is the file system's bytes already: it is not converted from code page 1251. A book inside an
        // archive shows as the archive's path, "/" and the member. A relative path (kept as typed by an older
        // version) names nothing certain: it is not printed.
        if (withPaths && node.hasPath() && isAbsolutePath(node.path().str())) {
            const std::string path = displayPath(node.path().str());
            out << '\t' << (toTerminal ? escapePathForTerminal(path) : path);
        }
        out << end;
    });
    out.flush();
}

} // namespace

int runPrint(const Invocation& invocation, const Console& console)
{
    // A shared lock: prints run together, but not while a command is changing the catalogue. It is let go once
    // the tree is read, so that a slow reader of the output holds nobody up.
    Catalogue tree;
    CatalogueSession session(invocation.catalogue);
    try {
        session.open(tree, CatalogueFile::Access::Shared, CatalogueFile::IfMissing::Fail);
    } catch (const std::exception& e) {
        // A load stopped part-way keeps what it read: show that, then the error. The session let go already.
        printTree(tree, console.out, console.outIsTerminal, invocation);
        tellNotice(session, console.err);
        reportFailure(console.err, invocation.catalogue, e);
        return 1;
    }
    session.close();
    tellNotice(session, console.err);
    printTree(tree, console.out, console.outIsTerminal, invocation);
    return 0;
}

} // namespace vellora::cli
