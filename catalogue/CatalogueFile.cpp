#include "catalogue/CatalogueFile.h"

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

constexpr char kCannotOpen[] = "Cannot open file ";
constexpr char kCannotCreate[] = "Cannot create file ";
constexpr char kLevelError[] = "Invalid item level assignment";
constexpr char kInsertError[] = "Unable to insert an item";
constexpr char kWriteError[] = "Stream write error";

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closes and reports whether the close succeeded; on Linux the descriptor is gone even after EINTR.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0 || errno == EINTR;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// flock locks belong to the open file description, so a second copy of the program (or a second open() in
// this one) that holds the lock makes this fail at once instead of waiting.
bool lockExclusively(int fd)
{
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool readWholeFile(int fd, std::string& contents)
{
    struct stat info = {};
    std::size_t capacity = 64 * 1024;
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        capacity = static_cast<std::size_t>(info.st_size) + 1; // + 1: the read that meets the end needs room
    contents.resize(capacity);
    std::size_t filled = 0;
    for (;;) {
        if (filled == contents.size())
            contents.resize(contents.size() * 2);
        const ssize_t got = ::read(fd, contents.data() + filled, contents.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    contents.resize(filled);
    return true;
}

const char* findOrEnd(const char* from, const char* end, char byte)
{
    const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char*>(found) : end;
}

// lastAtLevel[k] is the node most recently made at level k, so the parent of a line at level n is
// lastAtLevel[n - 1]: no node's level is ever walked up to, and no step recurses.
void buildTree(Catalogue& tree, const char* begin, const char* end)
{
    std::vector<CatalogueNode*> lastAtLevel;
    const char* nextCr = findOrEnd(begin, end, '\r');
    const char* nextLf = findOrEnd(begin, end, '\n');
    const char* line = begin;
    while (line < end) {
        // Each search starts where the last one left off once that end has been passed, so the text is
        // scanned once for CRs and once for LFs, however the two are mixed.
        if (nextCr < line)
            nextCr = findOrEnd(line, end, '\r');
        if (nextLf < line)
            nextLf = findOrEnd(line, end, '\n');
        const char* lineEnd = nextCr < nextLf ? nextCr : nextLf;

        // A lone 0x1A is the old end-of-file mark of DOS editors, not a node.
        if (!(lineEnd - line == 1 && *line == '\x1A')) {
            const char* text = line;
            while (text < lineEnd && (*text == '\t' || *text == ' '))
                ++text;
            const auto indent = static_cast<std::size_t>(text - line);

            CatalogueNode* parent = nullptr;
            std::size_t level = indent;
            if (lastAtLevel.empty()) {
                if (indent > 1)
                    throw CatalogueError(kLevelError);
                level = 0; // a first line indented by one still starts the top level
            } else if (indent > lastAtLevel.size()) {
                throw CatalogueError(kLevelError);
            }
            if (level > 0)
                parent = lastAtLevel[level - 1];
            CatalogueNode* node
                = tree.appendNode(parent, std::string_view(text, static_cast<std::size_t>(lineEnd - text)));
            lastAtLevel.resize(level);
            lastAtLevel.push_back(node);
        }

        if (lineEnd == end)
            break;
        line = lineEnd + 1;
        if (*lineEnd == '\r' && line < end && *line == '\n')
            ++line;
    }
}

bool isCarried(std::string_view text, int level)
{
    if (text.empty())
        return true;
    if (text.front() == '\t' || text.front() == ' ')
        return false;
    for (const char c : text) {
        // One compare rejects nearly every byte; only the few at or below CR need the exact test.
        if (static_cast<unsigned char>(c) <= '\r' && (c == '\r' || c == '\n' || c == '\0'))
            return false;
    }
    // Below the top level the line starts with a TAB, so it is not the lone 0x1A that loading skips.
    return !(level == 0 && text.size() == 1 && text.front() == '\x1A');
}

void appendNearestForm(std::string& out, std::string_view text, int level)
{
    text = text.substr(0, text.find('\0'));
    std::size_t start = 0;
    // CR and LF become spaces before the leading blanks go, so a text that began with a line end loses it too.
    while (start < text.size()
        && (text[start] == '\t' || text[start] == ' ' || text[start] == '\r' || text[start] == '\n'))
        ++start;
    const std::size_t from = out.size();
    for (std::size_t i = start; i < text.size(); ++i)
        out.push_back(text[i] == '\r' || text[i] == '\n' ? ' ' : text[i]);
    if (level == 0 && out.size() - from == 1 && out.back() == '\x1A')
        out.push_back(' ');
}

// The whole text of a catalogue, built in one buffer of its final size.
struct CatalogueText
{
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

CatalogueText catalogueText(const Catalogue& tree)
{
    std::size_t capacity = 0;
    // + 3: CR LF, and the space that a lone 0x1A may need; otherwise the nearest form of a text is never longer.
    tree.forEachDepthFirst([&capacity](const CatalogueNode& node, int level) {
        capacity += static_cast<std::size_t>(level) + node.text().size() + 3;
    });
    CatalogueText text {std::unique_ptr<char[]>(new char[capacity]), 0};
    char* out = text.bytes.get();
    std::string nearest;
    tree.forEachDepthFirst([&out, &nearest](const CatalogueNode& node, int level) {
        std::memset(out, '\t', static_cast<std::size_t>(level));
        out += level;
        std::string_view line = node.text();
        if (!isCarried(line, level)) {
            nearest.clear();
            appendNearestForm(nearest, line, level);
            line = nearest;
        }
        std::memcpy(out, line.data(), line.size());
        out += line.size();
        *out++ = '\r';
        *out++ = '\n';
    });
    text.size = static_cast<std::size_t>(out - text.bytes.get());
    return text;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string directoryOf(const std::string& fileName)
{
    const std::size_t slash = fileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

// The new text's file until it replaces the catalogue: removed again on every path that does not get there.
class TemporaryFile
{
public:
    ~TemporaryFile()
    {
        m_fd.reset();
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }

    // Created beside the target, so that the rename stays within one file system, with O_EXCL, so that no
    // file already there (or a link planted under the name) is ever written through. Mode 0666 lets the
    // umask decide, as for any new file.
    bool create(const std::string& target)
    {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device entropy;
        std::uniform_int_distribution<std::size_t> pick(0, sizeof(kLetters) - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = target + ".tmp-";
            for (int i = 0; i < 8; ++i)
                candidate.push_back(kLetters[pick(entropy)]);
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd.reset(fd);
                m_path = std::move(candidate);
                return true;
            }
            if (errno != EEXIST && errno != EINTR)
                return false;
        }
        return false;
    }

    int fd() const { return m_fd.get(); }
    bool close() { return m_fd.close(); }
    bool renameOnto(const std::string& target)
    {
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return false;
        m_path.clear();
        return true;
    }

private:
    FileDescriptor m_fd;
    std::string m_path;
};

void syncDirectory(const std::string& directory)
{
    // The rename is done; a directory that cannot be synced does not undo it, so this is best effort.
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen())
        ::fsync(dir.get());
}

// The file a save must replace: a catalogue reached through a symbolic link is saved where the link points,
// so that the link survives the rename. A dangling link is replaced like any other name.
std::string replacedFile(const std::string& fileName)
{
    struct stat info;
    if (::lstat(fileName.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return fileName;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(fileName.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : fileName;
}

} // namespace

void LoadCatalogue(Catalogue& tree, const std::string& fileName)
{
    FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen() || !lockExclusively(file.get()))
        throw CatalogueError(kCannotOpen + fileName);
    std::string contents;
    // A directory opens but cannot be read: it counts as a file that cannot be opened, before the tree changes.
    if (!readWholeFile(file.get(), contents))
        throw CatalogueError(kCannotOpen + fileName);
    file.reset();

    const char* begin = contents.data();
    const char* end = findOrEnd(begin, begin + contents.size(), '\0');

    Catalogue::ResetScope reset(tree);
    tree.clear();
    try {
        buildTree(tree, begin, end);
    } catch (const std::bad_alloc&) {
        throw CatalogueError(kInsertError);
    }
}

void SaveCatalogue(const Catalogue& tree, const std::string& fileName)
{
    // The lock on the file being replaced is held until the new one has taken its place, so another copy of
    // the program cannot load or save in between.
    const std::string target = replacedFile(fileName);
    FileDescriptor existing(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    mode_t keptMode = 0;
    if (existing.isOpen()) {
        struct stat info = {};
        if (!lockExclusively(existing.get()) || ::fstat(existing.get(), &info) != 0)
            throw CatalogueError(kCannotCreate + fileName);
        keptMode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        throw CatalogueError(kCannotCreate + fileName);
    }

    const CatalogueText text = catalogueText(tree);

    TemporaryFile temporary;
    if (!temporary.create(target))
        throw CatalogueError(kCannotCreate + fileName);
    if (existing.isOpen() && ::fchmod(temporary.fd(), keptMode) != 0)
        throw CatalogueError(kCannotCreate + fileName);
    if (!writeAll(temporary.fd(), text.bytes.get(), text.size) || ::fsync(temporary.fd()) != 0 || !temporary.close())
        throw CatalogueError(kWriteError);
    if (!temporary.renameOnto(target))
        throw CatalogueError(kCannotCreate + fileName);
    syncDirectory(directoryOf(target));
}

} // namespace vellora
