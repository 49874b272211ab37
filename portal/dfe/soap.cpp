/*
 * Builds and sends the SOAP 1.2 requests of the DFe services. envelopeSoap wraps the message
 * content in the envelope, with or without an operation element. enviaSoap posts that envelope
 * over HTTPS with libcurl, presenting the company certificate from memory. The write callback
 * recebe gathers the answer into a Recebido under a size cap. Every transport, TLS or HTTP failure
 * becomes a DfeError with a Portuguese message.
 */
#include "portal/dfe/soap.h"

#include <QString>

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "portal/dfe/certificado.h"

namespace korvan::portal::dfe {

namespace {

// 20 << 20 is 20 × 1,048,576 = 20,971,520 bytes, which the error message calls 20 MB.
constexpr size_t kMaxResposta = 20u << 20;

struct Recebido {
    std::string corpo;
    bool grandeDemais = false;
};

// Appends each chunk of size*n bytes. Returning 0 makes libcurl abort the transfer with a write
// error, which is how the cap ends it; grandeDemais lets the caller tell that abort from other
// failures. Example: with 20,971,000 bytes held, a 1,000-byte chunk would give 20,972,000 > cap,
// so nothing is appended.
size_t recebe(char* p, size_t size, size_t n, void* user)
{
    auto* r = static_cast<Recebido*>(user);
    if (r->corpo.size() + size * n > kMaxResposta) {
        r->grandeDemais = true;
        return 0;
    }
    r->corpo.append(p, size * n);
    return size * n;
}

// Deleters that release the easy handle and the header list on every exit path, the throws
// included.
struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

// With operacao empty the body is nfeDadosMsg in the wsdl namespace; with operacao "X" it is X in
// that namespace wrapping nfeDadosMsg. dados is inserted as is, so it must already be well-formed
// XML.
std::string envelopeSoap(const std::string& wsdl, const std::string& operacao, const std::string& dados)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
           "<soap12:Body>" +
           (operacao.empty() ? "<nfeDadosMsg xmlns=\"" + wsdl + "\">" + dados + "</nfeDadosMsg>"
                             : "<" + operacao + " xmlns=\"" + wsdl + "\"><nfeDadosMsg>" + dados + "</nfeDadosMsg></" + operacao + ">") +
           "</soap12:Body></soap12:Envelope>";
}

std::string enviaSoap(const std::string& url, const std::string& acao, const std::string& envelope,
                      const Certificado& certificado, const std::string& arquivoCA)
{
    // call_once runs the global initialisation once per process, whichever thread sends first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, EasyFree> e(curl_easy_init());
    if (!e) throw DfeError("A comunicação com a SEFAZ não pôde ser preparada.");
    // Zero-initialised so that an unfilled buffer can be told from one libcurl filled on failure.
    char erro[CURL_ERROR_SIZE] = {};
    Recebido r;
    // SOAP 1.2 carries the action as a parameter of the Content-Type.
    const std::string tipo = "Content-Type: application/soap+xml; charset=utf-8; action=\"" + acao + "\"";
    std::unique_ptr<curl_slist, ListFree> cabecalhos(curl_slist_append(nullptr, tipo.c_str()));
    curl_easy_setopt(e.get(), CURLOPT_URL, url.c_str());
    // Only https for the request and for any redirect, and redirects are not followed at all.
    curl_easy_setopt(e.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e.get(), CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(e.get(), CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(e.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty arquivoCA keeps libcurl's default CA store.
    if (!arquivoCA.empty()) curl_easy_setopt(e.get(), CURLOPT_CAINFO, arquivoCA.c_str());
    // The client certificate and its key from memory: nothing of the A1 file is written anywhere.
    curl_blob cert{const_cast<char*>(certificado.certificadoPem.data()), certificado.certificadoPem.size(), CURL_BLOB_COPY};
    // CURL_BLOB_COPY makes libcurl copy the bytes; the const_cast only satisfies curl_blob's
    // non-const pointer.
    curl_blob chave{const_cast<char*>(certificado.chavePem.data()), certificado.chavePem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(e.get(), CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(e.get(), CURLOPT_SSLCERT_BLOB, &cert);
    curl_easy_setopt(e.get(), CURLOPT_SSLKEYTYPE, "PEM");
    curl_easy_setopt(e.get(), CURLOPT_SSLKEY_BLOB, &chave);
    curl_easy_setopt(e.get(), CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(e.get(), CURLOPT_POST, 1L);
    // POSTFIELDS does not copy, so envelope must live until curl_easy_perform returns, which it
    // does as a parameter.
    curl_easy_setopt(e.get(), CURLOPT_POSTFIELDS, envelope.data());
    curl_easy_setopt(e.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(envelope.size()));
    curl_easy_setopt(e.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(e.get(), CURLOPT_TIMEOUT, 180L);
    curl_easy_setopt(e.get(), CURLOPT_WRITEFUNCTION, &recebe);
    curl_easy_setopt(e.get(), CURLOPT_WRITEDATA, &r);
    const CURLcode rc = curl_easy_perform(e.get());
    // Checked before rc, because the cap's abort also shows in rc as a write error.
    if (r.grandeDemais) throw DfeError("A resposta da SEFAZ passou de 20 MB e foi recusada.");
    if (rc != CURLE_OK) {
        // The error buffer's text when libcurl filled it, else the generic text for the code.
        const QString detalhe = QString::fromUtf8(*erro ? erro : curl_easy_strerror(rc));
        QString texto;
        switch (rc) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            texto = QStringLiteral("O servidor %1 não apresentou um certificado confiável; a comunicação foi interrompida (%2).");
            break;
        case CURLE_SSL_CERTPROBLEM:
            texto = QStringLiteral("O certificado digital da empresa não pôde ser usado na conexão com %1 (%2).");
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
            texto = QStringLiteral("O endereço %1 não é um endereço https (%2).");
            break;
        default:
            texto = QStringLiteral("Não foi possível comunicar com a SEFAZ em %1 (%2).");
        }
        throw DfeError(texto.arg(QString::fromStdString(url), detalhe).toStdString());
    }
    long status = 0;
    curl_easy_getinfo(e.get(), CURLINFO_RESPONSE_CODE, &status);
    // Any status other than 200 is thrown, 3xx included since redirects are not followed.
    if (status != 200)
        throw DfeError(QStringLiteral("A SEFAZ respondeu com o erro HTTP %1 em %2.")
                           .arg(status)
                           .arg(QString::fromStdString(url))
                           .toStdString());
    return std::move(r.corpo);
}

} // namespace korvan::portal::dfe
