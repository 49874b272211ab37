/*
 * Runs the distribution of documents from SEFAZ for one company and stores what arrives.
 * Distribuicao::executa takes a per-company flock, loads the NSU state from RegistroDfe and
 * honours the one-hour wait. It then sends up to kMaxConsultas SOAP requests built by pedido from
 * the last NSU. Each docZip of a batch goes through aplica, which unpacks it with abreDocZip,
 * writes full invoices to disk with gravaArquivo and merges the data into the NotaDfe rows. The
 * NSU state is saved after each response, and it advances only past documents that were accepted.
 * ResultadoDistribuicao collects the counts, keys, rejections and wait time, and linhas turns them
 * into status text.
 */
#include "portal/dfe/distribuicao.h"

#include <QDir>

#include <openssl/evp.h>
#include <pugixml.hpp>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "company/clock.h"
#include "company/nfe.h"
#include "mail/attachment_saver.h"
#include "portal/dfe/certificado.h"
#include "portal/dfe/soap.h"
#include "portal/dfe/xml_util.h"
#include "store/fault.h"

namespace korvan::portal::dfe {

namespace fs = std::filesystem;

namespace {

// The namespace is used for the SOAP body and, with "/nfeDistDFeInteresse" appended, as the SOAP
// action.
constexpr const char* kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe";
// 50 << 20 is 52,428,800 bytes, the cap on one inflated document.
constexpr size_t kMaxDocumento = 50u << 20;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A number of 15 digits (NSU notation); empty when `s` is not a number.
std::string nsu15(const std::string& s)
{
    // Pads a digit string to 15 characters: "123" becomes "000000000000123". Text with any
    // non-digit, an empty string or more than 15 digits gives an empty string. Because of the
    // fixed width, string comparison of two NSUs orders them numerically.
    std::string d;
    for (char c : s) {
        if (c < '0' || c > '9') return {};
        d += c;
    }
    if (d.empty() || d.size() > 15) return {};
    return std::string(15 - d.size(), '0') + d;
}

// The whole file written beside its name, flushed, then linked in under the name (never over an
// existing file); the folder flushed. True when written, false when the name already existed.
bool gravaArquivo(const fs::path& pasta, const QString& nome, const std::string& conteudo)
{
    // A folder that cannot be created stops the whole run with DfeError rather than failing later
    // per file. If the folder cannot be listed, the name check below finds nothing and the link
    // step still refuses to replace an existing file.
    std::error_code ec;
    fs::create_directories(pasta, ec);
    if (ec)
        throw DfeError(QStringLiteral("A pasta %1 não pôde ser criada: %2").arg(q(pasta.string()), q(ec.message())).toStdString());
    // The name compared without regard to case, as on the ERP's drives.
    for (const auto& e : fs::directory_iterator(pasta, ec))
        if (q(e.path().filename().string()).compare(nome, Qt::CaseInsensitive) == 0) return false;
    const fs::path destino = pasta / nome.toStdString();
    // The temporary file lives in the same folder, so link() stays on one filesystem. Its leading
    // dot and .tmp suffix keep it from matching any real name.
    const fs::path temporario = pasta / ("." + nome.toStdString() + ".tmp");
    // Removes the temporary file and throws; it never returns, so the code after each call runs
    // only on success.
    auto falha = [&](int erro) {
        ::unlink(temporario.c_str());
        throw DfeError(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                           .arg(q(destino.string()), QString::fromLocal8Bit(std::strerror(erro)))
                           .toStdString());
    };
    ::unlink(temporario.c_str());   // left by a run killed while writing
    // O_EXCL together with the unlink just before makes the file new for this run. O_NOFOLLOW
    // refuses a symlink planted under the temporary name.
    const int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) falha(errno);
    size_t feito = 0;
    // Handles short writes by looping from the offset already written. EINTR retries the call, and
    // a write of zero bytes is reported as EIO so the loop cannot spin.
    while (feito < conteudo.size()) {
        const ssize_t n = ::write(fd, conteudo.data() + feito, conteudo.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int erro = n < 0 ? errno : EIO;
            ::close(fd);
            falha(erro);
        }
        feito += size_t(n);
    }
    // The data is flushed before the name is linked, so the final name never points at partial
    // content after a crash.
    if (::fsync(fd) != 0) {
        const int erro = errno;
        ::close(fd);
        falha(erro);
    }
    if (::close(fd) != 0) falha(errno);
    // link(), unlike rename, fails with EEXIST instead of replacing a file created since the
    // directory scan. That case returns false, just like the earlier name check.
    if (::link(temporario.c_str(), destino.c_str()) != 0) {
        const int erro = errno;
        if (erro == EEXIST) {
            ::unlink(temporario.c_str());
            return false;
        }
        falha(erro);
    }
    ::unlink(temporario.c_str());
    // Flushing the folder makes the new entry durable. Failure to open or flush it does not change
    // the result.
    if (const int dir = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool chaveValida(const std::string& chave) { return company::nfe::validAccessKey(chave); }

// One distribution per company at a time (the window and a scheduled --dfe): the lock file of the
// company folder held with flock while the run lasts.
class TravaDistribuicao {
public:
    // LOCK_NB makes a second distribution for the same company fail at once with a message instead
    // of waiting. The lock is released when the descriptor is closed in the destructor, and the
    // lock file itself is left in place.
    explicit TravaDistribuicao(const fs::path& pasta)
    {
        const fs::path arquivo = pasta / kArquivoTrava;
        fd_ = ::open(arquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0)
            throw DfeError(QStringLiteral("O arquivo %1 não pôde ser aberto: %2")
                               .arg(q(arquivo.string()), QString::fromLocal8Bit(std::strerror(errno)))
                               .toStdString());
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            throw DfeError("Outra consulta de documentos à SEFAZ está em andamento para esta empresa; tente de novo "
                           "quando ela terminar.");
        }
    }
    ~TravaDistribuicao() { ::close(fd_); }
    TravaDistribuicao(const TravaDistribuicao&) = delete;
    TravaDistribuicao& operator=(const TravaDistribuicao&) = delete;

private:
    int fd_ = -1;
};

} // namespace

// Decodes base64, then gunzips. Every failure throws DfeError with a short reason that aplica
// records as a rejection.
std::string abreDocZip(const std::string& base64)
{
    std::string limpo;
    limpo.reserve(base64.size());
    for (char c : base64) {
        // Whitespace is skipped so line-wrapped base64 is accepted. Any other character outside
        // the base64 alphabet is rejected.
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
            throw DfeError("o conteúdo não está em base64");
        limpo += c;
    }
    // After cleaning, the text must be non-empty and a whole number of 4-character groups, for
    // example 8 characters decode to at most 6 bytes.
    if (limpo.empty() || limpo.size() % 4 != 0) throw DfeError("o conteúdo não está em base64");
    std::string gz(limpo.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(gz.data()),
                                  reinterpret_cast<const unsigned char*>(limpo.data()), int(limpo.size()));
    if (n < 0) throw DfeError("o conteúdo não está em base64");
    size_t tamanho = size_t(n);
    // EVP_DecodeBlock counts padding as zero bytes. "QQ==" decodes to a length of 3, and
    // subtracting 2 leaves the single real byte.
    if (limpo.ends_with("==")) tamanho -= 2;
    else if (limpo.ends_with("=")) tamanho -= 1;
    gz.resize(tamanho);
    // 18 bytes is the smallest gzip member: a 10-byte header plus an 8-byte trailer. 0x1f 0x8b is
    // the gzip magic.
    if (gz.size() < 18 || static_cast<unsigned char>(gz[0]) != 0x1f || static_cast<unsigned char>(gz[1]) != 0x8b)
        throw DfeError("o conteúdo não está compactado em gzip");

    z_stream zs = {};
    // Adding 16 to MAX_WBITS makes zlib expect and check a gzip wrapper instead of a raw zlib
    // stream.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw DfeError("o conteúdo não pôde ser descompactado");
    std::string out;
    char buf[65536];
    zs.next_in = reinterpret_cast<Bytef*>(gz.data());
    zs.avail_in = uInt(gz.size());
    int rc = Z_OK;
    // Each pass fills at most one 64 KiB buffer. Z_OK means more output may follow; Z_STREAM_END
    // or any error ends the loop.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
        // The size is checked after each chunk, so at most one buffer beyond 50 MB is held before
        // the throw.
        if (out.size() > kMaxDocumento) {
            inflateEnd(&zs);
            throw DfeError("o documento descompactado passa de 50 MB");
        }
        // Z_BUF_ERROR with all input consumed means the stream was cut short. The loop stops and
        // completo is false.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
    }
    // Besides a proper end, no input may remain, so bytes after the first gzip member make the
    // content count as corrupt.
    const bool completo = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!completo) throw DfeError("o conteúdo compactado em gzip está corrompido ou incompleto");
    return out;
}

