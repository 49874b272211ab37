// The DANFE preview on the offscreen platform: page navigation, zoom, printing through a printer
// that writes a PDF file, saving as PDF; and "Visualizar &DANFE" on the import window over the
// demo company.
#include "tests/app/company_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPrinter>
#include <QScrollArea>
#include <QTest>

#include <memory>
#include <regex>

#include "app/command_line.h"
#include "app/data_module.h"
#include "app/import_context.h"
#include "importer/authorization.h"
#include "importer/danfe/danfe_data.h"
#include "importer/danfe/danfe_renderer.h"
#include "importer/nfe_document.h"
#include "importer/window/danfe_preview.h"
#include "importer/window/import_window.h"
#include "tests/importer/nfe_builder.h"
#include "tests/run_command.h"
#include "toolkit/buttons.h"
#include "tools/demo/nfe_samples.h"

namespace korvan::test {
namespace {

using window::TfrmDanfe;

// Finds a PDF's page count by running pdfinfo through the shell with stderr merged into the
// output. It gives -1 when pdfinfo fails or prints no "Pages:" line, so a missing file reads as
// -1.
int pdfPages(const fs::path& pdf)
{
    std::string info;
    if (run("pdfinfo '" + pdf.string() + "' 2>&1", &info) != 0) return -1;
    std::smatch m;
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

// Builds a renderer from an XML file: the document is parsed, its authorisation checked, and both
// are passed to readDanfe. It is shared because the preview and the test both hold it.
std::shared_ptr<danfe::DanfeRenderer> rendererOf(const fs::path& xml)
{
    const importer::NfeDocument doc(xml);
    return std::make_shared<danfe::DanfeRenderer>(danfe::readDanfe(doc, importer::checkAuthorization(doc)));
}

class DanfePreviewTest : public CompanyTest {
protected:
    // A preview of an invoice with `lines` item lines.
    void open(int lines)
    {
        // An nfeProc invoice whose item lines are P0, P1 and so on, each with CFOP 5102, value
        // 100.00 and ICMS 00; the builder's default lines are dropped first.
        Nfe nfe;
        nfe.root = "nfeProc";
        nfe.dets.clear();
        for (int i = 0; i < lines; ++i) nfe.dets.push_back(det(i + 1, prod("P" + std::to_string(i), "5102", "100.00"), icms00()));
        const fs::path xml = root() / "nota.xml";
        writeFile(xml, nfe.xml());
        // The same renderer goes to the preview, so the test can ask for its page count and
        // invoice data.
        renderer = rendererOf(xml);
        preview = std::make_unique<TfrmDanfe>(renderer);
        preview->show();
        // The window must be active before keys are sent through QApplication::focusWidget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(preview.get()));
        // The keys reach the window from whatever has the focus.
        preview->cbZoom->setFocus();
    }
    // Shared with the preview; the tests read page counts and the invoice key from it.
    std::shared_ptr<danfe::DanfeRenderer> renderer;
    // Owned here and destroyed with the fixture.
    std::unique_ptr<TfrmDanfe> preview;
};

TEST_F(DanfePreviewTest, PagesAreWalkedByButtonsAndKeysWithinTheFirstAndLast)
{
    // 300 lines give at least 4 pages, so the first page, the last page and two inner pages all
    // differ.
    open(300);
    const int pages = renderer->pageCount();
    ASSERT_GE(pages, 4);
    EXPECT_EQ(preview->lblPagina->text(), QStringLiteral("Folha 1 de %1").arg(pages));
    EXPECT_FALSE(preview->btnAnterior->isEnabled());
    EXPECT_FALSE(preview->btnPrimeira->isEnabled());
    EXPECT_TRUE(preview->btnProxima->isEnabled());

    struct Step {
        std::function<void()> action;
        int page;   // from 0; -1 for the last
    };
    const Step steps[] = {
        {[&] { preview->btnProxima->click(); }, 1},
        {[&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown); }, 2},
        {[&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp); }, 1},
        {[&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier); }, -1},
        {[&] { preview->proximaPagina(); }, -1},   // past the last: stays
        {[&] { preview->btnAnterior->click(); }, -2},
        {[&] { preview->btnPrimeira->click(); }, 0},
        {[&] { preview->paginaAnterior(); }, 0},   // before the first: stays
        {[&] { preview->btnUltima->click(); }, -1},
    };
    for (const Step& s : steps) {
        s.action();
        // Negative pages count from the end: -1 is pages - 1 and -2 the page before it. With 5
        // pages, for example, -2 is index 3, shown as "Folha 4 de 5".
        const int expected = s.page < 0 ? pages + s.page : s.page;
        EXPECT_EQ(preview->pagina(), expected);
        EXPECT_EQ(preview->lblPagina->text(), QStringLiteral("Folha %1 de %2").arg(expected + 1).arg(pages));
        // Next is enabled exactly when a page follows, and previous exactly when one comes before.
        EXPECT_EQ(preview->btnProxima->isEnabled(), expected + 1 < pages);
        EXPECT_EQ(preview->btnAnterior->isEnabled(), expected > 0);
    }
    // The zoom list that had the focus did not take the page keys.
    EXPECT_EQ(preview->cbZoom->currentIndex(), 0);
}

