// SPDX-License-Identifier: GPL-3.0-or-later

#include "FileDropFilter.h"
#include "TempDirectory.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using vellora::app::DroppedPaths;
using vellora::app::FileDropFilter;
using vellora::test::TempDirectory;

// Counts the drag events that reach the widget itself.
class Target : public QWidget
{
public:
    // Raised by both handlers, so a test that expects 0 proves that neither an entry nor a drop
    // got past the filter.
    int reached = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // The widget accepts what reaches it, so an accepted event does not by itself show that
        // the filter took it. The tests read the counter as well.
        ++reached;
        event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        ++reached;
        event->acceptProposedAction();
    }
};

class FileDropFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The callback only appends, so the size of handed is the number of drops handed over, and
        // an empty vector means none was yet.
        filter = new FileDropFilter(&target, [this](const DroppedPaths& paths) { handed.push_back(paths); });
    }

    // What a file manager puts on the clipboard of a drag: a URI list, names percent-encoded byte by byte.
    static QMimeData* uriList(const QByteArray& list)
    {
        // The caller owns the result. The events hold just a pointer to it, so it has to live
        // until the last event made from it has been sent.
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/uri-list"), list);
        return data;
    }

    bool dragEnter(const QMimeData* data)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        return enter.isAccepted();
    }

    bool drop(const QMimeData* data, Qt::DropAction* action = nullptr)
    {
        // Both copy and move are offered, so the action read back afterwards shows which one was
        // settled on.
        QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
        if (action)
            *action = event.dropAction();
        return event.isAccepted();
    }

    TempDirectory dir;
    Target target;
    FileDropFilter* filter = nullptr;
    std::vector<DroppedPaths> handed;
};

// The list mixes the kinds on purpose: books, b.txt, a web address, linked, caf%E9.txt. The web
// address falls out, the files come as b.txt, caf\xE9.txt and the folders as books, linked, each
// group in its drop order.
TEST_F(FileDropFilterTest, HandsFilesInDropOrderThenFoldersAsBytesOnceTheDropIsAnswered)
{
    const std::string first = dir.write("b.txt", "");
    // The byte E9 before a dot is not valid UTF-8, so this name comes through unchanged only if
    // the path is never turned into text on the way.
    const std::string second = dir.write("caf\xE9.txt", "");
    ASSERT_EQ(::mkdir(dir.pathOf("books").c_str(), 0755), 0);
    // A link to a folder has to count as a folder, and under its own path, not that of its target.
    ASSERT_EQ(::symlink(dir.pathOf("books").c_str(), dir.pathOf("linked").c_str()), 0);
    const QByteArray base = "file://" + QByteArray::fromStdString(dir.path()).toPercentEncoding("/");
    std::unique_ptr<QMimeData> data(uriList(base + "/books\r\n" + base + "/b.txt\r\n" + "https://example.org/x.txt\r\n"
        + base + "/linked\r\n" + base + "/caf%E9.txt\r\n"));

    // No line of the test switches drops on, so this shows that installing the filter did. Without
    // it Qt would not offer the widget a drag at all.
    EXPECT_TRUE(target.acceptDrops());
    EXPECT_TRUE(dragEnter(data.get()));
    Qt::DropAction action = Qt::IgnoreAction;
    EXPECT_TRUE(drop(data.get(), &action));
    // Move was offered too, but a source that is told of a move may delete its originals.
    EXPECT_EQ(action, Qt::CopyAction);
    EXPECT_EQ(target.reached, 0);
    // Not yet: the drop is answered first.
    EXPECT_TRUE(handed.empty());
    QApplication::processEvents();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].files, (std::vector<std::string> {first, second}));
    EXPECT_EQ(handed[0].folders, (std::vector<std::string> {dir.pathOf("books"), dir.pathOf("linked")}));
    EXPECT_EQ(
        handed[0].inOrder(), (std::vector<std::string> {first, second, dir.pathOf("books"), dir.pathOf("linked")}));
}

TEST_F(FileDropFilterTest, RefusesWhatBringsNoLocalFileBeforeTheWidgetSeesIt)
{
    QMimeData text;
    text.setText(QStringLiteral("Tolstoy"));
    // A file URL that names another host is refused just like a web address.
    const std::unique_ptr<QMimeData> remote(uriList("https://example.org/a.txt\r\nfile://otherhost/b.txt\r\n"));
    QMimeData nodes;
    // Qt's item views use this type for rows dragged out of them. Such a drag carries no URL.
    nodes.setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), QByteArray(12, '\0'));
    for (const QMimeData* data : {&text, remote.get(), &nodes}) {
        EXPECT_FALSE(dragEnter(data));
        EXPECT_FALSE(drop(data));
    }
    // A hand-over queued by mistake would run here, so handed is read only afterwards.
    QApplication::processEvents();
    EXPECT_EQ(target.reached, 0);
    EXPECT_TRUE(handed.empty());
}

TEST_F(FileDropFilterTest, RefusesEveryDragWhileDropsAreNotTaken)
{
    // The filter's predicate reads this by reference, so each change below counts from the next
    // event on.
    bool accepting = false;
    Target other;
    new FileDropFilter(
        &other, [this](const DroppedPaths& paths) { handed.push_back(paths); }, [&] { return accepting; });
    const std::string book = dir.write("a.txt", "");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(book))});
    // Qt hands a drag's moves and its drop to the widget that took its entry.
    const auto enter = [&] {
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&other, &event);
        return event.isAccepted();
    };
    const auto drop = [&] {
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&other, &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(enter());
    // Taken on entry, then an import began before the drop.
    accepting = true;
    EXPECT_TRUE(enter());
    accepting = false;
    // The entry was accepted, so the refusal shows that the predicate is asked again at the drop.
    EXPECT_FALSE(drop());
    QApplication::processEvents();
    EXPECT_TRUE(handed.empty());

    accepting = true;
    EXPECT_TRUE(enter());
    EXPECT_TRUE(drop());
    QApplication::processEvents();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].files, std::vector<std::string> {book});
    EXPECT_EQ(other.reached, 0);
}

TEST(FileDropPaths, AMissingPathCountsAsAFile)
{
    QMimeData data;
    // %FF stands for a single byte that is not UTF-8 and has to come back as that byte. The root
    // directory, with nothing after its slash, still counts as a folder.
    data.setUrls({QUrl::fromEncoded("file:///nonexistent-vellora/%FF.txt"), QUrl::fromEncoded("file:///")});
    const DroppedPaths paths = FileDropFilter::droppedPaths(data);
    EXPECT_EQ(paths.files, (std::vector<std::string> {"/nonexistent-vellora/\xFF.txt"}));
    EXPECT_EQ(paths.folders, (std::vector<std::string> {"/"}));
}

} // namespace
