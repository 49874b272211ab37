// ORDER BY a column a tag keys, served by walking the tag (SQLite does not sort), and queries
// read on demand: the rows a step at a time, the count and one column apart.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <random>

#include "store/index.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "sql_support.h"

using namespace korvan::store;
using namespace korvan::store::sql;
using korvan::test::Rows;
using korvan::test::run;
using korvan::test::TempDir;

namespace {

std::string plan(Connection& conn, const std::string& sql)
{
    Statement st = conn.prepare("explain query plan " + sql);
    std::string out;
    while (sqlite3_step(st.get()) == SQLITE_ROW) out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 3))) + "\n";
    return out;
}

bool sortedBySqlite(const std::string& p) { return p.find("USE TEMP B-TREE FOR ORDER BY") != std::string::npos; }

// PROD: codes in shuffled record order, some with letters whose code-page order differs from
// their UTF-8 order (CP850 puts Ç before ü before é), blank ones, a deleted record; its codes
// in the tag CODIGO of PRODIDX.cdx. GRUPO: a few groups, joined on PROD.GRUPO.
class OrderedTables : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::string> codes;
        for (int i = 0; i < 600; ++i) codes.push_back("C" + std::to_string(1000 + i));
        for (const char* c : {"ÇA", "üB", "éC", "ÉD", "", "Z", "a", "C1000A"}) codes.push_back(c);
        std::shuffle(codes.begin(), codes.end(), std::mt19937(7));
        korvan::test::Rows rows;
        for (size_t i = 0; i < codes.size(); ++i)
            rows.push_back({codes[i], "PRODUTO " + std::to_string(i % 37) + (i % 50 == 0 ? " AÇÃO" : ""), "G" + std::to_string(i % 4)});
        korvan::test::makeTable(dir / "PROD.DBF", {{"CODIGO", 'C', 8}, {"NOME", 'C', 30}, {"GRUPO", 'C', 2}}, rows);
        korvan::test::makeTable(dir / "GRUPO.DBF", {{"CODGRU", 'C', 2}, {"DESCGRU", 'C', 20}},
                                {{"G0", "FERRAGENS"}, {"G1", "TINTAS"}, {"G2", "ELÉTRICA"}});
        {
            auto t = Table::open(dir / "PROD.DBF", {ShareMode::Exclusive, true, false, {}});
            ASSERT_TRUE(t->go(5));
            t->remove();
            createIndexTag(*t, dir / "PRODIDX.cdx", "CODIGO", "CODIGO");
            auto g = Table::open(dir / "GRUPO.DBF", {ShareMode::Exclusive, true, false, {}});
            createIndexTag(*g, dir / "GRUIDX.cdx", "CODGRU", "CODGRU");
        }
        indexed.setPath(dir.path().string());
        indexed.declareIndexFiles("prod", {"PRODIDX"});
        indexed.declareIndexFiles("grupo", {"GRUIDX"});
        plain.setPath(dir.path().string());
    }

    TempDir dir;
    Connection indexed, plain;
};

TEST_F(OrderedTables, TheTagGivesSqlitesOwnOrderWithoutASort)
{
    for (const std::string sql : {"select codigo, nome from prod order by codigo", "select codigo, nome from prod order by codigo desc",
                                  "select * from prod where nome like '%1%' order by codigo",
                                  "select p.codigo, g.descgru from prod p left join grupo g on p.grupo = g.codgru order by p.codigo desc"}) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(sortedBySqlite(plan(indexed, sql))) << plan(indexed, sql);
        EXPECT_TRUE(sortedBySqlite(plan(plain, sql)));
        const Rows got = run(indexed, sql);
        EXPECT_EQ(got, run(plain, sql));
        EXPECT_GT(got.size(), 100u);
    }
}

TEST_F(OrderedTables, RecordsTheTagMissesAreStillListedInOrder)
{
    {
        // Records written without the index file: the tag no longer holds every record.
        auto t = Table::open(dir / "PROD.DBF", {ShareMode::Exclusive, true, false, {}});
        t->appendRecord({"B0000", "SEM CHAVE", "G1"});
        t->appendRecord({"ZZ", "SEM CHAVE 2", "G1"});
    }
    const std::string sql = "select codigo from prod order by codigo";
    const Rows got = run(indexed, sql);
    EXPECT_EQ(got, run(plain, sql));
    EXPECT_NE(std::find(got.begin(), got.end(), std::vector<std::string>{"B0000"}), got.end());
}

