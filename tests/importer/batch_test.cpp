// Unattended load end to end: the program run with --batch --load on the demo company's invoices.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "importer/company_access.h"
#include "store/path.h"
#include "tools/demo/nfe_samples.h"
#include "tests/app/company_fixture.h"
#include "tests/lock_holder.h"
#include "toolkit/text.h"

// Declares the process environment that the spawn test copies, replacing KORVAN_DRIVE, for the
// program it starts directly.
extern char** environ;

namespace korvan::test {
namespace {

using korvan::test::LockHolder;

struct ProgramRun {
    // Stays -1 when the program did not exit normally, e.g. when it was killed, so tests expecting
    // a killed run check only that the status is not 0.
    int status = -1;
    std::string out, err;
};

ProgramRun runProgram(const fs::path& drive, const std::string& args, const std::string& env = {})
{
    const fs::path outFile = drive.parent_path() / "stdout", errFile = drive.parent_path() / "stderr";
    // env goes first so callers can prefix the command with "env -u ..." or VAR=value assignments.
    // Paths are single-quoted, so none may contain a quote. stdin comes from /dev/null, so nothing
    // can wait on a typed answer.
    const std::string cmd = env + " KORVAN_DRIVE='" + drive.string() + "' '" KORVAN_PROGRAM "' " + args + " >'" + outFile.string() +
                            "' 2>'" + errFile.string() + "' </dev/null";
    ProgramRun r;
    const int rc = std::system(cmd.c_str());
    // WIFEXITED is false for a run ended by a signal, which maps to -1.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    // stdout and stderr go to the same two files beside the drive on every call, so each result
    // holds only this run's output.
    r.out = readFile(outFile);
    r.err = readFile(errFile);
    return r;
}

class BatchLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(drive());
        // Writes the demo company under the fresh drive; company_ gives its folders and sample
        // invoices to every test.
        company_ = demo::writeCompany({.root = drive()});
    }
    fs::path drive() const { return dir_.path() / "drive"; }
    ProgramRun load(const fs::path& xml, const std::string& answer)
    {
        // The positional arguments are the company path, the header and item work tables and the
        // user; --answer replies to whatever question the load asks.
        return runProgram(drive(), "'\\SIS\\FIRMA1' XDADOS01 XITEM01 MARIA --batch --load '" + xml.string() + "' --answer " + answer);
    }
    // Rows of a table of the company folder, read after the program ended.
    int rows(const std::string& file)
    {
        auto t = store::Table::open(store::findFile(company_.companyDir, file), {});
        int n = 0;
        // first() is false on an empty table, so an empty table counts 0.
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
        // 21 is the length of "Itens (XITEM01.dbf): " (6 + 13 + 2), so atoi reads the item count
        // printed right after it.
        const int printed = std::atoi(r.out.c_str() + at + 21);
        EXPECT_GT(printed, 0);
        // Loaded and printed, not imported: nothing is handed over to the ERP.
        EXPECT_EQ(rows("XITEM01.dbf"), 0);
        EXPECT_EQ(rows("XDADOS01.dbf"), 0);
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
    // The batch mode writes each question and the answer it gave to stderr.
    EXPECT_NE(r.err.find("Deseja cadastrar automaticamente o fornecedor?\nResposta: Não"), std::string::npos) << r.err;
    EXPECT_EQ(rows("FORNECED.dbf"), before);

    r = load(simples, "yes");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Fornecedor cadastrado: código "), std::string::npos) << r.out;
    EXPECT_EQ(rows("FORNECED.dbf"), before + 1);
    // The user stamp of the data module is written with the row, and the state code of the
    // issuer's state in SIESTEST, converted as the supplier panel converts the one picked.
    auto t = store::Table::open(store::findFile(company_.companyDir, "FORNECED.dbf"), {.oem = true});
    // The row just appended by the "yes" run is the last one.
    t->last();
    EXPECT_NE(t->asString("USUARIO").find("MAR"), std::string::npos);
    const std::string uf = t->asString("ESTADO_FOR");
    auto estados = store::Table::open(store::findFile(company_.companyDir, "siestest.dbf"), {});
    ASSERT_TRUE(estados->locate("UF_EST", {uf})) << uf;
    // CODIGO_EST goes through stoi, which drops leading zeros and spaces, and is then
    // right-aligned to width 3: "031" or "31" both give " 31".
    EXPECT_EQ(t->asString("COD_EST"), toolkit::rightAlign(std::to_string(std::stoi(estados->asString("CODIGO_EST"))), 3));
    EXPECT_NE(t->asString("COD_EST"), "");
}

TEST_F(BatchLoadTest, AFailedLoadEndsWithOneAndItsMessage)
{
    // Truncated XML with open elements, which the loader must refuse.
    writeFile(drive() / "ruim.xml", "<?xml version=\"1.0\"?><NFe><infNFe><ide>");
    const ProgramRun r = load(drive() / "ruim.xml", "yes");
    EXPECT_EQ(r.status, 1);
    // The expected text has two spaces after "Erro:" and one before the newline.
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
        // Writing through the opened index keeps it in step with the table, so the program finds
        // the new association for FP-3005 by index.
        t->appendFields({{"CNPJ", demo::cnpjWithCheckDigits(demo::kCnpjFerragens)}, {"CODPXML", "FP-3005"},
                         {"CODITEM", "     3"}, {"TIPOMOV", "0001"}, {"CFOP", ""}});
        // Sample 0 is the invoice whose lines are now all associated; each call appends the row
        // again.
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
    // The 44 characters from offset 3 of the sample's file name are its key, which names the
    // archived copy.
    const std::string key = xml.filename().string().substr(3, 44);
    // --uncheck ICMS,MOVEST must show as MOVEST "N" and zero ICMS below, and --tipomov 5 as the
    // zero-padded code "0005".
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
    // The import updates the association row inserted with an empty CFOP: it takes the movement
    // type given and a CFOP.
    EXPECT_EQ(sifprod->asString("TIPOMOV"), "0005");
    EXPECT_EQ(sifprod->asString("CFOP"), "1403");
    // A completed import archives the XML under its key; later tests rely on this archive to
    // detect a repeated import.
    EXPECT_TRUE(fs::exists(company_.xmlDir / "Importadas" / (key + ".xml")));
}

// No display and no Qt platform, or a platform that does not exist (which a GUI application would
// abort on): the unattended mode starts none, and the invoice still reaches the ERP.
class HeadlessRunTest : public BatchImportTest {
protected:
    void importsWith(const std::string& env)
    {
        const ProgramRun r = runProgram(drive(),
                                        "'\\SIS\\FIRMA1' XDADOS01 XITEM01 MARIA --batch --load '" + current().string() +
                                            "' --tipomov 5 --import",
                                        env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Nota importada"), std::string::npos) << r.out;
        // Any message about the Qt platform on stderr would show that the unattended mode tried to
        // start one.
        EXPECT_EQ(r.err.find("platform"), std::string::npos) << r.err;
        auto dados = table("XDADOS01.dbf");
        ASSERT_TRUE(dados->first());
        EXPECT_EQ(dados->asString("CODMOV"), "0005");
        EXPECT_EQ(dados->asString("FILIAL"), "001");
        // Three item rows, as in the attended import of the same invoice.
        EXPECT_EQ(rows("XITEM01.dbf"), 3);
    }
};

TEST_F(HeadlessRunTest, WithoutDisplayOrQtPlatform) { importsWith("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"); }

TEST_F(HeadlessRunTest, WithAQtPlatformThatDoesNotExist)
{
    importsWith("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=nenhuma");
}

TEST_F(BatchImportTest, RefusalsEndWithOneAndTheirMessage)
{
    struct Case {
        const char* what;
        int sample;
        std::string options;
        std::string message;
        bool cancelled;   // the ERP has it already
    };
    const Case cases[] = {
        {"already entered", 3, "--import", "Nota Fiscal já importada!\nChave já se encontra nos lançamento!", true},
        {"a line without ERP item", 2, "--import", "Atenção: Favor associar todos os produtos", false},
        {"movement type not a number", 0, "--tipomov abc --import", "Erro: 'abc' não é um valor inteiro válido", false},
        {"branch not registered", 0, "--filial 009 --import", "Filial não Cadastrada!", false},
        {"entry date not a date", 0, "--data 31/02/2012", "Data de entrada inválida", false},
    };
    // Associates sample 0's lines once, so only sample 2 still has a line without an ERP item.
    current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun r = run(company_.samples.at(size_t(c.sample)), c.options);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Refused or cancelled, nothing is handed over: both work tables empty.
        EXPECT_EQ(rows("XDADOS01.dbf"), 0);
        EXPECT_EQ(rows("XITEM01.dbf"), 0);
    }
    // Every case for sample 0 was refused, so its XML must never have been archived.
    EXPECT_FALSE(fs::exists(company_.xmlDir / "Importadas" / (company_.samples.at(0).filename().string().substr(3, 44) + ".xml")));
}

TEST_F(BatchImportTest, AnInvoiceNotAuthorisedIsImportedOnlyWhenTheAnswerIsYes)
{
    // The current invoice with a denied protocol.
    const fs::path original = current();
    std::string xml = readFile(original);
    const std::string authorised = "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>";
    ASSERT_NE(xml.find(authorised), std::string::npos);
    // Replaces the first authorised protocol with a denied one and keeps the rest of the document;
    // the signature check is not at issue here.
    xml.replace(xml.find(authorised), authorised.size(), "<cStat>110</cStat><xMotivo>Uso Denegado</xMotivo>");
    const fs::path denied = drive() / "denegada.xml";
    writeFile(denied, xml);

    ProgramRun r = run(denied, "--tipomov 5 --import --answer no");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("Situação (vermelho): NF-e não autorizada: 110 - Uso Denegado"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("110 - Uso Denegado.\nConfirma a importação?\nResposta: Não"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Importação não realizada"), std::string::npos) << r.out;
    // The archive is named by the original file's key, the same key the denied copy carries.
    const fs::path archived = company_.xmlDir / "Importadas" / (original.filename().string().substr(3, 44) + ".xml");
    EXPECT_FALSE(fs::exists(archived));

    r = run(denied, "--tipomov 5 --import --answer yes");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Nota importada"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(archived));
}

// An invoice imported before and not yet entered by the ERP (its XML archived under its key):
// unattended, the question is answered No, whatever --answer says, unless --reimport is given.
TEST_F(BatchImportTest, AnArchivedKeyIsImportedAgainOnlyWithReimport)
{
    const fs::path xml = current();
    const fs::path archived = company_.xmlDir / "Importadas" / (xml.filename().string().substr(3, 44) + ".xml");
    // The first import archives the XML, and no question about an earlier import is asked.
    ProgramRun r = run(xml, "--tipomov 5 --import");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(archived));
    EXPECT_EQ(r.err.find("Esta nota já foi importada antes"), std::string::npos) << r.err;

    // --answer yes does not answer this question: the run stops with status 1 and hands nothing
    // over.
    r = run(xml, "--tipomov 5 --import --answer yes");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Confirmação: Esta nota já foi importada antes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(archived.filename().string() + ", de "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Importar a nota novamente?\nResposta: Não"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Importação não realizada"), std::string::npos) << r.out;
    EXPECT_EQ(rows("XDADOS01.dbf"), 0);
    EXPECT_EQ(rows("XITEM01.dbf"), 0);

    // Only --reimport turns the answer to Yes, and the work header then holds exactly one row.
    r = run(xml, "--tipomov 5 --import --reimport");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Importar a nota novamente?\nResposta: Sim"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Nota importada"), std::string::npos) << r.out;
    EXPECT_EQ(rows("XDADOS01.dbf"), 1);
}