QStringList ResultadoDistribuicao::linhas() const
{
    QStringList l;
    // A blocked run made no query, so only its waiting message is shown.
    if (bloqueada) {
        l << aviso;
        return l;
    }
    // For example, two queries whose last answer was 137 give "Consultas à SEFAZ: 2 (última
    // resposta 137: ...)".
    l << QStringLiteral("Consultas à SEFAZ: %1 (última resposta %2: %3)").arg(consultas).arg(cStat, motivo);
    l << QStringLiteral("Notas completas: %1; resumos: %2; eventos: %3").arg(completas).arg(resumos).arg(eventos);
    for (const std::string& c : chavesCompletas) l << QStringLiteral("Nota completa: ") + q(c);
    for (const std::string& c : chavesResumo) l << QStringLiteral("Somente resumo: ") + q(c);
    for (const QString& m : recusados) l << QStringLiteral("Recusado: ") + m;
    if (!aviso.isEmpty()) l << aviso;
    if (proximaConsulta.isValid())
        l << QStringLiteral("Próxima consulta permitida: ") + proximaConsulta.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    return l;
}

Distribuicao::Distribuicao(Empresa empresa, Configuracao config, RegistroDfe& registro, const company::Clock& clock)
    : empresa_(std::move(empresa)), config_(std::move(config)), registro_(registro), clock_(clock)
{
}

