/*
 * Opens the company's A1 PKCS#12 file with OpenSSL and keeps the run's passwords in a process-wide
 * cache. abreCertificado validates the file and password and turns key, certificate and chain into
 * PEM and DER strings plus holder and UTC validity. carregaProvedorLegado runs before decoding,
 * and carregaCertificado finds a password, calls abreCertificado and caches or drops that password
 * by the outcome. One mutex guards both the cache and the installed prompt.
 */
#include "portal/dfe/certificado.h"

#include <QTimeZone>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include "company/xml_signature.h"

namespace korvan::portal::dfe {

namespace {

// Deleters so each OpenSSL object is freed on every exit path, the throws included.
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct P12Free {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct ChainFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

QString nomeArquivo(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

std::string pem(const std::function<int(BIO*)>& write)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // write must return 1, as the PEM_write_bio functions do on success; anything else is a
    // failure.
    if (!bio || write(bio.get()) != 1) throw DfeError("O certificado digital não pôde ser preparado para uso.");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(n));
}

QDateTime quando(const ASN1_TIME* t)
{
    struct tm tm = {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
    // ASN1_TIME_to_tm counts years from 1900 and months from 0, so 2030-05-31 arrives as tm_year
    // 130, tm_mon 4. An absent or unreadable time gives an invalid QDateTime.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

// Older A1 files are encrypted with algorithms OpenSSL 3 keeps in its legacy provider.
void carregaProvedorLegado()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Loading any provider explicitly stops OpenSSL from loading the default one by itself, so
        // default is loaded too.
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
    });
}

std::mutex senhasMutex;
// Built on first use; every access goes under senhasMutex. Keys are lexically normalised paths.
std::map<std::string, std::string>& senhas()
{
    static std::map<std::string, std::string> m;
    return m;
}
PasswordPrompt& prompt()
{
    static PasswordPrompt p;
    return p;
}

std::optional<std::string> senhaDoArquivo()
{
    const char* nome = std::getenv(kSenhaArquivoVar);
    // An unset or empty variable means no password file; a file whose first line is empty does
    // give an empty password, which is then tried.
    if (!nome || !*nome) return std::nullopt;
    std::ifstream in(nome, std::ios::binary);
    if (!in)
        throw DfeError(QStringLiteral("O arquivo da senha do certificado (%1) não pôde ser lido.")
                           .arg(QString::fromLocal8Bit(nome))
                           .toStdString());
    std::string linha;
    std::getline(in, linha);
    while (!linha.empty() && (linha.back() == '\r' || linha.back() == '\n')) linha.pop_back();
    return linha;
}

} // namespace

Certificado::~Certificado()
{
    // Each copy wipes its own key bytes when destroyed.
    if (!chavePem.empty()) OPENSSL_cleanse(chavePem.data(), chavePem.size());
}

