// The association and registration windows on the offscreen platform, opened as the program opens
// them: Enter on a line of the import window's item grid, over the demo company and its samples.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

#include "app/command_line.h"
#include "app/data_module.h"
#include "app/import_context.h"
#include "catalog/associa_cod.h"
#include "catalog/cad_produto.h"
#include "catalog/ligacao.h"
#include "importer/window/import_window.h"
#include "importer/window/import_work.h"
#include "search/pesq_item.h"
#include "search/pesquisa_geral.h"
#include "store/sql/connection.h"
#include "store/table.h"
#include "tests/app/company_fixture.h"
#include "tools/demo/nfe_samples.h"
#include "tests/search/search_fixture.h"
#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"

namespace korvan::test {
namespace {

using catalog::TfrmAssociaCod;
using catalog::TfrmCadProduto;
using window::TfrmImportacaoXML;

// Runs `act` once the active modal window is a `T` (nested windows wait for their own turn).
template <class T>
void quandoAberta(std::function<void(T*)> act)
{
    // Drives the real association and registration windows on the Qt event loop. JanelasTest
    // writes the demo company, builds the data module from a program command line, opens the
    // import window with the association wired, loads a demo invoice and presses Enter or
    // double-clicks on a grid line. The windows are modal, so every action inside them is
    // scheduled beforehand with quandoAberta; it polls for the expected modal window and runs the
    // action once that window is on top. Nested windows schedule their own actions from inside the
    // outer action. Results are read back from the grid through cell and from the company tables
    // through sifprod and count. The timer made here has no parent and disposes of itself once its
    // window has appeared.
    auto* timer = new QTimer;
    // Polls every 5 ms and keeps running through other modal windows until a T is the active one.
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // activeModalWidget is the innermost modal window, so an outer window's action does not
        // fire while a nested window is on top.
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            // deleteLater rather than delete, because the timer is still inside its own timeout
            // handler.
            timer->deleteLater();
            ativa(w);
            QTest::qWait(20);   // the window's own activation steps run first
            // act runs inside the modal window's event loop. Closing the window from act is what
            // lets the call that opened it return.
            act(w);
        }
    });
    timer->start();
}

// Leaves the focused field with Tab.
void sai(QWidget* w) { QTest::keyClick(w, Qt::Key_Tab); }

