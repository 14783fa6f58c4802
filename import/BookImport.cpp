#include "import/BookImport.h"

#include "import/DirectoryImport.h"
#include "import/FileMask.h"
#include "recognition/AddBookFile.h"

#include <sys/stat.h>

namespace vellora {

namespace {

// Thrown through the walk from the sink to end it between two files; never leaves this file.
struct ImportCancelled
{
};

class ImportRun
{
public:
    ImportRun(Catalogue& tree, ImportHooks& hooks)
        : m_tree(tree)
        , m_hooks(hooks)
        , m_sink([this](const std::string& path, PathType type) { addBook(path, type); })
        , m_onDirectory([this](const std::string& dir) { m_hooks.directoryEntered(dir); })
    {
    }

    void addBook(const std::string& path, PathType type)
    {
        if (m_hooks.cancelRequested())
            throw ImportCancelled {};
        AddBookFile(m_tree, path, m_hooks.settings(), type);
        m_hooks.bookAdded(path, ++m_count);
    }

    void addDirectory(const std::string& dir, const std::string& mask, bool recursive)
    {
        FileMask = mask;
        if (recursive) {
            AddDirRecursive(dir, m_sink, m_onDirectory);
        } else {
            m_hooks.directoryEntered(dir);
            AddDirFiles(dir, m_sink);
        }
    }

    template<typename Steps>
    ImportOutcome run(Steps steps)
    {
        try {
            steps();
        } catch (const ImportCancelled&) {
            return ImportOutcome::Cancelled;
        }
        return ImportOutcome::Completed;
    }

private:
    Catalogue& m_tree;
    ImportHooks& m_hooks;
    const BookSink m_sink;
    const DirectorySink m_onDirectory;
    std::size_t m_count = 0;
};

bool isDirectory(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

ImportOutcome ImportFiles(Catalogue& tree, const std::vector<std::string>& paths, ImportHooks& hooks)
{
    ImportRun run(tree, hooks);
    return run.run([&] {
        for (const std::string& path : paths)
            run.addBook(path, PathType::Unknown);
    });
}

ImportOutcome ImportDirectory(
    Catalogue& tree, const std::string& dir, const std::string& mask, bool recursive, ImportHooks& hooks)
{
    ImportRun run(tree, hooks);
    return run.run([&] { run.addDirectory(dir, mask, recursive); });
}

ImportOutcome ImportPaths(Catalogue& tree, const std::vector<std::string>& paths, const std::string& mask,
    bool recursive, ImportHooks& hooks)
{
    ImportRun run(tree, hooks);
    return run.run([&] {
        for (const std::string& path : paths) {
            if (isDirectory(path))
                run.addDirectory(path, mask, recursive);
            else
                run.addBook(path, PathType::Unknown);
        }
    });
}

} // namespace vellora