// Time comes from the injected clock, so the one-hour wait and the "recebido" stamps follow it
// rather than the system time.
QDateTime Distribuicao::agora() const { return QDateTime(clock_.currentDate(), clock_.currentTime()); }

// ultNsu is expected in the 15-digit form kept in EstadoNsu.
std::string Distribuicao::pedido(const std::string& ultNsu) const
{
    return "<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>" +
           std::to_string(config_.ambiente) + "</tpAmb><cUFAutor>" + std::to_string(empresa_.codigoUF) +
           "</cUFAutor><CNPJ>" + empresa_.cnpj + "</CNPJ><distNSU><ultNSU>" + ultNsu + "</ultNSU></distNSU></distDFeInt>";
}

// Returns false only through recusa, after appending a line to r.recusados. executa then stops the
// batch at this document, so its NSU is not passed. Kinds this code does not store return true and
// let the NSU advance.
bool Distribuicao::aplica(const std::string& nsu, const std::string& schema, const std::string& base64,
                          ResultadoDistribuicao& r)
{
    auto recusa = [&](const QString& porque) {
        r.recusados << QStringLiteral("documento NSU %1 (%2): %3").arg(q(nsu), q(schema), porque);
        return false;
    };
    std::string xml;
    try {
        xml = abreDocZip(base64);
    } catch (const DfeError& e) {
        return recusa(e.mensagem());
    }
    pugi::xml_document doc;
    if (!parseXml(doc, xml)) return recusa(QStringLiteral("o conteúdo não é um XML válido"));
    const pugi::xml_node raiz = doc.document_element();
    const std::string nomeRaiz = localName(raiz);
    // The part before the first '_' picks the branch, so "resNFe_v1.01" gives "resNFe". A schema
    // without '_' is used whole.
    const std::string tipo = schema.substr(0, schema.find('_'));

    if (tipo == "procNFe") {
        if (nomeRaiz != "nfeProc") return recusa(QStringLiteral("o XML não é uma NF-e autorizada (nfeProc)"));
        const pugi::xml_node inf = child(child(raiz, "NFe"), "infNFe");
        const std::string id = inf.attribute("Id").value();
        // The Id attribute carries the key after a "NFe" prefix. Without that prefix the key is
        // empty and fails validation.
        const std::string chave = id.starts_with("NFe") ? id.substr(3) : std::string();
        if (!inf || !chaveValida(chave)) return recusa(QStringLiteral("o XML não é uma NF-e (chave de acesso ausente ou inválida)"));
        const std::string chProt = text(child(child(raiz, "protNFe"), "infProt"), "chNFe");
        // A protocol without chNFe is accepted; one naming a different key rejects the whole
        // document.
        if (!chProt.empty() && chProt != chave)
            return recusa(QStringLiteral("o protocolo se refere a outra chave (%1)").arg(q(chProt)));
        const QString nome = mail::safeAttachmentName(q(chave + ".xml"));
        if (!mail::looksLikeNfe(xml)) return recusa(QStringLiteral("o XML não é uma NF-e"));
        // The XML is written before the row, so a saved "C" row always has its file. When a file
        // with that name already exists, it is kept as is.
        gravaArquivo(empresa_.entrada, nome, xml);

        // An existing row is merged rather than replaced. An empty key means no row existed, and
        // only then is "recebido" stamped, with left(19) keeping the date and time to the second.
        NotaDfe n = registro_.nota(chave).value_or(NotaDfe{});
        if (n.chave.empty()) n.recebido = agora().toString(Qt::ISODate).left(19).toStdString();
        n.chave = chave;
        n.nsu = nsu;
        n.situacao = "C";
        n.arquivo = nome;
        const pugi::xml_node emit = child(inf, "emit");
        n.cnpjEmitente = text(emit, "CNPJ");
        if (n.cnpjEmitente.empty()) n.cnpjEmitente = text(emit, "CPF");
        n.emitente = q(text(emit, "xNome"));
        n.ie = text(emit, "IE");
        const pugi::xml_node ide = child(inf, "ide");
        n.emissao = text(ide, "dhEmi");
        // dEmi is the fallback when dhEmi is absent.
        if (n.emissao.empty()) n.emissao = text(ide, "dEmi");
        n.tpNF = text(ide, "tpNF");
        n.valor = text(child(child(inf, "total"), "ICMSTot"), "vNF");
        // sitNFe is set to "1" only when empty, so an earlier "3" from a cancellation event is
        // kept.
        if (n.sitNFe.empty()) n.sitNFe = "1";
        registro_.gravaNota(n);
        ++r.completas;
        r.chavesCompletas.push_back(chave);
        return true;
    }
    if (tipo == "resNFe") {
        if (nomeRaiz != "resNFe") return recusa(QStringLiteral("o XML não é um resumo de NF-e (resNFe)"));
        const std::string chave = text(raiz, "chNFe");
        if (!chaveValida(chave)) return recusa(QStringLiteral("o resumo traz uma chave de acesso inválida"));
        NotaDfe n = registro_.nota(chave).value_or(NotaDfe{});
        if (n.chave.empty()) n.recebido = agora().toString(Qt::ISODate).left(19).toStdString();
        n.chave = chave;
        // A summary arriving after the full invoice does not turn a "C" row back into "R" and
        // keeps the full invoice's NSU. The emitter, dates and value below are still overwritten
        // from the summary.
        if (n.situacao != "C") {
            n.situacao = "R";
            n.nsu = nsu;
        }
        n.cnpjEmitente = text(raiz, "CNPJ");
        if (n.cnpjEmitente.empty()) n.cnpjEmitente = text(raiz, "CPF");
        n.emitente = q(text(raiz, "xNome"));
        n.ie = text(raiz, "IE");
        n.emissao = text(raiz, "dhEmi");
        n.tpNF = text(raiz, "tpNF");
        n.valor = text(raiz, "vNF");
        // sitNFe is overwritten from the summary. "3" marks the row cancelled, but no value clears
        // an earlier cancellation.
        n.sitNFe = text(raiz, "cSitNFe");
        if (n.sitNFe == "3") n.cancelada = true;
        registro_.gravaNota(n);
        ++r.resumos;
        r.chavesResumo.push_back(chave);
        return true;
    }
    if (tipo == "resEvento" || tipo == "procEventoNFe") {
        std::string chave, tpEvento, desc;
        if (tipo == "resEvento") {
            if (nomeRaiz != "resEvento") return recusa(QStringLiteral("o XML não é um resumo de evento (resEvento)"));
            chave = text(raiz, "chNFe");
            tpEvento = text(raiz, "tpEvento");
            desc = text(raiz, "xEvento");
        } else {
            if (nomeRaiz != "procEventoNFe") return recusa(QStringLiteral("o XML não é um evento de NF-e (procEventoNFe)"));
            const pugi::xml_node inf = child(child(raiz, "evento"), "infEvento");
            chave = text(inf, "chNFe");
            tpEvento = text(inf, "tpEvento");
            desc = text(child(inf, "detEvento"), "descEvento");
        }
        if (!chaveValida(chave)) return recusa(QStringLiteral("o evento traz uma chave de acesso inválida"));
        NotaDfe n = registro_.nota(chave).value_or(NotaDfe{});
        // An event whose invoice is unknown creates a row of its own with situacao "E", which the
        // window shows as "Evento".
        if (n.chave.empty()) {
            n.recebido = agora().toString(Qt::ISODate).left(19).toStdString();
            n.situacao = "E";
        }
        n.chave = chave;
        n.evento = tpEvento;
        n.descEvento = q(desc);
        if (tpEvento == "110111" || tpEvento == "110112") {   // cancellation (also by substitution)
            n.cancelada = true;
            n.sitNFe = "3";
        }
        registro_.gravaNota(n);
        ++r.eventos;
        return true;
    }
    // The document is counted but not stored, and the batch goes on past its NSU.
    ++r.outros;   // a document of a kind the import does not use (CT-e references and others)
    return true;
}

