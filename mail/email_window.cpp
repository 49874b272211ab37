/*
 * Builds the window that receives e-mail and acts as ReceptionHost for the Reception created in
 * the constructor. The window reads the accounts from CADEMAIL, hands them to Reception::receive,
 * and fills its message list as Reception calls rowAdded. Double-clicking a row reads that message
 * into the header labels, the body memo and the attachment list. btnGravarClick asks Reception to
 * save the chosen attachment into the company's XML folder, then closes the window. During long
 * work Reception calls status, wait and pump. pump reports cancelado_, which the wait dialog's
 * cancel sets, and every action ends with endWait.
 */
#include "mail/email_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "company/company.h"
#include "company/paths.h"
#include "mail/cad_contas_email.h"
#include "mail/senha.h"
#include "store/table.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/guard.h"
#include "toolkit/open_form.h"
#include "toolkit/wait_window.h"

namespace korvan::mail {

using namespace toolkit;

namespace {

// Trailing and leading blanks of a field never reach an account or the screen.
QString campo(const store::Table& t, const char* nome) { return QString::fromStdString(t.asString(nome)).trimmed(); }

// Only kImagemLido gets the open icon; every other number, kImagemNaoLido included, gets the file
// icon.
QIcon imagem(int numero)
{
    return QApplication::style()->standardIcon(numero == TfrmEmail::kImagemLido ? QStyle::SP_DialogOpenButton
                                                                                : QStyle::SP_FileIcon);
}

void marcaImagem(QTreeWidgetItem* item, int numero)
{
    // The number is kept under kImagemRole beside the icon, so the read state can be read back
    // from the item, not only seen.
    item->setData(0, TfrmEmail::kImagemRole, numero);
    item->setIcon(0, imagem(numero));
}

} // namespace

TfrmEmail::TfrmEmail(company::Company& company, EmailWindowSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window), company_(company), settings_(std::move(settings))
{
    setObjectName(QStringLiteral("frmEmail"));
    setWindowTitle(QStringLiteral("E-Mail"));
    criaControles();
    resize(784, 562);
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Reception takes this window as its host, so its callbacks land in message, status, wait and
    // pump below. It is built last, after the controls those callbacks use exist.
    reception_ = std::make_unique<Reception>(
        static_cast<ReceptionHost&>(*this), ReceptionSettings{.companyDataPath = company_.companyDirectory(), .caFile = settings_.caFile});
}

TfrmEmail::~TfrmEmail()
{
    // A wait dialog still held when the window is destroyed is deleted here. After endWait the
    // pointer is null and nothing happens.
    if (aguarde_) delete aguarde_.data();
}

void TfrmEmail::criaControles()
{
    // The ribbon: tab "Email", bar "Importação via Email".
    Ribbon = new QTabWidget(this);
    Ribbon->setObjectName(QStringLiteral("Ribbon"));
    Ribbon->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    tabEmail = new QWidget;
    Ribbon->addTab(tabEmail, QStringLiteral("Email"));
    barImportacao = new QWidget(tabEmail);
    barImportacao->setObjectName(QStringLiteral("barImportacao"));
    barImportacao->setWindowTitle(QStringLiteral("Importação via Email"));

    acConfigurarHosts = new QAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("Configurar Host's"), this);
    acConfigurarHosts->setObjectName(QStringLiteral("acConfigurarHosts"));
    acReceberEmails = new QAction(style()->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("Receber Emails"), this);
    acReceberEmails->setObjectName(QStringLiteral("acReceberEmails"));
    toolkit::guardedConnect(acConfigurarHosts, &QAction::triggered, this, [this] { acConfigurarHostsExecute(); });
    toolkit::guardedConnect(acReceberEmails, &QAction::triggered, this, [this] { acReceberEmailsExecute(); });
    // The ribbon's large buttons: the toolkit's, glyph above the caption, pressing their action.
    auto grande = [this](QAction* a) {
        auto* b = new TeBitBtn2(barImportacao);
        b->setObjectName(QStringLiteral("btn") + a->objectName().mid(2));
        b->setCaption(a->text());
        b->setGlyph(a->icon().pixmap(QSize(32, 32)));
        b->setGlyphLayout(toolkit::GlyphLayout::Top);
        b->setButtonSize(QSize(100, 56));
        toolkit::guardedConnect(b, &QAbstractButton::clicked, this, [a] { a->trigger(); });
        return b;
    };
    btnConfigurarHosts = grande(acConfigurarHosts);
    btnReceberEmails = grande(acReceberEmails);
    lblUltimo = new QLabel(QStringLiteral("Ultimos:"), barImportacao);
    // The text goes unparsed to Reception::receive in acReceberEmailsExecute; it starts at "1".
    barUltimo = new QLineEdit(QStringLiteral("1"), barImportacao);
    barUltimo->setObjectName(QStringLiteral("barUltimo"));
    barUltimo->setMaxLength(50);
    barUltimo->setToolTip(QStringLiteral("Receber ultimos X emails:"));
    barUltimo->setFixedWidth(60);
    lblUltimo->setBuddy(barUltimo);