class JanelasTest : public CompanyTest {
protected:
    void open(std::map<std::string, std::string> dadosSis = {})
    {
        // Writes the demo company, passing `dadosSis` into its DADOSSIS settings.
        demo_ = writeCompany({.dadosSis = std::move(dadosSis)});
        {
            // The lock's barcode left out: its line goes to the association window, not proposed.
            store::OpenOptions o;
            // The item table is opened directly with the oem option, since the data module does
            // not exist yet.
            o.oem = true;
            auto item = store::Table::open(store::findFile(demo_.companyDir, "ITEM.dbf"), o);
            for (bool more = item->first(); more; more = item->next())
                if (item->asString("CODITEM") == "     3") {
                    item->edit();
                    item->setString("COD_BARRA", "");
                    item->post();
                }
        }
        // The program folder is created before the window is given its ini path inside it.
        const fs::path programDir = root() / "programa";
        fs::create_directories(programDir);
        // The command line as the program receives it: program name, company folder, the two work
        // tables and the user.
        dm_ = std::make_unique<app::TDM1>(app::CommandLine::parse(
            {QStringLiteral("ImportacaoXML"), QStringLiteral("\\SIS\\FIRMA1"), QStringLiteral("XDADOS01"),
             QStringLiteral("XITEM01"), QStringLiteral("MARIA")}));
        dm_->DataModuleCreate();
        // The data module must not ask to end; otherwise the window would be built over a module
        // that refused to start.
        ASSERT_FALSE(dm_->encerrar());
        novaJanela();
    }
    // The import window as the program opens it, with the association wired.
    void novaJanela()
    {
        const fs::path programDir = root() / "programa";
        // The old window is destroyed first, so only one import window exists at a time.
        w.reset();
        window::ImportWindowContext c = app::importContext(*dm_);
        c.programFolder = QString::fromStdString(programDir.string());
        c.programIniPath = QString::fromStdString((programDir / "ImportacaoXML.ini").string());
        w = std::make_unique<TfrmImportacaoXML>(std::move(c));
        // The file dialog is replaced by nextFile, which load sets before clicking.
        w->escolheArquivo = [this](const QString&, const QString&) { return nextFile; };
        // The association is wired onto the import window over the data module's company.
        catalog::ligaAssociacao(*w, dm_->company());
        // FormCreate runs before show, as in the program.
        w->FormCreate();
        w->show();
    }
    void TearDown() override
    {
        // The window goes first, then the data module, then the company files: the reverse of
        // creation.
        w.reset();
        dm_.reset();
        CompanyTest::TearDown();
    }
    // Loads demo sample `i` (0: Ferragens Paulista: FP-0814, FP-2210 associated, FP-3005 not).
    void load(int i = 0)
    {
        // samples.at throws for an index past the demo's samples.
        nextFile = QString::fromStdString(demo_.samples.at(size_t(i)).string());
        w->btnXMLClick();
        // The load's own messages are cleared, so each test sees only what its own steps show.
        dialogs_.clear();
    }
    int linha(const char* codpxml)
    {
        // Finds the grid row by supplier code; returns -1 when the code is not in the grid.
        for (int r = 0; r < w->cxGrid1->rowCount(); ++r)
            if (w->cxGrid1->model()->text(r, "CODPXML") == codpxml) return r;
        return -1;
    }
    QString cell(const char* codpxml, const std::string& field)
    {
        return QString::fromStdString(w->cxGrid1->model()->text(linha(codpxml), field));
    }
    // Enter on the grid line of `codpxml`; `act` runs in the association window.
    void associa(const char* codpxml, std::function<void(TfrmAssociaCod*)> act)
    {
        const int r = linha(codpxml);
        // ASSERT_GE leaves associa at once when the code is not in the grid, before anything is
        // scheduled.
        ASSERT_GE(r, 0) << codpxml;
        w->cxGrid1->setFocusedRow(r);
        bool aberta = false;
        // Scheduled before the key press, because keyClick does not return until the modal window
        // closes.
        quandoAberta<TfrmAssociaCod>([&](TfrmAssociaCod* f) {
            aberta = true;
            act(f);
        });
        QTest::keyClick(w->cxGrid1->view(), Qt::Key_Return);
        EXPECT_TRUE(aberta);
        // Once the association window has closed, no modal window may remain.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    std::unique_ptr<store::Table> tabela(const char* name) { return dm_->company().open(name); }
    int count(const char* name)
    {
        auto t = tabela(name);
        int n = 0;
        for (bool more = t->first(); more; more = t->next()) ++n;
        return n;
    }
    std::string sifprod(const char* codpxml)
    {
        auto t = tabela("SIFPROD");
        // "(nenhuma)" stands for no row, so tests compare a code and the absence of a row with one
        // string.
        return t->locate("cnpj;codpxml", {cnpjFerragens(), codpxml}) ? t->asString("CODITEM") : "(nenhuma)";
    }
    // The issuer CNPJ as SIFPROD keys it, with check digits computed from the demo's base number.
    static std::string cnpjFerragens() { return demo::cnpjWithCheckDigits(demo::kCnpjFerragens); }
    void semAssociacao(const char* codpxml)
    {
        auto t = tabela("SIFPROD");
        // Removing the row before a load makes that line arrive unassociated.
        ASSERT_TRUE(t->locate("cnpj;codpxml", {cnpjFerragens(), codpxml}));
        t->remove();
    }

    demo::Result demo_;
    std::unique_ptr<app::TDM1> dm_;
    std::unique_ptr<TfrmImportacaoXML> w;
    QString nextFile;
};

TEST_F(JanelasTest, TypedCodeIsAssociatedAndShownInTheGrid)
{
    open();
    load();
    // FP-3005 has no SIFPROD row in the demo, so it arrives without a code.
    ASSERT_EQ(cell("FP-3005", "CODITEM"), QString());
    associa("FP-3005", [&](TfrmAssociaCod* f) {
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Associar Código do XML ao Produto"));
        EXPECT_EQ(f->edtCodPXML->text(), QStringLiteral("FP-3005"));
        EXPECT_EQ(f->edtDescItem->text(), QStringLiteral("Fechadura externa cilindro latão"));
        // The line's CFOP is shown without a point.
        EXPECT_EQ(f->edtCFOP->text(), QStringLiteral("1403"));
        EXPECT_EQ(f->edtCFOP->focusPolicy(), Qt::ClickFocus);   // outside the tab order
        EXPECT_TRUE(f->edtDescItem->isReadOnly());
        // NCM recording stays disabled until an item code is known.
        EXPECT_FALSE(f->btnNCM->isEnabled());
        // Company type 1: PIS and COFINS CST and rate editable; CSTs as "000", rates as "0.00%".
        EXPECT_FALSE(f->cxDBCurrencyEdit18->isReadOnly());
        EXPECT_EQ(f->cxDBCurrencyEdit16->text(), QStringLiteral("1,65%"));
        EXPECT_EQ(QApplication::focusWidget(), f->edtCodProduto);
        QTest::keyClicks(f->edtCodProduto, QStringLiteral("3"));
        sai(f->edtCodProduto);
        // Leaving the field right-aligns "3" to the width of six and fetches the item's own
        // upper-case description.
        EXPECT_EQ(f->edtCodProduto->text(), QStringLiteral("     3"));
        EXPECT_EQ(f->edtDescProduto->text(), QStringLiteral("FECHADURA EXTERNA CILINDRO LATÃO"));
        EXPECT_TRUE(f->btnNCM->isEnabled());
        // eBitBtn24 confirms: the association is stored and the window closes.
        f->eBitBtn24->click();
    });
    EXPECT_EQ(cell("FP-3005", "CODITEM"), QStringLiteral("     3"));
    EXPECT_EQ(cell("FP-3005", "DESCPROD"), QStringLiteral("FECHADURA EXTERNA CILINDRO LATÃO"));
    EXPECT_EQ(sifprod("FP-3005"), "     3");
    // The work line is left posted after the window closes.
    EXPECT_EQ(w->work().itens()->state(), store::Table::State::Browse);
}

TEST_F(JanelasTest, DoubleClickOnALineOpensTheAssociationToo)
{
    open();
    load();
    ativa(w.get());
    const int r = linha("FP-3005");
    bool aberta = false;
    quandoAberta<TfrmAssociaCod>([&](TfrmAssociaCod* f) {
        aberta = true;
        EXPECT_EQ(f->edtCodPXML->text(), QStringLiteral("FP-3005"));
        QTest::keyClick(f, Qt::Key_Escape);
    });
    toolkit::DataGridView* v = w->cxGrid1->view();
    // The centre of a cell in column 4 of the line. The single click focuses the row, then the
    // double click opens the window.
    const QPoint celula = v->visualRect(v->model()->index(r, 4)).center();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, celula);
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, celula);
    EXPECT_TRUE(aberta);
}

