#pragma once
// Export of a grid's rows to files other programs open: a spreadsheet (.xlsx, through
// libxlsxwriter), an HTML page, an XML spreadsheet (the XML format spreadsheet programs read as a
// workbook) and a tab-separated text file. Plain C++, no widgets: the data grid gives its rows
// and columns through ExportTable.
//
//     ExportTable t;
//     t.columns = {{"Código", 50, false}, {"Valor", 80, true}};
//     t.rowCount = 2;
//     t.text = [&](int row, int col) { return cells[row][col]; };
//     exportTable(t, "/tmp/itens.xlsx", ExportFormat::Xlsx);
//
// Texts are UTF-8. A numeric column's texts that read as numbers ("12.5", "12,5", "7") are
// written as numbers where the format has them (spreadsheet and XML spreadsheet); any other text
// stays text. Errors throw std::runtime_error with a Portuguese message naming the file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvan::toolkit {

enum class ExportFormat { Xlsx, Html, Xml, Text };

struct ExportColumn {
    std::string caption;
    int width = 64;          // pixels on screen
    bool numeric = false;
};

struct ExportTable {
    std::string title;                               // sheet name / page title ("" for none)
    std::vector<ExportColumn> columns;
    int rowCount = 0;
    std::function<std::string(int row, int column)> text;
};

// The format a file name's extension asks for (.xlsx, .htm/.html, .xml, .txt), if any.
std::optional<ExportFormat> exportFormatFor(const std::filesystem::path& file);

// Writes every row of `table` to `file` (replaced when it exists).
void exportTable(const ExportTable& table, const std::filesystem::path& file, ExportFormat format);

// `text` as a number when it is one (blanks around allowed, a comma or a point as decimal sign).
std::optional<double> numberFromText(const std::string& text);

} // namespace korvan::toolkit