    auto* barLayout = new QHBoxLayout(barImportacao);
    barLayout->setContentsMargins(2, 2, 2, 2);
    barLayout->addWidget(btnConfigurarHosts);
    barLayout->addWidget(btnReceberEmails);
    barLayout->addSpacing(8);
    barLayout->addWidget(lblUltimo, 0, Qt::AlignVCenter);
    barLayout->addWidget(barUltimo, 0, Qt::AlignVCenter);
    barLayout->addStretch(1);
    auto* barTitulo = new QLabel(QStringLiteral("Importação via Email"), tabEmail);
    barTitulo->setAlignment(Qt::AlignHCenter);
    auto* tabLayout = new QVBoxLayout(tabEmail);
    tabLayout->setContentsMargins(2, 2, 2, 2);
    tabLayout->setSpacing(0);
    tabLayout->addWidget(barImportacao);
    tabLayout->addWidget(barTitulo);

    // The message list.
    LstViewEmails = new QTreeWidget;
    LstViewEmails->setObjectName(QStringLiteral("LstViewEmails"));
    LstViewEmails->setRootIsDecorated(false);
    LstViewEmails->setSelectionBehavior(QAbstractItemView::SelectRows);
    LstViewEmails->setSelectionMode(QAbstractItemView::SingleSelection);
    LstViewEmails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LstViewEmails->setIconSize(QSize(16, 16));
    LstViewEmails->setHeaderLabels({QStringLiteral("Lido"), QStringLiteral("Conta"), QStringLiteral("Remetente"),
                                    QStringLiteral("Assunto"), QStringLiteral("Data"), QStringLiteral("ID")});
    LstViewEmails->setColumnWidth(0, 40);
    LstViewEmails->setColumnWidth(1, 150);
    LstViewEmails->setColumnWidth(2, 220);
    LstViewEmails->setColumnWidth(3, 250);
    LstViewEmails->setColumnWidth(4, 80);
    // The last section does not stretch and the ID column is squeezed to 5 pixels, so the id stays
    // in each row but out of sight.
    LstViewEmails->header()->setStretchLastSection(false);
    LstViewEmails->header()->setMinimumSectionSize(5);
    LstViewEmails->setColumnWidth(5, 5);
    // The double-clicked item is not passed on; LerEmail works from the list's current item.
    toolkit::guardedConnect(LstViewEmails, &QTreeWidget::itemDoubleClicked, this, [this] { LstViewEmailsDblClick(); });

    // The reading area: the four header lines, the memo and, behind a splitter, the attachments.
    pnlLeitura = new QWidget;
    pnlLeitura->setObjectName(QStringLiteral("pnlLeitura"));
    auto valor = [](const char* nome) {
        auto* l = new QLabel;
        l->setObjectName(QString::fromLatin1(nome));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return l;
    };
    lblDe = valor("lblDe");
    lblPara = valor("lblPara");
    lblAssunto = valor("lblAssunto");
    lblData = valor("lblData");
    auto* cabecalho = new QGridLayout;
    cabecalho->addWidget(new QLabel(QStringLiteral("De.:")), 0, 0);
    cabecalho->addWidget(lblDe, 0, 1);
    cabecalho->addWidget(new QLabel(QStringLiteral("Para.:")), 0, 2);
    cabecalho->addWidget(lblPara, 0, 3);
    cabecalho->addWidget(new QLabel(QStringLiteral("Assunto.:")), 1, 0);
    cabecalho->addWidget(lblAssunto, 1, 1);
    cabecalho->addWidget(new QLabel(QStringLiteral("Data.:")), 1, 2);
    cabecalho->addWidget(lblData, 1, 3);
    cabecalho->setColumnStretch(1, 1);
    cabecalho->setColumnStretch(3, 1);

