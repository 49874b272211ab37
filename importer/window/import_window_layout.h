#pragma once
// The import window's layout tables: the columns of the "Produtos" (XITEM) and "Dados" (XDADOS)
// grids with their captions, display formats and look-ups, and the "Valores" editors. Data only;
// the window builds its controls from them (import_window.cpp).
#include <QString>

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "importer/layouts.h"
#include "importer/window/work_table_rows.h"

namespace korvan::toolkit {
class DataGrid;
}

namespace korvan::window {

struct GridColumn {
    const char* field;
    const char* caption;              // nullptr: the field name
    ColumnFormat format = ColumnFormat::Plain;
    const char* lookupKey = nullptr;  // a look-up column: the field whose value is looked up
};

// "Produtos": every XITEM column in order (display formats where the form sets one).
std::span<const GridColumn> layoutItens();
// "Dados": the XDADOS columns.
std::span<const GridColumn> layoutDados();
// "Valores": caption and XDADOS field of the twelve editors, in their order.
std::span<const std::pair<const char*, const char*>> layoutValores();

// Adds `columns` to `grid` and returns the rows' columns: a plain column of a money field of
// `layout` (two decimals) shows as currency; a look-up column reads its text through `lookup`.
std::vector<RowColumn> gridColumns(toolkit::DataGrid* grid, std::span<const GridColumn> columns,
                                   std::span<const importer::FieldSpec> layout,
                                   std::function<QString(const QString&)> lookup = {});

} // namespace korvan::window
