#include "portal/dfe/dfe_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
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

QString dataEmissao(const std::string& dh)
{
    const QDate d = QDate::fromString(q(dh.substr(0, 10)), Qt::ISODate);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : q(dh);
}

QString valor(const std::string& v)
{
    bool ok = false;
    const double d = q(v).toDouble(&ok);
    return ok ? QLocale(QLocale::Portuguese, QLocale::Brazil).toString(d, 'f', 2) : q(v);
}

void erro(const QString& texto) { toolkit::messageDialogPt(texto, toolkit::DialogType::Error); }

} // namespace

TfrmDfe::TfrmDfe(company::Company& company, QString iniPath, const company::Clock& clock, QWidget* parent)
    : QWidget(parent), company_(company), iniPath_(std::move(iniPath)), clock_(clock)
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

    escolheArquivo = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Certificado digital A1 da empresa"), {},
                                            QStringLiteral("Certificado A1 (*.pfx *.p12 *.PFX *.P12);;Todos (*)"));
    };
    pedeJustificativa = []() -> std::optional<QString> {
        QString texto;
        if (!toolkit::inputQuery(QStringLiteral("Operação não Realizada"),
                                 QStringLiteral("Justificativa (de 15 a 255 caracteres):"), texto))
            return std::nullopt;
        return texto;
    };
    // The password box of this window (a test installs its own prompt before creating it).
    promptAnterior_ = setPasswordPrompt({});
    if (promptAnterior_) setPasswordPrompt(promptAnterior_);
    else
        setPasswordPrompt([this](const QString& arquivo) -> std::optional<std::string> {
            bool ok = false;
            const QString senha = QInputDialog::getText(this, QStringLiteral("Certificado digital"),
                                                        QStringLiteral("Senha do certificado %1:").arg(arquivo),
                                                        QLineEdit::Password, {}, &ok);
            if (!ok) return std::nullopt;
            return senha.toStdString();
        });
}

TfrmDfe::~TfrmDfe() { setPasswordPrompt(promptAnterior_); }

