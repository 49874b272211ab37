/*
 * Builds the window for editing mailbox accounts over the CADEMAIL dataset. The constructor lays
 * out data-bound editors on "Cadastro" and a DataGrid on "Pesquisa", and wires the navigator's
 * hooks to this class's methods. FormCreate must run before use: it reads the password key, opens
 * the dataset and a second table for the grid, and binds dsCadConfiguracao, which every editor and
 * the navigator share. The password becomes plain in afterEdit and is scrambled again in
 * beforePost once verificaConta passes. FormClose undoes the bindings and runs from closeEvent and
 * the destructor.
 */
#include "mail/cad_contas_email.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <stdexcept>

#include "company/company.h"
#include "mail/contas_email.h"
#include "store/table.h"
#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/db_controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/guard.h"
#include "toolkit/navigator.h"

namespace korvan::mail {

using namespace toolkit;

// Kept with its "\r\n" pairs as the system has it; the constructor passes it through
// displayLineBreaks before showing it.
const QString TfrmCadContasEmail::kCaptionBtn1 = QStringLiteral("&Usar\r\nConfig\r\nPadrão");

namespace {

// The data module's two grid row colours (clMoneyGreen, clSkyBlue).
const QColor kCorPar(0xC0, 0xDC, 0xC0);
const QColor kCorImpar(0xA6, 0xCA, 0xF0);

// Turns a five-entry C-string table such as kSslCaptions into a QStringList for a radio group.
// Each entry is decoded as UTF-8 so accented captions keep their letters.
QStringList listOf(const std::array<const char*, 5>& a)
{
    QStringList l;
    for (const char* s : a) l << QString::fromUtf8(s);
    return l;
}

} // namespace

// ibdCADEMAIL is bound to the company's dataset here but not opened; opening waits for FormCreate.
TfrmCadContasEmail::TfrmCadContasEmail(company::Company& company, QWidget* parent)
    : QWidget(parent, Qt::Window), ibdCADEMAIL(company.dataset("CADEMAIL")), company_(company)
{
    setObjectName(QStringLiteral("frmCadContasEmail"));
    setWindowTitle(QStringLiteral("Cadastro de Contas"));
    resize(760, 470);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    eDBNavegadorCX1 = new TeDBNavegadorCX(this);
    layout->addWidget(eDBNavegadorCX1);
    PageControl1 = new QTabWidget(this);
    layout->addWidget(PageControl1, 1);

    // ---- "Cadastro" ----
    tsCadastro = new QWidget;
    tsCadastro->setObjectName(QStringLiteral("tsCadastro"));
    PageControl1->addTab(tsCadastro, QStringLiteral("Cadastro"));
    auto* g = new QGridLayout(tsCadastro);
    // Each helper gives its editor the shared data source and a field name, so the editors show
    // whichever record dsCadConfiguracao stands on. The helpers capture by reference and run only
    // inside this constructor, while the local layout `g` is alive.
    auto edit = [&](const char* name, const char* field, int width) {
        auto* e = new TDBEdit(tsCadastro);
        e->setObjectName(QString::fromLatin1(name));
        e->setDataSource(&dsCadConfiguracao);
        e->setDataField(QString::fromLatin1(field));
        e->setMaxLength(width);
        return e;
    };
    auto spin = [&](const char* name, const char* field) {
        auto* s = new TDBSpinEdit(tsCadastro);
        s->setObjectName(QString::fromLatin1(name));
        s->setDataSource(&dsCadConfiguracao);
        s->setDataField(QString::fromLatin1(field));
        return s;
    };
    auto label = [&](const char* text, QWidget* buddy, int row, int col) {
        auto* l = new QLabel(QString::fromUtf8(text), tsCadastro);
        l->setBuddy(buddy);
        g->addWidget(l, row, col);
    };
    edtCodigo = edit("edtCodigo", "CODIGO", 5);
    // Shaded: the navigator gives the code.
    edtCodigo->setStyleSheet(QStringLiteral("QLineEdit { background: #d4d0c8; }"));
    edtCodigo->setMaximumWidth(80);
    edtEmail = edit("edtEmail", "EMAIL", 50);
    edtUsuario = edit("edtUsuario", "USUARIO", 40);
    edtSenha = edit("edtSenha", "SENHA", kSenhaMax);
    // Password echo hides the plain text that afterEdit puts in this field while a record is
    // edited.
    edtSenha->setEchoMode(QLineEdit::Password);
    edtServSmtp = edit("edtServSmtp", "SERV_SMTP", 50);
    edtPortaSmtp = spin("edtPortaSmtp", "PORT_SMTP");
    edtServPop3 = edit("edtServPop3", "SERV_POP3", 50);
    edtPortaPop3 = spin("edtPortaPop3", "PORT_POP3");
    edtFirma = spin("edtFirma", "FIRMA");

    label("Código", edtCodigo, 0, 0);
    g->addWidget(edtCodigo, 0, 1);
    label("Email", edtEmail, 1, 0);
    g->addWidget(edtEmail, 1, 1, 1, 3);
    label("Usuario", edtUsuario, 2, 0);
    g->addWidget(edtUsuario, 2, 1);
    label("Senha", edtSenha, 2, 2);
    g->addWidget(edtSenha, 2, 3);
    label("Servidor SMPT", edtServSmtp, 3, 0);
    g->addWidget(edtServSmtp, 3, 1);
    label("Porta SMTP", edtPortaSmtp, 3, 2);
    g->addWidget(edtPortaSmtp, 3, 3);
    label("Servidor POP3", edtServPop3, 4, 0);
    g->addWidget(edtServPop3, 4, 1);
    label("Porta POP3", edtPortaPop3, 4, 2);
    g->addWidget(edtPortaPop3, 4, 3);
    label("Firma", edtFirma, 5, 0);
    g->addWidget(edtFirma, 5, 1);

    rgStatus = new TDBRadioGroup(QStringLiteral("Status"), tsCadastro);
    rgStatus->setObjectName(QStringLiteral("rgStatus"));
    rgStatus->setItems({QStringLiteral("Ativo"), QStringLiteral("Inativo")});
    // Items and values pair by position: "Ativo" stores "A" and "Inativo" stores "I". afterInsert
    // gives a new account the "A".
    rgStatus->setValues({QStringLiteral("A"), QStringLiteral("I")});
    rgStatus->setColumns(2);
    rgStatus->setDataSource(&dsCadConfiguracao);
    rgStatus->setDataField(QStringLiteral("STATUS"));
    g->addWidget(rgStatus, 5, 2, 1, 2);

    auto* lblMensagem = new QLabel(QStringLiteral("Mensagem Padrão de Envio"), tsCadastro);
    g->addWidget(lblMensagem, 6, 0, 1, 4);
    mmMensagem = new TDBMemo(tsCadastro);
    mmMensagem->setObjectName(QStringLiteral("mmMensagem"));
    mmMensagem->setDataSource(&dsCadConfiguracao);
    mmMensagem->setDataField(QStringLiteral("MENSAGE"));
    mmMensagem->setMaximumHeight(60);
    lblMensagem->setBuddy(mmMensagem);
    g->addWidget(mmMensagem, 7, 0, 1, 4);

    rgSSL = new TDBRadioGroup(QStringLiteral("Configuração SSL"), tsCadastro);
    rgSSL->setObjectName(QStringLiteral("rgSSL"));
    // Captions and stored values come from the two tables in contas_email and match by position,
    // so each caption shown stores the value at the same index in MODSSL.
    rgSSL->setItems(listOf(kSslCaptions));
    rgSSL->setValues(listOf(kSslValores));
    rgSSL->setColumns(5);
    rgSSL->setDataSource(&dsCadConfiguracao);
    rgSSL->setDataField(QStringLiteral("MODSSL"));
    g->addWidget(rgSSL, 8, 0, 1, 4);

    auto* presets = new QWidget(tsCadastro);
    auto* p = new QHBoxLayout(presets);
    p->setContentsMargins(0, 0, 0, 0);
    btn1 = new TeBitBtn2(presets);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setCaption(displayLineBreaks(kCaptionBtn1));
    btn1->setHint(QStringLiteral("Confirma a seleção."));
    btn1->setWordWrap(true);
    btn1->setButtonSize(QSize(90, 56));
    toolkit::guardedConnect(btn1, &QPushButton::clicked, this, &TfrmCadContasEmail::btn1Click);
    p->addWidget(btn1);
    rgConfigPadrao = new QGroupBox(QStringLiteral("Configuração Padrão"), presets);
    rgConfigPadrao->setObjectName(QStringLiteral("rgConfigPadrao"));
    auto* pg = new QHBoxLayout(rgConfigPadrao);
    rgConfigPadraoItens = new QButtonGroup(rgConfigPadrao);
    int i = 0;
    // Each preset gets a button whose id is its index in presetsProvedores(); btn1Click uses that
    // id to find the preset again.
    for (const PresetProvedor& pr : presetsProvedores()) {
        auto* b = new QRadioButton(QString::fromLatin1(pr.nome), rgConfigPadrao);
        rgConfigPadraoItens->addButton(b, i++);
        pg->addWidget(b);
    }
    // The first preset starts checked, and the group is exclusive, so one button stays checked
    // from then on.
    rgConfigPadraoItens->button(0)->setChecked(true);
    p->addWidget(rgConfigPadrao, 1);
    g->addWidget(presets, 9, 0, 1, 4);
    g->setRowStretch(10, 1);

    // ---- "Pesquisa" ----
    tsPesquisa = new QWidget;
    tsPesquisa->setObjectName(QStringLiteral("tsPesquisa"));
    PageControl1->addTab(tsPesquisa, QStringLiteral("Pesquisa"));
    auto* pl = new QVBoxLayout(tsPesquisa);
    cxGrid1 = new DataGrid(tsPesquisa);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    // The password column stays out of the grid (and so out of its exports).
    cxGrid1->addColumn(QStringLiteral("Código"), "CODIGO", 50);
    cxGrid1->addColumn(QStringLiteral("E-mail"), "EMAIL", 200);
    cxGrid1->addColumn(QStringLiteral("Usuario"), "USUARIO", 120);
    cxGrid1->addColumn(QStringLiteral("Serv POP3"), "SERV_POP3", 140);
    cxGrid1->addColumn(QStringLiteral("Porta POP3"), "PORT_POP3", 70);
    cxGrid1->addColumn(QStringLiteral("Serv SMTP"), "SERV_SMTP", 140);
    cxGrid1->addColumn(QStringLiteral("Port SMTP"), "PORT_SMTP", 70);
    cxGrid1->addColumn(QStringLiteral("Config SSL"), "MODSSL", 90);
    cxGrid1->addColumn(QStringLiteral("Status"), "STATUS", 50);
    cxGrid1->addColumn(QStringLiteral("Mensagem"), "MENSAGE", 200);
    cxGrid1->setRowColors(kCorPar, kCorImpar);
    pl->addWidget(cxGrid1);
    // Moving the grid's focused row moves the form's record, through gradeLinhaEscolhida.
    toolkit::guardedConnect(cxGrid1, &DataGrid::focusedRowChanged, this, &TfrmCadContasEmail::gradeLinhaEscolhida);
    // The grid is reloaded each time its tab is shown, so it reflects saves made on the other tab.
    toolkit::guardedConnect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl1->widget(index) == tsPesquisa)
            atualizaGrade();
    });

    // ---- the navigator ----
    TeDBNavegadorCX* nav = eDBNavegadorCX1;
    // All four access rights are granted. The navigator treats edtCodigo as an integer code that
    // is not edited by hand, and edtEmail as the name field.
    nav->nAcessoIncluir = nav->nAcessoAlterar = nav->nAcessoExcluir = nav->nAcessoConsulta = true;
    nav->nDbEditNome = edtEmail;
    nav->nDbEditCodigo = edtCodigo;
    nav->nDbCodigoTipo = nDbInteger;
    nav->nDbCodigoEdita = false;
    nav->nDbGridConsulta = cxGrid1;
    nav->nPageControl = PageControl1;
    nav->nTabSheetCadastro = tsCadastro;
    nav->nTabSheetConsulta = tsCadastro;
    nav->nReaproveitaRegistro = true;
    nav->setCaptionBtnGenerico(QStringLiteral("Genérica"));
    // The navigator calls these hooks around insert, edit and post. afterPost and afterDelete
    // reload the grid so it matches the table.
    nav->afterInsert = [this](QObject* s) { afterInsert(s); };
    nav->afterEdit = [this](QObject* s) { afterEdit(s); };
    nav->beforePost = [this](QObject* s) { beforePost(s); };
    nav->afterPost = [this](QObject*) { atualizaGrade(); };
    nav->afterDelete = [this](QObject*) { atualizaGrade(); };
    // Only a change whose sender is the refresh button reloads the grid; every other sender is
    // ignored.
    nav->AfterChange = [this](QObject* s) {
        if (s == eDBNavegadorCX1->nBtnAtualiza)
            atualizaGrade();
    };

    // Centres the window on the primary screen's free area, using the size set by resize above.
    // With no screen it stays where Qt places it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