TEST_F(BatchImportTest, SettlingWithoutImportPrintsTheInvoiceAndHandsNothingOver)
{
    // --consumo settles the lines without --import; the line printed with 1556 is the settled
    // result, and nothing reaches the work tables.
    const ProgramRun r = run(current(), "--consumo");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("| 1556 "), std::string::npos) << r.out;   // the lines as settled
    EXPECT_EQ(rows("XDADOS01.dbf"), 0);
    EXPECT_EQ(rows("XITEM01.dbf"), 0);
}

// ---- what the ERP finds after a killed run, a second run, a lock held elsewhere --------------

// The record count in a DBF header, read without opening the table (a program may hold it).
uint32_t headerCount(const fs::path& dbf)
{
    // Bytes 4 to 7 of a DBF header hold the record count as a little-endian 32-bit number; reading
    // the file raw avoids opening a table another process holds. A file shorter than 8 bytes
    // counts 0.
    const std::string bytes = readFile(dbf).substr(0, 8);
    if (bytes.size() < 8) return 0;
    auto b = [&](int i) { return uint32_t(uint8_t(bytes[size_t(i)])); };
    // Example: bytes 03 00 00 00 give 3; bytes 00 01 00 00 give 256.
    return b(4) | b(5) << 8 | b(6) << 16 | b(7) << 24;
}

