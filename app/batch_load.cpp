/*
 * Bridges the command line to the importer's unattended load. takeLoadOption strips the first
 * --load option from the arguments. runBatchLoad fills BatchLoadOptions from several sources: the
 * table names in parameters 2 and 3, the file, the system INI and the settle options. It then
 * hands them to importer::runBatchLoad with the company and the messages, which prints to standard
 * output.
 */
#include "app/batch_load.h"

#include <iostream>

#include "app/command_line.h"
#include "app/data_module.h"
#include "catalog/associacao.h"
#include "company/ini_file.h"
#include "importer/batch_load.h"
#include "importer/work_tables.h"
#include "store/dbf_file.h"

namespace korvan::app {

std::optional<QString> takeLoadOption(QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QLatin1String("--load="))) {
            // Everything after the first '=' is kept, so "--load=a=b.xml" gives "a=b.xml".
            const QString file = arguments[i].section(QLatin1Char('='), 1);
            arguments.removeAt(i);
            return file;
        }
        if (arguments[i] == QLatin1String("--load")) {
            // A trailing "--load" returns an empty file name rather than nullopt, so the caller
            // still sees that a load was asked for.
            const QString file = i + 1 < arguments.size() ? arguments[i + 1] : QString();
            arguments.remove(i, i + 1 < arguments.size() ? 2 : 1);
            return file;
        }
    }
    return std::nullopt;
}

int runBatchLoad(TDM1& dm, const CommandLine& commandLine, const QString& file, importer::Messages& messages,
                 const importer::OpcoesLote& lote)
{
    dm.vgbUsuario = commandLine.user();
    importer::BatchLoadOptions o;
    o.headerTable = commandLine.param(2).toStdString();
    o.itemTable = commandLine.param(3).toStdString();
    o.xmlFile = file.toStdString();
    const company::IniFile ini(dm.systemIniPath());
    o.cadForMaiusculo = ini.readString(QStringLiteral("GERAL"), QStringLiteral("CadForMaiusculo")).toStdString();
    o.tamanhoMaximoXml = ini.readString(QStringLiteral("NFE"), QStringLiteral("TamanhoMaximoXML")).toStdString();
    o.certificadosConfiaveis = ini.readString(QStringLiteral("NFE"), QStringLiteral("CertificadosConfiaveis")).toStdString();
    o.lote = lote;
    // The archive folder always comes from the INI, replacing any dirXmlEnt the given settle
    // options carried.
    o.lote.dirXmlEnt = ini.readString(QStringLiteral("AMBIENTE"), QStringLiteral("DIRXMLENT")).toStdString();
    // --gtin: a proposal confirmed as the association window stores a code.
    const bool consumo = lote.consumo;
    o.lote.confirmaGtin = [consumo](importer::CompanyAccess& company, store::Table& itens, store::Table* dados,
                                 const std::string& coditem) {
        const catalog::LinhaXml linha{company, itens, dados, consumo};
        catalog::Associacao a(linha);
        a.defineCodigo(coditem);
        a.armazenacodsif();
    };
    // How long a lock another program holds is waited for.
    if (const auto espera = importer::esperaBloqueio(
            ini.readString(QStringLiteral("GERAL"), QStringLiteral("EsperaBloqueio")).toStdString()))
        store::setLockWait(*espera);
    return importer::runBatchLoad(dm.company(), o, messages, std::cout);
}

} // namespace korvan::app
