// The ERP's SQL dialect turned into SQLite's, token by token.
#include <gtest/gtest.h>

#include <algorithm>

#include "store/sql/dialect.h"

using korvan::store::sql::rewriteStatement;

namespace {

// One rewrite check: a statement in the ERP dialect and the exact text rewriteStatement must
// return. The comparison is character for character, so spacing in the expected text, such as "x ,
// 2 , 3", is part of what is checked.
struct RewriteCase {
    const char* in;
    const char* out;
};

// Parameterised over RewriteCase, so each entry of the instantiation below runs as its own test
// and is reported separately.
class DialectRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(DialectRewrite, GivesSqliteForm)
{
    // Only the .sql text of the result is compared here; the table list that comes with it is
    // checked by DialectTables.
    EXPECT_EQ(rewriteStatement(GetParam().in).sql, GetParam().out);
}

// Worked example for the expression-column names: in "select count(*), max(a), b, t.c, t.*, * from
// t", count(*) becomes EXPR and max(a) becomes EXPR_1, while b, t.c, t.* and * keep no alias. A
// subquery's select list counts on its own, so the inner and outer lists of "(select max(a) from
// b) from c" each get EXPR. In substring(x for 2) a start of 1 is supplied before the length.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialectRewrite,
    testing::Values(
        // Unnamed expression columns: EXPR, EXPR_1, ... per select list.
        RewriteCase{"select max(coditem) from item", "select max(coditem) AS EXPR from item"},
        RewriteCase{"select count(*), max(a), b, t.c, t.*, * from t",
                    "select count(*) AS EXPR, max(a) AS EXPR_1, b, t.c, t.*, * from t"},
        RewriteCase{"select distinct a - b from t", "select distinct a - b AS EXPR from t"},
        RewriteCase{"select case when a = 1 then 'x' else 'y' end from t",
                    "select case when a = 1 then 'x' else 'y' end AS EXPR from t"},
        RewriteCase{"select x collate nocase from t", "select x collate nocase AS EXPR from t"},
        RewriteCase{"select (select max(a) from b) from c", "select (select max(a) AS EXPR from b) AS EXPR from c"},
        RewriteCase{"select 1", "select 1 AS EXPR"},
        RewriteCase{"select null, x isnull from t", "select null AS EXPR, x isnull AS EXPR_1 from t"},
        RewriteCase{"select key, data, t.plan, case when a then 1 end nome from t",
                    "select key, data, t.plan, case when a then 1 end nome from t"},   // field names that are SQL words
        RewriteCase{"select max(a) -- from x\n from t", "select max(a) AS EXPR -- from x\n from t"},
        // Aliases with and without AS keep their names.
        RewriteCase{"select max(codigo_for) cod from forneced", "select max(codigo_for) cod from forneced"},
        RewriteCase{"select VRTOT_PVE-VRDES_PVE TOTAL from sipvenda", "select VRTOT_PVE-VRDES_PVE TOTAL from sipvenda"},
        RewriteCase{"select iif(x = 1, 'a', 'b') nome, y as \"Z\" from t",
                    "select iif(x = 1, 'a', 'b') nome, y as \"Z\" from t"},
        // substring's from/for form; the comma form is SQLite's own.
        RewriteCase{"select * from t where substring(x from 2 for 3) = 'a'",
                    "select * from t where substring(x , 2 , 3) = 'a'"},
        RewriteCase{"select * from t where SUBSTRING(x FROM 2) = 'a'", "select * from t where SUBSTRING(x , 2) = 'a'"},
        RewriteCase{"select * from t where substring(x for 2) = 'a'", "select * from t where substring(x , 1, 2) = 'a'"},
        RewriteCase{"select * from t where substring(substring(x from 2) from 1 for 1) = 'a'",
                    "select * from t where substring(substring(x , 2) , 1 , 1) = 'a'"},
        RewriteCase{" select * from LFCODCFO where substring (codigo_cfs,1,1)='5' ",
                    " select * from LFCODCFO where substring (codigo_cfs,1,1)='5' "},
        // Type names of cast.
        RewriteCase{"select * from c inner join d on a=CAST(b as SQL_INTEGER)",
                    "select * from c inner join d on a=CAST(b as INTEGER)"},
        RewriteCase{"select * from t where cast(x as sql_char) = cast(y as SQL_DOUBLE)",
                    "select * from t where cast(x as TEXT) = cast(y as REAL)"},
        // A Windows path names a table.
        RewriteCase{" select cocep from C:\\sis\\sicep where cocep=?", " select cocep from \"C:\\sis\\sicep\" where cocep=?"},
        // Literals, quoted names and comments are never rewritten.
        RewriteCase{"select * from t where a = 'substring(x from 2 for 3) select max(a) from b'",
                    "select * from t where a = 'substring(x from 2 for 3) select max(a) from b'"},
        RewriteCase{"select * from t where a = 'O''Brien from x' and b = \"cast(c as SQL_INTEGER)\"",
                    "select * from t where a = 'O''Brien from x' and b = \"cast(c as SQL_INTEGER)\""},
        RewriteCase{"select * from t /* select max(a) from b */", "select * from t /* select max(a) from b */"},
        // Damaged input passes through for SQLite to complain about.
        RewriteCase{"select 'abc from t", "select 'abc from t"}));

