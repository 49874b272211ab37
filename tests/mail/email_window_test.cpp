// The mailbox window over the demo company, on the offscreen platform, against the demo mailbox
// served by a real dovecot on loopback (started and stopped by the test): the account registered
// in CADEMAIL is received, a message read with its attachment list, its invoice saved and loaded
// by the import window; the import window's mailbox button and its INI setting.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "app/command_line.h"
#include "app/data_module.h"
#include "app/import_context.h"
#include "company/company.h"
#include "company/ini_file.h"
#include "importer/window/import_window.h"
#include "importer/window/work_table_rows.h"
#include "mail/cad_contas_email.h"
#include "mail/email_window.h"
#include "mail/reception.h"
#include "mail/senha.h"
#include "store/table.h"
#include "tests/app/company_fixture.h"
#include "tests/mail/served_demo.h"
#include "toolkit/buttons.h"
#include "tools/demo/demo_company.h"

namespace korvan::test {
namespace {

using mail::TfrmEmail;

// Each test starts from a written company and an opened data module; frm, w and dm are the objects
// the tests build and are released in TearDown.
class EmailWindowTest : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // Tests that register no account expect the no-accounts message, so the company written
        // here holds no active account of its own.
        writeCompany({.samples = false});
        // A separate program folder under root() whose INI the import window tests write to.
        programDir_ = root() / "programa";
        fs::create_directories(programDir_);
        // The company folder on this command line is the SIS/FIRMA1 under root() that archive()
        // points into.
        dm = std::make_unique<app::TDM1>(app::CommandLine::parse(
            {"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01", "MARIA"}));
        dm->DataModuleCreate();
        // encerrar() false and no dialogs show the company opened without a request to quit or any
        // message; every test starts from that state.
        ASSERT_FALSE(dm->encerrar());
        ASSERT_TRUE(dialogs_.shown().empty());
    }
    void TearDown() override
    {
        // frm and w were built from dm's company and context, so they are destroyed before dm.
        frm.reset();
        w.reset();
        dm.reset();
        CompanyTest::TearDown();
    }

    // The demo mailbox as an account of the company's registry (password kept scrambled).
    void registraConta(const ServedDemo& demo, const char* status = "A", int firma = 1, int porta = 0)
    {
        // Appends and posts one row; every test calls this before it creates the window, so the
        // window sees the account once it opens.
        auto t = dm->company().dataset("CADEMAIL").openTable();
        t->append();
        t->setInteger("CODIGO", 1);
        t->setString("EMAIL", demo.mailbox.user);
        t->setString("STATUS", status);
        t->setString("USUARIO", "Compras");
        t->setString("SENHA", mail::scramblePassword(QString::fromStdString(demo.mailbox.password)).toStdString());
        t->setString("SERV_POP3", "127.0.0.1");
        // porta 0 keeps the served port; a nonzero value, such as an unused port from freePort,
        // points the account elsewhere.
        t->setInteger("PORT_POP3", porta ? porta : demo.mailbox.port);
        t->setString("MODSSL", "");
        t->setInteger("FIRMA", firma);
        t->post();
    }
    // Read from section AMBIENTE of the company's system INI and given to each window as its
    // dirXmlEnt setting.
    QString dirXmlEnt()
    {
        return company::IniFile(dm->company().systemIniPath()).readString(QStringLiteral("AMBIENTE"), QStringLiteral("DIRXMLENT"));
    }
    fs::path archive() const { return root() / "SIS" / "FIRMA1" / "NFE" / "Importadas"; }
    QString programIni() const { return QString::fromStdString((programDir_ / "ImportacaoXML.ini").string()); }

    // What the user does in the mailbox window: every message received, the first read.
    static void recebeELe(TfrmEmail& f)
    {
        // Raising the count from its starting "1" to "10" lists all three messages;
        // double-clicking the first then reads it, which fills the attachment list.
        f.barUltimo->setText(QStringLiteral("10"));
        f.acReceberEmails->trigger();
        ASSERT_EQ(f.LstViewEmails->topLevelItemCount(), 3);
        f.LstViewEmails->setCurrentItem(f.LstViewEmails->topLevelItem(0));
        f.LstViewEmailsDblClick();
    }

