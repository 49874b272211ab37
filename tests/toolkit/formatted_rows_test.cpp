// Values in the Brazilian notation in the toolkit's controls, over real DBF tables: a query shown
// through FormattedRows (the grid shows money, quantities, rates and dates so, filters by what it
// shows, and sorts and exports by the values the query gives), and a data-aware edit of a number
// field (shown and typed with a decimal comma and thousands points).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>

#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "tests/sql/sql_support.h"
#include "store/error.h"
#include "store/table.h"
#include "toolkit/data_grid.h"
#include "toolkit/data_source.h"
#include "toolkit/db_controls.h"
#include "toolkit/formatted_rows.h"

using namespace korvan::toolkit;
namespace sql = korvan::store::sql;
using korvan::test::TempDir;

namespace {

class FormattedGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        korvan::test::makeTable(dir / "PRECOS.DBF",
                                {{"CFOP", 'N', 4, 0}, {"PRECO", 'N', 12, 2}, {"SALDO", 'N', 12, 3}, {"ALIQ", 'N', 6, 2},
                                 {"DATA", 'D', 8, 0}, {"NOME", 'C', 20, 0}},
                                {{"1556", "2490", "1234.5", "18", "20240305", "Fechadura"},
                                 {"5102", "999.99", "0.125", "7.6", "", "Dobradica"},
                                 {"1102", "27.9", "", "", "20231231", "Parafuso"},
                                 {"2102", "-3.5", "1000000", "0", "20240110", "Devolucao"}},
                                false);
        conn.setPath(dir.path().string());
        query.setText("select * from precos");
        query.setFetchOnDemand(true);   // as the searches read: the rows in view, whole columns apart
        query.open();
        for (const char* c : {"CFOP", "PRECO", "SALDO", "ALIQ", "DATA", "NOME"}) grid.addColumn(QString::fromLatin1(c), c, 80);
        grid.setSource(std::make_unique<FormattedRows>(
            std::make_unique<QueryRows>(query),
            ColumnFormats{{"preco", DisplayFormat::money()}, {"SALDO", DisplayFormat::quantity(3)},
                          {"ALIQ", DisplayFormat::percent()}, {"DATA", DisplayFormat::date()}, {"NO_SUCH", DisplayFormat::money()}}));
    }

    std::vector<std::string> column(int c) const
    {
        std::vector<std::string> out;
        for (int r = 0; r < grid.rowCount(); ++r) out.push_back(grid.model()->cellText(r, c));
        return out;
    }

    TempDir dir;
    sql::Connection conn;
    sql::Query query{conn};
    DataGrid grid;
};

