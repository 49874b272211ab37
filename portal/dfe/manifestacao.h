#pragma once
// The recipient's manifestation on an invoice (NFeRecepcaoEvento4 of the national environment):
// "Ciência da Operação" (210210, which makes the next distribution bring the full XML),
// "Confirmação da Operação" (210200), "Desconhecimento da Operação" (210220) and "Operação não
// Realizada" (210240, with a justification of 15 to 255 characters). The event is signed with the
// company's certificate (enveloped, over infEvento by its Id); an answer 135/136 is recorded on the
// invoice's DFENOTAS row, any other is returned with its reason.
#include <QDateTime>
#include <QString>

#include <string>

#include "portal/dfe/configuracao.h"
#include "portal/dfe/registro.h"

namespace korvan::company {
class Clock;
}

namespace korvan::portal::dfe {

struct Certificado;

enum class TipoManifestacao { Confirmacao = 210200, Ciencia = 210210, Desconhecimento = 210220, NaoRealizada = 210240 };

// The event's description as the layout writes it ("Ciencia da Operacao"), and as the user reads it.
std::string descricaoEvento(TipoManifestacao t);
QString nomeManifestacao(TipoManifestacao t);

struct ResultadoManifestacao {
    bool registrado = false;   // cStat 135 or 136
    QString cStat, motivo;     // the event's answer (or the batch's when it was refused whole)
    std::string protocolo;     // nProt
    QString mensagem;          // for the user
};

class Manifestacao {
public:
    Manifestacao(Empresa empresa, Configuracao config, RegistroDfe& registro, const company::Clock& clock);

    // The signed envEvento for `chave`. Throws DfeError for an invalid key or justification.
    std::string evento(const Certificado& certificado, const std::string& chave, TipoManifestacao tipo,
                       const QString& justificativa = {}) const;

    // Signs, sends and records. Throws DfeError when the service cannot be reached or the answer
    // cannot be read.
    ResultadoManifestacao envia(const Certificado& certificado, const std::string& chave, TipoManifestacao tipo,
                                const QString& justificativa = {});

    // Sends an event already signed (`evento`'s result) and records the answer on `chave`'s row.
    ResultadoManifestacao enviaAssinado(const Certificado& certificado, const std::string& chave, TipoManifestacao tipo,
                                        const std::string& eventoAssinado);

private:
    Empresa empresa_;
    Configuracao config_;
    RegistroDfe& registro_;
    const company::Clock& clock_;
};

} // namespace korvan::portal::dfe
