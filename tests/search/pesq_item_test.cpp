// The item and movement-type pick lists on the demo company (offscreen): what they list, and the
// row their query stands on however the window closes.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "search/pesq_item.h"
#include "tests/search/search_fixture.h"
#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/open_form.h"

using namespace korvan::search;
using korvan::test::SearchTest;
using korvan::test::gridColumn;

namespace {

using Lines = std::vector<std::string>;

TEST_F(SearchTest, ItemListLeavesOutInactiveItemsAndKeepsThoseWithoutGroup)
{
    // The group code has no description in the list, yet the row must still appear, with DESC_GRU
    // blank.
    append(company.companyDir / "ITEM.DBF", {{"CODITEM", "    90"}, {"DESCRICAO", "ITEM SEM GRUPO"}, {"STATUS_ITM", "A"},
                                             {"GRUPO", "09.09.999"}, {"UNIDADE", "UN"}});
    TfrmPesqItem frm(conn);
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Pesquisa de Itens"));
    EXPECT_EQ(frm.size(), QSize(794, 585));
    EXPECT_EQ(frm.cxGridItems()->filterHint(), QStringLiteral("Click aqui para definir o Filtro"));
    // `confirma` stays false until the window is closed by confirming.
    EXPECT_FALSE(frm.confirma);
    const Lines status = gridColumn(frm.grid, "STATUS_ITM");
    EXPECT_EQ(std::count(status.begin(), status.end(), "I"), 0);
    const Lines desc = gridColumn(frm.grid, "DESCRICAO");
    // A demo item that is inactive, so its absence shows that the status filter applies.
    EXPECT_EQ(std::count(desc.begin(), desc.end(), "LUVA DE RASPA CANO CURTO"), 0) << "an inactive item is listed";
    const auto semGrupo = std::find(desc.begin(), desc.end(), "ITEM SEM GRUPO");
    ASSERT_NE(semGrupo, desc.end());
    EXPECT_EQ(frm.grid->model()->text(int(semGrupo - desc.begin()), "DESC_GRU"), "");
    EXPECT_EQ(frm.grid->model()->text(0, "DESC_GRU"), "FERRAGENS");
    const Lines codes = gridColumn(frm.grid, "CODITEM");
    // Codes are compared as text; padded codes of equal width sort as numbers would.
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
}

TEST_F(SearchTest, ItemListShowsPricesStockAndWeightsTheBrazilianWay)
{
    append(company.companyDir / "ITEM.DBF", {{"CODITEM", "    91"}, {"DESCRICAO", "CHAPA GALVANIZADA"}, {"STATUS_ITM", "A"},
                                             {"UNIDADE", "KG"}, {"VENDANORM", "3490"}, {"SALATUAL", "1234.5"},
                                             {"PESO_LIQ", "27.9"}, {"PESO_BRU", "0.125"}});
    append(company.companyDir / "ITEM.DBF", {{"CODITEM", "    92"}, {"DESCRICAO", "ARRUELA LISA"}, {"STATUS_ITM", "A"},
                                             {"UNIDADE", "UN"}, {"VENDANORM", "27.9"}, {"SALATUAL", "-3"}});
    TfrmPesqItem frm(conn);
    const Lines codes = gridColumn(frm.grid, "CODITEM");
    // A code that is missing gives `codes.size()`, which the ASSERT_LT in the loop catches before
    // the row is used.
    const auto row = [&](const char* code) { return int(std::find(codes.begin(), codes.end(), code) - codes.begin()); };
    const struct {
        const char* code;
        const char* field;
        const char* shown;
    } cases[] = {
        {"    91", "VENDANORM", "R$ 3.490,00"},
        {"    91", "SALATUAL", "1.234,50"},
        {"    91", "PESO_LIQ", "27,90"},
        {"    91", "PESO_BRU", "0,125"},
        {"    92", "VENDANORM", "R$ 27,90"},
        {"    92", "SALATUAL", "-3,00"},
        {"    92", "PESO_LIQ", ""},          // blank stays blank
        {"    92", "CODITEM", "    92"},     // codes as stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.field);
        ASSERT_LT(size_t(row(c.code)), codes.size());
        EXPECT_EQ(frm.grid->model()->text(row(c.code), c.field), c.shown);
    }
    // The price column sorts by value: R$ 27,90 before R$ 3.490,00.
    const int valor = 4;
    ASSERT_EQ(frm.grid->model()->headerData(valor, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Valor"));
    frm.grid->sortBy(valor, Qt::AscendingOrder);
    const Lines sorted = gridColumn(frm.grid, "CODITEM");
    EXPECT_LT(std::find(sorted.begin(), sorted.end(), "    92"), std::find(sorted.begin(), sorted.end(), "    91"));
    // The query the caller reads still holds the stored value.
    frm.grid->setFocusedRow(int(std::find(sorted.begin(), sorted.end(), "    91") - sorted.begin()));
    EXPECT_DOUBLE_EQ(frm.ibqPesquisa.asFloat("VENDANORM"), 3490);
}

TEST_F(SearchTest, CallerReadsTheRowUnderTheCursorHoweverTheWindowCloses)
{
    struct Case {
        const char* how;
        int moves;                 // keypad plus presses before closing
        bool confirmed;
        std::function<void(TfrmPesqItem*)> close;
    };
    const Case cases[] = {
        {"Esc without moving", 0, false, [](TfrmPesqItem* f) { korvan::test::press(f, Qt::Key_Escape); }},
        {"close button after moving", 2, false, [](TfrmPesqItem* f) { f->btnFechar->click(); }},
        {"Enter in the filter row", 1, true, [](TfrmPesqItem* f) { korvan::test::press(f, Qt::Key_Return); }},
        {"Enter on the rows", 3, true, [](TfrmPesqItem* f) {
             f->grid->view()->setFocus();
             QTest::keyClick(f->grid->view(), Qt::Key_Enter);
         }},
        {"confirm button", 1, true, [](TfrmPesqItem* f) { f->btnConfirma->click(); }},
    };
    // Each case uses a fresh window, so the cursor starts on the first row every time.
    for (const Case& c : cases) {
        TfrmPesqItem frm(conn);
        const Lines codes = gridColumn(frm.grid, "CODITEM");
        korvan::test::whenModal([&](QWidget* w) {
            korvan::test::ativa(w);
            // The window opens with the cursor in the filter row; each keypad plus moves one row
            // down.
            EXPECT_TRUE(frm.grid->filterRowFocused());
            for (int i = 0; i < c.moves; ++i) korvan::test::press(w, Qt::Key_Plus, Qt::KeypadModifier);
            c.close(&frm);
        });
        korvan::toolkit::execModal(&frm);
        EXPECT_EQ(frm.confirma, c.confirmed) << c.how;
        // Whether confirmed or not, the query stands on the row the cursor reached: index `moves`
        // of the list as opened.
        EXPECT_EQ(frm.ibqPesquisa.asString("coditem"), codes.at(size_t(c.moves))) << c.how;
    }
}

TEST_F(SearchTest, DescriptionFilterPresetByTheCaller)
{
    TfrmPesqItem frm(conn);
    // The filter set before opening shows up in the description filter cell and already narrows
    // the list.
    frm.setFiltroDescricao(QStringLiteral("fita"));
    korvan::test::whenModal([&](QWidget* w) {
        korvan::test::ativa(w);
        EXPECT_EQ(frm.grid->filterEdit(1)->text(), QStringLiteral("fita"));
        EXPECT_EQ(gridColumn(frm.grid, "DESCRICAO"),
                  (Lines{"FITA VEDA ROSCA 18MM X 50M", "FITA ADESIVA TRANSPARENTE 48MM X 100M"}));
        korvan::test::type(w, QStringLiteral(" ades"));   // the cursor stands in that cell
        EXPECT_EQ(frm.grid->rowCount(), 1);
        korvan::test::press(w, Qt::Key_Escape);
    });
    korvan::toolkit::execModal(&frm);
    EXPECT_FALSE(frm.confirma);
    // Escape does not confirm, yet the query stands on the one row left by the narrowed filter.
    EXPECT_EQ(frm.ibqPesquisa.asString("descricao"), "FITA ADESIVA TRANSPARENTE 48MM X 100M");
}

TEST_F(SearchTest, ItemListWithAFilterOfTheProgram)
{
    TfrmPesqItem frm(conn);
    const int todos = frm.grid->rowCount();
    // The program's filter takes the group as a parameter, and while it applies, the query is
    // ordered by code.
    frm.FiltroAdicional(FiltroAdicional("GRUPO = ?").valor("01.01.002"));
    EXPECT_EQ(gridColumn(frm.grid, "DESCRICAO"),
              (Lines{"TINTA ACRÍLICA FOSCA BRANCO NEVE 18L", "MASSA CORRIDA PVA 25KG", "ROLO DE LÃ 23CM COM CABO"}));
    EXPECT_NE(frm.ibqPesquisa.text().find("order by coditem"), std::string::npos);
    // An empty filter brings back every row and removes the ordering again.
    frm.FiltroAdicional({});
    EXPECT_EQ(frm.grid->rowCount(), todos);
    EXPECT_EQ(frm.ibqPesquisa.text().find("order by"), std::string::npos);
}

TEST_F(SearchTest, MovementTypesOnlyForEntries)
{
    TfrmPesqTMov frm(conn);
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Pesquisa de Tipos de Movimento"));
    EXPECT_EQ(frm.size(), QSize(710, 585));
    const Lines cfops = gridColumn(frm.grid, "COD_CFO_TM");
    ASSERT_EQ(cfops.size(), 9u);
    // Every listed code starts with 1, 2 or 3; the list holds nine of them.
    for (const auto& c : cfops) EXPECT_NE(std::string("123").find(c.at(0)), std::string::npos) << c;
    EXPECT_EQ(frm.ibqPesquisa.asString("codigo_tm"), "0001") << "the query stands on the first row";

    korvan::test::whenModal([&](QWidget* w) {
        korvan::test::ativa(w);
        // The filter goes into column 1, and Return confirms the row that the filter leaves under
        // the cursor.
        frm.grid->setFocusedColumn(1);
        frm.grid->focusFilterRow();
        korvan::test::type(w, QStringLiteral("ativo"));
        korvan::test::press(w, Qt::Key_Return);
    });
    korvan::toolkit::execModal(&frm);
    EXPECT_TRUE(frm.confirma);
    EXPECT_EQ(frm.ibqPesquisa.asString("codigo_tm"), "0008");
}

} // namespace

namespace {

// The demo company grown to a few thousand items: the item list reads only the rows it shows,
// yet counts, filters and sorts the whole list.
class LargeItemList : public korvan::test::DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        // The demo company is built with 6000 items, enough to show whether the window reads only
        // what it displays.
        company = writeCompany({.samples = false, .items = 6000});
        conn.setPath(company.companyDir.string());
        // What the window must show, read whole by a plain query (ITEM's order served by its tag
        // in the window; here the same statement read to its end).
        korvan::store::sql::Query q(conn);
        q.setText(kSqlPesqItem);
        q.open();
        // The same SQL as the window's, read to the end: this is the reference for order, filters
        // and sorts.
        for (bool ok = q.first(); ok; ok = q.next()) all.push_back({q.asString("coditem"), q.asString("descricao")});
    }

    // The grid's rows as (code, description).
    static std::vector<std::pair<std::string, std::string>> shown(TfrmPesqItem& frm)
    {
        // Rows are read through the grid's model, so they reflect its current filter and sort.
        std::vector<std::pair<std::string, std::string>> out;
        for (int r = 0; r < frm.grid->rowCount(); ++r)
            out.push_back({frm.grid->model()->text(r, "CODITEM"), frm.grid->model()->text(r, "DESCRICAO")});
        return out;
    }

    korvan::demo::Result company;
    korvan::store::sql::Connection conn;
    std::vector<std::pair<std::string, std::string>> all;
};

// Case folding matches the window's case-insensitive filter and sort, including accented letters.
QString folded(const std::string& s) { return QString::fromStdString(s).toCaseFolded(); }

TEST_F(LargeItemList, OpensOnTheFirstItemsReadingOnlyWhatItShows)
{
    ASSERT_GT(all.size(), 5000u);
    TfrmPesqItem frm(conn);
    frm.show();
    // `grab()` paints the window, and painting is what makes the grid fetch the rows it shows.
    frm.grab();
    EXPECT_EQ(frm.grid->rowCount(), int(all.size()));
    // The row count covers the whole list, while fewer than 300 rows were actually fetched.
    EXPECT_LT(frm.ibqPesquisa.fetchedCount(), 300) << "opening read far more rows than the window shows";
    for (int r = 0; r < 20; ++r) {
        EXPECT_EQ(frm.grid->model()->cellText(r, 0), all[size_t(r)].first) << "row " << r;
        EXPECT_EQ(frm.grid->model()->cellText(r, 1), all[size_t(r)].second) << "row " << r;
    }
    // The last row, far past what was shown, and the caller's row after the window closes.
    frm.grid->setFocusedRow(int(all.size()) - 1);
    EXPECT_EQ(frm.grid->text("DESCRICAO"), all.back().second);
    // After the window closes, the caller reads row 4321, far beyond the rows fetched when it
    // opened.
    frm.grid->setFocusedRow(4321);
    frm.reject();
    EXPECT_EQ(frm.ibqPesquisa.asString("coditem"), all[4321].first);
}

TEST_F(LargeItemList, EachKeystrokeFiltersTheWholeList)
{
    TfrmPesqItem frm(conn);
    frm.show();
    frm.grab();
    QLineEdit* cell = frm.grid->filterEdit(1);
    QString typed;
    // Each of the 16 keystrokes is checked against a full scan of the list, so a filter applied
    // only to the fetched rows would fail early.
    for (QChar c : QStringLiteral("fechadura inox 1")) {
        QTest::keyClicks(cell, QString(c));
        typed += c;
        std::vector<std::pair<std::string, std::string>> expected;
        for (const auto& row : all)
            if (folded(row.second).contains(typed.toCaseFolded())) expected.push_back(row);
        ASSERT_EQ(shown(frm), expected) << "after typing \"" << typed.toStdString() << "\"";
    }
    EXPECT_GT(frm.grid->rowCount(), 0);
    cell->clear();
    EXPECT_EQ(frm.grid->rowCount(), int(all.size()));
}

TEST_F(LargeItemList, SortingCoversTheWholeListBothWays)
{
    TfrmPesqItem frm(conn);
    frm.show();
    frm.grab();
    // `stable_sort` keeps rows with equal descriptions in the order of the query. The grid's sort
    // must do the same, in both directions.
    auto byDescription = all;
    std::stable_sort(byDescription.begin(), byDescription.end(),
                     [](const auto& a, const auto& b) { return folded(a.second) < folded(b.second); });
    frm.grid->model()->sort(1, Qt::AscendingOrder);
    // The sort is painted again before reading, so the rows read are those the user would see.
    frm.grid->grab();
    EXPECT_EQ(shown(frm), byDescription);
    frm.grid->model()->sort(1, Qt::DescendingOrder);
    frm.grid->grab();
    auto descending = all;
    std::stable_sort(descending.begin(), descending.end(),
                     [](const auto& a, const auto& b) { return folded(b.second) < folded(a.second); });
    EXPECT_EQ(shown(frm), descending);
    // A filter keeps the order and still looks at every row.
    frm.grid->setFilterText(1, QStringLiteral("dobradiça"));
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& row : descending)
        if (folded(row.second).contains(QStringLiteral("dobradiça"))) expected.push_back(row);
    EXPECT_EQ(shown(frm), expected);
    EXPECT_GT(expected.size(), 100u);
}

} // namespace
