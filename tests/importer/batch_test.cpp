// Unattended load end to end: the program run with --batch --load on the demo company's invoices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "importer/company_access.h"
#include "tests/app/company_fixture.h"

namespace korvan::test {
namespace {

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

ProgramRun runProgram(const fs::path& drive, const std::string& args)
{
    const fs::path outFile = drive.parent_path() / "stdout", errFile = drive.parent_path() / "stderr";
    const std::string cmd = "KORVAN_DRIVE='" + drive.string() + "' '" KORVAN_PROGRAM "' " + args + " >'" + outFile.string() +
                            "' 2>'" + errFile.string() + "' </dev/null";
    ProgramRun r;
    const int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = readFile(outFile);
    r.err = readFile(errFile);
    return r;
}

class BatchLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(drive());
        company_ = demo::writeCompany({.root = drive()});
    }
    fs::path drive() const { return dir_.path() / "drive"; }
    ProgramRun load(const fs::path& xml, const std::string& answer)
    {
        return runProgram(drive(), "'\\SIS\\FIRMA1' XDADOS01 XITEM01 MARIA --batch --load '" + xml.string() + "' --answer " + answer);
    }
    // Rows of a table of the company folder, read after the program ended.
    int rows(const std::string& file)
    {
        auto t = store::Table::open(store::findFile(company_.companyDir, file), {});
        int n = 0;
        for (bool more = t->first(); more; more = t->next()) ++n;
        return n;
    }

    TempDir dir_;
    demo::Result company_;
};

TEST_F(BatchLoadTest, EverySampleIsLoadedAndPrinted)
{
    ASSERT_FALSE(company_.samples.empty());
    for (const fs::path& xml : company_.samples) {
        SCOPED_TRACE(xml.filename().string());
        const ProgramRun r = load(xml, "no");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("Erro"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("Cabeçalho (XDADOS01.dbf)"), std::string::npos);
        const size_t at = r.out.find("Itens (XITEM01.dbf): ");
        ASSERT_NE(at, std::string::npos) << r.out;
        const int printed = std::atoi(r.out.c_str() + at + 21);
        EXPECT_GT(printed, 0);
        EXPECT_EQ(rows("XITEM01.dbf"), printed);
        EXPECT_EQ(rows("XDADOS01.dbf"), 1);
    }
}

TEST_F(BatchLoadTest, AnswerYesRegistersTheNewSupplier)
{
    const int before = rows("FORNECED.dbf");
    fs::path simples;
    for (const fs::path& xml : company_.samples)
        if (xml.filename().string().rfind("31", 0) == 0) simples = xml;   // the new supplier's bare NFe
    ASSERT_FALSE(simples.empty());

    ProgramRun r = load(simples, "no");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Deseja cadastrar automaticamente o fornecedor?\nResposta: Não"), std::string::npos) << r.err;
    EXPECT_EQ(rows("FORNECED.dbf"), before);

    r = load(simples, "yes");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Fornecedor cadastrado: código "), std::string::npos) << r.out;
    EXPECT_EQ(rows("FORNECED.dbf"), before + 1);
    // The user stamp of the data module is written with the row.
    auto t = store::Table::open(store::findFile(company_.companyDir, "FORNECED.dbf"), {.oem = true});
    t->last();
    EXPECT_NE(t->asString("USUARIO").find("MAR"), std::string::npos);
}

TEST_F(BatchLoadTest, AFailedLoadEndsWithOneAndItsMessage)
{
    writeFile(drive() / "ruim.xml", "<?xml version=\"1.0\"?><NFe><infNFe><ide>");
    const ProgramRun r = load(drive() / "ruim.xml", "yes");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Erro:  Erro ao abrir o Arquivo XML \n"), std::string::npos) << r.err;
    EXPECT_EQ(rows("XDADOS01.dbf"), 0);

    const ProgramRun missing = load(drive() / "nao-existe.xml", "yes");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Não foi possível ler o arquivo"), std::string::npos) << missing.err;
}

} // namespace
} // namespace korvan::test
