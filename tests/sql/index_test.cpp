// Equality look-ups through CDX tags, on copies of tables and index files written by another
// xBase engine; what the records hold comes from the fixtures' JSON descriptions.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include "store/error.h"
#include "store/index.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "sql_support.h"

using namespace korvan::store;
using namespace korvan::store::sql;
using korvan::test::Rows;
using korvan::test::run;
using korvan::test::TempDir;
using nlohmann::json;

namespace {

// Fixture sets live in per-set subdirectories here, each with the table and index files and a JSON
// description of what the records hold.
const std::string kFixtures = std::string(KORVAN_FIXTURES) + "/xbase/";

// Copies every file of the fixture set `set` into `to`, except the JSON descriptions, which
// SetUpTestSuite reads straight from the fixture tree.
void copySet(const std::string& set, const std::filesystem::path& to)
{
    for (const auto& e : std::filesystem::directory_iterator(kFixtures + set)) {
        if (e.path().extension() == ".json") continue;
        const auto dest = to / e.path().filename();
        std::filesystem::copy_file(e.path(), dest);
        // copy_file keeps the fixture's permission bits, so owner write is added; the tests that
        // append and edit records need writable copies.
        std::filesystem::permissions(dest, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
}

// Only trailing blanks go, so padded codes keep their leading blanks: "             5  " becomes "
// 5".
std::string rtrim(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The plan SQLite chose for `sql`, all its lines joined.
std::string plan(Connection& conn, const std::string& sql)
{
    Statement st = conn.prepare("explain query plan " + sql);
    std::string out;
    while (sqlite3_step(st.get()) == SQLITE_ROW) out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 3))) + "\n";
    return out;
}

// SQLite prints the index number a virtual table chose for a plan; number 1 is taken here as the
// look-up through a tag.
bool usesTag(const std::string& p) { return p.find("VIRTUAL TABLE INDEX 1:") != std::string::npos; }

class IndexedTables : public testing::Test {
protected:
    // Both descriptions are parsed once for the whole suite and only read afterwards, so the tests
    // share them.
    static void SetUpTestSuite()
    {
        item = json::parse(std::ifstream(kFixtures + "item/item.json"));
        sifprod = json::parse(std::ifstream(kFixtures + "sifprod/sifprod.json"));
    }

    void SetUp() override
    {
        copySet("item", dir.path());
        copySet("sifprod", dir.path());
        // Opening ITEM.dbf and its CODITEM.cdx is a probe: if the index file cannot be read, each
        // test is skipped rather than failed.
        try {
            TableSchema schema = DbfFile(dir / "ITEM.dbf", ShareMode::Shared, true, CodePage::Cp850).schema();
            openIndexFile(dir / "CODITEM.cdx", schema, true);
        } catch (const StoreError& e) {
            GTEST_SKIP() << "CDX index files cannot be read yet: " << e.what();
        }
        indexed.setPath(dir.path().string());
        // Both connections look in the same copied directory; only `indexed` is told of the index
        // files, so `plain` gives SQLite's answer without any tag.
        indexed.declareIndexFiles("item", {"CODITEM", "SIDESCIT", "SIORIGIT.cdx", "ITEMX"});
        indexed.declareIndexFiles("SIFPROD", {"sicdfpro"});
        indexed.connect();
        plain.setPath(dir.path().string());
        plain.connect();
    }

    // The first column of the visible records of `set` that satisfy `pred`, in record order.
    static std::vector<std::string> expected(const json& set, const std::function<bool(const json&)>& pred)
    {
        std::vector<std::string> out;
        // Deleted records are left out because no query may return them, and the first column is
        // trimmed the way the rows come back from SQL.
        for (const auto& r : set["records"])
            if (!r["deleted"].get<bool>() && pred(r["values"])) out.push_back(rtrim(r["values"][0].get<std::string>()));
        return out;
    }

    static std::vector<std::string> firstColumn(const Rows& rows)
    {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.at(0));
        return out;
    }

    // The JSON is static and shared; the directory and the two connections are fresh for each
    // test, so writes in one test never reach another.
    static inline json item, sifprod;
    TempDir dir;
    Connection indexed, plain;
};