TEST_F(DanfePreviewTest, ZoomScalesThePageAndTheWidthFitsTheView)
{
    open(5);
    preview->resize(900, 700);
    // ajustaLargura scales the page to the viewport: never wider than it and at most 40 px
    // narrower, and the zoom list goes back to its first entry.
    preview->ajustaLargura();
    // Fitted: the page as wide as the view, no horizontal scroll bar.
    const int view = preview->area->viewport()->width();
    EXPECT_LE(preview->folha->width(), view);
    EXPECT_GE(preview->folha->width(), view - 40);
    EXPECT_EQ(preview->cbZoom->currentIndex(), 0);

    // The page's size at 1.0 is the base for the doubling check, which allows 2 px of rounding.
    preview->defineZoom(1.0);
    const QSize full = preview->folha->size();
    EXPECT_EQ(preview->cbZoom->currentText(), QStringLiteral("100%"));
    preview->defineZoom(2.0);
    EXPECT_NEAR(preview->folha->width(), 2 * full.width(), 2);
    EXPECT_NEAR(preview->folha->height(), 2 * full.height(), 2);
    // From 2.0, Ctrl+Minus gives 1.5 and Ctrl+Plus brings back 2.0, a step of 0.5 at this zoom.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(preview->zoom(), 1.5);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(preview->zoom(), 2.0);
    // A zoom out of range is clamped: 50.0 becomes 4.0, shown as "400%".
    preview->defineZoom(50.0);
    EXPECT_DOUBLE_EQ(preview->zoom(), 4.0);
    EXPECT_EQ(preview->cbZoom->currentText(), QStringLiteral("400%"));

    // The page is drawn: dark ink on white paper.
    preview->defineZoom(0.5);
    // The painted widget must match the page image in size. Of the pixels sampled every third row
    // and column, more than 200 must be darker than gray 100, and the corner at (2, 2) must be
    // pure white.
    const QImage image = preview->folha->grab().toImage();
    EXPECT_EQ(preview->folha->imagem().size(), image.size());
    ASSERT_FALSE(image.isNull());
    int dark = 0;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 200);
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 255, 255));
}

TEST_F(DanfePreviewTest, PrintingGoesToThePrinterChosenWithThePagesAsked)
{
    open(300);
    const int pages = renderer->pageCount();
    // One print run: the printer's range, the pages asked for in a range, and whether the printer
    // choice is accepted.
    struct Case {
        const char* name;
        bool accept;
        QPrinter::PrintRange range;
        int from, to;
        int expectedPages;   // -1: nothing printed
    };
    // A range of pages 2 to 3 gives 2 pages and the current page gives 1; a rejected choice must
    // leave no file.
    const Case cases[] = {
        {"todas", true, QPrinter::AllPages, 0, 0, pages},
        {"intervalo", true, QPrinter::PageRange, 2, 3, 2},
        {"folha atual", true, QPrinter::CurrentPage, 0, 0, 1},
        {"cancelada", false, QPrinter::AllPages, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = root() / (std::string(c.name) + ".pdf");
        // escolheImpressora gets the printer to set up, and returning false cancels. Here it
        // writes a PDF file named after the case. c and out are read by reference during imprime,
        // within the same iteration.
        preview->escolheImpressora = [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(out.string()));
            printer.setPrintRange(c.range);
            if (c.range == QPrinter::PageRange) printer.setFromTo(c.from, c.to);
            return c.accept;
        };
        preview->imprime();
        if (c.expectedPages < 0) EXPECT_FALSE(fs::exists(out));
        else EXPECT_EQ(pdfPages(out), c.expectedPages);
    }
    // No message box was shown in any of the cases.
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(DanfePreviewTest, SavingWritesThePdfOrSaysWhyNot)
{
    open(3);
    QString suggested;
    fs::path target = root() / "salvo.pdf";
    // escolheArquivoPdf gets the suggested file name and returns the path to write; an empty
    // return means the choice was cancelled.
    preview->escolheArquivoPdf = [&](const QString& s) {
        suggested = s;
        return QString::fromStdString(target.string());
    };
    preview->btnSalvarPdf->click();
    // The suggestion is "NFe", then the invoice key, then ".pdf".
    EXPECT_EQ(suggested, QStringLiteral("NFe%1.pdf").arg(QString::fromStdString(renderer->danfe().key)));
    EXPECT_EQ(pdfPages(target), 1);
    EXPECT_TRUE(dialogs_.shown().empty());

    // A folder that does not exist makes the write fail: exactly one error dialog, whose text
    // starts with the fixed sentence and "\r".
    target = root() / "não existe" / "salvo.pdf";
    preview->salvaPdf();
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].type(), toolkit::DialogType::Error);
    EXPECT_TRUE(dialogs_.shown()[0].text().startsWith(QStringLiteral("Não foi possível salvar o DANFE.\r")));

    // Cancelled: nothing written, nothing said.
    preview->escolheArquivoPdf = [](const QString&) { return QString(); };
    preview->salvaPdf();
    // Still only the one error from before.
    EXPECT_EQ(dialogs_.shown().size(), 1u);
}