// Runs FormClose so the table and the grid's table are released even when the window is destroyed
// without a close event.
TfrmCadContasEmail::~TfrmCadContasEmail() { FormClose(); }

void TfrmCadContasEmail::FormCreate()
{
    // The key comes first: without it passwords can be neither shown nor stored. A failure
    // therefore returns before the table opens, and the window stays without data.
    try {
        chave_ = ChaveSenha::doIni(company_.systemIniPath());
    } catch (const std::exception& e) {
        messageDialogPt(QString::fromUtf8(e.what()), DialogType::Error);
        return;
    }
    try {
        ibdCADEMAIL.open();
        // grade_ is a second table on the same dataset, so refreshing the grid does not move the
        // record the editors show.
        grade_ = ibdCADEMAIL.openTable();
    } catch (const std::exception& e) {
        messageDialogPt(QStringLiteral("Erro ao abrir a tabela de contas de e-mail: ") + QString::fromUtf8(e.what()),
                        DialogType::Error);
        // On failure the dataset is closed again and dsCadConfiguracao stays unbound, so the
        // editors show no record.
        ibdCADEMAIL.close();
        return;
    }
    dsCadConfiguracao.setTable(&ibdCADEMAIL.table());
    // The data source is placed on the first record before the navigator is bound to it.
    dsCadConfiguracao.first();
    eDBNavegadorCX1->setDataSource(&dsCadConfiguracao);
    atualizaGrade();
}