bool TfrmDfe::FormCreate()
{
    try {
        empresa_ = leEmpresa(company_);
        config_ = leConfiguracao(iniPath_, empresa_.cnpj);
        registro_ = std::make_unique<RegistroDfe>(empresa_.pasta);
    } catch (const std::exception& e) {
        erro(QString::fromUtf8(e.what()));
        return false;
    }
    lblCertificado_->setText(config_.certificado.isEmpty() ? QStringLiteral("Certificado: (nenhum escolhido)")
                                                           : QStringLiteral("Certificado: ") + config_.certificado);
    const EstadoNsu estado = registro_->estado(empresa_.cnpj);
    if (estado.proxima.isValid())
        situacao_->setPlainText(QStringLiteral("Próxima consulta permitida: ") +
                              estado.proxima.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    atualiza();
    return true;
}

const Certificado* TfrmDfe::certificado()
{
    if (certificado_) return &*certificado_;
    if (config_.certificado.isEmpty()) {
        btnCertificadoClick();
        if (certificado_) return &*certificado_;
        return nullptr;
    }
    try {
        Certificado c = carregaCertificado(company::nativePath(config_.certificado));
        const QString problema =
            confereCertificado(c, q(empresa_.cnpj), QDateTime(clock_.currentDate(), clock_.currentTime()));
        if (!problema.isEmpty()) {
            erro(problema);
            return nullptr;
        }
        certificado_ = std::move(c);
        lblCertificado_->setText(QStringLiteral("Certificado: %1 (válido até %2)")
                                     .arg(q(certificado_->titular),
                                          certificado_->validoAte.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"))));
        return &*certificado_;
    } catch (const std::exception& e) {
        erro(QString::fromUtf8(e.what()));
        return nullptr;
    }
}

void TfrmDfe::btnCertificadoClick()
{
    const QString arquivo = escolheArquivo ? escolheArquivo() : QString();
    if (arquivo.isEmpty()) return;
    try {
        Certificado c = carregaCertificado(std::filesystem::path(arquivo.toStdString()));
        const QString problema =
            confereCertificado(c, q(empresa_.cnpj), QDateTime(clock_.currentDate(), clock_.currentTime()));
        if (!problema.isEmpty()) {
            erro(problema);
            return;
        }
        gravaCertificado(iniPath_, empresa_.cnpj, arquivo);
        config_.certificado = arquivo;
        certificado_ = std::move(c);
        lblCertificado_->setText(QStringLiteral("Certificado: %1 (válido até %2)")
                                     .arg(q(certificado_->titular),
                                          certificado_->validoAte.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"))));
    } catch (const std::exception& e) {
        erro(QString::fromUtf8(e.what()));
    }
}

void TfrmDfe::btnConsultarClick()
{
    const Certificado* c = certificado();
    if (!c) return;
    try {
        Distribuicao d(empresa_, config_, *registro_, clock_);
        const ResultadoDistribuicao r = d.executa(*c);
        situacao_->setPlainText(r.linhas().join(QLatin1Char('\n')));
        atualiza();
        if (!r.recusados.isEmpty())
            erro(QStringLiteral("Documentos recusados:\n") + r.recusados.join(QLatin1Char('\n')) + QLatin1Char('\n') + r.aviso);
        else if (!r.aviso.isEmpty())
            toolkit::messageDialogPt(r.aviso, toolkit::DialogType::Warning);
    } catch (const std::exception& e) {
        atualiza();
        erro(QString::fromUtf8(e.what()));
    }
}

void TfrmDfe::manifesta(TipoManifestacao tipo)
{
    const std::optional<NotaDfe> n = notaSelecionada();
    if (!n) return;
    QString justificativa;
    if (tipo == TipoManifestacao::NaoRealizada) {
        const std::optional<QString> j = pedeJustificativa ? pedeJustificativa() : std::nullopt;
        if (!j) return;
        justificativa = j->simplified();
        if (justificativa.size() < 15 || justificativa.size() > 255) {
            erro(QStringLiteral("A justificativa da \"Operação não Realizada\" deve ter de 15 a 255 caracteres."));
            return;
        }
    }
    const Certificado* c = certificado();
    if (!c) return;
    try {
        Manifestacao m(empresa_, config_, *registro_, clock_);
        const ResultadoManifestacao r = m.envia(*c, n->chave, tipo, justificativa);
        atualiza();
        toolkit::messageDialogPt(r.mensagem, r.registrado ? toolkit::DialogType::Information : toolkit::DialogType::Error);
    } catch (const std::exception& e) {
        erro(QString::fromUtf8(e.what()));
    }
}

void TfrmDfe::btnImportarClick()
{
    const std::optional<NotaDfe> n = notaSelecionada();
    if (!n) return;
    if (n->situacao != "C") {
        toolkit::messageDialogPt(QStringLiteral("Só o resumo desta nota chegou. Dê \"Ciência da Operação\" e consulte a "
                                                "SEFAZ de novo para receber o XML completo."),
                                 toolkit::DialogType::Warning);
        return;
    }
    if (importa) importa(empresa_.entrada / n->arquivo.toStdString());
}

QString TfrmDfe::textoSituacao(const NotaDfe& n)
{
    if (n.cancelada) return QStringLiteral("Cancelada");
    if (n.sitNFe == "2") return QStringLiteral("Denegada");
    if (n.situacao == "C") return QStringLiteral("Completa");
    if (n.situacao == "R") return QStringLiteral("Somente resumo");
    return QStringLiteral("Evento");
}

void TfrmDfe::atualiza()
{
    const QString chaveAtual = notaSelecionada() ? q(notaSelecionada()->chave) : QString();
    notas_ = registro_ ? registro_->notas() : std::vector<NotaDfe>{};
    grade_->setRowCount(int(notas_.size()));
    int linhaAtual = -1;
    for (int i = 0; i < int(notas_.size()); ++i) {
        const NotaDfe& n = notas_[size_t(i)];
        QString manif;
        if (!n.manifestacao.empty()) {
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
            if (c == 0 && n.cancelada) item->setForeground(Qt::red);
            grade_->setItem(i, c, item);
        }
        if (q(n.chave) == chaveAtual) linhaAtual = i;
    }
    grade_->resizeColumnsToContents();
    if (linhaAtual >= 0) seleciona(linhaAtual);
    atualizaBotoes();
}

void TfrmDfe::atualizaBotoes()
{
    const std::optional<NotaDfe> n = notaSelecionada();
    btnCiencia_->setEnabled(n && n->situacao == "R" && !n->cancelada);
    for (QPushButton* b : {btnConfirmacao_, btnDesconhecimento_, btnNaoRealizada_}) b->setEnabled(n && !n->cancelada);
    btnImportar_->setEnabled(n && n->situacao == "C" && !n->cancelada);
}

std::optional<NotaDfe> TfrmDfe::notaSelecionada() const
{
    const int linha = grade_->currentRow();
    if (linha < 0 || linha >= int(notas_.size()) || grade_->selectedItems().isEmpty()) return std::nullopt;
    return notas_[size_t(linha)];
}

void TfrmDfe::seleciona(int i)
{
    grade_->setCurrentCell(i, 0);
    grade_->selectRow(i);
    atualizaBotoes();
}

QString TfrmDfe::situacao() const { return situacao_->toPlainText(); }

QPushButton* TfrmDfe::botao(const QString& nome) const { return findChild<QPushButton*>(nome); }

} // namespace korvan::portal::dfe
