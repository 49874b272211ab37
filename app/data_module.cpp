#include "app/data_module.h"

#include <QFileInfo>

#include <exception>
#include <filesystem>
#include <system_error>

#include "app/company_paths.h"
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

// DBF code page marks: Windows-1252 for tables kept as the program has the text.
constexpr uint8_t kMarkWin1252 = 0x03;

} // namespace

TDM1::TDM1(CommandLine commandLine, const Clock& clock)
    : commandLine_(std::move(commandLine)), clock_(clock), programDrive_(app::programDrive())
{
    configuraDatasets();
}

TDM1::~TDM1() = default;

void TDM1::configuraDatasets()
{
    struct Setup {
        Dataset& ds;
        const Database* db;
        const char* file;
        QStringList indexes;
        bool oem;
    };
    const Setup setups[] = {
        {ibdxDados, &DataBase, "XDADOS.DBF", {}, false},
        {ibdProduto, &DataBase, "XITEM.DBF", {}, false},
        {ibdSIFPROD, &DataBase, "SIFPROD.DBF", {}, false},
        {ibdDADOSSIS, &DataBase, "DADOSSIS", {}, false},
        {ibditem, &DataBase, "ITEM.dbf", {"CODITEM", "SIDESCIT", "SIORIGIT"}, true},
        {ibdForneced, &DataBase, "FORNECED.dbf", {"LFNOMFOR", "LFFATFOR", "LFCGCFOR", "LFCODFOR"}, true},
        {ibdGrupo, &DataBase, "SIGRUPO.dbf", {"SICODGRU", "SIDESGRU"}, true},
        {ibdUnidade, &DataBase, "SIESTUNI.dbf", {"SICODUNI"}, true},
        {ibdCFOP, &DataBase, "LFCODCFO.dbf", {"LFCDCFO"}, true},
        {ibdsiestest, &DataBase, "siestest.dbf", {}, true},
        {ibdTabCSTPC, &DataBase, "TABCSTPC.DBF", {}, false},
        {ibdCADEMAIL, &ApDataBaseRaiz, "CADEMAIL.DBF", {"EMAILCOD"}, false},
    };
    for (const Setup& s : setups) {
        s.ds.setDatabase(s.db);
        s.ds.setTableName(QString::fromLatin1(s.file));
        s.ds.setIndexFiles(s.indexes);
        s.ds.setOem(s.oem);
    }
    // The SQL engine uses the same index files for its equality look-ups.
    for (const Setup& s : setups)
        if (s.db == &DataBase && !s.indexes.isEmpty()) {
            std::vector<std::string> files;
            for (const QString& ix : s.indexes) files.push_back(ix.toStdString());
            AdsConnection1.declareIndexFiles(QFileInfo(QString::fromLatin1(s.file)).completeBaseName().toStdString(), files);
        }
    AdsConnection1.declareIndexFiles("sifprod", {"sicdfpro"});

    ibditem.setBeforePost([this](store::Table& t) { ibditemBeforePost(t); });
    ibdForneced.setBeforePost([this](store::Table& t) { ibdFornecedBeforePost(t); });
}

QString TDM1::systemDirectory() const { return app::systemDirectory(programDrive_); }

QString TDM1::systemIniPath() const { return programDrive_ + QStringLiteral("\\Sis\\KORVAN.INI"); }

void TDM1::DataModuleCreate()
{
    if (commandLine_.paramCount() < 3) {
        messageDialogPt(QStringLiteral("Parametro da FIRMA ou das tabelas não informados! Sistema sera encerrado."),
                        DialogType::Error);
        encerrar_ = true;
        return;
    }
    try {
        // The work tables take the names the ERP chose for this run.
        ibdxDados.setTableName(ParamStr(2) + QStringLiteral(".dbf"));
        ibdxDados.setIndexFiles({QStringLiteral("x") + ParamStr(2)});
        ibdProduto.setTableName(ParamStr(3) + QStringLiteral(".dbf"));
        ibdProduto.setIndexFiles({QStringLiteral("x") + ParamStr(3)});

        DataBase.dataPath = app::companyDirectory(programDrive_, ParamStr(1));
        AdsConnection1.setPath(DataBase.dataPath.toStdString());
        ApDataBaseRaiz.dataPath = app::rootDirectory(DataBase.dataPath);

        if (!LerDadosEmpresa()) return;
        CriaTabelaEmail();
    } catch (const std::exception& e) {
        messageDialogPt(QStringLiteral("Erro .: ") + errorText(e), DialogType::Warning);
    }
}