void TfrmCadContasEmail::FormClose()
{
    // Unbinding runs from the outside in: navigator, data source, grid. Only then is the grid's
    // table reset and the dataset closed.
    eDBNavegadorCX1->setDataSource(nullptr);
    dsCadConfiguracao.setTable(nullptr);
    cxGrid1->close();
    grade_.reset();
    ibdCADEMAIL.close();
}

void TfrmCadContasEmail::closeEvent(QCloseEvent* event)
{
    // The base handler accepts the event. The table is closed only when the event stays accepted,
    // so a refused close leaves it open.
    QWidget::closeEvent(event);
    if (event->isAccepted())
        FormClose();
}

// afterInsert, afterEdit, btn1Click and gradeLinhaEscolhida all depend on this state.
bool TfrmCadContasEmail::podeEditar() const { return dsCadConfiguracao.editing(); }

void TfrmCadContasEmail::afterInsert(QObject*)
{
    if (!podeEditar())
        return;
    // A new account starts active ("A") and with MODSSL cleared.
    dsCadConfiguracao.setFieldText("STATUS", "A");
    dsCadConfiguracao.clearField("MODSSL");
}

void TfrmCadContasEmail::afterEdit(QObject*)
{
    // Without a key (FormCreate failed to read it), the stored text is left as it is.
    if (!podeEditar() || !chave_)
        return;
    const QString gravada = QString::fromStdString(ibdCADEMAIL.table().asString("SENHA"));
    // The field now holds the plain password, which edtSenha shows masked. It stays plain only
    // until beforePost scrambles it again.
    dsCadConfiguracao.setFieldText("SENHA", unscramblePassword(gravada, *chave_).toStdString());
}