TEST_F(JanelasTest, SearchCancelledWithEscOrFecharStoresNothingConfirmedStoresTheRow)
{
    open();
    load();
    const std::string antesSif = sifprod("FP-3005");
    const QString antesItem = cell("FP-3005", "CODITEM");
    ASSERT_NE(antesSif, "     3");
    // Esc and "Fechar" cancel: no association, whatever row the list stands on.
    for (bool esc : {true, false}) {
        associa("FP-3005", [&](TfrmAssociaCod* f) {
            quandoAberta<search::TfrmPesqItem>([&](search::TfrmPesqItem* s) {
                // The list opens narrowed by the supplier's description.
                EXPECT_EQ(s->cxGridItems()->filterText(1), QStringLiteral("Fechadura externa cilindro latão"));
                // Only item 3 matches the narrowed description.
                ASSERT_EQ(s->cxGridItems()->rowCount(), 1);
                EXPECT_EQ(s->cxGridItems()->text("coditem"), "     3");
                // Esc in the grid and the Fechar button are tried in turn.
                if (esc) QTest::keyClick(s->cxGridItems()->view(), Qt::Key_Escape);
                else s->btnFechar->click();
            });
            // F8 in the code field opens the item search.
            QTest::keyClick(f->edtCodProduto, Qt::Key_F8);
            // After a cancelled search, the association window is still open.
            EXPECT_TRUE(f->isVisible());
            // eBitBtn25 leaves the window, so the checks below see only what the search did.
            f->eBitBtn25->click();
        });
        // Neither way of cancelling changed SIFPROD or the grid's code.
        EXPECT_EQ(sifprod("FP-3005"), antesSif) << (esc ? "Esc" : "Fechar");
        EXPECT_EQ(cell("FP-3005", "CODITEM"), antesItem) << (esc ? "Esc" : "Fechar");
    }

    // Another row, moved to by hand in the full list and confirmed: stored.
    associa("FP-2210", [&](TfrmAssociaCod* f) {
        quandoAberta<search::TfrmPesqItem>([&](search::TfrmPesqItem* s) {
            // Clearing the filter lists every item; row 4 holds item 5.
            s->cxGridItems()->setFilterText(1, QString());
            s->cxGridItems()->setFocusedRow(4);
            EXPECT_EQ(s->cxGridItems()->text("coditem"), "     5");
            s->btnConfirma->click();
        });
        // The code field's button opens the same search as F8.
        f->edtCodProdutoPropertiesButtonClick();
    });
    EXPECT_EQ(sifprod("FP-2210"), "     5");
    // A list narrowed to nothing gives no item even when confirmed: the window stays, nothing stored.
    associa("FP-0814", [&](TfrmAssociaCod* f) {
        quandoAberta<search::TfrmPesqItem>([&](search::TfrmPesqItem* s) {
            // A filter that matches nothing leaves no row to confirm.
            s->cxGridItems()->setFilterText(1, QStringLiteral("nada parecido com isto"));
            s->btnConfirma->click();
        });
        f->edtCodProdutoPropertiesButtonClick();
        EXPECT_TRUE(f->isVisible());
        f->eBitBtn25->click();
    });
    // FP-0814 keeps the association it came with from the demo.
    EXPECT_EQ(sifprod("FP-0814"), "     1");
}

