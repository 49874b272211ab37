/*
 * Holds what a window's work with the national environment needs: the company and settings read by
 * abre, a DF-e record made on first write, and a certificate loaded once and kept. notas,
 * tabelaNotas and proximaConsulta give nothing while abre has not succeeded, and no certificate is
 * chosen or loaded then. The constructor installs a password prompt only when none is installed,
 * and the destructor removes only that one. distribui and manifesta each build a Distribuicao or
 * Manifestacao over the shared record, call atualizada, and report through the toolkit's dialogs
 * instead of throwing.
 */
#include "portal/dfe/sessao.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>

#include "company/clock.h"
#include "company/company.h"
#include "company/paths.h"
#include "store/path.h"
#include "toolkit/dialogs.h"

namespace korvan::portal::dfe {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

void erro(const QString& texto) { toolkit::messageDialogPt(texto, toolkit::DialogType::Error); }

} // namespace

SessaoDfe::SessaoDfe(company::Company& company, QString iniPath, const company::Clock& clock, QWidget* janela)
    : company_(company), iniPath_(std::move(iniPath)), clock_(clock)
{
    // Default file chooser; callers may replace it, and an empty result makes escolheCertificado
    // return false.
    escolheArquivo = [janela] {
        return QFileDialog::getOpenFileName(janela, QStringLiteral("Certificado digital A1 da empresa"), {},
                                            QStringLiteral("Certificado A1 (*.pfx *.p12 *.PFX *.P12);;Todos (*)"));
    };
    // The password box (a test, or a window opened before, may have installed a prompt already).
    promptAnterior_ = setPasswordPrompt({});
    if (promptAnterior_) {
        setPasswordPrompt(promptAnterior_);
    } else {
        instalouPrompt_ = true;
        // Cancelling the box gives nullopt; the password goes out as UTF-8 bytes.
        setPasswordPrompt([janela](const QString& arquivo) -> std::optional<std::string> {
            bool ok = false;
            const QString senha = QInputDialog::getText(janela, QStringLiteral("Certificado digital"),
                                                        QStringLiteral("Senha do certificado %1:").arg(arquivo),
                                                        QLineEdit::Password, {}, &ok);
            if (!ok) return std::nullopt;
            return senha.toStdString();
        });
    }
}

SessaoDfe::~SessaoDfe()
{
    // Puts back what was there before, an empty prompt, only when this session installed its own.
    if (instalouPrompt_) setPasswordPrompt(promptAnterior_);
}

// Either read failing leaves the session closed and returns the exception's text; calling again
// retries both reads.
QString SessaoDfe::abre()
{
    try {
        empresa_ = leEmpresa(company_);
        config_ = leConfiguracao(iniPath_, empresa_.cnpj);
    } catch (const std::exception& e) {
        aberta_ = false;
        return QString::fromUtf8(e.what());
    }
    aberta_ = true;
    return {};
}

// Time comes from the injected clock, so the certificate's date check and the wait for the next
// query follow it.
QDateTime SessaoDfe::agora() const { return QDateTime(clock_.currentDate(), clock_.currentTime()); }

RegistroDfe& SessaoDfe::registro()
{
    // Made only here, on the write paths of distribui and manifesta, because RegistroDfe's
    // constructor creates missing tables.
    if (!registro_) registro_ = std::make_unique<RegistroDfe>(empresa_.pasta);
    return *registro_;
}

std::filesystem::path SessaoDfe::tabelaNotas() const
{
    if (!aberta_) return {};
    const std::filesystem::path tabela = store::findFile(empresa_.pasta, kTabelaNotas);
    std::error_code ec;
    return !tabela.empty() && std::filesystem::exists(tabela, ec) ? tabela : std::filesystem::path();
}

std::vector<NotaDfe> SessaoDfe::notas() const
{
    if (!aberta_) return {};
    // Once the record exists it is read through; before that a RegistroDfe is built only when
    // DFENOTAS is already there, since building one creates missing tables.
    if (registro_) return registro_->notas();
    if (tabelaNotas().empty()) return {};
    return RegistroDfe(empresa_.pasta).notas();
}

QDateTime SessaoDfe::proximaConsulta() const
{
    if (!aberta_) return {};
    const std::filesystem::path tabela = store::findFile(empresa_.pasta, kTabelaNsu);
    std::error_code ec;
    // With no record and no DFENSU there is no stored state, so no wait applies.
    if (!registro_ && (tabela.empty() || !std::filesystem::exists(tabela, ec))) return {};
    const QDateTime proxima = registro_ ? registro_->estado(empresa_.cnpj).proxima
                                        : RegistroDfe(empresa_.pasta).estado(empresa_.cnpj).proxima;
    // A time already passed counts as no wait and gives an invalid time.
    return proxima.isValid() && agora() < proxima ? proxima : QDateTime();
}

