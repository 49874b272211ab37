// The work-table grids of the import window show numbers in the Brazilian notation (money, unit
// values and quantities with thousands points, percentages) and dates as day/month/year; sorting by a column and export go by the values:
// numbers sort as numbers and dates as dates (blanks first), and the spreadsheet holds numbers and
// dates carrying the column's number format (read back with Python's zip and XML modules, and
// converted by LibreOffice when it is installed).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "importer/layouts.h"
#include "importer/window/import_window_layout.h"
#include "importer/window/work_table_rows.h"
#include "store/dbf_file.h"
#include "store/table.h"
#include "tests/store/test_support.h"
#include "toolkit/data_grid.h"

namespace korvan::window {
namespace {

using korvan::test::readFile;
using korvan::test::run;
using korvan::test::TempDir;

// A small work table: a text, a money, a rate, a quantity and a date field.
struct Linha {
    const char* desc;
    const char* valor;   // N 12,2: money
    const char* aliq;    // N 6,2: a rate
    const char* qtde;    // N 12,4: shown with two decimals
    const char* data;    // D
};
const Linha kLinhas[] = {
    {"Parafuso", "1234.56", "18", "2.5", "05/03/2024"},
    {"Arruela", "-5", "7", "10", "31/12/2023"},
    {"Bucha", "", "", "", ""},
    {"Porca", "99.9", "4.5", "1000", "10/01/2024"},
    {"Prego", "10000", "-2", "0.5", "09/01/2024"},
};

const char* const kCurrency = "\"R$ \"#,##0.00;-\"R$ \"#,##0.00";
const char* const kPercent = "#,##0.00\"%\"";

class WorkTableGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto file = dir / "XITEM.DBF";
        store::TableBuilder b(file);
        ASSERT_TRUE(b.addField("DESC", 'C', 20));
        ASSERT_TRUE(b.addField("VALOR", 'N', 12, 2));
        ASSERT_TRUE(b.addField("ALIQ", 'N', 6, 2));
        ASSERT_TRUE(b.addField("QTDE", 'N', 12, 4));
        ASSERT_TRUE(b.addField("DATA", 'D', 8));
        ASSERT_TRUE(b.execute()) << b.error();
        table = store::Table::open(file, {});
        for (const Linha& l : kLinhas) table->appendRecord({l.desc, l.valor, l.aliq, l.qtde, l.data});
        const std::vector<RowColumn> columns = {
            {"DESC"}, {"VALOR", ColumnFormat::Currency}, {"ALIQ", ColumnFormat::Percent},
            {"QTDE", ColumnFormat::Fixed2}, {"DATA"}};
        for (const RowColumn& c : columns) grid.addColumn(QString::fromStdString(c.field), c.field, 80);
        grid.setSource(std::make_unique<WorkTableRows>(table.get(), columns));
    }

    // When LibreOffice is installed: it reads the file's cells as numbers and dates and shows them
    // in the columns' formats (its CSV export writes cells as shown).
    void expectLibreOfficeShowsTheFormats(const std::filesystem::path& file)
    {
        if (std::system("command -v libreoffice >/dev/null 2>&1") != 0) return;
        const auto out = dir / "csv";
        std::filesystem::create_directories(out);
        const std::string cmd = "cd '" + dir.path().string() + "' && HOME='" + dir.path().string() +
                                "' libreoffice --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir '" +
                                out.string() + "' '" + file.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(run(cmd), 0);
        const std::string csv = readFile(out / (file.stem().string() + ".csv"));
        for (const char* shown : {"R$ 1", "234", "18", "%", "05/03/2024", "31/12/2023", "-R$ 5"})
            EXPECT_NE(csv.find(shown), std::string::npos) << shown << "\n" << csv;
    }

    QString cell(int row, int column) const { return QString::fromStdString(grid.model()->cellText(row, column)); }

    std::vector<std::string> descriptions() const
    {
        std::vector<std::string> out;
        for (int r = 0; r < grid.rowCount(); ++r) out.push_back(grid.model()->cellText(r, 0));
        return out;
    }

