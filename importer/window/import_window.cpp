#include "importer/window/import_window.h"
#include "portal/portal_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <span>

#include "company/company.h"
#include "company/ini_file.h"
#include "importer/columns.h"
#include "importer/company_access.h"
#include "importer/filial.h"
#include "importer/layouts.h"
#include "importer/load_error.h"
#include "importer/work_edits.h"
#include "importer/window/import_window_layout.h"
#include "importer/window/import_work.h"
#include "importer/work_tables.h"
#include "store/error.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "store/table.h"
#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/dialogs.h"
#include "toolkit/enter.h"
#include "toolkit/guard.h"
#include "toolkit/line_edits.h"
#include "toolkit/wait_window.h"

namespace korvan::window {

using toolkit::DialogType;
using toolkit::messageDialogPt;
using toolkit::TeBitBtn2;

namespace {

const QString kSemArquivo = QStringLiteral("Arquivo:");
const QString kFiltroXml = QStringLiteral("Arquivos XML|*.xml");

// The grid rows' colours: clSkyBlue for even rows, clMoneyGreen for odd ones (ERP colour values).
constexpr unsigned kSkyBlue = 0xF0CAA6;
constexpr unsigned kMoneyGreen = 0xC0DCC0;

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A caption with the ERP's "\r\n" line breaks as a button shows them.
QString buttonText(const char* caption) { return toolkit::displayLineBreaks(QString::fromUtf8(caption)); }

TeBitBtn2* button(const char* name, const char* caption, toolkit::TKindPersonalizado kind = toolkit::eCustom)
{
    auto* b = new TeBitBtn2;
    b->setObjectName(QString::fromLatin1(name));
    if (kind != toolkit::eCustom) b->setKindPersonalizado(kind);
    if (caption) b->setCaption(buttonText(caption));
    return b;
}

QLineEdit* edit(const char* name, bool readOnly = false)
{
    // A field the program fills shows its beginning, cut with "…" (toolkit/line_edits.h).
    QLineEdit* e = readOnly ? new toolkit::ElidedEdit : new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// A line edit with a search button at its end (the ERP's button edit).
QLineEdit* buttonEdit(const char* name, QWidget* owner, std::function<void()> onButton)
{
    QLineEdit* e = edit(name);
    QAction* a = e->addAction(owner->style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    a->setObjectName(QString::fromLatin1(name) + QStringLiteral("Busca"));
    a->setToolTip(QStringLiteral("Pesquisar (F8)"));
    toolkit::guardedConnect(a, &QAction::triggered, owner, std::move(onButton));
    return e;
}

// A date editor that Tab leaves at once, as the ERP's date edits do (Qt's moves from day to month
// to year first).
class DateEdit : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

QLabel* caption(const char* text, QWidget* buddy)
{
    auto* l = new QLabel(QString::fromUtf8(text));
    l->setBuddy(buddy);
    return l;
}

toolkit::DataGrid* grid(const char* name)
{
    auto* g = new toolkit::DataGrid;
    g->setObjectName(QString::fromLatin1(name));
    g->setRowColors(toolkit::colorFromTColor(kSkyBlue), toolkit::colorFromTColor(kMoneyGreen));
    return g;
}

} // namespace

TfrmImportacaoXML::TfrmImportacaoXML(ImportWindowContext context, QWidget* parent)
    : QWidget(parent), ctx_(std::move(context))
{
    importer::LoaderHost& host = *this;
    work_ = std::make_unique<ImportWork>(ctx_, host);

    escolheArquivo = [this](const QString& initialDir, const QString& filter) {
        // The ERP's filter "Description|*.ext" in Qt's form "Description (*.ext)".
        const QStringList parts = filter.split(QLatin1Char('|'));
        const QString qtFilter = parts.size() == 2 ? parts[0] + QStringLiteral(" (") + parts[1] + QLatin1Char(')') : filter;
        return QFileDialog::getOpenFileName(this, QStringLiteral("Abrir"), initialDir, qtFilter);
    };

    criaControles();
    conectaOpcoes();
    // "Desc. Prod.": the ERP item's description, looked up by the line's item code.
    colunasItens_ = gridColumns(cxGrid1, layoutItens(), importer::xitemLayout(),
                                [this](const QString& coditem) { return descricaoItem(coditem); });
    colunasDados_ = gridColumns(cxGrid2, layoutDados(), importer::xdadosLayout());
    preparaGtin();
    setAcceptDrops(true);
    defineOrdemTab();
    habilitaCarga(false);
    qApp->installEventFilter(this);
}

TfrmImportacaoXML::~TfrmImportacaoXML() { qApp->removeEventFilter(this); }

void TfrmImportacaoXML::criaControles()
{
    setObjectName(QStringLiteral("frmImportacaoXML"));
    setWindowTitle(QStringLiteral("Importação XML"));
    setFont(QFont(QStringLiteral("Tahoma")));

    // Top band.
    btnXML = button("btnXML", "Arquivo &XML", toolkit::ePesquisar);
    toolkit::guardedConnect(btnXML, &QPushButton::clicked, this, &TfrmImportacaoXML::btnXMLClick);
    cxLabel2 = new QLabel(kSemArquivo);
    cxLabel2->setObjectName(QStringLiteral("cxLabel2"));
    cxLabel2->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cxLabel2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);   // a long path never widens the window
    lblSituacao = new QLabel;
    lblSituacao->setObjectName(QStringLiteral("lblSituacao"));
    lblSituacao->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblSituacao->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblSituacao->setWordWrap(true);   // a long status wraps within the window's width, never cut

    gbAproveitar = new QGroupBox(QStringLiteral("Aproveitar:"));
    gbAproveitar->setObjectName(QStringLiteral("gbAproveitar"));
    auto* aproveitar = new QHBoxLayout(gbAproveitar);
    auto check = [&](const char* name, const char* text) {
        auto* c = new QCheckBox(QString::fromUtf8(text));
        c->setObjectName(QString::fromLatin1(name));
        c->setChecked(true);
        aproveitar->addWidget(c);
        return c;
    };
    cbICMS = check("cbICMS", "ICMS");
    cbPIS = check("cbPIS", "PIS");
    cbCOFINS = check("cbCOFINS", "COFINS");
    cbMovEst = check("cbMovEst", "Mov. Estoque");

    btnRecalcular = button("btnRecalcular", "&Recalcular");
    btnImpSITE = button("btnImpSITE", "&Importa RFB");
    btnAssociarCFOPTM = button("btnAssociarCFOPTM", "&Associar \r\nCFOP TM");
    btnDanfe = button("btnDanfe", "Visualizar \r\n&DANFE");
    btnDanfe->setHint(QStringLiteral("Mostra o DANFE da NF-e carregada, para conferir, imprimir ou salvar em PDF."));
    toolkit::guardedConnect(btnDanfe, &QPushButton::clicked, this, &TfrmImportacaoXML::btnDanfeClick);
    btnNotas = button("btnNotas", "Notas a \r\nim&portar");
    btnNotas->setHint(QStringLiteral("As notas XML que aguardam nas pastas de entrada, com seus problemas."));
    toolkit::guardedConnect(btnNotas, &QPushButton::clicked, this, &TfrmImportacaoXML::btnNotasClick);
    eBitBtn21 = button("eBitBtn21", "XML &Email");
    toolkit::guardedConnect(eBitBtn21, &QPushButton::clicked, this, &TfrmImportacaoXML::eBitBtn21Click);
    btnConsulta = button("btnConsulta", "&Importa RFB");
    connect(btnImpSITE, &QPushButton::clicked, this, &TfrmImportacaoXML::btnImpSITEClick);
    connect(btnConsulta, &QPushButton::clicked, this, &TfrmImportacaoXML::btnConsultaClick);
    eBitBtn21->hide();
    btnConsulta->hide();

    edtDataEmi = edit("edtDataEmi", true);
    edtData = new DateEdit;
    edtData->setObjectName(QStringLiteral("edtData"));
    edtData->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edtData->setCalendarPopup(true);
    btnCodFor = buttonEdit("btnCodFor", this, [this] { buscaFornecedor(); });
    edtFor = edit("edtFor", true);
    edtCidade = edit("edtCidade", true);
    edtEstado = edit("edtEstado", true);
    edtTipoMov = buttonEdit("edtTipoMov", this, [this] { edtTipoMovPropertiesButtonClick(); });
    edtDescTM = edit("edtDescTM", true);
    edtCFOPTM = edit("edtCFOPTM", true);
    edtCFOPTM->setInputMask(QStringLiteral("9.999"));
    edtDescTM->setFocusPolicy(Qt::ClickFocus);
    edtCFOPTM->setFocusPolicy(Qt::ClickFocus);
    btnFilial = buttonEdit("btnFilial", this, [this] { buscaFilial(); });

    auto* top = new QGridLayout;
    top->setContentsMargins(6, 6, 6, 2);
    top->addWidget(btnXML, 0, 0, 2, 1);
    auto* arquivo = new QVBoxLayout;
    arquivo->setSpacing(0);
    arquivo->addWidget(cxLabel2);
    arquivo->addWidget(lblSituacao);
    top->addLayout(arquivo, 0, 1, 1, 7);
    top->addWidget(gbAproveitar, 1, 1, 1, 4);
    auto* topButtons = new QHBoxLayout;
    topButtons->addWidget(btnRecalcular);
    topButtons->addWidget(btnImpSITE);
    topButtons->addWidget(btnAssociarCFOPTM);
    topButtons->addWidget(btnDanfe);
    topButtons->addWidget(btnNotas);
    topButtons->addWidget(eBitBtn21);
    topButtons->addWidget(btnConsulta);
    topButtons->addStretch();
    top->addLayout(topButtons, 1, 5, 1, 3);
    top->addWidget(caption("Data de Emissão:", edtDataEmi), 2, 0);
    top->addWidget(edtDataEmi, 2, 1);
    top->addWidget(caption("Data de Entrada:", edtData), 2, 2);
    top->addWidget(edtData, 2, 3);
    top->addWidget(caption("Cod. Forn.:", btnCodFor), 2, 4);
    top->addWidget(btnCodFor, 2, 5);
    top->addWidget(caption("Filial(F8):", btnFilial), 2, 6);
    top->addWidget(btnFilial, 2, 7);
    top->addWidget(caption("Fornecedor:", edtFor), 3, 0);
    top->addWidget(edtFor, 3, 1, 1, 3);
    top->addWidget(caption("Cidade:", edtCidade), 3, 4);
    top->addWidget(edtCidade, 3, 5);
    top->addWidget(edtEstado, 3, 6);
    top->addWidget(caption("Tipo de Mov.:", edtTipoMov), 4, 0);
    top->addWidget(edtTipoMov, 4, 1);
    top->addWidget(caption("Desc. Mov:", edtDescTM), 4, 2);
    top->addWidget(edtDescTM, 4, 3, 1, 3);
    top->addWidget(caption("CFOP:", edtCFOPTM), 4, 6);
    top->addWidget(edtCFOPTM, 4, 7);
    edtEstado->setMaximumWidth(50);
    // The first column holds a whole date, and a four-digit movement type beside its search button.
    const QFontMetrics fm(font());
    edtDataEmi->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("00/00/0000")) + 16);
    edtTipoMov->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("0000")) + fm.height() + 32);
    auto* topBand = new QFrame;
    topBand->setObjectName(QStringLiteral("pnlTopo"));
    topBand->setFrameShape(QFrame::StyledPanel);
    topBand->setLayout(top);

    // Centre: the three pages.
    PageControl = new QTabWidget;
    PageControl->setObjectName(QStringLiteral("PageControl"));
    auto* produtos = new QWidget;
    produtos->setObjectName(QStringLiteral("tsProdutos"));
    cxGrid1 = grid("cxGrid1");
    toolkit::guardedConnect(cxGrid1, &toolkit::DataGrid::rowActivated, this, [this] { associaItem(); });

    tabForneced = new QGroupBox(QStringLiteral("Informe a Alíquota/Estado Fornecedor:"));
    tabForneced->setObjectName(QStringLiteral("tabForneced"));
    btnAliqFornecedor = buttonEdit("btnAliqFornecedor", this, [this] { btnAliqFornecedorPropertiesButtonClick(); });
    btnConfirmar = button("btnConfirmar", nullptr, toolkit::eConfirmar);
    toolkit::guardedConnect(btnConfirmar, &QPushButton::clicked, this, &TfrmImportacaoXML::btnConfirmarClick);
    auto* panel = new QHBoxLayout(tabForneced);
    panel->addWidget(btnAliqFornecedor);
    panel->addWidget(btnConfirmar);
    panel->addStretch();
    tabForneced->hide();

    auto* produtosLayout = new QVBoxLayout(produtos);
    produtosLayout->setContentsMargins(2, 2, 2, 2);
    produtosLayout->addWidget(tabForneced);
    produtosLayout->addWidget(cxGrid1);
    PageControl->addTab(produtos, QStringLiteral("Produtos"));

    auto* dados = new QWidget;
    dados->setObjectName(QStringLiteral("tsDados"));
    cxGrid2 = grid("cxGrid2");
    auto* dadosLayout = new QVBoxLayout(dados);
    dadosLayout->setContentsMargins(2, 2, 2, 2);
    dadosLayout->addWidget(cxGrid2);
    PageControl->addTab(dados, QStringLiteral("Dados"));

    auto* valoresPage = new QWidget;
    valoresPage->setObjectName(QStringLiteral("tsValores"));
    auto* valoresLayout = new QGridLayout(valoresPage);
    int i = 0;
    for (const auto& [text, field] : layoutValores()) {
        QLineEdit* e = edit((std::string("edt") + field).c_str(), true);
        e->setAlignment(Qt::AlignRight);
        e->setFocusPolicy(Qt::ClickFocus);   // skipped by Tab
        e->setMinimumWidth(140);
        valores.emplace_back(field, e);
        valoresLayout->addWidget(caption(text, e), i % 4, (i / 4) * 2, Qt::AlignRight);
        valoresLayout->addWidget(e, i % 4, (i / 4) * 2 + 1);
        ++i;
    }
    valoresLayout->setRowStretch(4, 1);
    valoresLayout->setColumnStretch(6, 1);
    PageControl->addTab(valoresPage, QStringLiteral("Valores"));

    // Bottom band.
    btnImportar = button("btnImportar", "Impor&tar");
    btncod = button("btncod", "C&od \r\nForn=Cli");
    btnConsumo = button("btnConsumo", "&Uso\r\nConsumo");
    btnAssociarNCM = button("btnAssociarNCM", "Associar\r\n &NCM");
    btnFechar = button("btnFechar", nullptr, toolkit::eFechar);
    toolkit::guardedConnect(btnFechar, &QPushButton::clicked, this, &TfrmImportacaoXML::btnFecharClick);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(6, 2, 6, 6);
    bottom->addWidget(btnImportar);
    bottom->addWidget(btncod);
    bottom->addWidget(btnConsumo);
    bottom->addWidget(btnAssociarNCM);
    bottom->addStretch();
    bottom->addWidget(btnFechar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(topBand);
    layout->addWidget(PageControl, 1);
    layout->addLayout(bottom);

    resize(784, 562);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmImportacaoXML::defineOrdemTab()
{
    // Top band, bottom band, then the pages; "Desc. Mov:" and "CFOP:" are never stops.
    const std::vector<QWidget*> order = {
        btnXML,    cbICMS,     cbPIS,       cbCOFINS,    cbMovEst,   btnRecalcular,     edtDataEmi,
        edtData,   edtFor,     edtCidade,   edtEstado,   edtTipoMov, btnAssociarCFOPTM, btnFilial,
        btnCodFor, btnImpSITE, btnImportar, btncod,      btnConsumo, btnFechar,         btnAssociarNCM,
        PageControl, cxGrid1,  btnAliqFornecedor, btnConfirmar, cxGrid2,
    };
    for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

std::vector<QWidget*> TfrmImportacaoXML::listaCarga() const
{
    return {edtTipoMov, btnImportar, btnConsumo, btnConsulta, btnAssociarCFOPTM, btnRecalcular, btncod,
            btnAssociarNCM, gbAproveitar, edtData, edtDataEmi, btnCodFor, edtFor, edtCidade, edtEstado};
}

void TfrmImportacaoXML::habilitaCarga(bool on)
{
    for (QWidget* w : listaCarga()) w->setEnabled(on);
    btnDanfe->setEnabled(on);
    if (!on) {
        btnCodFor->setEnabled(true);
        btnConsulta->setEnabled(true);
    }
}

QString TfrmImportacaoXML::arquivoLabel() const { return cxLabel2->text(); }

void TfrmImportacaoXML::FormCreate()
{
    // Each step that reads the company's files reports its own failure and creation goes on.
    auto passo = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            messageDialogPt(errorText(e), DialogType::Error);
        }
    };

    // The application in front, pending messages run.
    if (isVisible()) {
        raise();
        activateWindow();
    }
    QCoreApplication::processEvents();

    // The system INI: archive folder name, supplier names in capitals.
    passo([&] {
        const company::IniFile ini(ctx_.company->systemIniPath());
        dirXmlEnt = ini.readString(QStringLiteral("AMBIENTE"), QStringLiteral("DIRXMLENT"));
        cadForMaiusculo = ini.readString(QStringLiteral("GERAL"), QStringLiteral("CadForMaiusculo"));
        work_->setCadForMaiusculo(cadForMaiusculo.toStdString());
        work_->setNfeSettings(ini.readString(QStringLiteral("NFE"), QStringLiteral("TamanhoMaximoXML")).toStdString(),
                              ini.readString(QStringLiteral("NFE"), QStringLiteral("CertificadosConfiaveis")).toStdString());
        // How long a lock another program holds is waited for; the window keeps painting meanwhile.
        const std::string espera = ini.readString(QStringLiteral("GERAL"), QStringLiteral("EsperaBloqueio")).toStdString();
        if (const auto ms = importer::esperaBloqueio(espera)) store::setLockWait(*ms);
        store::setLockWaitPump([] {
            static bool bombeando = false;
            if (bombeando) return;
            bombeando = true;
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            bombeando = false;
        });
    });

    // The program's INI: the mailbox button shown when asked for.
    passo([&] {
        const company::IniFile ini(ctx_.programIniPath);
        const QString mostrar = ini.readString(QString::fromLatin1(kSecaoEmail), QString::fromLatin1(kMostrarBotao));
        eBitBtn21->setVisible(mostrar.trimmed().compare(QLatin1String("S"), Qt::CaseInsensitive) == 0);
        btnConsulta->setVisible(portal::PortalSettings::read(ctx_.programIniPath).mostrarBotao);
    });

    // DADOSSIS: item-code width and company type (the company's settings, read again for this run).
    passo([&] {
        const importer::CompanySettings& s = work_->leConfiguracao();
        if (s.row) {
            tamItem = s.tamItem;
            tpEmpresa = QString::fromStdString(s.tipoEmpresa);
        }
    });

    // First page, today's entry date; a company without type is warned.
    PageControl->setCurrentIndex(0);
    edtData->setDate(QDate::currentDate());
    if (tpEmpresa.isEmpty())
        messageDialogPt(QStringLiteral("Favor preencher o tipo de empresa na aba Outras Configurações nos Dados da Empresa!!!"),
                        DialogType::Warning);

    // The item code shows in the item-code width.
    for (RowColumn& c : colunasItens_)
        if (c.field == "CODITEM") c.maxChars = tamItem;

    // The work tables are named by parameters 2 and 3 (ImportWork); the user; the close flag.
    ctx_.company->config.user = ctx_.user.isEmpty() ? QStringLiteral("IMP") : ctx_.user;
    fechar_ = true;

    // New, empty work tables, once this run holds them: another run with the same names is
    // refused before anything of its tables is touched, and the program ends.
    try {
        work_->criaTabelasTrabalho();
    } catch (const store::LockError& e) {
        messageDialogPt(errorText(e), DialogType::Error);
        encerrar_ = true;
        return;
    } catch (const std::exception& e) {
        messageDialogPt(errorText(e), DialogType::Error);
    }
    atualizaGrades(true);

    // The company's PIS and COFINS rates, for company types 1 to 3. A type that is not a whole
    // number leaves them unset and creation goes on.
    PageControl->setCurrentIndex(0);
    passo([&] {
        const importer::CompanySettings& s = work_->configuracao();
        if (s.taxasLidas) {
            alePis = s.alePis;
            aleCofins = s.aleCofins;
            alePisLida = true;
        }
    });

    consumo = false;

    // The branch field, with accounting integration only.
    passo([&] {
        btnFilial->setEnabled(false);
        if (work_->filial().integra()) {
            btnFilial->setEnabled(true);
            btnFilial->setText(QString::fromStdString(work_->filial().proposta()));
        }
    });
}