bool TDM1::LerDadosEmpresa()
{
    try {
        ibdDADOSSIS.open();
        store::Table& t = ibdDADOSSIS.table();
        const bool hasRecord = t.first();
        auto read = [&](const char* column) {
            const int i = t.fieldIndex(column);   // a missing column is an error even without rows
            return hasRecord ? QString::fromStdString(t.asString(i)) : QString();
        };
        vgbAprovST = read("lap_st");
        vgbAprovIPI = read("lap_ipi");
        vgbCGCEmp = read("cgc");
        vgbVendaCusto = read("VENDA_CUST");
        vgbTipoEmpresa = read("CFG_TPEMP");
        vgbTipoNF = read("TIPONF");
        vgbTipoFAT = read("TIPOFAT");
        vgbMASC_CT = read("MASC_CT");
        ibdDADOSSIS.close();
        return true;
    } catch (const std::exception& e) {
        messageDialogPt(QStringLiteral("Erro ao abrir os dados da empresa o sistema sera fechado ") + errorText(e) +
                            QStringLiteral("\n\r") + QStringLiteral("Diretorio.:") + DataBase.dataPath,
                        DialogType::Error);
        ibdDADOSSIS.close();
        encerrar_ = true;
        return false;
    }
}

QString TDM1::ReturnaUsuario() const
{
    const QDate d = clock_.currentDate();
    const QTime t = clock_.currentTime();
    const QString hhm = QStringLiteral("%1%2").arg(t.hour(), 2, 10, QLatin1Char('0')).arg(t.minute());
    return d.toString(QStringLiteral("ddMM")) + vgbUsuario.left(3) + hhm.left(3);
}

void TDM1::ibditemBeforePost(store::Table& t) { t.setString("USUARIO", ReturnaUsuario().toStdString()); }

void TDM1::ibdFornecedBeforePost(store::Table& t) { t.setString("USUARIO", ReturnaUsuario().toStdString()); }

void TDM1::CriaIndices(const QString& diretorio, const QString& sTabela, const QString& sIndice,
                       const QString& sChave)
{
    try {
        Dataset tabela(QStringLiteral("CriaIndices"));
        tabela.setDirectory(diretorio);
        tabela.setTableName(sTabela + QStringLiteral(".DBF"));
        if (fs::exists(tabela.nativeIndexPath(sIndice))) return;

        // A read-only table file (copied from a CD, say) would refuse the exclusive open.
        const fs::path file = tabela.nativeFilePath();
        std::error_code ec;
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);

        tabela.setExclusive(true);
        tabela.open();
        const fs::path index =
            nativePath(diretorio + sIndice + QStringLiteral(".cdx"));
        store::createIndexTag(tabela.table(), index, sIndice.toStdString(), sChave.toStdString());
        tabela.close();
    } catch (const std::exception&) {
        messageDialogPt(QStringLiteral("Erro na criação do indice: ") + sIndice + QStringLiteral(" na tabela: ") + sTabela,
                        DialogType::Error);
    }
}

void TDM1::CriaTabelaEmail()
{
    const QString nome = QStringLiteral("CADEMAIL");
    const QString raiz = ApDataBaseRaiz.dataPath;
    const fs::path dir = nativePath(raiz.isEmpty() ? QStringLiteral(".") : raiz);
    if (!fs::exists(store::findFile(dir, "CADEMAIL.DBF"))) {
        store::TableBuilder builder(nativePath(raiz + QStringLiteral("CADEMAIL.DBF")));
        builder.setCodePageMark(kMarkWin1252);
        struct Field {
            const char* name;
            char type;
            int width;
        };
        static constexpr Field fields[] = {
            {"CODIGO", 'N', 5},     {"EMAIL", 'C', 50},     {"STATUS", 'C', 1},      {"USUARIO", 'C', 40},
            {"SENHA", 'C', 20},     {"SERV_POP3", 'C', 50}, {"PORT_POP3", 'N', 5},   {"SERV_SMTP", 'C', 50},
            {"PORT_SMTP", 'N', 5},  {"MODSSL", 'C', 20},    {"MENSAGE", 'C', 150},   {"FIRMA", 'N', 3},
        };
        bool camposOk = true;
        for (const Field& f : fields) camposOk = builder.addField(f.name, f.type, f.width, 0) && camposOk;
        if (!camposOk)
            messageDialogPt(QStringLiteral("Erro na criação da tabela  ") + nome + QStringLiteral("!"), DialogType::Error);
        if (!builder.execute()) {
            messageDialogPt(QStringLiteral("Erro na criação do arquivo ") + nome + QStringLiteral("!!"), DialogType::Error);
            return;
        }
    }
    CriaIndices(raiz, nome, QStringLiteral("EMAILCOD"), QStringLiteral("CODIGO"));
}

} // namespace korvan::app