Certificado abreCertificado(const std::filesystem::path& arquivo, const std::string& senha)
{
    std::error_code ec;
    const auto tamanho = std::filesystem::file_size(arquivo, ec);
    if (ec || !std::filesystem::is_regular_file(arquivo, ec))
        throw DfeError(QStringLiteral("O arquivo do certificado digital %1 não foi encontrado ou não pôde ser lido.")
                           .arg(nomeArquivo(arquivo))
                           .toStdString());
    // Files over 1 MiB (1u << 20 bytes) are rejected as not being A1 files before being read into
    // memory.
    if (tamanho > (1u << 20))
        throw DfeError(QStringLiteral("O arquivo %1 não é um certificado digital A1 (PKCS#12, .pfx ou .p12).")
                           .arg(nomeArquivo(arquivo))
                           .toStdString());
    std::ifstream in(arquivo, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();

    carregaProvedorLegado();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::unique_ptr<PKCS12, P12Free> p12(d2i_PKCS12(nullptr, &p, long(bytes.size())));
    if (!p12) {
        // Clears OpenSSL's per-thread error queue so this failure does not surface in a later
        // unrelated call.
        ERR_clear_error();
        throw DfeError(QStringLiteral("O arquivo %1 não é um certificado digital A1 (PKCS#12, .pfx ou .p12).")
                           .arg(nomeArquivo(arquivo))
                           .toStdString());
    }
    // Checking the MAC first tells a wrong password apart from a damaged file; a file without a
    // MAC goes straight to PKCS12_parse, whose failure gives the more general message.
    if (PKCS12_mac_present(p12.get()) && PKCS12_verify_mac(p12.get(), senha.c_str(), int(senha.size())) != 1) {
        ERR_clear_error();
        throw DfeError("Senha do certificado digital incorreta.");
    }
    EVP_PKEY* rawKey = nullptr;
    X509* rawCert = nullptr;
    STACK_OF(X509)* rawChain = nullptr;
    if (PKCS12_parse(p12.get(), senha.c_str(), &rawKey, &rawCert, &rawChain) != 1) {
        ERR_clear_error();
        throw DfeError(QStringLiteral("O certificado digital %1 não pôde ser aberto com essa senha.")
                           .arg(nomeArquivo(arquivo))
                           .toStdString());
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> key(rawKey);
    std::unique_ptr<X509, X509Free> cert(rawCert);
    std::unique_ptr<STACK_OF(X509), ChainFree> chain(rawChain);
    if (!key || !cert)
        throw DfeError(QStringLiteral("O arquivo %1 não traz a chave privada e o certificado da empresa.")
                           .arg(nomeArquivo(arquivo))
                           .toStdString());
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        throw DfeError(QStringLiteral("A chave privada do arquivo %1 não corresponde ao seu certificado.")
                           .arg(nomeArquivo(arquivo))
                           .toStdString());
    }

    Certificado c;
    c.arquivo = arquivo;
    // No cipher and no passphrase: the key is written unencrypted, which is why the destructor
    // wipes it.
    c.chavePem = pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    c.certificadoPem = pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
    for (int i = 0; chain && i < sk_X509_num(chain.get()); ++i)
        c.certificadoPem += pem([&](BIO* b) { return PEM_write_bio_X509(b, sk_X509_value(chain.get(), i)); });
    {
        unsigned char* der = nullptr;
        // With a null output pointer i2d_X509 allocates the buffer, freed below; on failure
        // certificadoDer stays empty.
        const int n = i2d_X509(cert.get(), &der);
        if (n > 0) c.certificadoDer.assign(reinterpret_cast<const char*>(der), size_t(n));
        OPENSSL_free(der);
    }
    const company::nfe::CertificateHolder h = company::nfe::certificateHolder(c.certificadoDer);
    c.titular = h.commonName;
    c.cnpj = h.cnpj;
    c.cpf = h.cpf;
    c.validoDe = quando(X509_get0_notBefore(cert.get()));
    c.validoAte = quando(X509_get0_notAfter(cert.get()));
    return c;
}

QString confereCertificado(const Certificado& c, const QString& cnpjEmpresa, const QDateTime& agora)
{
    QString empresa;
    // Digits only, so "12.345.678/0001-90" compares as "12345678000190".
    for (QChar ch : cnpjEmpresa)
        if (ch.isDigit()) empresa += ch;
    const QString titular = QString::fromStdString(c.cnpj);
    // Checks run in a fixed order (no CNPJ in the certificate, none in the company, another CNPJ,
    // not yet valid, expired) and only the first failure is reported.
    if (titular.isEmpty())
        return QStringLiteral("O certificado digital de %1 não é de uma empresa (não traz um CNPJ). Escolha o certificado A1 "
                              "da empresa de CNPJ %2.")
            .arg(QString::fromStdString(c.titular), empresa);
    if (empresa.isEmpty()) return QStringLiteral("O CNPJ da empresa não está preenchido no cadastro (DADOSSIS).");
    if (titular != empresa)
        return QStringLiteral("O certificado digital é do CNPJ %1, não do CNPJ da empresa (%2). Escolha o certificado A1 "
                              "da empresa.")
            .arg(titular, empresa);
    const QDateTime utc = agora.toUTC();
    if (c.validoDe.isValid() && utc < c.validoDe)
        return QStringLiteral("O certificado digital só é válido a partir de %1.")
            .arg(c.validoDe.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    // An unreadable notAfter counts as expired, while an unreadable notBefore is not checked.
    if (!c.validoAte.isValid() || utc > c.validoAte)
        return QStringLiteral("O certificado digital venceu em %1. Renove o certificado A1 da empresa.")
            .arg(c.validoAte.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")));
    return {};
}

PasswordPrompt setPasswordPrompt(PasswordPrompt p)
{
    std::lock_guard lock(senhasMutex);
    PasswordPrompt old = std::move(prompt());
    prompt() = std::move(p);
    return old;
}

void esqueceSenhas()
{
    std::lock_guard lock(senhasMutex);
    for (auto& [arquivo, senha] : senhas()) OPENSSL_cleanse(senha.data(), senha.size());
    senhas().clear();
}

Certificado carregaCertificado(const std::filesystem::path& arquivo)
{
    const std::string chave = arquivo.lexically_normal().string();
    std::optional<std::string> senha;
    PasswordPrompt pergunta;
    {
        std::lock_guard lock(senhasMutex);
        if (auto it = senhas().find(chave); it != senhas().end()) senha = it->second;
        // The prompt is copied out under the lock and called after release, so a prompt waiting on
        // the user does not hold the mutex.
        pergunta = prompt();
    }
    // Cached password first, then the environment's file, then the prompt; an unreadable file
    // throws here.
    if (!senha) senha = senhaDoArquivo();
    if (!senha && pergunta) senha = pergunta(nomeArquivo(arquivo));
    if (!senha) throw DfeError("Senha do certificado digital não informada.");
    try {
        Certificado c = abreCertificado(arquivo, *senha);
        std::lock_guard lock(senhasMutex);
        // Only a password that opened the file is cached; the local copy is wiped once the cache
        // holds its own.
        senhas()[chave] = *senha;
        OPENSSL_cleanse(senha->data(), senha->size());
        return c;
    } catch (...) {
        OPENSSL_cleanse(senha->data(), senha->size());
        std::lock_guard lock(senhasMutex);
        // Any failure, wrong password or not, drops the cached entry so the next call looks for a
        // password again.
        senhas().erase(chave);
        throw;
    }
}

} // namespace korvan::portal::dfe