void TfrmImportacaoXML::btnXMLClick()
{
    QString path;
    try {
        // Initial folder: the program's folder the first time, then the file chosen last.
        QString inicial = pastaInicial_;
        if (inicial.isEmpty() || !QFileInfo::exists(inicial)) inicial = ctx_.programFolder;
        const QString caminho =
            company::IniFile(ctx_.programIniPath).readString(QStringLiteral("DIRETORIO"), QStringLiteral("CAMINHO"));
        if (!caminho.trimmed().isEmpty()) inicial = caminho;
        pastaInicial_ = inicial;

        path = escolheArquivo(inicial, kFiltroXml);
        if (path.isEmpty()) return;
        ultimoEscolhido = path;
    } catch (const std::exception& e) {
        messageDialogPt(QStringLiteral(" Erro ao abrir o Arquivo XML \r") + errorText(e), DialogType::Error);
        return;
    }
    abreArquivo(path);
}

void TfrmImportacaoXML::abreArquivo(const QString& path)
{
    try {
        // A new document: the movement type proposed again.
        edtTipoMov->clear();
        edtDescTM->clear();
        edtCFOPTM->clear();
        cxLabel2->setText(QStringLiteral("Arquivo: ") + path);
        carregaxml();
        if (closing_) return;
        // The load list enabled; the path remembered for the next choice.
        habilitaCarga(true);
        company::IniFile(ctx_.programIniPath).writeString(QStringLiteral("DIRETORIO"), QStringLiteral("CAMINHO"), path);
    } catch (const std::exception& e) {
        atualizaGrades(true);
        messageDialogPt(QStringLiteral(" Erro ao abrir o Arquivo XML \r") + errorText(e), DialogType::Error);
    }
}

