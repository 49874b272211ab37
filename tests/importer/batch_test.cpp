// Unattended load end to end: the program run with --batch --load on the demo company's invoices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "importer/company_access.h"
#include "store/path.h"
#include "tools/demo/nfe_samples.h"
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
        // The status line: the processed invoices are authorised, the others carry no protocol;
        // the generator signs every sample.
        const bool processed = xml.filename().string().find("-procNFe") != std::string::npos;
        EXPECT_NE(r.out.find(processed ? "Situação (verde): NF-e autorizada: protocolo "
                                       : "Situação (amarelo): NF-e sem protocolo de autorização"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("; assinatura válida ("), std::string::npos) << r.out;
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
    EXPECT_NE(missing.err.find("nao-existe.xml não existe"), std::string::npos) << missing.err;
}

// ---- settling and importing unattended ------------------------------------------------------

class BatchImportTest : public BatchLoadTest {
protected:
    // The supplier's current invoice, with every line associated (the demo lacks FP-3005's).
    fs::path current()
    {
        store::OpenOptions o;
        o.indexFiles = {company_.companyDir / "sicdfpro.cdx"};
        auto t = store::Table::open(company_.companyDir / "sifprod.dbf", o);
        t->appendFields({{"CNPJ", demo::cnpjWithCheckDigits(demo::kCnpjFerragens)}, {"CODPXML", "FP-3005"},
                         {"CODITEM", "     3"}, {"TIPOMOV", "0001"}, {"CFOP", ""}});
        return company_.samples.at(0);
    }
    ProgramRun run(const fs::path& xml, const std::string& options)
    {
        return runProgram(drive(), "'\\SIS\\FIRMA1' XDADOS01 XITEM01 MARIA --batch --load '" + xml.string() + "' " + options);
    }
    std::unique_ptr<store::Table> table(const std::string& file, bool oem = false)
    {
        return store::Table::open(store::findFile(company_.companyDir, file), {.oem = oem});
    }
};

TEST_F(BatchImportTest, InvoiceSettledAndImportedUnattendedIsWhatTheErpReadsBack)
{
    const fs::path xml = current();
    const std::string key = xml.filename().string().substr(3, 44);
    const ProgramRun r = run(xml, "--uncheck ICMS,MOVEST --data 20/03/2012 --tipomov 5 --import");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Nota importada"), std::string::npos) << r.out;

    auto dados = table("XDADOS01.dbf");
    ASSERT_TRUE(dados->first());
    EXPECT_EQ(dados->asString("CODMOV"), "0005");
    EXPECT_EQ(dados->asString("FILIAL"), "001");
    EXPECT_EQ(dados->asString("CODFOR"), "    1");
    EXPECT_EQ(dados->asString("DTENT"), "20/03/2012");
    EXPECT_EQ(dados->asString("MOVEST"), "N");
    EXPECT_EQ(dados->asFloat("VRICMS"), 0);
    auto itens = table("XITEM01.dbf");
    int lines = 0;
    for (bool more = itens->first(); more; more = itens->next(), ++lines) {
        EXPECT_NE(itens->asString("CODITEM"), "");
        EXPECT_EQ(itens->asFloat("VRICMS"), 0);
        EXPECT_EQ(itens->asString("CSTPIS"), "50");   // the items' own CSTs (CFG_PISCOF "S")
    }
    EXPECT_EQ(lines, 3);
    auto sifprod = table("sifprod.dbf");
    ASSERT_TRUE(sifprod->locate("codpxml", {"FP-3005"}));
    EXPECT_EQ(sifprod->asString("TIPOMOV"), "0005");
    EXPECT_EQ(sifprod->asString("CFOP"), "1403");
    EXPECT_TRUE(fs::exists(company_.xmlDir / "Importadas" / (key + ".xml")));
}

TEST_F(BatchImportTest, RefusalsEndWithOneAndTheirMessage)
{
    struct Case {
        const char* what;
        int sample;
        std::string options;
        std::string message;
        bool emptied;   // cancelled: both work tables empty
    };
    const Case cases[] = {
        {"already entered", 3, "--import", "Nota Fiscal já importada!\nChave já se encontra nos lançamento!", true},
        {"a line without ERP item", 2, "--import", "Atenção: Favor associar todos os produtos", false},
        {"movement type not a number", 0, "--tipomov abc --import", "Erro: 'abc' não é um valor inteiro válido", false},
        {"branch not registered", 0, "--filial 009 --import", "Filial não Cadastrada!", false},
        {"entry date not a date", 0, "--data 31/02/2012", "Data de entrada inválida", false},
    };
    current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun r = run(company_.samples.at(size_t(c.sample)), c.options);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(rows("XDADOS01.dbf"), c.emptied ? 0 : 1);
        auto dados = table("XDADOS01.dbf");
        if (dados->first()) {
            EXPECT_EQ(dados->asString("CODMOV"), "");
        }
    }
    EXPECT_FALSE(fs::exists(company_.xmlDir / "Importadas" / (company_.samples.at(0).filename().string().substr(3, 44) + ".xml")));
}

TEST_F(BatchImportTest, AnInvoiceNotAuthorisedIsImportedOnlyWhenTheAnswerIsYes)
{
    // The current invoice with a denied protocol.
    const fs::path original = current();
    std::string xml = readFile(original);
    const std::string authorised = "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>";
    ASSERT_NE(xml.find(authorised), std::string::npos);
    xml.replace(xml.find(authorised), authorised.size(), "<cStat>110</cStat><xMotivo>Uso Denegado</xMotivo>");
    const fs::path denied = drive() / "denegada.xml";
    writeFile(denied, xml);

    ProgramRun r = run(denied, "--tipomov 5 --import --answer no");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("Situação (vermelho): NF-e não autorizada: 110 - Uso Denegado"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("110 - Uso Denegado.\nConfirma a importação?\nResposta: Não"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Importação não realizada"), std::string::npos) << r.out;
    const fs::path archived = company_.xmlDir / "Importadas" / (original.filename().string().substr(3, 44) + ".xml");
    EXPECT_FALSE(fs::exists(archived));

    r = run(denied, "--tipomov 5 --import --answer yes");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Nota importada"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(archived));
}

TEST_F(BatchImportTest, ConsumptionWithoutImportLeavesTheInvoiceLoaded)
{
    const ProgramRun r = run(current(), "--consumo");
    EXPECT_EQ(r.status, 0) << r.err;
    auto itens = table("XITEM01.dbf");
    for (bool more = itens->first(); more; more = itens->next()) EXPECT_EQ(itens->asInteger("CFOP"), 1556);
    EXPECT_EQ(rows("XDADOS01.dbf"), 1);
}

TEST_F(BatchImportTest, SettlingOptionsNeedAnUnattendedLoad)
{
    for (const std::string args : {"--batch --import", "--batch --load x.xml --uncheck IPI", "--batch --load x.xml --tipomov"}) {
        SCOPED_TRACE(args);
        const ProgramRun r = runProgram(drive(), "'\\SIS\\FIRMA1' XDADOS01 XITEM01 " + args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--import]"), std::string::npos) << r.err;   // the usage names the options
    }
}

} // namespace
} // namespace korvan::test
