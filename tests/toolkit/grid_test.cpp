// The data grid over real DBF tables in temporary folders (through the SQL engine and through the
// table store) and over rows built in memory, on the offscreen platform.
#include <gtest/gtest.h>

#include <random>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "store/error.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "tests/sql/sql_support.h"
#include "toolkit/data_grid.h"

using namespace korvan::toolkit;
namespace store = korvan::store;
namespace sql = korvan::store::sql;
using korvan::test::TempDir;

namespace {

// A source that counts the rows read from the source it wraps: typing into the filter row must
// not read anything again.
class CountingRows : public RowSource {
public:
    explicit CountingRows(std::unique_ptr<RowSource> inner, int* reads) : inner_(std::move(inner)), reads_(reads) {}
    int columnCount() const override { return inner_->columnCount(); }
    const std::string& columnName(int c) const override { return inner_->columnName(c); }
    bool numericColumn(int c) const override { return inner_->numericColumn(c); }
    ValueType valueType(int c) const override { return inner_->valueType(c); }
    void rewind() override { inner_->rewind(); }
    bool readRow(const std::vector<int>& columns, std::vector<std::string>& out) override
    {
        const bool ok = inner_->readRow(columns, out);
        if (ok) ++*reads_;
        return ok;
    }
    void setCurrent(int row) override { inner_->setCurrent(row); }

private:
    std::unique_ptr<RowSource> inner_;
    int* reads_;
};

class GridOnTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        korvan::test::makeTable(dir / "PRODUTO.DBF", {{"CODIGO", 'C', 6}, {"NOME", 'C', 40}, {"VALOR", 'N', 10, 2}},
                                {{"000010", "Parafuso Sextavado", "27.90"},
                                 {"000020", "Dobradiça Cromada", "9.90"},
                                 {"000030", "PARAFUSO FENDA", "3.50"},
                                 {"000040", "Fechadura Externa", "79.90"},
                                 {"000050", "Bucha & parafuso <6mm>", "12.00"}},
                                false);
        conn.setPath(dir.path().string());
        conn.setOem(false);
        query.setText("select * from produto order by codigo");
        query.open();
        grid.addColumn(QStringLiteral("Código"), "codigo", 60);
        grid.addColumn(QStringLiteral("Nome"), "NOME", 200);
        grid.addColumn(QStringLiteral("Valor"), "valor", 80);
        grid.resize(400, 300);
    }

    void showActive()
    {
        grid.show();
        grid.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    }

    void load(bool gridMode = false)
    {
        grid.setGridMode(gridMode);
        grid.setSource(std::make_unique<CountingRows>(std::make_unique<QueryRows>(query), &reads));
    }

    std::vector<std::string> column(const std::string& field)
    {
        std::vector<std::string> out;
        for (int r = 0; r < grid.rowCount(); ++r) out.push_back(grid.model()->text(r, field));
        return out;
    }

    TempDir dir;
    sql::Connection conn;
    sql::Query query{conn};
    DataGrid grid;
    int reads = 0;
};

using Codes = std::vector<std::string>;