class HandOverRunTest : public BatchImportTest {
protected:
    uint32_t onDisk(const std::string& file) { return headerCount(store::findFile(company_.companyDir, file)); }
    fs::path archived() const
    {
        return company_.xmlDir / "Importadas" / (company_.samples.at(0).filename().string().substr(3, 44) + ".xml");
    }
    void setIni(const std::string& line)
    {
        // The line is appended at the end of the file, so it falls into GERAL only because that is
        // the last section; lines end with CR LF.
        const fs::path ini = company_.systemDir / "KORVAN.INI";
        writeFile(ini, readFile(ini) + line + "\r\n");   // GERAL is the file's last section
    }
};

TEST_F(HandOverRunTest, ASecondRunWithTheSameTablesIsRefusedBeforeItTouchesThem)
{
    const fs::path xml = current();
    // The first run: the import window with the invoice loaded, waiting for the user.
    const std::string driveEnv = "KORVAN_DRIVE=" + drive().string();
    std::vector<std::string> env = {driveEnv};
    // Copies the environment while replacing KORVAN_DRIVE, so the spawned program sees the test's
    // drive and everything else unchanged.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 13) != "KORVAN_DRIVE=") env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // No --batch, so this run opens the import window and waits for its user.
    std::vector<std::string> args = {KORVAN_PROGRAM, "\\SIS\\FIRMA1", "XDADOS01", "XITEM01", "MARIA", "--load", xml.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t first = 0;
    // posix_spawn takes the path as given without a PATH search, and the run is asynchronous, so
    // the test can act while it waits.
    ASSERT_EQ(posix_spawn(&first, KORVAN_PROGRAM, nullptr, nullptr, argv.data(), envp.data()), 0);
    // The first run is ended by this test (the window would wait for its user forever).
    struct Kill {
        pid_t pid;
        void now()
        {
            if (pid <= 0) return;
            int status = 0;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = 0;
        }
        ~Kill() { now(); }
    } killFirst{first};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 50 ms, for up to 60 seconds, until the item table exists and its header counts
    // the invoice's 3 lines, meaning the first run has loaded them.
    while (std::chrono::steady_clock::now() < deadline &&
           (!fs::exists(store::findFile(company_.companyDir, "XITEM01.DBF")) || onDisk("XITEM01.DBF") < 3))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(onDisk("XITEM01.DBF"), 3u);
    const fs::path itemFile = store::findFile(company_.companyDir, "XITEM01.DBF");
    // The write time is compared after the second run to show that the item table was not
    // rewritten.
    const auto inode = fs::last_write_time(itemFile);

    // The second run with the same names: refused, the first run's tables untouched.
    const ProgramRun second = run(company_.samples.at(1), "--tipomov 5 --import");
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("As tabelas de importação XDADOS01 e XITEM01 estão em uso por outro processo"), std::string::npos)
        << second.err;
    EXPECT_EQ(second.out.find("Nota importada"), std::string::npos);
    EXPECT_EQ(onDisk("XITEM01.DBF"), 3u);
    EXPECT_EQ(fs::last_write_time(itemFile), inode);
    EXPECT_FALSE(fs::exists(company_.xmlDir / "Importadas" / (company_.samples.at(1).filename().string().substr(3, 44) + ".xml")));

    // The first run killed while the user works: nothing the ERP would take for an invoice.
    killFirst.now();
    // Killed while waiting, the first run leaves the header table with 0 records, so the ERP sees
    // no invoice.
    EXPECT_EQ(onDisk("XDADOS01.DBF"), 0u);
    // Then the next run goes through.
    const ProgramRun next = run(xml, "--tipomov 5 --import");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(onDisk("XDADOS01.DBF"), 1u);
}