TEST_F(OrderedTables, OnDemandReadsAsAskedAndCountsAndReadsAColumnApart)
{
    const std::string sql = "select p.codigo, p.nome, g.descgru from prod p left join grupo g on p.grupo = g.codgru "
                            "where p.nome <> ? order by p.codigo";
    const Rows all = [&] {
        Query q(plain);
        q.setText(sql);
        q.bindText(1, "PRODUTO 3");
        q.open();
        return korvan::test::textRows(q);
    }();
    Query q(indexed);
    q.setText(sql);
    q.bindText(1, "PRODUTO 3");
    q.setFetchOnDemand(true);
    q.open();
    EXPECT_EQ(q.fetchedCount(), 1);
    EXPECT_FALSE(q.fetchedAll());
    EXPECT_EQ(q.recordCount(), int(all.size()));
    EXPECT_EQ(q.fetchedCount(), 1) << "counting read the rows into the query";
    ASSERT_TRUE(q.moveTo(40));
    EXPECT_EQ(q.fetchedCount(), 41);
    EXPECT_EQ(q.asString("codigo"), all[40][0]);
    EXPECT_EQ(Query::cellText(q.valueAt(3, 1)), all[3][1]);

    // A column of every row, apart, in the same order; the query stays where it was.
    std::vector<Query::Cell> names;
    q.readColumn(2, names);
    ASSERT_EQ(names.size(), all.size());
    for (size_t r = 0; r < all.size(); ++r) ASSERT_EQ(Query::cellText(names[r]), all[r][2]) << "row " << r;
    EXPECT_EQ(q.fetchedCount(), 41);
    EXPECT_EQ(q.asString("codigo"), all[40][0]);

    // Stepping on reads the rest; the result is the plain one.
    EXPECT_EQ(korvan::test::textRows(q), all);
    EXPECT_TRUE(q.fetchedAll());
    EXPECT_EQ(q.recordCount(), int(all.size()));
}

// After a whole column is read, any row of the result is read by its record alone (a grid
// sorted by that column shows rows from anywhere), and gives what the whole result gives: also
// where a join gives a record twice (read then by position, as before).
TEST_F(OrderedTables, AfterAWholeColumnAnyRowIsReadByItsRecord)
{
    const std::string sql = "select p.codigo, p.nome, g.descgru from prod p left join grupo g on p.grupo = g.codgru "
                            "where p.nome <> ? order by p.codigo";
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "a group listed twice" : "each group once");
        if (twice) {
            auto g = Table::open(dir / "GRUPO.DBF", {ShareMode::Shared, true, false, {dir / "GRUIDX.cdx"}});
            g->appendRecord({"G1", "TINTAS DE NOVO"});
        }
        Query whole(plain);
        whole.setText(sql);
        whole.bindText(1, "PRODUTO 3");
        whole.open();
        const Rows all = korvan::test::textRows(whole);
        Query q(indexed);
        q.setText(sql);
        q.bindText(1, "PRODUTO 3");
        q.setFetchOnDemand(true);
        q.open();
        std::vector<Query::Cell> names;
        q.readColumn(1, names);
        ASSERT_EQ(names.size(), all.size());
        EXPECT_TRUE(q.rowsByPosition());
        // From the end backwards, past the rows near those read (which are stepped to).
        ASSERT_GT(all.size(), 500u);
        for (size_t r = all.size() - 1; r >= 300; r -= 7)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(Query::cellText(q.valueAt(int(r), c)), all[r][size_t(c)]) << "row " << r;
        EXPECT_EQ(q.fetchedCount(), 1) << "rows were stepped through";
        for (size_t r = 0; r < all.size(); r += 13)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(Query::cellText(q.valueAt(int(r), c)), all[r][size_t(c)]) << "row " << r;
        ASSERT_TRUE(q.moveTo(int(all.size()) - 2));
        EXPECT_EQ(q.asString("descgru"), all[all.size() - 2][2]);
        // Reading stops: the current row stays.
        q.stopFetching();
        EXPECT_EQ(q.asString("codigo"), all[all.size() - 2][0]);
    }
}

