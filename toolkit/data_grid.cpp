/*
 * Keeps a table of texts read from a RowSource and shows it as a filterable, sortable Qt grid.
 * DataGridModel stores each used source column as one byte buffer with row end offsets. It fills
 * them in one of two ways: all at once from a sequential source, or, when the source knows its row
 * count, lazily (rows in view through a small row cache, whole columns once a filter, sort or
 * export needs them). Filtering matches every non-empty column filter as a case-folded substring.
 * Sorting builds per-column ranks and orders rows by a counting pass; in grid mode rows are
 * instead fetched in batches as the view asks for more. DataGrid puts a row of line edits over the
 * header sections, a hint label over that row and a filter description box under DataGridView, and
 * it keeps the model's current row, the selection and the source's cursor in step.
 */
#include "toolkit/data_grid.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "store/error.h"
#include "store/path.h"

namespace korvan::toolkit {

// ---- DataGridModel ---------------------------------------------------------------------------------

// The texts of one source column for every row read, in one buffer; and, made on the first filter
// that looks at the column, their case-folded forms.
struct DataGridModel::Texts {
    // Every row's text is stored back to back here, with no separators; `ends` alone tells where
    // each row stops.
    std::string bytes;
    std::vector<uint32_t> ends;          // row r is bytes[ends[r-1] .. ends[r])
    QString folded;
    // The folded text is in UTF-16 units, so its offsets differ from those in `ends` whenever a
    // row holds non-ASCII text.
    std::vector<uint32_t> foldedEnds;    // made for the first foldedEnds.size() rows

