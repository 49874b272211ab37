// The portal windows against the stand-in portal on 127.0.0.1 (started and stopped by each test),
// over the demo company, on the offscreen platform: the download by access key with its page
// automation and wait, the consultation with captcha, and the hand-over to the import window.
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/command_line.h"
#include "app/data_module.h"
#include "app/import_context.h"
#include "company/ini_file.h"
#include "importer/window/import_window.h"
#include "importer/window/work_table_rows.h"
#include "portal/automacao_site.h"
#include "portal/importacao_site.h"
#include "portal/portal_settings.h"
#include "portal/principal.h"
#include "portal/web_browser.h"
#include "tests/app/company_fixture.h"
#include "tests/portal/portal_server.h"
#include "toolkit/buttons.h"
#include "tools/demo/nfe_samples.h"

namespace korvan::test {
namespace {

using portal::AutomacaoSite;
using portal::PortalBrowser;
using portal::TfrmImportacaoSITE;
using portal::TfrmPrincipal;

// Lets events run until `done` or `ms` have passed; returns `done()`.
bool esperaAte(const std::function<bool()>& done, int ms = 15000)
{
    // Events run in slices of up to 20 ms, so the wait can run slightly past `ms` before the loop
    // notices.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // `done()` is checked again rather than returning false on a timeout, so a condition met
    // during the last event slice still counts as met.
    return done();
}

// `fromStdString` reads the bytes as UTF-8, so paths and keys pass through unchanged.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Each test gets a fresh company without samples, its own program and Downloads folders, a data
// module opened on that company, and the first demo invoice registered with the server under its
// first key.
class PortalWindowTest : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        writeCompany({.samples = false});
        programDir_ = root() / "programa";
        downloads_ = root() / "Downloads";
        fs::create_directories(programDir_);
        fs::create_directories(downloads_);
        // If the server did not start, the assertion shows the server's own output, and gtest
        // skips the test body.
        ASSERT_TRUE(server_.started()) << readFile(server_.state() / "server.out");
        // The PORTAL section of the program's ini is pointed at this test's server, so the windows
        // built from `settings()` talk only to it.
        company::IniFile ini(programIni());
        ini.writeString(QStringLiteral("PORTAL"), QStringLiteral("Host"), q(server_.host()));
        ini.writeString(QStringLiteral("PORTAL"), QStringLiteral("EnderecoSeguro"), q(server_.base()));
        dm = std::make_unique<app::TDM1>(
            app::CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01", "MARIA"}));
        dm->DataModuleCreate();
        // If the data module reports `encerrar()` after creation, the test ends here, before any
        // window is built on it.
        ASSERT_FALSE(dm->encerrar());
        // Only the first key of the first sample is served; other keys are unknown to the server
        // unless a test adds them.
        sample_ = demo::sampleInvoices().front();
        key_ = sample_.keys.front();
        server_.addInvoice(key_, sample_.xml);
    }
    void TearDown() override
    {
        // The window is destroyed before the data module its context came from, and both before
        // the company fixture tears down.
        w.reset();
        dm.reset();
        CompanyTest::TearDown();
    }

    QString programIni() const { return q((programDir_ / "ImportacaoXML.ini").string()); }
    // The ini is read again on every call, so a setting a test writes after SetUp is picked up by
    // the next window it builds.
    portal::PortalSettings settings() const { return portal::PortalSettings::read(programIni()); }

    void openImportWindow()
    {
        // The context comes from the data module, but its program folder and ini are replaced by
        // the test's own, so the window reads the PORTAL section written in SetUp.
        window::ImportWindowContext c = app::importContext(*dm);
        c.programFolder = q(programDir_.string());
        c.programIniPath = programIni();
        w = std::make_unique<window::TfrmImportacaoXML>(std::move(c));
        w->FormCreate();
        w->show();
    }

