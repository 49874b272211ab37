// Values as the ERP's SQL engine gives them: trimmed texts, numbers, dd/mm/yyyy dates, deleted
// records hidden, OEM text.
#include <gtest/gtest.h>

#include "store/codepage.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "sql_support.h"

using namespace korvan::store;
using namespace korvan::store::sql;
using korvan::test::makeTable;
using korvan::test::readFile;
using korvan::test::Rows;
using korvan::test::run;
using korvan::test::TempDir;

namespace {

// PROD starts with four records and SetUp deletes the fourth, so every test here sees three rows.
class SqlValues : public testing::Test {
protected:
    void SetUp() override
    {
        // "  Bento  " has blanks on both sides to show trimming, and code 1 has every other field
        // blank to show null and empty results.
        makeTable(dir / "PROD.DBF",
                  {{"CODIGO", 'C', 6}, {"NOME", 'C', 20}, {"QTD", 'N', 8, 0}, {"VALOR", 'N', 12, 2}, {"DATA", 'D', 8},
                   {"ATIVO", 'L', 1}},
                  {{"     9", "Ana", "5", "1234.5", "05/03/2024", "T"},
                   {"    10", "  Bento  ", "-2", "0.1", "28/02/2023", "F"},
                   {"     1", "", "", "", "", ""},
                   {"    11", "Apagado", "1", "1", "01/01/2020", "T"}});
        // Opened directly, outside SQL, to delete record "    11"; the ASSERT ends SetUp early if
        // the locate fails.
        auto t = Table::open(dir / "PROD.DBF", {ShareMode::Shared, true, false, {}});
        ASSERT_TRUE(t->locate("CODIGO", {"    11"}));
        t->remove();
        // Connects only after the deletion, so the queries see the table as the tests expect.
        conn.setPath(dir.path().string());
        conn.connect();
    }

    TempDir dir;
    Connection conn;
};

TEST_F(SqlValues, CharacterColumnsAreRightTrimmedAndKeepLeadingBlanks)
{
    // "  Bento  " comes back as "  Bento", with its trailing blanks trimmed and its leading ones
    // kept.
    EXPECT_EQ(run(conn, "select codigo, nome from prod order by codigo"),
              (Rows{{"     1", ""}, {"     9", "Ana"}, {"    10", "  Bento"}}));
}

TEST_F(SqlValues, CharacterComparisonsIgnoreTrailingBlanks)
{
    struct Case { const char* sql; std::vector<std::string> params; Rows expected; };
    const Case cases[] = {
        {"select codigo from prod where nome = 'Ana   '", {}, {{"     9"}}},
        {"select codigo from prod where nome = ?", {"Ana  "}, {{"     9"}}},
        {"select codigo from prod where nome = ?", {"  Bento"}, {{"    10"}}},
        {"select codigo from prod where nome = ?", {"Bento"}, {}},             // leading blanks count
        {"select codigo from prod where nome = ''", {}, {{"     1"}}},          // a blank field is the empty text
        {"select codigo from prod where nome <> '' order by codigo", {}, {{"     9"}, {"    10"}}},
        {"select codigo from prod where codigo = ?", {"     9   "}, {{"     9"}}},
        {"select codigo from prod where codigo in ('    10', '     1') order by codigo", {}, {{"     1"}, {"    10"}}},
    };
    // Each statement runs on its own; the SQL text is printed on failure.
    for (const auto& c : cases) EXPECT_EQ(run(conn, c.sql, c.params), c.expected) << c.sql;
}

TEST_F(SqlValues, RightAlignedCodesSortAndAggregateAsNumbers)
{
    // Descending text order of the right-aligned codes is 10, 9, 1, the same order as their
    // numeric values.
    EXPECT_EQ(run(conn, "select codigo from prod order by codigo desc"), (Rows{{"    10"}, {"     9"}, {"     1"}}));
    Query q(conn);
    q.setText("select max(codigo) cod from prod");
    q.open();
    EXPECT_EQ(q.asString("cod"), "    10");
    // The column name is matched regardless of case, and "    10" reads as the integer 10.
    EXPECT_EQ(q.asInteger("COD"), 10);   // leading blanks allowed when read as a number
}

TEST_F(SqlValues, NumbersAreNumbersAndBlankNumbersAreNull)
{
    Query q(conn);
    // typeof shows QTD (no decimals) as integer and VALOR (two decimals) as real; total is 5 *
    // 1234.5 = 6172.5.
    q.setText("select codigo, qtd, valor, typeof(qtd) tq, typeof(valor) tv, qtd * valor total from prod where codigo = ?");
    q.bindText(1, "     9");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.asInteger("QTD"), 5);
    EXPECT_DOUBLE_EQ(q.asFloat("valor"), 1234.5);
    EXPECT_EQ(q.asString("valor"), "1234.5");
    EXPECT_EQ(q.asString("tq"), "integer");
    EXPECT_EQ(q.asString("tv"), "real");
    EXPECT_DOUBLE_EQ(q.asFloat("total"), 6172.5);

