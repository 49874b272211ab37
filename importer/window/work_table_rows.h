#pragma once
// The rows of a work table for the program's data grid: one row per visible record (not deleted),
// in record order, one column per configured field, each shown in its display format. Records are
// read from the table file as the grid asks for them (a block at a time), without moving the
// table's cursor, so the window's own code keeps standing on the record it works with.
//
//     auto rows = std::make_unique<WorkTableRows>(work.itens(), itemColumns);
//     grid->setSource(std::move(rows));      // again after every change to the table
//
// A look-up column shows, for the row's key field, the text a function gives (asked once per key).
// Number columns are formatted columns of the grid (grid_source.h): besides the text shown, they
// give the stored number, with the spreadsheet format that shows it the same way, so the grid
// sorts and exports them by value; date columns are dates.
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/record_blocks.h"
#include "toolkit/br_format.h"
#include "toolkit/grid_source.h"

namespace korvan::store {
class Table;
struct TableSchema;
} // namespace korvan::store

namespace korvan::window {

// How a column shows its values, in the one Brazilian notation (toolkit/br_format.h).
enum class ColumnFormat {
    Plain,      // text as stored; whole numbers as stored (codes: 1556), others with the
                // decimals they need, up to the field's (2.490,00; 0,6667)
    Fixed2,     // two decimals, thousands points: 1.234,50
    Percent,    // 18,00% (more decimals when the field keeps them and they are not zero)
    Currency,   // R$ 1.234,56
    Quantity,   // 1.234,50 / 0,0125: the decimals it needs, up to the field's, no currency sign
    UnitValue,  // a price per unit: as a quantity
};

// The toolkit's description of a column of that format over a field with `decimals` decimals.
toolkit::DisplayFormat displayFormat(ColumnFormat format, int decimals);
// A number as a column of that format shows it (`decimals`: the field's).
QString formatNumber(double value, ColumnFormat format, int decimals = 2);
// The spreadsheet number format showing numbers as `formatNumber` does (the spreadsheet program
// puts its own decimal and thousands signs): "\"R$ \"#,##0.00;-\"R$ \"#,##0.00" for Currency,
// "#,##0.00\"%\"" for Percent (the stored 18 shows as 18,00%, as in the grid), "#,##0.00" for
// Fixed2, "0" for a whole number.
std::string spreadsheetFormat(ColumnFormat format, int decimals = 2);

struct RowColumn {
    std::string field;        // field name (without regard to case); the column's name
    ColumnFormat format = ColumnFormat::Plain;
    int maxChars = 0;         // > 0: the text is cut to that many characters
    std::string keyField;     // look-up columns: the field whose text is looked up
    std::function<QString(const QString& key)> lookup;
    // A column of the record itself: the text the function gives for the record number and the
    // key field's text (asked for every row shown, not kept; the key may be blank).
    std::function<QString(uint32_t recno, const QString& key)> recordLookup;
};

class WorkTableRows : public toolkit::RowSource {
public:
    // `table` null: no rows. The table must outlive the source.
    WorkTableRows(store::Table* table, std::vector<RowColumn> columns);

    int columnCount() const override { return int(columns_.size()); }
    const std::string& columnName(int column) const override { return columns_.at(size_t(column)).field; }
    bool numericColumn(int column) const override;
    toolkit::ValueType valueType(int column) const override;
    std::string valueFormat(int column) const override;
    bool formattedColumn(int column) const override { return numericColumn(column); }
    void rewind() override;
    bool readRow(const std::vector<int>& columns, std::vector<std::string>& out) override;
    void readValues(const std::vector<int>& columns, std::vector<std::string>& out) override;
    // Any row at once: the grid reads only the rows it shows.
    int rowsKnown() const override { return rowCount(); }
    void readAt(int row, const std::vector<int>& columns, std::vector<std::string>& out) override;
    void readValuesAt(int row, const std::vector<int>& columns, std::vector<std::string>& out) override;

    int rowCount() const { return int(recnos_.size()); }
    // The record number of source row `row` (0 when out of range).
    uint32_t recnoAt(int row) const;
    // The text a cell shows.
    QString text(int row, int column) const;
    // The value of a number cell as stored ("-1234.56"; "" when blank); for other cells, the text.
    std::string value(int row, int column) const;

private:
    char fieldType(int column) const;             // 0 for look-up columns and unknown fields
    const uint8_t* record(uint32_t recno) const;   // raw record through the block cache
    QString fieldText(const uint8_t* rec, int field, ColumnFormat format, int maxChars) const;

    store::Table* table_;
    std::vector<RowColumn> columns_;
    std::vector<int> fields_;                     // schema index per column (-1: none)
    std::vector<uint32_t> recnos_;                // visible records, in record order
    size_t next_ = 0;
    mutable std::map<std::pair<int, QString>, QString> lookups_;   // (column, key) -> text

    size_t recordLength_ = 0;
    mutable std::unique_ptr<store::RecordBlocks> blocks_;   // a copy of its own: the table's cursor is left alone
};

} // namespace korvan::window