TEST_F(JanelasTest, VoltarDropsThePendingChangesEscKeepsThem)
{
    open();
    load();
    // The PIS CST as loaded, checked to differ from 73 so that the change can be seen.
    const QString antes = cell("FP-3005", "CSTPIS");
    ASSERT_NE(antes, QStringLiteral("73"));
    for (bool voltar : {true, false}) {
        associa("FP-3005", [&](TfrmAssociaCod* f) {
            f->cxDBCurrencyEdit18->setFocus();
            f->cxDBCurrencyEdit18->selectAll();
            QTest::keyClicks(f->cxDBCurrencyEdit18, QStringLiteral("73"));
            sai(f->cxDBCurrencyEdit18);
            // The CST is shown in three digits. As in the headless test, CST 73 zeroes the PIS
            // rate.
            EXPECT_EQ(f->cxDBCurrencyEdit18->text(), QStringLiteral("073"));
            EXPECT_EQ(f->cxDBCurrencyEdit16->text(), QStringLiteral("0,00%"));
            // eBitBtn25 (Voltar) and Esc are tried in turn.
            if (voltar)
                f->eBitBtn25->click();
            else
                QTest::keyClick(f, Qt::Key_Escape);
        });
        // Voltar restores the loaded CST in the grid; Esc keeps the typed 73.
        EXPECT_EQ(cell("FP-3005", "CSTPIS"), voltar ? antes : QStringLiteral("73")) << voltar;
        // Neither way of leaving stores an association.
        EXPECT_EQ(sifprod("FP-3005"), "(nenhuma)");
    }
}

