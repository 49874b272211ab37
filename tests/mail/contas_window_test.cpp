// The account registry window over the demo company's CADEMAIL (made by the data module at
// start-up, in the root directory), on the offscreen platform; messages and input boxes answered
// from scripts. An independent reader (python3-dbfread) checks what is on disk.
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "app/command_line.h"
#include "app/data_module.h"
#include "company/ini_file.h"
#include "mail/cad_contas_email.h"
#include "mail/contas_email.h"
#include "mail/senha.h"
#include "store/codepage.h"
#include "store/table.h"
#include "tests/app/company_fixture.h"
#include "tests/run_command.h"
#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/db_controls.h"
#include "toolkit/input_query.h"
#include "toolkit/navigator.h"

namespace korvan::test {
namespace {

using mail::TfrmCadContasEmail;
using toolkit::ModalResult;

// Builds the demo company without samples and starts the data module, which creates CADEMAIL. Each
// test then opens the window with open().
class ContasWindowTest : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        writeCompany({.samples = false});
        dm = std::make_unique<app::TDM1>(app::CommandLine::parse(
            {"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01", "MARIA"}));
        dm->DataModuleCreate();
        ASSERT_FALSE(dm->encerrar());
        // Start-up must show no message, so the later checks of dialogs_.shown().size() count only
        // what the window says.
        ASSERT_TRUE(dialogs_.shown().empty());
    }
    void TearDown() override
    {
        // The window goes first because it was built over the data module's company.
        frm.reset();
        dm.reset();
        CompanyTest::TearDown();
    }
    void open()
    {
        // FormCreate runs before show, and the window must be active before keys are sent, or
        // typed characters would reach no focused editor.
        frm = std::make_unique<TfrmCadContasEmail>(dm->company());
        frm->FormCreate();
        frm->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
        nav = frm->eDBNavegadorCX1;
    }
    // The data module puts CADEMAIL in SIS under the test root.
    fs::path cademail() const { return root() / "SIS" / "CADEMAIL.DBF"; }

    // Types into a bound editor as the user does (any character, as a keyboard layout gives it).
    void type(QWidget* w, const QString& text)
    {
        w->setFocus();
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }
    // A new account filled in through the editors, not yet saved.
    void novaConta(const QString& email, const QString& senha)
    {
        // Insert first, so every editor writes into a new record. The port spin boxes are focused
        // and set directly, and the record stays unsaved until Gravar.
        nav->nBtnIncluir->click();
        type(frm->edtEmail, email);
        type(frm->edtUsuario, QStringLiteral("Maria"));
        type(frm->edtSenha, senha);
        type(frm->edtServSmtp, QStringLiteral("smtp.firma.com.br"));
        frm->edtPortaSmtp->setFocus();
        frm->edtPortaSmtp->setValue(587);
        type(frm->edtServPop3, QStringLiteral("pop.firma.com.br"));
        frm->edtPortaPop3->setFocus();
        frm->edtPortaPop3->setValue(995);
    }
    store::Table& table() { return frm->ibdCADEMAIL.table(); }
    std::string onDisk(uint32_t recno, const char* field)
    {
        auto t = store::Table::open(cademail());
        return t->go(recno) ? t->asString(field) : "<none>";
    }

    std::unique_ptr<app::TDM1> dm;
    std::unique_ptr<TfrmCadContasEmail> frm;
    toolkit::TeDBNavegadorCX* nav = nullptr;
    toolkit::ScriptedInputs inputs;
};

