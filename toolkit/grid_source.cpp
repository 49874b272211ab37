/*
 * Feeds the grid from three holders of rows. QueryRows walks an SQL query and learns each column's
 * type from the cells it meets, with three flags per column in seen_. For a query reading on
 * demand, whole columns are read apart, and whole_ marks the columns judged on every row so that
 * their type is not looked up again. TableRows keeps each row's record number for setCurrent, and
 * MemoryRows serves rows from vectors.
 */
#include "toolkit/grid_source.h"

#include <variant>

#include "store/error.h"
#include "store/path.h"
#include "store/sql/query.h"
#include "store/table.h"
#include "toolkit/grid_export.h"

namespace korvan::toolkit {

// The first name matching without regard to case wins.
int RowSource::columnIndex(std::string_view name) const
{
    for (int c = 0; c < columnCount(); ++c)
        if (store::equalsNoCase(columnName(c), name)) return c;
    return -1;
}

// ---- QueryRows -------------------------------------------------------------------------------------

QueryRows::QueryRows(store::sql::Query& query) : query_(query)
{
    // Field names are taken once, and seen_ and whole_ get one entry per field.
    for (int c = 0; c < query.fieldCount(); ++c) names_.push_back(query.fieldName(c));
    seen_.resize(names_.size());
    whole_.resize(names_.size());
}

// A column stays numeric only while every non-blank cell was a number, and date-like only while
// every one was a non-number text reading as a date: a number, a blank and a text leave any set
// and both flags false.
void QueryRows::Seen::add(const std::string& text, bool number)
{
    if (text.empty()) return;
    any = true;
    numbers = numbers && number;
    dates = dates && !number && dateFromText(text);
}

// Reads column `column` of every row by the query's own column statement (when it reads on
// demand and has not reached its end): the texts kept for readColumn, the type in seen_.
bool QueryRows::readWhole(int column)
{
    if (column < 0 || size_t(column) >= whole_.size()) return false;
    Whole& w = whole_[size_t(column)];
    if (w.read) return true;
    // Only a query still reading on demand is read this way; otherwise the result is false, and
    // callers use the rows the query holds.
    if (!query_.active() || query_.fetchedAll()) return false;
    std::vector<store::sql::Query::Cell> cells;
    try {
        query_.readColumn(column, cells);
    } catch (const store::StoreError&) {
        return false;
    }
    Seen seen;
    // One text per known row: extra cells are dropped, and rows without a cell stay empty.
    w.texts.resize(size_t(rowsKnown()));
    for (size_t r = 0; r < cells.size() && r < w.texts.size(); ++r) {
        auto& cell = cells[r];
        if (auto* text = std::get_if<std::string>(&cell)) w.texts[r] = std::move(*text);
        else w.texts[r] = store::sql::Query::cellText(cell);
        seen.add(w.texts[r], std::holds_alternative<int64_t>(cell) || std::holds_alternative<double>(cell));
    }
    // The type is now judged on every row, replacing what row-by-row reading had seen.
    seen_[size_t(column)] = seen;
    w.read = true;
    w.judged = true;
    return true;
}

bool QueryRows::readColumn(int column, std::vector<std::string>& out)
{
    if (!readWhole(column)) return false;
    // The texts are moved out and read is cleared, so a second call reads the column again; judged
    // stays set.
    out = std::move(whole_[size_t(column)].texts);
    whole_[size_t(column)].texts.clear();
    whole_[size_t(column)].read = false;
    return true;
}

bool QueryRows::readColumns(const std::vector<int>& columns, const std::function<void(const std::vector<std::string_view>&)>& row)
{
    // Indexes are checked before anything is read, so on a bad one row is never called.
    if (!query_.active() || query_.fetchedAll()) return false;
    for (int c : columns)
        if (c < 0 || size_t(c) >= whole_.size()) return false;
    std::vector<Seen> seen(columns.size());
    std::vector<std::string> numbers(columns.size());   // texts of the cells that are no text
    std::vector<std::string_view> texts(columns.size());
    try {
        query_.readColumns(columns, [&](const std::vector<store::sql::Query::Cell>& cells) {
            for (size_t i = 0; i < cells.size(); ++i) {
                const auto& cell = cells[i];
                const bool number = std::holds_alternative<int64_t>(cell) || std::holds_alternative<double>(cell);
                if (auto* text = std::get_if<std::string>(&cell)) {
                    texts[i] = *text;
                } else {
                    // Converted texts live in numbers until the next row, which keeps the views
                    // handed to row valid during the call.
                    numbers[i] = store::sql::Query::cellText(cell);
                    texts[i] = numbers[i];
                }
                // Once a column is known to be text, only any is set and the date parse is
                // skipped; the flags end as Seen::add would leave them.
                if (!texts[i].empty() && (seen[i].numbers || seen[i].dates || !seen[i].any)) seen[i].add(std::string(texts[i]), number);
                else if (!texts[i].empty()) seen[i].any = true;
            }
            row(texts);
        });
    } catch (const store::StoreError&) {
        return false;
    }
    // seen_ is replaced only after the whole pass succeeded.
    for (size_t i = 0; i < columns.size(); ++i) {
        seen_[size_t(columns[i])] = seen[i];
        whole_[size_t(columns[i])].judged = true;
    }
    return true;
}

int QueryRows::rowsAtHand() const
{
    if (!query_.active()) return 0;
    // While reading on demand, only the rows stepped so far are at hand, unless any row can be
    // reached by position.
    return query_.fetchedAll() || rowsByPosition() ? rowsKnown() : query_.fetchedCount();
}

bool QueryRows::rowsByPosition() const
{
    try {
        return query_.active() && query_.rowsByPosition();
    } catch (const store::StoreError&) {
        return false;
    }
}

ValueType QueryRows::valueType(int column) const
{
    const Seen& s = seen_.at(size_t(column));
    // Nothing non-blank seen counts as text; once a cell is seen, at most one flag is still true.
    if (!s.any) return ValueType::Text;
    return s.numbers ? ValueType::Number : s.dates ? ValueType::Date : ValueType::Text;
}

void QueryRows::rewind() { query_.first(); }

bool QueryRows::readRow(const std::vector<int>& columns, std::vector<std::string>& out)
{
    if (query_.eof()) return false;
    out.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        // seen_ grows with every row read, so valueType reflects only the rows read so far.
        out[i] = query_.asString(names_.at(size_t(columns[i])));
        Seen& s = seen_[size_t(columns[i])];
        if (out[i].empty()) continue;
        const auto& cell = query_.valueAt(columns[i]);
        const bool number = std::holds_alternative<int64_t>(cell) || std::holds_alternative<double>(cell);
        s.any = true;
        s.numbers = s.numbers && number;
        s.dates = s.dates && !number && dateFromText(out[i]);
    }
    query_.next();
    return true;
}