TEST_F(JanelasTest, LineValuesReadAndAreTypedTheBrazilianWay)
{
    open();
    load();
    {
        // Raw values with a decimal point are written into the work line before the window opens.
        store::Table* itens = w->work().itens();
        ASSERT_NE(itens, nullptr);
        bool achada = false;
        for (bool more = itens->first(); more && !achada; more = itens->next()) {
            if (itens->asString("CODPXML") != "FP-3005") continue;
            achada = true;
            itens->edit();
            itens->setString("QTDE", "1234.5");
            itens->setString("VRUNIT", "2490");
            itens->setString("VRTOTAL", "2490");
            itens->setString("BASERED", "0.6667");
            itens->post();
        }
        ASSERT_TRUE(achada);
    }
    const auto texto = [](TfrmAssociaCod* f, const char* nome) { return f->findChild<QLineEdit*>(QString::fromLatin1(nome))->text(); };
    // Types `digitado` into `e` and leaves it (to no other field: the line's PIS CST, an output
    // CST of the sample, would warn when left).
    const auto digita = [](QLineEdit* e, const QString& digitado) {
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, digitado);
        e->clearFocus();
    };
    associa("FP-3005", [&](TfrmAssociaCod* f) {
        // Shown with a point for thousands and a comma for decimals, e.g. 1234.5 as "1.234,50".
        EXPECT_EQ(texto(f, "edtQtde"), QStringLiteral("1.234,50"));
        EXPECT_EQ(texto(f, "edtVrUnit"), QStringLiteral("2.490,00"));
        EXPECT_EQ(texto(f, "edtVrTotal"), QStringLiteral("R$ 2.490,00"));
        EXPECT_EQ(texto(f, "edtBaseRed"), QStringLiteral("0,6667"));
        EXPECT_TRUE(texto(f, "edtAliqIcms").endsWith(QLatin1Char('%')));
        EXPECT_TRUE(texto(f, "edtVrIcms").startsWith(QStringLiteral("R$ ")));

        // The CFOP as the ERP shows it, and without its point.
        dialogs_.clear();
        // The dotted "1.556" and the plain "2556" are both accepted without a message. The second
        // one, typed last, is what remains.
        for (const char* cfop : {"1.556", "2556"}) {
            digita(f->edtCFOP, QString::fromLatin1(cfop));
            EXPECT_TRUE(dialogs_.shown().empty()) << cfop << ": " << dialogs_.last()->text().toStdString();
        }
        EXPECT_EQ(f->edtCFOP->text(), QStringLiteral("2556"));
        // Stored as an integer, without the point.
        EXPECT_EQ(w->work().itens()->asInteger("CFOP"), 2556);
        digita(f->edtCFOP, QStringLiteral("15.56"));   // no thousands group: refused, nothing changed
        ASSERT_NE(dialogs_.last(), nullptr);
        EXPECT_EQ(dialogs_.last()->text(), QStringLiteral("'15.56' não é um valor inteiro válido"));
        EXPECT_EQ(w->work().itens()->asInteger("CFOP"), 2556);

        // A rate typed with a decimal comma; a decimal point is refused rather than misread.
        dialogs_.clear();
        // A rate typed with a comma is shown with two decimals and a percent sign, and stored as
        // 7.6.
        digita(f->cxDBCurrencyEdit16, QStringLiteral("7,6"));
        EXPECT_TRUE(dialogs_.shown().empty());
        EXPECT_EQ(f->cxDBCurrencyEdit16->text(), QStringLiteral("7,60%"));
        EXPECT_DOUBLE_EQ(w->work().itens()->asFloat("PPIS"), 7.6);
        digita(f->cxDBCurrencyEdit16, QStringLiteral("0.65"));
        ASSERT_NE(dialogs_.last(), nullptr);
        EXPECT_EQ(dialogs_.last()->text(), QStringLiteral("'0.65' não é um valor numérico válido"));
        EXPECT_DOUBLE_EQ(w->work().itens()->asFloat("PPIS"), 7.6);
        // eBitBtn25 leaves, dropping these pending edits as Voltar does.
        f->eBitBtn25->click();
    });
}

TEST_F(JanelasTest, OutputCstIsRefusedInTheWindow)
{
    open();
    load();
    // cxDBCurrencyEdit23 is a CST field. "5", an output code, gets the same warning as in saiCst.
    associa("FP-3005", [&](TfrmAssociaCod* f) {
        f->cxDBCurrencyEdit23->setFocus();
        f->cxDBCurrencyEdit23->selectAll();
        QTest::keyClicks(f->cxDBCurrencyEdit23, QStringLiteral("5"));
        sai(f->cxDBCurrencyEdit23);
        ASSERT_NE(dialogs_.last(), nullptr);
        EXPECT_EQ(dialogs_.last()->text(), QStringLiteral("Entre com um CST de entrada válido!"));
        // Esc leaves the window once the warning has been shown.
        QTest::keyClick(f, Qt::Key_Escape);
    });
}

TEST_F(JanelasTest, RegistrationCancelledLeavesNothingAndTheAssociationOpen)
{
    open();
    load();
    const int items = count("ITEM");
    associa("FP-3005", [&](TfrmAssociaCod* f) {
        quandoAberta<TfrmCadProduto>([&](TfrmCadProduto* c) {
            EXPECT_EQ(c->windowTitle(), QStringLiteral("Cadastro de Produtos"));
            // The proposed code is 17, one above the demo's largest code.
            EXPECT_EQ(c->edtCodigo->text(), QStringLiteral("    17"));
            // The supplier's description appears as it came, not upper-cased.
            EXPECT_EQ(c->edtDescricao->text(), QStringLiteral("Fechadura externa cilindro latão"));
            // The sale CFOP is derived from the line's 1403.
            EXPECT_EQ(c->edtCFPo->text(), QStringLiteral("5.403"));
            EXPECT_EQ(c->EDbComboBox3->count(), 21);
            EXPECT_EQ(c->EDbComboBox3->currentText(), QStringLiteral("1 - Mercadorias"));
            EXPECT_EQ(c->cbCodTribut->count(), 11);
            EXPECT_EQ(c->cbCSTSimples->count(), 10);
            EXPECT_TRUE(c->cbCSTSimples->isHidden());            // company type 1
            EXPECT_FALSE(c->gbCstSaida->isHidden());             // CFG_EFDPC "S"
            EXPECT_FALSE(c->gbCstEntrada->isHidden());
            EXPECT_TRUE(c->gbAdicionais->isHidden());            // CFG_TPEMP "01"
            EXPECT_EQ(c->btnPISSaida->text(), QString());        // the line's codes discarded
            EXPECT_EQ(QApplication::focusWidget(), c->edtCodigo);
            // eBitBtn22 cancels the registration.
            c->eBitBtn22->click();
        });
        f->btnCadastrarProduto->click();
        // Back in the association window, which is still open.
        EXPECT_TRUE(f->isVisible());
        QTest::keyClick(f, Qt::Key_Escape);
    });
    // Neither an item nor an association was written.
    EXPECT_EQ(count("ITEM"), items);
    EXPECT_EQ(sifprod("FP-3005"), "(nenhuma)");
}

