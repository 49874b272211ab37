// Start-up of the data module: the command line, the company and root directories, the company
// configuration and the fatal start-up failures.
#include "tests/app/data_module_fixture.h"

#include "company/paths.h"
#include "app/data_module.h"
#include "store/dbf_file.h"

#include <functional>

namespace korvan::test {
namespace {

using app::CommandLine;
using app::TDM1;
using toolkit::DialogType;

// The exact error text shown when fewer than three parameters follow the program name.
const QString kShortCommandLine =
    QStringLiteral("Parametro da FIRMA ou das tabelas não informados! Sistema sera encerrado.");

CommandLine commandLine(const QStringList& params)
{
    // Prepends the program name, so the cases list only the parameters after it.
    return CommandLine::parse(QStringList{QStringLiteral("ImportacaoXML")} + params);
}

class StartupTest : public DataModuleTest {};

struct ParamCase {
    QStringList params;
    bool starts;
    QString user;    // vgbUsuario as the main window sets it
};

TEST_F(StartupTest, CommandLineDecidesWhetherTheProgramStartsAndWhoTheUserIs)
{
    writeCompany({.indexes = true, .samples = false});
    // Three parameters are the minimum. A fourth sets the user, and an empty fourth falls back to
    // IMP, just like no fourth at all.
    const ParamCase cases[] = {
        {{}, false, {}},
        {{"\\SIS\\FIRMA1"}, false, {}},
        {{"\\SIS\\FIRMA1", "XDADOS01"}, false, {}},
        {{"\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}, true, "IMP"},
        {{"\\SIS\\FIRMA1", "XDADOS01", "XITEM01", ""}, true, "IMP"},
        {{"\\SIS\\FIRMA1", "XDADOS01", "XITEM01", "MARIA"}, true, "MARIA"},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.params.join(QLatin1Char(' ')).toStdString());
        // Cleared for each case, so a case counts only its own dialogs.
        dialogs_.clear();
        TDM1 dm(commandLine(c.params));
        dm.DataModuleCreate();
        EXPECT_EQ(dm.encerrar(), !c.starts);
        if (c.starts) {
            // The streamed text is evaluated only when the expectation fails, which is exactly
            // when a dialog exists to print.
            EXPECT_TRUE(dialogs_.shown().empty()) << dialogs_.shown().front().text().toStdString();
            EXPECT_EQ(dm.commandLine().user(), c.user);
        } else {
            // A refused start shows exactly one error dialog.
            ASSERT_EQ(dialogs_.shown().size(), 1u);
            EXPECT_EQ(dialogs_.shown()[0].text(), kShortCommandLine);
            EXPECT_EQ(dialogs_.shown()[0].type(), DialogType::Error);
        }
    }
}

TEST_F(StartupTest, ShortCommandLineCreatesNothing)
{
    writeCompany({.indexes = false, .samples = false});
    TDM1 dm(commandLine({"\\SIS\\FIRMA1", "XDADOS01"}));
    dm.DataModuleCreate();
    EXPECT_TRUE(dm.encerrar());
    // With a short command line no directory is resolved, so the e-mail table is not created and
    // the company directory stays empty.
    EXPECT_FALSE(fs::exists(root() / "SIS" / "CADEMAIL.DBF"));
    EXPECT_TRUE(dm.companyDirectory().isEmpty());
}

TEST_F(StartupTest, WorkTablesTakeTheNamesOfTheCommandLine)
{
    writeCompany({.indexes = false, .samples = false});
    TDM1 dm(commandLine({"\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    // The work tables take their names from the second and third parameters: the table is the
    // parameter plus .dbf, its index is x plus the parameter, and both lie in the company
    // directory.
    EXPECT_EQ(dm.ibdxDados.tableName(), "XDADOS01.dbf");
    EXPECT_EQ(dm.ibdxDados.indexFiles(), QStringList{"xXDADOS01"});
    EXPECT_EQ(dm.ibdProduto.tableName(), "XITEM01.dbf");
    EXPECT_EQ(dm.ibdProduto.indexFiles(), QStringList{"xXITEM01"});
    EXPECT_EQ(dm.ibdxDados.nativeFilePath(), root() / "SIS" / "FIRMA1" / "XDADOS01.dbf");
}

struct RootCase {
    const char* company;
    const char* root;
};

TEST(CompanyPaths, RootDirectoryEndsBeforeTheFirstFirma)
{
    // The root runs up to and including the separator before the first segment that starts with
    // FIRMA, in any case, so later FIRMA segments are ignored. Without such a segment, or with a
    // prefix such as XFIRMA, the root is empty.
    const RootCase cases[] = {
        {"C:\\SIS\\FIRMA1", "C:\\SIS\\"},
        {"C:\\sis\\firma1", "C:\\sis\\"},
        {"C:\\SIS\\Firma12", "C:\\SIS\\"},
        {"C:\\ERP\\SIS\\FIRMA3\\FIRMA4", "C:\\ERP\\SIS\\"},
        {"C:\\SIS\\EMPRESA1", ""},
        {"C:\\SIS\\XFIRMA1", ""},
    };
    for (const RootCase& c : cases)
        EXPECT_EQ(company::rootDirectory(QString::fromUtf8(c.company)), QString::fromUtf8(c.root)) << c.company;
}

TEST(CompanyPaths, CompanyDirectoryIsTheDriveFollowedByTheParameter)
{
    // Forward slashes become backslashes, and a missing leading separator is added. A parameter
    // with its own drive replaces the drive given.
    EXPECT_EQ(company::companyDirectory("C:", "\\SIS\\FIRMA1"), "C:\\SIS\\FIRMA1");
    EXPECT_EQ(company::companyDirectory("C:", "/SIS/FIRMA1"), "C:\\SIS\\FIRMA1");
    EXPECT_EQ(company::companyDirectory("C:", "SIS\\FIRMA1"), "C:\\SIS\\FIRMA1");
    EXPECT_EQ(company::companyDirectory("C:", "D:\\SIS\\FIRMA2"), "D:\\SIS\\FIRMA2");
}

TEST_F(StartupTest, LowerCaseFirmaFindsTheRootDirectory)
{
    writeCompany({.firma = "firma1", .indexes = false, .samples = false});
    TDM1 dm(commandLine({"\\sis\\firma1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    ASSERT_FALSE(dm.encerrar());
    // The root keeps the case of the parameter.
    EXPECT_EQ(dm.rootDirectory(), "C:\\sis\\");
    EXPECT_TRUE(fs::exists(root() / "SIS" / "CADEMAIL.DBF"));
}

TEST_F(StartupTest, WithoutFirmaTheEmailTableLiesUnderItsBareName)
{
    writeCompany({.firma = "EMPRESA", .indexes = false, .samples = false});
    // With no FIRMA segment the root is empty and CADEMAIL.DBF goes to the working directory. The
    // process is therefore moved into a scratch directory for this start.
    const fs::path work = root() / "work";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    fs::current_path(work);
    {
        TDM1 dm(commandLine({"\\SIS\\EMPRESA", "XDADOS01", "XITEM01"}));
        dm.DataModuleCreate();
        EXPECT_FALSE(dm.encerrar());
        EXPECT_TRUE(dm.rootDirectory().isEmpty());
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(work / "CADEMAIL.DBF"));
    EXPECT_FALSE(fs::exists(root() / "SIS" / "CADEMAIL.DBF"));
}

TEST_F(StartupTest, CompanyConfigurationIsReadFromDadosSis)
{
    // Each value written into DADOSSIS must come back in its own vgb field. CGC keeps the demo
    // company's value.
    writeCompany({.indexes = false,
                  .samples = false,
                  .dadosSis = {{"LAP_ST", "S"}, {"LAP_IPI", "N"}, {"CFG_TPEMP", "05"}, {"TIPOFAT", "SIFAT022"},
                               {"MASC_CT", "9.9.99.9999"}, {"TIPONF", "SINF0055"}, {"VENDA_CUST", "S"}}});
    TDM1 dm(commandLine({"\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    ASSERT_FALSE(dm.encerrar());
    EXPECT_EQ(dm.vgbAprovST, "S");
    EXPECT_EQ(dm.vgbAprovIPI, "N");
    EXPECT_EQ(dm.vgbCGCEmp, "11222333000181");
    EXPECT_EQ(dm.vgbVendaCusto, "S");
    EXPECT_EQ(dm.vgbTipoEmpresa, "05");
    EXPECT_EQ(dm.vgbTipoNF, "SINF0055");
    EXPECT_EQ(dm.vgbTipoFAT, "SIFAT022");
    EXPECT_EQ(dm.vgbMASC_CT, "9.9.99.9999");
    // DADOSSIS is closed again once its settings are read.
    EXPECT_FALSE(dm.ibdDADOSSIS.active());
}

// An unreadable DADOSSIS ends the program with its message, before the e-mail table is made.
TEST_F(StartupTest, UnreadableDadosSisEndsTheProgram)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> spoil;
    };
    // Each case writes a fresh company and then spoils DADOSSIS.DBF in its own way.
    const Case cases[] = {
        {"missing", [](const fs::path& f) { fs::remove(f); }},
        {"not a table", [](const fs::path& f) { writeFile(f, "isto nao e uma tabela"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const demo::Result company = writeCompany({.indexes = false, .samples = false});
        // The e-mail table is removed first, so its absence afterwards shows that start-up stopped
        // before creating it.
        fs::remove(root() / "SIS" / "CADEMAIL.DBF");
        c.spoil(company.companyDir / "DADOSSIS.DBF");
        dialogs_.clear();
        TDM1 dm(commandLine({"\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
        dm.DataModuleCreate();
        EXPECT_TRUE(dm.encerrar());
        ASSERT_EQ(dialogs_.shown().size(), 1u);
        const QString text = dialogs_.shown()[0].text();
        EXPECT_EQ(dialogs_.shown()[0].type(), DialogType::Error);
        EXPECT_TRUE(text.startsWith("Erro ao abrir os dados da empresa o sistema sera fechado ")) << text.toStdString();
        // The message ends with the company directory after "\n\r", in that order.
        EXPECT_TRUE(text.endsWith("\n\rDiretorio.:C:\\SIS\\FIRMA1")) << text.toStdString();
        // Longer than prefix and suffix together, so some error detail must sit between them.
        EXPECT_GT(text.size(), QString("Erro ao abrir os dados da empresa o sistema sera fechado \n\rDiretorio.:C:\\SIS\\FIRMA1").size());
        EXPECT_FALSE(fs::exists(root() / "SIS" / "CADEMAIL.DBF"));
    }
}

TEST_F(StartupTest, DadosSisWithoutAConfigurationColumnEndsTheProgram)
{
    const demo::Result company = writeCompany({.indexes = false, .samples = false});
    const fs::path file = company.companyDir / "DADOSSIS.DBF";
    fs::remove(file);
    // DADOSSIS is rebuilt with only CGC and LAP_ST, so LAP_IPI is missing and the error must name
    // it.
    store::TableBuilder b(file);
    ASSERT_TRUE(b.addField("CGC", 'C', 14));
    ASSERT_TRUE(b.addField("LAP_ST", 'C', 1));
    ASSERT_TRUE(b.execute());
    TDM1 dm(commandLine({"\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    EXPECT_TRUE(dm.encerrar());
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_TRUE(dialogs_.shown()[0].text().contains("LAP_IPI", Qt::CaseInsensitive)) << dialogs_.shown()[0].text().toStdString();
}

} // namespace
} // namespace korvan::test