    // Rows are appended in source-row order, so the index of an entry in `ends` is the source row.
    void append(std::string_view s)
    {
        bytes += s;
        ends.push_back(uint32_t(bytes.size()));
    }
    // Row 0 starts at offset 0 and row r at the end of row r-1. For example, after append("ab"),
    // append("") and append("xyz"), bytes is "abxyz" and ends is {2,2,5}. Then at(1) is
    // substr(2,0), the empty string, and at(2) is substr(2,3), "xyz".
    std::string_view at(int r) const
    {
        const uint32_t b = r == 0 ? 0 : ends[size_t(r - 1)];
        return std::string_view(bytes).substr(b, ends[size_t(r)] - b);
    }
    // Folds rows in order and only up to the row asked for, so a filter scan that stops early
    // never folds the rest. The folded rows stay cached for later filters on the same column.
    QStringView foldedAt(int r)
    {
        // The first call reserves room for about as many characters as there are bytes, which is
        // exact for ASCII and enough for most other text.
        if (foldedEnds.empty()) {
            folded.reserve(qsizetype(bytes.size()) + 16);
            foldedEnds.reserve(ends.size());
        }
        while (foldedEnds.size() <= size_t(r)) {
            const std::string_view s = at(int(foldedEnds.size()));
            // For pure ASCII, lowering A–Z gives the same result as toCaseFolded and avoids
            // decoding the UTF-8.
            if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                // ASCII folds to its lower case, a character at a time.
                const qsizetype from = folded.size();
                folded.resize(from + qsizetype(s.size()));
                QChar* d = folded.data() + from;
                for (char c : s) *d++ = QChar(char16_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
            } else {
                // Any other text is decoded from UTF-8 and folded by Qt, so for example "ÃO"
                // becomes "ão". The row's length may change in the process.
                folded += QString::fromUtf8(s.data(), qsizetype(s.size())).toCaseFolded();
            }
            foldedEnds.push_back(uint32_t(folded.size()));
        }
        // Uses the same start and end scheme as at(), applied to the folded offsets.
        const uint32_t b = r == 0 ? 0 : foldedEnds[size_t(r - 1)];
        return QStringView(folded).mid(b, foldedEnds[size_t(r)] - b);
    }
};

// A column's rows in the order of its values: numbers and dates by value, blank (or unreadable)
// values before every other; texts by their case-folded UTF-8 bytes (the order of their code
// points). Sorted once as (key, row) pairs, equal values given one rank.
struct DataGridModel::Ranks {
    // A cached ranking is reused only while both this type and the number of rows read still match
    // the request.
    ValueType type = ValueType::Text;
    int rows = -1;                 // the source rows ranked (read_ then)
    std::vector<uint32_t> rank;    // by source row, from 0
    uint32_t classes = 0;          // distinct ranks
};

namespace {

// Builds a QString from a string_view that need not be null-terminated.
QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

DataGridModel::DataGridModel(QObject* parent) : QAbstractTableModel(parent) {}
DataGridModel::~DataGridModel() = default;

// Resolves the field to a source column at once; -1 means no such field. filters_ and filterTexts_
// grow with the columns and must stay the same length. With a source already set, every addition
// rereads all rows inside a model reset.
int DataGridModel::addColumn(const QString& caption, const std::string& field, int width)
{
    columns_.push_back({caption, field, width, source_ ? source_->columnIndex(field) : -1});
    filters_.emplace_back();
    filterTexts_.emplace_back();
    if (source_) {
        beginResetModel();
        reload();
        endResetModel();
    }
    return int(columns_.size()) - 1;
}

// Rereading with no columns leaves only the kept extra fields to read.
void DataGridModel::clearColumns()
{
    beginResetModel();
    columns_.clear();
    filters_.clear();
    filterTexts_.clear();
    if (source_) reload();
    endResetModel();
}

// Registers a field to be read with the shown columns, so that text() finds it without a separate
// pass over the source.
void DataGridModel::keepField(const std::string& field)
{
    extraFields_.push_back(field);
    if (source_) {
        beginResetModel();
        reload();
        endResetModel();
    }
}

// The old sort order refers to the old rows, so it is dropped. reload() then puts the current row
// on the first row, or on -1 when there are no rows.
void DataGridModel::setSource(std::unique_ptr<RowSource> source)
{
    beginResetModel();
    source_ = std::move(source);
    for (Column& c : columns_) c.source = source_ ? source_->columnIndex(c.field) : -1;
    order_.clear();
    current_ = -1;
    reload();
    endResetModel();
}

// In grid mode rows are read in batches as the view scrolls. Leaving it reads the rest of the
// source, so that filters and sorts see every row. The current source row is searched for in the
// new rows: if source row 10 now sits at position 5, the current row becomes 5; if it is gone, it
// becomes 0, or -1 when nothing is left.
void DataGridModel::setGridMode(bool on)
{
    if (on == gridMode_) return;
    beginResetModel();
    gridMode_ = on;
    order_.clear();
    if (source_) {
        const int keep = sourceRow(current_);
        if (!on) readSourceRows(INT_MAX);
        refilter(false);
        const auto it = std::find(rows_.begin(), rows_.end(), keep);
        current_ = it == rows_.end() ? (rows_.empty() ? -1 : 0) : int(it - rows_.begin());
        syncCursor();
    }
    endResetModel();
}

// Drops every cache, then decides how the rows will be read. A source that reports a row count
// (rowsKnown >= 0) is lazy: nothing is read now. Any other source is rewound and read in sequence.
void DataGridModel::reload()
{
    texts_.clear();
    wanted_.clear();
    values_.clear();
    valuesWanted_.clear();
    ranks_.clear();
    rowCache_.clear();
    rows_.clear();
    read_ = 0;
    scanned_ = 0;
    // Only a non-lazy source clears this below. For a lazy one it stays true, so fetchMatches
    // never asks for more rows.
    sourceEnd_ = true;
    lazy_ = false;
    if (!source_) {
        current_ = -1;
        return;
    }
    texts_.resize(size_t(source_->columnCount()));
    values_.resize(size_t(source_->columnCount()));
    ranks_.resize(size_t(source_->columnCount()));
    const int known = source_->rowsKnown();
    lazy_ = known >= 0;
    // A column is wanted once even when several grid columns or kept fields name it; -1 (no field)
    // is skipped. Formatted columns also keep their raw values for sorting and export.
    auto want = [&](int c) {
        if (c < 0 || std::find(wanted_.begin(), wanted_.end(), c) != wanted_.end()) return;
        wanted_.push_back(c);
        const bool formatted = source_->formattedColumn(c);
        if (formatted) valuesWanted_.push_back(c);
        if (lazy_) return;   // read when shown, or whole when a filter or sort needs it
        texts_[size_t(c)] = std::make_unique<Texts>();
        if (formatted) values_[size_t(c)] = std::make_unique<Texts>();
    };
    for (const Column& c : columns_) want(c.source);
    for (const std::string& f : extraFields_) want(source_->columnIndex(f));
    if (lazy_) {
        // Every row counts as read, though no text is; the texts arrive through ensureColumn and
        // sourceText.
        read_ = known;
    } else {
        sourceEnd_ = false;
        source_->rewind();
        // In grid mode the rows are read by the refilter below, one batch of matches at a time.
        if (!gridMode_) readSourceRows(INT_MAX);
    }
    refilter(false);
    current_ = rows_.empty() ? -1 : 0;
    syncCursor();
}

// Reads up to `count` more rows in source order and appends each wanted column's text. The texts
// come in wanted_ order, so row[i] belongs to wanted_[i]. Returns whether any row was read, which
// is what lets fetchMatches stop at the source's end.
bool DataGridModel::readSourceRows(int count)
{
    if (lazy_) return false;   // every row is there already
    std::vector<std::string> row, values;
    int n = 0;
    while (n < count && !sourceEnd_) {
        if (!source_->readRow(wanted_, row)) {
            sourceEnd_ = true;
            break;
        }
        for (size_t i = 0; i < wanted_.size(); ++i) texts_[size_t(wanted_[i])]->append(row[i]);
        if (!valuesWanted_.empty()) {
            source_->readValues(valuesWanted_, values);
            for (size_t i = 0; i < valuesWanted_.size(); ++i) values_[size_t(valuesWanted_[i])]->append(values.at(i));
        }
        ++read_;
        ++n;
    }
    return n > 0;
}

// Although const, this fills the column's cache on first use.
const DataGridModel::Texts& DataGridModel::texts(int sourceColumn) const
{
    ensureColumn(sourceColumn);
    return *texts_.at(size_t(sourceColumn));
}

void DataGridModel::ensureColumn(int sourceColumn) const
{
    // Already read, no field, or non-lazy: nothing to do. For a non-lazy source every wanted
    // column was filled while reading.
    if (!lazy_ || sourceColumn < 0 || texts_.at(size_t(sourceColumn))) return;
    // A column the grid shows: every column it shows read in the same pass (the rows a filter
    // or a sort brings into view are anywhere in the source), unless the source gives any row
    // by itself (then the rows shown are read as they are shown).
    if (!source_->rowsByPosition() && std::find(wanted_.begin(), wanted_.end(), sourceColumn) != wanted_.end()) {
        ensureWanted();
        if (texts_[size_t(sourceColumn)]) return;
    }
    // A column that is not shown, or any column of a source that serves rows by position, is read
    // on its own.
    readWholeColumn(sourceColumn);
}

// Reads every shown column still missing, in a single pass when the source can do that, otherwise
// one column at a time.
void DataGridModel::ensureWanted() const
{
    if (!lazy_) return;
    std::vector<int> missing;
    for (int c : wanted_)
        if (!texts_[size_t(c)]) missing.push_back(c);
    if (missing.empty() || readInOnePass(missing)) return;
    for (int c : missing) readWholeColumn(c);
}

// Collects into temporary buffers and stores them only when the source finished the pass. A pass
// that fails leaves the caches as they were, and the caller falls back to other reads.
bool DataGridModel::readInOnePass(const std::vector<int>& columns) const
{
    std::vector<std::unique_ptr<Texts>> got;
    for (size_t i = 0; i < columns.size(); ++i) {
        got.push_back(std::make_unique<Texts>());
        got.back()->ends.reserve(size_t(read_));
    }
    int n = 0;
    const bool whole = source_->readColumns(columns, [&](const std::vector<std::string_view>& row) {
        if (n >= read_) return;   // rows added since the count: not shown
        for (size_t i = 0; i < got.size(); ++i) got[i]->append(row[i]);
        // For example, if the first 1024 rows hold 20480 bytes and read_ is 100000, the buffer
        // reserves 20480/1024·100000·1.1 + 64, which is 2200064 bytes.
        if (++n == 1024)   // room for every row, judged on the first ones (no buffer copied as it grows)
            for (auto& t : got) t->bytes.reserve(size_t(double(t->bytes.size()) / n * read_ * 1.1) + 64);
    });
    if (!whole) return false;
    // Padding to read_ rows keeps at() valid for every row the model counts.
    for (; n < read_; ++n)   // rows gone since the count: shown empty
        for (auto& t : got) t->append(std::string());
    for (size_t i = 0; i < columns.size(); ++i) texts_[size_t(columns[i])] = std::move(got[i]);
    return true;
}

// Tries three ways in turn: the one-pass read, the source's whole-column read (cut or padded to
// read_ rows), and finally one readAt per row.
void DataGridModel::readWholeColumn(int sourceColumn) const
{
    if (!lazy_ || sourceColumn < 0 || texts_.at(size_t(sourceColumn))) return;
    if (readInOnePass({sourceColumn})) return;
    auto t = std::make_unique<Texts>();
    t->ends.reserve(size_t(read_));
    std::vector<std::string> whole;
    if (source_->readColumn(sourceColumn, whole)) {
        whole.resize(size_t(read_));
        size_t bytes = 0;
        for (const std::string& w : whole) bytes += w.size();
        t->bytes.reserve(bytes);
        for (const std::string& w : whole) t->append(w);
    } else {
        const std::vector<int> cols{sourceColumn};
        std::vector<std::string> one;
        for (int r = 0; r < read_; ++r) {
            source_->readAt(r, cols, one);
            t->append(one[0]);
        }
    }
    texts_[size_t(sourceColumn)] = std::move(t);
}

// Raw values are fetched only for lazy formatted columns, one row at a time. A non-lazy source
// reads them alongside the texts.
void DataGridModel::ensureValues(int sourceColumn) const
{
    if (!lazy_ || sourceColumn < 0 || values_.at(size_t(sourceColumn)) || !source_->formattedColumn(sourceColumn)) return;
    auto t = std::make_unique<Texts>();
    t->ends.reserve(size_t(read_));
    const std::vector<int> cols{sourceColumn};
    std::vector<std::string> one;
    for (int r = 0; r < read_; ++r) {
        source_->readValuesAt(r, cols, one);
        t->append(one[0]);
    }
    values_[size_t(sourceColumn)] = std::move(t);
}

// Reads each filtered column before the scan, so the scan does not trigger a column read partway
// through.
void DataGridModel::ensureFilteredColumns() const
{
    if (!lazy_) return;
    for (size_t c = 0; c < columns_.size(); ++c)
        if (!filters_[c].isEmpty()) ensureColumn(columns_[c].source);
}

// Returns a view into the model's own buffers. With the row cache this stays valid only until the
// next call that may clear the cache, so callers copy it at once.
std::string_view DataGridModel::sourceText(int sourceRow, int sourceColumn) const
{
    if (!lazy_ || texts_[size_t(sourceColumn)]) return texts(sourceColumn).at(sourceRow);
    // A row far past those the source gives at hand (the end of a long list, say): the columns
    // shown read whole, in one pass, rather than every row before it.
    if (sourceRow >= source_->rowsAtHand() + kFarAhead &&
        std::find(wanted_.begin(), wanted_.end(), sourceColumn) != wanted_.end()) {
        ensureWanted();
        if (texts_[size_t(sourceColumn)]) return texts_[size_t(sourceColumn)]->at(sourceRow);
    }
    // A row in view: its texts of every column in use, read once while it is shown.
    auto it = rowCache_.find(sourceRow);
    if (it == rowCache_.end()) {
        if (rowCache_.size() >= 4096) rowCache_.clear();
        std::vector<std::string> texts;
        source_->readAt(sourceRow, wanted_, texts);
        it = rowCache_.emplace(sourceRow, std::move(texts)).first;
    }
    const auto w = std::find(wanted_.begin(), wanted_.end(), sourceColumn);
    return it->second.at(size_t(w - wanted_.begin()));
}

// Every non-empty column filter must match (a logical AND); an empty filter imposes nothing. A
// filtered column with no source field lets no row through. For example, the filter "SÃO" is
// stored folded as "são" and matches "São Paulo".
bool DataGridModel::passes(int row) const
{
    for (size_t c = 0; c < columns_.size(); ++c) {
        const QString& f = filters_[c];
        if (f.isEmpty()) continue;
        const int src = columns_[c].source;
        if (src < 0) return false;
        ensureColumn(src);
        if (!texts_[size_t(src)]->foldedAt(row).contains(f)) return false;
    }
    return true;
}

void DataGridModel::refilter(bool narrowing)
{
    ensureFilteredColumns();
    // Grid mode restarts the scan from the first source row and shows only the first batch of
    // matches.
    if (gridMode_) {
        rows_.clear();
        scanned_ = 0;
        fetchMatches(kFetchBatch);
        return;
    }
    std::vector<int> out;
    // When narrowing, only rows that already passed need testing, and rows_ is already in the
    // sorted order.
    if (narrowing) {
        for (int r : rows_)
            if (passes(r)) out.push_back(r);
    } else if (order_.empty()) {
        // Unsorted rows are kept in reading order; sorted ones in order_ order.
        for (int r = 0; r < read_; ++r)
            if (passes(r)) out.push_back(r);
    } else {
        for (int r : order_)
            if (passes(r)) out.push_back(r);
    }
    rows_ = std::move(out);
}

// Scans onward from scanned_. Whenever it catches up with read_, it reads another batch from the
// source. It stops after `wanted` matches or at the source's end.
void DataGridModel::fetchMatches(int wanted)
{
    int found = 0;
    while (found < wanted) {
        if (scanned_ == read_ && (sourceEnd_ || !readSourceRows(kFetchBatch))) break;
        if (passes(scanned_)) {
            rows_.push_back(scanned_);
            ++found;
        }
        ++scanned_;
    }
}

// Does nothing outside grid mode, where canFetchMore is false because every row is already read.
void DataGridModel::readAll()
{
    if (canFetchMore({})) appendMatches(INT_MAX);
}

// fetchMatches appends to rows_, so the rows already shown are set aside in order to collect only
// the new ones. The view then gets their exact range: with 100 rows and 50 added, rows 100 to 149
// are inserted.
void DataGridModel::appendMatches(int wanted)
{
    const int before = int(rows_.size());
    std::vector<int> kept = std::move(rows_);
    rows_.clear();
    fetchMatches(wanted);
    std::vector<int> added = std::move(rows_);
    rows_ = std::move(kept);
    if (!added.empty()) {
        beginInsertRows({}, before, before + int(added.size()) - 1);
        rows_.insert(rows_.end(), added.begin(), added.end());
        endInsertRows();
    }
    syncCursor();
}

bool DataGridModel::canFetchMore(const QModelIndex& parent) const
{
    // Only the top level of the table can fetch more, and only in grid mode while rows remain
    // unscanned or unread.
    return !parent.isValid() && gridMode_ && source_ && (scanned_ < read_ || !sourceEnd_);
}

void DataGridModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent)) appendMatches(kFetchBatch);
}

