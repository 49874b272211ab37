/*
 * Builds the DF-e window on top of a SessaoDfe, which does the actual work. The constructor lays
 * out the certificate label, the grid of NotaDfe rows, the action buttons and a read-only status
 * box, and routes the session's file, justification and refresh hooks through the window's own
 * seams. FormCreate must succeed before the window is used: it opens the session and fills the
 * grid. When the session calls its atualizada hook, the window shows the last result's lines and
 * calls atualiza. atualiza reloads notas_, redraws every cell and keeps the same invoice selected
 * by its access key.
 */
#include "portal/dfe/dfe_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "company/clock.h"
#include "company/company.h"
#include "company/paths.h"
#include "portal/dfe/distribuicao.h"
#include "toolkit/dialogs.h"
#include "toolkit/guard.h"
#include "toolkit/input_query.h"

namespace korvan::portal::dfe {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Shows the first ten characters (the ISO date part) as dd/MM/yyyy. When they are not a valid
// date, for example an empty or short string, the raw text is shown unchanged.
QString dataEmissao(const std::string& dh)
{
    const QDate d = QDate::fromString(q(dh.substr(0, 10)), Qt::ISODate);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : q(dh);
}

// Formats the decimal text with the Brazilian locale and two decimals, so "1234.5" becomes
// "1.234,50". Text that is not a number is shown as it came.
QString valor(const std::string& v)
{
    bool ok = false;
    const double d = q(v).toDouble(&ok);
    return ok ? QLocale(QLocale::Portuguese, QLocale::Brazil).toString(d, 'f', 2) : q(v);
}

void erro(const QString& texto) { toolkit::messageDialogPt(texto, toolkit::DialogType::Error); }

} // namespace

