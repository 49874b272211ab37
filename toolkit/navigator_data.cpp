/*
 * Implements the two locate searches shared by every navigator back end, plus two back ends. scan
 * walks the records from first() with next() and tests a predicate, leaving the cursor on a hit or
 * going back through position() and restore(). TableNavigatorData forwards moves and edits to the
 * DataSource and reads fields from its table, and it treats a closed table as an empty set in
 * browse state. ModelNavigatorData keeps its own row and bof/eof flags over a Qt item model, and
 * it holds an edit in a buffer that post() writes back cell by cell.
 */
#include "toolkit/navigator_data.h"

#include <QAbstractItemModel>

#include "store/error.h"
#include "store/table.h"
#include "toolkit/data_source.h"
#include "toolkit/grid_export.h"

namespace korvan::toolkit {

namespace {

// Case folded for a comparison without regard to case: "É" and "é" fold alike.
QString folded(const QString& s) { return s.toCaseFolded(); }

} // namespace

template <class Match>
bool NavigatorData::scan(Match match)
{
    // The position is taken before first() moves the cursor, so a failed scan can return to it; on
    // a hit the matching record simply stays current.
    const uint64_t where = position();
    for (bool ok = first(); ok; ok = next())
        if (match())
            return true;
    restore(where);
    return false;
}

bool NavigatorData::locateExact(int field, const QString& value)
{
    const QString wanted = value.trimmed();
    // Only a numeric field parses the wanted text; when it does not parse, number stays empty and
    // only the trimmed texts are compared.
    const std::optional<double> number = numeric(field) ? numberFromText(wanted.toStdString()) : std::nullopt;
    return scan([&] {
        const QString t = text(field).trimmed();
        if (t == wanted)
            return true;
        // "42", "00042" and "42.0" are the same number.
        if (number && !t.isEmpty()) {
            // Blank field texts never reach the parse, so a blank field never equals a wanted
            // number.
            const std::optional<double> n = numberFromText(t.toStdString());
            return n && *n == *number;
        }
        return false;
    });
}

bool NavigatorData::locatePrefix(int field, const QString& value)
{
    // Both sides are case folded, so "jo" finds "JOÃO"; an empty value matches the first record,
    // because every text starts with it.
    const QString wanted = folded(value);
    return scan([&] { return folded(text(field)).startsWith(wanted); });
}

// ---- a table of the store -------------------------------------------------------------------

namespace {
// Used by the operations that cannot go on without a table, as opposed to the readers below, which
// answer empty or Browse.
store::Table& tableOf(const DataSource& ds)
{
    store::Table* t = ds.table();
    if (!t)
        throw store::StoreError("Navegador sem tabela aberta");
    return *t;
}
} // namespace

NavigatorData::State TableNavigatorData::state() const
{
    const store::Table* t = source_.table();
    if (!t)
        return State::Browse;
    switch (t->state()) {
    case store::Table::State::Edit: return State::Edit;
    case store::Table::State::Insert: return State::Insert;
    case store::Table::State::Browse: break;
    }
    return State::Browse;
}

// A closed table counts as both at the beginning and at the end, so empty() is true for it.
bool TableNavigatorData::bof() const { return !source_.table() || source_.table()->bof(); }
bool TableNavigatorData::eof() const { return !source_.table() || source_.table()->eof(); }
bool TableNavigatorData::first() { return source_.first(); }
bool TableNavigatorData::last() { return source_.last(); }
bool TableNavigatorData::next() { return source_.next(); }
bool TableNavigatorData::prior() { return source_.prior(); }

void TableNavigatorData::refresh()
{
    store::Table& t = tableOf(source_);
    // The record number is taken before the reread; 0 means no current record, which sends the
    // cursor to the first one.
    const uint32_t at = t.recno();
    t.refresh();
    // Stay on the record when it is still there and visible; otherwise the first one.
    if (!at || !t.go(at) || t.isDeleted())
        t.first();
    source_.recordChanged();
}

void TableNavigatorData::append() { source_.append(); }
void TableNavigatorData::edit() { source_.startEdit(); }
void TableNavigatorData::post() { source_.post(); }
void TableNavigatorData::cancel() { source_.cancel(); }

void TableNavigatorData::remove()
{
    // The delete goes straight to the table, so recordChanged follows, just as after the table
    // moves made directly in refresh and restore.
    tableOf(source_).remove();
    source_.recordChanged();
}

void TableNavigatorData::updateRecord() { source_.updateRecord(); }

bool TableNavigatorData::hasIndexOrder() const { return source_.table() && !source_.table()->order().empty(); }

void TableNavigatorData::dropIndexOrder()
{
    if (hasIndexOrder())
        source_.table()->setOrder({});
}

std::optional<NavigatorData::Field> TableNavigatorData::field(const QString& name) const
{
    const store::Table* t = source_.table();
    if (!t || name.isEmpty())
        return std::nullopt;
    // Both names are upper-cased before the comparison, so "codigo" finds a field stored as
    // "CODIGO".
    const std::string wanted = name.toUpper().toStdString();
    for (int i = 0; i < t->fieldCount(); ++i) {
        const store::FieldDesc& f = t->field(i);
        if (QString::fromStdString(f.name).toUpper().toStdString() == wanted)
            return Field{i, f.type, f.width, f.decimals};
    }
    return std::nullopt;
}

int TableNavigatorData::fieldCount() const { return source_.table() ? source_.table()->fieldCount() : 0; }

QString TableNavigatorData::text(int field) const
{
    const store::Table* t = source_.table();
    // Record 0 while browsing means no current record, so the text is empty and isNull is true; in
    // Edit or Insert the record is read even at record 0, such as a freshly appended one.
    if (!t || (t->recno() == 0 && t->state() == store::Table::State::Browse))
        return {};
    return QString::fromStdString(t->asString(field));
}

bool TableNavigatorData::isNull(int field) const
{
    const store::Table* t = source_.table();
    if (!t || (t->recno() == 0 && t->state() == store::Table::State::Browse))
        return true;
    return t->isNull(field);
}

bool TableNavigatorData::numeric(int field) const
{
    const store::Table* t = source_.table();
    if (!t)
        return false;
    switch (t->field(field).type) {
    // The listed xBase letters count as numbers; any other type, C and D included, makes
    // locateExact compare text only.
    case 'N': case 'F': case 'I': case 'Y': case 'B': return true;
    default: return false;
    }
}

void TableNavigatorData::setText(int field, const QString& text)
{
    store::Table& t = tableOf(source_);
    // The value is written through the data source by the field's name, not by its index.
    source_.setFieldText(t.field(field).name, text.toStdString());
}

uint64_t TableNavigatorData::position() const { return source_.table() ? source_.table()->recno() : 0; }

void TableNavigatorData::restore(uint64_t position)
{
    store::Table& t = tableOf(source_);
    // Falls back to the first record when the position is 0 or go() cannot reach that record
    // number.
    if (!position || !t.go(uint32_t(position)))
        t.first();
    source_.recordChanged();
}

void TableNavigatorData::moved() { source_.recordChanged(); }

// ---- a Qt item model ------------------------------------------------------------------------

ModelNavigatorData::ModelNavigatorData(QAbstractItemModel& model) : model_(model) { first(); }

// Counts only top-level rows (no parent index), as every model call here does.
int ModelNavigatorData::rows() const { return model_.rowCount(); }

void ModelNavigatorData::setCurrentRow(int row)
{
    // A row out of range is ignored, leaving the cursor and both flags unchanged.
    if (row < 0 || row >= rows())
        return;
    row_ = row;
    bof_ = eof_ = false;
}

bool ModelNavigatorData::first()
{
    // A pending edit is posted before the move so typed values are kept; if post throws, the
    // cursor has not moved yet.
    if (editing())
        post();
    row_ = rows() > 0 ? 0 : -1;
    // bof is set even when a row exists, matching "at the beginning after first()"; eof only when
    // the model has no rows.
    bof_ = true;
    eof_ = row_ < 0;
    return row_ >= 0;
}

bool ModelNavigatorData::last()
{
    if (editing())
        post();
    // On an empty model this is -1, so both flags end up true.
    row_ = rows() - 1;
    eof_ = true;
    bof_ = row_ < 0;
    return row_ >= 0;
}

bool ModelNavigatorData::next()
{
    // At the last row the cursor stays put and only eof is set; row -1 means the model had no
    // rows.
    if (row_ < 0 || row_ + 1 >= rows()) {
        eof_ = true;
        return false;
    }
    ++row_;
    bof_ = eof_ = false;
    return true;
}

bool ModelNavigatorData::prior()
{
    if (row_ <= 0) {
        bof_ = true;
        return false;
    }
    --row_;
    bof_ = eof_ = false;
    return true;
}

void ModelNavigatorData::refresh()
{
    // The model tells its views of changes itself; only a cursor left past the end moves.
    if (rows() == 0) {
        row_ = -1;
        bof_ = eof_ = true;
    } else if (row_ >= rows()) {
        last();
    }
}

void ModelNavigatorData::append()
{
    if (editing())
        post();
    // A blank row of fieldCount texts; the model is not touched until post, so cancel leaves no
    // trace.
    buffer_.assign(size_t(fieldCount()), QString());
    state_ = State::Insert;
}

void ModelNavigatorData::edit()
{
    if (editing())
        return;
    // An edit already in progress is kept as it is; with no current row, edit throws.
    if (row_ < 0)
        throw store::StoreError("Nenhum registro para alterar");
    buffer_.clear();
    for (int c = 0; c < fieldCount(); ++c)
        buffer_.push_back(model_.index(row_, c).data(Qt::EditRole).toString());
    state_ = State::Edit;
}

void ModelNavigatorData::post()
{
    if (!editing())
        return;
    int row = row_;
    if (state_ == State::Insert) {
        // An insert adds its row at the end; a refused value throws before state and buffer are
        // cleared, so the edit stays open.
        row = rows();
        if (!model_.insertRow(row))
            throw store::StoreError("O modelo não aceita um registro novo");
    }
    for (int c = 0; c < fieldCount(); ++c)
        if (!model_.setData(model_.index(row, c), buffer_[size_t(c)], Qt::EditRole))
            throw store::StoreError("O modelo recusou o valor da coluna " +
                                    model_.headerData(c, Qt::Horizontal).toString().toStdString());
    state_ = State::Browse;
    buffer_.clear();
    // The cursor lands on the written row, which clears both flags.
    setCurrentRow(row);
}

void ModelNavigatorData::cancel()
{
    state_ = State::Browse;
    buffer_.clear();
}

void ModelNavigatorData::remove()
{
    // Removing a record not yet posted only discards the buffer; no model row exists for it.
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    cancel();
    if (row_ < 0)
        throw store::StoreError("Nenhum registro para excluir");
    model_.removeRow(row_);
    // The cursor keeps its index, which now holds the next row, or moves to the new last row: with
    // rows 0..4, removing row 4 leaves row 3; removing the only row gives -1 with both flags set.
    if (row_ >= rows())
        row_ = rows() - 1;
    bof_ = eof_ = row_ < 0;
}

std::optional<NavigatorData::Field> ModelNavigatorData::field(const QString& name) const
{
    for (int c = 0; c < fieldCount(); ++c)
        if (model_.headerData(c, Qt::Horizontal).toString().compare(name, Qt::CaseInsensitive) == 0)
            return Field{c, 'C', 0, 0};
    return std::nullopt;
}

int ModelNavigatorData::fieldCount() const { return model_.columnCount(); }

QString ModelNavigatorData::text(int field) const
{
    // While editing, text comes from the buffer as typed; at() throws on an index outside the row.
    if (editing())
        return buffer_.at(size_t(field));
    if (row_ < 0)
        return {};
    // The edit role is read as text and trailing blanks are cut, so "AB  " reads "AB".
    QString t = model_.index(row_, field).data(Qt::EditRole).toString();
    while (t.endsWith(QLatin1Char(' '))) t.chop(1);
    return t;
}

void ModelNavigatorData::setText(int field, const QString& text)
{
    if (!editing())
        throw store::StoreError("O registro não está em edição");
    buffer_.at(size_t(field)) = text;
}

void ModelNavigatorData::restore(uint64_t position)
{
    // position() is the row plus one, so position 3 means row 2; 0 or a row now gone falls back to
    // first().
    if (position == 0 || int(position) > rows())
        first();
    else
        setCurrentRow(int(position) - 1);
}

} // namespace korvan::toolkit
