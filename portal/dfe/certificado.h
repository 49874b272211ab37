#pragma once
// The company's A1 digital certificate (a PKCS#12 file with the private key), which authenticates
// the firm to the national environment (as the TLS client certificate) and signs its events.
//
//     Certificado c = carregaCertificado(arquivo);          // the password asked once per run
//     if (QString erro = confereCertificado(c, cnpjEmpresa, agora); !erro.isEmpty()) mostra(erro);
//
// The password is never written anywhere: it comes from the password prompt the program installs
// (the window's password box), or, unattended, from the file named by the environment variable
// KORVAN_DFE_SENHA_ARQUIVO (its first line), and is kept in this process's memory for the run.
#include <QDateTime>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvan::portal::dfe {

// Every failure of the DF-e work, with a Portuguese message for the user.
class DfeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString mensagem() const { return QString::fromUtf8(what()); }
};

struct Certificado {
    std::filesystem::path arquivo;
    std::string chavePem;          // the private key, unencrypted PEM, in memory only
    std::string certificadoPem;    // the holder's certificate, then the chain the file carries (PEM)
    std::string certificadoDer;    // the holder's certificate alone
    std::string titular;           // the subject's common name
    std::string cnpj, cpf;         // the ICP-Brasil holder (digits)
    QDateTime validoDe, validoAte; // UTC

    Certificado() = default;
    Certificado(const Certificado&) = default;
    Certificado(Certificado&&) = default;
    Certificado& operator=(const Certificado&) = default;
    Certificado& operator=(Certificado&&) = default;
    ~Certificado();   // the private key's bytes wiped
};

// The environment variable naming the password file of unattended runs.
inline constexpr const char* kSenhaArquivoVar = "KORVAN_DFE_SENHA_ARQUIVO";

// Reads the PKCS#12 file with `senha`. Throws DfeError: the file cannot be read, is not a PKCS#12
// file, the password is wrong ("Senha do certificado digital incorreta."), or holds no key.
Certificado abreCertificado(const std::filesystem::path& arquivo, const std::string& senha);

// Why the certificate cannot be used for the company whose CNPJ is `cnpjEmpresa` at `agora`:
// another holder, not yet valid, expired. Empty when it can.
QString confereCertificado(const Certificado& c, const QString& cnpjEmpresa, const QDateTime& agora);

// Asks the password of the certificate file `arquivo`; nothing when the user gave up.
using PasswordPrompt = std::function<std::optional<std::string>(const QString& arquivo)>;
// Installs the prompt (the window's box; tests answer from a script); returns the old one.
PasswordPrompt setPasswordPrompt(PasswordPrompt prompt);

// The certificate at `arquivo` with the password of this run: the one given before for that file,
// else the password file of KORVAN_DFE_SENHA_ARQUIVO, else the prompt. A wrong password is
// forgotten (the next call asks again). Throws DfeError (also "Senha do certificado não
// informada." when there is neither a file nor a prompt, or the user gave up).
Certificado carregaCertificado(const std::filesystem::path& arquivo);
// Forgets every password of this run.
void esqueceSenhas();

} // namespace korvan::portal::dfe