void QueryRows::setCurrent(int row)
{
    if (row >= 0) query_.moveTo(row);
}

int QueryRows::rowsKnown() const
{
    if (!query_.active()) return 0;
    try {
        return query_.recordCount();   // counted apart when the query reads on demand
    } catch (const store::StoreError&) {
        // If counting fails, only the rows already fetched are counted.
        return query_.fetchedCount();
    }
}

void QueryRows::readAt(int row, const std::vector<int>& columns, std::vector<std::string>& out)
{
    out.assign(columns.size(), std::string());
    // A query closed or run again under the grid (its owner's business), or one whose statement
    // fails half-way while read on demand, shows empty rows rather than failing inside a paint;
    // the grid is given the query again when that happens.
    if (row < 0 || !query_.active()) return;
    try {
        // A row past the end, or a column outside the fields, gives empty texts.
        if (!query_.reach(row)) return;
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] >= 0 && columns[i] < query_.fieldCount())
                out[i] = store::sql::Query::cellText(query_.valueAt(row, columns[i]));
    } catch (const store::StoreError&) {
    }
}

ValueType QueryRows::valueTypeOfAll(int column)
{
    // Judged on every row once: the rows of a source do not change.
    if (whole_.at(size_t(column)).judged || readWhole(column)) return valueType(column);
    Seen s;
    bool failed = false;
    const int rows = rowsKnown();
    // Stops once neither numbers nor dates remain possible: cells 5, null, "x" end the scan at the
    // third row as text.
    for (int r = 0; r < rows && (s.numbers || s.dates); ++r) {
        try {
            if (!query_.fetchTo(r)) break;
        } catch (const store::StoreError&) {
            failed = true;
            break;
        }
        const auto& cell = query_.valueAt(r, column);
        // Nulls and empty texts are blanks and leave the flags as they are.
        if (std::holds_alternative<std::monostate>(cell)) continue;
        const bool number = std::holds_alternative<int64_t>(cell) || std::holds_alternative<double>(cell);
        if (!number && std::get<std::string>(cell).empty()) continue;
        s.any = true;
        s.numbers = s.numbers && number;
        s.dates = s.dates && !number && dateFromText(std::get<std::string>(cell));
    }
    seen_.at(size_t(column)) = s;
    // After a fetch that threw, the result is returned but not kept as final, so the next call
    // scans again.
    whole_[size_t(column)].judged = !failed;
    return valueType(column);
}