void TfrmImportacaoXML::carregaxml()
{
    // A large document (hundreds of lines) takes a moment: the wait window shows meanwhile.
    constexpr qint64 kDocumentoGrande = 256 * 1024;
    toolkit::TfrmUtiAguarde* aguarde = nullptr;
    if (isVisible() && QFileInfo(QString::fromStdString(xmlPath())).size() >= kDocumentoGrande) {
        aguarde = new toolkit::TfrmUtiAguarde(this);
        aguarde->setAttribute(Qt::WA_DeleteOnClose);
        aguarde_ = aguarde;
        aguarde->show();
        QCoreApplication::processEvents();
    }
    struct Fecha {
        toolkit::TfrmUtiAguarde* w;
        ~Fecha()
        {
            if (w) w->close();
        }
    } fecha{aguarde};
    // A supplier the last document left waiting is dropped by this load: its panel goes with it
    // (the load shows it again for a supplier of its own).
    tabForneced->hide();
    try {
        work_->carregaxml();
    } catch (...) {
        atualizaGrades(true);
        mostraSituacao();
        throw;
    }
    atualizaGrades(true);
    mostraSituacao();
    if (fecharAposCarga_) {
        // The proposed movement type must be converted first: the invoice is not handed over.
        fecharAposCarga_ = false;
        fechar_ = true;
        if (esvaziaTabelas()) fechaJanela();
    }
}