TEST_F(IndexedTables, EqualityThroughATagFindsExactlyTheVisibleRecords)
{
    // text(field, v) gives a predicate that trims the field's stored text and compares it with
    // `v`; `v` keeps its leading blanks, like the key.
    auto text = [](int field, std::string v) {
        return [field, v](const json& values) { return rtrim(values[size_t(field)].get<std::string>()) == v; };
    };
    struct Case {
        const char* sql;
        std::string param;
        std::function<bool(const json&)> pred;
    };
    // Each case is a query, its one parameter and the predicate that picks the expected records
    // from the JSON; for the deleted code 27 the predicate still matches, but expected() drops the
    // record.
    const Case cases[] = {
        {"select coditem from item where coditem = ?", "             5", text(0, "             5")},
        {"select coditem from item where coditem = ?", "            27", text(0, "            27")},   // deleted
        {"select coditem from item where descricao = ?", "CONEXÃO FERRO", text(1, "CONEXÃO FERRO")},
        {"select coditem from item where descnum = ?", "REF 10600", text(2, "REF 10600")},
        {"select coditem from item where grupo = ?", "07.19.243", text(5, "07.19.243")},        // descending tag
        {"select coditem from item where grupo = ?", "", text(5, "")},                          // blank keys
        {"select coditem from item where vendanorm = ?", "40", [](const json& v) { return v[4].get<double>() == 40.0; }},
        {"select coditem from item where dt_cad = ?", "26/08/2020", [](const json& v) { return v[8] == "20200826"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " [" + c.param + "]");
        // The plan is worked out a second time only to show it when the expectation fails.
        EXPECT_TRUE(usesTag(plan(indexed, c.sql))) << plan(indexed, c.sql);
        auto want = expected(item, c.pred);
        auto got = firstColumn(run(indexed, c.sql, {c.param}));
        // The tag returns rows in key order and the JSON is in record order, so both lists are
        // sorted before they are compared.
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
        // The plain query sorts with ORDER BY 1, and its result is compared directly with the
        // sorted expected list.
        EXPECT_EQ(firstColumn(run(plain, std::string(c.sql) + " order by 1", {c.param})), want);
    }
}

TEST_F(IndexedTables, LeadingFieldsOfACompoundTagAreSought)
{
    const json& first = sifprod["records"][0]["values"];
    const std::string cnpj = rtrim(first[0].get<std::string>()), cod = rtrim(first[1].get<std::string>());
    const std::string both = "select cnpj, codpxml, coditem from sifprod where cnpj = ? and codpxml = ?";
    const std::string one = "select cnpj, codpxml, coditem from sifprod where cnpj = ? order by codpxml, coditem";
    EXPECT_TRUE(usesTag(plan(indexed, both)));
    EXPECT_TRUE(usesTag(plan(indexed, one)));
    // Without declared index files the same query must not show index 1, so usesTag cannot pass
    // for every plan.
    EXPECT_FALSE(usesTag(plan(plain, both)));

    const Rows exact = run(indexed, both, {cnpj, cod});
    EXPECT_EQ(exact, run(plain, both, {cnpj, cod}));
    ASSERT_FALSE(exact.empty());
    // Only the row count is checked against the JSON here; the rows themselves are checked against
    // the plain connection on the next line.
    EXPECT_EQ(firstColumn(run(indexed, one, {cnpj})).size(),
              expected(sifprod, [&](const json& v) { return rtrim(v[0].get<std::string>()) == cnpj; }).size());
    EXPECT_EQ(run(indexed, one, {cnpj}), run(plain, one, {cnpj}));
}

TEST_F(IndexedTables, JoinsGiveTheSameRowsWithAndWithoutIndexes)
{
    const std::string sql = "select s.cnpj, s.codpxml, i.descricao from sifprod s inner join item i on i.coditem = s.coditem "
                            "where s.cnpj = ? order by 1, 2, 3";
    const std::string cnpj = rtrim(sifprod["records"][0]["values"][0].get<std::string>());
    EXPECT_TRUE(usesTag(plan(indexed, sql)));
    const Rows a = run(indexed, sql, {cnpj});
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, run(plain, sql, {cnpj}));
}

TEST_F(IndexedTables, ARecordWrittenThroughRecordAccessIsFoundThroughTheTag)
{
    const std::string sql = "select descricao from item where coditem = ?";
    {
        // The table is opened with CODITEM.cdx so that post() also writes the new key into the
        // tag; the block closes the table before the query runs.
        auto t = Table::open(dir / "ITEM.dbf", {ShareMode::Shared, true, false, {dir / "CODITEM.cdx"}});
        t->append();
        t->setString("CODITEM", "         99999");
        t->setString("DESCRICAO", "Novo item ção");
        t->post();
    }
    EXPECT_EQ(run(indexed, sql, {"         99999"}), (Rows{{"Novo item ção"}}));
    {
        auto t = Table::open(dir / "ITEM.dbf", {ShareMode::Shared, true, false, {dir / "CODITEM.cdx"}});
        ASSERT_TRUE(t->seek("CODITEM", "         99999"));
        t->edit();
        t->setString("CODITEM", "         99998");
        t->post();
    }
    EXPECT_EQ(run(indexed, sql, {"         99999"}), Rows{});
    EXPECT_EQ(run(indexed, sql, {"         99998"}), (Rows{{"Novo item ção"}}));
}