// Expected tables of one statement, compared without regard to order. firstIsPath is what the
// first reported table's isPath must be.
struct TablesCase {
    const char* sql;
    std::vector<std::string> names;
    bool firstIsPath = false;
};

// Parameterised over TablesCase, one test per entry of the instantiation below.
class DialectTables : public testing::TestWithParam<TablesCase> {};

TEST_P(DialectTables, NamesTablesAfterFromJoinAndCommas)
{
    // Only r.tables is used here; the rewritten text is left to DialectRewrite.
    const auto r = rewriteStatement(GetParam().sql);
    std::vector<std::string> names;
    for (const auto& t : r.tables) names.push_back(t.name);
    std::vector<std::string> expected = GetParam().names;
    // Both lists are sorted, so the order in which the tables are found does not matter. Repeats
    // still count: "item" and "ITEM" must come back as the single name "item".
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // The isPath flag is checked only on the first entry, and only when some table was found.
    if (!r.tables.empty()) {
        EXPECT_EQ(r.tables.front().isPath, GetParam().firstIsPath);
    }
}

// Table names come from subqueries and IN lists as well. Derived-table aliases such as d and x are
// not reported. A quoted "e" is reported without its quotes. A name inside a string literal is
// ignored. The Windows path keeps its backslashes and sets isPath.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialectTables,
    testing::Values(
        TablesCase{"select * from SINF s left join CLIENTES on CODIGO_CLI=CODCLI_NF inner join TIPOMOV T on "
                   "T.CODIGO_TM=NATOPER_NF left join SINFEREG G on G.CODIGO_NF=S.CODIGO_NF and S.SERIE_NF=G.SERIE_NF",
                   {"SINF", "CLIENTES", "TIPOMOV", "SINFEREG"}},
        TablesCase{"select * from a, b x, (select * from c) d, \"e\" where a.k in (select k from f)", {"a", "b", "c", "e", "f"}},
        TablesCase{"select * from item i join ITEM j on i.a = j.a", {"item"}},
        TablesCase{"select substring(x from 1 for 2) from t", {"t"}},
        TablesCase{"select * from C:\\sis\\sicep where cocep = ?", {"C:\\sis\\sicep"}, true},
        TablesCase{"select * from t where a = 'from x'", {"t"}}));

// A count runs without the statement's own final order; any other order, and an order a limit
// or a parameter needs, stay.
struct OrderCase {
    // Statement given to withoutFinalOrderBy and its exact expected text. Whitespace before the
    // cut clause remains, so "select a from t Order  By a desc, b collate nocase" ends as "select
    // a from t " with a trailing space.
    const char* in;
    const char* out;
};

// Parameterised over OrderCase, one test per entry of the instantiation below.
class CountWithoutOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(CountWithoutOrder, DropsOnlyTheFinalOrderOfTheStatement)
{
    // The result is compared as a string, so the text must be returned even when nothing is
    // dropped.
    EXPECT_EQ(korvan::store::sql::withoutFinalOrderBy(GetParam().in), GetParam().out);
}