// rowid = value: the record of that number, if it is visible; nothing for any other value.
TEST_F(OrderedTables, ARecordIsSoughtByItsNumber)
{
    std::vector<std::string> codes;
    {
        auto t = Table::open(dir / "PROD.DBF", {ShareMode::Shared, true, true, {}});
        for (bool ok = t->go(1); ok; ok = t->go(t->recno() + 1)) codes.push_back(t->asString("CODIGO"));
    }
    struct Case {
        std::string value;
        Rows rows;
    };
    for (const Case& c : {Case{"3", {{codes[2]}}}, Case{"608", {{codes[607]}}}, Case{" 7", {{codes[6]}}},
                          Case{"5", {}} /* deleted */, Case{"0", {}}, Case{"609", {}}, Case{"2.5", {}}, Case{"abc", {}}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(run(indexed, "select codigo from prod where rowid = ?", {c.value}), c.rows);
    }
    EXPECT_NE(plan(indexed, "select codigo from prod where rowid = ?").find("INDEX 4:"), std::string::npos)
        << plan(indexed, "select codigo from prod where rowid = ?");
}

// The tag's order found by one statement serves the next ones until the table or its index
// is written (by record access, with or without the index). It is kept only from files last
// written more than three seconds before.
TEST_F(OrderedTables, TheOrderKeptFollowsEveryWrite)
{
    const std::string sql = "select codigo from prod order by codigo";
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    EXPECT_EQ(run(indexed, sql), run(plain, sql));
    EXPECT_EQ(run(indexed, sql), run(plain, sql));
    auto rewrite = [&](uint32_t recno, const char* code, bool withIndex) {
        std::vector<std::filesystem::path> indexes;
        if (withIndex) indexes.push_back(dir / "PRODIDX.cdx");
        auto t = Table::open(dir / "PROD.DBF", {ShareMode::Shared, true, false, indexes});
        ASSERT_TRUE(t->go(recno));
        t->edit();
        t->setString("CODIGO", code);
        t->post();
    };
    rewrite(10, "A0001", true);
    Rows got = run(indexed, sql);
    EXPECT_EQ(got, run(plain, sql));
    EXPECT_EQ(got.at(1), std::vector<std::string>{"A0001"});   // after the blank code
    // Written without the index: the tag now disagrees with the table, which is sorted instead.
    rewrite(11, "A0000", false);
    got = run(indexed, sql);
    EXPECT_EQ(got, run(plain, sql));
    EXPECT_EQ(got.at(1), std::vector<std::string>{"A0000"});
}

TEST_F(OrderedTables, StoppingKeepsTheRowsReadAndTheCurrentRow)
{
    Query q(indexed);
    q.setText("select codigo from prod order by codigo");
    q.setFetchOnDemand(true);
    q.open();
    ASSERT_TRUE(q.moveTo(9));
    const std::string tenth = q.asString("codigo");
    q.stopFetching();
    EXPECT_TRUE(q.fetchedAll());
    EXPECT_EQ(q.recordCount(), 10);
    EXPECT_EQ(q.asString("codigo"), tenth);
    EXPECT_FALSE(q.moveTo(10));
    // The table is no longer held: it opens exclusively.
    EXPECT_NO_THROW(Table::open(dir / "PROD.DBF", {ShareMode::Exclusive, true, false, {}}));
}

TEST_F(OrderedTables, AStatementThatFailsOnDemandFailsAtOpen)
{
    Query q(indexed);
    q.setText("select codigo from semtabela order by codigo");
    q.setFetchOnDemand(true);
    EXPECT_THROW(q.open(), SqlError);
    q.setText("select codigo from prod where codigo = ?");
    EXPECT_THROW(q.open(), SqlError);   // a parameter without a value
}

// Codes in record order: the tag walks the records in file order, which are read ahead in
// blocks; deleted records are still passed over and the rows are SQLite's own.
TEST(SequentialTag, RecordsInFileOrderAreReadAheadAndDeletedOnesSkipped)
{
    TempDir dir;
    korvan::test::Rows rows;
    for (int i = 0; i < 5000; ++i) rows.push_back({"P" + std::to_string(100000 + i), "ITEM " + std::to_string(i % 97)});
    korvan::test::makeTable(dir / "PROD.DBF", {{"CODIGO", 'C', 8}, {"NOME", 'C', 20}}, rows);
    {
        auto t = Table::open(dir / "PROD.DBF", {ShareMode::Exclusive, true, false, {}});
        for (uint32_t r : {1u, 2u, 1500u, 1501u, 4999u, 5000u}) {
            ASSERT_TRUE(t->go(r));
            t->remove();
        }
        createIndexTag(*t, dir / "PRODIDX.cdx", "CODIGO", "CODIGO");
    }
    Connection indexed(dir.path().string()), plain(dir.path().string());
    indexed.declareIndexFiles("prod", {"PRODIDX"});
    for (const std::string sql : {"select codigo, nome from prod order by codigo", "select codigo, nome from prod order by codigo desc",
                                  "select codigo from prod where nome <> 'ITEM 5' order by codigo"}) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(sortedBySqlite(plan(indexed, sql)));
        const Rows got = run(indexed, sql);
        EXPECT_EQ(got, run(plain, sql));
        EXPECT_GT(got.size(), 40u);
    }
}

