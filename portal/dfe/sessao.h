#pragma once
// What the windows that talk to the national environment share (the DF-e window and the inbox of
// the day's invoices): the company as the services see it, the settings, the DF-e record, and the
// certificate of this run, chosen once (kept in the program INI for the company), its password
// asked once per run (through the password box installed here, unless a prompt is installed
// already) and checked against the company's CNPJ and dates; one distribution and one
// manifestation, every message through the toolkit's dialog routine.
//
//     SessaoDfe sessao(company, programIni, clock, this);
//     if (QString porque = sessao.abre(); !porque.isEmpty()) ...;   // no CNPJ or state
//     if (auto r = sessao.distribui()) mostra(r->linhas());
//     sessao.manifesta(chave, TipoManifestacao::Ciencia);
#include <QDateTime>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "portal/dfe/certificado.h"
#include "portal/dfe/configuracao.h"
#include "portal/dfe/distribuicao.h"
#include "portal/dfe/manifestacao.h"
#include "portal/dfe/registro.h"

class QWidget;

namespace korvan::company {
class Clock;
class Company;
}

namespace korvan::portal::dfe {

class SessaoDfe {
public:
    // `company`, `clock` and `janela` (the password box's parent) must outlive the session;
    // `iniPath` is the program INI.
    SessaoDfe(company::Company& company, QString iniPath, const company::Clock& clock, QWidget* janela);
    ~SessaoDfe();   // the password box it installed removed
    SessaoDfe(const SessaoDfe&) = delete;
    SessaoDfe& operator=(const SessaoDfe&) = delete;

    // Reads the company and the settings; why the company cannot be asked about (no CNPJ or
    // state), empty when it can.
    QString abre();
    bool aberta() const { return aberta_; }
    const Empresa& empresa() const { return empresa_; }
    const Configuracao& configuracao() const { return config_; }
    QDateTime agora() const;

    // The record's rows; none while its tables do not exist (reading creates nothing).
    std::vector<NotaDfe> notas() const;
    // The record's table of invoices (empty while it does not exist), for windows that watch it.
    std::filesystem::path tabelaNotas() const;
    // When the next distribution is allowed; invalid when it is allowed now.
    QDateTime proximaConsulta() const;

    // Seams: the certificate's file dialog ("" cancelled) and the justification box of
    // "Operação não Realizada" (nothing: cancelled).
    std::function<QString()> escolheArquivo;
    std::function<std::optional<QString>()> pedeJustificativa;
    // Called when a distribution or an event may have changed the record, before its messages
    // are shown (the windows show their rows again).
    std::function<void()> atualizada;

    // The A1 file chosen, opened and checked, then kept in the INI; false (message shown) when not.
    bool escolheCertificado();
    // The certificate of this run, loaded and checked on first use (chosen first when the INI
    // names none); null (message shown) when none can be used.
    const Certificado* certificado();
    // "Certificado: ..." for the windows' label.
    QString textoCertificado() const;

    // One distribution (the certificate asked for first); documents refused and the
    // environment's warnings shown; nothing (message shown) when it could not run.
    std::optional<ResultadoDistribuicao> distribui();
    // What the last distribution of this session brought (null before one ran or when it failed).
    const ResultadoDistribuicao* ultimaDistribuicao() const { return ultima_ ? &*ultima_ : nullptr; }
    // The event on `chave` ("Operação não Realizada" asks its justification, 15 to 255
    // characters, before anything is sent); the answer shown: registered (135/136) as
    // information, any other with its reason as an error. True when registered.
    bool manifesta(const std::string& chave, TipoManifestacao tipo);

private:
    RegistroDfe& registro();

    company::Company& company_;
    QString iniPath_;
    const company::Clock& clock_;
    bool aberta_ = false;
    Empresa empresa_;
    Configuracao config_;
    std::unique_ptr<RegistroDfe> registro_;
    std::optional<Certificado> certificado_;
    std::optional<ResultadoDistribuicao> ultima_;
    PasswordPrompt promptAnterior_;
    bool instalouPrompt_ = false;
};

} // namespace korvan::portal::dfe
