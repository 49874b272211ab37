#pragma once
// What the data navigator (navigator.h) asks of the data set it works on: browse / edit / insert
// state, beginning and end, moves, the record's fields as text, append, edit, post, cancel,
// delete, and the two searches. Two kinds are built in:
//
//   - TableNavigatorData: a table of our store, through the data source its data-aware controls
//     are bound to (data_source.h). Editing locks the record; when another process holds it,
//     edit() throws store::LockError and the navigator retries (lockRetry()).
//   - ModelNavigatorData: the rows of any Qt item model (the columns named by their header), the
//     current row standing for the cursor; an edit is made on a copy of the row and written back
//     by post(). Tried once, never retried.
//
//     DataSource ds; ds.setTable(&contas);
//     TableNavigatorData data(ds);
//     navegador->setNavigatorData(&data);   // or simply navegador->setDataSource(&ds)
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class QAbstractItemModel;

namespace korvan::toolkit {

class DataSource;

class NavigatorData {
public:
    enum class State { Browse, Edit, Insert };
    struct Field {
        int index = -1;
        char type = 'C';     // xBase type: C, N, D, L ... (a model's columns are C)
        int width = 0;       // characters (bytes of the table's code page)
        int decimals = 0;
    };

    virtual ~NavigatorData() = default;

    virtual State state() const = 0;
    bool editing() const { return state() != State::Browse; }
    // At the beginning (after first() or a prior() that found nothing) / at the end.
    virtual bool bof() const = 0;
    virtual bool eof() const = 0;
    bool empty() const { return bof() && eof(); }
    // Whether edit() is retried while another user holds the record (our table store).
    virtual bool lockRetry() const = 0;

    virtual bool first() = 0;
    virtual bool last() = 0;
    virtual bool next() = 0;
    virtual bool prior() = 0;
    // Reads the rows again (other users' changes), staying on the current record when it remains.
    virtual void refresh() = 0;

    virtual void append() = 0;
    // Throws store::LockError when another user holds the record.
    virtual void edit() = 0;
    virtual void post() = 0;
    virtual void cancel() = 0;
    virtual void remove() = 0;
    // Controls bound to the data write their pending values into the record.
    virtual void updateRecord() {}

    // A data set walked in the order of an index that can be dropped (a store table with an order
    // set): include drops it and may reuse the last record's values (record reuse).
    virtual bool hasIndexOrder() const { return false; }
    virtual void dropIndexOrder() {}

    // A field by name without regard to case.
    virtual std::optional<Field> field(const QString& name) const = 0;
    virtual int fieldCount() const = 0;
    virtual QString text(int field) const = 0;   // trailing blanks trimmed; "" when blank
    virtual bool isNull(int field) const { return text(field).isEmpty(); }
    // Whether the field holds numbers (codes then compare as numbers: 42 is 00042).
    virtual bool numeric(int field) const { return false; }
    // Writes a field of the record being edited or inserted (controls show the new value).
    virtual void setText(int field, const QString& text) = 0;

    // Where the cursor stands, to come back to it (0: nowhere).
    virtual uint64_t position() const = 0;
    virtual void restore(uint64_t position) = 0;

    // Locate, leaving the cursor on the first matching record, or where it was when none matches.
    // Exact: the field's text equals `value` (in a numeric field, the number equals it).
    bool locateExact(int field, const QString& value);
    // Prefix: the field's text begins with `value`, without regard to case (accented letters
    // included).
    bool locatePrefix(int field, const QString& value);
    // After a locate moved the cursor: controls show the record.
    virtual void moved() {}

protected:
    // Scans from the first record for `match`; restores the position when none matches.
    template <class Match>
    bool scan(Match match);
};

// A table of the store through its data source (not owned; the table must be open while used).
class TableNavigatorData : public NavigatorData {
public:
    explicit TableNavigatorData(DataSource& source) : source_(source) {}
    DataSource& dataSource() const { return source_; }

    State state() const override;
    bool bof() const override;
    bool eof() const override;
    bool lockRetry() const override { return true; }
    bool first() override;
    bool last() override;
    bool next() override;
    bool prior() override;
    void refresh() override;
    void append() override;
    void edit() override;
    void post() override;
    void cancel() override;
    void remove() override;
    void updateRecord() override;
    bool hasIndexOrder() const override;
    void dropIndexOrder() override;
    std::optional<Field> field(const QString& name) const override;
    int fieldCount() const override;
    QString text(int field) const override;
    bool isNull(int field) const override;
    bool numeric(int field) const override;
    void setText(int field, const QString& text) override;
    uint64_t position() const override;
    void restore(uint64_t position) override;
    void moved() override;

private:
    DataSource& source_;
};

// The rows of a Qt item model (not owned). Column names are the model's horizontal header texts.
class ModelNavigatorData : public NavigatorData {
public:
    explicit ModelNavigatorData(QAbstractItemModel& model);

    int currentRow() const { return row_; }
    void setCurrentRow(int row);

    State state() const override { return state_; }
    bool bof() const override { return bof_; }
    bool eof() const override { return eof_; }
    bool lockRetry() const override { return false; }
    bool first() override;
    bool last() override;
    bool next() override;
    bool prior() override;
    void refresh() override;
    void append() override;
    void edit() override;
    void post() override;
    void cancel() override;
    void remove() override;
    std::optional<Field> field(const QString& name) const override;
    int fieldCount() const override;
    QString text(int field) const override;
    void setText(int field, const QString& text) override;
    uint64_t position() const override { return row_ < 0 ? 0 : uint64_t(row_) + 1; }
    void restore(uint64_t position) override;

private:
    int rows() const;
    QAbstractItemModel& model_;
    int row_ = -1;
    bool bof_ = true, eof_ = true;
    State state_ = State::Browse;
    std::vector<QString> buffer_;   // the record being edited or inserted
};

} // namespace korvan::toolkit