QString TfrmImportacaoXML::descricaoItem(const QString& coditem)
{
    try {
        if (!lookupQuery_) lookupQuery_ = std::make_unique<store::sql::Query>(ctx_.company->connection);
        return QString::fromStdString(
            store::sql::firstValue(*lookupQuery_, "select descricao from item where coditem = ?", "descricao", {coditem.toStdString()})
                .value_or(""));
    } catch (const std::exception&) {
        return {};   // a cell shows nothing rather than interrupting the grid's painting
    }
}

const WorkTableRows* TfrmImportacaoXML::linhasItens() const { return dynamic_cast<const WorkTableRows*>(cxGrid1->source()); }

const WorkTableRows* TfrmImportacaoXML::linhasDados() const { return dynamic_cast<const WorkTableRows*>(cxGrid2->source()); }

void TfrmImportacaoXML::atualizaGrades(bool outraNota)
{
    // The grids read the tables again; the item grid stays on its line. Another invoice (loaded,
    // emptied, closed) starts without the filter and order typed on the last one; the same invoice
    // changed keeps them.
    const int linha = cxGrid1->focusedRow();
    auto carrega = [outraNota](toolkit::DataGrid* grade, std::unique_ptr<WorkTableRows> linhas) {
        if (outraNota) grade->setSource(std::move(linhas));
        else grade->reloadSource(std::move(linhas));
    };
    carrega(cxGrid1, std::make_unique<WorkTableRows>(work_->itens(), colunasItens_));
    if (cxGrid1->rowCount() > 0) cxGrid1->setFocusedRow(std::clamp(linha, 0, cxGrid1->rowCount() - 1));
    carrega(cxGrid2, std::make_unique<WorkTableRows>(work_->dados(), colunasDados_));
    if (cxGrid2->rowCount() > 0) cxGrid2->setFocusedRow(0);
    atualizaValores();
}

