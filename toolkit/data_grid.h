#pragma once
// DataGrid: the grid of every window. A table view over a row source (an SQL query, an open
// table of the store, or rows built in memory), with
//   - a filter row above the columns: one cell per column; typing narrows the rows at each
//     keystroke, without going back to the database, to those whose text in that column contains
//     the typed text, without regard to case (several cells: all must match). Empty, the row
//     shows a hint text ("Click aqui para definir um Filtro");
//   - a filter box below the rows, always visible, telling the filter in force;
//   - alternating row colours, a focused column, sorting by a column header (normal mode; a click
//     sorts A-Z, the next Z-A): by the column's values, so numbers sort as numbers and dates as
//     dates whatever their display format, blanks first;
//   - the filter row's cells are out of the tab chain: Tab goes from the rows to the next control;
//   - it opens on its first column: setting the row never scrolls it sideways;
//   - keys: Enter and a double-click on a row raise rowActivated(); the numeric keypad's plus and
//     minus move the focused row one down and one up; printable keys typed on the rows go to the
//     focused column's filter cell;
//   - rows read as they are shown: a source that holds its rows at once (grid_source.h) gives the
//     grid its row count, the texts of the rows in view, and the columns in use whole (one
//     pass) only when a filter, a sort or an export looks at them or a row far down is shown, so
//     a window opens at once whatever the size of its table, while the count, the filter, the
//     sort and the export still cover every row;
//   - "grid mode" for very large results: rows are found only as the view shows them (no
//     sorting then);
//   - export of all rows that pass the filter to a spreadsheet, HTML, XML or text file (numbers
//     and dates by their values, with the column's number format; grid_export.h).
//
//     DataGrid grid;
//     grid.addColumn("Código", "CODIGO_FOR", 50);
//     grid.addColumn("Nome", "NOME_FOR", 300);
//     grid.setSource(std::make_unique<QueryRows>(query));   // reads the rows
//     grid.setFocusedColumn(1);
//     connect(&grid, &DataGrid::rowActivated, ...);
//     grid.text("CODIGO_FOR");                               // the focused row's code
//
// The grid keeps the source's cursor on the focused row (QueryRows / TableRows move the query or
// table there), so callers may read the current row of the query once the window is gone.
#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/grid_export.h"
#include "toolkit/grid_source.h"

class QLabel;
class QLineEdit;

namespace korvan::toolkit {

// The rows of a grid: which source rows pass the filter, in which order, and their texts.
// Plain model logic (no widgets); DataGrid shows it.
class DataGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString caption;
        std::string field;
        int width = 64;
        int source = -1;     // column of the source (-1: the source has no such field; shown empty)
    };

    explicit DataGridModel(QObject* parent = nullptr);
    ~DataGridModel() override;

    // Columns, in display order. Changing them re-reads the source.
    int addColumn(const QString& caption, const std::string& field, int width);
    void clearColumns();
    const std::vector<Column>& columns() const { return columns_; }
    // Fields read besides the columns (a key that is not shown, say).
    void keepField(const std::string& field);

    // The source (owned; null for none): read at once (normal mode) or as shown (grid mode).
    void setSource(std::unique_ptr<RowSource> source);
    RowSource* source() const { return source_.get(); }
    bool gridMode() const { return gridMode_; }
    void setGridMode(bool on);

    // Filter cell of column `column` (display column); the rows are narrowed at once.
    void setFilter(int column, const QString& text);
    QString filter(int column) const;
    void clearFilters();
    // The filter in force in words: "Nome contém \"para\"" (cells joined with " e "), "" for none.
    QString filterDescription() const;

    // Rows that pass the filter (in grid mode: found so far); readAll() reads the rest.
    int rows() const { return int(rows_.size()); }
    void readAll();
    // The source row (reading order) of a grid row; -1 when out of range.
    int sourceRow(int row) const;
    // A field of a grid row by name; throws store::StoreError when the source has no such field.
    std::string text(int row, const std::string& field);
    std::string cellText(int row, int column) const;
    // The value of a cell (grid_source.h): the text, unless the column is formatted.
    std::string cellValue(int row, int column) const;

    // The row the user stands on; the source's cursor is kept on it.
    int currentRow() const { return current_; }
    void setCurrentRow(int row);

    void setRowColors(const QColor& even, const QColor& odd);
    // A colour of its own for some rows, by source row (an invalid colour: the alternating ones).
    void setRowTint(std::function<QColor(int sourceRow)> tint);

    // Every row that passes the filter, as shown (grid mode reads the rest first).
    ExportTable exportTable(const std::string& title);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order) override;

    // Rows the grid reads at a time in grid mode.
    static constexpr int kFetchBatch = 256;
    // Random-access sources: a row this far past those the source has at hand is not read by
    // itself; the columns in use are read whole instead.
    static constexpr int kFarAhead = 2048;