// Filters are compared in folded form. Typing "abc" where "ABC" was only updates the stored text
// and does no refilter. A change from "sa" to "sao" narrows. A change from "sao" back to "" does
// not, because "" does not contain "sao", so every row is scanned again.
void DataGridModel::setFilter(int column, const QString& text)
{
    if (column < 0 || size_t(column) >= columns_.size()) return;
    const QString folded = text.toCaseFolded();
    if (filters_[size_t(column)] == folded) {
        filterTexts_[size_t(column)] = text;
        return;
    }
    // A longer text containing the old one can only narrow the rows already passing.
    const bool narrowing = folded.contains(filters_[size_t(column)]);
    filters_[size_t(column)] = folded;
    filterTexts_[size_t(column)] = text;
    // Without a source the filter is only stored, and it applies at the next reload.
    if (!source_) return;
    const int keep = sourceRow(current_);
    beginResetModel();
    refilter(narrowing);
    const auto it = std::find(rows_.begin(), rows_.end(), keep);
    current_ = it == rows_.end() ? (rows_.empty() ? -1 : 0) : int(it - rows_.begin());
    syncCursor();
    endResetModel();
}

// Gives back the text as typed, not its folded form.
QString DataGridModel::filter(int column) const
{
    return column >= 0 && size_t(column) < filterTexts_.size() ? filterTexts_[size_t(column)] : QString();
}

