// The inbox window and the import window's part of it, on the offscreen platform over the demo
// company: the samples with their problems, the ready one opened, files dropped, the folder
// watched, and a line proposed by its barcode confirmed with Enter (or its candidates listed).
#include "tests/app/company_fixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/command_line.h"
#include "app/data_module.h"
#include "app/import_context.h"
#include "catalog/associa_cod.h"
#include "catalog/ligacao.h"
#include "company/ini_file.h"
#include "importer/columns.h"
#include "importer/window/import_window.h"
#include "importer/window/import_work.h"
#include "importer/window/inbox_window.h"
#include "importer/window/work_table_rows.h"
#include "store/table.h"
#include "toolkit/data_grid.h"
#include "toolkit/buttons.h"
#include "tools/demo/nfe_samples.h"

namespace korvan::test {
namespace {

using window::TfrmImportacaoXML;
using window::TfrmNotasImportar;

// Runs `act` once the active modal window is a `T`.
template <class T>
void quandoAberta(std::function<void(T*)> act)
{
    // A parentless timer polls every 5 ms, so the check also runs inside whatever modal event loop
    // is open when the caller blocks. It keeps ticking until a `T` is the active modal window,
    // then stops and schedules its own deletion.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // qobject_cast yields null while no modal window is open or the active one is of another
        // type, so those ticks do nothing.
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            // Stopping before `act` keeps the next tick from calling `act` a second time if `act`
            // itself runs an event loop or leaves the same window active.
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// Builds the demo company on disk and a program folder with its own ini. It starts the data module
// from a parsed command line and shows the import window over it. Tests then build inbox windows
// over that same company and folder list.
class InboxWindowTest : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        demo_ = writeCompany();
        programDir_ = root() / "programa";
        fs::create_directories(programDir_);
        // The samples' folder is one of the user's.
        company::IniFile(programIni()).writeString(QStringLiteral("NOTASAIMPORTAR"), QStringLiteral("Pasta1"),
                                                   QString::fromStdString(demo_.xmlDir.string()));
        // The list is parsed as the program's own arguments would be, so the data module opens the
        // demo company exactly as a normal start does.
        dm_ = std::make_unique<app::TDM1>(app::CommandLine::parse(
            {QStringLiteral("ImportacaoXML"), QStringLiteral("\\SIS\\FIRMA1"), QStringLiteral("XDADOS01"),
             QStringLiteral("XITEM01"), QStringLiteral("MARIA")}));
        dm_->DataModuleCreate();
        // A data module that reports encerrar() after start-up leaves nothing for the tests to
        // use, so the whole test stops here.
        ASSERT_FALSE(dm_->encerrar());
        window::ImportWindowContext c = app::importContext(*dm_);
        // Points the window's program folder and ini at the test root, so the inbox reads the
        // folder list SetUp wrote as Pasta1 and writes any new folders there.
        c.programFolder = QString::fromStdString(programDir_.string());
        c.programIniPath = programIni();
        w = std::make_unique<TfrmImportacaoXML>(std::move(c));
        catalog::ligaAssociacao(*w, dm_->company());
        w->FormCreate();
        w->show();
    }
    void TearDown() override
    {
        // Torn down in reverse order of construction, because the window was built from the data
        // module's context and company.
        w.reset();
        dm_.reset();
        CompanyTest::TearDown();
    }
    QString programIni() const { return QString::fromStdString((programDir_ / "ImportacaoXML.ini").string()); }
    // Each call builds a fresh inbox over the company, the ini, the import window's current folder
    // list and any explicit files. The caller owns it, and resets it to close it.
    std::unique_ptr<TfrmNotasImportar> inbox(std::vector<fs::path> arquivos = {})
    {
        return std::make_unique<TfrmNotasImportar>(dm_->company(), programIni(), w->pastasNotas(), std::move(arquivos));
    }
    // The grid row showing `numero` (-1 when none).
    static int rowOf(TfrmNotasImportar& frm, const std::string& numero)
    {
        // rowCount follows the grid's filter (one row after the supplier filter below), so only
        // visible rows are found.
        for (int r = 0; r < frm.grade->rowCount(); ++r)
            if (frm.grade->model()->text(r, "NUMERO") == numero) return r;
        return -1;
    }
    // The item grid's row of supplier code `codpxml`.
    int itemRow(const std::string& codpxml)
    {
        for (int r = 0; r < w->cxGrid1->rowCount(); ++r)
            if (w->cxGrid1->model()->text(r, "CODPXML") == codpxml) return r;
        return -1;
    }
    bool sifprodHas(const std::string& codpxml, std::string* coditem = nullptr)
    {
        // Reads SIFPROD through the company rather than the window, so it sees what was stored.
        // Codes are compared trimmed, but `coditem` is returned as stored, padded, e.g. "     3".
        auto t = dm_->company().open("SIFPROD");
        for (bool more = t->first(); more; more = t->next())
            if (importer::trimmed(t->asString("CODPXML")) == codpxml) {
                if (coditem) *coditem = t->asString("CODITEM");
                return true;
            }
        return false;
    }
    void setBarcode(const std::string& coditem, const std::string& gtin)
    {
        // The item is located by its padded code, e.g. "     5", and the barcode is written with
        // edit/setString/post, so the next load of a file sees it.
        auto t = dm_->company().open("ITEM");
        ASSERT_TRUE(t->locate("coditem", {coditem}));
        t->edit();
        t->setString("COD_BARRA", gtin);
        t->post();
    }
    void drop(const QStringList& files)
    {
        // The mime data lives on the stack; that is enough because sendEvent delivers
        // synchronously, before it goes out of scope.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& f : files) urls << QUrl::fromLocalFile(f);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &enter);
        // The drag-enter must be accepted before a drop means anything. A failed ASSERT here only
        // returns from `drop`, not from the test.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent ev(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &ev);
    }
    fs::path ferragens() const { return demo_.samples.at(0); }   // registered, authorised, one line by GTIN