    void openImportWindow()
    {
        // The context comes from the data module, but the program folder and INI are redirected
        // into programDir_ so the settings the tests write are the ones the window finds.
        window::ImportWindowContext c = app::importContext(*dm);
        c.programFolder = QString::fromStdString(programDir_.string());
        c.programIniPath = programIni();
        w = std::make_unique<window::TfrmImportacaoXML>(std::move(c));
        // FormCreate runs before show, the same order the tests use for TfrmEmail.
        w->FormCreate();
        w->show();
    }

    fs::path programDir_;
    std::unique_ptr<app::TDM1> dm;
    std::unique_ptr<TfrmEmail> frm;
    std::unique_ptr<window::TfrmImportacaoXML> w;
};

TEST_F(EmailWindowTest, ListsTheAccountsMessagesAndReadsOneWithItsAttachments)
{
    ServedDemo demo;
    ASSERT_TRUE(demo.started()) << DovecotServer::readFile(demo.mailbox.dir / "out");
    registraConta(demo);

    frm = std::make_unique<TfrmEmail>(dm->company(), mail::EmailWindowSettings{.dirXmlEnt = dirXmlEnt()});
    frm->FormCreate();
    frm->show();
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("E-Mail"));
    EXPECT_EQ(frm->size(), QSize(784, 562));
    // The starting count "1" is what the first reception below relies on to list a single message.
    EXPECT_EQ(frm->barUltimo->text(), QStringLiteral("1"));
    EXPECT_EQ(frm->lblUltimo->text(), QStringLiteral("Ultimos:"));
    EXPECT_EQ(frm->acConfigurarHosts->text(), QStringLiteral("Configurar Host's"));
    EXPECT_EQ(frm->acReceberEmails->text(), QStringLiteral("Receber Emails"));
    EXPECT_EQ(frm->pnlLeitura->height(), 204);

    // With "1" only the newest message is listed.
    frm->acReceberEmails->trigger();
    ASSERT_EQ(frm->LstViewEmails->topLevelItemCount(), 1);
    // Column 5 holds the message number; "3" shows that the newest of the three is the one listed.
    EXPECT_EQ(frm->LstViewEmails->topLevelItem(0)->text(5), QStringLiteral("3"));
    // aguarde() returns the wait window while one is shown, so nullptr here shows it closed once
    // the reception ended.
    EXPECT_EQ(frm->aguarde(), nullptr);
    EXPECT_EQ(frm->pnlStatus->text(), QStringLiteral("Pronto. "));

    // With "10" all three, oldest first, unread.
    frm->barUltimo->setText(QStringLiteral("10"));
    frm->acReceberEmails->trigger();
    ASSERT_EQ(frm->LstViewEmails->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem* it = frm->LstViewEmails->topLevelItem(i);
        EXPECT_EQ(it->text(1), QString::fromStdString(demo.mailbox.user));
        EXPECT_EQ(it->text(5), QString::number(i + 1));
        // kImagemRole on column 0 holds the read state; every row starts as kImagemNaoLido.
        EXPECT_EQ(it->data(0, TfrmEmail::kImagemRole).toInt(), TfrmEmail::kImagemNaoLido);
    }
    EXPECT_TRUE(frm->LstViewEmails->topLevelItem(0)->text(2).startsWith(QStringLiteral("Distribuidora Paulista de Ferragens <")));
    EXPECT_EQ(frm->LstViewEmails->topLevelItem(2)->text(3), QString::fromUtf8("Lote de NF-e - Eletro Equipamentos Ribeirão"));

    // Reading the second: the header lines, the memo after its separator, the attachment at index 1.
    frm->LstViewEmails->setCurrentItem(frm->LstViewEmails->topLevelItem(1));
    frm->LstViewEmailsDblClick();
    // Only the row that was read turns to kImagemLido; row 0 stays unread.
    EXPECT_EQ(frm->LstViewEmails->topLevelItem(1)->data(0, TfrmEmail::kImagemRole).toInt(), TfrmEmail::kImagemLido);
    EXPECT_EQ(frm->LstViewEmails->topLevelItem(0)->data(0, TfrmEmail::kImagemRole).toInt(), TfrmEmail::kImagemNaoLido);
    EXPECT_FALSE(frm->lblDe->text().isEmpty());
    EXPECT_EQ(frm->lblAssunto->text(), frm->LstViewEmails->topLevelItem(1)->text(3));
    EXPECT_FALSE(frm->lblData->text().isEmpty());
    // The memo opens with the reception's separator line and a newline, and the message text
    // follows it.
    EXPECT_TRUE(frm->mmoEmail->toPlainText().startsWith(mail::Reception::kSeparator + QLatin1Char('\n')));
    ASSERT_EQ(frm->LstViewAnexos->topLevelItemCount(), 1);
    EXPECT_TRUE(frm->LstViewAnexos->topLevelItem(0)->text(0).endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive));
    // Column 2 holds the attachment's index, the same 1 that the reception's save takes.
    EXPECT_EQ(frm->LstViewAnexos->topLevelItem(0)->text(2), QStringLiteral("1"));
    EXPECT_TRUE(dialogs_.shown().empty()) << shownTexts().front().toStdString();

    // Saving without a label to hand over to: the file lands in the archive folder, the window closes.
    frm->LstViewAnexos->setCurrentItem(frm->LstViewAnexos->topLevelItem(0));
    frm->btnGravar->click();
    // The file is expected under its attachment name, column 0, inside archive().
    const fs::path salvo = archive() / frm->LstViewAnexos->topLevelItem(0)->text(0).toStdString();
    EXPECT_TRUE(fs::exists(salvo));
    // arquivoGravado() gives the full path that was written.
    EXPECT_EQ(frm->arquivoGravado(), QString::fromStdString(salvo.string()));
    EXPECT_FALSE(frm->isVisible());
}