void DataGridModel::clearFilters()
{
    // Each column is reset separately, so every column with a filter causes its own refilter.
    for (size_t c = 0; c < columns_.size(); ++c) setFilter(int(c), {});
}

// Joins the filtered columns, for example: Nome contém "sa" e Cidade contém "rio".
QString DataGridModel::filterDescription() const
{
    QStringList parts;
    for (size_t c = 0; c < columns_.size(); ++c)
        if (!filterTexts_[c].isEmpty())
            parts << QStringLiteral("%1 contém \"%2\"").arg(columns_[c].caption, filterTexts_[c]);
    return parts.join(QStringLiteral(" e "));
}

int DataGridModel::sourceRow(int row) const
{
    // Any row outside the rows shown maps to -1.
    return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)] : -1;
}

// Reads any field of the source, shown or not, at the given row. A field the source does not have
// throws StoreError.
std::string DataGridModel::text(int row, const std::string& field)
{
    const int src = source_ ? source_->columnIndex(field) : -1;
    if (src < 0) throw store::StoreError("Campo '" + field + "' não encontrado");
    // Lazy sources serve the field from the row cache when it is shown, and otherwise read it
    // straight for that row.
    if (lazy_) {
        const int s = sourceRow(row);
        if (s < 0) return {};
        if (std::find(wanted_.begin(), wanted_.end(), src) != wanted_.end()) return std::string(sourceText(s, src));
        std::vector<std::string> one;
        source_->readAt(s, {src}, one);
        return one.at(0);
    }
    if (!texts_[size_t(src)]) {
        // A field not read so far: read it for the rows already read (the source then stands
        // where it stood, after the last row read).
        texts_[size_t(src)] = std::make_unique<Texts>();
        source_->rewind();
        std::vector<std::string> one;
        const std::vector<int> cols{src};
        for (int r = 0; r < read_ && source_->readRow(cols, one); ++r) texts_[size_t(src)]->append(one[0]);
        // From here on, later batches read the field together with the others, so its texts stay
        // one per row.
        wanted_.push_back(src);
        // Rewinding moved the source's cursor, so the current row is set on it again.
        syncCursor();
    }
    const int s = sourceRow(row);
    return s < 0 ? std::string() : std::string(texts(src).at(s));
}

std::string DataGridModel::cellText(int row, int column) const
{
    const int s = sourceRow(row);
    if (s < 0 || column < 0 || size_t(column) >= columns_.size()) return {};
    const int src = columns_[size_t(column)].source;
    return src < 0 ? std::string() : std::string(sourceText(s, src));
}

// For formatted columns, gives the stored value rather than the shown text (export uses it); for
// other columns, gives the text.
std::string DataGridModel::cellValue(int row, int column) const
{
    const int s = sourceRow(row);
    if (s < 0 || column < 0 || size_t(column) >= columns_.size()) return {};
    const int src = columns_[size_t(column)].source;
    if (src < 0) return {};
    if (lazy_ && !values_[size_t(src)] && source_->formattedColumn(src)) {
        std::vector<std::string> one;
        source_->readValuesAt(s, {src}, one);
        return one.at(0);
    }
    if (values_[size_t(src)]) return std::string(values_[size_t(src)]->at(s));
    return std::string(sourceText(s, src));
}

ValueType DataGridModel::valueType(int column) const
{
    const int src = columns_[size_t(column)].source;
    if (!source_ || src < 0) return ValueType::Text;
    // A lazy source judges the whole column, since its rows have not all been read.
    return lazy_ ? source_->valueTypeOfAll(src) : source_->valueType(src);
}

void DataGridModel::setCurrentRow(int row)
{
    // Any row outside the rows shown clears the current row, and the source's cursor is left where
    // it was.
    current_ = row >= 0 && size_t(row) < rows_.size() ? row : -1;
    syncCursor();
}

void DataGridModel::syncCursor()
{
    // Moves the source's record cursor to the current row's source row; with no current row the
    // source is not touched.
    if (source_ && current_ >= 0) source_->setCurrent(rows_[size_t(current_)]);
}

