#pragma once
// Row sources: where the data grid's rows come from. A source that holds its rows at once (an
// open query's result, a table's visible records, rows in memory, a work table) tells how many
// there are and gives any row's texts: the grid then reads only the rows it shows, and a whole
// column only when a filter or a sort asks for it. Any other source is read row by row from the
// start (the grid keeps what it has read). The grid also tells the source which row the user
// stands on, so that the query or table behind it stands on that row too (windows whose callers
// read "the current row of the query" after the window closes rely on it).
//
//     QueryRows rows(query);        // an open SQL query (store::sql::Query), not owned
//     TableRows rows(table);        // an open table of the store, visible records in order
//     MemoryRows rows({{"CODIGO"}, {"DESCRICAO"}});
//     rows.addRow({"01", "Operação Tributável com Alíquota Básica"});
//
// Texts are UTF-8, as the store gives them (trailing blanks of character fields trimmed).
//
// A column's texts may show its values in a display form ("R$ 1.234,56", "18,00%"): such a source
// says so (formattedColumn) and gives the values as well (readValues), and the grid sorts and
// exports that column by its values. Values are written one way whatever the source: numbers in
// decimal notation with a point ("-1234.56"), dates as "dd/mm/yyyy", "" for a blank value.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::store {
class Table;
namespace sql {
class Query;
}
} // namespace korvan::store

namespace korvan::toolkit {

// What a column's values are: how the grid sorts them and how export writes them.
enum class ValueType { Text, Number, Date };

class RowSource {
public:
    virtual ~RowSource() = default;

    virtual int columnCount() const = 0;
    virtual const std::string& columnName(int column) const = 0;
    // Whether the column holds numbers: right-aligned, compared as numbers, exported as numbers.
    virtual bool numericColumn(int column) const { return false; }
    // What the column's values are: numbers for numeric columns, else text (unless the source
    // knows its dates).
    virtual ValueType valueType(int column) const { return numericColumn(column) ? ValueType::Number : ValueType::Text; }
    // The spreadsheet number format that shows the values as the grid does, as spreadsheet files
    // write it ("#,##0.00", "0.00\"%\"", "dd/mm/yyyy"); "" for the general format.
    virtual std::string valueFormat(int column) const { return {}; }
    // Whether the column's texts are a display form of its values (readValues gives the values).
    virtual bool formattedColumn(int column) const { return false; }
    // Column by name without regard to case; -1 when the source has none of that name.
    int columnIndex(std::string_view name) const;

    // Starts reading again at the first row.
    virtual void rewind() = 0;
    // Reads the next row: the texts of `columns` into `out`, in that order. False after the last.
    virtual bool readRow(const std::vector<int>& columns, std::vector<std::string>& out) = 0;
    // The values of `columns` (formatted columns) in the row readRow read last, in that order.
    virtual void readValues(const std::vector<int>& columns, std::vector<std::string>& out)
    {
        out.assign(columns.size(), std::string());
    }
    // Puts the cursor behind the source on row `row` (counted from 0 in reading order, a row
    // already read); -1 leaves it where it is.
    virtual void setCurrent(int row) {}

