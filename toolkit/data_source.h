#pragma once
// DataSource: the tie between a table of the store and the data-aware controls of a window. The
// table has no notifications of its own, so record moves, edits and posts that should show in the
// controls go through the data source, which tells every attached link.
//
//     DataSource ds;
//     ds.setTable(fornecedores.get());      // not owned
//     combo->setDataSource(&ds);
//     combo->setDataField("ESTADO");
//     ds.first();                           // the combo shows the first record's value
//     ds.edit(); ... ds.post();             // controls write their pending values before the post
//
// A table moved or changed by other code is announced with recordChanged().
#include <QObject>

#include <string>
#include <string_view>
#include <vector>

namespace korvan::store {
class Table;
}

namespace korvan::toolkit {

class DataSource;

// One control's link to a data source. Attached on construction of the link, detached by its
// destructor or when the data source goes away.
class DataLink {
public:
    DataLink() = default;
    virtual ~DataLink();
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;

    DataSource* dataSource() const { return source_; }
    void setDataSource(DataSource* source);

    // The record shown changed (moved, re-read, edited, reset); `field` is the field written, or
    // -1 for the whole record.
    virtual void recordChanged(int field) {}
    // The table went from browsing to editing or back.
    virtual void stateChanged() {}
    // Write the control's pending value into the record; may throw (the post stops then).
    virtual void updateData() {}
    // The data source is going away.
    virtual void sourceDestroyed() {}

private:
    friend class DataSource;
    DataSource* source_ = nullptr;
};

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr);
    ~DataSource() override;

    store::Table* table() const { return table_; }
    // The table shown (not owned; null for none). Links re-read the record.
    void setTable(store::Table* table);

    // Whether a control may start an edit by itself (typing, opening a list). On by default; the
    // data navigator switches it off so that only its "Alterar" starts one.
    bool autoEdit() const { return autoEdit_; }
    void setAutoEdit(bool on) { autoEdit_ = on; }

    bool canModify() const;         // a table that can be written
    bool editing() const;           // the table is in edit or insert state
    bool hasRecord() const;         // the table stands on a record
    // A control asks to edit: with autoEdit on, a browsing table on a record goes into edit state
    // (may throw LockError). Returns whether the table is editing afterwards.
    bool edit();
    // Starts an edit whatever autoEdit says (the navigator's "Alterar").
    void startEdit();
    void append();
    // Links write their pending values, then the record is posted.
    void post();
    // Drops the changes; links show the stored record again.
    void cancel();
    // Links write their pending values into the record (no post).
    void updateRecord();

    bool first();
    bool last();
    bool next();
    bool prior();

    // Writes (or empties) a field through the data source so the controls bound to it show the
    // new value. The table must be editing.
    void setFieldText(std::string_view field, std::string_view text);
    void clearField(std::string_view field);
    // Tells the links that the table moved or changed behind the data source's back.
    void recordChanged(int field = -1);

Q_SIGNALS:
    void dataChanged();
    void stateChanged();

private:
    friend class DataLink;
    void notifyState();

    store::Table* table_ = nullptr;
    bool autoEdit_ = true;
    bool wasEditing_ = false;          // state last announced, to announce changes only
    std::vector<DataLink*> links_;     // attached links, in attach order
};

} // namespace korvan::toolkit