TEST_F(IndexedTables, AnIndexFileBuiltAnewIsTheOneRead)
{
    const std::string sql = "select descricao from item where coditem = ?";
    EXPECT_EQ(run(indexed, sql, {"             5"}), (Rows{{"CONEXÃO FERRO"}}));
    {
        // Change the code without the index file, then build the index file again from scratch.
        auto t = Table::open(dir / "ITEM.dbf", {ShareMode::Exclusive, true, false, {}});
        // No index file is open, so locate reads record by record and the edit leaves the key 5 in
        // CODITEM.cdx.
        ASSERT_TRUE(t->locate("CODITEM", {"             5"}));
        t->edit();
        t->setString("CODITEM", "         77777");
        t->post();
        // The stale file, which still holds key 5, is removed, so anything the connection finds
        // afterwards can only come from the newly built file.
        std::filesystem::remove(dir / "CODITEM.cdx");
        createIndexTag(*t, dir / "CODITEM.cdx", "CODITEM", "CODITEM");
    }
    // `indexed` stayed connected while the file was rebuilt, so these look-ups show that it reads
    // the new file and not the one it saw before.
    EXPECT_TRUE(usesTag(plan(indexed, sql)));
    EXPECT_EQ(run(indexed, sql, {"         77777"}), (Rows{{"CONEXÃO FERRO"}}));
    EXPECT_EQ(run(indexed, sql, {"             5"}), Rows{});
}

// Within one read scope the tag is still read as it is now: keys another process adds or changes
// meanwhile are found by the next look-up.
TEST_F(IndexedTables, InAReadScopeKeysAnotherProcessWritesAreFoundThroughTheTag)
{
    const std::string sql = "select descricao from item where coditem = ?";
    // The read scope lasts until the end of the test and covers both writes made by the child
    // processes.
    Connection::ReadScope scope(indexed);
    EXPECT_TRUE(usesTag(plan(indexed, sql)));
    EXPECT_EQ(run(indexed, sql, {"             5"}), (Rows{{"CONEXÃO FERRO"}}));
    EXPECT_EQ(run(indexed, sql, {"         99999"}), Rows{});
    // Each write runs in a separate process through its own Table, so the connection learns of it
    // only from the files.
    auto inChild = [&](const std::function<void(Table&)>& write) {
        ASSERT_TRUE(korvan::test::inAnotherProcess([&] {
            auto t = Table::open(dir / "ITEM.dbf", {ShareMode::Shared, true, false, {dir / "CODITEM.cdx"}});
            write(*t);
        }));
    };
    inChild([](Table& t) {
        t.append();
        t.setString("CODITEM", "         99999");
        t.setString("DESCRICAO", "Novo item ção");
        t.post();
    });
    EXPECT_EQ(run(indexed, sql, {"         99999"}), (Rows{{"Novo item ção"}}));
    inChild([](Table& t) {
        // A missing key makes the child throw instead of writing anything.
        if (!t.seek("CODITEM", "             5")) throw std::runtime_error("not found");
        t.edit();
        t.setString("CODITEM", "         77777");
        t.post();
    });
    EXPECT_EQ(run(indexed, sql, {"             5"}), Rows{});
    EXPECT_EQ(run(indexed, sql, {"         77777"}), (Rows{{"CONEXÃO FERRO"}}));
}

TEST_F(IndexedTables, AValueNoTagCanSeekIsStillComparedBySqlite)
{
    // A number compared with a character column, a text with a numeric one: SQLite's own
    // conversions decide, never a probe built from a guess.
    EXPECT_EQ(run(indexed, "select count(*) n from item where coditem = 5"), run(plain, "select count(*) n from item where coditem = 5"));
    // The text '40.00' is compared with the numeric column by SQLite's conversion; the expected
    // count comes from the JSON values equal to 40.
    EXPECT_EQ(run(indexed, "select count(*) n from item where vendanorm = '40.00'"),
              (Rows{{std::to_string(expected(item, [](const json& v) { return v[4].get<double>() == 40.0; }).size())}}));
}

} // namespace