    TempDir dir;
    std::unique_ptr<store::Table> table;
    toolkit::DataGrid grid;
};

TEST_F(WorkTableGrid, NumbersAndDatesShowInTheirDisplayFormats)
{
    const std::vector<std::vector<const char*>> shown = {
        {"Parafuso", "R$ 1.234,56", "18,00%", "2,50", "05/03/2024"},
        {"Arruela", "-R$ 5,00", "7,00%", "10,00", "31/12/2023"},
        {"Bucha", "", "", "", ""},
        {"Porca", "R$ 99,90", "4,50%", "1.000,00", "10/01/2024"},
        {"Prego", "R$ 10.000,00", "-2,00%", "0,50", "09/01/2024"},
    };
    ASSERT_EQ(grid.rowCount(), int(shown.size()));
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(cell(r, c), QString::fromUtf8(shown[size_t(r)][size_t(c)])) << r << "," << c;
}

TEST_F(WorkTableGrid, SortingByAColumnGoesByItsValuesWithBlanksFirst)
{
    struct Case {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {0, Qt::AscendingOrder, {"Arruela", "Bucha", "Parafuso", "Porca", "Prego"}},
        // Money: -R$ 5,00 < R$ 99,90 < R$ 1.234,56 < R$ 10.000,00 (as texts they would not be).
        {1, Qt::AscendingOrder, {"Bucha", "Arruela", "Porca", "Parafuso", "Prego"}},
        {1, Qt::DescendingOrder, {"Prego", "Parafuso", "Porca", "Arruela", "Bucha"}},
        // Rates: -2,00% < 4,50% < 7,00% < 18,00%.
        {2, Qt::AscendingOrder, {"Bucha", "Prego", "Porca", "Arruela", "Parafuso"}},
        {3, Qt::AscendingOrder, {"Bucha", "Prego", "Parafuso", "Arruela", "Porca"}},
        // Dates by year, month and day, not by their day/month/year text.
        {4, Qt::AscendingOrder, {"Bucha", "Arruela", "Prego", "Porca", "Parafuso"}},
        {4, Qt::DescendingOrder, {"Parafuso", "Porca", "Prego", "Arruela", "Bucha"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << (c.order == Qt::AscendingOrder ? " asc" : " desc"));
        grid.model()->sort(c.column, c.order);
        EXPECT_EQ(descriptions(), c.rows);
    }
    // The filter keeps working on the texts shown, over the sorted rows.
    grid.model()->sort(1, Qt::AscendingOrder);
    grid.setFilterText(1, QStringLiteral("R$ 1"));
    EXPECT_EQ(descriptions(), (std::vector<std::string>{"Parafuso", "Prego"}));
}

// Every cell of the first sheet as Python reads it from the file: reference, kind ("n" number,
// "s" text, "d" a number with a date format, given as yyyy-mm-dd) and the number format.
struct XlsxCell {
    std::string kind, value, format;
};
std::map<std::string, XlsxCell> readXlsx(const TempDir& dir, const std::filesystem::path& file)
{
    const std::string py = R"(import sys, zipfile, datetime
import xml.etree.ElementTree as ET
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
z = zipfile.ZipFile(sys.argv[1])
strings = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns):
        strings.append(''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])))
styles = ET.fromstring(z.read('xl/styles.xml'))
codes = {0: 'General', 1: '0', 2: '0.00', 3: '#,##0', 4: '#,##0.00', 9: '0%', 10: '0.00%', 14: 'm/d/yyyy'}
for f in styles.findall('m:numFmts/m:numFmt', ns):
    codes[int(f.get('numFmtId'))] = f.get('formatCode')