    demo::Result demo_;
    fs::path programDir_;
    std::unique_ptr<app::TDM1> dm_;
    std::unique_ptr<TfrmImportacaoXML> w;
};

TEST_F(InboxWindowTest, SamplesWithTheirProblemsAndTheReadyOneOpens)
{
    // FP-3005 associated: the hardware supplier's two invoices not yet entered are ready.
    {
        // Associating FP-3005 for the hardware supplier's CNPJ, with the padded item code, turns
        // that invoice's third line from proposed to associated. That makes 1873 read 3/3.
        auto t = dm_->company().open("SIFPROD");
        t->appendFields({{"CNPJ", demo::cnpjWithCheckDigits(demo::kCnpjFerragens)}, {"CODPXML", "FP-3005"},
                         {"CODITEM", "     3"}, {"TIPOMOV", "0001"}});
    }
    // A truncated file in the same folder gives one unreadable row, hence the extra row counted
    // below.
    writeFile(demo_.xmlDir / "danificada.xml", "<?xml version=\"1.0\"?><nfeProc><NFe>");
    auto frm = inbox();
    ASSERT_EQ(frm->grade->rowCount(), int(demo_.samples.size()) + 1);
    auto* g = frm->grade;
    const int pronta = rowOf(*frm, "1873"), lancada = rowOf(*frm, "1652"), nova = rowOf(*frm, "3312");
    ASSERT_GE(pronta, 0);
    EXPECT_EQ(g->model()->text(pronta, "ASSOCIADOS"), "3/3");
    EXPECT_EQ(g->model()->text(pronta, "CADASTRADO"), "Sim");
    EXPECT_EQ(g->model()->text(pronta, "EMISSAO"), "05/03/2012");
    EXPECT_EQ(g->model()->text(lancada, "LANCADA"), "Sim (000121)");
    EXPECT_EQ(g->model()->text(nova, "CADASTRADO"), "Não");
    EXPECT_NE(g->model()->text(nova, "SITUACAO").find("protocolo"), std::string::npos);
    // Each row in the colour of its status: green and amber differ.
    const QColor verde = g->model()->data(g->model()->index(pronta, 0), Qt::BackgroundRole).value<QColor>();
    const QColor ambar = g->model()->data(g->model()->index(nova, 0), Qt::BackgroundRole).value<QColor>();
    EXPECT_TRUE(verde.isValid());
    EXPECT_NE(verde, ambar);
    EXPECT_NE(frm->lblPastas->text().indexOf(QStringLiteral("2 pronta")), -1) << frm->lblPastas->text().toStdString();

    // The damaged file: a row with its reason; opening it is refused.
    const int danificada = [&] {
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->model()->text(r, "ARQUIVO") == "danificada.xml") return r;
        return -1;
    }();
    ASSERT_GE(danificada, 0);
    // rfind with position 0 is a starts-with test on the reason text.
    EXPECT_EQ(g->model()->text(danificada, "SITUACAO").rfind("Arquivo ilegível: ", 0), 0u);
    g->setFocusedRow(danificada);
    // Opening the unreadable row chooses nothing and shows a message that names the file;
    // shownTexts() holds the messages shown.
    frm->abre();
    EXPECT_TRUE(frm->escolhido().isEmpty());
    ASSERT_FALSE(shownTexts().empty());
    EXPECT_NE(shownTexts().back().indexOf(QStringLiteral("danificada.xml")), -1);