// An invalid colour leaves the row's background to the view (data returns no value for it).
void DataGridModel::setRowColors(const QColor& even, const QColor& odd)
{
    even_ = even;
    odd_ = odd;
    if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

// The tint is asked with the source row, so it follows a record through sorts and filters. A valid
// colour overrides the alternating colours.
void DataGridModel::setRowTint(std::function<QColor(int sourceRow)> tint)
{
    tint_ = std::move(tint);
    if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

// Reads every remaining match and every column and value first, so the export is complete. The
// text and value closures call back into this model, so they are valid only while the model lives
// and its rows stay unchanged.
ExportTable DataGridModel::exportTable(const std::string& title)
{
    readAll();
    ensureWanted();   // every column, in one pass
    for (const Column& c : columns_) {
        ensureColumn(c.source);
        ensureValues(c.source);
    }
    ExportTable t;
    t.title = title;
    for (size_t c = 0; c < columns_.size(); ++c) {
        const Column& col = columns_[c];
        t.columns.push_back({col.caption.toStdString(), col.width, valueType(int(c)),
                             source_ && col.source >= 0 ? source_->valueFormat(col.source) : std::string()});
    }
    t.rowCount = int(rows_.size());
    t.text = [this](int row, int column) { return cellText(row, column); };
    t.value = [this](int row, int column) { return cellValue(row, column); };
    return t;
}

int DataGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int DataGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant DataGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    switch (role) {
    // Cells show the stored text converted from UTF-8.
    case Qt::DisplayRole: return fromUtf8(cellText(index.row(), index.column()));
    case Qt::TextAlignmentRole: {
        const int src = columns_[size_t(index.column())].source;
        const bool numeric = source_ && src >= 0 && source_->numericColumn(src);
        return int((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    case Qt::BackgroundRole: {
        if (tint_)
            if (const QColor t = tint_(sourceRow(index.row())); t.isValid()) return t;
        // The alternating colours go by the row's position on screen, not by its source row, so
        // they stay alternating after sorts and filters.
        const QColor& c = index.row() % 2 ? odd_ : even_;
        return c.isValid() ? QVariant(c) : QVariant();
    }
    default: return {};
    }
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && size_t(section) < columns_.size())
        return columns_[size_t(section)].caption;
    return {};
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

namespace {

// Eight bytes of a text from `from` as a big-endian number (missing bytes zero): numbers in the
// order of the texts, as far as those bytes go.
uint64_t prefixKey(std::string_view s, size_t from)
{
    // Missing bytes are zero, so a shorter text sorts before a longer one that shares its bytes.
    // For example, "ab" from 0 gives 0x6162000000000000. A text ending there ties with one
    // continuing in zero bytes, and sortByText settles that tie by length.
    uint64_t k = 0;
    for (size_t i = from; i < from + 8; ++i) k = (k << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return k;
}

// A row and eight bytes of its text (prefixKey at the depth being sorted).
struct TextKey {
    uint64_t window;
    uint32_t row;
};

// keys[0, n) by window: least-significant-digit passes over its bytes, a pass skipped where every
// key has the same byte.
void radixByWindow(TextKey* keys, size_t n, std::vector<TextKey>& scratch)
{
    // Counts all eight byte positions in one pass; digit 0 is the least significant byte.
    size_t counts[8][256] = {};
    for (size_t i = 0; i < n; ++i)
        for (int d = 0; d < 8; ++d) ++counts[d][(keys[i].window >> (8 * d)) & 0xFF];
    scratch.resize(std::max(scratch.size(), n));
    TextKey* from = keys;
    TextKey* to = scratch.data();
    for (int d = 0; d < 8; ++d) {
        size_t* c = counts[d];
        // If the first key's byte holds all n keys, every key has the same byte there, and the
        // pass would not move anything.
        if (c[(keys[0].window >> (8 * d)) & 0xFF] == n) continue;
        size_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            const size_t k = c[b];
            c[b] = sum;
            sum += k;
        }
        // The counting passes are stable, which a least-significant-digit radix sort needs for
        // later passes to keep the order of earlier ones.
        for (size_t i = 0; i < n; ++i) to[c[(from[i].window >> (8 * d)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    // After an odd number of passes the result sits in the scratch buffer, so it is copied back.
    if (from != keys) std::copy(from, from + n, keys);
}

// keys[0, n), whose windows hold bytes [depth, depth + 8) of their texts, put in the order of the
// texts (byte order; equal texts in any order): sorted by window, then each run of equal windows
// by the next eight bytes, and so on; short runs by comparison.
template <class Text>
void sortByText(TextKey* keys, size_t n, size_t depth, const Text& text, std::vector<TextKey>& scratch)
{
    // Fewer than 64 keys are sorted by comparison. Equal windows are decided by the rest of the
    // text from this depth.
    if (n < 2) return;
    if (n < 64) {
        std::sort(keys, keys + n, [&](const TextKey& a, const TextKey& b) {
            if (a.window != b.window) return a.window < b.window;
            const std::string_view ta = text(a.row), tb = text(b.row);
            return ta.substr(std::min(depth, ta.size())) < tb.substr(std::min(depth, tb.size()));
        });
        return;
    }
    radixByWindow(keys, n, scratch);
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && keys[j].window == keys[i].window) ++j;
        if (j - i > 1) {
            // Texts ending within these eight bytes come first, shorter first (each is the start of
            // the longer ones); the rest by their next eight bytes.
            TextKey* run = keys + i;
            // Texts no longer than depth + 8 end inside this window, so they are whole and sort by
            // length alone. The others get the next eight bytes as their window and are sorted
            // again, one level deeper.
            TextKey* longer = std::partition(run, keys + j, [&](const TextKey& k) { return text(k.row).size() <= depth + 8; });
            std::sort(run, longer, [&](const TextKey& a, const TextKey& b) { return text(a.row).size() < text(b.row).size(); });
            for (TextKey* k = longer; k != keys + j; ++k) k->window = prefixKey(text(k->row), depth + 8);
            sortByText(longer, size_t(keys + j - longer), depth + 8, text, scratch);
        }
        i = j;
    }
}

} // namespace

// Ranks are cached per source column and are rebuilt only when more rows were read or the column
// is ranked as another type.
const DataGridModel::Ranks& DataGridModel::ranks(int src, ValueType type)
{
    std::unique_ptr<Ranks>& slot = ranks_.at(size_t(src));
    if (slot && slot->rows == read_ && slot->type == type) return *slot;
    auto out = std::make_unique<Ranks>();
    out->type = type;
    out->rows = read_;
    const size_t n = size_t(read_);
    out->rank.assign(n, 0);
    ensureColumn(src);
    ensureValues(src);
    // Folding first makes "Rio" and "rio" the same text, so they get one rank. The folded UTF-8
    // compared byte by byte orders texts by code point.
    if (type == ValueType::Text) {
        // Case-folded texts in one buffer: plain byte comparisons.
        const Texts& t = *texts_[size_t(src)];
        std::string folded;
        std::vector<uint32_t> ends;
        folded.reserve(t.bytes.size());
        ends.reserve(n);
        for (size_t r = 0; r < n; ++r) {
            const std::string_view v = t.at(int(r));
            if (std::all_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                for (char c : v) folded += c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
            } else {
                folded += fromUtf8(v).toCaseFolded().toStdString();
            }
            ends.push_back(uint32_t(folded.size()));
        }
        auto text = [&](uint32_t r) {
            const uint32_t b = r == 0 ? 0 : ends[r - 1];
            return std::string_view(folded).substr(b, ends[r] - b);
        };
        std::vector<TextKey> keys(n), scratch;
        for (size_t r = 0; r < n; ++r) keys[r] = {prefixKey(text(uint32_t(r)), 0), uint32_t(r)};
        sortByText(keys.data(), n, 0, text, scratch);
        uint32_t rank = 0;
        for (size_t i = 0; i < n; ++i) {
            // Equal folded texts end up next to each other, so the rank rises only where the text
            // changes.
            if (i > 0 && text(keys[i - 1].row) != text(keys[i].row)) ++rank;
            out->rank[keys[i].row] = rank;
        }
        out->classes = n ? rank + 1 : 0;
    } else {
        // Formatted columns are ranked by their raw values, others by their texts.
        const Texts& values = values_[size_t(src)] ? *values_[size_t(src)] : *texts_[size_t(src)];
        struct Key {
            bool value;      // false: blank or unreadable, before every value
            double number;
            uint32_t row;
        };
        std::vector<Key> keys(n);
        std::string v;
        for (size_t r = 0; r < n; ++r) {
            v.assign(values.at(int(r)));
            std::optional<double> k;
            if (type == ValueType::Number) k = numberFromText(v);
            else if (const auto d = dateFromText(v)) k = d->key();
            // A value that reads as NaN is ranked as blank, since NaN compares with nothing.
            if (k && std::isnan(*k)) k.reset();
            keys[r] = {k.has_value(), k.value_or(0), uint32_t(r)};
        }
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            if (a.value != b.value) return !a.value;
            return a.value && a.number < b.number;
        });
        // For example, values "", "5", "2", "5" sort as blank, 2, 5, 5. They give row 0 rank 0,
        // row 2 rank 1, and rows 1 and 3 rank 2, so classes is 3.
        uint32_t rank = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i > 0 && (keys[i - 1].value != keys[i].value || (keys[i].value && keys[i - 1].number != keys[i].number)))
                ++rank;
            out->rank[keys[i].row] = rank;
        }
        out->classes = n ? rank + 1 : 0;
    }
    slot = std::move(out);
    return *slot;
}

void DataGridModel::sort(int column, Qt::SortOrder order)
{
    // Grid mode has not read every row, so it does not sort.
    if (gridMode_ || !source_) return;
    beginResetModel();
    const int keep = sourceRow(current_);
    order_.clear();
    // A column with no source field leaves order_ empty, which puts the rows back in reading
    // order.
    const int src = column >= 0 && size_t(column) < columns_.size() ? columns_[size_t(column)].source : -1;
    if (src >= 0) {
        // The rows by rank, each rank's rows in reading order (a stable sort either way): one
        // counting pass over the ranks of the column.
        ensureColumn(src);   // before its type: the pass that reads it judges it as well
        const Ranks& k = ranks(src, valueType(column));
        const bool descending = order != Qt::AscendingOrder;
        std::vector<uint32_t> start(size_t(k.classes) + 1, 0);
        // Descending maps rank r to classes-1-r instead of reversing the result, so rows of equal
        // rank keep reading order. For example, ranks [2,0,2,1] ascending give counts whose prefix
        // sums are [0,1,2,4], and order_ becomes [1,3,0,2].
        for (uint32_t r : k.rank) ++start[(descending ? k.classes - 1 - r : r) + 1];
        for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
        order_.resize(k.rank.size());
        for (size_t row = 0; row < k.rank.size(); ++row) {
            const uint32_t r = k.rank[row];
            order_[start[descending ? k.classes - 1 - r : r]++] = int(row);
        }
    }
    refilter(false);
    const auto it = std::find(rows_.begin(), rows_.end(), keep);
    current_ = it == rows_.end() ? (rows_.empty() ? -1 : 0) : int(it - rows_.begin());
    syncCursor();
    endResetModel();
}

// ---- DataGridView ----------------------------------------------------------------------------------

DataGridView::DataGridView(QWidget* parent) : QTableView(parent)
{
    // Cells are read-only and whole rows are selected. Tab leaves the grid for the next control,
    // and the sort indicator stays hidden until sortBy shows it.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    // The row height is the font's height plus 6; page keys divide the viewport by this height.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    setWordWrap(false);
}

void DataGridView::showEvent(QShowEvent* event)
{
    // Qt brings the current cell into view on show, at whatever size the window had before it
    // was laid out: a grid opens on its first column.
    QTableView::showEvent(event);
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}

namespace {

// Keypad plus and minus move the current row; they are not typed into a filter.
bool isKeypadPlusMinus(const QKeyEvent* e)
{
    return (e->modifiers() & Qt::KeypadModifier) && (e->key() == Qt::Key_Plus || e->key() == Qt::Key_Minus);
}

} // namespace

// Enter never reaches the table view's own handling. Printable keys without Ctrl, Alt or Meta are
// passed on as text (Shift is allowed), and DataGrid types them into the filter row.
void DataGridView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT enterPressed();
        event->accept();
        return;
    }
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable && !isKeypadPlusMinus(event)) {
        Q_EMIT typed(text);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// ---- DataGrid --------------------------------------------------------------------------------------

namespace {

// The filter row's cell: an edit of its own class, so that the Enter-key navigation (which acts
// on the classes it lists) leaves its Enter to the grid.
// The cells are out of the tab chain (Tab goes from the rows to the window's next control); a click,
// typing on the rows or focusFilterRow puts the focus in them.
class FilterEdit : public QLineEdit {
    Q_OBJECT
public:
    // Click focus keeps the edits out of the Tab chain.
    explicit FilterEdit(QWidget* parent) : QLineEdit(parent) { setFocusPolicy(Qt::ClickFocus); }
};

} // namespace

// The filter row is given the height of a default line edit. The hint label covers the whole row
// and fills its background, so it hides the empty edits under it.
DataGrid::DataGrid(QWidget* parent)
    : QWidget(parent), model_(new DataGridModel(this)), view_(new DataGridView(this)), filterRow_(new QWidget(this)),
      hint_(new QLabel(filterRow_)), filterBox_(new QLabel(this)), hintText_(QStringLiteral("Click aqui para definir um Filtro"))
{
    view_->setModel(model_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(filterRow_);
    layout->addWidget(view_, 1);
    layout->addWidget(filterBox_);
    filterRow_->setFixedHeight(QLineEdit().sizeHint().height());
    hint_->setObjectName(QStringLiteral("filterHint"));
    filterBox_->setObjectName(QStringLiteral("filterBox"));
    hint_->setText(hintText_);
    hint_->setStyleSheet(QStringLiteral("color: gray; padding-left: 4px;"));
    hint_->setAutoFillBackground(true);
    hint_->installEventFilter(this);
    filterRow_->installEventFilter(this);
    filterBox_->setFrameShape(QFrame::StyledPanel);
    filterBox_->setContentsMargins(4, 2, 4, 2);
    updateFilterBox();

    QHeaderView* header = view_->horizontalHeader();
    // Any change of section sizes, order, geometry or horizontal scroll moves the edits to stay
    // over their columns.
    connect(header, &QHeaderView::sectionResized, this, &DataGrid::layoutFilterRow);
    connect(header, &QHeaderView::sectionMoved, this, &DataGrid::layoutFilterRow);
    connect(header, &QHeaderView::geometriesChanged, this, &DataGrid::layoutFilterRow);
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &DataGrid::layoutFilterRow);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (gridMode()) return;
        // A-Z on the first click, then each click turns the order round. Judged on the grid's own
        // record: by the time of this signal the header has already turned its indicator.
        const Qt::SortOrder order = sortColumn_ == section && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                                : Qt::AscendingOrder;
        sortBy(section, order);
    });
    view_->installEventFilter(this);
    // A model reset drops the view's selection, so the model's current row is selected again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { setFocusedRow(model_->currentRow()); });
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // syncingFocus_ ignores the changes that setFocusedRow makes itself, so they are
                // not sent back into the model.
                if (syncingFocus_ || !current.isValid()) return;
                focusedColumn_ = current.column();
                if (current.row() != model_->currentRow()) {
                    model_->setCurrentRow(current.row());
                    Q_EMIT focusedRowChanged(current.row());
                }
            });
    connect(view_, &DataGridView::enterPressed, this, [this] {
        Q_EMIT enterPressed();
        Q_EMIT rowActivated();
    });
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        Q_EMIT rowDoubleClicked();
        Q_EMIT rowActivated();
    });
    // Typing on the rows starts a filter on the focused column with the typed character.
    connect(view_, &DataGridView::typed, this, [this](const QString& text) {
        if (QLineEdit* e = filterEdit(focusedColumn_)) {
            e->setFocus();
            e->insert(text);
        }
    });
}

