/*
 * Implements the field binding shared by the data-aware editors, and the four editors built on it.
 * FieldLink looks up the bound field by name on each call, formats its text for display and parses
 * typed numbers back. Each editor's refresh fills the widget from fieldText with reading_ set, so
 * the widget's own change signals are not taken as user edits. A real edit goes through
 * userChanged, which starts an edit on the data source and sets modified_. While modified_ is set,
 * refresh keeps the widget's content; write, called from updateData, stores it and clears the
 * flag, and recordChanged discards it.
 */
#include "toolkit/db_controls.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include "store/error.h"
#include "store/table.h"
#include "toolkit/br_format.h"

namespace korvan::toolkit {

// ---- FieldLink -----------------------------------------------------------------------------

int FieldLink::fieldIndex() const
{
    // The index is looked up by name on every call, so it follows a table opened after binding. A
    // name the table does not know gives -1 instead of letting the StoreError escape.
    const DataSource* ds = dataSource();
    if (!ds || !ds->table() || dataField_.isEmpty())
        return -1;
    try {
        return ds->table()->fieldIndex(dataField_.toStdString());
    } catch (const store::StoreError&) {
        return -1;
    }
}

QString FieldLink::fieldText() const
{
    const int i = fieldIndex();
    if (i < 0)
        return {};
    const store::Table& t = *dataSource()->table();
    // In browse state with no current record (recno 0, or both eof and bof), the editors show
    // blank instead of a leftover field value.
    if (t.state() == store::Table::State::Browse && (t.recno() == 0 || (t.eof() && t.bof())))
        return {};
    // Numbers with decimals in the Brazilian notation ("1.234,56"); whole numbers (codes) as stored.
    const store::FieldDesc& f = t.field(i);
    // Only numeric fields with decimals go through formatUnitValue with their decimal count;
    // whole-number fields keep the store's text unchanged.
    if ((f.type == 'N' || f.type == 'F') && f.decimals > 0) return formatUnitValue(t.asString(i), f.decimals);
    return QString::fromStdString(t.asString(i));
}

void FieldLink::bind(const QString& field)
{
    dataField_ = field;
    // Binding to another field drops any pending change, so text typed for the old field is never
    // written into the new one.
    modified_ = false;
}

bool FieldLink::writable() const
{
    const DataSource* ds = dataSource();
    // True when the field is bound and the source allows changes, and the source is either already
    // editing or will start an edit on the first keystroke. refresh turns this into the read-only
    // state.
    return fieldIndex() >= 0 && ds->canModify() && (ds->editing() || ds->autoEdit());
}

bool FieldLink::userChanged()
{
    // While refresh fills the widget, the change comes from the field, not the user. It is
    // accepted without starting an edit or marking the editor modified.
    if (reading_)
        return true;
    DataSource* ds = dataSource();
    if (fieldIndex() < 0 || !ds->canModify())
        return false;
    // An edit is started only when the source is not already editing. If edit() refuses, the
    // change is rejected and the caller shows the field again.
    if (!ds->editing() && !ds->edit())
        return false;
    modified_ = true;
    return true;
}

void FieldLink::write(const QString& text)
{
    // Nothing is written without a pending change, so an untouched editor never overwrites the
    // field, and nothing is written unless the source is editing.
    if (!modified_ || fieldIndex() < 0 || !dataSource()->editing())
        return;
    // The flag is cleared before setString, so if the table throws, the same change is not written
    // again on the next update.
    modified_ = false;
    store::Table& t = *dataSource()->table();
    // A number typed in the Brazilian way ("1.234,56", "1.556") stored as its value; anything else
    // goes to the store as typed (which refuses what is no number).
    const char type = t.field(fieldIndex()).type;
    if (type == 'N' || type == 'F')
        if (const auto d = parseDecimal(text)) {
            t.setString(fieldIndex(), *d);
            return;
        }
    t.setString(fieldIndex(), text.toStdString());
}

void FieldLink::recordChanged(int field)
{
    // A field of -1 means the whole record changed; a change to a different single field leaves
    // this editor alone.
    if (field >= 0 && field != fieldIndex())
        return;
    // The pending edit must be dropped first, because refresh keeps the widget's content while
    // modified_ is set.
    modified_ = false;
    refresh();
}

// ---- TDBEdit -------------------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] {
        // A rejected keystroke is undone by showing the field's text again.
        if (!userChanged())
            refresh();
    });
}

void TDBEdit::refresh()
{
    reading_ = true;
    // While the user's change is pending the text stays; only the read-only state follows the
    // source.
    if (!modified_)
        setText(fieldText());
    setReadOnly(!writable());
    reading_ = false;
}

// ---- TDBSpinEdit ---------------------------------------------------------------------------

TDBSpinEdit::TDBSpinEdit(QWidget* parent) : QSpinBox(parent)
{
    // The minimum stands for a blank field and shows empty.
    setRange(-1, 99999);
    // The text is shown in place of the minimum -1, so a blank field reads as empty rather than
    // -1.
    setSpecialValueText(QStringLiteral(" "));
    connect(this, &QSpinBox::valueChanged, this, [this] {
        // setValue in refresh also emits valueChanged; reading_ filters those emissions out.
        if (!reading_ && !userChanged())
            refresh();
    });
}