TEST_F(ContasWindowTest, TheWindowsControlsAndTheNavigatorsSetUp)
{
    open();
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Cadastro de Contas"));
    // The navigator names the first tab both as registration and consultation tab.
    EXPECT_EQ(frm->PageControl1->tabText(0), QStringLiteral("Consu&lta"));
    EXPECT_EQ(frm->PageControl1->tabText(1), QStringLiteral("Pesquisa"));
    const std::pair<QWidget*, const char*> bound[] = {
        {frm->edtCodigo, "CODIGO"},        {frm->edtEmail, "EMAIL"},        {frm->edtUsuario, "USUARIO"},
        {frm->edtSenha, "SENHA"},          {frm->edtServSmtp, "SERV_SMTP"}, {frm->edtPortaSmtp, "PORT_SMTP"},
        {frm->edtServPop3, "SERV_POP3"},   {frm->edtPortaPop3, "PORT_POP3"}, {frm->edtFirma, "FIRMA"},
        {frm->rgStatus, "STATUS"},         {frm->mmMensagem, "MENSAGE"},    {frm->rgSSL, "MODSSL"},
    };
    // Each editor has to be a FieldLink bound to its field, or the cast yields null and the row
    // stops the test.
    for (auto [w, field] : bound) {
        auto* link = dynamic_cast<toolkit::FieldLink*>(w);
        ASSERT_NE(link, nullptr) << field;
        EXPECT_EQ(link->dataField(), QString(field));
    }
    EXPECT_EQ(frm->edtSenha->echoMode(), QLineEdit::Password);
    EXPECT_EQ(frm->rgStatus->values(), (QStringList{"A", "I"}));
    // Shown captions and stored values are separate lists; "Não usa" at index 0 stores an empty
    // MODSSL.
    EXPECT_EQ(frm->rgSSL->items(), (QStringList{"Não usa", "TLSv1", "lvSSLv2", "SSLv23", "SSLv3"}));
    EXPECT_EQ(frm->rgSSL->values(), (QStringList{"", "sslvTLSv1", "sslvSSLv2", "sslvSSLv23", "sslvSSLv3"}));
    // Preset 0 is Gmail's, as the preset test below relies on, and button 2 is Yahoo's.
    EXPECT_TRUE(frm->rgConfigPadraoItens->button(0)->isChecked());
    EXPECT_EQ(frm->rgConfigPadraoItens->button(2)->text(), QStringLiteral("Yahoo"));
    EXPECT_EQ(frm->btn1->kindPersonalizado(), toolkit::eCustom);
    EXPECT_EQ(frm->btn1->hint(), QStringLiteral("Confirma a seleção."));
    QStringList captions;
    for (const auto& c : frm->cxGrid1->model()->columns()) captions << c.caption;
    EXPECT_EQ(captions, (QStringList{"Código", "E-mail", "Usuario", "Serv POP3", "Porta POP3", "Serv SMTP",
                                     "Port SMTP", "Config SSL", "Status", "Mensagem"}));
    EXPECT_EQ(nav->nDbEditNome, frm->edtEmail);
    EXPECT_EQ(nav->nDbEditCodigo, frm->edtCodigo);
    EXPECT_EQ(nav->nDbCodigoTipo, toolkit::nDbInteger);
    EXPECT_TRUE(nav->nReaproveitaRegistro);
    EXPECT_FALSE(nav->nBtnGenerico->isEnabled());
    // Alterar stays off while the table holds no account.
    EXPECT_FALSE(nav->nBtnAlterar->isEnabled());   // no account yet
}

