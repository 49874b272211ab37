#pragma once
// TEDbComboBox: a combo box bound to one field of a data source that shows descriptions and
// stores codes. Items holds the texts shown, Values the codes stored in the field, position by
// position: item i is stored as value i. An item without a value (Values shorter than Items, or an
// empty entry) stands for its own text, both for Value and for what the field receives.
//
//     auto* tipo = new TEDbComboBox(this);
//     tipo->setItems({"Mercadoria", "Serviço"});
//     tipo->setValues({"M", "S"});
//     tipo->setDataSource(&dsItem);
//     tipo->setDataField("TIPO");   // a record with TIPO "S" shows "Serviço"
//
// The control follows the record (moves, edit, cancel); a choice made by the user puts the table
// into edit state (when the data source allows) and is written into the field when the focus
// leaves the control or the record is posted. Esc gives back the stored value.
#include <QComboBox>
#include <QStringList>

#include "toolkit/data_source.h"

namespace korvan::store {
struct FieldDesc;
}

namespace korvan::toolkit {

class TEDbComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TEDbComboBox(QWidget* parent = nullptr);
    ~TEDbComboBox() override;

    DataSource* dataSource() const { return link_.dataSource(); }
    void setDataSource(DataSource* source);
    QString DataField() const { return dataField_; }
    void setDataField(const QString& name);
    bool ReadOnly() const { return readOnly_; }
    void setReadOnly(bool on) { readOnly_ = on; }

    QStringList Items() const;
    // Replaces the texts shown; the selection follows the field (or Value) again.
    void setItems(const QStringList& items);
    const QStringList& Values() const { return values_; }
    // Copies the list and selects again from the field.
    void setValues(const QStringList& values);

    // The bound field (null when there is no data source, table or field of that name).
    const store::FieldDesc* Field() const;
    int fieldIndex() const;

    // The current value. Writing it keeps it, selects the first item with that value (none when
    // no item has it) and raises OnChange, unless the selected item already has that value.
    QString Value() const { return value_; }
    void setValue(const QString& value);
    int ItemIndex() const { return currentIndex(); }
    void setItemIndex(int i) { setCurrentIndex(i); }
    // Item i's value: Values[i] when it exists and is not empty, otherwise the item's text.
    QString itemValue(int i) const;

    // Whether the user changed the choice since the field was last read or written.
    bool modified() const { return modified_; }
    // Writes a pending choice into the field: the value of the item whose text is shown, or an
    // empty field when the text matches no item. Throws what the table throws.
    void updateRecord();

Q_SIGNALS:
    void OnChange();

public:
    // Opening the list puts the table into edit state first (when the data source allows).
    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class Link : public DataLink {
    public:
        explicit Link(TEDbComboBox* owner) : owner_(owner) {}
        void recordChanged(int field) override;
        void stateChanged() override { owner_->dataChange(); }
        void updateData() override { owner_->updateRecord(); }
        void sourceDestroyed() override { owner_->dataChange(); }

    private:
        TEDbComboBox* owner_;
    };

    // Reads the field and selects its item (no OnChange); forgets a pending choice.
    void dataChange();
    void selectValue(const QString& value);
    // Puts the data source into edit state when it allows; false when the choice cannot be stored.
    bool startEdit();
    bool bound() const { return fieldIndex() >= 0; }
    void userChose(int index);

    Link link_{this};
    QString dataField_;
    bool readOnly_ = false;
    QStringList values_;      // codes stored in the field, by item position
    QString value_;           // the value last written or read
    bool modified_ = false;   // a choice waits to be written into the field
};

} // namespace korvan::toolkit