TEST_F(EmailWindowTest, ConfigurarHostsOpensTheAccountRegistryModally)
{
    frm = std::make_unique<TfrmEmail>(dm->company(), mail::EmailWindowSettings{.dirXmlEnt = dirXmlEnt()});
    frm->FormCreate();
    frm->show();
    QString titulo;
    // A zero-delay timer runs inside the modal dialog's own event loop while trigger() waits for
    // that dialog; it records the title and closes the dialog, which lets trigger() return.
    QTimer::singleShot(0, frm.get(), [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* contas = qobject_cast<mail::TfrmCadContasEmail*>(modal)) {
            titulo = contas->windowTitle();
            contas->close();
        }
    });
    frm->acConfigurarHosts->trigger();
    EXPECT_EQ(titulo, QStringLiteral("Cadastro de Contas"));
    // No modal widget is left once the registry has closed.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(dialogs_.shown().empty()) << shownTexts().front().toStdString();
}

TEST_F(EmailWindowTest, WithoutAnActiveAccountOfThisCompanyNothingIsContacted)
{
    ServedDemo demo;
    ASSERT_TRUE(demo.started());
    // Status "I" instead of "A": the only account is not active, so the window reports it has
    // nothing to receive.
    registraConta(demo, "I");
    frm = std::make_unique<TfrmEmail>(dm->company(), mail::EmailWindowSettings{.dirXmlEnt = dirXmlEnt()});
    frm->FormCreate();
    frm->show();
    frm->acReceberEmails->trigger();
    EXPECT_EQ(frm->LstViewEmails->topLevelItemCount(), 0);
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].text(), QStringLiteral("Não existem emails cadastrados para receber mensagens"));
    // The wait window is never left open, also when no account qualifies.
    EXPECT_EQ(frm->aguarde(), nullptr);
}

// Every button of the window is the toolkit's (focus frame however the focus came, Enter presses
// it); the ribbon's two press their actions.
TEST_F(EmailWindowTest, ButtonsAreTheToolkitsAndTheRibbonsPressTheirActions)
{
    frm = std::make_unique<TfrmEmail>(dm->company(), mail::EmailWindowSettings{.dirXmlEnt = dirXmlEnt()});
    frm->FormCreate();
    frm->show();
    int botoes = 0;
    for (QAbstractButton* b : frm->findChildren<QAbstractButton*>()) {
        if (qobject_cast<QTabBar*>(b->parentWidget())) continue;   // the tab bar's own scroll arrows
        EXPECT_NE(qobject_cast<toolkit::BitBtn*>(b), nullptr) << b->objectName().toStdString();
        ++botoes;
    }
    // Adding or removing a button in the window changes this count.
    EXPECT_EQ(botoes, 3);
    EXPECT_EQ(frm->btnConfigurarHosts->caption(), QStringLiteral("Configurar Host's"));
    EXPECT_EQ(frm->btnReceberEmails->caption(), QStringLiteral("Receber Emails"));
    EXPECT_FALSE(frm->btnReceberEmails->glyph().isNull());

    // "Receber Emails" by the keyboard: focused by the program, Enter presses it.
    frm->activateWindow();
    // activateWindow comes first so the focus set here holds; Return on the focused button then
    // triggers Receber Emails, and with no account registered the only result is the no-accounts
    // message.
    frm->btnReceberEmails->setFocus();
    QTest::keyClick(frm->btnReceberEmails, Qt::Key_Return);
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].text(), QStringLiteral("Não existem emails cadastrados para receber mensagens"));
}

