// One key probe for every look-up path: Table::locate and Table::seek through a tag, the SQL
// module's seek through the same tag, and both again without the index (SQLite's own comparison and
// the table's record-by-record match) must find the same records for the same values.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "sql_support.h"
#include "store/index.h"
#include "store/sql/connection.h"

using namespace korvan::store;
using namespace korvan::store::sql;
using korvan::test::makeTable;
using korvan::test::Rows;
using korvan::test::run;
using korvan::test::TempDir;

namespace {

// The plan SQLite chose for `sql` uses a tag of the table.
bool usesTag(Connection& conn, const std::string& sql)
{
    Statement st = conn.prepare("explain query plan " + sql);
    std::string plan;
    while (sqlite3_step(st.get()) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 3));
    return plan.find("VIRTUAL TABLE INDEX 1:") != std::string::npos;
}

class OneProbePath : public testing::Test {
protected:
    void SetUp() override
    {
        // CP850 text; codes of every length, accented names, duplicates, numbers and dates.
        makeTable(dir / "T.DBF",
                  {{"ID", 'C', 3}, {"CODE", 'C', 10}, {"NAME", 'C', 20}, {"PRICE", 'N', 10, 2}, {"DT", 'D', 8},
                   {"CNPJ", 'C', 6}, {"COD", 'C', 4}},
                  {{"1", "A1", "AÇÚCAR CRISTAL", "10.5", "31/01/2024", "111111", "X1"},
                   {"2", "A10", "Açúcar cristal", "0", "01/02/2024", "111111", "X2"},
                   {"3", "A1", "CAFÉ", "-3.25", "31/01/2024", "222222", "X1"},
                   {"4", "ABCDEFGHIJ", "MAÇÃ", "10.5", "", "22", "X"},
                   {"5", " A1", "CAFÉ ", "1000000.01", "29/02/2024", "22", "X 1"},
                   {"6", "B", "ÓLEO DE SOJA", "0.01", "01/01/1900", "111111", "X1"}});
        auto t = Table::open(dir / "T.DBF", {ShareMode::Exclusive, true, false, {}});
        for (const char* f : {"CODE", "NAME", "PRICE", "DT"}) createIndexTag(*t, dir / "TIDX.CDX", f, f);
        createIndexTag(*t, dir / "TIDX.CDX", "PAIR", "CNPJ+COD");
        t.reset();
        // One record deleted: no path may find it.
        auto d = Table::open(dir / "T.DBF", {ShareMode::Exclusive, true, false, {dir / "TIDX.CDX"}});
        ASSERT_TRUE(d->locate("ID", {"6"}));
        d->remove();
        d.reset();

        indexedTable = Table::open(dir / "T.DBF", {ShareMode::Shared, true, true, {dir / "TIDX.CDX"}});
        plainTable = Table::open(dir / "T.DBF", {ShareMode::Shared, true, true, {}});
        indexed.setPath(dir.path().string());
        indexed.setOem(true);
        indexed.declareIndexFiles("t", {"TIDX"});
        indexed.connect();
        plain.setPath(dir.path().string());
        plain.setOem(true);
        plain.connect();
    }

    static std::set<std::string> ids(const Rows& rows)
    {
        std::set<std::string> out;
        for (const auto& r : rows) out.insert(r.at(0));
        return out;
    }

    // The record a locate finds ("" when none).
    static std::string located(Table& t, const std::string& fields, const std::vector<std::string>& values)
    {
        return t.locate(fields, values) ? t.asString("ID") : std::string();
    }

    TempDir dir;
    std::unique_ptr<Table> indexedTable, plainTable;
    Connection indexed, plain;
};