// ---- TableRows -------------------------------------------------------------------------------------

TableRows::TableRows(store::Table& table) : table_(table) {}

int TableRows::columnCount() const { return table_.fieldCount(); }

const std::string& TableRows::columnName(int column) const { return table_.field(column).name; }

bool TableRows::numericColumn(int column) const
{
    switch (table_.field(column).type) {
    case 'N': case 'F': case 'I': case 'Y': case 'B': return true;
    default: return false;
    }
}

ValueType TableRows::valueType(int column) const
{
    // Date fields are dates; the others fall back to numericColumn.
    if (table_.field(column).type == 'D') return ValueType::Date;
    return RowSource::valueType(column);
}

void TableRows::rewind()
{
    // Row indexes start again from 0; atEnd_ is set at once when first() finds no record.
    recnos_.clear();
    atEnd_ = !table_.first();
}

bool TableRows::readRow(const std::vector<int>& columns, std::vector<std::string>& out)
{
    if (atEnd_) return false;
    out.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) out[i] = table_.asString(columns[i]);
    // recnos_[i] is the record of row i, for setCurrent to return to.
    recnos_.push_back(table_.recno());
    atEnd_ = !table_.next();
    return true;
}

void TableRows::setCurrent(int row)
{
    // Rows not yet read, and -1, are ignored.
    if (row >= 0 && size_t(row) < recnos_.size()) table_.go(recnos_[size_t(row)]);
}

// ---- MemoryRows ------------------------------------------------------------------------------------

void MemoryRows::addRow(std::vector<std::string> texts)
{
    // Padded with empties or cut to the column count.
    texts.resize(columns_.size());
    rows_.push_back(std::move(texts));
}

void MemoryRows::readAt(int row, const std::vector<int>& columns, std::vector<std::string>& out)
{
    out.resize(columns.size());
    // at() throws std::out_of_range for an index outside the held rows.
    for (size_t i = 0; i < columns.size(); ++i) out[i] = rows_.at(size_t(row)).at(size_t(columns[i]));
}

bool MemoryRows::readRow(const std::vector<int>& columns, std::vector<std::string>& out)
{
    if (next_ >= rows_.size()) return false;
    out.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) out[i] = rows_[next_].at(size_t(columns[i]));
    ++next_;
    return true;
}

} // namespace korvan::toolkit
