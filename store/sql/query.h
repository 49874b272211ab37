#pragma once
// Query: one SQL statement on a Connection and its result.
//
//     Query q(conn);
//     q.setText("select codigo_for, nome_for from forneced where cgc_for = ?");
//     q.bindText(1, cnpj);                // values always go in as parameters
//     q.open();
//     if (q.recordCount() > 0) name = q.asString("nome_for");
//
// open() runs the statement to its end and keeps the rows, so the files are not held open while
// the result is read, and recordCount() is known at once. The cursor starts on the first row.
//
// A list that shows a large result a screen at a time reads it on demand instead:
//
//     q.setFetchOnDemand(true);
//     q.open();                // the first row only
//     q.valueAt(500, 1);       // rows up to 500 read now
//     q.recordCount();         // counted by a statement of its own, once
//
// The statement then holds its tables' shared locks until it reaches its end or the query is
// closed (or read to its end with fetchAll()).
// Fields are found by name without regard to case (the first column of that name); an expression
// column without a name is EXPR, then EXPR_1, ...
//
// Errors: SqlError (with the statement's text) from open(); StoreError for a field that is not in
// the result, a value that is not of the asked kind, or reading with no current row.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/sql/connection.h"
#include "store/table.h"

namespace korvan::store::sql {

class Query {
public:
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Connection& connection() const { return conn_; }

    // The text, whole or line by line (lines are joined with line breaks). Changing the text closes
    // the query and forgets the bound values.
    void setText(std::string_view text);
    void addLine(std::string_view line);
    void clearText();
    const std::string& text() const { return text_; }

    // Values for the statement's parameters ("?"), numbered from 1. Text is UTF-8; a date goes in
    // as "dd/mm/yyyy" (compares as a date with date columns), the empty date as NULL.
    void bindText(int position, std::string_view value);
    void bindFloat(int position, double value);
    void bindInteger(int position, int64_t value);
    void bindDate(int position, const Date& value);
    void bindNull(int position);

    // Reading on demand (see above); set before open(), kept until changed.
    void setFetchOnDemand(bool on) { onDemand_ = on; }
    bool fetchOnDemand() const { return onDemand_; }
    // Rows read so far, and whether the statement has reached its end (always, unless on demand).
    int fetchedCount() const { return int(rows_); }
    bool fetchedAll() const { return !stepping_; }
    // Reads rows until row `row` (from 0) is read or the result ends; whether it is there. Throws
    // SqlError when the statement fails on the way (the rows read so far stay).
    bool fetchTo(int row) const;
    void fetchAll() const;
    // Ends reading on demand: the rows read so far (the current one included) are the result
    // from then on, and the tables' locks go.
    void stopFetching() const;

    // Runs the statement (connecting first when needed). Every parameter must have a value.
    void open();
    void close();
    bool active() const { return active_; }

    // On demand and not read to its end: the result counted by a statement of its own.
    int recordCount() const;
    bool first();
    bool next();
    bool prior();
    bool last();
    bool eof() const { return !active_ || !hasRow(pos_); }
    bool bof() const { return bof_; }

    int fieldCount() const { return int(names_.size()); }
    const std::string& fieldName(int i) const { return names_.at(size_t(i)); }
    bool hasField(std::string_view name) const;

    // Field values of the current row. Text: numbers in the shortest form with a point ("12.5",
    // "7"), NULL as "". Float, Integer: text is read as a number (blanks around allowed), NULL and
    // the empty text as 0. Date: "dd/mm/yyyy" or "yyyy-mm-dd" text, NULL and "" as the empty
    // date. Blank: NULL or the empty text.
    std::string asString(std::string_view field) const;
    double asFloat(std::string_view field) const;
    int64_t asInteger(std::string_view field) const;
    Date asDate(std::string_view field) const;
    bool isBlank(std::string_view field) const;

