/*
 * Runs the data module's start-up. DataModuleCreate checks for three parameters, sets the work
 * tables and the company directory, reads the configuration through LerDadosEmpresa, then creates
 * the e-mail table. A fatal step shows its message and sets encerrar_, while other exceptions are
 * shown as warnings only. CriaTabelaEmail builds CADEMAIL.DBF from a field list when the root
 * directory has none. CriaIndices wraps index creation so that its failure is only reported.
 */
#include "app/data_module.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "company/paths.h"
#include "store/dbf_file.h"
#include "store/index.h"
#include "store/path.h"
#include "toolkit/dialogs.h"

namespace korvan::app {

namespace fs = std::filesystem;
using toolkit::DialogType;
using toolkit::messageDialogPt;

namespace {

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

TDM1::TDM1(CommandLine commandLine, const Clock& clock) : company_(clock), commandLine_(std::move(commandLine)) {}

TDM1::~TDM1() = default;

void TDM1::DataModuleCreate()
{
    // Fewer than three positional parameters means the company folder or a table name is missing,
    // so nothing else is attempted.
    if (commandLine_.paramCount() < 3) {
        messageDialogPt(QStringLiteral("Parametro da FIRMA ou das tabelas não informados! Sistema sera encerrado."),
                        DialogType::Error);
        encerrar_ = true;
        return;
    }
    try {
        // The work tables take the names the ERP chose for this run.
        company_.setWorkTables(ParamStr(2), ParamStr(3));
        // The company directory is resolved from parameter 1 against the program drive.
        company_.setCompanyDirectory(company::companyDirectory(programDrive(), ParamStr(1)));

        // A failed read has already shown its message and set encerrar_, so the e-mail table is
        // not touched.
        if (!LerDadosEmpresa()) return;
        CriaTabelaEmail();
    } catch (const std::exception& e) {
        // Any other exception, from the paths or the table step, is only a warning: encerrar_
        // stays false and start-up carries on.
        messageDialogPt(QStringLiteral("Erro .: ") + errorText(e), DialogType::Warning);
    }
}

bool TDM1::LerDadosEmpresa()
{
    try {
        company_.readConfiguration();
        return true;
    } catch (const std::exception& e) {
        messageDialogPt(QStringLiteral("Erro ao abrir os dados da empresa o sistema sera fechado ") + errorText(e) +
                            QStringLiteral("\n\r") + QStringLiteral("Diretorio.:") + DataBase.dataPath,
                        DialogType::Error);
        encerrar_ = true;
        return false;
    }
}

void TDM1::CriaIndices(const QString& diretorio, const QString& sTabela, const QString& sIndice,
                       const QString& sChave)
{
    try {
        company::Company::ensureIndex(diretorio, sTabela, sIndice, sChave);
    } catch (const std::exception&) {
        messageDialogPt(QStringLiteral("Erro na criação do indice: ") + sIndice + QStringLiteral(" na tabela: ") + sTabela,
                        DialogType::Error);
    }
}

const std::vector<TDM1::Campo>& TDM1::camposEmail()
{
    static const std::vector<Campo> campos = {
        {"CODIGO", 'N', 5},     {"EMAIL", 'C', 50},     {"STATUS", 'C', 1},      {"USUARIO", 'C', 40},
        {"SENHA", 'C', 20},     {"SERV_POP3", 'C', 50}, {"PORT_POP3", 'N', 5},   {"SERV_SMTP", 'C', 50},
        {"PORT_SMTP", 'N', 5},  {"MODSSL", 'C', 20},    {"MENSAGE", 'C', 150},   {"FIRMA", 'N', 3},
    };
    return campos;
}

void TDM1::CriaTabelaEmail(const std::vector<Campo>& campos)
{
    const QString nome = QStringLiteral("CADEMAIL");
    const QString raiz = ApDataBaseRaiz.dataPath;
    // An empty root falls back to the current folder for the existence check.
    const fs::path dir = company::nativePath(raiz.isEmpty() ? QStringLiteral(".") : raiz);
    if (!fs::exists(store::findFile(dir, "CADEMAIL.DBF"))) {
        store::TableBuilder builder(company::nativePath(company::joinPath(raiz, QStringLiteral("CADEMAIL.DBF"))));
        builder.setCodePageMark(store::languageByte(company::Company::table("CADEMAIL").codePage()));
        bool camposOk = true;
        // The call comes before && so it is never short-circuited: every field is tried, and
        // camposOk ends false if any one failed.
        for (const Campo& f : campos) camposOk = builder.addField(f.name, f.type, f.width, 0) && camposOk;
        if (!camposOk) {
            // A table short of some of its fields would stay so for good: none is written.
            messageDialogPt(QStringLiteral("Erro na criação da tabela  ") + nome + QStringLiteral("!"), DialogType::Error);
        } else if (!builder.execute()) {
            messageDialogPt(QStringLiteral("Erro na criação do arquivo ") + nome + QStringLiteral("!!"), DialogType::Error);
            return;
        }
    }
    // This also runs when the table already existed, so an existing CADEMAIL gets its EMAILCOD
    // index checked too.
    CriaIndices(raiz, nome, QStringLiteral("EMAILCOD"), QStringLiteral("CODIGO"));
}

} // namespace korvan::app