xfs = [int(x.get('numFmtId', '0')) for x in styles.findall('m:cellXfs/m:xf', ns)]
sheet = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
for c in sheet.iter('{%s}c' % ns['m']):
    v = c.find('m:v', ns)
    if v is None:
        continue
    fmt = codes.get(xfs[int(c.get('s', '0'))], '?')
    if c.get('t') == 's':
        kind, value = 's', strings[int(v.text)]
    elif 'yy' in fmt:
        kind, value = 'd', (datetime.date(1899, 12, 30) + datetime.timedelta(days=float(v.text))).isoformat()
    else:
        kind, value = 'n', repr(float(v.text))
    print('\t'.join((c.get('r'), kind, value, fmt)))
)";
    korvan::test::writeFile(dir / "xlsx.py", py);
    std::string out;
    EXPECT_EQ(run("python3 '" + (dir / "xlsx.py").string() + "' '" + file.string() + "' 2>&1", &out), 0) << out;
    std::map<std::string, XlsxCell> cells;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> parts;
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, '\t');) parts.push_back(f);
        if (parts.size() == 4) cells[parts[0]] = {parts[1], parts[2], parts[3]};
    }
    return cells;
}

TEST_F(WorkTableGrid, SpreadsheetHoldsNumbersAndDatesWithTheColumnsFormats)
{
    const auto file = dir / "itens.xlsx";
    grid.exportTo(file, toolkit::ExportFormat::Xlsx, "Produtos");
    const auto cells = readXlsx(dir, file);
    struct Case {
        const char* ref;
        const char* kind;   // "" for an empty cell
        const char* value;
        const char* format;
    };
    const Case cases[] = {
        {"A1", "s", "DESC", "General"},
        {"B1", "s", "VALOR", "General"},
        {"A2", "s", "Parafuso", "General"},
        {"B2", "n", "1234.56", kCurrency},          // money
        {"C2", "n", "18.0", kPercent},              // a rate keeps its stored value
        {"D2", "n", "2.5", "#,##0.00"},
        {"E2", "d", "2024-03-05", "dd/mm/yyyy"},    // date
        {"B3", "n", "-5.0", kCurrency},             // negative
        {"C6", "n", "-2.0", kPercent},
        {"E3", "d", "2023-12-31", "dd/mm/yyyy"},
        {"A4", "s", "Bucha", "General"},
        {"B4", "", "", ""},                          // blank number: empty cell
        {"C4", "", "", ""},
        {"E4", "", "", ""},                          // blank date
        {"B6", "n", "10000.0", kCurrency},
        {"D5", "n", "1000.0", "#,##0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        const auto it = cells.find(c.ref);
        if (!*c.kind) {
            EXPECT_EQ(it, cells.end()) << "a blank value was written";
            continue;
        }
        ASSERT_NE(it, cells.end());
        EXPECT_EQ(it->second.kind, c.kind);
        EXPECT_EQ(it->second.value, c.value);
        EXPECT_EQ(it->second.format, c.format);
    }

    expectLibreOfficeShowsTheFormats(file);
}

TEST_F(WorkTableGrid, XmlSpreadsheetAndTextWriteTheValues)
{
    grid.exportTo(dir / "itens.xml", toolkit::ExportFormat::Xml, "Produtos");
    std::string out;
    ASSERT_EQ(run("xmllint --noout '" + (dir / "itens.xml").string() + "' 2>&1", &out), 0) << out;
    const std::string xml = readFile(dir / "itens.xml");
    for (const char* s : {"<NumberFormat ss:Format=\"&quot;R$ &quot;#,##0.00;-&quot;R$ &quot;#,##0.00\"/>",
                          "<NumberFormat ss:Format=\"dd/mm/yyyy\"/>",
                          "<Cell ss:StyleID=\"c1\">\n", "<Data ss:Type=\"Number\">1234.56</Data>",
                          "<Data ss:Type=\"Number\">-5</Data>",
                          "<Data ss:Type=\"DateTime\">2024-03-05T00:00:00.000</Data>"})
        EXPECT_NE(xml.find(s), std::string::npos) << s << "\n" << xml;
    EXPECT_EQ(xml.find("R$ 1.234,56"), std::string::npos) << "a display text was written";
    expectLibreOfficeShowsTheFormats(dir / "itens.xml");

    grid.exportTo(dir / "itens.txt", toolkit::ExportFormat::Text);
    EXPECT_EQ(readFile(dir / "itens.txt"),
              "\xEF\xBB\xBF"
              "DESC\tVALOR\tALIQ\tQTDE\tDATA\r\n"
              "Parafuso\t1234.56\t18.00\t2.5000\t05/03/2024\r\n"
              "Arruela\t-5.00\t7.00\t10.0000\t31/12/2023\r\n"
              "Bucha\t\t\t\t\r\n"
              "Porca\t99.90\t4.50\t1000.0000\t10/01/2024\r\n"
              "Prego\t10000.00\t-2.00\t0.5000\t09/01/2024\r\n");

    // The page shows what the grid shows.
    grid.exportTo(dir / "itens.html", toolkit::ExportFormat::Html, "Produtos");
    EXPECT_NE(readFile(dir / "itens.html").find("<td align=\"right\">R$ 1.234,56</td>"), std::string::npos);
}

// The import window's item grid ("Produtos") over an XITEM table of the layout the ERP reads: money
// with "R$", unit values and quantities with the decimals they need and thousands points but no
// currency sign, rates with "%", codes as stored.
TEST(ItemGrid, ValuesReadTheBrazilianWay)
{
    TempDir dir;
    const auto file = dir / "XITEM01.DBF";
    store::TableBuilder b(file);
    for (const importer::FieldSpec& f : importer::xitemLayout()) ASSERT_TRUE(b.addField(f.name, f.type, f.width, f.decimals));
    ASSERT_TRUE(b.execute()) << b.error();
    auto table = store::Table::open(file, {});
    table->appendFields({{"CFOP", "1556"}, {"CST", "0"}, {"QTDE", "1234.5"}, {"VRUNIT", "2490"}, {"VRTOTAL", "2490"},
                         {"BASERED", "0.6667"}, {"ALIQICMS", "18"}, {"PREDBCST", "41.6667"}, {"QBCPROC", "1500"},
                         {"QBCPROPIS", "12.5"}, {"VALIQPROP", "7.6"}});
    table->appendFields({{"CFOP", "2102"}, {"QTDE", "0.0125"}, {"VRUNIT", "12345.678901"}, {"VRTOTAL", "-0.5"}});

    toolkit::DataGrid grid;
    const auto columns = gridColumns(&grid, layoutItens(), importer::xitemLayout());
    grid.setSource(std::make_unique<WorkTableRows>(table.get(), columns));
    ASSERT_EQ(grid.rowCount(), 2);
    const struct {
        int row;
        const char* field;
        const char* shown;
    } cases[] = {
        {0, "CFOP", "1556"},               // a code: no thousands point
        {0, "CST", "0"},
        {0, "QTDE", "1.234,50"},
        {0, "VRUNIT", "2.490,00"},         // beside the money column, without "R$"
        {0, "VRTOTAL", "R$ 2.490,00"},
        {0, "BASERED", "0,6667"},
        {0, "ALIQICMS", "18,00%"},
        {0, "PREDBCST", "41,6667%"},
        {0, "QBCPROC", "1.500,00"},        // quantities, not money
        {0, "QBCPROPIS", "12,50"},
        {0, "VALIQPROP", "7,60%"},
        {0, "VRDESC", ""},                 // blank
        {1, "QTDE", "0,0125"},
        {1, "VRUNIT", "12.345,678901"},
        {1, "VRTOTAL", "-R$ 0,50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(QString::fromStdString(grid.model()->text(c.row, c.field)), QString::fromUtf8(c.shown));
    }
    // Sorted by the stored values, not by the texts shown ("12.345,678901" before "2.490,00").
    const int vrunit = 11;
    ASSERT_EQ(grid.model()->headerData(vrunit, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("VRUNIT"));
    grid.model()->sort(vrunit, Qt::AscendingOrder);
    EXPECT_EQ(grid.model()->text(0, "CFOP"), "1556");
}

} // namespace
} // namespace korvan::window