    auto* corpo = new QWidget;
    auto* corpoLayout = new QVBoxLayout(corpo);
    corpoLayout->setContentsMargins(0, 0, 0, 0);
    corpoLayout->addWidget(new QLabel(QStringLiteral("Corpo do Email")));
    mmoEmail = new QPlainTextEdit;
    mmoEmail->setObjectName(QStringLiteral("mmoEmail"));
    mmoEmail->setReadOnly(true);
    corpoLayout->addWidget(mmoEmail);

    auto* anexos = new QWidget;
    auto* anexosLayout = new QGridLayout(anexos);
    anexosLayout->setContentsMargins(0, 0, 0, 0);
    anexosLayout->addWidget(new QLabel(QStringLiteral("Anexos")), 0, 0);
    LstViewAnexos = new QTreeWidget;
    LstViewAnexos->setObjectName(QStringLiteral("LstViewAnexos"));
    LstViewAnexos->setRootIsDecorated(false);
    LstViewAnexos->setSelectionMode(QAbstractItemView::SingleSelection);
    LstViewAnexos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The "Índice" column holds the attachment's index as text; btnGravarClick reads it back with
    // toInt to choose what to save.
    LstViewAnexos->setHeaderLabels({QStringLiteral("Arquivo"), QStringLiteral("Tipo"), QStringLiteral("Índice")});
    anexosLayout->addWidget(LstViewAnexos, 1, 0);
    btnGravar = new TeBitBtn2;
    btnGravar->setObjectName(QStringLiteral("btnGravar"));
    btnGravar->setKindPersonalizado(eCustom);
    btnGravar->setText(QStringLiteral("&Gravar XML"));
    btnGravar->setToolTip(QStringLiteral("Grava o registro atual."));
    toolkit::guardedConnect(btnGravar, &QAbstractButton::clicked, this, [this] { btnGravarClick(); });
    anexosLayout->addWidget(btnGravar, 1, 1, Qt::AlignTop);

    splitterV = new QSplitter(Qt::Horizontal);
    splitterV->setObjectName(QStringLiteral("splitterV"));
    splitterV->addWidget(corpo);
    splitterV->addWidget(anexos);
    splitterV->setSizes({480, 300});

    auto* leitura = new QVBoxLayout(pnlLeitura);
    leitura->setContentsMargins(2, 2, 2, 2);
    leitura->addLayout(cabecalho);
    leitura->addWidget(splitterV, 1);

    splitterH = new QSplitter(Qt::Vertical);
    splitterH->setObjectName(QStringLiteral("splitterH"));
    splitterH->addWidget(LstViewEmails);
    splitterH->addWidget(pnlLeitura);
    // The list takes any added height, and the reading area keeps the height FormCreate gives it.
    splitterH->setStretchFactor(0, 1);
    splitterH->setStretchFactor(1, 0);

    // The status bar: the first panel carries the progress texts.
    StatusBar1 = new QStatusBar;
    StatusBar1->setSizeGripEnabled(false);
    pnlStatus = new QLabel;
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setFixedWidth(300);
    StatusBar1->addWidget(pnlStatus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Ribbon);
    layout->addWidget(splitterH, 1);
    layout->addWidget(StatusBar1);
}

void TfrmEmail::FormCreate()
{
    // Clears the four header labels and calls Reception::disconnect before sizing the splitter.
    for (QLabel* l : {lblDe, lblPara, lblAssunto, lblData}) l->clear();
    reception_->disconnect();
    // The reading area 204 pixels high under the list.
    const int total = 562 - Ribbon->sizeHint().height() - StatusBar1->sizeHint().height();
    splitterH->setSizes({std::max(total - 204, 50), 204});
}

void TfrmEmail::FormClose() { reception_->disconnect(); }

void TfrmEmail::closeEvent(QCloseEvent* event)
{
    // While busy, closing only asks for cancellation and ignores the event, because Reception is
    // still working through pump. The user must close again once it ends.
    if (reception_->busy()) {
        // A reception is running: it ends first, the window closes when asked again.
        cancelaRecepcao();
        event->ignore();
        return;
    }
    FormClose();
    QWidget::closeEvent(event);
}

void TfrmEmail::mostraErro(const std::exception& e)
{
    messageDialogPt(QString::fromUtf8(e.what()), DialogType::Error);
}

void TfrmEmail::acConfigurarHostsExecute()
{
    if (reception_->busy()) return;
    try {
        // The account registry runs modally on the stack, so its destructor releases its table
        // before this returns. Any exception while building it is shown as an error.
        TfrmCadContasEmail contas(company_);
        contas.FormCreate();
        execModal(&contas);
    } catch (const std::exception& e) {
        mostraErro(e);
    }
}