    // Random access, for sources that hold their rows at once: the number of rows (-1: the
    // source is only read from the start, and the calls below are not made), and the texts (and,
    // for formatted columns, the values) of `columns` of row `row`, in that order, without
    // reading the others or moving the cursor behind the source.
    virtual int rowsKnown() const { return -1; }
    virtual void readAt(int row, const std::vector<int>& columns, std::vector<std::string>& out)
    {
        out.assign(columns.size(), std::string());
    }
    virtual void readValuesAt(int row, const std::vector<int>& columns, std::vector<std::string>& out)
    {
        out.assign(columns.size(), std::string());
    }
    // What a column's values are, judged on every row (random-access sources whose type is seen
    // in the values; by default valueType).
    virtual ValueType valueTypeOfAll(int column) { return valueType(column); }
    // Random-access sources that can read one column of every row at once, faster than row by
    // row: its texts into `out` (rowsKnown() of them) and true; false when the source has no
    // such way (the grid then reads row by row).
    virtual bool readColumn(int column, std::vector<std::string>& out)
    {
        (void)column;
        (void)out;
        return false;
    }
    // The same for several columns in one pass: each row's texts of `columns`, in that order,
    // handed to `row` (valid during the call only), and true; false when the source has no such
    // way (nothing was handed then, or what was must be dropped).
    virtual bool readColumns(const std::vector<int>& columns, const std::function<void(const std::vector<std::string_view>&)>& row)
    {
        (void)columns;
        (void)row;
        return false;
    }
    // Random-access sources: the rows readAt gives without reading the ones before them (a
    // query read on demand: those stepped so far); the grid reads whole columns instead of
    // rows far past them.
    virtual int rowsAtHand() const { return rowsKnown(); }
    // Random-access sources whose rows, all of them, readAt gives at the cost of a look-up each
    // (a query read on demand whose statement tells each row's record): the grid then reads only
    // the columns a filter or a sort needs, and the rows it shows one by one.
    virtual bool rowsByPosition() const { return false; }
};

// The rows of an open query, in its order; the query's cursor follows the grid's row. A column
// whose cells read so far (valueTypeOfAll: all its cells) are all numbers (or blank) holds
// numbers; all dates "dd/mm/yyyy" (or blank), dates. A query that reads on demand
// (Query::setFetchOnDemand) gives its count at once and its rows as the grid shows them: the
// statement is stepped only as far as the rows in view; the columns a filter or a sort needs
// are read whole by a statement of their own, in one pass.
class QueryRows : public RowSource {
public:
    explicit QueryRows(store::sql::Query& query);
    int columnCount() const override { return int(names_.size()); }
    const std::string& columnName(int column) const override { return names_.at(size_t(column)); }
    ValueType valueType(int column) const override;
    void rewind() override;
    bool readRow(const std::vector<int>& columns, std::vector<std::string>& out) override;
    void setCurrent(int row) override;
    int rowsKnown() const override;
    void readAt(int row, const std::vector<int>& columns, std::vector<std::string>& out) override;
    ValueType valueTypeOfAll(int column) override;
    bool readColumn(int column, std::vector<std::string>& out) override;
    bool readColumns(const std::vector<int>& columns, const std::function<void(const std::vector<std::string_view>&)>& row) override;
    int rowsAtHand() const override;
    bool rowsByPosition() const override;
    store::sql::Query& query() const { return query_; }

private:
    struct Seen {
        bool any = false, numbers = true, dates = true;
        void add(const std::string& text, bool number);
    };
    // A whole column read apart (a query reading on demand): its texts and what they are.
    struct Whole {
        bool read = false;
        bool judged = false;   // seen_ holds what every row's cell is
        std::vector<std::string> texts;
    };
    bool readWhole(int column);

    store::sql::Query& query_;
    std::vector<std::string> names_;
    std::vector<Seen> seen_;     // by column: what its non-blank cells read so far were
    std::vector<Whole> whole_;   // by column
};

// The visible records of an open table (not deleted, passing its filter), in record order; the
// table moves to the grid's row.
class TableRows : public RowSource {
public:
    explicit TableRows(store::Table& table);
    int columnCount() const override;
    const std::string& columnName(int column) const override;
    bool numericColumn(int column) const override;
    // Date fields are dates ("dd/mm/yyyy", as the store writes them).
    ValueType valueType(int column) const override;
    void rewind() override;
    bool readRow(const std::vector<int>& columns, std::vector<std::string>& out) override;
    void setCurrent(int row) override;

private:
    store::Table& table_;
    std::vector<uint32_t> recnos_;   // record number of each row read
    bool atEnd_ = true;
};

// Rows held in memory (lists the program builds itself).
class MemoryRows : public RowSource {
public:
    struct Column {
        std::string name;
        bool numeric = false;
    };
    explicit MemoryRows(std::vector<Column> columns) : columns_(std::move(columns)) {}
    // A row's texts in column order (missing texts are empty).
    void addRow(std::vector<std::string> texts);
    int rowCount() const { return int(rows_.size()); }
    const std::string& text(int row, int column) const { return rows_.at(size_t(row)).at(size_t(column)); }

    int columnCount() const override { return int(columns_.size()); }
    const std::string& columnName(int column) const override { return columns_.at(size_t(column)).name; }
    bool numericColumn(int column) const override { return columns_.at(size_t(column)).numeric; }
    void rewind() override { next_ = 0; }
    bool readRow(const std::vector<int>& columns, std::vector<std::string>& out) override;
    int rowsKnown() const override { return rowCount(); }
    void readAt(int row, const std::vector<int>& columns, std::vector<std::string>& out) override;
    // The row the grid stands on (-1 for none).
    int current() const { return current_; }
    void setCurrent(int row) override { current_ = row; }

private:
    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> rows_;
    size_t next_ = 0;
    int current_ = -1;
};

} // namespace korvan::toolkit