void TfrmImportacaoXML::atualizaValores()
{
    // The current XDADOS row: the one the header grid stands on.
    const WorkTableRows* dados = linhasDados();
    const int row = cxGrid2->model()->sourceRow(cxGrid2->focusedRow());
    for (const auto& [field, e] : valores) {
        int column = -1;
        for (size_t i = 0; i < colunasDados_.size(); ++i)
            if (colunasDados_[i].field == field) column = int(i);
        e->setText(dados && row >= 0 ? dados->text(row, column) : QString());
    }
}

void TfrmImportacaoXML::btnFecharClick()
{
    if (arquivoLabel() == kSemArquivo) {
        fechar_ = true;
        fechaDatasets();
        fechaJanela();
    } else if (edtTipoMov->text().isEmpty()) {
        messageDialogPt(QStringLiteral("Favor colocar o código do movimento antes de fechar"), DialogType::Warning);
        edtTipoMov->setFocus();
    } else {
        fechar_ = true;
        if (esvaziaTabelas()) {
            fechaDatasets();
            fechaJanela();
        }
    }
    renovaConexao();
}

bool TfrmImportacaoXML::perguntaSaida()
{
    if (arquivoLabel() == kSemArquivo) {
        fechar_ = true;
    } else {
        fechar_ = toolkit::confirmDialog(QStringLiteral("Deseja realmente fechar?"));
        if (edtTipoMov->text().isEmpty()) edtTipoMov->setText(QStringLiteral("0010"));
    }
    btnXML->setFocus();
    if (fechar_ && arquivoLabel() != kSemArquivo && !esvaziaTabelas()) return false;
    return fechar_;
}