TEST_F(ContasWindowTest, NewAccountsGetTheNextCodeStartActiveWithoutSslAndKeepThePasswordScrambled)
{
    open();
    nav->nBtnIncluir->click();
    // An empty table gives code 1 to the first insert.
    EXPECT_EQ(frm->edtCodigo->text(), QStringLiteral("1"));
    // Before the user types anything.
    EXPECT_EQ(table().asString("STATUS"), "A");
    EXPECT_EQ(table().asString("MODSSL"), "");
    EXPECT_EQ(frm->rgStatus->itemIndex(), 0);
    EXPECT_EQ(frm->rgSSL->itemIndex(), 0);
    // Nothing is copied from another account.
    EXPECT_EQ(frm->edtEmail->text(), QString());
    // Cancelled so nothing is kept; the next insert gets code 1 again, as the on-disk check shows.
    nav->nBtnCancelar->click();

    novaConta(QStringLiteral("nfe@firma.com.br"), QStringLiteral("Segredo 1"));
    nav->nBtnGravar->click();
    EXPECT_TRUE(dialogs_.shown().empty());
    EXPECT_EQ(onDisk(1, "CODIGO"), "1");
    EXPECT_EQ(onDisk(1, "STATUS"), "A");
    // The stored SENHA is the scrambled form of what was typed.
    EXPECT_EQ(QString::fromStdString(onDisk(1, "SENHA")), mail::scramblePassword(QStringLiteral("Segredo 1")));

    novaConta(QStringLiteral("compras@firma.com.br"), QStringLiteral("outra"));
    // While inserting, the password editor still holds the plain text typed.
    EXPECT_EQ(frm->edtCodigo->text(), QStringLiteral("2"));
    EXPECT_EQ(frm->edtSenha->text(), QStringLiteral("outra"));
    nav->nBtnGravar->click();
    EXPECT_EQ(onDisk(2, "EMAIL"), "compras@firma.com.br");

    // An independent reader sees the scrambled form, never the password.
    const fs::path script = root() / "read.py";
    // dbfread with raw=True yields bytes, so the script prints each code and the hex of SENHA with
    // trailing spaces cut. Only record 1's line is compared.
    writeFile(script, "import dbfread\nfor r in dbfread.DBF('" + cademail().string() +
                          "', raw=True):\n    print(int(r['CODIGO']), r['SENHA'].rstrip(b' ').hex())\n");
    std::string out;
    // run returns the exit status; 2>&1 puts Python's errors into `out` for the failure message.
    ASSERT_EQ(run("/usr/bin/python3 " + script.string() + " 2>&1", &out), 0) << out;
    const std::string bytes = store::fromUtf8(mail::scramblePassword(QStringLiteral("Segredo 1")).toStdString(),
                                              store::CodePage::Win1252);
    EXPECT_EQ(out.substr(0, out.find('\n')), "1 " + QByteArray::fromStdString(bytes).toHex().toStdString()) << out;
    EXPECT_NE(bytes, "Segredo 1");
}

TEST_F(ContasWindowTest, ThePasswordIsPlainOnlyWhileEditing)
{
    open();
    novaConta(QStringLiteral("nfe@firma.com.br"), QStringLiteral("Segredo"));
    nav->nBtnGravar->click();
    const std::string stored = onDisk(1, "SENHA");
    ASSERT_NE(stored, "Segredo");

    // Browsing: the edit holds the stored form.
    EXPECT_EQ(frm->edtSenha->text().toStdString(), stored);
    // Editing: the plain password, masked.
    nav->nBtnAlterar->click();
    EXPECT_EQ(frm->edtSenha->text(), QStringLiteral("Segredo"));
    EXPECT_EQ(frm->edtSenha->echoMode(), QLineEdit::Password);
    // Cancelled: the stored form as it was.
    nav->nBtnCancelar->click();
    // Cancel leaves both the file and the editor on the stored form.
    EXPECT_EQ(onDisk(1, "SENHA"), stored);
    EXPECT_EQ(frm->edtSenha->text().toStdString(), stored);
    // Edited and saved without a change: the same scrambled text.
    nav->nBtnAlterar->click();
    nav->nBtnGravar->click();
    // Saving an edit without changes keeps the same stored text.
    EXPECT_EQ(onDisk(1, "SENHA"), stored);
    // Changed: the new one, scrambled.
    nav->nBtnAlterar->click();
    // Cleared first, or the typed characters would join the old password.
    frm->edtSenha->clear();
    type(frm->edtSenha, QStringLiteral("Nova"));
    nav->nBtnGravar->click();
    EXPECT_EQ(QString::fromStdString(onDisk(1, "SENHA")), mail::scramblePassword(QStringLiteral("Nova")));
    // No message ever carried it.
    for (const auto& s : dialogs_.shown()) EXPECT_FALSE(s.text().contains(QStringLiteral("Nova")));
}

