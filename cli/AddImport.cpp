#include "AddImport.h"

#include "cli/CommandCheckpoints.h"
#include "cli/CommandLine.h"
#include "cli/Interruption.h"
#include "cli/Progress.h"
#include "import/BookImport.h"

namespace vellora::cli {

namespace {

class AddHooks : public FixedSettings
{
public:
    AddHooks(const RecognitionSettings& settings, Progress& progress, CommandCheckpoints& checkpoints)
        : FixedSettings(settings)
        , m_progress(progress)
        , m_checkpoints(checkpoints)
    {
    }
    void bookAdded(const std::string&, std::size_t count) override
    {
        m_progress.fileDone();
        m_checkpoints.bookAdded(count);
    }
    bool cancelRequested() override { return Interruption::requested(); }

private:
    Progress& m_progress;
    CommandCheckpoints& m_checkpoints;
};

} // namespace

void importPaths(Catalogue& tree, const Invocation& invocation, Progress& progress, CommandCheckpoints& checkpoints)
{
    AddHooks hooks(invocation.settings, progress, checkpoints);
    ImportPaths(tree, invocation.paths, invocation.mask, invocation.recursive, hooks);
}

} // namespace vellora::cli