void TfrmImportacaoXML::fechaPorTeclado()
{
    perguntaSaida();
    fechaJanela();
}

void TfrmImportacaoXML::fechaJanela()
{
    saidaDecidida_ = true;
    close();
    saidaDecidida_ = false;
}

bool TfrmImportacaoXML::esvaziaTabelas()
{
    // A cancelled invoice leaves the work tables empty for the ERP; when they cannot be emptied
    // the window stays open, so the ERP is never handed an invoice the user cancelled.
    try {
        work_->esvazia();
        atualizaGrades(true);
        return true;
    } catch (const std::exception& e) {
        fechar_ = false;
        messageDialogPt(QStringLiteral("Não foi possível esvaziar as tabelas de importação: ") + errorText(e),
                        DialogType::Error);
        return false;
    }
}

void TfrmImportacaoXML::fechaDatasets()
{
    work_->fecha();
    atualizaGrades(true);
    for (const char* name : {"XDADOS", "XITEM", "SIFPROD", "ITEM", "DADOSSIS"}) ctx_.company->dataset(name).close();
    ctx_.company->query.close();
}

void TfrmImportacaoXML::renovaConexao()
{
    try {
        ctx_.company->connection.disconnect();
        ctx_.company->connection.connect();
    } catch (const std::exception& e) {
        messageDialogPt(errorText(e), DialogType::Error);
    }
}