TEST_F(ContasWindowTest, RequiredFieldsStopTheSaveAndLeaveTheRecordAsItIs)
{
    open();
    nav->nBtnIncluir->click();
    type(frm->edtEmail, QStringLiteral("nfe@firma.com.br"));
    type(frm->edtUsuario, QStringLiteral("Maria"));
    type(frm->edtSenha, QStringLiteral("x"));
    type(frm->edtServSmtp, QStringLiteral("smtp.firma.com.br"));   // no SMTP port, no POP3 at all
    nav->nBtnGravar->click();
    // SMTP port and POP3 are both missing, yet only one warning is shown, for SMTP.
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].text(), QStringLiteral(" É obrigatorio o preenchimento do Servidor e da Porta SMTP!"));
    EXPECT_EQ(dialogs_.shown()[0].type(), toolkit::DialogType::Warning);
    // The refused save leaves the record in insert with the editors as typed.
    EXPECT_EQ(table().state(), store::Table::State::Insert);
    EXPECT_EQ(frm->edtSenha->text(), QStringLiteral("x"));   // not scrambled by the refused save
    EXPECT_EQ(store::Table::open(cademail())->recordCount(), 0u);

    // A password the code page cannot hold is refused, without quoting it.
    frm->edtPortaSmtp->setFocus();
    frm->edtPortaSmtp->setValue(465);
    type(frm->edtServPop3, QStringLiteral("pop.firma.com.br"));
    frm->edtPortaPop3->setFocus();
    frm->edtPortaPop3->setValue(995);
    frm->edtSenha->clear();
    // "✓" has no Windows-1252 form, so the save is refused with a fixed message that cannot quote
    // the password.
    type(frm->edtSenha, QStringLiteral("senha✓"));
    nav->nBtnGravar->click();
    ASSERT_EQ(dialogs_.shown().size(), 2u);
    EXPECT_EQ(dialogs_.shown()[1].text(), QString::fromUtf8(mail::kMsgSenhaInvalida));
    EXPECT_EQ(store::Table::open(cademail())->recordCount(), 0u);
}

TEST_F(ContasWindowTest, PresetsWriteTheProvidersHostsOnlyWhileEditing)
{
    open();
    // Browsing (no account): nothing happens, nothing is said.
    frm->rgConfigPadraoItens->button(2)->click();
    frm->btn1->click();
    EXPECT_TRUE(dialogs_.shown().empty());

    nav->nBtnIncluir->click();
    frm->btn1->click();
    // In insert the Yahoo preset fills SSL, both hosts and both ports; "sslvTLSv1" is SSL item 1.
    EXPECT_EQ(table().asString("MODSSL"), "sslvTLSv1");
    EXPECT_EQ(table().asString("PORT_SMTP"), "465");
    EXPECT_EQ(table().asString("SERV_SMTP"), "smtp.mail.yahoo.com");
    EXPECT_EQ(table().asString("SERV_POP3"), "pop.mail.yahoo.com");
    EXPECT_EQ(table().asString("PORT_POP3"), "995");
    EXPECT_EQ(frm->edtServSmtp->text(), QStringLiteral("smtp.mail.yahoo.com"));
    EXPECT_EQ(frm->rgSSL->itemIndex(), 1);
    type(frm->edtEmail, QStringLiteral("nfe@yahoo.com.br"));
    type(frm->edtUsuario, QStringLiteral("Maria"));
    type(frm->edtSenha, QStringLiteral("abc"));
    nav->nBtnGravar->click();
    EXPECT_TRUE(dialogs_.shown().empty());
    EXPECT_EQ(onDisk(1, "SERV_POP3"), "pop.mail.yahoo.com");

    // Browsing again: Gmail's preset changes nothing.
    frm->rgConfigPadraoItens->button(0)->click();
    frm->btn1->click();
    EXPECT_EQ(table().asString("SERV_POP3"), "pop.mail.yahoo.com");
    EXPECT_EQ(onDisk(1, "SERV_POP3"), "pop.mail.yahoo.com");
}