// A long result read on demand: a row far past the rows read is read by itself (the rows
// before it are not stepped through), and a count without the statement's order still honours
// its limit.
TEST(LongResult, ARowFarAheadIsReadByItselfAndCountsKeepTheLimit)
{
    TempDir dir;
    korvan::test::Rows rows;
    for (int i = 0; i < 9000; ++i)
        rows.push_back({"P" + std::to_string(100000 + (i * 7919) % 9000), i % 3 ? "ITEM " + std::to_string(i) : "", std::to_string(i % 5)});
    korvan::test::makeTable(dir / "PROD.DBF", {{"CODIGO", 'C', 8}, {"NOME", 'C', 20}, {"GRUPO", 'C', 1}}, rows);
    korvan::test::makeTable(dir / "GRUPO.DBF", {{"CODGRU", 'C', 1}, {"DESCGRU", 'C', 10}}, {{"1", "UM"}, {"2", "DOIS"}});
    Connection conn(dir.path().string());
    const std::string sql = "select p.codigo, p.nome, g.descgru from prod p left join grupo g on p.grupo = g.codgru "
                            "where p.grupo <> ? order by p.codigo";
    Query whole(conn);
    whole.setText(sql);
    whole.bindText(1, "4");
    whole.open();
    const Rows all = korvan::test::textRows(whole);
    ASSERT_GT(all.size(), 7000u);

    Query q(conn);
    q.setText(sql);
    q.bindText(1, "4");
    q.setFetchOnDemand(true);
    q.open();
    EXPECT_EQ(q.recordCount(), int(all.size()));
    const int far = int(all.size()) - 3;
    ASSERT_TRUE(q.moveTo(far));
    EXPECT_LT(q.fetchedCount(), 100) << "the rows before it were stepped through";
    EXPECT_FALSE(q.eof());
    EXPECT_EQ(q.asString("codigo"), all[size_t(far)][0]);
    EXPECT_EQ(q.asString("descgru"), all[size_t(far)][2]);
    EXPECT_FALSE(q.moveTo(int(all.size())));
    // Another far row, then reading stops: the current row stays readable.
    ASSERT_TRUE(q.moveTo(6000));
    q.stopFetching();
    EXPECT_FALSE(q.eof());
    EXPECT_EQ(q.asString("nome"), all[6000][1]);
    // Rows near the ones read are stepped to as before.
    q.open();
    ASSERT_TRUE(q.moveTo(50));
    EXPECT_EQ(q.fetchedCount(), 51);
    EXPECT_EQ(q.asString("codigo"), all[50][0]);

    Query limited(conn);
    limited.setText("select codigo from prod order by codigo limit 25 offset 8980");
    limited.setFetchOnDemand(true);
    limited.open();
    EXPECT_EQ(limited.recordCount(), 20);
}

} // namespace