TfrmDfe::TfrmDfe(company::Company& company, QString iniPath, const company::Clock& clock, QWidget* parent)
    : QWidget(parent), sessao_(company, std::move(iniPath), clock, this)
{
    setWindowTitle(QStringLiteral("Notas da SEFAZ (DF-e)"));
    resize(900, 480);
    auto* layout = new QVBoxLayout(this);
    auto* topo = new QHBoxLayout;
    lblCertificado_ = new QLabel(QStringLiteral("Certificado: (nenhum)"), this);
    btnCertificado_ = new QPushButton(QStringLiteral("&Certificado..."), this);
    btnCertificado_->setObjectName(QStringLiteral("btnCertificado"));
    btnConsultar_ = new QPushButton(QStringLiteral("Consultar &SEFAZ"), this);
    btnConsultar_->setObjectName(QStringLiteral("btnConsultar"));
    topo->addWidget(lblCertificado_, 1);
    topo->addWidget(btnCertificado_);
    topo->addWidget(btnConsultar_);
    layout->addLayout(topo);

    grade_ = new QTableWidget(0, 7, this);
    grade_->setHorizontalHeaderLabels({QStringLiteral("Situação"), QStringLiteral("Emitente"), QStringLiteral("CNPJ/CPF"),
                                       QStringLiteral("Emissão"), QStringLiteral("Valor"), QStringLiteral("Manifestação"),
                                       QStringLiteral("Chave de acesso")});
    grade_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade_->setSelectionMode(QAbstractItemView::SingleSelection);
    grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade_->horizontalHeader()->setStretchLastSection(true);
    grade_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(grade_, 1);

    auto* acoes = new QHBoxLayout;
    // Creates each action button with an object name, so botao() can find it with findChild, and
    // adds it to the bottom row in call order.
    auto cria = [&](const QString& texto, const char* nome) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(QString::fromLatin1(nome));
        acoes->addWidget(b);
        return b;
    };
    btnCiencia_ = cria(QStringLiteral("Ci&ência"), "btnCiencia");
    btnConfirmacao_ = cria(QStringLiteral("C&onfirmação"), "btnConfirmacao");
    btnDesconhecimento_ = cria(QStringLiteral("&Desconhecimento"), "btnDesconhecimento");
    btnNaoRealizada_ = cria(QStringLiteral("Operação &não Realizada"), "btnNaoRealizada");
    acoes->addStretch(1);
    btnImportar_ = cria(QStringLiteral("&Importar"), "btnImportar");
    layout->addLayout(acoes);
    // What the last query brought, read-only, five lines high (scrolls for more).
    situacao_ = new QPlainTextEdit(this);
    situacao_->setReadOnly(true);
    situacao_->setFocusPolicy(Qt::NoFocus);
    // Fixes the height at five text lines plus 12 pixels; longer content scrolls inside the box
    // instead of growing the window.
    situacao_->setFixedHeight(situacao_->fontMetrics().lineSpacing() * 5 + 12);
    layout->addWidget(situacao_);

    toolkit::guardedConnect(btnCertificado_, &QPushButton::clicked, this, [this] { btnCertificadoClick(); });
    toolkit::guardedConnect(btnConsultar_, &QPushButton::clicked, this, [this] { btnConsultarClick(); });
    toolkit::guardedConnect(btnCiencia_, &QPushButton::clicked, this, [this] { manifesta(TipoManifestacao::Ciencia); });
    toolkit::guardedConnect(btnConfirmacao_, &QPushButton::clicked, this, [this] { manifesta(TipoManifestacao::Confirmacao); });
    toolkit::guardedConnect(btnDesconhecimento_, &QPushButton::clicked, this, [this] { manifesta(TipoManifestacao::Desconhecimento); });
    toolkit::guardedConnect(btnNaoRealizada_, &QPushButton::clicked, this, [this] { manifesta(TipoManifestacao::NaoRealizada); });
    toolkit::guardedConnect(btnImportar_, &QPushButton::clicked, this, [this] { btnImportarClick(); });
    toolkit::guardedConnect(grade_, &QTableWidget::itemSelectionChanged, this, [this] { atualizaBotoes(); });
    toolkit::guardedConnect(grade_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(this);
        for (auto tipo : {TipoManifestacao::Ciencia, TipoManifestacao::Confirmacao, TipoManifestacao::Desconhecimento,
                          TipoManifestacao::NaoRealizada})
            menu.addAction(nomeManifestacao(tipo), this, [this, tipo] { toolkit::guard([&] { manifesta(tipo); }); });
        menu.exec(grade_->viewport()->mapToGlobal(p));
    });

    // Starts the window's seam with the session's own file chooser. A caller that leaves
    // escolheArquivo alone keeps the session's default behaviour.
    escolheArquivo = sessao_.escolheArquivo;
    pedeJustificativa = []() -> std::optional<QString> {
        QString texto;
        if (!toolkit::inputQuery(QStringLiteral("Operação não Realizada"),
                                 QStringLiteral("Justificativa (de 15 a 255 caracteres):"), texto))
            return std::nullopt;
        return texto;
    };
    // The session's hooks read the window's members at call time, so a seam replaced after
    // construction, for example by a test, still takes effect. An empty seam means no file was
    // chosen, or the justification was cancelled.
    sessao_.escolheArquivo = [this] { return escolheArquivo ? escolheArquivo() : QString(); };
    sessao_.pedeJustificativa = [this] { return pedeJustificativa ? pedeJustificativa() : std::nullopt; };
    // Copies the last distribution's lines into the status box before redrawing the grid. When the
    // session has no result yet, only the grid and buttons are refreshed.
    sessao_.atualizada = [this] {
        if (const ResultadoDistribuicao* r = sessao_.ultimaDistribuicao())
            situacao_->setPlainText(r->linhas().join(QLatin1Char('\n')));
        atualiza();
    };
}

TfrmDfe::~TfrmDfe() = default;

