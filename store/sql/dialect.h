#pragma once
// The ERP's SQL dialect, turned into SQLite's.
//
// The ERP's statements are close to SQLite's already; what differs is rewritten on tokens (never on
// raw text, so a string literal is never touched):
//
//   substring(x from a for b)      -> substring(x , a , b)     (also "from a" alone, "for b" alone)
//   cast(x as SQL_INTEGER)         -> cast(x as INTEGER)       (SQL_CHAR, SQL_VARCHAR -> TEXT;
//                                                               SQL_DOUBLE, SQL_FLOAT, SQL_NUMERIC -> REAL)
//   select max(coditem) from item  -> select max(coditem) AS EXPR from item
//                                     (each unnamed expression column of a select list is named
//                                     EXPR, then EXPR_1, EXPR_2, ...)
//   from C:\sis\sicep              -> from "C:\sis\sicep"      (a Windows path names a table file)
//
// The rewrite also reports the tables the statement names after FROM, JOIN or a comma of a FROM
// list, so the connection can register them before SQLite sees the statement.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::store::sql {

struct TableReference {
    std::string name;    // as written (a path without its quotes); SQLite matches it without regard to case
    bool isPath = false; // a Windows or absolute path rather than a name in the connection's folder
};

struct RewrittenStatement {
    std::string sql;                       // SQLite's form
    std::vector<TableReference> tables;    // each name once
};

RewrittenStatement rewriteStatement(std::string_view sql);

// `sql` (SQLite's form) without its own final ORDER BY (outside parentheses), for a statement
// that counts its rows; `sql` unchanged when it has none, or when a LIMIT, an OFFSET, a
// parameter or another statement follows it.
std::string_view withoutFinalOrderBy(std::string_view sql);

// `sql` (SQLite's form) with a first column that tells each row's record: the rowid of the first
// table after the top FROM, by its alias when it has one ("select i.*,s.* from item i ..." ->
// "select i.rowid,i.*,s.* from item i ..."). Nothing for a statement whose rows that column could
// change or not tell apart: DISTINCT, a compound (UNION, INTERSECT, EXCEPT), a first FROM item
// that is not a table, a RIGHT or FULL join (the first table's rowid may be NULL), a WITH or
// VALUES statement; nor for one whose rows are found only by computing them all (groups,
// aggregates, windows, a LIMIT). A row the statement gives more than once under one rowid (a join that
// matches twice) is for the caller to notice.
std::optional<std::string> withRowLocator(std::string_view sql);

// `name` as an SQL identifier in double quotes (a quote inside doubled).
std::string quoteName(std::string_view name);

} // namespace korvan::store::sql