// Tab walks the registration window as it is laid out: the fields row by row, left to right, then
// the groups (outgoing information, then the PIS/COFINS codes), then the buttons, and round again.
// A long text shows its beginning, the whole of it in the tooltip.
TEST_F(JanelasTest, RegistrationTabFollowsTheLayoutAndLongTextsShowTheirBeginning)
{
    open();
    load();
    associa("FP-3005", [&](TfrmAssociaCod* f) {
        quandoAberta<TfrmCadProduto>([&](TfrmCadProduto* c) {
            ASSERT_EQ(QApplication::focusWidget(), c->edtCodigo);
            QStringList caminho;
            // Twenty-five Tabs from the code field: one full round plus one step, so the wrap to
            // edtCodigo and on to cbAtivo is checked.
            for (int i = 0; i < 25; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                caminho << QApplication::focusWidget()->objectName();
            }
            const QStringList esperado = {
                "cbAtivo",     "edtDescricao", "cbUnidade",      "edtDescNum", "edtPreco",   "cbGrupo",
                "cbCdTribi",   "cbCodTribut",  "EDbComboBox3",   "edtNCM",     "edtCodGen",  "edtCodLST",
                "edtCodTIPI",  "edtCodBarra",  "edtCFPo",        "edtMargemLucro", "cbIcmsEst", "btnPISSaida",
                "btnCofinsSaida", "btnPisEnt", "btnCofEnt",      "eBitBtn21",  "eBitBtn22",  "edtCodigo",
                "cbAtivo",
            };
            EXPECT_EQ(caminho, esperado);

            // A description longer than its field: its first letters are in view.
            const QString longa = QStringLiteral("EMBALAGENS CONTAGEM INDUSTRIA E COMERCIO LTDA - CAIXA DE PAPELAO ONDULADO 60X40X40");
            // The description is set in the proposal, then mostraItem refreshes the fields from
            // it.
            c->cadastro().item().define("DESCRICAO", longa.toStdString());
            c->mostraItem();
            EXPECT_EQ(c->edtDescricao->text(), longa);
            // The cursor at 0 keeps the first letters in view, and the full text sits in the
            // tooltip.
            EXPECT_EQ(c->edtDescricao->cursorPosition(), 0);
            EXPECT_EQ(c->edtDescricao->toolTip(), longa);
            QTest::keyClick(c, Qt::Key_Escape);
        });
        f->btnCadastrarProduto->click();
        QTest::keyClick(f, Qt::Key_Escape);
    });
}

