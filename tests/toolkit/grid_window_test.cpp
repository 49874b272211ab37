// The grid as a window shows it: the first column in view when it opens, header clicks turning
// the order round, a new source starting without the last one's filter, and Tab passing the
// filter row by.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "toolkit/data_grid.h"
#include "toolkit/enter.h"

using namespace korvan::toolkit;

namespace {

using Codes = std::vector<std::string>;

std::unique_ptr<MemoryRows> suppliers(const std::string& prefix = "")
{
    auto rows = std::make_unique<MemoryRows>(std::vector<MemoryRows::Column>{
        {"CIDADE"}, {"CODIGO"}, {"NOME"}, {"UF"}, {"FONE"}, {"EMAIL"}});
    rows->addRow({"Recife", prefix + "0003", "Beta Parafusos", "PE", "8133334444", "beta@exemplo"});
    rows->addRow({"Curitiba", prefix + "0001", "alfa ferragens", "PR", "4133334444", "alfa@exemplo"});
    rows->addRow({"Belém", prefix + "0004", "Ômega Tintas", "PA", "9133334444", "omega@exemplo"});
    rows->addRow({"Santos", prefix + "0002", "Gama Madeiras", "SP", "1333334444", "gama@exemplo"});
    return rows;
}

// A search window: an edit above the grid, a button below; the grid's columns far wider than the
// window.
class SearchWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made in tab order, as a window makes them: the grid whole before the next control.
        auto* layout = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        layout->addWidget(before);
        grid = new DataGrid(&window);
        layout->addWidget(grid);
        grid->addColumn(QStringLiteral("Código"), "CODIGO", 60);
        grid->addColumn(QStringLiteral("Nome"), "NOME", 300);
        grid->addColumn(QStringLiteral("Cidade"), "CIDADE", 200);
        grid->addColumn(QStringLiteral("UF"), "UF", 40);
        grid->addColumn(QStringLiteral("Fone"), "FONE", 200);
        grid->addColumn(QStringLiteral("E-mail"), "EMAIL", 300);
        after = new QPushButton(QStringLiteral("&Fechar"), &window);
        layout->addWidget(after);
        window.resize(420, 300);
    }

    void show()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    Codes codes() const
    {
        Codes out;
        for (int r = 0; r < grid->rowCount(); ++r) out.push_back(grid->model()->cellText(r, 0));
        return out;
    }

    void clickHeader(int column)
    {
        QHeaderView* h = grid->view()->horizontalHeader();
        const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    }

    int sideways() const { return grid->view()->horizontalScrollBar()->value(); }

    QDialog window;
    QLineEdit* before;
    DataGrid* grid;
    QPushButton* after;
};

// The window sets its rows and a far column for typing while it is still unsized, and its row again
// once shown: the grid opens on its first column all the same.
TEST_F(SearchWindow, OpensOnItsFirstColumn)
{
    grid->setSource(suppliers());
    grid->setFocusedColumn(5);
    grid->setFocusedRow(3);
    show();
    ASSERT_GT(grid->view()->horizontalScrollBar()->maximum(), 0);   // the columns do not fit
    EXPECT_EQ(sideways(), 0);
    EXPECT_GE(grid->view()->columnViewportPosition(0), 0);

    grid->setFocusedRow(0);   // a show handler putting the row back
    EXPECT_EQ(sideways(), 0);
    grid->setFocusedColumn(1);   // and the focus in a filter cell that shows
    grid->focusFilterRow();
    ASSERT_TRUE(grid->filterEdit(1)->hasFocus());
    EXPECT_EQ(sideways(), 0);
    grid->setFocusedColumn(5);   // one out of view is brought into view
    grid->focusFilterRow();
    EXPECT_GT(sideways(), 0);
    EXPECT_TRUE(grid->view()->viewport()->rect().intersects(grid->view()->visualRect(grid->model()->index(0, 5))));
    grid->view()->horizontalScrollBar()->setValue(0);

    // Keys still bring a cell into view sideways.
    grid->setFocusedColumn(0);
    grid->view()->setFocus();
    for (int i = 0; i < 5; ++i) QTest::keyClick(grid->view(), Qt::Key_Right);
    EXPECT_GT(sideways(), 0);

    // Closed and opened again after the user scrolled: the first column again.
    window.hide();
    grid->setSource(suppliers());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(sideways(), 0);
}