// ---- the import window's button ------------------------------------------------------------------

TEST_F(DanfePreviewTest, TheImportWindowShowsTheLoadedInvoicesDanfe)
{
    // The demo company and a data module started with the arguments the program gets: program
    // name, company path and the two work table names.
    const demo::Result demo = writeCompany();
    auto dm = std::make_unique<app::TDM1>(app::CommandLine::parse(
        {QStringLiteral("ImportacaoXML"), QStringLiteral("\\SIS\\FIRMA1"), QStringLiteral("XDADOS01"), QStringLiteral("XITEM01")}));
    dm->DataModuleCreate();
    ASSERT_FALSE(dm->encerrar());
    window::ImportWindowContext c = app::importContext(*dm);
    const fs::path programDir = root() / "programa";
    fs::create_directories(programDir);
    // The program folder and its ini go under the test root.
    c.programFolder = QString::fromStdString(programDir.string());
    c.programIniPath = QString::fromStdString((programDir / "ImportacaoXML.ini").string());
    auto w = std::make_unique<window::TfrmImportacaoXML>(std::move(c));
    QString next;
    // escolheArquivo returns whatever next holds. mostraDanfe receives the preview in place of
    // showing it and records its page count, key and watermark.
    w->escolheArquivo = [&](const QString&, const QString&) { return next; };
    int shownPages = -1;
    std::string shownKey, watermark;
    w->mostraDanfe = [&](TfrmDanfe& p) {
        shownPages = p.renderer().pageCount();
        shownKey = p.renderer().danfe().key;
        watermark = p.renderer().danfe().watermark;
        EXPECT_TRUE(p.windowTitle().startsWith(QStringLiteral("DANFE - NF-e ")));
    };
    w->FormCreate();
    w->show();
    EXPECT_EQ(w->btnDanfe->caption(), QStringLiteral("Visualizar \n&DANFE"));
    // Disabled until a document is loaded.
    EXPECT_FALSE(w->btnDanfe->isEnabled());

    // The processed invoice: authorised, no watermark; the bare NFe: its status on the page.
    const std::vector<demo::SampleInvoice> samples = demo::sampleInvoices();
    // Sample 0 is processed (nfeProc) and gets no watermark; sample 2 is a bare NFe whose
    // watermark is the same text that lblSituacao shows.
    for (size_t i : {size_t(0), size_t(2)}) {
        SCOPED_TRACE(samples[i].fileName);
        next = QString::fromStdString((demo.xmlDir / samples[i].fileName).string());
        w->btnXMLClick();
        ASSERT_TRUE(w->btnDanfe->isEnabled());
        w->btnDanfe->click();
        EXPECT_EQ(shownPages, 1);
        EXPECT_EQ(shownKey, samples[i].keys.front());
        EXPECT_EQ(watermark.empty(), samples[i].root == "nfeProc");
        if (!watermark.empty()) {
            EXPECT_EQ(QString::fromStdString(watermark), w->lblSituacao->text());
        }
    }

    // A document gone from disk since the load: the error, no preview.
    shownPages = -1;
    // Removing the loaded file makes btnDanfeClick fail: no preview, and exactly one new dialog
    // starting with " Erro ao gerar o DANFE ".
    fs::remove(demo.xmlDir / samples[2].fileName);
    const size_t before = dialogs_.shown().size();
    w->btnDanfeClick();
    EXPECT_EQ(shownPages, -1);
    ASSERT_EQ(dialogs_.shown().size(), before + 1);
    EXPECT_TRUE(dialogs_.shown().back().text().startsWith(QStringLiteral(" Erro ao gerar o DANFE \r")));
    w.reset();
}

} // namespace
} // namespace korvan::test
