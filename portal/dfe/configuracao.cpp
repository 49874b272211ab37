/*
 * Reads the DF-e settings of the program INI, and the company's DADOSSIS row and system INI, into
 * Configuracao and Empresa. leConfiguracao picks the service addresses of the chosen environment,
 * falling back to built-in defaults, and the certificate path keyed by the company's CNPJ, which
 * leEmpresa supplies; gravaCertificado writes that same key. leEmpresa also derives the state code
 * and the company folders, the inbox one through pastaEntrada.
 */
#include "portal/dfe/configuracao.h"

#include <QStringList>

#include "company/company.h"
#include "company/ini_file.h"
#include "company/paths.h"
#include "portal/dfe/certificado.h"
#include "store/table.h"

namespace korvan::portal::dfe {

namespace {

const QString kSecao = QStringLiteral("DFE");

QString digitos(const QString& s)
{
    QString d;
    for (QChar c : s)
        if (c.isDigit()) d += c;
    return d;
}

} // namespace

int codigoUF(const QString& uf)
{
    static const struct {
        const char* sigla;
        int codigo;
    } estados[] = {{"RO", 11}, {"AC", 12}, {"AM", 13}, {"RR", 14}, {"PA", 15}, {"AP", 16}, {"TO", 17},
                   {"MA", 21}, {"PI", 22}, {"CE", 23}, {"RN", 24}, {"PB", 25}, {"PE", 26}, {"AL", 27},
                   {"SE", 28}, {"BA", 29}, {"MG", 31}, {"ES", 32}, {"RJ", 33}, {"SP", 35}, {"PR", 41},
                   {"SC", 42}, {"RS", 43}, {"MS", 50}, {"MT", 51}, {"GO", 52}, {"DF", 53}};
    const QString s = uf.trimmed().toUpper();
    // Input is trimmed and upper-cased, so " rs" gives 43; anything not in the table gives 0.
    for (const auto& e : estados)
        if (s == QLatin1String(e.sigla)) return e.codigo;
    return 0;
}

Configuracao leConfiguracao(const QString& iniPath, const std::string& cnpj)
{
    const company::IniFile ini(iniPath);
    auto le = [&](const char* chave, const char* padrao) {
        const QString v = ini.readString(kSecao, QString::fromLatin1(chave)).trimmed();
        // A missing, empty or blank setting takes the default.
        return (v.isEmpty() ? QString::fromLatin1(padrao) : v).toStdString();
    };
    Configuracao c;
    // Only exactly "2" after trimming selects homologation; empty, "02" or any other text means
    // production.
    c.ambiente = ini.readString(kSecao, QStringLiteral("Ambiente")).trimmed() == QLatin1String("2") ? 2 : 1;
    if (c.ambiente == 1) {
        c.urlDistribuicao = le("UrlDistribuicao", kUrlDistribuicaoProducao);
        c.urlEvento = le("UrlEvento", kUrlEventoProducao);
    } else {
        c.urlDistribuicao = le("UrlDistribuicaoHomologacao", kUrlDistribuicaoHomologacao);
        c.urlEvento = le("UrlEventoHomologacao", kUrlEventoHomologacao);
    }
    c.arquivoCA = le("CertificadosCA", "");
    // The key is "Certificado" followed by the CNPJ as given, e.g. Certificado12345678000190;
    // there is no default.
    c.certificado = ini.readString(kSecao, QStringLiteral("Certificado") + QString::fromStdString(cnpj)).trimmed();
    return c;
}

void gravaCertificado(const QString& iniPath, const std::string& cnpj, const QString& arquivo)
{
    company::IniFile(iniPath).writeString(kSecao, QStringLiteral("Certificado") + QString::fromStdString(cnpj), arquivo);
}

Empresa leEmpresa(company::Company& company)
{
    QString cgc, uf, codmun;
    {
        auto t = company.open("DADOSSIS");
        auto campo = [&](const char* nome) {
            try {
                return QString::fromStdString(t->asString(nome));
            } catch (const std::exception&) {
                return QString();   // an older DADOSSIS without the column
            }
        };
        // Only the first row counts; an empty table leaves every field empty, which then fails the
        // CNPJ check.
        if (t->first()) {
            cgc = campo("CGC");
            uf = campo("UF");
            codmun = campo("CODMUN");
        }
    }
    Empresa e;
    e.cnpj = digitos(cgc).toStdString();
    // Punctuation is dropped first, so "12.345.678/0001-90" passes with its 14 digits.
    if (e.cnpj.size() != 14)
        throw DfeError("O CNPJ da empresa não está preenchido corretamente no cadastro (DADOSSIS); sem ele não há como "
                       "consultar as notas emitidas contra a empresa.");
    e.codigoUF = codigoUF(uf);
    // With no known UF, a seven-digit CODMUN gives the state from its first two digits, e.g. one
    // starting "35" gives 35; those digits are not checked against the table.
    if (e.codigoUF == 0 && digitos(codmun).size() == 7) e.codigoUF = digitos(codmun).left(2).toInt();
    if (e.codigoUF == 0)
        throw DfeError("O estado (UF) da empresa não está preenchido no cadastro (DADOSSIS).");
    e.pasta = company::nativePath(company.companyDirectory());
    e.entrada = pastaEntrada(company);
    return e;
}

std::filesystem::path pastaEntrada(company::Company& company)
{
    const QString dirXmlEnt = company::IniFile(company.systemIniPath())
                                  .readString(QStringLiteral("AMBIENTE"), QStringLiteral("DIRXMLENT"))
                                  .trimmed();
    // A DIRXMLENT of "XML" gives <company>/XML/entrada; a blank one gives <company>/entrada.
    const QString arquivo = dirXmlEnt.isEmpty() ? company.companyDirectory()
                                                : company::joinPath(company.companyDirectory(), dirXmlEnt);
    return company::nativePath(company::joinPath(arquivo, QStringLiteral("entrada")));
}

} // namespace korvan::portal::dfe
