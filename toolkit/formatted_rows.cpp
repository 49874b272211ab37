/*
 * Wraps a row source and shows chosen columns through display formats, while keeping their raw
 * values at hand. The constructor matches each format to a source column by name. Every read
 * passes the source's texts through formatValue for those columns only, and type, format and
 * numeric queries are answered from the format instead of the source. Raw values of formatted
 * columns are remembered from the last readRow and from whole-column reads, so readValues and
 * readValuesAt can return them without formatting.
 */
#include "toolkit/formatted_rows.h"

#include <algorithm>

namespace korvan::toolkit {

FormattedRows::FormattedRows(std::unique_ptr<RowSource> source, const ColumnFormats& formats)
    : source_(std::move(source)), formats_(size_t(source_->columnCount())), wholeValues_(formats_.size())
{
    // A format whose name the source doesn't know (columnIndex below zero) is dropped, and that
    // column keeps the source's own behaviour.
    for (const auto& [name, format] : formats)
        if (const int c = source_->columnIndex(name); c >= 0) formats_[size_t(c)] = format;
}

bool FormattedRows::numericColumn(int column) const
{
    return formats(column) ? formats_[size_t(column)].numeric() : source_->numericColumn(column);
}

ValueType FormattedRows::valueType(int column) const
{
    if (!formats(column)) return source_->valueType(column);
    // Any formatted column that isn't a date is reported as a number.
    return formats_[size_t(column)].kind == DisplayFormat::Date ? ValueType::Date : ValueType::Number;
}

ValueType FormattedRows::valueTypeOfAll(int column)
{
    return formats(column) ? valueType(column) : source_->valueTypeOfAll(column);
}

std::string FormattedRows::valueFormat(int column) const
{
    return formats(column) ? spreadsheetFormat(formats_[size_t(column)]) : source_->valueFormat(column);
}

bool FormattedRows::formattedColumn(int column) const { return formats(column) || source_->formattedColumn(column); }

void FormattedRows::formatInPlace(const std::vector<int>& columns, std::vector<std::string>& texts) const
{
    for (size_t i = 0; i < columns.size() && i < texts.size(); ++i)
        if (formats(columns[i])) texts[i] = formatValue(texts[i], formats_[size_t(columns[i])]).toStdString();
}

bool FormattedRows::readRow(const std::vector<int>& columns, std::vector<std::string>& out)
{
    if (!source_->readRow(columns, out)) return false;
    // The raw texts are kept before formatting, so that readValues can answer for this same row.
    lastColumns_ = columns;
    lastValues_ = out;
    formatInPlace(columns, out);
    return true;
}

void FormattedRows::readValues(const std::vector<int>& columns, std::vector<std::string>& out)
{
    // The source's own values for a column it formats itself; the texts read for ours.
    source_->readValues(columns, out);
    out.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!formats(columns[i])) continue;
        const auto it = std::find(lastColumns_.begin(), lastColumns_.end(), columns[i]);
        // A formatted column left out of the last readRow gives an empty string. For example,
        // readRow of {2} and then readValues of {2, 5}, both formatted, gives the raw value for 2
        // and "" for 5.
        out[i] = it == lastColumns_.end() ? std::string() : lastValues_.at(size_t(it - lastColumns_.begin()));
    }
}

void FormattedRows::readAt(int row, const std::vector<int>& columns, std::vector<std::string>& out)
{
    source_->readAt(row, columns, out);
    formatInPlace(columns, out);
}

void FormattedRows::readValuesAt(int row, const std::vector<int>& columns, std::vector<std::string>& out)
{
    source_->readValuesAt(row, columns, out);
    out.resize(columns.size());
    std::vector<int> ours;
    for (int c : columns)
        if (formats(c) && (row < 0 || size_t(row) >= wholeValues_[size_t(c)].size())) ours.push_back(c);
    std::vector<std::string> texts;
    if (!ours.empty()) source_->readAt(row, ours, texts);
    for (size_t i = 0, o = 0; i < columns.size(); ++i) {
        const int c = columns[i];
        if (!formats(c)) continue;
        const auto& whole = wholeValues_[size_t(c)];
        // o steps through texts in the order ours was built, so each column read again takes the
        // next text.
        out[i] = row >= 0 && size_t(row) < whole.size() ? whole[size_t(row)] : texts.at(o++);
    }
}

bool FormattedRows::readColumn(int column, std::vector<std::string>& out)
{
    if (!source_->readColumn(column, out)) return false;
    if (formats(column)) {
        // The grid asks for a formatted column's values right after its texts (a sort, an export).
        wholeValues_[size_t(column)] = out;
        // The cache keeps the raw values; only the texts handed back in out are formatted.
        for (std::string& t : out) t = formatValue(t, formats_[size_t(column)]).toStdString();
    }
    return true;
}

bool FormattedRows::readColumns(const std::vector<int>& columns,
                                const std::function<void(const std::vector<std::string_view>&)>& row)
{
    std::vector<size_t> ours;   // positions in `columns` of formatted columns
    for (size_t i = 0; i < columns.size(); ++i)
        if (formats(columns[i])) ours.push_back(i);
    if (ours.empty()) return source_->readColumns(columns, row);
    // As readColumn: the values are kept for readValuesAt, the texts handed out formatted.
    std::vector<std::vector<std::string>> values(ours.size());
    std::vector<std::string> texts(ours.size());
    std::vector<std::string_view> shown;
    const bool whole = source_->readColumns(columns, [&](const std::vector<std::string_view>& r) {
        shown.assign(r.begin(), r.end());
        for (size_t k = 0; k < ours.size(); ++k) {
            const size_t i = ours[k];
            values[k].emplace_back(r[i]);
            texts[k] = formatValue(r[i], formats_[size_t(columns[i])]).toStdString();
            // shown[i] views texts[k], which stays unchanged until the next row, after row(shown)
            // has returned.
            shown[i] = texts[k];
        }
        row(shown);
    });
    // The cache is replaced only when the source reports a complete read; otherwise the earlier
    // cache stays.
    if (whole)
        for (size_t k = 0; k < ours.size(); ++k) wholeValues_[size_t(columns[ours[k]])] = std::move(values[k]);
    return whole;
}

} // namespace korvan::toolkit
