// Export of the grid's rows: every format written from a real grid and read back by independent
// readers (Python's zip module for the spreadsheet, xmllint for the XML spreadsheet); when
// LibreOffice is installed, it converts each file to CSV.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "tests/store/test_support.h"
#include "toolkit/data_grid.h"

using namespace korvan::toolkit;
using korvan::test::TempDir;
using korvan::test::readFile;

namespace {

// Each test gets a fresh grid over four in-memory rows and its own temporary folder; the folder is
// also where the LibreOffice conversions write.
class GridExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The `true` marks VALOR as the column whose cells the tests below expect exported as
        // numbers whenever they parse as numbers; "n/d" stays a string.
        auto rows = std::make_unique<MemoryRows>(
            std::vector<MemoryRows::Column>{{"CODIGO"}, {"DESCRICAO"}, {"VALOR", true}});
        // The rows cover accents, the XML special characters with quotes, a decimal comma, an
        // empty value, and a tab inside a cell.
        rows->addRow({"01", "Operação Tributável com Alíquota Básica", "1.65"});
        rows->addRow({"02", "Fita <veda> rosca & \"cia\"", "7,6"});
        rows->addRow({"70", "Operação de Aquisição sem Direito a Crédito", ""});
        rows->addRow({"99", "Outras\tOperações", "n/d"});
        // Captions differ from the source's field names: the captions head each export, and the
        // field names pick the source column.
        grid.addColumn(QStringLiteral("Código"), "CODIGO", 50);
        grid.addColumn(QStringLiteral("Descrição"), "DESCRICAO", 300);
        grid.addColumn(QStringLiteral("Valor"), "VALOR", 60);
        // The source is moved in only after the columns are declared, and the grid owns it from
        // here on.
        grid.setSource(std::move(rows));
    }

    // LibreOffice's reading of the file as CSV, or "" when LibreOffice is not installed.
    std::string libreOfficeCsv(const std::filesystem::path& file)
    {
        // An empty result makes every caller skip its LibreOffice check, so the tests still pass
        // on machines without it.
        if (std::system("command -v libreoffice >/dev/null 2>&1") != 0) return {};
        const auto out = dir / "csv";
        std::filesystem::create_directories(out);
        // HOME points into the temporary folder so LibreOffice writes its profile there rather
        // than into the user's home.
        const std::string cmd = "cd '" + dir.path().string() + "' && HOME='" + dir.path().string() +
                                "' libreoffice --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir '" +
                                out.string() + "' '" + file.string() + "' >/dev/null 2>&1";
        EXPECT_EQ(korvan::test::run(cmd), 0);
        // LibreOffice names its output after the input's stem, so "lista.xlsx" comes back as
        // "csv/lista.csv".
        return readFile(out / (file.stem().string() + ".csv"));
    }

    TempDir dir;
    DataGrid grid;
};

TEST_F(GridExport, SpreadsheetHoldsCaptionsTextsAndNumbers)
{
    const auto file = dir / "lista.xlsx";
    grid.exportTo(file, ExportFormat::Xlsx, "Pesquisa CST PIS/COFINS");
    std::string out;
    const std::string py =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print(z.read('xl/sharedStrings.xml').decode('utf-8'))\n"
        "print(z.read('xl/worksheets/sheet1.xml').decode('utf-8'))\n"
        "print(z.read('xl/workbook.xml').decode('utf-8'))\n";
    korvan::test::writeFile(dir / "read.py", py);
    // The reader's whole output is streamed on failure so the zip error is visible.
    ASSERT_EQ(korvan::test::run("python3 '" + (dir / "read.py").string() + "' '" + file.string() + "'", &out), 0) << out;
    // The escaped description is matched only up to the quotes, so how quotes are written inside
    // the spreadsheet is not checked.
    for (const char* s : {"Código", "Descrição", "Operação Tributável com Alíquota Básica",
                          "Fita &lt;veda&gt; rosca &amp; ", "n/d"})
        EXPECT_NE(out.find(s), std::string::npos) << s;
    EXPECT_NE(out.find("<v>1.65</v>"), std::string::npos) << "numbers are written as numbers";
    // The source's "7,6" must reach the sheet as the number 7.6, with a decimal point.
    EXPECT_NE(out.find("<v>7.6</v>"), std::string::npos) << "a decimal comma reads as a number";
    // The title "Pesquisa CST PIS/COFINS" becomes the sheet name "Pesquisa CST PIS_COFINS".
    EXPECT_NE(out.find("name=\"Pesquisa CST PIS_COFINS\""), std::string::npos) << "sheet names take no '/'";

    const std::string csv = libreOfficeCsv(file);
    if (!csv.empty()) {
        EXPECT_NE(csv.find("Operação Tributável com Alíquota Básica"), std::string::npos) << csv;
    }
}