    // What the import window shows of the loaded invoice: every cell of both grids.
    QStringList valoresCarregados() const
    {
        // Each cell becomes "column=text", data grid first and then items, row by row; for
        // example, a column X holding 7 gives "X=7". Comparing two such lists therefore also
        // compares order, and a grid that is not loaded adds nothing.
        QStringList out;
        for (const window::WorkTableRows* rows : {w->linhasDados(), w->linhasItens()}) {
            if (!rows) continue;
            for (int r = 0; r < rows->rowCount(); ++r)
                for (int c = 0; c < rows->columnCount(); ++c) out << rows->columnName(c).c_str() + QStringLiteral("=") + rows->text(r, c);
        }
        return out;
    }

    // The user in the automated browser: the captcha's text typed and the page sent.
    static void resolveCaptcha(PortalBrowser& b, const std::string& captcha)
    {
        // The same field and button names the automation uses, so the page sees exactly what a
        // user at the keyboard would send.
        b.setValue(QString::fromLatin1(AutomacaoSite::kCampoCaptcha), q(captcha));
        b.click(QString::fromLatin1(AutomacaoSite::kBotaoConsultar));
    }
    static QString valorDoCampo(PortalBrowser& b, const char* name)
    {
        // The name goes through `jsLiteral`, so it is embedded as a JavaScript string literal; the
        // script reads the first element with that name.
        return b.script(QStringLiteral("document.getElementsByName(%1)[0].value").arg(portal::jsLiteral(QString::fromLatin1(name)))).toString();
    }