std::vector<MailboxAccount> TfrmEmail::contasDoCadastro()
{
    // The key is read before the table opens, so a bad key setting throws before any account is
    // read; acReceberEmailsExecute shows it.
    const ChaveSenha chave = ChaveSenha::doIni(company_.systemIniPath());
    std::vector<MailboxAccount> contas;
    const std::unique_ptr<store::Table> t = company_.dataset("CADEMAIL").openTable();
    // Walks every record until first or next returns false, so an empty table gives an empty list.
    // No account is skipped here; STATUS travels with the rest.
    for (bool mais = t->first(); mais; mais = t->next()) {
        MailboxAccount c;
        c.codigo = int(t->asInteger("CODIGO"));
        c.email = campo(*t, "EMAIL");
        c.status = campo(*t, "STATUS");
        c.servPop3 = campo(*t, "SERV_POP3");
        c.portPop3 = int(t->asInteger("PORT_POP3"));
        c.modSsl = campo(*t, "MODSSL");
        // A null FIRMA becomes an empty string, which is distinct from firm "0".
        c.firma = t->isNull("FIRMA") ? QString() : QString::number(t->asInteger("FIRMA"));
        // The stored password is unscrambled here, so each MailboxAccount carries it plain into
        // Reception.
        c.password = unscramblePassword(QString::fromStdString(t->asString("SENHA")), chave);
        contas.push_back(std::move(c));
    }
    return contas;
}

void TfrmEmail::acReceberEmailsExecute()
{
    if (reception_->busy()) return;
    // The old list is cleared before receiving. rowAdded then appends one item per new row, so
    // each item's position in the list equals its row in reception_->rows(), which LerEmail relies
    // on.
    LstViewEmails->clear();
    try {
        const std::vector<MailboxAccount> contas = contasDoCadastro();
        // Reset before each run, so a cancel from an earlier run does not stop this one at its
        // first pump.
        cancelado_ = false;
        reception_->receive(contas, barUltimo->text());
    } catch (const MailError& e) {
        // A Cancelled MailError is how a user's cancel ends and shows nothing; any other error is
        // shown.
        if (e.kind() != MailError::Kind::Cancelled) mostraErro(e);
    } catch (const std::exception& e) {
        mostraErro(e);
    }
    // Runs after success and after any caught error alike, so the wait dialog is closed either
    // way.
    endWait();
}

void TfrmEmail::rowAdded(size_t row)
{
    // at() checks the index, so a row number beyond the reception's rows throws instead of reading
    // outside them.
    const MessageRow& r = reception_->rows().at(row);
    auto* item = new QTreeWidgetItem(
        QStringList{QString(), r.conta, r.remetente, r.assunto, r.data, QString::number(r.id)});
    marcaImagem(item, kImagemNaoLido);
    LstViewEmails->addTopLevelItem(item);
}

void TfrmEmail::LstViewEmailsDblClick()
{
    // A reading area closed behind its splitter opens again.
    if (pnlLeitura->height() < 50) {
        // The reading area gets 250 pixels of the splitter's total: with a total of 600 the list
        // keeps 350, and a total under 250 leaves the list at 0.
        const QList<int> s = splitterH->sizes();
        const int total = s.value(0) + s.value(1);
        splitterH->setSizes({std::max(total - 250, 0), 250});
    }
    LerEmail();
}

void TfrmEmail::LerEmail()
{
    QTreeWidgetItem* item = LstViewEmails->currentItem();
    // Refused while a receive or read is running, for example when a double-click arrives during
    // pump.
    if (!item || reception_->busy()) return;
    // The item's position is its reception row, as the list is rebuilt in order by rowAdded.
    const int row = LstViewEmails->indexOfTopLevelItem(item);
    mmoEmail->clear();
    // The item is marked read before the read is tried, so it stays marked even when reading fails
    // or is cancelled.
    marcaImagem(item, kImagemLido);
    LstViewAnexos->clear();
    try {
        cancelado_ = false;
        const ReadMessage& m = reception_->read(size_t(row));
        lblDe->setText(m.de);
        lblAssunto->setText(m.assunto);
        lblData->setText(m.data);
        lblPara->setText(m.para);
        mmoEmail->setPlainText(m.corpo.join(QLatin1Char('\n')));
        for (const AttachmentItem& a : m.anexos)
            LstViewAnexos->addTopLevelItem(
                new QTreeWidgetItem(QStringList{a.fileName, a.contentType, QString::number(a.index)}));
    } catch (const MailError& e) {
        if (e.kind() != MailError::Kind::Cancelled) mostraErro(e);
    } catch (const std::exception& e) {
        mostraErro(e);
    }
    endWait();
}