void TDBSpinEdit::setDataField(const QString& field)
{
    bind(field);
    if (const int i = fieldIndex(); i >= 0) {
        const store::FieldDesc& f = dataSource()->table()->field(i);
        int max = 1;
        // The maximum follows the field width in digits: a width of 5 gives 10^5 - 1 = 99999.
        // Growth stops at 100000000, so a width of 8 or more gives 99999999.
        for (int k = 0; k < f.width && max < 100000000; ++k) max *= 10;
        setMaximum(max - 1);
    }
    refresh();
}

QString TDBSpinEdit::fieldValue() const
{
    // The minimum -1 stands for blank and is written as an empty string; any other value is
    // written as its decimal digits.
    return value() == minimum() ? QString() : QString::number(value());
}

void TDBSpinEdit::updateData() { write(fieldValue()); }

void TDBSpinEdit::refresh()
{
    reading_ = true;
    if (!modified_) {
        bool ok = false;
        // Text that toInt does not accept, such as a blank field, shows as the blank minimum.
        const int v = fieldText().trimmed().toInt(&ok);
        setValue(ok ? v : minimum());
    }
    setReadOnly(!writable());
    reading_ = false;
}

// ---- TDBMemo -------------------------------------------------------------------------------

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged fires for setPlainText too, so the reading_ check keeps refresh from
        // counting as a user change.
        if (!reading_ && !userChanged())
            refresh();
    });
}

void TDBMemo::refresh()
{
    reading_ = true;
    if (!modified_)
        setPlainText(fieldText());
    setReadOnly(!writable());
    reading_ = false;
}

// ---- TDBRadioGroup -------------------------------------------------------------------------

TDBRadioGroup::TDBRadioGroup(const QString& caption, QWidget* parent) : QGroupBox(caption, parent)
{
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(6, 2, 6, 2);
    grid_->setVerticalSpacing(0);
}

void TDBRadioGroup::setItems(const QStringList& items)
{
    // The old buttons are deleted before the new ones are made; each new click handler captures
    // its own index.
    for (QRadioButton* b : buttons_) delete b;
    buttons_.clear();
    items_ = items;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setAutoExclusive(true);
        connect(b, &QRadioButton::clicked, this, [this, i] {
            if (reading_)
                return;
            // If the edit cannot start, the field's choice is shown again. Otherwise setItemIndex
            // leaves only this button checked.
            if (!userChanged()) {
                refresh();
                return;
            }
            setItemIndex(i);
        });
        buttons_.push_back(b);
    }
    relayout();
    refresh();
}

void TDBRadioGroup::setColumns(int columns)
{
    // A zero or negative column count is treated as one.
    columns_ = std::max(1, columns);
    relayout();
}

void TDBRadioGroup::relayout()
{
    const int n = int(buttons_.size());
    // Buttons fill each column top to bottom. Example: 5 items in 2 columns give perColumn (5+1)/2
    // = 3, so items 0–2 form column 0 and items 3–4 form column 1.
    const int perColumn = (n + columns_ - 1) / std::max(1, columns_);
    for (int i = 0; i < n; ++i)
        grid_->addWidget(buttons_[size_t(i)], perColumn ? i % perColumn : 0, perColumn ? i / perColumn : 0);
}

int TDBRadioGroup::itemIndex() const
{
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked())
            return int(i);
    return -1;
}

void TDBRadioGroup::setItemIndex(int i)
{
    // The previous reading_ is restored rather than cleared, because refresh calls this with
    // reading_ already set and the click handler calls it with reading_ clear.
    const bool was = reading_;
    reading_ = true;
    // Auto-exclusive buttons cannot all be unchecked one by one.
    for (QRadioButton* b : buttons_) b->setAutoExclusive(false);
    // Any i outside the button range, such as -1, leaves every button unchecked.
    for (size_t k = 0; k < buttons_.size(); ++k) buttons_[k]->setChecked(int(k) == i);
    for (QRadioButton* b : buttons_) b->setAutoExclusive(true);
    reading_ = was;
}

void TDBRadioGroup::updateData()
{
    const int i = itemIndex();
    // When no button is checked, an empty field is written.
    write(i < 0 ? QString() : itemValue(i));
}

void TDBRadioGroup::refresh()
{
    reading_ = true;
    if (!modified_) {
        const QString v = fieldText();
        int found = -1;
        // The first item whose value equals the field text is chosen; with no match, found stays
        // -1 and nothing is checked.
        for (int i = 0; i < items_.size() && found < 0; ++i)
            if (itemValue(i) == v)
                found = i;
        // Without a record nothing is chosen.
        const DataSource* ds = dataSource();
        const bool hasRecord = ds && (ds->editing() || ds->hasRecord());
        setItemIndex(hasRecord ? found : -1);
    }
    const bool w = writable();
    // Read-only: the choice shows but clicks and keys do not change it.
    for (QRadioButton* b : buttons_) {
        // When not writable, the buttons ignore the mouse and take no focus, so the choice still
        // shows but cannot be changed. Both settings are applied on every refresh, so they return
        // when editing starts.
        b->setAttribute(Qt::WA_TransparentForMouseEvents, !w);
        b->setFocusPolicy(w ? Qt::StrongFocus : Qt::NoFocus);
    }
    reading_ = false;
}

} // namespace korvan::toolkit
