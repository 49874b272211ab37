// Unattended mode: the real program run with --batch, and the lines it writes for a dialog.
#include "tests/app/data_module_fixture.h"

#include <cstdio>

#include "app/batch.h"

namespace korvan::test {
namespace {

// status stays -1 when the program did not exit normally. err and out hold everything it wrote to
// stderr and stdout.
struct ProgramRun {
    int status = -1;
    std::string err;
    std::string out;
};

// Runs ImportacaoXML with `args` (already quoted for the shell) on the drive root `drive`; `env`
// goes before the command (e.g. "env -u DISPLAY").
ProgramRun runProgram(const fs::path& drive, const std::string& args, const std::string& env = "")
{
    // The capture files sit beside the drive folder, not inside it, so entries(drive()) counts
    // only what the program itself created.
    const fs::path errFile = drive.parent_path() / (drive.filename().string() + ".stderr");
    const fs::path outFile = drive.parent_path() / (drive.filename().string() + ".stdout");
    // KORVAN_PROGRAM is spliced in as a string literal. Standard input comes from /dev/null, so
    // the program can never wait for typed input.
    const std::string cmd = env + " KORVAN_DRIVE='" + drive.string() + "' '" KORVAN_PROGRAM "' " + args + " 2>'" +
                            errFile.string() + "' >'" + outFile.string() + "' </dev/null";
    ProgramRun r;
    const int rc = std::system(cmd.c_str());
    // WIFEXITED and WEXITSTATUS decode the wait status that std::system returns. A run ended by a
    // signal yields -1.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.err = readFile(errFile);
    r.out = readFile(outFile);
    // The capture files are removed after reading, so the next run starts without them.
    fs::remove(errFile);
    fs::remove(outFile);
    return r;
}

size_t entries(const fs::path& dir)
{
    // Counts files and folders at every depth. Zero means the program left nothing on the drive.
    return size_t(std::distance(fs::recursive_directory_iterator(dir), fs::recursive_directory_iterator()));
}

class BatchRunTest : public ::testing::Test {
protected:
    fs::path drive() const { return dir_.path() / "drive"; }
    // Each test starts with an empty drive folder.
    void SetUp() override { fs::create_directories(drive()); }
    TempDir dir_;
};

TEST_F(BatchRunTest, ShortCommandLinePrintsTheMessageAndEndsWithNothingCreated)
{
    // Only the company folder and --batch are given, with no table names. The program exits with
    // 1, prints nothing on stdout and creates nothing.
    const ProgramRun r = runProgram(drive(), "'\\SIS' --batch");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Erro: Parametro da FIRMA ou das tabelas não informados! Sistema sera encerrado.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(entries(drive()), 0u);
}

TEST_F(BatchRunTest, DemoCompanyStartsWithoutMessages)
{
    demo::writeCompany({.root = drive(), .samples = false});
    // --answer yes makes every question answered with yes. The start-up then creates the e-mail
    // table and its index in the root SIS folder.
    const ProgramRun r = runProgram(drive(), "'\\SIS\\FIRMA1' XDADOS01 XITEM01 MARIA --batch --answer yes");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("Erro"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Atenção"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(drive() / "SIS" / "CADEMAIL.DBF"));
    EXPECT_TRUE(fs::exists(drive() / "SIS" / "EMAILCOD.cdx"));
}

TEST_F(BatchRunTest, UnreadableCompanyConfigurationEndsWithItsMessageAndAnErrorExit)
{
    const demo::Result company = demo::writeCompany({.root = drive(), .indexes = false, .samples = false});
    // Without DADOSSIS.DBF the company configuration cannot be read, and the run stops before the
    // e-mail table is made.
    fs::remove(company.companyDir / "DADOSSIS.DBF");
    const ProgramRun r = runProgram(drive(), "'\\SIS\\FIRMA1' XDADOS01 XITEM01 --batch");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Erro: Erro ao abrir os dados da empresa o sistema sera fechado "), std::string::npos) << r.err;
    // The message shows the company folder as a C: drive path, although the run used a temporary
    // drive root.
    EXPECT_NE(r.err.find("\nDiretorio.:C:\\SIS\\FIRMA1\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(drive() / "SIS" / "CADEMAIL.DBF"));
}

// A malformed or unknown option is reported with the usage (never taken for the company folder),
// with or without --batch, and nothing is created.
TEST_F(BatchRunTest, UnknownOrMalformedOptionsAreReportedWithTheUsage)
{
    struct Case {
        const char* args;
        const char* message;
    } const cases[] = {
        {"'\\SIS\\FIRMA1' A B --batch --answer talvez", "--answer espera yes ou no"},
        {"--help", "Opção desconhecida: --help"},
        {"'\\SIS\\FIRMA1' A B --verbose --batch", "Opção desconhecida: --verbose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The display variables are removed, so option errors are seen to be reported without a
        // display. Such errors exit with 2, not 1.
        const ProgramRun r = runProgram(drive(), c.args, "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Uso: ImportacaoXML"), std::string::npos) << r.err;
        EXPECT_EQ(entries(drive()), 0u);
    }
}

// Without a display and without --batch the program says in Portuguese how to run it.
TEST_F(BatchRunTest, WithoutADisplayTheProgramSaysHowToRunIt)
{
    demo::writeCompany({.root = drive(), .samples = false});
    const ProgramRun r = runProgram(drive(), "'\\SIS\\FIRMA1' XDADOS01 XITEM01",
                                    "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("precisa de uma tela"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--batch"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(drive() / "SIS" / "CADEMAIL.DBF")) << "nothing ran";
}

// What batch mode writes for each kind of dialog, and the answer a question gets.
TEST(BatchDialogs, QuestionsGetTheGivenAnswerAndEveryDialogIsWritten)
{
    struct Case {
        bool answerYes;
        bool confirmed;
        const char* written;
    };
    const Case cases[] = {
        {false, false, "Confirmação: Deseja realmente fechar?\nResposta: Não\nAtenção: Filial\nnão cadastrada\n"},
        {true, true, "Confirmação: Deseja realmente fechar?\nResposta: Sim\nAtenção: Filial\nnão cadastrada\n"},
    };
    for (const Case& c : cases) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        bool confirmed;
        {
            app::BatchDialogs batch(c.answerYes, out);
            confirmed = toolkit::confirmDialog("Deseja realmente fechar?");
            // The "\r\n" in the message is written as "\n", as the expected text shows.
            toolkit::messageDialogPt("Filial\r\nnão cadastrada", toolkit::DialogType::Warning);
        }
        EXPECT_EQ(confirmed, c.confirmed);
        // Rewound, because the dialogs left the position at the end of what they wrote.
        std::rewind(out);
        std::string written;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) written.append(buf, n);
        std::fclose(out);
        EXPECT_EQ(written, c.written);
    }
}

} // namespace
} // namespace korvan::test