void TfrmEmail::btnGravarClick()
{
    QTreeWidgetItem* anexo = LstViewAnexos->currentItem();
    if (!anexo || reception_->busy()) return;
    // The index comes from the list's third column, which LerEmail fills from
    // AttachmentItem::index.
    const int indice = anexo->text(2).toInt();
    try {
        // The target folder is settings_.dirXmlEnt joined to the company directory, then turned
        // into a native path for the file system.
        const QString pasta = company::joinPath(company_.companyDirectory(), settings_.dirXmlEnt);
        std::filesystem::path nativa = company::nativePath(pasta);
        const auto salvo = reception_->save(indice, nativa);
        // With no path returned, the window stays open and arquivoGravado_ keeps its old value.
        if (!salvo) return;
        arquivoGravado_ = QString::fromStdString(salvo->string());
        // arquivoLabel is optional; when it is set, the calling form shows the saved path before
        // this window closes.
        if (settings_.arquivoLabel) settings_.arquivoLabel->setText(QStringLiteral("Arquivo: ") + arquivoGravado_);
        close();
    } catch (const std::exception& e) {
        mostraErro(e);
    }
}

// pump reports the flag, so the loop inside Reception sees the cancel at its next pump call;
// cancel also tells Reception directly.
void TfrmEmail::cancelaRecepcao()
{
    cancelado_ = true;
    reception_->cancel();
}

// ---- ReceptionHost ----

void TfrmEmail::message(MessageKind kind, const QString& text)
{
    // Warnings and errors map to their own dialog types; every other kind is shown as information.
    const DialogType tipo = kind == MessageKind::Error     ? DialogType::Error
                            : kind == MessageKind::Warning ? DialogType::Warning
                                                           : DialogType::Information;
    messageDialogPt(text, tipo);
}

void TfrmEmail::status(const QString& text)
{
    pnlStatus->setText(text);
    // repaint draws the text at once rather than waiting for the event loop, which may not run
    // until the next pump.
    pnlStatus->repaint();
}

void TfrmEmail::wait(const QString& text)
{
    // The dialog is built on the first wait of an action and reused by later calls until endWait
    // removes it.
    if (!aguarde_) {
        aguarde_ = new TfrmUtiAguarde(this);
        // "Cancelar", the close box and Esc end the reception; the window closes with it.
        btnCancelar_ = new TeBitBtn2(aguarde_);
        btnCancelar_->setObjectName(QStringLiteral("btnCancelar"));
        btnCancelar_->setKindPersonalizado(toolkit::eCancelar);
        btnCancelar_->setHint(QStringLiteral("Interrompe a recepção dos e-mails."));
        // Places the cancel button 8 pixels in from the dialog's lower-right corner.
        btnCancelar_->move(aguarde_->width() - btnCancelar_->width() - 8, aguarde_->height() - btnCancelar_->height() - 8);
        toolkit::guardedConnect(btnCancelar_, &QPushButton::clicked, this, [this] { cancelaRecepcao(); });
        // rejected comes from Esc and the close box, so both cancel just like the button.
        toolkit::guardedConnect(aguarde_.data(), &QDialog::rejected, this, [this] { cancelaRecepcao(); });
    }
    aguarde_->pararTimers();
    if (!aguarde_->isVisible()) aguarde_->show();
    aguarde_->lblCarregando->setText(text);
    aguarde_->repaint();
}

void TfrmEmail::endWait()
{
    if (!aguarde_) return;
    TfrmUtiAguarde* w = aguarde_;
    // The pointer is cleared first, so the next wait builds a new dialog. Disconnecting before
    // close keeps the dialog's close from firing rejected into cancelaRecepcao for an action that
    // has already ended.
    aguarde_ = nullptr;
    QObject::disconnect(w, nullptr, this, nullptr);
    w->close();
    // deleteLater frees the dialog from the event loop, after the events still queued for it are
    // handled.
    w->deleteLater();
    btnCancelar_ = nullptr;
}

bool TfrmEmail::pump()
{
    // Runs pending events so the window repaints and the cancel button can be pressed during long
    // work. Returns false once a cancel has been asked.
    QCoreApplication::processEvents();
    return !cancelado_;
}

} // namespace korvan::mail