private:
    struct Texts;    // one source column's texts, and their case-folded forms for the filter
    struct Ranks;    // one source column's rows ranked by its values, for sorting
    void reload();                            // reads the source again with the fields in use
    ValueType valueType(int column) const;    // of a display column
    bool readSourceRows(int count);           // reads up to `count` more rows; false at the end
    const Texts& texts(int sourceColumn) const;
    // The rows of a source column ranked by their values as `type` compares them (equal values,
    // blanks among them, share a rank), made once per column and kept until the rows change.
    const Ranks& ranks(int sourceColumn, ValueType type);
    // Random-access sources: every row's text (and value, for formatted columns) of a source
    // column, read once when a filter, a sort or an export needs the whole column.
    void ensureColumn(int sourceColumn) const;
    void ensureWanted() const;                // every column in use, in one pass when the source can
    bool readInOnePass(const std::vector<int>& columns) const;   // false: the source has no such pass
    void readWholeColumn(int sourceColumn) const;
    void ensureValues(int sourceColumn) const;
    void ensureFilteredColumns() const;
    // A source column's text of a source row.
    std::string_view sourceText(int sourceRow, int sourceColumn) const;
    const QString& folded(int sourceColumn, int row) const;
    bool passes(int row) const;
    void refilter(bool narrowing);            // rows_ from order (or from rows_ when narrowing)
    void fetchMatches(int wanted);            // grid mode: scans on until `wanted` more rows pass
    void appendMatches(int wanted);           // the same, announced to the view as inserted rows
    void syncCursor();
    void resetRows();

    std::vector<Column> columns_;
    std::vector<std::string> extraFields_;
    std::unique_ptr<RowSource> source_;
    bool gridMode_ = false;

    std::vector<int> wanted_;                 // source columns read (index into texts_)
    mutable std::vector<std::unique_ptr<Texts>> texts_;   // by source column; null when not read
    std::vector<int> valuesWanted_;           // formatted source columns read (their values too)
    mutable std::vector<std::unique_ptr<Texts>> values_;  // by source column; null unless formatted (or not read)
    std::vector<std::unique_ptr<Ranks>> ranks_;           // by source column; null until sorted by it
    bool lazy_ = false;                       // the source gives any row at once (rowsKnown)
    // Random-access sources: the texts of wanted_ of the rows shown, by source row (forgotten in
    // bulk when many rows were shown).
    mutable std::unordered_map<int, std::vector<std::string>> rowCache_;
    int read_ = 0;                            // source rows read
    bool sourceEnd_ = true;
    int scanned_ = 0;                         // grid mode: source rows tested against the filter

    std::vector<int> order_;                  // normal mode: source rows in sort order (empty: natural)
    std::vector<int> rows_;                   // source rows that pass, in display order
    std::vector<QString> filters_;            // by display column, case-folded
    std::vector<QString> filterTexts_;        // as typed
    int current_ = -1;
    QColor even_, odd_;
    std::function<QColor(int sourceRow)> tint_;
};

// The table view of the grid: Enter, keypad plus/minus and typing handled as DataGrid tells.
class DataGridView : public QTableView {
    Q_OBJECT
public:
    explicit DataGridView(QWidget* parent = nullptr);

Q_SIGNALS:
    void enterPressed();
    void typed(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Shown on its first column, whatever cell was current before the window was laid out.
    void showEvent(QShowEvent* event) override;
};

class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    int addColumn(const QString& caption, const std::string& field, int width);
    void clearColumns();
    int columnCount() const { return int(model_->columns().size()); }
    void keepField(const std::string& field) { model_->keepField(field); }

    // Reads the rows of `source` (owned) and shows them, first row focused; the filter row is
    // emptied and the header's order dropped (new rows: another invoice, another search). Null:
    // no rows (closed).
    void setSource(std::unique_ptr<RowSource> source);
    // The same rows read again (after the program changed some): the filter and the order stay.
    void reloadSource(std::unique_ptr<RowSource> source);
    RowSource* source() const { return model_->source(); }
    bool isOpen() const { return model_->source() != nullptr; }
    void close() { setSource(nullptr); }

    bool gridMode() const { return model_->gridMode(); }
    void setGridMode(bool on);

    // The focused column (display index) and the focused row.
    int focusedColumn() const { return focusedColumn_; }
    void setFocusedColumn(int column);
    int focusedRow() const { return model_->currentRow(); }
    // Brings the row into view without scrolling sideways.
    void setFocusedRow(int row);
    void moveFocusedRow(int delta);
    int rowCount() const { return model_->rows(); }

    // The order of a header click: the column (-1 for none) and its direction; a first click on a
    // column sorts A-Z, the next Z-A, and so on.
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    void sortBy(int column, Qt::SortOrder order);
    void clearSort();

    // The focused row's text of a field (any field of the source, shown or not); "" when no row
    // is focused. Throws store::StoreError for a field the source does not have.
    std::string text(const std::string& field);

    // Filter row.
    void setFilterText(int column, const QString& text);
    QString filterText(int column) const;
    void clearFilter();
    void setFilterHint(const QString& hint);
    QString filterHint() const;
    // Focuses the focused column's filter cell, so that typing filters at once.
    void focusFilterRow();
    bool filterRowFocused() const;
    QLineEdit* filterEdit(int column) const;
    QString filterBoxText() const;

    // Row colours; an invalid colour leaves those rows in the view's base colour.
    void setRowColors(const QColor& even, const QColor& odd) { model_->setRowColors(even, odd); }
    void setRowTint(std::function<QColor(int sourceRow)> tint) { model_->setRowTint(std::move(tint)); }

    // Exports every row that passes the filter. Throws std::runtime_error (Portuguese message).
    void exportTo(const std::filesystem::path& file, ExportFormat format, const std::string& title = {});

    DataGridView* view() const { return view_; }
    DataGridModel* model() const { return model_; }

Q_SIGNALS:
    // Enter on the rows or in the filter row, or a double-click on a row.
    void rowActivated();
    // Enter alone, or a double-click alone (for windows that treat them apart).
    void enterPressed();
    void rowDoubleClicked();
    void focusedRowChanged(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildFilterRow();
    void layoutFilterRow();
    void showFilterCell(int column);
    void updateHint();
    void updateFilterBox();
    void filterEdited(int column, const QString& text);
    bool handleNavigationKey(QKeyEvent* event);

    DataGridModel* model_;
    DataGridView* view_;
    QWidget* filterRow_;
    QLabel* hint_;
    QLabel* filterBox_;
    std::vector<QLineEdit*> edits_;
    QString hintText_;
    int focusedColumn_ = 0;
    bool syncingFocus_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

} // namespace korvan::toolkit