ResultadoDistribuicao Distribuicao::executa(const Certificado& certificado)
{
    // The lock is held for the whole run, including the early return while waiting.
    const TravaDistribuicao trava(empresa_.pasta);
    ResultadoDistribuicao r;
    EstadoNsu estado = registro_.estado(empresa_.cnpj);
    r.ultNsu = estado.ultNsu;
    r.maxNsu = estado.maxNsu;
    auto proximaEm = [&](const QDateTime& t) {
        return t.toString(QStringLiteral("HH:mm 'de' dd/MM/yyyy"));
    };
    // A stored wait that has not yet passed ends the run without querying. The state is not saved,
    // so the wait stays as it was.
    if (estado.proxima.isValid() && agora() < estado.proxima) {
        r.bloqueada = true;
        r.proximaConsulta = estado.proxima;
        r.aviso = QStringLiteral("A SEFAZ só permite uma nova consulta a partir das %1 (uma hora depois da última "
                                 "consulta sem documentos novos).")
                      .arg(proximaEm(estado.proxima));
        return r;
    }
    // The wait is cleared in memory only. It reaches the registry with the next gravaEstado, after
    // the first answer arrives.
    estado.proxima = {};

    const std::string acao = std::string(kWsdl) + "/nfeDistDFeInteresse";
    // At most kMaxConsultas requests per run. Each one starts from the ultNsu saved by the
    // previous pass.
    for (int i = 0; i < kMaxConsultas; ++i) {
        const std::string resposta =
            enviaSoap(config_.urlDistribuicao, acao, envelopeSoap(kWsdl, "nfeDistDFeInteresse", pedido(estado.ultNsu)),
                      certificado, config_.arquivoCA);
        ++r.consultas;
        pugi::xml_document doc;
        // An unreadable answer throws before any state is saved for it. Earlier passes of this run
        // have already saved theirs.
        const pugi::xml_node ret = parseXml(doc, resposta) ? findLocal(doc, "retDistDFeInt") : pugi::xml_node();
        if (!ret) throw DfeError("A resposta da SEFAZ à consulta de documentos não pôde ser lida (retDistDFeInt ausente).");
        const std::string cStat = text(ret, "cStat");
        r.cStat = q(cStat);
        r.motivo = q(text(ret, "xMotivo"));
        estado.cStat = r.cStat;
        estado.motivo = r.motivo;
        // A maxNSU missing or invalid in the answer keeps the previous value, while ultNSU is
        // checked only for a 138 answer.
        const std::string ult = nsu15(text(ret, "ultNSU"));
        const std::string max = nsu15(text(ret, "maxNSU"));
        if (!max.empty()) estado.maxNsu = max;

        // 656 is not thrown as an error: the run ends normally with a one-hour wait, its warning
        // saved, and ultNsu unchanged.
        if (cStat == "656") {
            estado.proxima = agora().addSecs(3600);
            registro_.gravaEstado(empresa_.cnpj, estado);
            r.proximaConsulta = estado.proxima;
            r.aviso = QStringLiteral("A SEFAZ recusou a consulta por consumo indevido (656: %1). Nova consulta só a partir "
                                     "das %2.")
                          .arg(r.motivo, proximaEm(estado.proxima));
            break;
        }
        // 137 ends the run without reading any batch, sets the same one-hour wait and adds no
        // warning.
        if (cStat == "137") {
            estado.proxima = agora().addSecs(3600);
            registro_.gravaEstado(empresa_.cnpj, estado);
            r.proximaConsulta = estado.proxima;
            break;
        }
        // Any answer other than 656, 137 or 138 saves its cStat and xMotivo before throwing, so
        // the registry shows the last refusal.
        if (cStat != "138") {
            registro_.gravaEstado(empresa_.cnpj, estado);
            throw DfeError(QStringLiteral("A SEFAZ recusou a consulta de documentos (%1: %2).").arg(r.cStat, r.motivo).toStdString());
        }
        if (ult.empty() || max.empty())
            throw DfeError("A resposta da SEFAZ à consulta de documentos não traz ultNSU e maxNSU válidos.");

        // The batch, in NSU order; the NSU advances only over documents on disk.
        std::string aplicado = estado.ultNsu;
        bool recusou = false;
        for (pugi::xml_node z : childrenLocal(child(ret, "loteDistDFeInt"), "docZip")) {
            const std::string nsu = nsu15(z.attribute("NSU").value());
            // NSUs must rise strictly above the last applied one and not pass ultNSU. With
            // aplicado ending in 5, a document with NSU 5 or 4 is rejected as a duplicate or out
            // of order.
            if (nsu.empty() || nsu <= aplicado || nsu > ult) {
                r.recusados << QStringLiteral("documento de NSU inválido (%1)").arg(QString::fromUtf8(z.attribute("NSU").value()));
                recusou = true;
                break;
            }
            if (!aplica(nsu, z.attribute("schema").value(), z.text().get(), r)) {
                recusou = true;
                break;
            }
            aplicado = nsu;
        }
        // Example: ultNsu 10, documents 11 and 12 stored, 13 rejected; novo is 12 and the next
        // query brings 13 again. When every document is stored, novo is ultNSU from the answer,
        // even if it is past the last document.
        const std::string novo = recusou ? aplicado : ult;
        // store::fault::stage is called here, after the documents are saved and before the new NSU
        // is.
        store::fault::stage("dfe:documentos-gravados");
        // Progress is measured against the NSU before this answer, so it must be computed before
        // estado.ultNsu is overwritten.
        const bool avancou = novo > estado.ultNsu;
        estado.ultNsu = novo;
        if (recusou) {
            registro_.gravaEstado(empresa_.cnpj, estado);
            r.aviso = QStringLiteral("A consulta parou no documento recusado; os anteriores foram guardados e a próxima "
                                     "consulta começa por ele.");
            break;
        }
        // Stops with a one-hour wait when caught up, for example ult = max = 20, or when the
        // answer did not move the NSU.
        if (novo >= estado.maxNsu || !avancou) {
            estado.proxima = agora().addSecs(3600);
            r.proximaConsulta = estado.proxima;
            registro_.gravaEstado(empresa_.cnpj, estado);
            break;
        }
        // Otherwise the progress is saved and the loop asks again from the new NSU.
        registro_.gravaEstado(empresa_.cnpj, estado);
    }
    // Reports the final NSU pair, which the early return above reports as loaded.
    r.ultNsu = estado.ultNsu;
    r.maxNsu = estado.maxNsu;
    return r;
}

} // namespace korvan::portal::dfe