TEST_F(JanelasTest, RegistrationSearchesTheSaleCfopAndTheCstTable)
{
    open();
    load();
    associa("FP-3005", [&](TfrmAssociaCod* f) {
        quandoAberta<TfrmCadProduto>([&](TfrmCadProduto* c) {
            // F8 on the CFOP: only sale CFOPs are listed.
            quandoAberta<search::TfrmPesquisaGeral>([&](search::TfrmPesquisaGeral* s) {
                EXPECT_EQ(s->windowTitle(), QStringLiteral("Pesquisa de CFOP"));
                // Every CFOP listed begins with 5.
                for (const std::string& cfop : gridColumn(s->gridPesquisa, "CODIGO_CFS")) EXPECT_EQ(cfop[0], '5') << cfop;
                s->gridPesquisa->setFocusedRow(0);
                // btn1 picks the focused first row, 5.102.
                s->btn1->click();
            });
            c->edtCFPo->setFocus();
            QTest::keyClick(c->edtCFPo, Qt::Key_F8);
            EXPECT_EQ(c->edtCFPo->text(), QStringLiteral("5.102"));
            // The CST search over TABCSTPC: a code chosen, then closed without a choice.
            quandoAberta<search::TfrmPesquisaGeral>([&](search::TfrmPesquisaGeral* s) {
                // 33 rows, the CST table that prepara writes.
                EXPECT_EQ(s->gridPesquisa->rowCount(), 33);
                // Typing narrows the list to the description containing "sem Direito", which is
                // CST 70.
                type(s, QStringLiteral("sem Direito"));
                s->btn1->click();
            });
            // buscaCst opens the same search directly for the given field.
            c->buscaCst(c->btnPisEnt);
            EXPECT_EQ(c->btnPisEnt->text(), QStringLiteral("70"));
            quandoAberta<search::TfrmPesquisaGeral>([&](search::TfrmPesquisaGeral* s) {
                QTest::keyClick(s, Qt::Key_Escape);
            });
            c->btnPisEnt->setFocus();
            QTest::keyClick(c->btnPisEnt, Qt::Key_F8);
            // A search closed without a choice empties the field.
            EXPECT_EQ(c->btnPisEnt->text(), QString());
            // A purchase CFOP typed: the warning, the field emptied.
            ativa(c);   // back from the searches
            c->edtCFPo->setFocus();
            c->edtCFPo->selectAll();
            QTest::keyClicks(c->edtCFPo, QStringLiteral("1102"));
            sai(c->edtCFPo);
            ASSERT_NE(dialogs_.last(), nullptr);
            EXPECT_EQ(dialogs_.last()->text(), QStringLiteral("Utilize um CFOP de saída com o inicio \"5\"."));
            // The field is emptied, leaving only the point.
            EXPECT_EQ(c->edtCFPo->text(), QStringLiteral("."));
            QTest::keyClick(c, Qt::Key_Escape);
        });
        f->btnCadastrarProduto->click();
        QTest::keyClick(f, Qt::Key_Escape);
    });
}

TEST_F(JanelasTest, ConsumptionModeStartsOnTheProductType)
{
    open();
    load();
    // Consumption mode is set on the import window before the association opens.
    w->consumo = true;
    associa("FP-3005", [&](TfrmAssociaCod* f) {
        quandoAberta<TfrmCadProduto>([&](TfrmCadProduto* c) {
            // Focus starts on the product type, not on the code.
            EXPECT_EQ(QApplication::focusWidget(), c->EDbComboBox3);
            EXPECT_EQ(c->EDbComboBox3->currentText(), QStringLiteral("U - Material Uso Consumo"));
            EXPECT_EQ(c->cadastro().item().valor("MOV_EST"), "N");
            EXPECT_TRUE(c->edtMargemLucro->isEnabled());
            sai(c->EDbComboBox3);
            // Leaving the product type set to U disables the profit margin.
            EXPECT_FALSE(c->edtMargemLucro->isEnabled());
            QTest::keyClick(c, Qt::Key_Escape);
        });
        f->btnCadastrarProduto->click();
        QTest::keyClick(f, Qt::Key_Escape);
    });
}

// "&Cadastrar"'s checks read ITEM: an SQL error there is shown, and the window stays open with
// everything the user typed; once the company's tables are back, the same click registers.
TEST_F(JanelasTest, RegistrationCheckFailingKeepsTheWindowAndTheTyping)
{
    open();
    load();
    const int items = count("ITEM");
    // An empty folder for the SQL connection to point at.
    const fs::path vazia = root() / "vazia";
    fs::create_directories(vazia);
    store::sql::Connection& sql = dm_->company().connection;
    const std::string pasta = sql.path();
    associa("FP-3005", [&](TfrmAssociaCod* f) {
        quandoAberta<TfrmCadProduto>([&](TfrmCadProduto* c) {
            c->edtCodigo->setFocus();
            c->edtCodigo->selectAll();
            QTest::keyClicks(c->edtCodigo, QStringLiteral("901"));   // the user's own code: checked in ITEM
            sai(c->edtCodigo);
            c->edtPreco->setFocus();
            c->edtPreco->selectAll();
            QTest::keyClicks(c->edtPreco, QStringLiteral("12,90"));
            sai(c->edtPreco);
            dialogs_.clear();
            // What the user typed, kept to compare after the failed click.
            const QString codigo = c->edtCodigo->text(), preco = c->edtPreco->text();
            ASSERT_FALSE(preco.isEmpty());

            sql.setPath(vazia.string());   // ITEM cannot be read
            c->eBitBtn21->click();
            ASSERT_NE(dialogs_.last(), nullptr);
            // The failure is shown as an error whose text names the item table.
            EXPECT_EQ(dialogs_.last()->type(), toolkit::DialogType::Error);
            EXPECT_NE(dialogs_.last()->text().indexOf(QStringLiteral("item"), 0, Qt::CaseInsensitive), -1)
                << dialogs_.last()->text().toStdString();
            // Nothing is registered, and the window stays open with the typing intact.
            EXPECT_FALSE(c->cadastrado());
            EXPECT_TRUE(c->isVisible());
            EXPECT_EQ(c->edtCodigo->text(), codigo);
            EXPECT_EQ(c->edtPreco->text(), preco);
            EXPECT_EQ(c->edtDescricao->text(), QStringLiteral("Fechadura externa cilindro latão"));

            // The same connection goes back to the company folder, and a second click on eBitBtn21
            // registers.
            sql.setPath(pasta);
            c->eBitBtn21->click();
            EXPECT_TRUE(c->cadastrado());
        });
        f->btnCadastrarProduto->click();
    });
    EXPECT_EQ(count("ITEM"), items + 1);
    // The typed 901, right-aligned to six, is on the line.
    EXPECT_EQ(cell("FP-3005", "CODITEM"), QStringLiteral("   901"));
}