TEST_F(SearchWindow, HeaderClicksSortAToZThenZToA)
{
    grid->setSource(suppliers());
    show();
    const struct {
        int column;
        Codes order;
        Qt::SortOrder indicator;
    } clicks[] = {
        {1, {"0001", "0003", "0002", "0004"}, Qt::AscendingOrder},    // Nome A-Z, case and accents aside
        {1, {"0004", "0002", "0003", "0001"}, Qt::DescendingOrder},   // Z-A
        {1, {"0001", "0003", "0002", "0004"}, Qt::AscendingOrder},    // and round again
        {0, {"0001", "0002", "0003", "0004"}, Qt::AscendingOrder},    // another column starts at A-Z
        {0, {"0004", "0003", "0002", "0001"}, Qt::DescendingOrder},
    };
    int n = 0;
    for (const auto& c : clicks) {
        SCOPED_TRACE(++n);
        clickHeader(c.column);
        EXPECT_EQ(codes(), c.order);
        EXPECT_EQ(grid->sortColumn(), c.column);
        EXPECT_EQ(grid->sortOrder(), c.indicator);
        EXPECT_EQ(grid->view()->horizontalHeader()->sortIndicatorOrder(), c.indicator);
        EXPECT_TRUE(grid->view()->horizontalHeader()->isSortIndicatorShown());
    }
}

TEST_F(SearchWindow, ANewSourceStartsWithoutTheFilterAndOrderOfTheLast)
{
    grid->setSource(suppliers("A"));
    show();
    clickHeader(1);
    grid->setFilterText(1, QStringLiteral("fer"));
    ASSERT_EQ(codes(), Codes{"A0001"});

    // The same rows read again (the program changed one): filter and order stay.
    grid->reloadSource(suppliers("A"));
    EXPECT_EQ(grid->filterText(1), QStringLiteral("fer"));
    EXPECT_EQ(codes(), Codes{"A0001"});
    grid->clearFilter();
    EXPECT_EQ(codes(), (Codes{"A0001", "A0003", "A0002", "A0004"}));
    grid->setFilterText(1, QStringLiteral("fer"));

    // The next invoice: every row, no filter, reading order.
    grid->setSource(suppliers("B"));
    EXPECT_EQ(codes(), (Codes{"B0003", "B0001", "B0004", "B0002"}));
    EXPECT_EQ(grid->filterText(1), QString());
    EXPECT_TRUE(grid->filterEdit(1)->text().isEmpty());
    EXPECT_EQ(grid->filterBoxText(), QStringLiteral("Sem filtro"));
    EXPECT_TRUE(grid->findChild<QLabel*>(QStringLiteral("filterHint"))->isVisible());
    EXPECT_EQ(grid->sortColumn(), -1);
    EXPECT_FALSE(grid->view()->horizontalHeader()->isSortIndicatorShown());
    // and the header starts again at A-Z
    clickHeader(1);
    EXPECT_EQ(codes(), (Codes{"B0001", "B0003", "B0002", "B0004"}));
}

TEST_F(SearchWindow, TabLeavesTheGridPastTheFilterRow)
{
    grid->setSource(suppliers());
    show();
    grid->view()->setFocus();
    QTest::keyClick(grid->view(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), grid->view());
    QTest::keyClick(grid->view(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), before);

    // The Enter-key navigation passes them by too.
    TMREnter enter;
    enter.applyDataModuleSettings();
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), grid->view());

    // Still reached by a click, by typing on the rows, and by the program.
    grid->view()->setFocus();
    QTest::keyClicks(grid->view(), QStringLiteral("g"));
    EXPECT_TRUE(grid->filterRowFocused());
    QTest::mouseClick(grid->filterEdit(2), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), grid->filterEdit(2));
}

// The filter-row hint covers the whole row at any size (no empty cells showing through it).
TEST_F(SearchWindow, TheHintCoversTheFilterRowAfterTheWindowGrows)
{
    grid->setSource(suppliers());
    show();
    auto* hint = grid->findChild<QLabel*>(QStringLiteral("filterHint"));
    ASSERT_NE(hint, nullptr);
    for (QSize size : {QSize(900, 500), QSize(1600, 900), QSize(300, 200)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        QApplication::processEvents();
        ASSERT_TRUE(hint->isVisible());
        EXPECT_EQ(hint->geometry(), hint->parentWidget()->rect());
    }
    window.showMaximized();
    QTest::qWait(50);
    EXPECT_EQ(hint->geometry(), hint->parentWidget()->rect());
}

} // namespace