TEST_F(HandOverRunTest, ATableHeldByAnotherProgramIsNotReplaced)
{
    const fs::path xml = current();
    ASSERT_EQ(run(xml, "--tipomov 5 --import").status, 0);
    const fs::path header = store::findFile(company_.companyDir, "XDADOS01.DBF");
    const std::string before = readFile(header);
    ASSERT_EQ(onDisk("XDADOS01.DBF"), 1u);
    {
        // The ERP reading the invoice handed over, say.
        LockHolder erp = LockHolder::whole(header);
        ASSERT_TRUE(erp.held());
        const ProgramRun r = run(xml, "--tipomov 5 --import");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("em uso por outro processo"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(header), before);
    }
}

TEST_F(HandOverRunTest, ALockHeldElsewhereEndsInAMessageAndNothingHandedOver)
{
    // Sets the lock wait in GERAL; the run below must end within 20 seconds with a message naming
    // FORNECED.
    setIni("EsperaBloqueio=0,3");
    fs::path simples;
    for (const fs::path& x : company_.samples)
        if (x.filename().string().rfind("31", 0) == 0) simples = x;   // the new supplier's invoice
    ASSERT_FALSE(simples.empty());
    const fs::path forneced = store::findFile(company_.companyDir, "FORNECED.dbf");
    // Bit 0 of header byte 28 decides which byte range is locked, so the lock falls where the
    // program tries to take FORNECED's lock.
    const bool structural = readFile(forneced).at(28) & 1;
    LockHolder other = LockHolder::range(forneced, structural ? 0x7FFFFFFE : 0x40000000, 1);
    ASSERT_TRUE(other.held());
    const auto start = std::chrono::steady_clock::now();
    // The new supplier's invoice with "yes" needs a FORNECED write, which the lock held above
    // blocks.
    const ProgramRun r = run(simples, "--tipomov 5 --import --answer yes");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("FORNECED"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bloquead"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Nota importada"), std::string::npos) << r.out;
    EXPECT_EQ(onDisk("XDADOS01.dbf"), 0u);
}

