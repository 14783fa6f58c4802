// SPDX-License-Identifier: GPL-3.0-or-later

#include "TreeLinesStyle.h"
#include "CatalogueTreeView.h"

#include <QImage>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using vellora::app::CatalogueTreeView;
using vellora::app::TreeLinesStyle;

// A tree drawn over the style named: the authors A (open, two books), B (closed, one book) and C (no books).
class TreeLines : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (!QStyleFactory::keys().contains(QString::fromLatin1(GetParam())))
            GTEST_SKIP() << GetParam() << " is not among the styles here";
        for (const char* author : {"A", "B", "C"})
            model.appendRow(new QStandardItem(QString::fromLatin1(author)));
        model.item(0)->appendRow(new QStandardItem("a1"));
        model.item(0)->appendRow(new QStandardItem("a2"));
        model.item(1)->appendRow(new QStandardItem("b1"));
        view.setModel(&model);
        view.setHeaderHidden(true);
        view.setIndentation(19);
        view.setRootIsDecorated(true);
        auto* style = qobject_cast<TreeLinesStyle*>(view.style());
        ASSERT_NE(style, nullptr) << "the catalogue's tree draws with its own proxy style";
        style->setBaseStyle(QStyleFactory::create(QString::fromLatin1(GetParam())));
        view.expand(model.index(0, 0));
        view.resize(200, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        shown = view.viewport()->grab().toImage();
        line = view.palette().color(QPalette::Dark);
        text = view.palette().color(QPalette::Text);
    }

    // The branch column of a node of the given level: the middle of its indentation, the middle of its row.
    QPoint middle(const QModelIndex& index, int level) const
    {
        const QRect row = view.visualRect(index);
        return {level * view.indentation() + view.indentation() / 2, row.top() + row.height() / 2};
    }
    // How many pixels of a run are of the given colour.
    int countDown(int x, int fromY, int toY, const QColor& colour) const
    {
        int count = 0;
        for (int y = fromY; y <= toY; ++y)
            count += at(x, y) == colour.rgb();
        return count;
    }
    int countAcross(int y, int fromX, int toX, const QColor& colour) const
    {
        int count = 0;
        for (int x = fromX; x <= toX; ++x)
            count += at(x, y) == colour.rgb();
        return count;
    }
    QRgb at(int x, int y) const { return shown.pixel(x, y) | 0xFF000000u; }

    QStandardItemModel model;
    CatalogueTreeView view;
    QImage shown;
    QColor line;
    QColor text;
};

TEST_P(TreeLines, DrawsDottedLinesAtTheRootAndBetweenSiblingsAndBoxedButtons)
{
    const QPoint a = middle(model.index(0, 0), 0);
    const QPoint b = middle(model.index(1, 0), 0);
    const QPoint c = middle(model.index(2, 0), 0);
    // The root's line runs from the first author down to the last, dotted: about every other pixel.
    const int span = c.y() - a.y();
    EXPECT_GE(countDown(a.x(), a.y() + 6, c.y(), line), span / 3) << "no line down the root";
    EXPECT_EQ(countDown(a.x(), c.y() + 2, shown.height() - 1, line), 0) << "a line below the last author";
    // From the last author, which has no books, only the line across to its label.
    EXPECT_GE(countAcross(c.y(), c.x(), view.indentation() - 1, line), 3);

    // The books' line under the open author, ending at its last book.
    const QPoint a1 = middle(model.index(0, 0, model.index(0, 0)), 1);
    const QPoint a2 = middle(model.index(1, 0, model.index(0, 0)), 1);
    EXPECT_GE(countDown(a1.x(), a1.y(), a2.y(), line), (a2.y() - a1.y()) / 3);
    EXPECT_GE(countAcross(a2.y(), a2.x(), 2 * view.indentation() - 1, line), 3);

    // Boxes with a minus for the open author and a plus for the closed one; none for the author without books.
    for (const QPoint& box : {a, b}) {
        EXPECT_EQ(at(box.x() - 4, box.y()), line.rgb()) << "the box's left side";
        EXPECT_EQ(at(box.x() + 4, box.y()), line.rgb()) << "the box's right side";
        EXPECT_EQ(at(box.x() - 2, box.y()), text.rgb()) << "the bar of the minus or plus";
    }
    EXPECT_NE(at(a.x(), a.y() - 2), text.rgb()) << "a plus on the open author";
    EXPECT_EQ(at(b.x(), b.y() - 2), text.rgb()) << "no plus on the closed author";
    EXPECT_NE(at(c.x() - 4, c.y() - 4), line.rgb()) << "a box for the author without books";
}

INSTANTIATE_TEST_SUITE_P(Styles, TreeLines, ::testing::Values("Fusion", "Windows"),
    [](const auto& info) { return std::string(info.param); });

} // namespace
