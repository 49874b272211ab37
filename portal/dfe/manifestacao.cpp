/*
 * Builds, signs and sends the recipient's manifestation event for one access key, then records a
 * registered answer on the key's DFENOTAS row. evento checks the key and the justification,
 * assembles the envEvento text around the event's Id and signs it. enviaAssinado wraps that text
 * in a SOAP envelope, posts it to the configured event URL and reads retEnvEvento. envia chains
 * the two; the clock gives both the event's time and the batch id.
 */
#include "portal/dfe/manifestacao.h"

#include <pugixml.hpp>

#include "company/clock.h"
#include "company/nfe.h"
#include "company/xml_signature.h"
#include "portal/dfe/certificado.h"
#include "portal/dfe/soap.h"
#include "portal/dfe/xml_util.h"

namespace korvan::portal::dfe {

namespace {

// Namespace of the event service; the SOAP action sent is this plus "/nfeRecepcaoEvento".
constexpr const char* kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4";

QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// Every enumerator has a case, so the empty return is reached only by a value outside the enum,
// such as a cast int.
std::string descricaoEvento(TipoManifestacao t)
{
    switch (t) {
    case TipoManifestacao::Confirmacao: return "Confirmacao da Operacao";
    case TipoManifestacao::Ciencia: return "Ciencia da Operacao";
    case TipoManifestacao::Desconhecimento: return "Desconhecimento da Operacao";
    case TipoManifestacao::NaoRealizada: return "Operacao nao Realizada";
    }
    return {};
}

QString nomeManifestacao(TipoManifestacao t)
{
    switch (t) {
    case TipoManifestacao::Confirmacao: return QStringLiteral("Confirmação da Operação");
    case TipoManifestacao::Ciencia: return QStringLiteral("Ciência da Operação");
    case TipoManifestacao::Desconhecimento: return QStringLiteral("Desconhecimento da Operação");
    case TipoManifestacao::NaoRealizada: return QStringLiteral("Operação não Realizada");
    }
    return {};
}

Manifestacao::Manifestacao(Empresa empresa, Configuracao config, RegistroDfe& registro, const company::Clock& clock)
    : empresa_(std::move(empresa)), config_(std::move(config)), registro_(registro), clock_(clock)
{
}

std::string Manifestacao::evento(const Certificado& certificado, const std::string& chave, TipoManifestacao tipo,
                                 const QString& justificativa) const
{
    // The key is checked before anything is built or signed, so a bad key never reaches the signer
    // or the service.
    if (!company::nfe::validAccessKey(chave))
        throw DfeError(QStringLiteral("A chave de acesso %1 não é válida.").arg(q(chave)).toStdString());
    // The length rule counts the text after simplified(), which trims it and folds each run of
    // whitespace into one space: "  a   b " counts 3.
    const QString just = justificativa.simplified();
    if (tipo == TipoManifestacao::NaoRealizada && (just.size() < 15 || just.size() > 255))
        throw DfeError("A justificativa da \"Operação não Realizada\" deve ter de 15 a 255 caracteres.");
    // The enum's values are the tpEvento codes, so Ciencia gives "210210" and the Id is "ID" +
    // "210210" + the 44-digit key + "01", 54 characters; the "01" matches the nSeqEvento 1 written
    // below.
    const std::string tp = std::to_string(int(tipo));
    const std::string id = "ID" + tp + chave + "01";
    // The moment with its offset from UTC, as the layout asks.
    const QDateTime local(clock_.currentDate(), clock_.currentTime());
    // Re-expressing the local time at its own fixed offset lets the ISO text carry that offset
    // (such as "-03:00") next to the time.
    const QDateTime comFuso = local.toOffsetFromUtc(local.offsetFromUtc());
    const std::string dh = comFuso.toString(Qt::ISODate).toStdString();
    std::string det = "<descEvento>" + descricaoEvento(tipo) + "</descEvento>";
    if (tipo == TipoManifestacao::NaoRealizada) det += "<xJust>" + company::nfe::escapeXml(just.toStdString()) + "</xJust>";
    // idLote is the local time as yyMMddHHmmss, 12 digits; the signature template for the Id sits
    // after infEvento inside evento, the element named to signEnveloped.
    const std::string xml =
        "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>" +
        local.toString(QStringLiteral("yyMMddHHmmss")).toStdString() + "</idLote><evento versao=\"1.00\"><infEvento Id=\"" +
        id + "\"><cOrgao>91</cOrgao><tpAmb>" + std::to_string(config_.ambiente) + "</tpAmb><CNPJ>" + empresa_.cnpj +
        "</CNPJ><chNFe>" + chave + "</chNFe><dhEvento>" + dh + "</dhEvento><tpEvento>" + tp +
        "</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">" + det +
        "</detEvento></infEvento>" + company::nfe::signatureTemplate(id) + "</evento></envEvento>";
    // Any signing failure becomes a DfeError carrying the signer's own message, so callers catch
    // one type.
    try {
        return company::nfe::signEnveloped(xml, "evento", {certificado.chavePem, certificado.certificadoPem});
    } catch (const std::exception& e) {
        throw DfeError(QStringLiteral("O evento não pôde ser assinado com o certificado digital: %1")
                           .arg(QString::fromUtf8(e.what()))
                           .toStdString());
    }
}

ResultadoManifestacao Manifestacao::envia(const Certificado& certificado, const std::string& chave, TipoManifestacao tipo,
                                          const QString& justificativa)
{
    return enviaAssinado(certificado, chave, tipo, evento(certificado, chave, tipo, justificativa));
}

ResultadoManifestacao Manifestacao::enviaAssinado(const Certificado& certificado, const std::string& chave,
                                                  TipoManifestacao tipo, const std::string& dados)
{
    const std::string resposta = enviaSoap(config_.urlEvento, std::string(kWsdl) + "/nfeRecepcaoEvento",
                                           envelopeSoap(kWsdl, "", dados), certificado, config_.arquivoCA);
    pugi::xml_document doc;
    // An answer that does not parse and one without retEnvEvento fail alike, with a DfeError, and
    // nothing is recorded.
    const pugi::xml_node ret = parseXml(doc, resposta) ? findLocal(doc, "retEnvEvento") : pugi::xml_node();
    if (!ret) throw DfeError("A resposta da SEFAZ ao evento não pôde ser lida (retEnvEvento ausente).");
    ResultadoManifestacao r;
    r.cStat = q(text(ret, "cStat"));
    r.motivo = q(text(ret, "xMotivo"));
    const pugi::xml_node inf = child(child(ret, "retEvento"), "infEvento");
    // Only when the batch status is 128 and an infEvento came back does the event's own status
    // replace the batch's; otherwise the batch's cStat and xMotivo are returned and registrado
    // stays false.
    if (r.cStat == QLatin1String("128") && inf) {
        r.cStat = q(text(inf, "cStat"));
        r.motivo = q(text(inf, "xMotivo"));
        r.protocolo = text(inf, "nProt");
        const std::string chaveResposta = text(inf, "chNFe");
        // An answer with no chNFe is accepted; one naming a different key is not registered, even
        // with 135 or 136.
        r.registrado = (r.cStat == QLatin1String("135") || r.cStat == QLatin1String("136")) &&
                       (chaveResposta.empty() || chaveResposta == chave);
        if (r.registrado) {
            // A key with no row gets a new one with situacao "E" and recebido now, cut to 19
            // characters (yyyy-MM-ddTHH:mm:ss); an existing row keeps its other fields and only
            // the manifestation fields below change.
            NotaDfe n = registro_.nota(chave).value_or(NotaDfe{});
            if (n.chave.empty()) {
                n.chave = chave;
                n.situacao = "E";
                n.recebido = QDateTime(clock_.currentDate(), clock_.currentTime()).toString(Qt::ISODate).left(19).toStdString();
            }
            n.manifestacao = std::to_string(int(tipo));
            n.manifStat = r.cStat.toStdString();
            n.manifProt = r.protocolo;
            n.manifData = text(inf, "dhRegEvento");
            n.manifMotivo = r.motivo;
            registro_.gravaNota(n);
        }
    }
    // The message is built for every answer that was read, registered or not; failures before this
    // point throw instead.
    r.mensagem = r.registrado ? QStringLiteral("%1 registrada pela SEFAZ (%2: %3), protocolo %4.")
                                    .arg(nomeManifestacao(tipo), r.cStat, r.motivo, q(r.protocolo))
                              : QStringLiteral("A SEFAZ não registrou a %1 (%2: %3).").arg(nomeManifestacao(tipo), r.cStat, r.motivo);
    return r;
}

} // namespace korvan::portal::dfe