bool TfrmDfe::FormCreate()
{
    // abre returns an empty string on success and the reason for failure otherwise. On failure the
    // label and grid are left untouched.
    if (const QString porque = sessao_.abre(); !porque.isEmpty()) {
        erro(porque);
        return false;
    }
    lblCertificado_->setText(sessao_.textoCertificado());
    // A one-hour wait left over from an earlier run is shown before any query, so the user knows
    // why Consultar will not query yet.
    if (const QDateTime proxima = sessao_.proximaConsulta(); proxima.isValid())
        situacao_->setPlainText(QStringLiteral("Próxima consulta permitida: ") + proxima.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    atualiza();
    return true;
}

void TfrmDfe::btnCertificadoClick()
{
    if (sessao_.escolheCertificado()) lblCertificado_->setText(sessao_.textoCertificado());
}

void TfrmDfe::btnConsultarClick()
{
    // The label is refreshed in both cases, but the query runs only when the session already held
    // a certificate before the click.
    const bool tinha = sessao_.certificado() != nullptr;
    lblCertificado_->setText(sessao_.textoCertificado());
    if (!tinha) return;
    sessao_.distribui();
}

void TfrmDfe::manifesta(TipoManifestacao tipo)
{
    const std::optional<NotaDfe> n = notaSelecionada();
    // Without a selected row the click does nothing.
    if (!n) return;
    sessao_.manifesta(n->chave, tipo);
    lblCertificado_->setText(sessao_.textoCertificado());
}

void TfrmDfe::btnImportarClick()
{
    const std::optional<NotaDfe> n = notaSelecionada();
    if (!n) return;
    // Only complete rows ("C") have an XML file saved in the entrada folder. Summaries and events
    // have nothing to import.
    if (n->situacao != "C") {
        toolkit::messageDialogPt(QStringLiteral("Só o resumo desta nota chegou. Dê \"Ciência da Operação\" e consulte a "
                                                "SEFAZ de novo para receber o XML completo."),
                                 toolkit::DialogType::Warning);
        return;
    }
    // The file name recorded in the row is joined to the company's entrada folder. When no import
    // hook is set, the click does nothing.
    if (importa) importa(sessao_.empresa().entrada / n->arquivo.toStdString());
}

QString TfrmDfe::textoSituacao(const NotaDfe& n)
{
    // The checks run in priority order: a cancelled row reads "Cancelada" even if it is complete,
    // and a denied one ("2") reads "Denegada" before its completeness is considered. Anything that
    // is neither "C" nor "R" is an event row.
    if (n.cancelada) return QStringLiteral("Cancelada");
    if (n.sitNFe == "2") return QStringLiteral("Denegada");
    if (n.situacao == "C") return QStringLiteral("Completa");
    if (n.situacao == "R") return QStringLiteral("Somente resumo");
    return QStringLiteral("Evento");
}

void TfrmDfe::atualiza()
{
    // The key is read before notas_ is replaced, so the same invoice can be found again after the
    // reload, even if its row index changed.
    const QString chaveAtual = notaSelecionada() ? q(notaSelecionada()->chave) : QString();
    notas_ = sessao_.notas();
    grade_->setRowCount(int(notas_.size()));
    int linhaAtual = -1;
    for (int i = 0; i < int(notas_.size()); ++i) {
        const NotaDfe& n = notas_[size_t(i)];
        QString manif;
        if (!n.manifestacao.empty()) {
            // Only the four codes that map to TipoManifestacao get a name. Any other code is shown
            // as its digits; for example "999999" with status "X" becomes "999999 (X)".
            const int tipo = q(n.manifestacao).toInt();
            const QString nome = tipo == 210200 || tipo == 210210 || tipo == 210220 || tipo == 210240
                                     ? nomeManifestacao(TipoManifestacao(tipo))
                                     : q(n.manifestacao);
            manif = nome + QStringLiteral(" (%1)").arg(q(n.manifStat));
        }
        const QStringList celulas = {textoSituacao(n), n.emitente, q(n.cnpjEmitente), dataEmissao(n.emissao),
                                     valor(n.valor), manif, q(n.chave)};
        for (int c = 0; c < celulas.size(); ++c) {
            auto* item = new QTableWidgetItem(celulas[c]);
            // Only the status column of a cancelled row is painted red.
            if (c == 0 && n.cancelada) item->setForeground(Qt::red);
            grade_->setItem(i, c, item);
        }
        if (q(n.chave) == chaveAtual) linhaAtual = i;
    }
    grade_->resizeColumnsToContents();
    // When the previously selected key is gone, nothing is selected and every row action is
    // disabled.
    if (linhaAtual >= 0) seleciona(linhaAtual);
    atualizaBotoes();
}

void TfrmDfe::atualizaBotoes()
{
    const std::optional<NotaDfe> n = notaSelecionada();
    // Ciência only applies to summaries, confirmation-type events to any row not cancelled, and
    // import to complete rows not cancelled.
    btnCiencia_->setEnabled(n && n->situacao == "R" && !n->cancelada);
    for (QPushButton* b : {btnConfirmacao_, btnDesconhecimento_, btnNaoRealizada_}) b->setEnabled(n && !n->cancelada);
    btnImportar_->setEnabled(n && n->situacao == "C" && !n->cancelada);
}

std::optional<NotaDfe> TfrmDfe::notaSelecionada() const
{
    const int linha = grade_->currentRow();
    // currentRow can stay set after the selection is cleared, so an empty selection also counts as
    // no row selected.
    if (linha < 0 || linha >= int(notas_.size()) || grade_->selectedItems().isEmpty()) return std::nullopt;
    return notas_[size_t(linha)];
}

void TfrmDfe::seleciona(int i)
{
    // Both calls are needed: notaSelecionada requires a current row and a non-empty selection.
    grade_->setCurrentCell(i, 0);
    grade_->selectRow(i);
    atualizaBotoes();
}

QString TfrmDfe::situacao() const { return situacao_->toPlainText(); }

// Finds the button by the object name given in the constructor, for example "btnImportar". It
// returns null for an unknown name.
QPushButton* TfrmDfe::botao(const QString& nome) const { return findChild<QPushButton*>(nome); }

} // namespace korvan::portal::dfe
