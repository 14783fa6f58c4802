// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/BackgroundImport.h"
#include "TempTree.h"
#include "TreeOutline.h"
#include "catalogue/Catalogue.h"
#include "catalogue/InsertBook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace vellora;
using vellora::test::TempTree;

// The import's threads alive in this process (vellora-import, vellora-walk, vellora-read), whatever else runs
// beside them (a sanitizer's own thread, say).
int importThreads()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name.rfind("vellora-", 0) == 0;
    }
    return count;
}

// The import's threads have all ended: a joined thread can still be listed for a moment after its join returns,
// so that is waited for, and one left running holds the test until its time runs out.
void expectNoImportThreads()
{
    while (importThreads() > 0)
        std::this_thread::yield();
    EXPECT_EQ(importThreads(), 0);
}

// The taker's side: waits for the import's cue, as the window's event loop waits for its queued event.
class Cues
{
public:
    std::function<void()> callback()
    {
        return [this] {
            {
                std::lock_guard lock(m_mutex);
                ++m_cues;
            }
            m_cued.notify_one();
        };
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_cued.wait(lock, [this] { return m_cues > 0; });
        --m_cues;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cued;
    int m_cues = 0;
};

// Twelve books in a library and two subdirectories of it, two of them neither readable books nor empty.
class BackgroundImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        files.dir("lib");
        files.dir("lib/a");
        files.dir("lib/a/b");
        const char* const dirs[] = {"lib", "lib/a", "lib/a/b"};
        for (int i = 0; i < 12; ++i) {
            std::ofstream(files.path(std::string(dirs[i % 3]) + "/book" + std::to_string(i) + ".txt"), std::ios::binary)
                << "Author " << i % 5 << "\r\nTitle " << i << "\r\n";
        }
        files.fifo("lib/a/pipe.txt");
        std::ofstream(files.path("lib/a/b/empty.txt"));
    }

    ImportRequest request() const { return ImportRequest::forDirectory(files.path("lib"), "*.*", true, {}); }

    // What the command line files from the same request.
    std::string inlineOutline() const
    {
        Catalogue tree;
        InsertIntoCatalogue books(tree);
        ImportHooks hooks;
        Import(request(), books, hooks);
        return test::outline(tree, true);
    }

    TempTree files;
};

TEST_F(BackgroundImportTest, HandsOverTheStepsInTheImportsOrderForTheTakerToFile)
{
    // The taker hands the steps it has filed back or not; handed back, with room for two steps at a time, the
    // import makes its next steps in their room again and again.
    for (const auto& [readers, handBack] : {std::pair<std::size_t, bool> {0, false}, {4, false}, {0, true}, {4, true}}) {
        SCOPED_TRACE(testing::Message() << readers << " readers, handing back " << handBack);
        Cues cues;
        Catalogue tree;
        std::vector<std::string> directories;
        BackgroundImport::Taken taken;
        {
            BackgroundImport import(
                request(), cues.callback(), readers, handBack ? 2 : BackgroundImport::StepsWaiting);
            do {
                cues.wait();
                taken = handBack ? import.take(std::move(taken.steps)) : import.take();
                for (BackgroundImport::Step& step : taken.steps) {
                    if (step.title)
                        InsertBook(tree, step.title->author, step.title->series, step.title->title, step.path);
                    else
                        directories.push_back(step.path);
                }
            } while (!taken.ended);
        }
        EXPECT_EQ(taken.outcome, ImportOutcome::Completed);
        EXPECT_FALSE(taken.error);
        EXPECT_EQ(test::outline(tree, true), inlineOutline());
        // Of the directories the walk lists in a row only the last is kept: some of the walk's three, in its order.
        const std::vector<std::string> walked = {files.path("lib"), files.path("lib/a"), files.path("lib/a/b")};
        ASSERT_FALSE(directories.empty());
        EXPECT_TRUE(std::includes(walked.begin(), walked.end(), directories.begin(), directories.end()))
            << directories.front();
        expectNoImportThreads();
    }
}

// Once cancelled, nothing more is handed over but the end: what the taker filed is what stays.
TEST_F(BackgroundImportTest, CancelDropsWhatWasNotTakenAndEndsTheImport)
{
    for (const std::size_t waiting : {std::size_t(1), BackgroundImport::StepsWaiting}) {
        SCOPED_TRACE(waiting);
        Cues cues;
        BackgroundImport import(request(), cues.callback(), 2, waiting);
        std::size_t books = 0;
        BackgroundImport::Taken taken;
        while (books == 0 && !taken.ended) {
            cues.wait();
            taken = import.take();
            for (const BackgroundImport::Step& step : taken.steps)
                books += step.title.has_value();
        }
        import.cancel();
        while (!taken.ended) {
            cues.wait();
            taken = import.take();
            EXPECT_TRUE(taken.steps.empty());
        }
        EXPECT_FALSE(taken.error);
    }
}

// A taker that goes away without taking: the import, waiting for room or not, ends with it.
TEST_F(BackgroundImportTest, DestroyedWithoutTakingItEndsEveryThread)
{
    for (const std::size_t readers : {0, 4}) {
        Cues cues;
        {
            BackgroundImport import(request(), cues.callback(), readers, 1);
            cues.wait();
            EXPECT_GE(importThreads(), 1);
        }
        expectNoImportThreads();
    }
}

} // namespace
