#pragma once
// Export of a grid's rows to files other programs open: a spreadsheet (.xlsx, through
// libxlsxwriter), an HTML page, an XML spreadsheet (the XML format spreadsheet programs read as a
// workbook) and a tab-separated text file. Plain C++, no widgets: the data grid gives its rows
// and columns through ExportTable.
//
//     ExportTable t;
//     t.columns = {{"Código", 50}, {"Valor", 80, ValueType::Number, "#,##0.00"}};
//     t.rowCount = 2;
//     t.text = [&](int row, int col) { return shown[row][col]; };     // "R$ 1.234,56"
//     t.value = [&](int row, int col) { return values[row][col]; };   // "1234.56"
//     exportTable(t, "/tmp/itens.xlsx", ExportFormat::Xlsx);
//
// Texts are UTF-8. Number and date columns are written by their values (numbers with a point or a
// comma as decimal sign, dates "dd/mm/yyyy"; see grid_source.h): in the spreadsheet and the XML
// spreadsheet as numbers and dates carrying the column's number format, so that they show as the
// grid shows them and still sort and add up; in the text file as those value texts. A value that
// is not a number or a date is written as the cell's text; a blank value leaves the cell empty.
// The HTML page, made to be read, shows the texts as the grid does. Errors throw
// std::runtime_error with a Portuguese message naming the file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/grid_source.h"

namespace korvan::toolkit {

enum class ExportFormat { Xlsx, Html, Xml, Text };

struct ExportColumn {
    std::string caption;
    int width = 64;                    // pixels on screen
    ValueType type = ValueType::Text;
    std::string format;                // spreadsheet number format ("" general; dates: "dd/mm/yyyy")
};

struct ExportTable {
    std::string title;                               // sheet name / page title ("" for none)
    std::vector<ExportColumn> columns;
    int rowCount = 0;
    std::function<std::string(int row, int column)> text;    // as shown
    std::function<std::string(int row, int column)> value;   // the value; unset: the text
};

// The format a file name's extension asks for (.xlsx, .htm/.html, .xml, .txt), if any.
std::optional<ExportFormat> exportFormatFor(const std::filesystem::path& file);

// Writes every row of `table` to `file` (replaced when it exists).
void exportTable(const ExportTable& table, const std::filesystem::path& file, ExportFormat format);

// `text` as a number when it is one (blanks around allowed, a comma or a point as decimal sign).
std::optional<double> numberFromText(const std::string& text);

// A date "dd/mm/yyyy" (blanks around allowed) when `text` is a valid one.
struct DateValue {
    int year = 0, month = 0, day = 0;
    int key() const { return year * 10000 + month * 100 + day; }   // orders as the dates do
};
std::optional<DateValue> dateFromText(const std::string& text);

} // namespace korvan::toolkit
