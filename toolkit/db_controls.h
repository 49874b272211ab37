#pragma once
// Data-aware editors of the registry windows: each is bound to one field of a data source
// (data_source.h), shows the field of the current record and writes what the user typed into the
// field when the record is updated (the data source's post, or updateRecord).
//
//   TDBEdit        a line edit (text fields; numbers and dates as their text)
//   TDBSpinEdit    a spin edit for a whole-number field; a blank field shows empty
//   TDBMemo        a multi-line edit
//   TDBRadioGroup  a group of radio buttons: Items are the captions, Values the codes stored
//
// Typing starts an edit only when the data source allows automatic editing; otherwise (the data
// navigator switches it off) the editors are read-only until the record is being edited.
//
//     auto* email = new TDBEdit(this);
//     email->setDataSource(&ds);
//     email->setDataField("EMAIL");
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStringList>

#include <vector>

#include "toolkit/data_source.h"

class QRadioButton;
class QGridLayout;

namespace korvan::toolkit {

// What every bound editor shares: the link, the field, and the pending-change flag.
class FieldLink : public DataLink {
public:
    const QString& dataField() const { return dataField_; }
    // The field's index in the table, -1 when unbound.
    int fieldIndex() const;
    // The field's text in the current record ("" without a record).
    QString fieldText() const;
    bool modified() const { return modified_; }

protected:
    void bind(const QString& field);
    // The user changed the editor: starts an edit when allowed; false when the change cannot be
    // kept (the editor then shows the field again).
    bool userChanged();
    // Writes `text` into the field when the editor holds a change.
    void write(const QString& text);
    bool writable() const;
    void recordChanged(int field) override;
    void stateChanged() override { refresh(); }
    void sourceDestroyed() override { refresh(); }
    // Shows the field and the editor's read-only state.
    virtual void refresh() = 0;

    QString dataField_;
    bool modified_ = false;
    bool reading_ = false;   // the editor is being filled from the field
};

class TDBEdit : public QLineEdit, public FieldLink {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);
    void setDataSource(DataSource* source) { DataLink::setDataSource(source); refresh(); }
    void setDataField(const QString& field) { bind(field); refresh(); }
    void updateData() override { write(text()); }

protected:
    void refresh() override;
};

class TDBSpinEdit : public QSpinBox, public FieldLink {
    Q_OBJECT
public:
    explicit TDBSpinEdit(QWidget* parent = nullptr);
    void setDataSource(DataSource* source) { DataLink::setDataSource(source); refresh(); }
    void setDataField(const QString& field);
    void updateData() override;
    // The text the field receives: "" for an empty editor.
    QString fieldValue() const;

protected:
    void refresh() override;
};

class TDBMemo : public QPlainTextEdit, public FieldLink {
    Q_OBJECT
public:
    explicit TDBMemo(QWidget* parent = nullptr);
    void setDataSource(DataSource* source) { DataLink::setDataSource(source); refresh(); }
    void setDataField(const QString& field) { bind(field); refresh(); }
    void updateData() override { write(toPlainText()); }

protected:
    void refresh() override;
};

class TDBRadioGroup : public QGroupBox, public FieldLink {
    Q_OBJECT
public:
    explicit TDBRadioGroup(const QString& caption, QWidget* parent = nullptr);
    void setDataSource(DataSource* source) { DataLink::setDataSource(source); refresh(); }
    void setDataField(const QString& field) { bind(field); refresh(); }
    void setItems(const QStringList& items);
    void setValues(const QStringList& values) { values_ = values; refresh(); }
    void setColumns(int columns);
    const QStringList& items() const { return items_; }
    const QStringList& values() const { return values_; }
    // The checked item (-1: none); the field's value selects it.
    int itemIndex() const;
    void setItemIndex(int i);
    QRadioButton* button(int i) const { return buttons_.at(size_t(i)); }
    void updateData() override;

protected:
    void refresh() override;

private:
    QString itemValue(int i) const { return i < values_.size() ? values_[i] : items_.value(i); }
    void relayout();
    QStringList items_, values_;
    std::vector<QRadioButton*> buttons_;
    QGridLayout* grid_;
    int columns_ = 1;
};

} // namespace korvan::toolkit