    // Rebinding and reopening the same Query runs it again with the new value.
    q.bindText(1, "     1");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    // Blank numeric fields are null: isBlank is true, asString is empty and asFloat is 0. A
    // blank-padded code is not blank.
    EXPECT_TRUE(q.isBlank("qtd"));
    EXPECT_TRUE(q.isBlank("valor"));
    EXPECT_EQ(q.asString("valor"), "");
    EXPECT_EQ(q.asFloat("valor"), 0.0);
    EXPECT_FALSE(q.isBlank("codigo"));

    // Only 0.1 is below 1; the blank VALOR is null and fails the comparison.
    EXPECT_EQ(run(conn, "select codigo from prod where valor < 1 order by codigo"), (Rows{{"    10"}}));
    struct Case { const char* sql; std::vector<std::string> params; Rows expected; };
    // In the self-join, 5 matches 5 and -2 matches -2, but the null QTD of code 1 matches nothing,
    // not even itself.
    const Case cases[] = {
        {"select codigo from prod where qtd = ?", {" 5 "}, {{"     9"}}},       // a text read as a number
        {"select codigo from prod where valor = 1234.50", {}, {{"     9"}}},
        {"select codigo from prod where qtd = ?", {"cinco"}, {}},
        {"select codigo from prod where qtd = 0", {}, {}},                       // blank is not zero
        {"select a.codigo from prod a join prod b on b.qtd = a.qtd order by 1", {}, {{"     9"}, {"    10"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(conn, c.sql, c.params), c.expected) << c.sql;
    // sum skips the null: 5 + (-2) = 3.
    EXPECT_EQ(run(conn, "select sum(qtd) s from prod"), (Rows{{"3"}}));
}

TEST_F(SqlValues, DatesReadAsDdMmYyyyAndCompareAsDates)
{
    Query q(conn);
    q.setText("select data from prod where codigo = '     9'");
    q.open();
    EXPECT_EQ(q.asString("DATA"), "05/03/2024");
    // Date is given as year, month, day, so 05/03/2024 is March 5.
    EXPECT_EQ(q.asDate("data"), (Date{2024, 3, 5}));

    struct Case { const char* sql; Rows expected; };
    // As text, "05/03/2024" would sort before "28/02/2023"; as dates, it sorts after. The ISO form
    // 2024-03-05 matches the same record.
    const Case cases[] = {
        // Ordered by date, not by the text's characters; the empty date first.
        {"select data from prod order by data", {{""}, {"28/02/2023"}, {"05/03/2024"}}},
        {"select codigo from prod where data > '01/01/2024'", {{"     9"}}},
        {"select codigo from prod where data = '2024-03-05'", {{"     9"}}},
        {"select codigo from prod where data between '01/01/2023' and '31/12/2023'", {{"    10"}}},
        {"select max(data) m, min(data) n from prod", {{"05/03/2024", "28/02/2023"}}},
        {"select codigo from prod where data is null", {{"     1"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(conn, c.sql), c.expected) << c.sql;

    q.setText("select codigo from prod where data >= ?");
    // 01/03/2023 is after 28/02/2023, so only code 9 is on or after it.
    q.bindDate(1, {2023, 3, 1});
    q.open();
    EXPECT_EQ(korvan::test::textRows(q), (Rows{{"     9"}}));
}

TEST_F(SqlValues, LogicalsAreOneAndZero)
{
    // T reads as 1, F as 0 and a blank logical as empty; a bare "where ativo" keeps only the 1.
    EXPECT_EQ(run(conn, "select codigo, ativo from prod order by codigo"), (Rows{{"     1", ""}, {"     9", "1"}, {"    10", "0"}}));
    EXPECT_EQ(run(conn, "select codigo from prod where ativo"), (Rows{{"     9"}}));
}

TEST_F(SqlValues, DeletedRecordsAreHidden)
{
    // Four records are on disk, but the count is 3 because the deleted one is skipped.
    EXPECT_EQ(run(conn, "select count(*) n from prod"), (Rows{{"3"}}));
    EXPECT_EQ(run(conn, "select nome from prod where codigo = ?", {"    11"}), (Rows{}));
    EXPECT_EQ(run(conn, "select nome from prod where nome = 'Apagado'"), (Rows{}));
}

TEST(SqlCodePage, OemTextIsReadAsCp850ByDefaultAndTheConnectionCanSayOtherwise)
{
    TempDir dir;
    const std::string accented = "AÇÃO Ñandú ÉÊ";
    // The same text is written once with the OEM flag set and once with it cleared.
    makeTable(dir / "OEM.DBF", {{"NOME", 'C', 20}}, {{accented}}, true);
    makeTable(dir / "ANSI.DBF", {{"NOME", 'C', 20}}, {{accented}}, false);

    const std::string raw = readFile(dir / "OEM.DBF");
    // The raw file bytes hold the text's CP850 encoding, so the OEM table really is stored in
    // CP850.
    EXPECT_NE(raw.find(fromUtf8(accented, CodePage::Cp850)), std::string::npos);   // really CP850 on disk

    // A connection built from a path reads OEM by default.
    Connection conn(dir.path().string());
    EXPECT_TRUE(conn.oem());
    EXPECT_EQ(run(conn, "select nome from oem"), (Rows{{accented}}));
    EXPECT_EQ(run(conn, "select count(*) n from oem where nome = ?", {accented}), (Rows{{"1"}}));
    EXPECT_EQ(run(conn, "select count(*) n from oem where nome like 'AÇÃO%'"), (Rows{{"1"}}));

    // With OEM off, the ANSI table reads and matches correctly, while the OEM table's bytes no
    // longer decode to the original text.
    conn.setOem(false);
    EXPECT_EQ(run(conn, "select nome from ansi"), (Rows{{accented}}));
    EXPECT_EQ(run(conn, "select count(*) n from ansi where nome = ?", {accented}), (Rows{{"1"}}));
    EXPECT_NE(run(conn, "select nome from oem"), (Rows{{accented}}));
}

TEST(SqlCodePage, AccentsOfATableWrittenByAnotherEngine)
{
    // A fixture table that this store did not write, read with the default OEM setting; the
    // accented values must match as stored.
    Connection conn(std::string(KORVAN_FIXTURES) + "/xbase/item");
    EXPECT_EQ(run(conn, "select descricao from item where coditem = ?", {"             5"}), (Rows{{"CONEXÃO FERRO"}}));
    EXPECT_EQ(run(conn, "select coditem from item where descricao = ?", {"VáLVULA NEUTRO"}), (Rows{{"             1"}}));
}

} // namespace