DataGrid::~DataGrid()
{
    // The children are hidden and destroyed after this body: nothing of theirs may call back.
    disconnect(view_->horizontalHeader(), nullptr, this, nullptr);
    disconnect(view_->horizontalScrollBar(), nullptr, this, nullptr);
    view_->removeEventFilter(this);
    for (QLineEdit* e : edits_) e->removeEventFilter(this);
    hint_->removeEventFilter(this);
    filterRow_->removeEventFilter(this);
    edits_.clear();
}

// The edits are rebuilt for each new column so that there is one edit per column.
int DataGrid::addColumn(const QString& caption, const std::string& field, int width)
{
    const int c = model_->addColumn(caption, field, width);
    view_->horizontalHeader()->resizeSection(c, width);
    rebuildFilterRow();
    return c;
}

void DataGrid::clearColumns()
{
    model_->clearColumns();
    focusedColumn_ = 0;
    rebuildFilterRow();
}

void DataGrid::setSource(std::unique_ptr<RowSource> source)
{
    // New rows: no filter and no order of the rows before them. The old rows go first (their
    // source is not asked anything more: its query or table may have changed under it), so the
    // new ones are read once, unfiltered.
    clearSort();
    if (std::any_of(edits_.begin(), edits_.end(), [](QLineEdit* e) { return !e->text().isEmpty(); })) {
        model_->setSource(nullptr);
        for (QLineEdit* e : edits_) {
            // Blocked signals keep each clear from refiltering; the filters are cleared together
            // just after.
            const QSignalBlocker quiet(e);
            e->clear();
        }
        model_->clearFilters();
    }
    model_->setSource(std::move(source));
    for (int c = 0; c < columnCount(); ++c) view_->horizontalHeader()->resizeSection(c, model_->columns()[size_t(c)].width);
    updateFilterBox();
    updateHint();
}