// Presses the wait window's "Cancelar" as soon as the event loop runs while it is shown.
void cancelaQuandoAguardar(TfrmEmail* f)
{
    // The timer fires on the next event loop turn, which during trigger() runs inside the wait;
    // with no wait window shown yet it schedules itself again and checks on the following turn.
    QTimer::singleShot(0, f, [f] {
        if (toolkit::TfrmUtiAguarde* a = f->aguarde()) {
            // The toolkit's button, with its focus frame and Enter.
            auto* cancelar = a->findChild<toolkit::TeBitBtn2*>(QStringLiteral("btnCancelar"));
            if (!cancelar) {
                ADD_FAILURE() << "the wait window's Cancelar is not the toolkit's button";
                // Cancels directly so the reception still ends after the failure is recorded.
                f->cancelaRecepcao();
                return;
            }
            EXPECT_EQ(cancelar->text(), QStringLiteral("Ca&ncelar"));
            // click() presses the button itself, so the cancel takes the same path as the user's.
            cancelar->click();
        } else
            cancelaQuandoAguardar(f);
    });
}

TEST_F(EmailWindowTest, CancelInTheWaitWindowEndsTheReceptionCleanly)
{
    ServedDemo demo;
    ASSERT_TRUE(demo.started());
    registraConta(demo);
    frm = std::make_unique<TfrmEmail>(dm->company(), mail::EmailWindowSettings{.dirXmlEnt = dirXmlEnt()});
    frm->FormCreate();
    frm->show();
    frm->barUltimo->setText(QStringLiteral("10"));
    // Armed before trigger() so the press happens while the reception waits.
    cancelaQuandoAguardar(frm.get());
    frm->acReceberEmails->trigger();
    // Fewer than three rows: the cancel stopped the listing before it completed.
    EXPECT_LT(frm->LstViewEmails->topLevelItemCount(), 3);
    EXPECT_EQ(frm->aguarde(), nullptr);
    // busy() false shows the reception left no state behind, which the next trigger needs to start
    // afresh.
    EXPECT_FALSE(frm->reception().busy());
    EXPECT_EQ(frm->pnlStatus->text(), QStringLiteral("Pronto. "));
    EXPECT_TRUE(dialogs_.shown().empty()) << shownTexts().front().toStdString();
    // The next reception runs to its end.
    frm->acReceberEmails->trigger();
    // The same account and window, now listing all three messages.
    EXPECT_EQ(frm->LstViewEmails->topLevelItemCount(), 3);
}

TEST_F(EmailWindowTest, AServerThatCannotBeReachedIsShownAndTheWaitWindowCloses)
{
    ServedDemo demo;
    ASSERT_TRUE(demo.started());
    // A port from freePort, where nothing listens, so connecting to the account fails.
    registraConta(demo, "A", 1, DovecotServer::freePort());
    frm = std::make_unique<TfrmEmail>(dm->company(), mail::EmailWindowSettings{.dirXmlEnt = dirXmlEnt()});
    frm->FormCreate();
    frm->show();
    frm->acReceberEmails->trigger();
    EXPECT_EQ(frm->LstViewEmails->topLevelItemCount(), 0);
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    // The failure is shown as an error dialog naming the host, after which the wait window and
    // status are back to idle.
    EXPECT_EQ(dialogs_.shown()[0].type(), toolkit::DialogType::Error);
    EXPECT_TRUE(dialogs_.shown()[0].text().contains(QStringLiteral("127.0.0.1"))) << shownTexts().front().toStdString();
    // The error text must not contain the account's password.
    EXPECT_FALSE(dialogs_.shown()[0].text().contains(QString::fromStdString(demo.mailbox.password)));
    EXPECT_EQ(frm->aguarde(), nullptr);
    EXPECT_EQ(frm->pnlStatus->text(), QStringLiteral("Pronto. "));
}