TEST_F(HandOverRunTest, AKilledRunLeavesNothingTheErpTakesForAnInvoice)
{
    const fs::path xml = current();
    const std::string import = "--tipomov 5 --import";
    // Killed at each stage of the load and of the hand-over.
    for (const char* stage : {"carga:cabecalho", "carga:itens", "carga:totais", "importacao:sifprod",
                              "importacao:arquivo", "importacao:itens", "importacao:cabecalho"}) {
        SCOPED_TRACE(stage);
        const ProgramRun k = runProgram(drive(), "'\\SIS\\FIRMA1' XDADOS01 XITEM01 MARIA --batch --load '" + xml.string() +
                                                     "' " + import, std::string("KORVAN_FAULT_KILL_STAGE=") + stage);
        EXPECT_NE(k.status, 0);
        EXPECT_EQ(k.out.find("Nota importada"), std::string::npos);
        EXPECT_EQ(onDisk("XDADOS01.dbf"), 0u);
        fs::remove(archived());
    }
    // Killed at the nth write of table or index data, n growing until a run gets through.
    bool completed = false;
    int killed = 0;
    // n grows by 1 + n/6: 1 to 6 step by one, then 6, 8, 10, 12, 15, 18 and so on, about 7/6 per
    // step. Writes are covered densely at first and large counts are still reached in few runs;
    // the loop stops at the first run that completes.
    for (int n = 1; n < 100000 && !completed; n += 1 + n / 6) {
        SCOPED_TRACE("write " + std::to_string(n));
        fs::remove(archived());
        const ProgramRun k = runProgram(drive(), "'\\SIS\\FIRMA1' XDADOS01 XITEM01 MARIA --batch --load '" + xml.string() +
                                                     "' " + import, "KORVAN_FAULT_KILL_AT_WRITE=" + std::to_string(n));
        completed = k.status == 0;
        if (completed) {
            EXPECT_NE(k.out.find("Nota importada"), std::string::npos) << k.out;
            EXPECT_EQ(onDisk("XDADOS01.dbf"), 1u);
        } else {
            ++killed;
            EXPECT_EQ(onDisk("XDADOS01.dbf"), 0u) << k.err;
        }
    }
    EXPECT_TRUE(completed);
    // More than 12 killed runs show that the kill points spread over many writes before the import
    // completes.
    EXPECT_GT(killed, 12);
    // The next run after a kill starts from new tables and hands the invoice over.
    fs::remove(archived());
    // A run killed after a write, followed by a clean run, shows that the next run starts from new
    // tables rather than from the killed run's leftovers.
    ASSERT_EQ(runProgram(drive(), "'\\SIS\\FIRMA1' XDADOS01 XITEM01 MARIA --batch --load '" + xml.string() + "' " + import,
                         "KORVAN_FAULT_KILL_STAGE=importacao:arquivo")
                  .status != 0,
              true);
    const ProgramRun ok = run(xml, import);
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(onDisk("XDADOS01.dbf"), 1u);
    EXPECT_EQ(rows("XITEM01.dbf"), 3);
}

TEST_F(BatchImportTest, SettlingOptionsNeedAnUnattendedLoad)
{
    // Each argument set lacks a usable unattended load (no --load, or --tipomov without a value);
    // the program must end with status 2 and print a usage that lists the options.
    for (const std::string args : {"--batch --import", "--batch --load x.xml --uncheck IPI", "--batch --load x.xml --tipomov"}) {
        SCOPED_TRACE(args);
        const ProgramRun r = runProgram(drive(), "'\\SIS\\FIRMA1' XDADOS01 XITEM01 " + args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--import]"), std::string::npos) << r.err;   // the usage names the options
    }
}

} // namespace
} // namespace korvan::test
