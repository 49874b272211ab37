/*
 * A data-aware combo box: the item shown follows value_, the field's text read from the data
 * source's current record, and a user's choice is held in modified_ until updateRecord() writes it
 * into the table, as it does on losing focus. Each item may carry a stored value apart from its
 * text (values_), and selectValue() matches by that value. Keys, the wheel and opening the list
 * first ask the data source to edit; when that fails the input is dropped and the stored value
 * shown again. Errors from the table are shown in a dialog rather than passed on.
 */
#include "toolkit/db_combo_box.h"

#include <QAbstractItemModel>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <exception>

#include "store/table.h"
#include "toolkit/dialogs.h"

namespace korvan::toolkit {

namespace {

// These keys change the chosen item in a closed combo box, so, like printable keys, they need the
// table to be editing first.
bool changesSelection(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

void showError(const std::exception& e)
{
    messageDialogPt(QString::fromStdString(e.what()), DialogType::Error);
}

} // namespace

TEDbComboBox::TEDbComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    // A new item must not become the selection by itself: the selection follows the value.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { selectValue(value_); });
    connect(this, &QComboBox::activated, this, &TEDbComboBox::userChose);
}

TEDbComboBox::~TEDbComboBox() = default;

void TEDbComboBox::setDataSource(DataSource* source)
{
    link_.setDataSource(source);
    dataChange();
}

void TEDbComboBox::setDataField(const QString& name)
{
    dataField_ = name;
    dataChange();
}

int TEDbComboBox::fieldIndex() const
{
    const DataSource* ds = link_.dataSource();
    if (!ds || !ds->table() || dataField_.isEmpty())
        return -1;
    // -1 when there is no source, no table or no field name.
    return ds->table()->schema().indexOf(dataField_.toStdString());
}

const store::FieldDesc* TEDbComboBox::Field() const
{
    const int i = fieldIndex();
    return i < 0 ? nullptr : &link_.dataSource()->table()->field(i);
}

QStringList TEDbComboBox::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    return items;
}

void TEDbComboBox::setItems(const QStringList& items)
{
    clear();
    addItems(items);
    // clear() drops the current index, so the value is matched again against the new items.
    selectValue(value_);
}

void TEDbComboBox::setValues(const QStringList& values)
{
    values_ = values;
    // Bound, the stored value is read again to map it through the new values; unbound, value_ is
    // kept and matched against them.
    if (bound())
        dataChange();
    else
        selectValue(value_);
}

QString TEDbComboBox::itemValue(int i) const
{
    if (i < 0 || i >= count())
        return {};
    // An empty entry, or one past the end of values_, falls back to the text: items A and B with
    // values {"1"} give "1" for A and "B" for B.
    if (i < values_.size() && !values_.at(i).isEmpty())
        return values_.at(i);
    return itemText(i);
}

void TEDbComboBox::selectValue(const QString& value)
{
    // Staying on a matching item avoids jumping to an earlier item with the same value; with no
    // match the index becomes -1, an empty selection.
    if (currentIndex() >= 0 && itemValue(currentIndex()) == value)
        return;
    int found = -1;
    for (int i = 0; i < count() && found < 0; ++i)
        if (itemValue(i) == value)
            found = i;
    setCurrentIndex(found);
}

void TEDbComboBox::setValue(const QString& value)
{
    value_ = value;
    // OnChange is emitted only when the item shown no longer matched, though value_ is stored
    // either way.
    if (currentIndex() >= 0 && itemValue(currentIndex()) == value)
        return;
    setCurrentIndex(-1);
    selectValue(value);
    Q_EMIT OnChange();
}

void TEDbComboBox::dataChange()
{
    // Any pending choice is dropped; an unbound field or a table with no record gives an empty
    // value and no item shown.
    modified_ = false;
    const int i = fieldIndex();
    const DataSource* ds = link_.dataSource();
    value_ = (i >= 0 && ds->hasRecord()) ? QString::fromStdString(ds->table()->asString(i)) : QString();
    setCurrentIndex(-1);
    if (i >= 0)
        selectValue(value_);
}

void TEDbComboBox::Link::recordChanged(int field)
{
    // -1 means the whole record; writes to other fields are ignored.
    if (field < 0 || field == owner_->fieldIndex())
        owner_->dataChange();
}

bool TEDbComboBox::startEdit()
{
    DataSource* ds = link_.dataSource();
    if (readOnly_ || !ds || !bound())
        return false;
    try {
        // edit() may throw, for instance on a lock; the error is shown and counted as no edit.
        return ds->edit();
    } catch (const std::exception& e) {
        showError(e);
        return false;
    }
}

void TEDbComboBox::userChose(int index)
{
    if (!bound()) {
        // Unbound, the choice becomes the value at once, with nothing to write.
        value_ = itemValue(index);
        Q_EMIT OnChange();
        return;
    }
    if (!startEdit()) {
        dataChange();   // the table cannot take the choice: show the stored value again
        return;
    }
    setCurrentIndex(index);   // starting the edit read the stored record again
    value_ = itemValue(index);
    modified_ = true;
    Q_EMIT OnChange();
}

void TEDbComboBox::updateRecord()
{
    if (!modified_ || !bound())
        return;
    DataSource* ds = link_.dataSource();
    // An editable combo box matches the typed text without regard to case; no match (-1) empties
    // the field.
    const int shown = isEditable() ? findText(currentText(), Qt::MatchFixedString) : currentIndex();
    const std::string field = ds->table()->field(fieldIndex()).name;
    if (shown >= 0)
        ds->setFieldText(field, itemValue(shown).toStdString());
    else
        ds->clearField(field);
    // Cleared only after the write succeeded, so a choice whose write threw stays pending.
    modified_ = false;
}

void TEDbComboBox::showPopup()
{
    startEdit();
    QComboBox::showPopup();
}

void TEDbComboBox::keyPressEvent(QKeyEvent* event)
{
    // Escape is consumed only when it dropped a pending choice; otherwise the base class gets it
    // too.
    if (event->key() == Qt::Key_Escape && bound()) {
        const bool hadChoice = modified_;
        dataChange();   // back to the stored value
        if (hadChoice) {
            event->accept();
            return;
        }
        QComboBox::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint();
    if (bound() && (printable || changesSelection(event->key())) && !startEdit()) {
        event->accept();   // the table cannot be edited: the key is ignored
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TEDbComboBox::wheelEvent(QWheelEvent* event)
{
    if (bound() && !startEdit()) {
        event->accept();
        return;
    }
    QComboBox::wheelEvent(event);
}

void TEDbComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // Opening the list or another window taking the front is not leaving the control.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    try {
        updateRecord();
    } catch (const std::exception& e) {
        // The focus comes back to the control first, then the error is shown.
        const QString message = QString::fromStdString(e.what());
        // The guard covers the control being deleted before the deferred call runs.
        QPointer<TEDbComboBox> self(this);
        QTimer::singleShot(0, this, [self, message] {
            if (!self)
                return;
            self->setFocus(Qt::OtherFocusReason);
            messageDialogPt(message, DialogType::Error);
        });
    }
}

} // namespace korvan::toolkit