TEST_F(FormattedGrid, ValuesShowTheBrazilianWayCodesAsStored)
{
    const std::vector<std::vector<std::string>> shown = {
        {"1556", "R$ 2.490,00", "1.234,50", "18,00%", "05/03/2024", "Fechadura"},
        {"5102", "R$ 999,99", "0,125", "7,60%", "", "Dobradica"},
        {"1102", "R$ 27,90", "", "", "31/12/2023", "Parafuso"},
        {"2102", "-R$ 3,50", "1.000.000,00", "0,00%", "10/01/2024", "Devolucao"},
    };
    ASSERT_EQ(grid.rowCount(), 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(grid.model()->cellText(r, c), shown[size_t(r)][size_t(c)]) << r << "," << c;
    // Numbers to the right; the key read back by name is the query's own.
    const QModelIndex preco = grid.model()->index(0, 1);
    EXPECT_TRUE(grid.model()->data(preco, Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    EXPECT_EQ(grid.text("CFOP"), "1556");
}

TEST_F(FormattedGrid, SortingGoesByValuesFilteringByWhatIsShown)
{
    // As texts "R$ 2.490,00" < "R$ 27,90" < "R$ 999,99"; as values the other way round.
    grid.model()->sort(1, Qt::AscendingOrder);
    EXPECT_EQ(column(5), (std::vector<std::string>{"Devolucao", "Parafuso", "Dobradica", "Fechadura"}));
    grid.model()->sort(2, Qt::DescendingOrder);   // blanks last going down
    EXPECT_EQ(column(5), (std::vector<std::string>{"Devolucao", "Fechadura", "Dobradica", "Parafuso"}));
    grid.model()->sort(4, Qt::AscendingOrder);    // dates by year, month, day
    EXPECT_EQ(column(5), (std::vector<std::string>{"Dobradica", "Parafuso", "Devolucao", "Fechadura"}));

    grid.clearSort();
    grid.setFilterText(1, QStringLiteral("2.490"));
    EXPECT_EQ(column(5), (std::vector<std::string>{"Fechadura"}));
    grid.setFilterText(1, {});
    grid.setFilterText(3, QStringLiteral(",60%"));
    EXPECT_EQ(column(5), (std::vector<std::string>{"Dobradica"}));
}

TEST_F(FormattedGrid, ColumnsReadInOnePassComeFormattedWithTheirValuesKept)
{
    // The grid reads the columns in view in one pass of the query (a filter, a sort, a far row):
    // the formatted ones come as shown, and their values stay for sorting.
    FormattedRows rows(std::make_unique<QueryRows>(query), ColumnFormats{{"PRECO", DisplayFormat::money()}});
    std::vector<std::string> texts;
    ASSERT_TRUE(rows.readColumns({1, 5}, [&](const std::vector<std::string_view>& r) {
        texts.push_back(std::string(r[0]) + "|" + std::string(r[1]));
    }));
    EXPECT_EQ(texts, (std::vector<std::string>{"R$ 2.490,00|Fechadura", "R$ 999,99|Dobradica", "R$ 27,90|Parafuso",
                                               "-R$ 3,50|Devolucao"}));
    std::vector<std::string> values;
    rows.readValuesAt(2, {1}, values);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(std::stod(values[0]), 27.9);
}

TEST_F(FormattedGrid, ExportWritesTheValuesWithTheColumnsNumberFormats)
{
    const ExportTable t = grid.model()->exportTable("Preços");
    ASSERT_EQ(t.columns.size(), 6u);
    EXPECT_EQ(t.columns[0].format, "");
    EXPECT_EQ(t.columns[1].type, ValueType::Number);
    EXPECT_EQ(t.columns[1].format, "\"R$ \"#,##0.00;-\"R$ \"#,##0.00");
    EXPECT_EQ(t.columns[2].format, "#,##0.00#");
    EXPECT_EQ(t.columns[3].format, "#,##0.00\"%\"");
    EXPECT_EQ(t.columns[4].type, ValueType::Date);
    EXPECT_EQ(t.text(0, 1), "R$ 2.490,00");
    EXPECT_DOUBLE_EQ(std::stod(t.value(0, 1)), 2490);
    EXPECT_DOUBLE_EQ(std::stod(t.value(3, 2)), 1000000);
    EXPECT_EQ(t.value(2, 2), "");
    EXPECT_EQ(t.value(0, 4), "05/03/2024");
}

TEST(DataAwareEdit, NumberFieldShownAndTypedTheBrazilianWay)
{
    TempDir dir;
    korvan::test::makeTable(dir / "CONTAS.DBF", {{"CODIGO", 'N', 5, 0}, {"VALOR", 'N', 12, 2}}, {{"17", "2490"}}, false);
    auto table = korvan::store::Table::open(dir / "CONTAS.DBF");
    DataSource ds;
    ds.setTable(table.get());
    ds.first();
    TDBEdit codigo, valor;
    codigo.setDataSource(&ds);
    codigo.setDataField("CODIGO");
    valor.setDataSource(&ds);
    valor.setDataField("VALOR");
    EXPECT_EQ(codigo.text(), QStringLiteral("17"));   // a code as stored
    EXPECT_EQ(valor.text(), QStringLiteral("2.490,00"));

    ds.startEdit();   // "Alterar"
    valor.selectAll();
    QTest::keyClicks(&valor, QStringLiteral("1.234,56"));
    codigo.selectAll();
    QTest::keyClicks(&codigo, QStringLiteral("1.556"));
    ds.post();
    EXPECT_DOUBLE_EQ(table->asFloat("VALOR"), 1234.56);
    EXPECT_EQ(table->asInteger("CODIGO"), 1556);
    EXPECT_EQ(valor.text(), QStringLiteral("1.234,56"));

    // What is no number reaches the store as typed, which refuses it.
    ds.startEdit();
    valor.selectAll();
    QTest::keyClicks(&valor, QStringLiteral("12,3,4"));
    EXPECT_THROW(ds.post(), korvan::store::StoreError);
    ds.cancel();
    EXPECT_DOUBLE_EQ(table->asFloat("VALOR"), 1234.56);
}

} // namespace