bool SessaoDfe::escolheCertificado()
{
    if (!aberta_) return false;
    const QString arquivo = escolheArquivo ? escolheArquivo() : QString();
    if (arquivo.isEmpty()) return false;
    try {
        // The INI and the session change only after the file loads and confereCertificado finds no
        // problem against the CNPJ and the current time, so a rejected file leaves the earlier
        // choice in place.
        Certificado c = carregaCertificado(std::filesystem::path(arquivo.toStdString()));
        const QString problema = confereCertificado(c, q(empresa_.cnpj), agora());
        if (!problema.isEmpty()) {
            erro(problema);
            return false;
        }
        gravaCertificado(iniPath_, empresa_.cnpj, arquivo);
        config_.certificado = arquivo;
        certificado_ = std::move(c);
        return true;
    } catch (const std::exception& e) {
        erro(QString::fromUtf8(e.what()));
        return false;
    }
}

const Certificado* SessaoDfe::certificado()
{
    // A certificate loaded once is reused for the rest of the session, so its password is asked
    // once.
    if (certificado_) return &*certificado_;
    if (!aberta_) return nullptr;
    // No file named in the INI sends the user to the chooser, whose success leaves certificado_
    // set.
    if (config_.certificado.isEmpty()) return escolheCertificado() ? &*certificado_ : nullptr;
    try {
        Certificado c = carregaCertificado(company::nativePath(config_.certificado));
        const QString problema = confereCertificado(c, q(empresa_.cnpj), agora());
        if (!problema.isEmpty()) {
            erro(problema);
            return nullptr;
        }
        certificado_ = std::move(c);
        return &*certificado_;
    } catch (const std::exception& e) {
        erro(QString::fromUtf8(e.what()));
        return nullptr;
    }
}

QString SessaoDfe::textoCertificado() const
{
    if (certificado_)
        return QStringLiteral("Certificado: %1 (válido até %2)")
            .arg(q(certificado_->titular), certificado_->validoAte.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")));
    return config_.certificado.isEmpty() ? QStringLiteral("Certificado: (nenhum escolhido)")
                                         : QStringLiteral("Certificado: ") + config_.certificado;
}

std::optional<ResultadoDistribuicao> SessaoDfe::distribui()
{
    const Certificado* c = certificado();
    if (!c) return std::nullopt;
    // Cleared first, so a run that throws leaves ultimaDistribuicao null.
    ultima_.reset();
    try {
        Distribuicao d(empresa_, config_, registro(), clock_);
        ultima_ = d.executa(*c);
        const ResultadoDistribuicao& r = *ultima_;
        // The windows refresh before any dialog, so their rows are current while the message is
        // open.
        if (atualizada) atualizada();
        // Refused documents are shown as one error with the warning appended; a warning alone is
        // shown as a warning, and nothing is shown when there is neither.
        if (!r.recusados.isEmpty())
            erro(QStringLiteral("Documentos recusados:\n") + r.recusados.join(QLatin1Char('\n')) + QLatin1Char('\n') + r.aviso);
        else if (!r.aviso.isEmpty())
            toolkit::messageDialogPt(r.aviso, toolkit::DialogType::Warning);
        return r;
    } catch (const std::exception& e) {
        if (atualizada) atualizada();   // what was saved before the failure stays
        erro(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

bool SessaoDfe::manifesta(const std::string& chave, TipoManifestacao tipo)
{
    QString justificativa;
    // The justification is asked and checked before the certificate, so cancelling, or a length
    // outside 15 to 255, sends nothing and asks no password; with no pedeJustificativa set the
    // call returns false.
    if (tipo == TipoManifestacao::NaoRealizada) {
        const std::optional<QString> j = pedeJustificativa ? pedeJustificativa() : std::nullopt;
        if (!j) return false;
        justificativa = j->simplified();
        if (justificativa.size() < 15 || justificativa.size() > 255) {
            erro(QStringLiteral("A justificativa da \"Operação não Realizada\" deve ter de 15 a 255 caracteres."));
            return false;
        }
    }
    const Certificado* c = certificado();
    if (!c) return false;
    try {
        Manifestacao m(empresa_, config_, registro(), clock_);
        const ResultadoManifestacao r = m.envia(*c, chave, tipo, justificativa);
        // Refreshed for any answer that was read, since a registered answer has rewritten the
        // key's row.
        if (atualizada) atualizada();
        toolkit::messageDialogPt(r.mensagem, r.registrado ? toolkit::DialogType::Information : toolkit::DialogType::Error);
        return r.registrado;
    } catch (const std::exception& e) {
        erro(QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace korvan::portal::dfe