// The main road: an invoice with two unknown products; one is associated with an existing item
// through the search, the other registered as a new item; the next invoice of the same supplier
// comes associated by itself.
TEST_F(JanelasTest, AssociateOneRegisterAnotherAndTheNextInvoiceComesAssociated)
{
    open();
    // FP-2210 is made unknown, so two lines arrive without codes.
    semAssociacao("FP-2210");
    load();
    ASSERT_EQ(cell("FP-3005", "CODITEM"), QString());
    ASSERT_EQ(cell("FP-2210", "CODITEM"), QString());

    associa("FP-3005", [&](TfrmAssociaCod* f) {
        // Confirming the search as it opens takes the row narrowed by description, which is item
        // 3.
        quandoAberta<search::TfrmPesqItem>([&](search::TfrmPesqItem* s) { s->btnConfirma->click(); });
        f->edtCodProdutoPropertiesButtonClick();
    });
    EXPECT_EQ(cell("FP-3005", "CODITEM"), QStringLiteral("     3"));

    const int items = count("ITEM");
    associa("FP-2210", [&](TfrmAssociaCod* f) {
        quandoAberta<TfrmCadProduto>([&](TfrmCadProduto* c) {
            c->edtDescricao->setFocus();
            c->edtDescricao->selectAll();
            QTest::keyClicks(c->edtDescricao, QStringLiteral("DOBRADICA INOX 3"));
            c->edtPreco->setFocus();
            c->edtPreco->selectAll();
            QTest::keyClicks(c->edtPreco, QStringLiteral("12,90"));
            c->edtCFPo->setFocus();
            c->edtCFPo->selectAll();
            // The CFOP typed without the point is stored as 5.102.
            QTest::keyClicks(c->edtCFPo, QStringLiteral("5102"));
            sai(c->edtCFPo);
            c->eBitBtn21->click();
            EXPECT_TRUE(c->cadastrado());
        });
        f->btnCadastrarProduto->click();
    });
    EXPECT_EQ(count("ITEM"), items + 1);
    auto item = tabela("ITEM");
    ASSERT_TRUE(item->locate("CODITEM", {"    17"}));
    EXPECT_EQ(item->asString("DESCRICAO"), "DOBRADICA INOX 3");
    // "12,90" typed with a comma is stored as 12.90.
    EXPECT_DOUBLE_EQ(item->asFloat("VENDANORM"), 12.90);
    EXPECT_EQ(item->asString("COD_CFO"), "5.102");
    EXPECT_EQ(item->asString("USUARIO").substr(4, 3), "MAR");
    EXPECT_EQ(cell("FP-2210", "CODITEM"), QStringLiteral("    17"));
    EXPECT_EQ(cell("FP-2210", "DESCPROD"), QStringLiteral("DOBRADICA INOX 3"));

    // Imported: the program ends with the invoice handed over.
    w->btnImportar->click();
    // btnImportar hands the invoice over and closes the window without any message.
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(dialogs_.shown().empty()) << dialogs_.shown().front().text().toStdString();

    // The next invoice of the same supplier, in the next run.
    novaJanela();
    load();
    EXPECT_EQ(cell("FP-3005", "CODITEM"), QStringLiteral("     3"));
    EXPECT_EQ(cell("FP-2210", "CODITEM"), QStringLiteral("    17"));
    // FP-0814 keeps its demo association; the other two come from this run's association and
    // registration.
    EXPECT_EQ(cell("FP-0814", "CODITEM"), QStringLiteral("     1"));
}

} // namespace
} // namespace korvan::test