    // The server is a member, so it is constructed before SetUp runs; SetUp only checks whether it
    // started.
    PortalServer server_;
    fs::path programDir_, downloads_;
    std::unique_ptr<app::TDM1> dm;
    std::unique_ptr<window::TfrmImportacaoXML> w;
    demo::SampleInvoice sample_;
    std::string key_;
};

// ---- download by access key ---------------------------------------------------------------------

TEST_F(PortalWindowTest, AKeyAlreadyDownloadedIsHandedOverAtOnceWithoutABrowser)
{
    // The file is already in the cache folder under the key's name, so the window can hand it over
    // without asking the portal.
    writeFile(downloads_ / (key_ + ".xml"), sample_.xml);
    openImportWindow();
    EXPECT_TRUE(w->btnImpSITE->isVisible());
    // Typed with blanks: only its digits name the file; ChaveRFB keeps it as typed.
    const QString digitada = q(key_.substr(0, 4) + " " + key_.substr(4));
    bool semNavegador = false;
    // The import window calls this hook with the site window when its button is pressed, and the
    // test drives that window in place of a user.
    w->mostraSite = [&](TfrmImportacaoSITE& frm) {
        EXPECT_EQ(frm.windowTitle(), QStringLiteral("Importação XML do SITE da Receita "));
        frm.sPathCache = q(downloads_.string());
        frm.edtTXML->setText(digitada);
        frm.btnConsultar->click();
        // A null browser shows that the file in the cache was found before any page was opened.
        semNavegador = frm.navegador() == nullptr;
        EXPECT_FALSE(frm.isVisible());
    };
    w->btnImpSITE->click();
    EXPECT_TRUE(semNavegador);
    // An empty log means not a single request reached the portal.
    EXPECT_EQ(server_.log(), "");
    EXPECT_EQ(w->arquivoLabel(), QStringLiteral("Arquivo: ") + q((downloads_ / (key_ + ".xml")).string()));
    EXPECT_TRUE(w->cxLabel2->isHidden());
    EXPECT_EQ(w->ChaveRFB, digitada);
    ASSERT_NE(w->linhasItens(), nullptr);
    EXPECT_GT(w->linhasItens()->rowCount(), 0);
    EXPECT_TRUE(w->btnImportar->isEnabled());
    EXPECT_TRUE(w->edtTipoMov->isEnabled());
    // The streamed message is built only when the expectation fails, so `front()` is read only
    // when a dialog was shown.
    EXPECT_TRUE(dialogs_.shown().empty()) << shownTexts().front().toStdString();
}

TEST_F(PortalWindowTest, TheAutomationRetypesTheKeyPressesDownloadOnceAndReloadsAClosedBrowser)
{
    PortalBrowser b(q(downloads_.string()));
    b.show();
    AutomacaoSite a(q(key_), settings().paginaDownload());
    const auto pump = [] { QApplication::processEvents(QEventLoop::AllEvents, 10); };
    // The download counts as done once `arquivoDaChave` finds a file for the key, either by its
    // name in the folder or among the browser's finished downloads.
    const auto pronto = [&] { return !portal::arquivoDaChave(q(downloads_.string()), q(key_), b.baixados()).isEmpty(); };
    b.navigate(a.pagina());
    AutomacaoSite::esperaPagina(b, pump);

    // The consultation page: every step types the key again and presses nothing.
    for (int passo = 0; passo < 3; ++passo) {
        SCOPED_TRACE(passo);
        // The field is cleared before each step, so each check proves that this step typed the key
        // again.
        b.setValue(QString::fromLatin1(AutomacaoSite::kCampoChave), QString());
        a.passo(b, pronto, pump);
        EXPECT_EQ(valorDoCampo(b, AutomacaoSite::kCampoChave), q(key_));
        EXPECT_EQ(a.bStagio, 1);
    }
    // Three steps on the consultation page submitted nothing; only the user's captcha may send the
    // form.
    EXPECT_EQ(server_.count("POST "), 0);

    // The user solves the captcha: the page with the download button and no key field.
    resolveCaptcha(b, server_.captcha());
    // The automation steps only after the single consultation POST has come back and the new page
    // has finished loading.
    ASSERT_TRUE(esperaAte([&] { return server_.count("POST /PORTAL/consulta.aspx") == 1 && b.readyState() == 4; }));
    AutomacaoSite::esperaPagina(b, pump);
    // Three steps on the result page leave the stage at 3, and the POST count below shows that the
    // download was pressed only once across them.
    for (int passo = 0; passo < 3; ++passo) a.passo(b, pronto, pump);
    EXPECT_EQ(a.bStagio, 3);
    ASSERT_TRUE(esperaAte(pronto));
    EXPECT_EQ(server_.count("POST /PORTAL/download.aspx"), 1);
    EXPECT_EQ(readFile(downloads_ / (key_ + ".xml")), sample_.xml);

    // The browser closed by hand: the step fails and loads the consultation page again.
    const int antes = server_.count("GET /PORTAL/consulta.aspx");
    b.close();
    // With `pronto` always false, the step finds the browser closed, resets the stage to 0 and
    // reopens the browser on the consultation page.
    a.passo(b, [] { return false; }, pump);
    EXPECT_EQ(a.bStagio, 0);
    EXPECT_FALSE(b.fechado());
    ASSERT_TRUE(esperaAte([&] { return server_.count("GET /PORTAL/consulta.aspx") == antes + 1 && b.readyState() == 4; }));
    // On the reloaded page, the next step is the first of a new round: it types the key and moves
    // to stage 1.
    a.passo(b, [] { return false; }, pump);
    EXPECT_EQ(valorDoCampo(b, AutomacaoSite::kCampoChave), q(key_));
    EXPECT_EQ(a.bStagio, 1);
}

// The whole download through the window: the timer types the key, the "user" solves the captcha
// while the window waits, the next step presses the download button, the file is handed over.
void baixaPeloPortal(PortalWindowTest* t, TfrmImportacaoSITE& frm, const fs::path& downloads, const QString& chave,
                     const PortalServer& server)
{
    frm.sPathCache = QString::fromStdString(downloads.string());
    frm.edtTXML->setText(chave);
    // The captcha is answered only once, even though the timer keeps firing while the window
    // waits.
    bool resolvido = false;
    // The timer is owned by the window and fires every 100 ms. It can only fire while
    // `btnConsultarClick` lets events run during its wait.
    auto* usuario = new QTimer(&frm);
    QObject::connect(usuario, &QTimer::timeout, &frm, [&] {
        PortalBrowser* b = frm.navegador();
        // The "user" does nothing until a browser exists and its page has finished loading.
        if (resolvido || !b || b->readyState() != 4) return;
        // Script calls can throw while a page is changing; such a tick is ignored, and the next
        // one tries again.
        try {
            // The page must have the captcha field, and the key field must already hold the key,
            // which shows that the automation has typed it.
            if (!b->firstFormElementNames().contains(QString::fromLatin1(AutomacaoSite::kCampoCaptcha))) return;
            if (b->script(QStringLiteral("document.getElementsByName(%1)[0].value")
                              .arg(portal::jsLiteral(QString::fromLatin1(AutomacaoSite::kCampoChave))))
                    .toString() != chave)
                return;
            // The flag is set before the click, so ticks during the resulting navigation do not
            // submit a second time.
            resolvido = true;
            b->setValue(QString::fromLatin1(AutomacaoSite::kCampoCaptcha), QString::fromStdString(server.captcha()));
            b->click(QString::fromLatin1(AutomacaoSite::kBotaoConsultar));
        } catch (const std::exception&) {
        }
    });
    usuario->start(100);
    // The call returns only after the wait ends, with the file handed over or given up.
    frm.btnConsultarClick();
    usuario->stop();
    (void)t;
}

TEST_F(PortalWindowTest, TheDownloadThroughThePortalIsHandedToTheImportWindow)
{
    openImportWindow();
    const QString digitada = q(key_);
    // Everything the user would do in the site window happens inside the hook, before the button
    // click returns.
    w->mostraSite = [&](TfrmImportacaoSITE& frm) { baixaPeloPortal(this, frm, downloads_, digitada, server_); };
    w->btnImpSITE->click();
    EXPECT_EQ(server_.count("POST /PORTAL/download.aspx"), 1);
    EXPECT_EQ(w->arquivoLabel(), QStringLiteral("Arquivo: ") + q((downloads_ / (key_ + ".xml")).string()));
    EXPECT_EQ(w->ChaveRFB, digitada);
    ASSERT_NE(w->linhasItens(), nullptr);
    EXPECT_GT(w->linhasItens()->rowCount(), 0);
    EXPECT_TRUE(dialogs_.shown().empty()) << shownTexts().front().toStdString();
}

TEST_F(PortalWindowTest, ADownloadUnderAnotherNameIsRecognisedByItsKey)
{
    // The server names the file differently, so the download can be matched only by its key and
    // not by the file name.
    server_.setConfig(R"({"nomeDownload": "NFe-baixada.xml"})");
    QString entregue, chave;
    // The callback receives the delivered file and the key; here it stands where the import window
    // would be.
    TfrmImportacaoSITE frm(settings(), [&](const QString& a, const QString& c) {
        entregue = a;
        chave = c;
    });
    frm.FormCreate();
    frm.show();
    baixaPeloPortal(this, frm, downloads_, q(key_), server_);
    EXPECT_EQ(entregue, q((downloads_ / "NFe-baixada.xml").string()));
    EXPECT_EQ(chave, q(key_));
    EXPECT_FALSE(frm.isVisible());
}

TEST_F(PortalWindowTest, WithoutTheFileTheQuestionComesAfterTheWaitAndNoEndsIt)
{
    QString entregue;
    TfrmImportacaoSITE frm(settings(), [&](const QString& a, const QString&) { entregue = a; });
    frm.FormCreate();
    frm.show();
    frm.sPathCache = q(downloads_.string());
    // Each wait is 1500 ms; two waits, each ended by a question, give the total of at least 3000
    // ms checked below.
    frm.tempoEspera = 1500;
    frm.edtTXML->setText(q(key_));
    // The first answer, Yes, starts another wait; the second answer, No, ends the search without a
    // file.
    dialogs_.answer({toolkit::ModalResult::Yes, toolkit::ModalResult::No});
    QElapsedTimer t;
    t.start();
    frm.btnConsultarClick();
    // Two waits, each ended by the question; the window stays open and nothing is handed over.
    EXPECT_GE(t.elapsed(), 3000);
    ASSERT_EQ(dialogs_.shown().size(), 2u);
    for (const auto& s : dialogs_.shown()) {
        EXPECT_EQ(s.text(), QStringLiteral("XML não encontrado, Deseja continuar?"));
        EXPECT_EQ(s.caption(), QStringLiteral("Arquivo XML"));
    }
    EXPECT_TRUE(entregue.isEmpty());
    EXPECT_TRUE(frm.isVisible());
    EXPECT_FALSE(frm.esperando());
    // Meanwhile the timer typed the key into the page and pressed nothing.
    EXPECT_EQ(frm.bStagio(), 1);
    EXPECT_EQ(server_.count("POST "), 0);
}

// ---- consultation with captcha ------------------------------------------------------------------

class ConsultaTest : public PortalWindowTest {
protected:
    // A consultation window with its captcha loaded.
    std::unique_ptr<TfrmPrincipal> abre(portal::Entrega entrega = {})
    {
        // The delivery callback is empty unless a test passes one. FormCreate starts loading the
        // page and the captcha.
        auto frm = std::make_unique<TfrmPrincipal>(settings(), q(programDir_.string()), std::move(entrega));
        frm->FormCreate();
        frm->show();
        // The wait also ends on a dialog, so a test expecting an error gets the window back. On a
        // timeout, the failure shows the server log and how many pages completed.
        EXPECT_TRUE(esperaAte([&] { return frm->btnPegarHTML->isEnabled() || !dialogs_.shown().empty(); }))
            << server_.log() << " pages " << frm->paginasCompletas();
        return frm;
    }
};

TEST_F(ConsultaTest, TheWindowAndItsCaptcha)
{
    auto frm = abre();
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Recuperar XML NF-e"));
    EXPECT_EQ(frm->size(), QSize(660, 300));
    EXPECT_EQ(frm->btnImportar->text(), QStringLiteral("&Importar"));
    EXPECT_EQ(frm->btnConsultar->text(), QStringLiteral("&Consultar"));
    EXPECT_FALSE(frm->lblStatus->isVisible());
    EXPECT_FALSE(frm->ProgressBar1->isVisible());
    EXPECT_FALSE(frm->cxgrpbx1->isEnabled());
    EXPECT_FALSE(frm->btnNovaConsulta->isEnabled());
    EXPECT_FALSE(frm->btnGerarXML->isEnabled());
    EXPECT_TRUE(frm->lbl4->text().startsWith(QStringLiteral("AS INFORMAÇÕES GERADAS POR ESTE PROGRAMA NÃO SUBSTITUEM")));
    // The captcha beside the program, in the picture box: the page's image and the copy of it
    // the window asks for in the page's session (the one the portal then expects).
    EXPECT_EQ(server_.count("GET /scripts/srf/intercepta/captcha.aspx?opt=image"), 2);
    // The first six bytes of a GIF file are its signature, which shows that the saved captcha is
    // an image and not an error page.
    EXPECT_EQ(readFile(programDir_ / "captcha.gif").substr(0, 6), "GIF89a");
    EXPECT_FALSE(frm->Image1->pixmap().isNull());

    // "&Consultar": the captcha edit emptied, the page and a new captcha fetched again.
    frm->edtCaptcha->setText(QStringLiteral("ABC"));
    // The button is disabled first, so the wait below sees it enabled again by the reload and not
    // by the state left from opening.
    frm->btnPegarHTML->setEnabled(false);
    frm->btnConsultar->click();
    EXPECT_TRUE(frm->edtCaptcha->text().isEmpty());
    ASSERT_TRUE(esperaAte([&] { return frm->btnPegarHTML->isEnabled(); }));
    EXPECT_EQ(server_.count("GET /scripts/srf/intercepta/captcha.aspx?opt=image"), 4);
    EXPECT_EQ(server_.count("GET /portal/consulta.aspx?tipoConsulta=completa&tipoConteudo=XbSeqxE8pl8="), 2);
    EXPECT_TRUE(dialogs_.shown().empty()) << shownTexts().front().toStdString();
}

TEST_F(ConsultaTest, AKeyOrCaptchaRefusedSendsNothing)
{
    auto frm = abre();
    std::string errado = key_;
    // Only the character at index 43 changes: '9' wraps to '0', any other character is
    // incremented. For example, '5' becomes '6', and the rest of the key is unchanged.
    errado[43] = errado[43] == '9' ? '0' : char(errado[43] + 1);
    // In the last case, the key with a dot and blanks is accepted and rewritten to the plain key
    // in the edit, so the blank captcha alone is refused.
    const struct {
        QString chave, captcha, mensagem, chaveNaEdicao;
    } casos[] = {
        {q(errado), QStringLiteral("K1"), QStringLiteral("Chave Inválida."), q(errado)},
        {QStringLiteral("1234"), QStringLiteral("K1"), QStringLiteral("Chave Inválida."), QStringLiteral("1234")},
        {q(key_.substr(0, 10) + ". " + key_.substr(10)), QStringLiteral("  "), QStringLiteral("Digite o valor da imagem."), q(key_)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mensagem.toStdString());
        // The dialogs are cleared between cases, so each case must show exactly one error of its
        // own.
        dialogs_.clear();
        frm->edtChaveNFe->setText(c.chave);
        frm->edtCaptcha->setText(c.captcha);
        frm->btnImportar->click();
        ASSERT_EQ(dialogs_.shown().size(), 1u);
        EXPECT_EQ(dialogs_.shown()[0].text(), c.mensagem);
        EXPECT_EQ(dialogs_.shown()[0].type(), toolkit::DialogType::Error);
        EXPECT_EQ(frm->edtChaveNFe->text(), c.chaveNaEdicao);
    }
    // Events run for 300 ms, so a request sent by mistake would reach the server before the count
    // is checked.
    esperaAte([] { return false; }, 300);
    EXPECT_EQ(server_.count("POST "), 0);
}

TEST_F(ConsultaTest, TheResultIsConvertedAndLoadsWithTheValuesOfTheOriginal)
{
    // The original, loaded from disk: what the rebuilt document must show again.
    writeFile(root() / "original.xml", sample_.xml);
    // `MostrarBotao` is written before the window opens, so the window shows the consultation
    // button.
    company::IniFile(programIni()).writeString(QStringLiteral("PORTAL"), QStringLiteral("MostrarBotao"), QStringLiteral("S"));
    openImportWindow();
    ASSERT_TRUE(w->btnConsulta->isVisible());
    w->abreArquivo(q((root() / "original.xml").string()));
    // The values of the file loaded from disk are what the rebuilt document must reproduce, cell
    // for cell and in the same order.
    const QStringList original = valoresCarregados();
    ASSERT_FALSE(original.isEmpty());

    QString chaveNaJanela;
    w->mostraConsulta = [&](TfrmPrincipal& frm) {
        chaveNaJanela = frm.edtChaveNFe->text();
        frm.show();
        // A failed ASSERT here returns only from the lambda; the click still returns, and the
        // expectations after it still run.
        ASSERT_TRUE(esperaAte([&] { return frm.btnPegarHTML->isEnabled(); }));
        frm.edtCaptcha->setText(q(server_.captcha()));
        frm.btnImportar->click();
        // The window hides once it has delivered the result; a dialog ends the wait early, and the
        // expectation below then reports it.
        ASSERT_TRUE(esperaAte([&] { return !frm.isVisible() || !dialogs_.shown().empty(); }));
        // The text shown in Memo2 must be free of script code and of `&nbsp;` entities.
        EXPECT_FALSE(frm.Memo2->toPlainText().contains(QStringLiteral("function")));
        EXPECT_FALSE(frm.Memo2->toPlainText().contains(QStringLiteral("&nbsp;"), Qt::CaseInsensitive));
        EXPECT_TRUE(frm.Memo2->toPlainText().endsWith(QStringLiteral("Consulta realizada em 01/02/2012.")));
    };
    w->btnConsulta->click();
    EXPECT_TRUE(dialogs_.shown().empty()) << shownTexts().front().toStdString();
    EXPECT_EQ(chaveNaJanela, q(key_));
    // The rebuilt document is written in the program folder as "<key>-nfe.xml".
    const fs::path gerado = programDir_ / (key_ + "-nfe.xml");
    EXPECT_EQ(w->arquivoLabel(), QStringLiteral("Arquivo: ") + q(gerado.string()));
    EXPECT_TRUE(w->cxLabel2->isHidden());
    EXPECT_EQ(w->ChaveRFB, q(key_));
    // The document must pass the schema, with signature errors left out.
    EXPECT_EQ(schemaErrorsButSignature(gerado), "");
    EXPECT_EQ(valoresCarregados(), original);
    EXPECT_TRUE(w->btnImportar->isEnabled());
}

TEST_F(ConsultaTest, ThePrintableViewIsTakenAsTheResult)
{
    // With this setting, the server answers with the printable view, which the window must accept
    // as the result.
    server_.setConfig(R"({"impressao": true})");
    QString entregue;
    auto frm = abre([&](const QString& a, const QString&) { entregue = a; });
    frm->edtChaveNFe->setText(q(key_));
    frm->edtCaptcha->setText(q(server_.captcha()));
    frm->btnImportar->click();
    ASSERT_TRUE(esperaAte([&] { return !entregue.isEmpty() || !dialogs_.shown().empty(); }));
    EXPECT_TRUE(dialogs_.shown().empty()) << shownTexts().front().toStdString();
    EXPECT_EQ(server_.count("GET /PORTAL/visualizacaoNFe/completa/impressao.aspx"), 1);
    EXPECT_EQ(entregue, q((programDir_ / (key_ + "-nfe.xml")).string()));
    // `arquivoGerado` must name the same file that was handed over.
    EXPECT_EQ(frm->arquivoGerado(), entregue);
}

TEST_F(ConsultaTest, AKeyThePortalDoesNotHaveIsReported)
{
    // Any key other than the one registered in SetUp is unknown to the server: the sample's second
    // key if it has one, otherwise the first key of the next sample.
    const std::string outra = sample_.keys.size() > 1 ? sample_.keys[1] : demo::sampleInvoices()[1].keys.front();
    QString entregue;
    auto frm = abre([&](const QString& a, const QString&) { entregue = a; });
    frm->edtChaveNFe->setText(q(outra));
    frm->edtCaptcha->setText(q(server_.captcha()));
    frm->btnImportar->click();
    ASSERT_TRUE(esperaAte([&] { return !dialogs_.shown().empty(); }));
    EXPECT_EQ(dialogs_.shown()[0].text(),
              QStringLiteral("NF-e INEXISTENTE na base nacional, favor consultar esta NF-e no site da SEFAZ de origem."));
    // After the refusal, the window stays open and lets the user build the XML or start a new
    // consultation; the captcha picture is cleared.
    EXPECT_TRUE(frm->btnGerarXML->isEnabled());
    EXPECT_TRUE(frm->btnNovaConsulta->isEnabled());
    EXPECT_TRUE(frm->Image1->pixmap().isNull());
    EXPECT_TRUE(entregue.isEmpty());
    EXPECT_TRUE(frm->isVisible());
}

TEST_F(ConsultaTest, ACaptchaPageWithoutTheImageGivesAClearMessage)
{
    server_.setConfig(R"({"semCaptcha": true})");
    auto frm = abre();
    // `abre` returns on the dialog, because the captcha button is never enabled.
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_TRUE(dialogs_.shown()[0].text().contains(QStringLiteral("imagem de verificação"))) << shownTexts().front().toStdString();
    EXPECT_FALSE(frm->btnPegarHTML->isEnabled());
    // No `captcha.gif` is written when the page has no image.
    EXPECT_FALSE(fs::exists(programDir_ / "captcha.gif"));
}

} // namespace
} // namespace korvan::test