void TfrmCadContasEmail::beforePost(QObject*)
{
    // Without a key the password could not be scrambled, so nothing may be posted.
    if (!chave_)
        Abort();
    // The record's fields are read as the table holds them. The password is then replaced with the
    // editor's text before the checks run.
    ContaEmail conta = ContaEmail::doRegistro(ibdCADEMAIL.table());
    // The password as typed: a character the table's code page lacks is already '?' in the field.
    conta.senha = edtSenha->text();
    // verificaConta returns the first failing rule's message, or an empty string when all pass. A
    // failure warns and aborts the post, and the record being edited keeps its plain password.
    const QString erro = verificaConta(conta, *chave_);
    if (!erro.isEmpty()) {
        messageDialogPt(erro, DialogType::Warning, DialogButton::Ok);
        Abort();
    }
    // Scrambling is the last step and runs only after every check has passed, so only a checked
    // password is written into the field.
    dsCadConfiguracao.setFieldText("SENHA", scramblePassword(conta.senha, *chave_).toStdString());
}

void TfrmCadContasEmail::btn1Click()
{
    if (!podeEditar())
        return;
    // checkedId is the index given in the constructor; the range check also rejects -1 when no
    // button is checked.
    const int item = rgConfigPadraoItens->checkedId();
    if (item < 0 || item >= int(presetsProvedores().size()))
        return;
    const PresetProvedor& p = presetsProvedores()[size_t(item)];
    // The writes go through the data source into the record being edited; nothing reaches the
    // table until the navigator posts.
    dsCadConfiguracao.setFieldText("SERV_SMTP", p.servSmtp);
    dsCadConfiguracao.setFieldText("PORT_SMTP", p.portSmtp);
    dsCadConfiguracao.setFieldText("PORT_POP3", p.portPop3);
    dsCadConfiguracao.setFieldText("SERV_POP3", p.servPop3);
    dsCadConfiguracao.setFieldText("MODSSL", p.modSsl);
}