// Every text the status panel was painted with, in order (repeats of one text kept once).
class StatusTexts : public QObject {
public:
    // Installed on the panel, so the filter sees every paint of the label.
    explicit StatusTexts(QLabel* panel) : panel_(panel) { panel->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Recording at Paint keeps only texts that were actually drawn; consecutive paints of the
        // same text count once, so paints of A, A, B give [A, B].
        if (o == panel_ && e->type() == QEvent::Paint && (texts.isEmpty() || texts.last() != panel_->text()))
            texts << panel_->text();
        // Returning false lets the label paint as usual.
        return false;
    }

private:
    QLabel* panel_;
};

TEST_F(EmailWindowTest, ARowWhoseAccountIsConnectedAgainShowsItInTheStatusWhileItIsRead)
{
    ServedDemo demo;
    ASSERT_TRUE(demo.started());
    registraConta(demo);
    frm = std::make_unique<TfrmEmail>(dm->company(), mail::EmailWindowSettings{.dirXmlEnt = dirXmlEnt()});
    frm->FormCreate();
    frm->show();
    frm->barUltimo->setText(QStringLiteral("10"));
    frm->acReceberEmails->trigger();
    ASSERT_EQ(frm->LstViewEmails->topLevelItemCount(), 3);
    // The text the status shows while the window connects the account again for a read.
    const QString conectando = QStringLiteral("Aguarde - conectando a ") + QString::fromStdString(demo.mailbox.user);

    struct Caso {
        const char* nome;
        bool desconectado;   // the account's connection closed before the read
        bool cancela;        // the read cancelled at its first wait
        QStringList esperado;
        bool lido;
    };
    // The cases run in order on one window and depend on each other: the third leaves the account
    // unconnected after its cancelled connect, so the fourth connects again without calling
    // disconnect.
    const Caso casos[] = {
        {"still connected: no status text", false, false, {}, true},
        {"connected again", true, false, {conectando, QStringLiteral("Pronto")}, true},
        {"connecting again, cancelled", true, true, {conectando, QStringLiteral("Pronto")}, false},
        {"after the cancel, connected again", false, false, {conectando, QStringLiteral("Pronto")}, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.desconectado) frm->reception().disconnect();
        // A marker text, removed from the recorded list afterwards, so the first paint of a new
        // text always differs from the last recorded one.
        frm->pnlStatus->setText(QStringLiteral("antes"));
        // Destroying the filter at the end of the iteration removes it from the panel.
        StatusTexts status(frm->pnlStatus);
        // Cancels at the first event loop turn of the read, which is its wait while connecting.
        if (c.cancela) QTimer::singleShot(0, frm.get(), [this] { frm->cancelaRecepcao(); });
        frm->LstViewEmails->setCurrentItem(frm->LstViewEmails->topLevelItem(1));
        frm->LstViewEmailsDblClick();
        QStringList vistos = status.texts;
        vistos.removeAll(QStringLiteral("antes"));
        EXPECT_EQ(vistos, c.esperado) << vistos.join(QStringLiteral(" | ")).toStdString();
        // A cancelled read leaves the attachment list empty.
        EXPECT_EQ(frm->LstViewAnexos->topLevelItemCount(), c.lido ? 1 : 0);
        EXPECT_EQ(frm->aguarde(), nullptr);
        EXPECT_FALSE(frm->reception().busy());
    }
    EXPECT_TRUE(dialogs_.shown().empty()) << shownTexts().front().toStdString();
}