TEST_F(GridOnTable, FilterRowNarrowsAtEachKeystrokeWithoutReadingAgain)
{
    load();
    showActive();
    ASSERT_EQ(grid.rowCount(), 5);
    const int readsAfterLoad = reads;
    grid.setFocusedColumn(1);
    grid.focusFilterRow();
    QLineEdit* nome = grid.filterEdit(1);
    ASSERT_TRUE(nome->hasFocus());

    struct Step {
        const char* key;
        Codes codes;
    };
    const Step steps[] = {
        {"p", {"000010", "000030", "000050"}},   // "p" anywhere, any case (Dobradiça has none)
        {"a", {"000010", "000030", "000050"}},
        {"r", {"000010", "000030", "000050"}},
        {"a", {"000010", "000030", "000050"}},
        {"f", {"000010", "000030", "000050"}},
        {"u", {"000010", "000030", "000050"}},
        {"s", {"000010", "000030", "000050"}},
        {"o", {"000010", "000030", "000050"}},
        {" ", {"000010", "000030", "000050"}},
        {"f", {"000030"}},
    };
    for (const Step& s : steps) {
        QTest::keyClicks(nome, QString::fromUtf8(s.key));
        EXPECT_EQ(column("CODIGO"), s.codes) << "after typing '" << s.key << "'";
    }
    // Erasing widens again; a letter of another case matches the same rows.
    QTest::keyClick(nome, Qt::Key_Backspace);
    QTest::keyClick(nome, Qt::Key_Backspace);
    EXPECT_EQ(column("CODIGO"), (Codes{"000010", "000030", "000050"}));
    nome->setText(QStringLiteral("DOBRADIÇA"));
    EXPECT_EQ(column("CODIGO"), (Codes{"000020"}));
    nome->clear();
    EXPECT_EQ(grid.rowCount(), 5);
    EXPECT_EQ(reads, readsAfterLoad) << "the filter went back to the source";
}

TEST_F(GridOnTable, CellsOfSeveralColumnsMustAllMatch)
{
    load();
    grid.setFilterText(1, QStringLiteral("parafuso"));
    grid.setFilterText(0, QStringLiteral("3"));
    EXPECT_EQ(column("CODIGO"), (Codes{"000030"}));
    EXPECT_EQ(grid.filterBoxText(), QStringLiteral("Filtro: Código contém \"3\" e Nome contém \"parafuso\""));
    grid.setFilterText(0, QString());
    EXPECT_EQ(column("CODIGO"), (Codes{"000010", "000030", "000050"}));
    grid.clearFilter();
    EXPECT_EQ(grid.rowCount(), 5);
    EXPECT_EQ(grid.filterBoxText(), QStringLiteral("Sem filtro"));
}

TEST_F(GridOnTable, TypingOnTheRowsGoesToTheFocusedColumnsFilterCell)
{
    load();
    showActive();
    grid.setFocusedColumn(1);
    grid.view()->setFocus();
    QTest::keyClicks(grid.view(), QStringLiteral("fe"));
    EXPECT_EQ(grid.filterText(1), QStringLiteral("fe"));
    EXPECT_EQ(column("CODIGO"), (Codes{"000030", "000040"}));
    EXPECT_TRUE(grid.filterEdit(1)->hasFocus());
}