    // The current row's value in column `column` (from 0) as SQLite gave it: NULL, an integer, a
    // real or a text. By position, for results whose columns share a name.
    using Cell = std::variant<std::monostate, int64_t, double, std::string>;
    const Cell& valueAt(int column) const;
    // Any row's value, without moving the cursor (`row` from 0, below recordCount()).
    const Cell& valueAt(int row, int column) const;
    // Puts the cursor on row `row` (from 0); false, and the cursor unmoved, when there is none.
    // Read on demand, a row far past the rows read is not stepped to: it is read by itself (a
    // statement that skips the rows before it) when a field of it is read, or when reading stops.
    bool moveTo(int row);
    // Whether row `row` (from 0) is in the result, read as valueAt(row, ...) reads it (stepped to,
    // or by itself when far).
    bool reach(int row) const { return row >= 0 && active_ && hasRow(size_t(row)); }
    // Read on demand: whether any row can be read by itself at the cost of a look-up of its
    // record (the statement tells each row's record, see below), so that a caller who shows rows
    // from anywhere in the result need not read whole columns to show them.
    bool rowsByPosition() const;
    // A cell as asString gives it.
    static std::string cellText(const Cell& c);
    // The values of column `column` of every row of the result, in its order: read on demand,
    // by a statement of its own that computes that column alone (rows already read untouched);
    // else from the rows kept. Throws SqlError.
    void readColumn(int column, std::vector<Cell>& out) const;
    // The values of `columns` of every row of the result, in its order, in one pass: `row` is
    // given each row's cells in the order of `columns` (one vector, filled again for each row).
    // Read on demand, by a statement of its own that computes those columns alone; else from
    // the rows kept. Throws SqlError.
    void readColumns(const std::vector<int>& columns, const std::function<void(const std::vector<Cell>&)>& row) const;

private:
    const Cell& cell(std::string_view field) const;
    void run();
    // The query's values into `st`; its last `extra` parameters are the caller's.
    void bindAll(sqlite3_stmt* st, int extra = 0) const;
    std::string_view statementBody() const;
    std::string overResult(std::string_view select, bool ordered = true) const;
    bool stepRow(sqlite3_stmt* st, int cols) const;   // a row into cells_; false at the end
    void endStatement() const;                          // the live statement finalized
    bool hasRow(size_t row) const;                      // read (stepped to, or by itself when far)
    bool readAside(size_t row) const;
    bool farRow(size_t row) const;   // read by itself rather than stepped to
    const Cell& cellOf(size_t row, size_t column) const;   // of a row hasRow gave
    // Rows by their records: the statement with a first column telling each row's record
    // (withRowLocator), judged once per run; the records of every row in order, read by the first
    // pass over the whole result; a far row then read by its record alone.
    bool locatable() const;
    std::string overLocated(std::string_view select) const;
    std::string over(std::string_view body, bool located, std::string_view select) const;
    void readLocators() const;
    bool readByRecord(size_t row) const;
    void keepCell(sqlite3_stmt* st, int column, Cell& cell) const;
    // Rows this far past those read are read by themselves rather than stepped to.
    static constexpr size_t kFarAhead = 4096;
    // ... or this far, when they can be read by their records.
    static constexpr size_t kNearAhead = 256;

    Connection& conn_;
    std::string text_;
    std::vector<Cell> params_;
    std::vector<bool> bound_;

    bool active_ = false;
    std::vector<std::string> names_;
    // rows_ * names_.size(), row by row; in blocks, so that a large result is never moved as it grows
    mutable std::deque<Cell> cells_;
    std::vector<std::string> namesKept_;   // the column names of the statement run last
    mutable size_t rows_ = 0;

    // Reading on demand: the statement's own prepared copy while it has rows to give, the
    // database it was prepared on, its SQLite text (for the count) and the count once made.
    bool onDemand_ = false;
    mutable Statement live_;
    mutable bool stepping_ = false;
    sqlite3* liveDb_ = nullptr;
    std::string liveSql_;
    mutable long long counted_ = -1;
    size_t pos_ = 0;
    bool bof_ = true;
    // A row read by itself (moveTo far ahead), and its cells; -1 for none.
    mutable int aside_ = -1;
    mutable std::vector<Cell> asideCells_;
    // Rows by their records (see locatable()): -1 not judged yet, 0 no, 1 yes.
    mutable int locatable_ = -1;
    mutable std::string locatedBody_;
    mutable bool locatorsRead_ = false;
    mutable std::vector<int64_t> locators_;
    mutable Statement byRecord_;   // the statement reading one record's rows, prepared once
};

// The first value of a query: column `field` of the first row `sql` gives, its parameters bound in
// order to `values` (UTF-8 text), as asString reads it; nothing when there is no row. StoreError
// when the result has no column `field` (SqlError from the statement as open() throws it).
//
//     const std::string nome = firstValue(conn, "select nome_for from forneced where codigo_for = ?",
//                                         "nome_for", {codigo}).value_or("");
std::optional<std::string> firstValue(Connection& connection, std::string_view sql, std::string_view field,
                                      const std::vector<std::string>& values = {});
// The same on a query the caller keeps (a shared one): it is closed and its text replaced.
std::optional<std::string> firstValue(Query& query, std::string_view sql, std::string_view field,
                                      const std::vector<std::string>& values = {});

} // namespace korvan::store::sql