void TfrmImportacaoXML::closeEvent(QCloseEvent* event)
{
    // The close box and the system menu ask as Esc does: only "Impor&tar" hands an invoice over.
    if (!saidaDecidida_ && !closing_) perguntaSaida();
    if (!fechar_) {
        event->ignore();
        return;
    }
    // Whatever closes the window without a hand-over leaves nothing for the ERP.
    if (!closing_ && arquivoLabel() != kSemArquivo && !work_->entregue() && work_->tabelasExistem() &&
        !esvaziaTabelas()) {
        event->ignore();
        return;
    }
    closing_ = true;
    fechaDatasets();
    event->accept();
}

void TfrmImportacaoXML::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    btnXML->setFocus();
}

void TfrmImportacaoXML::buscaFornecedor()
{
    try {
        QString codigo;
        if (!ctx_.buscaFornecedor || !ctx_.buscaFornecedor(false, ctx_.company->query, codigo) || codigo.isEmpty()) return;
        btnCodFor->setText(codigo);
        if (const auto nome = store::sql::firstValue(ctx_.company->query, " select * from forneced where codigo_for = ? ", "nome_for",
                                                     {codigo.toStdString()}))
            edtFor->setText(QString::fromStdString(*nome));
    } catch (const std::exception& e) {
        messageDialogPt(errorText(e), DialogType::Error);
    }
}

void TfrmImportacaoXML::buscaFilial()
{
    try {
        if (!work_->filial().integra()) return;
        QString codigo;
        if (ctx_.buscaFilial && ctx_.buscaFilial(false, ctx_.company->query, codigo) && !codigo.isEmpty())
            btnFilial->setText(codigo);
    } catch (const std::exception& e) {
        messageDialogPt(errorText(e), DialogType::Error);
    }
}