// An order followed by limit or offset is kept, and so is one ordering by a parameter. A statement
// with a second statement after its order comes back whole. Text with no order comes back
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountWithoutOrder,
    testing::Values(
        OrderCase{" select i.*,s.* from item i left join sigrupo s on i.grupo = s.codigo_gru where STATUS_ITM <> 'I' order by coditem ",
                  " select i.*,s.* from item i left join sigrupo s on i.grupo = s.codigo_gru where STATUS_ITM <> 'I' "},
        OrderCase{"select a from t Order  By a desc, b collate nocase", "select a from t "},
        OrderCase{"select a from t union select a from u order by 1", "select a from t union select a from u "},
        // Orders inside parentheses belong to subqueries and windows.
        OrderCase{"select * from (select a from t order by a) x", "select * from (select a from t order by a) x"},
        OrderCase{"select row_number() over (order by a) from t", "select row_number() over (order by a) from t"},
        OrderCase{"select a from t where b = 'order by a'", "select a from t where b = 'order by a'"},
        // What the order decides stays.
        OrderCase{"select a from t order by a limit 10", "select a from t order by a limit 10"},
        OrderCase{"select a from t order by a limit 5 offset 2", "select a from t order by a limit 5 offset 2"},
        OrderCase{"select a from t order by ?", "select a from t order by ?"},
        OrderCase{"select a from t order by a; select 1", "select a from t order by a; select 1"},
        OrderCase{"select a from t", "select a from t"}));

// A far row of a long result is read by its record: the statement with a first column telling
// each row's record, or nothing where that column could change the rows or not tell them apart.
struct LocatorCase {
    // Statement given to withRowLocator and the exact text expected with the locator column added.
    const char* in;
    const char* out;   // nullptr: no locator
};

// Parameterised over LocatorCase, one test per entry of the instantiation below.
class RowLocator : public testing::TestWithParam<LocatorCase> {};

TEST_P(RowLocator, FirstTablesRowidOrNothing)
{
    // withRowLocator gives an optional-style result: a value when a locator column can be added,
    // empty when it cannot.
    const auto got = korvan::store::sql::withRowLocator(GetParam().in);
    // gtest evaluates the streamed message only when the check fails, that is when got holds a
    // value, so *got is read only then. It shows the text that was produced by mistake.
    if (!GetParam().out) EXPECT_FALSE(got) << *got;
    else EXPECT_EQ(got.value_or("(none)"), GetParam().out);
}

// The rowid is qualified by the first table's alias when it has one (x.rowid), otherwise by its
// name, keeping quotes for a path. It is placed right after SELECT or SELECT ALL, before the first
// column. The table is the outer FROM's first one, never a scalar subquery's, so "from t, u" gives
// t.rowid. A single trailing semicolon is accepted, but a second statement gives no locator.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowLocator,
    testing::Values(
        LocatorCase{" select i.*,s.* from item i  left join sigrupo s on i.grupo = s.codigo_gru  where STATUS_ITM <> 'I'  order by coditem ",
                    " select i.rowid, i.*,s.* from item i  left join sigrupo s on i.grupo = s.codigo_gru  where STATUS_ITM <> 'I'  order by coditem "},
        LocatorCase{"select * from tipomov where substring(cod_cfo_tm, 1,1) in ('1', '2', '3' ) order by codigo_tm ",
                    "select tipomov.rowid, * from tipomov where substring(cod_cfo_tm, 1,1) in ('1', '2', '3' ) order by codigo_tm "},
        LocatorCase{"SELECT ALL a FROM t AS x WHERE b = ?", "SELECT ALL x.rowid, a FROM t AS x WHERE b = ?"},
        LocatorCase{"select a from \"C:\\sis\\sicep\" where a = 'union'", "select \"C:\\sis\\sicep\".rowid, a from \"C:\\sis\\sicep\" where a = 'union'"},
        LocatorCase{"select (select max(x) from u), a from t, u where t.k = u.k", "select t.rowid, (select max(x) from u), a from t, u where t.k = u.k"},
        LocatorCase{"select a from t join u on t.k = u.k;", "select t.rowid, a from t join u on t.k = u.k;"},
        // What the column would change, or where it could not tell a row.
        LocatorCase{"select distinct a from t", nullptr},
        LocatorCase{"select a from t union select a from u", nullptr},
        LocatorCase{"select a from (select a from t) x", nullptr},
        LocatorCase{"select a from t right join u on t.k = u.k", nullptr},
        LocatorCase{"with w as (select a from t) select a from w", nullptr},
        LocatorCase{"values (1)", nullptr},
        LocatorCase{"select 1", nullptr},
        LocatorCase{"select a from t; select b from u", nullptr},
        LocatorCase{"select a from main.t", nullptr},
        LocatorCase{"select a from t where (b = 1", nullptr},
        // Rows found only by computing them all.
        LocatorCase{"select g, count(*) from t group by g", nullptr},
        LocatorCase{"select sum(v) from t where a = ?", nullptr},
        LocatorCase{"select a, row_number() over (order by a) from t", nullptr},
        LocatorCase{"select a from t order by a limit 10", nullptr}));

} // namespace