TEST_F(OneProbePath, LocateSeekAndSqlFindTheSameRecords)
{
    struct Case {
        std::string fields;                 // as locate takes them
        std::vector<std::string> values;
        std::set<std::string> want;         // records holding those values
    };
    const Case cases[] = {
        {"CODE", {"A1"}, {"1", "3"}},                         // short key, duplicates
        {"CODE", {"A1   "}, {"1", "3"}},                      // trailing blanks do not count
        {"CODE", {" A1"}, {"5"}},                             // leading blanks do
        {"CODE", {"A"}, {}},                                  // no partial match
        {"CODE", {"ABCDEFGHIJ"}, {"4"}},                      // the whole width
        {"CODE", {"ABCDEFGHIJK"}, {}},                        // longer than the field
        {"CODE", {"B"}, {}},                                  // deleted record
        {"NAME", {"AÇÚCAR CRISTAL"}, {"1"}},                  // accented, in the table's code page
        {"NAME", {"Açúcar cristal"}, {"2"}},                  // case counts
        {"NAME", {"CAFÉ"}, {"3", "5"}},                       // duplicates
        {"NAME", {"MAÇÃ"}, {"4"}},
        {"PRICE", {"10.5"}, {"1", "4"}},                      // numbers
        {"PRICE", {"10.50"}, {"1", "4"}},
        {"PRICE", {"-3.25"}, {"3"}},
        {"PRICE", {"0"}, {"2"}},
        {"PRICE", {"1000000.01"}, {"5"}},
        {"PRICE", {"10.51"}, {}},
        {"DT", {"31/01/2024"}, {"1", "3"}},                   // dates
        {"DT", {"29/02/2024"}, {"5"}},
        {"DT", {"01/01/1900"}, {}},                           // deleted record
        {"CNPJ;COD", {"111111", "X1"}, {"1"}},                // two fields of one tag
        {"CNPJ;COD", {"22", "X"}, {"4"}},                     // short parts padded each to its width
        {"CNPJ;COD", {"22", "X 1"}, {"5"}},
        {"CNPJ;COD", {"2222", "X"}, {}},
    };
    for (const Case& c : cases) {
        std::string where, shown;
        for (size_t start = 0, k = 0; start <= c.fields.size(); ++k) {
            size_t end = c.fields.find(';', start);
            if (end == std::string::npos) end = c.fields.size();
            where += std::string(k ? " and " : "") + c.fields.substr(start, end - start) + " = ?";
            shown += (k ? "|" : "") + c.values[k];
            start = end + 1;
        }
        const std::string sql = "select id from t where " + where;
        SCOPED_TRACE(sql + " [" + shown + "]");

        EXPECT_TRUE(usesTag(indexed, sql));
        EXPECT_EQ(ids(run(indexed, sql, c.values)), c.want);
        EXPECT_EQ(ids(run(plain, sql, c.values)), c.want);

        // Locate through the tag and record by record: the first record holding the values.
        const std::string first = c.want.empty() ? "" : *std::min_element(c.want.begin(), c.want.end());
        EXPECT_EQ(located(*indexedTable, c.fields, c.values), first);
        EXPECT_EQ(located(*plainTable, c.fields, c.values), first);

        // A seek on the tag of one field, with the same text.
        if (c.values.size() == 1) {
            const bool found = indexedTable->seek(c.fields, c.values[0]);
            EXPECT_EQ(found, !c.want.empty());
            if (found) {
                EXPECT_EQ(indexedTable->asString("ID"), first);
            }
        }
    }
}

TEST_F(OneProbePath, LeadingFieldsOfACompoundTagAreAPrefix)
{
    const std::string sql = "select id from t where cnpj = ?";
    EXPECT_TRUE(usesTag(indexed, sql));
    for (const auto& [cnpj, want] : std::vector<std::pair<std::string, std::set<std::string>>>{
             {"111111", {"1", "2"}}, {"22", {"4", "5"}}, {"2", {}}}) {
        SCOPED_TRACE(cnpj);
        EXPECT_EQ(ids(run(indexed, sql, {cnpj})), want);
        EXPECT_EQ(ids(run(plain, sql, {cnpj})), want);
    }
    // The same prefix as a seek's text: the first field padded to its width.
    ASSERT_TRUE(indexedTable->seek("PAIR", "22    ", true));
    EXPECT_EQ(indexedTable->asString("ID"), "4");
    EXPECT_FALSE(indexedTable->seek("PAIR", "2     ", true));
}

TEST_F(OneProbePath, AValueOfAnotherKindIsLeftToTheComparison)
{
    // A text that is no number against a numeric tag: SQLite compares (and finds nothing), a seek
    // says the key is invalid.
    EXPECT_EQ(ids(run(indexed, "select id from t where price = ?", {"10,5"})),
              ids(run(plain, "select id from t where price = ?", {"10,5"})));
    EXPECT_THROW(indexedTable->seek("PRICE", "abc"), StoreError);
    EXPECT_THROW(indexedTable->seek("DT", "31/02/2024"), StoreError);
}

} // namespace