void TfrmImportacaoXML::btnFilialExit()
{
    if (verificandoFilial_) return;
    verificandoFilial_ = true;
    struct Fim {
        bool& b;
        ~Fim() { b = false; }
    } fim{verificandoFilial_};
    try {
        // The header row takes the branch at once (an unknown one empties it).
        if (work_->filial().defineFilial(btnFilial->text().toStdString()) == importer::ResultadoFilial::NaoCadastrada) {
            btnFilial->clear();
            btnFilial->setFocus();
        }
    } catch (const std::exception& e) {
        messageDialogPt(errorText(e), DialogType::Error);
    }
}

void TfrmImportacaoXML::associaItem()
{
    store::Table* itens = work_->itens();
    const WorkTableRows* linhas = linhasItens();
    const uint32_t recno = linhas ? linhas->recnoAt(cxGrid1->model()->sourceRow(cxGrid1->focusedRow())) : 0;
    if (!associacao || !itens || recno == 0) return;
    try {
        // What the association window left unposted is kept, as moving off the row would.
        importer::editLine(*itens, recno, associacao);
    } catch (const std::exception& e) {
        messageDialogPt(errorText(e), DialogType::Error);
    }
    atualizaGrades();
}

void TfrmImportacaoXML::btnConfirmarClick()
{
    if (!work_->fornecedorPendente()) {
        tabForneced->hide();
        return;
    }
    try {
        // The state code as a whole number, right-aligned in 3 when stored.
        const std::string texto = btnAliqFornecedor->text().toStdString();
        const auto codEst = importer::parseWhole(texto);
        if (!codEst) throw importer::LoadError(importer::conversionError(texto));
        const std::string codigo = work_->confirmaFornecedor(std::to_string(*codEst));
        btnCodFor->setText(QString::fromStdString(codigo));
        tabForneced->hide();
        atualizaGrades();
    } catch (const std::exception& e) {
        messageDialogPt(errorText(e), DialogType::Error);
    }
}

bool TfrmImportacaoXML::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) return false;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The window sees keys before its controls.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            fechaPorTeclado();
            return true;
        }
        if (key->key() == Qt::Key_F8) {
            if (widget == btnCodFor) {
                buscaFornecedor();
                return true;
            }
            if (widget == btnFilial && btnFilial->isEnabled()) {
                buscaFilial();
                return true;
            }
            if (widget == edtTipoMov && edtTipoMov->isEnabled()) {
                edtTipoMovPropertiesButtonClick();
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut && (widget == btnFilial || widget == edtTipoMov || widget == edtData)) {
        // Leaving the field, not the window (a message box taking the focus is no exit).
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (widget == btnFilial) btnFilialExit();
            else if (widget == edtTipoMov) edtTipoMovExit();
            else edtDataExit();
        }
    }
    return false;
}

// LoaderHost.

std::string TfrmImportacaoXML::xmlPath() const { return cxLabel2->text().mid(9).toStdString(); }

std::string TfrmImportacaoXML::chaveRFB() const { return ChaveRFB.toStdString(); }

void TfrmImportacaoXML::setEmissionDate(const std::string& date) { edtDataEmi->setText(QString::fromStdString(date)); }

void TfrmImportacaoXML::setEntryDate(const std::string& date)
{
    edtData->setDate(QDate::fromString(QString::fromStdString(date), QStringLiteral("dd/MM/yyyy")));
}

std::string TfrmImportacaoXML::entryDate() const { return edtData->date().toString(QStringLiteral("dd/MM/yyyy")).toStdString(); }

std::string TfrmImportacaoXML::supplierCode() const { return btnCodFor->text().toStdString(); }

void TfrmImportacaoXML::showSupplier(const std::string& code, const std::string& name, const std::string& city,
                                     const std::string& state)
{
    btnCodFor->setText(QString::fromStdString(code));
    edtFor->setText(QString::fromStdString(name));
    edtCidade->setText(QString::fromStdString(city));
    edtEstado->setText(QString::fromStdString(state));
}

void TfrmImportacaoXML::showSupplierPanel()
{
    btnAliqFornecedor->clear();
    tabForneced->show();
}

std::string TfrmImportacaoXML::movementType() const { return edtTipoMov->text().toStdString(); }

void TfrmImportacaoXML::showItems()
{
    PageControl->setCurrentIndex(0);
    atualizaGrades();
    cxGrid1->setFocus();
}

void TfrmImportacaoXML::closeWindow()
{
    // The loader found a work table missing: nothing to empty, the program ends.
    fechar_ = true;
    fechaJanela();
}

} // namespace korvan::window