// Filters survive, because the model keeps them across setSource. The sort does not, so it is
// applied again.
void DataGrid::reloadSource(std::unique_ptr<RowSource> source)
{
    const int column = sortColumn_;
    const Qt::SortOrder order = sortOrder_;
    model_->setSource(std::move(source));
    for (int c = 0; c < columnCount(); ++c) view_->horizontalHeader()->resizeSection(c, model_->columns()[size_t(c)].width);
    if (column >= 0 && !gridMode()) sortBy(column, order);
    updateFilterBox();
}

void DataGrid::sortBy(int column, Qt::SortOrder order)
{
    if (gridMode() || column < 0 || column >= columnCount()) return;
    sortColumn_ = column;
    sortOrder_ = order;
    QHeaderView* h = view_->horizontalHeader();
    h->setSortIndicatorShown(true);
    h->setSortIndicator(column, order);
    model_->sort(column, order);
}

// Only the grid's record and indicator are reset. The model's order is dropped by setSource,
// setGridMode or the next sort.
void DataGrid::clearSort()
{
    sortColumn_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    view_->horizontalHeader()->setSortIndicatorShown(false);
}

void DataGrid::setGridMode(bool on)
{
    clearSort();
    model_->setGridMode(on);
}

void DataGrid::setFocusedColumn(int column)
{
    if (column < 0 || column >= columnCount()) return;
    focusedColumn_ = column;
    setFocusedRow(model_->currentRow());
}

// Clamps to the rows shown: with 10 rows, 15 becomes 9 and -1 becomes 0. With no rows the
// selection is cleared and -1 is reported. The signal is emitted even when the row did not change.
void DataGrid::setFocusedRow(int row)
{
    if (row >= rowCount()) row = rowCount() - 1;
    if (row < 0 && rowCount() > 0) row = 0;
    model_->setCurrentRow(row);
    syncingFocus_ = true;
    if (row >= 0) {
        // The row is brought into view; the columns stay where they were (a window that sets its
        // row, before it is laid out or when it is shown, does not scroll its grid sideways).
        QScrollBar* sideways = view_->horizontalScrollBar();
        const int x = sideways->value();
        const QModelIndex index = model_->index(row, std::clamp(focusedColumn_, 0, std::max(0, columnCount() - 1)));
        view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view_->scrollTo(index);
        sideways->setValue(x);
    } else {
        view_->selectionModel()->clear();
    }
    syncingFocus_ = false;
    Q_EMIT focusedRowChanged(row);
}

void DataGrid::moveFocusedRow(int delta)
{
    const int target = focusedRow() + delta;
    while (target >= rowCount() && model_->canFetchMore({})) model_->fetchMore({});
    setFocusedRow(std::max(0, std::min(target, rowCount() - 1)));
}

std::string DataGrid::text(const std::string& field) { return model_->text(focusedRow(), field); }