TEST_F(ContasWindowTest, AnAccountIsFoundExportedAndDeleted)
{
    open();
    // Codes 1 to 3, in this order.
    for (const char* email : {"nfe@firma.com.br", "Compras@firma.com.br", "fiscal@firma.com.br"}) {
        novaConta(QString::fromUtf8(email), QStringLiteral("s"));
        nav->nBtnGravar->click();
    }
    ASSERT_TRUE(dialogs_.shown().empty());
    // inputs.answer queues the reply for the next input box, so the code search for 2 finds the
    // second account.
    inputs.answer("2");
    nav->nBtnPesquisaCodigo->click();
    EXPECT_EQ(frm->edtEmail->text(), QStringLiteral("Compras@firma.com.br"));
    // The name search for "FISC" finds "fiscal@...", so it ignores case.
    inputs.answer("FISC");
    nav->nBtnPesquisaNome->click();
    EXPECT_EQ(frm->edtEmail->text(), QStringLiteral("fiscal@firma.com.br"));

    // Exported from the grid, without the password column.
    QString escolhido;
    QStringList abertos;
    // Both hooks stand in for dialogs: the chosen path is returned, and each exported file is
    // recorded as opened instead of launched.
    nav->escolheArquivo = [&](const QString&, const QString&, const QString&) { return escolhido; };
    nav->abreArquivo = [&](const QString& f) { abertos << f; };
    for (const char* nome : {"contas.xlsx", "contas.html"}) {
        escolhido = QString::fromStdString((root() / nome).string());
        nav->nBtnExporta->click();
        ASSERT_TRUE(fs::exists(root() / nome)) << nome;
    }
    EXPECT_EQ(abertos.size(), 2);
    const std::string html = readFile(root() / "contas.html");
    EXPECT_NE(html.find("Compras@firma.com.br"), std::string::npos);
    // The export holds no password column, so the scrambled "s" must not appear in it.
    EXPECT_EQ(html.find(mail::scramblePassword("s").toStdString()), std::string::npos);

    // Yes answers the delete question for the current account, number 3 after the name search. The
    // record is marked deleted in the file.
    dialogs_.answer(ModalResult::Yes);
    nav->nBtnExcluir->click();
    auto t = store::Table::open(cademail());
    t->go(3);
    EXPECT_TRUE(t->isDeleted());
    // On the Pesquisa tab the grid shows the two accounts left.
    frm->PageControl1->setCurrentWidget(frm->tsPesquisa);
    EXPECT_EQ(frm->cxGrid1->rowCount(), 2);
}

TEST_F(ContasWindowTest, AKeySettingThatIsNotFiftyLettersIsShownAndNothingIsOpened)
{
    // ChaveSenhaEmail in the system ini must be 50 letters; "curta" is not.
    company::IniFile(dm->company().systemIniPath()).writeString("GERAL", "ChaveSenhaEmail", "curta");
    open();
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_TRUE(dialogs_.shown()[0].text().contains(QStringLiteral("50 letras")));
    // The navigator gets no data and the table is never opened.
    EXPECT_EQ(nav->navigatorData(), nullptr);
    EXPECT_FALSE(nav->nBtnIncluir->isEnabled());
    EXPECT_FALSE(frm->ibdCADEMAIL.active());
}

TEST_F(ContasWindowTest, ClosingWhileEditingAsksAndTheTableIsClosedAfterwards)
{
    open();
    nav->nBtnIncluir->click();
    type(frm->edtEmail, QStringLiteral("nfe@firma.com.br"));
    // No to the close question keeps the window open and the typed e-mail in place.
    dialogs_.answer(ModalResult::No);
    frm->close();
    EXPECT_TRUE(frm->isVisible());
    EXPECT_EQ(frm->edtEmail->text(), QStringLiteral("nfe@firma.com.br"));
    // Yes lets the navigator's close button close the window and the table. The unsaved insert
    // never reaches the file.
    dialogs_.answer(ModalResult::Yes);
    nav->nBtnFechar->click();
    EXPECT_FALSE(frm->isVisible());
    EXPECT_FALSE(frm->ibdCADEMAIL.active());
    EXPECT_EQ(store::Table::open(cademail())->recordCount(), 0u);
}

TEST(CommandLine, TheAccountRegistrySwitch)
{
    const app::CommandLine cl = app::CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "X", "Y", "--contas-email"});
    EXPECT_TRUE(cl.contasEmail);
    EXPECT_TRUE(cl.error.isEmpty());
    // The --contas-email switch is not counted as a parameter; only the three after the program
    // name are.
    EXPECT_EQ(cl.paramCount(), 3);
    EXPECT_FALSE(app::CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "X", "Y"}).contasEmail);
}

} // namespace
} // namespace korvan::test