TEST_F(EmailWindowTest, AnAttachmentAlreadyInTheArchiveFolderIsRefusedAndTheWindowStays)
{
    ServedDemo demo;
    ASSERT_TRUE(demo.started());
    registraConta(demo);
    // Passed as arquivoLabel to both windows; its text is checked at the end to be unchanged by
    // the refused save.
    QLabel label(QStringLiteral("Arquivo:"));
    // Two windows save the same attachment: the first writes it into archive(), the second finds
    // it there and is refused.
    for (int vez = 0; vez < 2; ++vez) {
        frm = std::make_unique<TfrmEmail>(dm->company(),
                                          mail::EmailWindowSettings{.arquivoLabel = &label, .dirXmlEnt = dirXmlEnt()});
        frm->FormCreate();
        frm->show();
        recebeELe(*frm);
        ASSERT_EQ(frm->LstViewAnexos->topLevelItemCount(), 1);
        frm->LstViewAnexos->setCurrentItem(frm->LstViewAnexos->topLevelItem(0));
        // Reset before the second save so the final check sees only what the refused save did to
        // the label.
        if (vez == 1) label.setText(QStringLiteral("Arquivo:"));
        frm->btnGravar->click();
    }
    // One dialog in all, so the first save showed nothing.
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].text(), QString::fromUtf8("Arquivo já foi importado anteriormente!"));
    EXPECT_TRUE(frm->isVisible());
    // Nothing was written, so arquivoGravado() stays empty.
    EXPECT_TRUE(frm->arquivoGravado().isEmpty());
    EXPECT_EQ(label.text(), QStringLiteral("Arquivo:"));
}

TEST_F(EmailWindowTest, TheImportWindowsMailboxButtonIsHiddenUnlessItsSettingShowsIt)
{
    openImportWindow();
    // With no program INI written yet the button stays hidden.
    EXPECT_FALSE(w->eBitBtn21->isVisible());
    w.reset();
    // w was reset first so that the new window opened next finds the setting.
    company::IniFile(programIni()).writeString(QStringLiteral("EMAIL"), QStringLiteral("MostrarBotao"), QStringLiteral("S"));
    openImportWindow();
    EXPECT_TRUE(w->eBitBtn21->isVisible());
    EXPECT_EQ(w->eBitBtn21->text(), QStringLiteral("XML &Email"));
}

TEST_F(EmailWindowTest, TheSavedInvoiceIsLoadedByTheImportWindow)
{
    ServedDemo demo;
    ASSERT_TRUE(demo.started());
    registraConta(demo);
    company::IniFile(programIni()).writeString(QStringLiteral("EMAIL"), QStringLiteral("MostrarBotao"), QStringLiteral("S"));
    openImportWindow();
    ASSERT_TRUE(w->eBitBtn21->isVisible());
    // The label starts as plain "Arquivo:" before anything is loaded.
    ASSERT_EQ(w->arquivoLabel(), QStringLiteral("Arquivo:"));

    QString anexo;
    // mostraEmail takes the place of showing the mailbox window: the button's click hands the
    // created TfrmEmail to this function, which receives, reads and saves the attachment as the
    // user would.
    w->mostraEmail = [&](TfrmEmail& f) {
        recebeELe(f);
        ASSERT_EQ(f.LstViewAnexos->topLevelItemCount(), 1);
        f.LstViewAnexos->setCurrentItem(f.LstViewAnexos->topLevelItem(0));
        anexo = f.LstViewAnexos->topLevelItem(0)->text(0);
        f.btnGravar->click();
    };
    // When click() returns the mailbox steps are done and the saved file has been loaded.
    w->eBitBtn21->click();

    ASSERT_FALSE(anexo.isEmpty());
    EXPECT_TRUE(fs::exists(archive() / anexo.toStdString()));
    // The label names the backup copy of the received file, and the document is loaded.
    ASSERT_TRUE(w->arquivoLabel().startsWith(QStringLiteral("Arquivo: "))) << w->arquivoLabel().toStdString();
    // mid(9) drops the nine characters of "Arquivo: " to leave the loaded path.
    const fs::path carregado = w->arquivoLabel().mid(9).toStdString();
    EXPECT_TRUE(fs::exists(carregado));
    EXPECT_FALSE(w->edtDataEmi->text().isEmpty());
    EXPECT_FALSE(w->edtFor->text().isEmpty());
    ASSERT_NE(w->linhasItens(), nullptr);
    EXPECT_GT(w->linhasItens()->rowCount(), 0);
    EXPECT_TRUE(w->btnImportar->isEnabled());
    EXPECT_FALSE(w->btnConsumo->isEnabled());
    EXPECT_FALSE(w->btnAssociarNCM->isEnabled());
    EXPECT_TRUE(dialogs_.shown().empty()) << shownTexts().front().toStdString();
}

} // namespace
} // namespace korvan::test