    // The grid's filter narrows by supplier; export writes its rows.
    frm->grade->setFilterText(1, QStringLiteral("embalagens"));
    EXPECT_EQ(frm->grade->rowCount(), 1);
    frm->grade->clearFilter();
    const fs::path planilha = root() / "notas.html";
    // escolheExportacao stands in for the save dialog, so export writes straight to the test's
    // path.
    frm->escolheExportacao = [&] { return QString::fromStdString(planilha.string()); };
    frm->exporta();
    EXPECT_NE(readFile(planilha).find("Distribuidora"), std::string::npos);
    frm.reset();

    // From the import window: a double click on the ready one loads it.
    w->mostraNotas = [](TfrmNotasImportar& f) {
        f.grade->setFocusedRow(rowOf(f, "1873"));
        Q_EMIT f.grade->rowDoubleClicked();
        Q_EMIT f.grade->rowActivated();
    };
    // btnNotasClick builds the inbox from the window's folders and hands it to mostraNotas.
    // Afterwards the chosen file is loaded and its name shows in the label.
    w->btnNotasClick();
    EXPECT_NE(w->arquivoLabel().indexOf(QString::fromStdString(ferragens().filename().string())), -1)
        << w->arquivoLabel().toStdString();
    EXPECT_TRUE(w->work().carregada());
}

TEST_F(InboxWindowTest, FoldersAreKeptAndWatched)
{
    const fs::path outra = root() / "outra";
    fs::create_directories(outra);
    auto frm = inbox();
    const int antes = frm->grade->rowCount();
    // escolhePasta stands in for the folder dialog, so the add button stores the new folder as
    // Pasta2, after SetUp's Pasta1.
    frm->escolhePasta = [&](const QString&) { return QString::fromStdString(outra.string()); };
    frm->btnAdicionar->click();
    EXPECT_EQ(company::IniFile(programIni()).readString(QStringLiteral("NOTASAIMPORTAR"), QStringLiteral("Pasta2")),
              QString::fromStdString(outra.string()));
    // A file arriving in a watched folder shows without a word from the user.
    fs::copy_file(demo_.samples.at(1), outra / "chegou.xml");
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->grade->rowCount() == antes + 1; }, 5000));
    // Removing the folder of a row's file.
    int chegou = -1;
    for (int r = 0; r < frm->grade->rowCount(); ++r)
        if (frm->grade->model()->text(r, "ARQUIVO") == "chegou.xml") chegou = r;
    ASSERT_GE(chegou, 0);
    frm->grade->setFocusedRow(chegou);
    // Remove acts on the folder of the focused row's file, so only the user folder from SetUp is
    // left.
    frm->btnRemover->click();
    EXPECT_EQ(frm->grade->rowCount(), antes);
    EXPECT_EQ(frm->pastasDoUsuario(), std::vector<fs::path>{demo_.xmlDir});
}

TEST_F(InboxWindowTest, DropOfOneLoadsItDropOfSeveralGoesToTheInbox)
{
    const fs::path fora = root() / "soltas";
    fs::create_directories(fora);
    // Both copies sit in a folder no inbox watches, so only the drop itself can bring them in.
    fs::copy_file(demo_.samples.at(1), fora / "a.xml");
    fs::copy_file(demo_.samples.at(4), fora / "b.xml");

    std::vector<std::string> vistos;
    // Records the filenames of the rows the inbox would show, instead of opening it modally.
    w->mostraNotas = [&](TfrmNotasImportar& f) {
        for (const auto& r : f.linhas()) vistos.push_back(r.file.filename().string());
    };
    // Two files dropped go to the inbox and load nothing, which the carregada() check confirms.
    drop({QString::fromStdString((fora / "a.xml").string()), QString::fromStdString((fora / "b.xml").string())});
    EXPECT_NE(std::find(vistos.begin(), vistos.end(), "a.xml"), vistos.end());
    EXPECT_NE(std::find(vistos.begin(), vistos.end(), "b.xml"), vistos.end());
    EXPECT_FALSE(w->work().carregada());

    // A single dropped file is loaded at once, without the inbox.
    drop({QString::fromStdString(ferragens().string())});
    EXPECT_TRUE(w->work().carregada());
    EXPECT_NE(w->arquivoLabel().indexOf(QString::fromStdString(ferragens().filename().string())), -1);
    // The inbox then watches the folder of the file loaded last, not the file.
    const auto pastas = w->pastasNotas();
    EXPECT_NE(std::find(pastas.begin(), pastas.end(), ferragens().parent_path()), pastas.end());
    EXPECT_EQ(std::find(pastas.begin(), pastas.end(), ferragens()), pastas.end());
}

