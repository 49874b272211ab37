/*
 * Runs one unattended distribution for the company. It reads the company and settings, loads and
 * checks the certificate, runs Distribuicao against the company's DF-e register, and writes the
 * result lines to out or a single error line to err, returning the exit status.
 */
#include "portal/dfe/dfe_command.h"

#include "company/clock.h"
#include "company/company.h"
#include "company/paths.h"
#include "portal/dfe/certificado.h"
#include "portal/dfe/configuracao.h"
#include "portal/dfe/distribuicao.h"
#include "portal/dfe/registro.h"

namespace korvan::portal::dfe {

namespace {

void escreve(std::FILE* f, const QString& linha)
{
    // Each line goes out as UTF-8 and is flushed at once.
    const QByteArray b = linha.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), f);
    std::fflush(f);
}

} // namespace

int executaDistribuicao(company::Company& company, const QString& iniPath, const company::Clock& clock, std::FILE* out,
                        std::FILE* err)
{
    try {
        const Empresa empresa = leEmpresa(company);
        // The company is read first because its CNPJ picks the certificate setting.
        const Configuracao config = leConfiguracao(iniPath, empresa.cnpj);
        if (config.certificado.isEmpty())
            throw DfeError(QStringLiteral("Nenhum certificado digital A1 foi escolhido para a empresa de CNPJ %1 (%2, seção "
                                          "DFE, chave Certificado%1).")
                               .arg(QString::fromStdString(empresa.cnpj), iniPath)
                               .toStdString());
        const Certificado cert = carregaCertificado(company::nativePath(config.certificado));
        // The moment comes from the given clock, not the system's; confereCertificado converts it
        // to UTC.
        const QDateTime agora(clock.currentDate(), clock.currentTime());
        if (const QString erro = confereCertificado(cert, QString::fromStdString(empresa.cnpj), agora); !erro.isEmpty())
            throw DfeError(erro.toStdString());
        RegistroDfe registro(empresa.pasta);
        Distribuicao d(empresa, config, registro, clock);
        const ResultadoDistribuicao r = d.executa(cert);
        for (const QString& l : r.linhas()) escreve(out, l);
        // Status 1 when any document was refused or anything threw, 0 otherwise.
        return r.recusados.isEmpty() ? 0 : 1;
    } catch (const std::exception& e) {
        escreve(err, QStringLiteral("Erro: ") + QString::fromUtf8(e.what()));
        return 1;
    }
}

} // namespace korvan::portal::dfe