TEST_F(GridOnTable, HintShowsOnlyWhileTheFilterRowIsEmptyAndUnfocused)
{
    load();
    showActive();
    auto* hint = grid.findChild<QLabel*>(QStringLiteral("filterHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("Click aqui para definir um Filtro"));
    grid.setFilterHint(QStringLiteral("Click aqui para definir o Filtro"));
    EXPECT_EQ(hint->text(), QStringLiteral("Click aqui para definir o Filtro"));
    EXPECT_TRUE(hint->isVisible());
    grid.setFilterText(1, QStringLiteral("x"));
    EXPECT_FALSE(hint->isVisible());
    grid.clearFilter();
    EXPECT_TRUE(hint->isVisible());
}

TEST_F(GridOnTable, KeysMoveAndActivateRows)
{
    load();
    showActive();
    QSignalSpy activated(&grid, &DataGrid::rowActivated);
    QSignalSpy entered(&grid, &DataGrid::enterPressed);
    QSignalSpy doubled(&grid, &DataGrid::rowDoubleClicked);
    grid.setFocusedRow(0);
    grid.view()->setFocus();

    QTest::keyClick(grid.view(), Qt::Key_Plus, Qt::KeypadModifier);
    QTest::keyClick(grid.view(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(grid.focusedRow(), 2);
    QTest::keyClick(grid.view(), Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(grid.focusedRow(), 1);
    QTest::keyClick(grid.view(), Qt::Key_Down);
    EXPECT_EQ(grid.focusedRow(), 2);
    QTest::keyClick(grid.view(), Qt::Key_Return);
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(entered.count(), 1);

    // In the filter row: the keypad still moves rows, the main keyboard's minus is typed, Enter
    // activates the focused row.
    grid.focusFilterRow();
    QLineEdit* edit = grid.filterEdit(grid.focusedColumn());
    QTest::keyClick(edit, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(grid.focusedRow(), 3);
    EXPECT_TRUE(edit->text().isEmpty());
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(activated.count(), 2);

    const QRect cell = grid.view()->visualRect(grid.model()->index(4, 1));
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid.view()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(doubled.count(), 1);
    EXPECT_EQ(activated.count(), 3);
    EXPECT_EQ(grid.focusedRow(), 4);
    // Below the last row: no row, no activation.
    QTest::mouseDClick(grid.view()->viewport(), Qt::LeftButton, {}, QPoint(5, grid.view()->viewport()->height() - 2));
    EXPECT_EQ(activated.count(), 3);
}

TEST_F(GridOnTable, QueryCursorFollowsTheFocusedRow)
{
    load();
    grid.setFocusedRow(3);
    EXPECT_EQ(query.asString("codigo"), "000040");
    grid.setFilterText(1, QStringLiteral("parafuso"));
    // The focused row left the list: the first row that passes is focused, and the query follows.
    EXPECT_EQ(grid.focusedRow(), 0);
    EXPECT_EQ(query.asString("codigo"), "000010");
    grid.moveFocusedRow(+1);
    EXPECT_EQ(grid.text("codigo"), "000030");
    EXPECT_EQ(query.asString("codigo"), "000030");
    // A field no column shows is read on demand, and the query stays where it was.
    EXPECT_EQ(grid.text("valor"), "3.5");
    EXPECT_EQ(query.asString("nome"), "PARAFUSO FENDA");
    EXPECT_THROW(grid.text("SEM_CAMPO"), store::StoreError);
}

TEST_F(GridOnTable, HeaderSortsAndTheFilterKeepsTheOrder)
{
    load();
    grid.model()->sort(1, Qt::AscendingOrder);
    EXPECT_EQ(column("CODIGO"), (Codes{"000050", "000020", "000040", "000030", "000010"}));
    grid.setFilterText(1, QStringLiteral("parafuso"));
    EXPECT_EQ(column("CODIGO"), (Codes{"000050", "000030", "000010"}));
    grid.model()->sort(-1, Qt::AscendingOrder);
    EXPECT_EQ(column("CODIGO"), (Codes{"000010", "000030", "000050"}));
}

TEST_F(GridOnTable, RowColoursAlternate)
{
    load();
    const QColor green(192, 220, 192), blue(166, 202, 240);
    grid.setRowColors(blue, green);
    auto colour = [&](int row) { return grid.model()->data(grid.model()->index(row, 0), Qt::BackgroundRole).value<QColor>(); };
    EXPECT_EQ(colour(0), blue);
    EXPECT_EQ(colour(1), green);
    EXPECT_EQ(colour(2), blue);
    grid.setRowColors(QColor(), green);
    EXPECT_FALSE(grid.model()->data(grid.model()->index(0, 0), Qt::BackgroundRole).isValid());
}

// ---- grid mode ---------------------------------------------------------------------------------------

TEST(GridMode, ReadsOnlyTheRowsItShows)
{
    int reads = 0;
    auto rows = std::make_unique<MemoryRows>(std::vector<MemoryRows::Column>{{"CODIGO"}, {"NOME"}});
    for (int i = 0; i < 50000; ++i) rows->addRow({std::to_string(i), i % 10 == 7 ? "sete" : "outro"});
    MemoryRows* memory = rows.get();
    DataGrid grid;
    grid.addColumn(QStringLiteral("Código"), "CODIGO", 60);
    grid.addColumn(QStringLiteral("Nome"), "NOME", 100);
    grid.setGridMode(true);
    grid.setSource(std::make_unique<CountingRows>(std::move(rows), &reads));
    grid.resize(300, 200);
    grid.show();
    QApplication::processEvents();
    EXPECT_LT(reads, 2 * DataGridModel::kFetchBatch) << "grid mode read the whole source";
    EXPECT_LT(grid.rowCount(), 50000);

    // Filtering scans on only until a batch of rows passes.
    grid.setFilterText(1, QStringLiteral("SETE"));
    EXPECT_EQ(grid.model()->text(0, "CODIGO"), "7");
    EXPECT_EQ(grid.model()->text(1, "CODIGO"), "17");
    EXPECT_LT(reads, 5000);

    // Moving past the rows found reads on; the source's cursor follows.
    grid.setFocusedRow(grid.rowCount() - 1);   // scrolling to the end may read a batch more
    const int before = grid.rowCount();
    EXPECT_LT(before, 5000);
    grid.moveFocusedRow(before - grid.focusedRow());   // one row past those found
    EXPECT_GT(grid.rowCount(), before);
    EXPECT_EQ(grid.focusedRow(), before);
    EXPECT_EQ(grid.text("CODIGO"), std::to_string(before * 10 + 7));
    EXPECT_EQ(memory->text(memory->current(), 0), std::to_string(before * 10 + 7));

    // Back to normal mode: everything is read, the focused row stays.
    grid.setGridMode(false);
    EXPECT_EQ(grid.rowCount(), 5000);
    EXPECT_EQ(grid.text("CODIGO"), std::to_string(before * 10 + 7));
}

// ---- a table of the store ----------------------------------------------------------------------------

TEST(GridOnStoreTable, ShowsVisibleRecordsAndMovesTheTable)
{
    TempDir dir;
    korvan::test::makeTable(dir / "UNIDADE.DBF", {{"CODIGO", 'C', 2}, {"NOME", 'C', 20}, {"FRAC", 'N', 3}},
                            {{"UN", "UNIDADE", "0"}, {"CX", "CAIXA", "0"}, {"KG", "QUILOGRAMA", "3"}, {"LT", "LITRO", "3"}});
    auto table = store::Table::open(dir / "UNIDADE.DBF", {store::ShareMode::Shared, true, false, {}});
    table->go(2);
    table->remove();
    DataGrid grid;
    grid.addColumn(QStringLiteral("Código"), "CODIGO", 40);
    grid.addColumn(QStringLiteral("Frac"), "FRAC", 40);
    grid.setSource(std::make_unique<TableRows>(*table));
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.model()->text(1, "NOME"), "QUILOGRAMA");
    grid.setFocusedRow(2);
    EXPECT_EQ(table->asString("CODIGO"), "LT");
    EXPECT_EQ(table->recno(), 4u);
    const QVariant align = grid.model()->data(grid.model()->index(0, 1), Qt::TextAlignmentRole);
    EXPECT_TRUE(align.toInt() & Qt::AlignRight);
}

// ---- numbers and dates sort and export by value, from a query as from a table --------------------------

TEST(GridValues, NumberAndDateColumnsSortAndExportByValueFromQueryAndTable)
{
    TempDir dir;
    korvan::test::makeTable(dir / "NOTAS.DBF", {{"NUMERO", 'C', 6}, {"VALOR", 'N', 10, 2}, {"DATA", 'D', 8}},
                            {{"000001", "99.9", "05/03/2024"},
                             {"000002", "-5", "31/12/2023"},
                             {"000003", "", ""},
                             {"000004", "1234.56", "09/01/2024"},
                             {"000005", "10", "10/01/2024"}},
                            false);
    sql::Connection conn;
    conn.setPath(dir.path().string());
    conn.setOem(false);
    sql::Query query(conn);
    query.setText("select * from notas");
    query.open();
    auto table = store::Table::open(dir / "NOTAS.DBF", {store::ShareMode::Shared, false, false, {}});

    for (const bool fromQuery : {true, false}) {
        SCOPED_TRACE(fromQuery ? "query" : "table");
        DataGrid grid;
        grid.addColumn(QStringLiteral("Número"), "NUMERO", 60);
        grid.addColumn(QStringLiteral("Valor"), "VALOR", 80);
        grid.addColumn(QStringLiteral("Data"), "DATA", 80);
        if (fromQuery) grid.setSource(std::make_unique<QueryRows>(query));
        else grid.setSource(std::make_unique<TableRows>(*table));
        auto numbers = [&] {
            std::vector<std::string> out;
            for (int r = 0; r < grid.rowCount(); ++r) out.push_back(grid.model()->cellText(r, 0));
            return out;
        };
        grid.model()->sort(1, Qt::AscendingOrder);
        EXPECT_EQ(numbers(), (Codes{"000003", "000002", "000005", "000001", "000004"}));
        grid.model()->sort(2, Qt::AscendingOrder);
        EXPECT_EQ(numbers(), (Codes{"000003", "000002", "000004", "000005", "000001"}));
        grid.model()->sort(2, Qt::DescendingOrder);
        EXPECT_EQ(numbers(), (Codes{"000001", "000005", "000004", "000002", "000003"}));

        grid.model()->sort(-1, Qt::AscendingOrder);
        grid.exportTo(dir / "notas.xml", ExportFormat::Xml);
        const std::string xml = korvan::test::readFile(dir / "notas.xml");
        for (const char* s : {"<Data ss:Type=\"String\">000001</Data>", "<Data ss:Type=\"Number\">99.9</Data>",
                              "<Data ss:Type=\"Number\">-5</Data>",
                              "<Data ss:Type=\"DateTime\">2024-03-05T00:00:00.000</Data>",
                              "<NumberFormat ss:Format=\"dd/mm/yyyy\"/>"})
            EXPECT_NE(xml.find(s), std::string::npos) << s << "\n" << xml;
    }
}

} // namespace

namespace {

// Rows in memory that count, row by row, what the grid reads at random: opening must read only
// the rows in view, and the count, the filter, the sort and the export must still cover them all.
class RandomAccessRows : public MemoryRows {
public:
    RandomAccessRows() : MemoryRows({{"CODIGO"}, {"NOME"}, {"VALOR", true}, {"OCULTO"}}) {}
    void readAt(int row, const std::vector<int>& columns, std::vector<std::string>& out) override
    {
        if (columns.size() > 1) ++rowsRead;   // a row shown (a whole column is read one cell at a time)
        else ++cellsRead;
        MemoryRows::readAt(row, columns, out);
    }
    bool readRow(const std::vector<int>&, std::vector<std::string>&) override
    {
        ++sequentialReads;
        return false;
    }
    int rowsRead = 0, cellsRead = 0, sequentialReads = 0;
};

} // namespace

TEST(GridOnLargeSource, ReadsOnlyTheRowsInViewButCountsSortsFiltersAndExportsThemAll)
{
    constexpr int kRows = 20000;
    auto rows = std::make_unique<RandomAccessRows>();
    for (int i = 0; i < kRows; ++i) {
        // Codes in reading order; names and values in another order, so that sorting moves rows.
        const int k = (i * 7919) % kRows;
        rows->addRow({std::to_string(100000 + i), "PRODUTO " + std::to_string(k) + (i % 1000 == 0 ? " AÇÃO" : ""),
                      std::to_string(k) + ".5", "X" + std::to_string(i)});
    }
    RandomAccessRows* src = rows.get();
    DataGrid grid;
    grid.addColumn(QStringLiteral("Código"), "CODIGO", 80);
    grid.addColumn(QStringLiteral("Nome"), "NOME", 200);
    grid.addColumn(QStringLiteral("Valor"), "VALOR", 80);
    grid.resize(420, 300);
    grid.setSource(std::move(rows));
    grid.show();
    grid.grab();

    // Every row is counted, only a screenful was read, and none sequentially.
    EXPECT_EQ(grid.rowCount(), kRows);
    EXPECT_GT(src->rowsRead, 0);
    EXPECT_LT(src->rowsRead, 200) << "opening read far more rows than the view shows";
    EXPECT_EQ(src->cellsRead, 0);
    EXPECT_EQ(src->sequentialReads, 0);
    EXPECT_EQ(grid.model()->cellText(kRows - 1, 0), std::to_string(100000 + kRows - 1));
    // A field that is no column, read for the focused row only.
    grid.setFocusedRow(kRows - 2);
    EXPECT_EQ(grid.text("OCULTO"), "X" + std::to_string(kRows - 2));

    // The filter looks at every row, shown or not.
    grid.setFilterText(1, QStringLiteral("ação"));
    EXPECT_EQ(grid.rowCount(), kRows / 1000);
    for (int r = 0; r < grid.rowCount(); ++r)
        EXPECT_EQ(std::stoi(grid.model()->cellText(r, 0)) % 1000, 0) << "row " << r;
    grid.clearFilter();
    EXPECT_EQ(grid.rowCount(), kRows);

    // Sorting by value covers every row: ascending values from 0.5 to the largest.
    grid.model()->sort(2, Qt::AscendingOrder);
    ASSERT_EQ(grid.rowCount(), kRows);
    EXPECT_EQ(grid.model()->cellText(0, 2), "0.5");
    EXPECT_EQ(grid.model()->cellText(kRows - 1, 2), std::to_string(kRows - 1) + ".5");
    double last = -1;
    for (int r = 0; r < kRows; ++r) {
        const double v = std::stod(grid.model()->cellText(r, 2));
        ASSERT_LT(last, v) << "row " << r;
        last = v;
    }
    grid.model()->sort(0, Qt::DescendingOrder);
    EXPECT_EQ(grid.model()->cellText(0, 0), std::to_string(100000 + kRows - 1));

    // The export writes every row that passes the filter, in the grid's order.
    grid.setFilterText(1, QStringLiteral("produto 1999"));
    TempDir dir;
    grid.exportTo(dir / "lista.txt", ExportFormat::Text);
    const std::string text = korvan::test::readFile(dir / "lista.txt");
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, size_t(grid.rowCount()) + 1) << text;   // a heading line, then the rows
    EXPECT_GE(grid.rowCount(), 2);
    EXPECT_NE(text.find("PRODUTO 19999"), std::string::npos);
    EXPECT_EQ(src->sequentialReads, 0);
}

// Sorting by a text column orders by the case-folded texts and keeps equal texts in reading
// order, however long the beginnings they share: texts that are the start of others, that differ
// only past the first 8, 16 or 24 bytes, accented ones, blank ones; runs long and short.
TEST(GridSort, TextsSharingLongBeginningsSortLikeAStableSortOfTheirFoldedTexts)
{
    static const char* const stems[] = {"", "A", "a", "Parafuso", "PARAFUSO SEXTAVADO ZINCADO", "parafuso sextavado zincado 1/4",
                                        "Parafuso sextavado zincado 1/4 x 2", "Ação", "AÇÃO INOX 304", "ação inox 304 polida",
                                        "Âncora", "abcdefgh", "abcdefghi", "abcdefgh\xC3\xA9"};
    korvan::test::Rows all;
    auto rows = std::make_unique<MemoryRows>(std::vector<MemoryRows::Column>{{"CODIGO"}, {"NOME"}});
    std::mt19937 random(11);
    for (int i = 0; i < 5000; ++i) {
        std::string name = stems[random() % std::size(stems)];
        if (random() % 3) name += std::string(random() % 3, ' ') + std::to_string(random() % 40);
        all.push_back({std::to_string(i), name});
        rows->addRow(all.back());
    }
    DataGrid grid;
    grid.addColumn(QStringLiteral("Código"), "CODIGO", 60);
    grid.addColumn(QStringLiteral("Nome"), "NOME", 200);
    grid.setSource(std::move(rows));
    auto folded = [](const std::string& s) { return QString::fromStdString(s).toCaseFolded().toStdString(); };
    for (const bool descending : {false, true}) {
        korvan::test::Rows expected = all;
        std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            return descending ? folded(b[1]) < folded(a[1]) : folded(a[1]) < folded(b[1]);
        });
        grid.model()->sort(1, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        ASSERT_EQ(grid.rowCount(), int(all.size()));
        for (int r = 0; r < grid.rowCount(); ++r)
            ASSERT_EQ(grid.model()->cellText(r, 0), expected[size_t(r)][0]) << "row " << r << (descending ? " Z-A" : " A-Z");
    }
}

TEST_F(GridOnTable, QueryRowsAreReadAsShownAndTheCursorStillFollows)
{
    // The query's rows, given at once: no row read in sequence, the query standing on the row
    // the grid stands on, sorting and filtering as with any source.
    grid.setSource(std::make_unique<QueryRows>(query));
    ASSERT_EQ(grid.rowCount(), 5);
    grid.setFocusedRow(3);
    EXPECT_EQ(query.asString("codigo"), "000040");
    grid.model()->sort(2, Qt::DescendingOrder);   // by value: 79.90 first
    EXPECT_EQ(column("CODIGO"), (Codes{"000040", "000010", "000050", "000020", "000030"}));
    grid.setFilterText(1, QStringLiteral("para"));
    EXPECT_EQ(column("CODIGO"), (Codes{"000010", "000050", "000030"}));
    grid.setFocusedRow(2);
    EXPECT_EQ(query.asString("codigo"), "000030");
}

namespace {

// A query read on demand over a few thousand rows (more than the grid reads row by row): names
// with ties, accents, case and blanks, values with ties and blanks.
class GridOnLongQuery : public ::testing::Test {
protected:
    static constexpr int kRows = 9000;

    void SetUp() override
    {
        static const char* const names[] = {"Parafuso", "parafuso", "Ação inox", "AÇÃO INOX", "", "Âncora", "bucha", "Zíper", "ação"};
        korvan::test::Rows rows;
        for (int i = 0; i < kRows; ++i) {
            char code[8];
            std::snprintf(code, sizeof code, "%06d", i);
            const int k = (i * 7919) % 97;
            rows.push_back({code, std::string(names[k % 9]) + (k % 4 == 0 ? "" : " " + std::to_string(k % 5)),
                            k % 10 == 0 ? "" : std::to_string(k % 13) + ".50"});
        }
        korvan::test::makeTable(dir / "LISTA.DBF", {{"CODIGO", 'C', 6}, {"NOME", 'C', 30}, {"VALOR", 'N', 10, 2}}, rows, false);
        conn.setPath(dir.path().string());
        conn.setOem(false);
        // The reference: the same statement read whole.
        sql::Query whole(conn);
        whole.setText(kSql);
        whole.open();
        all = korvan::test::textRows(whole, {"CODIGO", "NOME", "VALOR"});
        ASSERT_EQ(all.size(), size_t(kRows));

        query.setText(kSql);
        query.setFetchOnDemand(true);
        query.open();
        grid.addColumn(QStringLiteral("Código"), "CODIGO", 60);
        grid.addColumn(QStringLiteral("Nome"), "NOME", 200);
        grid.addColumn(QStringLiteral("Valor"), "VALOR", 80);
        grid.resize(400, 300);
        grid.setSource(std::make_unique<QueryRows>(query));
        grid.show();
        grid.grab();
    }

    // What the grid shows, every row, every column.
    korvan::test::Rows shown()
    {
        korvan::test::Rows out;
        for (int r = 0; r < grid.rowCount(); ++r)
            out.push_back({grid.model()->cellText(r, 0), grid.model()->cellText(r, 1), grid.model()->cellText(r, 2)});
        return out;
    }

    static std::string folded(const std::string& s) { return QString::fromStdString(s).toCaseFolded().toStdString(); }
    // Blank values first, then by value.
    static bool lessValue(const std::string& a, const std::string& b)
    {
        if (b.empty()) return false;
        return a.empty() || std::stod(a) < std::stod(b);
    }
    // The rows of `from` sorted stably by column `column` (1 names, 2 values), either way.
    static korvan::test::Rows sorted(korvan::test::Rows from, int column, bool descending)
    {
        auto less = [column](const std::vector<std::string>& a, const std::vector<std::string>& b) {
            return column == 1 ? folded(a[1]) < folded(b[1]) : lessValue(a[2], b[2]);
        };
        if (descending) std::stable_sort(from.begin(), from.end(), [&](const auto& a, const auto& b) { return less(b, a); });
        else std::stable_sort(from.begin(), from.end(), less);
        return from;
    }

    static constexpr const char* kSql = "select codigo, nome, valor from lista order by codigo";
    TempDir dir;
    sql::Connection conn;
    sql::Query query{conn};
    DataGrid grid;
    korvan::test::Rows all;
};

TEST_F(GridOnLongQuery, RowsReadOnDemandAreTheRowsOfTheWholeResult)
{
    EXPECT_EQ(grid.rowCount(), kRows);
    EXPECT_LT(query.fetchedCount(), kRows / 4);
    // The end of the list first (far past the rows read), then everything.
    grid.setFocusedRow(kRows - 1);
    grid.grab();
    EXPECT_EQ(grid.model()->cellText(kRows - 1, 1), all.back()[1]);
    EXPECT_EQ(shown(), all);
    EXPECT_EQ(query.asString("codigo"), all.back()[0]) << "the query stands on the focused row";
}

TEST_F(GridOnLongQuery, SortingEitherWayEqualsAStableSortOfTheWholeResult)
{
    for (int column : {1, 2}) {
        for (bool descending : {false, true, false}) {
            grid.sortBy(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
            grid.grab();
            EXPECT_TRUE(query.rowsByPosition()) << "the rows in view are read by their records, not whole columns";
            ASSERT_EQ(shown(), sorted(all, column, descending)) << "column " << column << (descending ? " Z-A" : " A-Z");
        }
    }
    // The focused row after a sort is a row of the sorted list, and the query stands on it.
    grid.setFocusedRow(1234);
    EXPECT_EQ(query.asString("codigo"), grid.model()->cellText(1234, 0));
}

TEST_F(GridOnLongQuery, FilterAndSortTogether)
{
    grid.sortBy(2, Qt::DescendingOrder);
    grid.setFilterText(1, QStringLiteral("AÇÃO"));
    korvan::test::Rows expected;
    for (const auto& row : sorted(all, 2, true))
        if (QString::fromStdString(row[1]).toCaseFolded().contains(QStringLiteral("ação"))) expected.push_back(row);
    ASSERT_GT(expected.size(), 100u);
    EXPECT_EQ(shown(), expected);
    // Sorting again keeps the filter; clearing the filter keeps the order.
    grid.sortBy(1, Qt::AscendingOrder);
    korvan::test::Rows byName;
    for (const auto& row : sorted(all, 1, false))
        if (QString::fromStdString(row[1]).toCaseFolded().contains(QStringLiteral("ação"))) byName.push_back(row);
    EXPECT_EQ(shown(), byName);
    grid.clearFilter();
    EXPECT_EQ(shown(), sorted(all, 1, false));
}

} // namespace