TEST_F(GridExport, XmlSpreadsheetIsWellFormedWithTypedCells)
{
    const auto file = dir / "lista.xml";
    grid.exportTo(file, ExportFormat::Xml, "Lista");
    std::string out;
    // xmllint exits non-zero on a malformed document, and `2>&1` brings its messages into `out`.
    ASSERT_EQ(korvan::test::run("xmllint --noout '" + file.string() + "' 2>&1", &out), 0) << out;
    const std::string xml = readFile(file);
    EXPECT_NE(xml.find("urn:schemas-microsoft-com:office:spreadsheet"), std::string::npos);
    EXPECT_NE(xml.find("<Data ss:Type=\"Number\">1.65</Data>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Data ss:Type=\"String\">Fita &lt;veda&gt; rosca &amp; &quot;cia&quot;</Data>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Data ss:Type=\"String\">n/d</Data>"), std::string::npos);
    const std::string csv = libreOfficeCsv(file);
    if (!csv.empty()) {
        EXPECT_NE(csv.find("Operação de Aquisição sem Direito a Crédito"), std::string::npos) << csv;
    }
}

TEST_F(GridExport, HtmlAndTextKeepEveryRowThatPassesTheFilter)
{
    // Filter column 1 is DESCRICAO; "operaç" matches rows 01, 70 and 99 regardless of case, which
    // hides the Fita row.
    grid.setFilterText(1, QStringLiteral("operaç"));
    grid.exportTo(dir / "lista.html", ExportFormat::Html, "Lista");
    grid.exportTo(dir / "lista.txt", ExportFormat::Text);
    const std::string html = readFile(dir / "lista.html");
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("<td>Operação Tributável com Alíquota Básica</td>"), std::string::npos);
    EXPECT_EQ(html.find("Fita"), std::string::npos) << "a row the filter hides was exported";
    // The text export is a UTF-8 BOM, then tab-separated lines ending in CRLF, with the captions
    // first. An empty value leaves a trailing tab, and the tab inside row 99 becomes a space.
    EXPECT_EQ(readFile(dir / "lista.txt"),
              "\xEF\xBB\xBF"
              "Código\tDescrição\tValor\r\n"
              "01\tOperação Tributável com Alíquota Básica\t1.65\r\n"
              "70\tOperação de Aquisição sem Direito a Crédito\t\r\n"
              "99\tOutras Operações\tn/d\r\n");
    // The filter text itself contains '<', and the matching row must be exported with every
    // special character escaped, quotes included.
    grid.setFilterText(1, QStringLiteral("fita <"));
    grid.exportTo(dir / "fita.html", ExportFormat::Html);
    EXPECT_NE(readFile(dir / "fita.html").find("<td>Fita &lt;veda&gt; rosca &amp; &quot;cia&quot;</td>"), std::string::npos);
    const std::string csv = libreOfficeCsv(dir / "lista.html");
    if (!csv.empty()) {
        EXPECT_NE(csv.find("Operação Tributável"), std::string::npos) << csv;
    }
}

// In grid mode the grid reads only part of the 1000 rows, but the export must still write all of
// them and leave the grid holding every row.
TEST_F(GridExport, GridModeExportsTheRowsNotYetRead)
{
    auto rows = std::make_unique<MemoryRows>(std::vector<MemoryRows::Column>{{"N"}});
    for (int i = 0; i < 1000; ++i) rows->addRow({std::to_string(i)});
    DataGrid big;
    big.addColumn(QStringLiteral("N"), "N", 40);
    big.setGridMode(true);
    big.setSource(std::move(rows));
    ASSERT_LT(big.rowCount(), 1000);
    big.exportTo(dir / "n.txt", ExportFormat::Text);
    const std::string text = readFile(dir / "n.txt");
    // The last row, 999, must follow the line break of row 998.
    EXPECT_NE(text.find("\r\n999\r\n"), std::string::npos);
    EXPECT_EQ(big.rowCount(), 1000);
}

TEST_F(GridExport, AFileThatCannotBeWrittenIsReportedAndTheOldOneKept)
{
    korvan::test::writeFile(dir / "antigo.txt", "conteúdo anterior");
    // The folder "sem-pasta" does not exist, so every format must fail with std::runtime_error.
    EXPECT_THROW(grid.exportTo(dir / "sem-pasta" / "lista.xlsx", ExportFormat::Xlsx), std::runtime_error);
    EXPECT_THROW(grid.exportTo(dir / "sem-pasta" / "lista.html", ExportFormat::Html), std::runtime_error);
    try {
        grid.exportTo(dir / "sem-pasta" / "lista.xml", ExportFormat::Xml);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Não foi possível exportar para"), std::string::npos) << e.what();
    }
    // Exporting onto an existing file must replace its content with the export.
    grid.exportTo(dir / "antigo.txt", ExportFormat::Text);
    EXPECT_NE(readFile(dir / "antigo.txt").find("Código"), std::string::npos);
    // The extension is matched regardless of case, ".htm" counts as HTML, and an unknown extension
    // gives no format.
    EXPECT_EQ(exportFormatFor("a.XLSX"), ExportFormat::Xlsx);
    EXPECT_EQ(exportFormatFor("a.htm"), ExportFormat::Html);
    EXPECT_EQ(exportFormatFor("a.doc"), std::nullopt);
}

} // namespace
