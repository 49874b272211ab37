/*
 * Turns a work table's records into grid rows. The constructor resolves each configured column to
 * a schema field (the key field for look-up columns) and lists the numbers of the records not
 * marked deleted. Every read then goes through record(), which uses a block copy of the table file
 * built on first use. text() formats a cell by its field type, while value() gives a number cell's
 * stored digits for sorting and export. readRow and readValues share the cursor next_: readValues
 * reads the row that readRow last returned, so it must follow it.
 */
#include "importer/window/work_table_rows.h"

#include <algorithm>
#include <cstdlib>

#include "store/codepage.h"
#include "store/table.h"

namespace korvan::window {

namespace {

// Strips spaces and NUL bytes at both ends, since fixed-width fields may be padded with either;
// number and date fields may be right-aligned, so the front needs it too.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

} // namespace

toolkit::DisplayFormat displayFormat(ColumnFormat format, int decimals)
{
    using toolkit::DisplayFormat;
    switch (format) {
    case ColumnFormat::Fixed2: return {DisplayFormat::Quantity, 2};
    case ColumnFormat::Percent: return DisplayFormat::percent(decimals);
    case ColumnFormat::Currency: return DisplayFormat::money();
    case ColumnFormat::Quantity: return DisplayFormat::quantity(decimals);
    case ColumnFormat::UnitValue: return DisplayFormat::unitValue(decimals);
    // Plain leaves the switch so that the field's decimals decide below: a field with 4 decimals
    // is shown as a unit value, one with 0 as a plain code.
    case ColumnFormat::Plain: break;
    }
    // Whole numbers are codes (CFOP, CST) and stay as stored.
    return decimals > 0 ? DisplayFormat::unitValue(decimals) : DisplayFormat::plain();
}

QString formatNumber(double value, ColumnFormat format, int decimals)
{
    // Fixed2 always gives two decimals, whatever the field keeps.
    if (format == ColumnFormat::Fixed2) return toolkit::formatNumber(value, 2, 2);
    const toolkit::DisplayFormat f = displayFormat(format, decimals);
    // A Plain column over a whole-number field prints without any grouping, so 1556.0 gives "1556"
    // rather than "1.556".
    if (f.kind == toolkit::DisplayFormat::Plain) return QString::number(value, 'f', 0);
    return toolkit::formatValue(value, f);
}

std::string spreadsheetFormat(ColumnFormat format, int decimals)
{
    if (format == ColumnFormat::Fixed2) return "#,##0.00";
    const toolkit::DisplayFormat f = displayFormat(format, decimals);
    // A whole-number Plain column exports as "0", so a code keeps no thousands separator in the
    // spreadsheet.
    return f.kind == toolkit::DisplayFormat::Plain ? "0" : toolkit::spreadsheetFormat(f);
}

WorkTableRows::WorkTableRows(store::Table* table, std::vector<RowColumn> columns)
    : table_(table), columns_(std::move(columns)), fields_(columns_.size(), -1)
{
    // With a null table, fields_ is already all -1 and recnos_ stays empty, so every cell reads as
    // empty text.
    if (!table_) return;
    const store::TableSchema& schema = table_->schema();
    recordLength_ = size_t(schema.recordLength);
    // Look-up columns resolve keyField instead of field. A name the schema lacks leaves -1, and
    // that column then shows empty text.
    for (size_t i = 0; i < columns_.size(); ++i)
        fields_[i] = schema.indexOf(columns_[i].lookup || columns_[i].recordLookup ? columns_[i].keyField : columns_[i].field);
    // Records whose first byte is '*' are deleted and skipped, so a grid row indexes recnos_
    // rather than a record number: with records 1 to 4 and record 2 deleted, row 1 is record 3.
    const uint32_t n = table_->file().recordCount();
    recnos_.reserve(n);
    for (uint32_t r = 1; r <= n; ++r)
        if (const uint8_t* rec = record(r); rec && rec[0] != '*') recnos_.push_back(r);
}

char WorkTableRows::fieldType(int column) const
{
    const int f = fields_.at(size_t(column));
    // Look-up columns report no type, so they are always text, even when their key field is
    // numeric.
    if (!table_ || f < 0 || columns_[size_t(column)].lookup || columns_[size_t(column)].recordLookup) return 0;
    return table_->schema().fields[size_t(f)].type;
}

bool WorkTableRows::numericColumn(int column) const
{
    const char type = fieldType(column);
    return type == 'N' || type == 'F';
}

toolkit::ValueType WorkTableRows::valueType(int column) const
{
    if (numericColumn(column)) return toolkit::ValueType::Number;
    return fieldType(column) == 'D' ? toolkit::ValueType::Date : toolkit::ValueType::Text;
}

std::string WorkTableRows::valueFormat(int column) const
{
    if (!numericColumn(column)) return {};
    // numericColumn is true only with a table and a resolved field, so this indexing is guarded by
    // the check above.
    const int decimals = table_->schema().fields[size_t(fields_[size_t(column)])].decimals;
    return spreadsheetFormat(columns_[size_t(column)].format, decimals);
}

void WorkTableRows::rewind() { next_ = 0; }

bool WorkTableRows::readRow(const std::vector<int>& columns, std::vector<std::string>& out)
{
    // Sequential reading: each call returns the row at next_ and advances it. rewind() starts the
    // walk again.
    if (next_ >= recnos_.size()) return false;
    out.clear();
    for (int c : columns) out.push_back(text(int(next_), c).toStdString());
    ++next_;
    return true;
}

void WorkTableRows::readValues(const std::vector<int>& columns, std::vector<std::string>& out)
{
    out.clear();
    // Before the first readRow, next_ is 0 and every value is empty.
    for (int c : columns) out.push_back(next_ > 0 ? value(int(next_ - 1), c) : std::string());
}

void WorkTableRows::readAt(int row, const std::vector<int>& columns, std::vector<std::string>& out)
{
    out.clear();
    for (int c : columns) out.push_back(text(row, c).toStdString());
}

void WorkTableRows::readValuesAt(int row, const std::vector<int>& columns, std::vector<std::string>& out)
{
    out.clear();
    for (int c : columns) out.push_back(value(row, c));
}

uint32_t WorkTableRows::recnoAt(int row) const
{
    return row >= 0 && size_t(row) < recnos_.size() ? recnos_[size_t(row)] : 0;
}

const uint8_t* WorkTableRows::record(uint32_t recno) const
{
    if (!table_ || recordLength_ == 0 || recno == 0) return nullptr;
    // The cache is built lazily, so a source that is never read opens nothing. It reads its own
    // copy, leaving the table's cursor where the window put it.
    if (!blocks_) blocks_ = std::make_unique<store::RecordBlocks>(table_->file(), store::RecordBlocks::Source::Copy);
    return blocks_->record(recno);
}

QString WorkTableRows::text(int row, int column) const
{
    if (column < 0 || size_t(column) >= columns_.size() || fields_[size_t(column)] < 0) return {};
    const uint8_t* rec = record(recnoAt(row));
    if (!rec) return {};
    const RowColumn& c = columns_[size_t(column)];
    const int field = fields_[size_t(column)];
    // Record look-ups get the key unformatted and are called on every request, with no caching.
    if (c.recordLookup) return c.recordLookup(recnoAt(row), fieldText(rec, field, ColumnFormat::Plain, 0));
    if (!c.lookup) return fieldText(rec, field, c.format, c.maxChars);
    const QString key = fieldText(rec, field, ColumnFormat::Plain, 0);
    // A blank key shows empty text without calling the look-up.
    if (key.trimmed().isEmpty()) return {};
    // Results are cached per (column, key). The look-up runs once per distinct key, even when it
    // returns an empty text.
    auto [it, fresh] = lookups_.try_emplace({column, key});
    if (fresh) it->second = c.lookup(key);
    return it->second;
}

std::string WorkTableRows::value(int row, int column) const
{
    if (!numericColumn(column)) return text(row, column).toStdString();
    const uint8_t* rec = record(recnoAt(row));
    if (!rec) return {};
    const store::FieldDesc& f = table_->schema().fields[size_t(fields_[size_t(column)])];
    // The raw stored digits, trimmed, whatever the column's display format: a stored "   -12.50"
    // gives "-12.50".
    return std::string(trimmed(std::string_view(reinterpret_cast<const char*>(rec) + f.offset, size_t(f.width))));
}

QString WorkTableRows::fieldText(const uint8_t* rec, int field, ColumnFormat format, int maxChars) const
{
    const store::TableSchema& schema = table_->schema();
    const store::FieldDesc& f = schema.fields[size_t(field)];
    const std::string_view raw(reinterpret_cast<const char*>(rec) + f.offset, size_t(f.width));
    switch (f.type) {
    case 'N':
    case 'F': {
        // From the stored digits, exactly (a plain whole number, a code, as stored).
        const std::string_view s = trimmed(raw);
        if (s.empty()) return {};
        // Formatted from the stored text itself, never converted to a double, so no digit is lost
        // to rounding.
        return toolkit::formatValue(s, displayFormat(format, f.decimals));
    }
    case 'D': {
        const std::string_view s = trimmed(raw);
        // Dates are stored as eight digits (year, month, day) and shown as day/month/year. Any
        // other length, including blank, shows empty.
        if (s.size() != 8) return {};
        return QString::fromLatin1(s.substr(6, 2)) + QLatin1Char('/') + QString::fromLatin1(s.substr(4, 2)) +
               QLatin1Char('/') + QString::fromLatin1(s.substr(0, 4));
    }
    default: {
        // Text drops only its trailing padding, so leading spaces stay. It is converted from the
        // table's code page.
        std::string_view s = raw;
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
        QString text = QString::fromStdString(store::toUtf8(s, schema.codePage));
        // The cut is made after conversion, so maxChars counts characters, not bytes.
        if (maxChars > 0) text.truncate(maxChars);
        return text;
    }
    }
}

} // namespace korvan::window