void DataGrid::setFilterText(int column, const QString& text)
{
    // Going through the edit updates the model, the filter box and the hint together.
    if (QLineEdit* e = filterEdit(column)) e->setText(text);   // textChanged applies it
}

QString DataGrid::filterText(int column) const { return model_->filter(column); }

void DataGrid::clearFilter()
{
    // Each clear emits textChanged, which clears that column's filter in the model.
    for (QLineEdit* e : edits_) e->clear();
}

void DataGrid::setFilterHint(const QString& hint)
{
    hintText_ = hint;
    hint_->setText(hint);
}

QString DataGrid::filterHint() const { return hintText_; }

void DataGrid::focusFilterRow()
{
    if (QLineEdit* e = filterEdit(focusedColumn_)) e->setFocus();
}

bool DataGrid::filterRowFocused() const
{
    return std::any_of(edits_.begin(), edits_.end(), [](QLineEdit* e) { return e->hasFocus(); });
}

QLineEdit* DataGrid::filterEdit(int column) const
{
    return column >= 0 && size_t(column) < edits_.size() ? edits_[size_t(column)] : nullptr;
}

QString DataGrid::filterBoxText() const { return filterBox_->text(); }

void DataGrid::exportTo(const std::filesystem::path& file, ExportFormat format, const std::string& title)
{
    toolkit::exportTable(model_->exportTable(title), file, format);
}

// New edits start with the model's typed filter. Their text is set before the connection, so
// setting it does not refilter.
void DataGrid::rebuildFilterRow()
{
    for (QLineEdit* e : edits_) delete e;
    edits_.clear();
    for (int c = 0; c < columnCount(); ++c) {
        auto* e = new FilterEdit(filterRow_);
        e->setText(model_->filter(c));
        e->installEventFilter(this);
        connect(e, &QLineEdit::textChanged, this, [this, c](const QString& text) { filterEdited(c, text); });
        e->show();
        edits_.push_back(e);
    }
    // The hint is raised so it stays above the newly created edits.
    hint_->raise();
    layoutFilterRow();
    updateHint();
}

void DataGrid::layoutFilterRow()
{
    QHeaderView* header = view_->horizontalHeader();
    // Edits start after the view's frame and any vertical header. sectionViewportPosition already
    // accounts for the horizontal scroll.
    const int left = view_->frameWidth() + (view_->verticalHeader()->isVisible() ? view_->verticalHeader()->width() : 0);
    const int h = filterRow_->height();
    for (int c = 0; c < int(edits_.size()); ++c)
        edits_[size_t(c)]->setGeometry(left + header->sectionViewportPosition(c), 0, header->sectionSize(c), h);
    hint_->setGeometry(0, 0, filterRow_->width(), h);
}

void DataGrid::showFilterCell(int column)
{
    // Scrolled sideways only when the cell is wholly out of view: the grid keeps its first columns
    // in view while any part of the cell the user types in shows.
    QHeaderView* header = view_->horizontalHeader();
    const int x = header->sectionViewportPosition(column);
    const bool outOfView = x + header->sectionSize(column) <= 0 || x >= view_->viewport()->width();
    if (outOfView && focusedRow() >= 0) view_->scrollTo(model_->index(focusedRow(), column));
}

void DataGrid::updateHint()
{
    const bool empty = std::all_of(edits_.begin(), edits_.end(), [](QLineEdit* e) { return e->text().isEmpty(); });
    // The hint shows only while every filter is empty and no filter edit has the focus.
    hint_->setVisible(empty && !filterRowFocused());
}

void DataGrid::updateFilterBox()
{
    const QString d = model_->filterDescription();
    filterBox_->setText(d.isEmpty() ? QStringLiteral("Sem filtro") : QStringLiteral("Filtro: ") + d);
}

void DataGrid::filterEdited(int column, const QString& text)
{
    model_->setFilter(column, text);
    updateFilterBox();
    updateHint();
}

// Lets the filter edits move the rows while the focus stays in the filter. A page is the viewport
// height divided by the row height, at least 1: for example, 400 / 22 gives 18 rows.
bool DataGrid::handleNavigationKey(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT enterPressed();
        Q_EMIT rowActivated();
        return true;
    case Qt::Key_Up: moveFocusedRow(-1); return true;
    case Qt::Key_Down: moveFocusedRow(+1); return true;
    case Qt::Key_PageUp: moveFocusedRow(-std::max(1, view_->viewport()->height() / view_->verticalHeader()->defaultSectionSize())); return true;
    case Qt::Key_PageDown: moveFocusedRow(std::max(1, view_->viewport()->height() / view_->verticalHeader()->defaultSectionSize())); return true;
    default: break;
    }
    if (isKeypadPlusMinus(e)) {
        moveFocusedRow(e->key() == Qt::Key_Plus ? +1 : -1);
        return true;
    }
    return false;
}

bool DataGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_) {
        if (event->type() == QEvent::KeyPress && isKeypadPlusMinus(static_cast<QKeyEvent*>(event))) {
            moveFocusedRow(static_cast<QKeyEvent*>(event)->key() == Qt::Key_Plus ? +1 : -1);
            return true;
        }
        // The filter row is laid out again when the view is resized or shown, since the section
        // positions depend on its width and scroll.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) layoutFilterRow();
        return false;
    }
    if (watched == filterRow_) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) layoutFilterRow();
        return false;
    }
    // A click on the hint focuses the edit under the click's x position, or the focused column's
    // edit when none is there. The click itself is swallowed.
    if (watched == hint_ && event->type() == QEvent::MouseButtonPress) {
        const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
        int column = focusedColumn_;
        for (int c = 0; c < int(edits_.size()); ++c)
            if (edits_[size_t(c)]->geometry().contains(x, 1)) column = c;
        if (QLineEdit* e = filterEdit(column)) e->setFocus();
        return true;
    }
    const auto it = std::find(edits_.begin(), edits_.end(), watched);
    if (it == edits_.end()) return false;
    switch (event->type()) {
    case QEvent::KeyPress: return handleNavigationKey(static_cast<QKeyEvent*>(event));
    // The focused column follows the edit. The current row is selected again in that column, and
    // the view scrolls to the cell only when it is wholly out of sight.
    case QEvent::FocusIn:
        focusedColumn_ = int(it - edits_.begin());
        setFocusedRow(focusedRow());
        showFilterCell(focusedColumn_);
        updateHint();
        break;
    case QEvent::FocusOut: updateHint(); break;
    default: break;
    }
    // Every other event still reaches the edit, so typing and editing work normally.
    return false;
}

} // namespace korvan::toolkit

#include "data_grid.moc"
