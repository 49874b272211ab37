#pragma once
// The DF-e distribution: the documents the national environment holds for the company, fetched by
// NSU from the last one on disk, walking the answers' ultNSU up to maxNSU.
//
//     Distribuicao d(empresa, config, registro, clock);
//     ResultadoDistribuicao r = d.executa(certificado);
//     for (const QString& linha : r.linhas()) std::cout << linha.toStdString() << '\n';
//
// Each docZip (base64 of gzip) is read by its schema: a full invoice (procNFe) is saved as
// <key>.xml in the entrada folder (written beside, flushed and linked in under its name: a crash
// leaves no partial file under a key's name; an existing file of that key is kept); a summary
// (resNFe) becomes a DFENOTAS row "R"; events (resEvento, procEventoNFe) are applied to their
// invoice's row (a cancellation marks it cancelled). The last NSU is written only after the
// documents of its batch are on disk, so a crash fetches the batch again and duplicates nothing.
// A document that cannot be read (not gzip, not the XML its schema names, a bad key) is refused
// with a message; the NSU stops before it, so nothing is ever skipped.
//
// One run at a time per company: DFE.LCK in the company folder is held (flock) while it lasts; a
// second run is refused with a message.
//
// The environment's rules: after cStat 137 (nothing new), when ultNSU reaches maxNSU, and after a
// 656 (too many queries) no query for one hour; the time of the next one is kept in DFENSU.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "portal/dfe/configuracao.h"
#include "portal/dfe/registro.h"

namespace korvan::company {
class Clock;
}

namespace korvan::portal::dfe {

struct Certificado;

inline constexpr const char* kArquivoTrava = "DFE.LCK";

struct ResultadoDistribuicao {
    int consultas = 0;              // requests sent
    bool bloqueada = false;         // no request: the hour after the last had not passed
    int resumos = 0, completas = 0, eventos = 0, outros = 0;
    std::vector<std::string> chavesCompletas;   // full invoices saved in this run
    std::vector<std::string> chavesResumo;      // summaries received in this run
    QStringList recusados;          // one message per refused document
    QString cStat, motivo;          // the last answer
    std::string ultNsu, maxNsu;
    QDateTime proximaConsulta;      // invalid: a query is allowed at once
    QString aviso;                  // what the user must read (656, the hour's wait, a refusal)

    // What arrived, one line each, for the console and the window's status.
    QStringList linhas() const;
};

// The document of one docZip: base64 of gzip. Throws DfeError when it is neither.
std::string abreDocZip(const std::string& base64);

class Distribuicao {
public:
    Distribuicao(Empresa empresa, Configuracao config, RegistroDfe& registro, const company::Clock& clock);

    // Queries until the environment has nothing more (or says wait). Throws DfeError when the
    // service cannot be reached or answers with an error other than 137/138/656; whatever was
    // on disk before the failure stays, with its NSU.
    ResultadoDistribuicao executa(const Certificado& certificado);

    // The distDFeInt request for the NSU after `ultNsu`.
    std::string pedido(const std::string& ultNsu) const;

    // The most requests one run sends (each brings up to 50 documents).
    static constexpr int kMaxConsultas = 200;

private:
    QDateTime agora() const;
    // Applies one document; false (and a message in `r`) when it is refused.
    bool aplica(const std::string& nsu, const std::string& schema, const std::string& base64, ResultadoDistribuicao& r);

    Empresa empresa_;
    Configuracao config_;
    RegistroDfe& registro_;
    const company::Clock& clock_;
};

} // namespace korvan::portal::dfe