TEST_F(InboxWindowTest, ProposedLineConfirmedWithEnterOnly)
{
    w->abreArquivo(QString::fromStdString(ferragens().string()));
    ASSERT_TRUE(w->work().carregada());
    const int linha = itemRow("FP-3005");
    ASSERT_GE(linha, 0);
    auto* m = w->cxGrid1->model();
    // A line proposed by barcode shows "GTIN: " followed by the proposed item's code, here item 3.
    EXPECT_EQ(QString::fromStdString(m->text(linha, "GTIN")).left(7), QStringLiteral("GTIN: 3"));
    EXPECT_EQ(m->text(itemRow("FP-0814"), "GTIN"), "");
    // A proposed line is painted differently from a line with no proposal, such as FP-0814.
    const QColor proposta = m->data(m->index(linha, 0), Qt::BackgroundRole).value<QColor>();
    const QColor outra = m->data(m->index(itemRow("FP-0814"), 0), Qt::BackgroundRole).value<QColor>();
    EXPECT_NE(proposta, outra);
    // Proposed is not associated: nothing in SIFPROD, no item code on the line.
    EXPECT_FALSE(sifprodHas("FP-3005"));
    EXPECT_EQ(importer::trimmed(m->text(linha, "CODITEM")), "");

    // Enter on it: the association, as the association window stores it.
    w->cxGrid1->setFocusedRow(linha);
    // No quandoAberta is armed here, so associaItem must store the proposal without waiting for
    // any modal window.
    w->associaItem();
    std::string coditem;
    EXPECT_TRUE(sifprodHas("FP-3005", &coditem));
    EXPECT_EQ(coditem, "     3");
    const int depois = itemRow("FP-3005");
    // Once stored, the line carries the item code and no longer shows a GTIN proposal.
    EXPECT_EQ(importer::trimmed(w->cxGrid1->model()->text(depois, "CODITEM")), "3");
    EXPECT_EQ(w->cxGrid1->model()->text(depois, "GTIN"), "");
}

TEST_F(InboxWindowTest, TwoItemsWithTheGtinAreListedInTheAssociationWindow)
{
    // Item 5 gets a barcode that the line's GTIN also matches, so two items now match it and the
    // line reads "GTIN: 2 itens" with nothing stored.
    setBarcode("     5", "7891234530059");
    w->abreArquivo(QString::fromStdString(ferragens().string()));
    const int linha = itemRow("FP-3005");
    ASSERT_GE(linha, 0);
    EXPECT_EQ(w->cxGrid1->model()->text(linha, "GTIN"), "GTIN: 2 itens");
    EXPECT_FALSE(sifprodHas("FP-3005"));

    int listados = 0;
    // Armed before associaItem, because the association window is modal and the check has to run
    // inside its loop. Candidate 1 is item 5 ("5 - ..."), so choosing it stores "     5".
    quandoAberta<catalog::TfrmAssociaCod>([&](catalog::TfrmAssociaCod* frm) {
        listados = frm->lstCandidatos->count();
        EXPECT_TRUE(frm->lstCandidatos->isVisible());
        EXPECT_TRUE(frm->lstCandidatos->item(1)->text().startsWith(QStringLiteral("5 - ")));
        frm->escolheCandidato(1);
    });
    w->cxGrid1->setFocusedRow(linha);
    w->associaItem();
    EXPECT_EQ(listados, 2);
    std::string coditem;
    EXPECT_TRUE(sifprodHas("FP-3005", &coditem));
    EXPECT_EQ(coditem, "     5");
}

// The README's picture of the inbox (KORVAN_INBOX_PNG names the file to write).
TEST_F(InboxWindowTest, Picture)
{
    const QByteArray destino = qgetenv("KORVAN_INBOX_PNG");
    // Runs only when KORVAN_INBOX_PNG names a file, so normal runs skip the picture.
    if (destino.isEmpty()) GTEST_SKIP() << "KORVAN_INBOX_PNG not set";
    // A file that is not an NFe puts an unreadable row into the picture.
    writeFile(demo_.xmlDir / "pedido-copia.xml", "<?xml version=\"1.0\"?><pedido/>");
    auto frm = inbox();
    frm->resize(1180, 330);
    frm->show();
    // std::max keeps the focus on row 0 if 1873 is not found.
    frm->grade->setFocusedRow(std::max(0, rowOf(*frm, "1873")));
    // The short wait lets layout and painting finish before grab() captures the window.
    QTest::qWait(50);
    ASSERT_TRUE(frm->grab().save(QString::fromUtf8(destino)));
}

} // namespace
} // namespace korvan::test