void TfrmCadContasEmail::atualizaGrade()
{
    if (!grade_)
        return;
    // The flag makes gradeLinhaEscolhida ignore the row changes that reloading the grid causes. It
    // is cleared on both the normal and the exception path, and the exception is rethrown.
    carregandoGrade_ = true;
    try {
        grade_->refresh();
        // After each refresh a new TableRows source is built on grade_ and replaces the grid's
        // previous one.
        cxGrid1->setSource(std::make_unique<TableRows>(*grade_));
    } catch (const std::exception& e) {
        carregandoGrade_ = false;
        throw;
    }
    carregandoGrade_ = false;
}

void TfrmCadContasEmail::gradeLinhaEscolhida(int row)
{
    // A row picked in the grid becomes the record shown (never while one is being edited).
    if (carregandoGrade_ || row < 0 || podeEditar() || !eDBNavegadorCX1->navigatorData())
        return;
    NavigatorData* d = eDBNavegadorCX1->navigatorData();
    // The record is found through the navigator's CODIGO field. The exact text of the grid's
    // CODIGO cell is located, and moved() runs only when it is found.
    const std::optional<NavigatorData::Field> f = d->field(QStringLiteral("CODIGO"));
    if (f && d->locateExact(f->index, QString::fromStdString(cxGrid1->text("CODIGO"))))
        d->moved();
    // Runs whether or not the record moved, so the navigator's buttons match the current state.
    eDBNavegadorCX1->ChecaStatusNavegador();
}

} // namespace korvan::mail
