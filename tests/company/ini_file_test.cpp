// INI files read and written as Windows profile files behave.
#include <gtest/gtest.h>

#include "company/ini_file.h"
#include "tests/company/company_fixture.h"

namespace korvan::test {
namespace {

using company::IniFile;

// Each test gets its own temporary folder, and `file()` and `ini()` name a file inside it,
// KORVAN.INI by default. `ini()` builds a new IniFile from the path on every call, so a test never
// reuses one object between a write and the reads after it.
class IniFileTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name = "KORVAN.INI") const { return dir_.path() / name; }
    IniFile ini(const std::string& name = "KORVAN.INI") const { return IniFile(QString::fromStdString(file(name).string())); }
    TempDir dir_;
};

struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

TEST_F(IniFileTest, ReadsWithoutRegardToCaseAndGivesEmptyForWhatIsMissing)
{
    // Written with CRLF endings, a comment line, a key and value padded with blanks, a key given
    // twice, a quoted value, an empty value and a section in mixed case. The cases below expect
    // the padding dropped, the first DUPLA to win, the quotes stripped with the blanks inside them
    // kept, and a missing key or section read as empty, like an empty value.
    writeFile(file(), "; configuracao do sistema\r\n"
                      "[AMBIENTE]\r\n"
                      "DIRXMLENT=NFE\\Importadas\r\n"
                      "  TEMPO_REDE = 30  \r\n"
                      "DUPLA=primeira\r\n"
                      "DUPLA=segunda\r\n"
                      "ASPAS=\" com brancos \"\r\n"
                      "VAZIA=\r\n"
                      "[Geral]\r\n"
                      "CadForMaiusculo=S\r\n");
    const ReadCase cases[] = {
        {"AMBIENTE", "DIRXMLENT", "NFE\\Importadas"},
        {"ambiente", "dirxmlent", "NFE\\Importadas"},
        {"AMBIENTE", "TEMPO_REDE", "30"},
        {"AMBIENTE", "DUPLA", "primeira"},
        {"AMBIENTE", "ASPAS", " com brancos "},
        {"AMBIENTE", "VAZIA", ""},
        {"GERAL", "CADFORMAIUSCULO", "S"},
        {"GERAL", "NAO_EXISTE", ""},
        {"SEM_SECAO", "DIRXMLENT", ""},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(ini().readString(c.section, c.key), QString::fromUtf8(c.expected)) << c.section << "/" << c.key;
    // The third argument is what a missing key reads as, in place of the empty string.
    EXPECT_EQ(ini().readString("GERAL", "NAO_EXISTE", "padrao"), "padrao");
    EXPECT_FALSE(ini().valueExists("GERAL", "NAO_EXISTE"));
    EXPECT_TRUE(ini().sectionExists("geral"));
}

TEST_F(IniFileTest, MissingFileReadsEmpty)
{
    // Reading a file that does not exist gives the empty value, and the read must not create the
    // file.
    EXPECT_EQ(ini("NAO_EXISTE.INI").readString("DIRETORIO", "CAMINHO"), "");
    EXPECT_FALSE(fs::exists(file("NAO_EXISTE.INI")));
}

TEST_F(IniFileTest, WriteCreatesTheFileAndReadsBack)
{
    IniFile f = ini("ImportacaoXML.ini");
    // The value is given in UTF-8. It is written through a file that does not exist yet, so the
    // write creates the file along with its section header.
    f.writeString("DIRETORIO", "CAMINHO", "C:\\Notas\\Março\\nfe 1873.xml");
    EXPECT_EQ(f.readString("diretorio", "caminho"), "C:\\Notas\\Março\\nfe 1873.xml");
    const std::string bytes = readFile(file("ImportacaoXML.ini"));
    EXPECT_NE(bytes.find("[DIRETORIO]\r\n"), std::string::npos) << bytes;
    // Windows-1252 on disk: "ç" is the single byte E7.
    EXPECT_NE(bytes.find("Mar\xE7o"), std::string::npos) << bytes;
}

TEST_F(IniFileTest, WriteReplacesTheValueInPlaceAndKeepsTheRest)
{
    writeFile(file(), "; configuracao do sistema\r\n"
                      "[AMBIENTE]\r\n"
                      "DIRXMLENT=XML\r\n"
                      "TEMPO_REDE=30\r\n"
                      "[GERAL]\r\n"
                      "CadForMaiusculo=N\r\n");
    // Section and key are matched without regard to case when writing too. The lowercase names
    // replace the existing DIRXMLENT line instead of adding one, and NOVA joins the existing GERAL
    // section.
    ini().writeString("ambiente", "dirxmlent", "NFE\\Importadas");
    ini().writeString("GERAL", "NOVA", "1");
    const std::string bytes = readFile(file());
    EXPECT_NE(bytes.find("; configuracao do sistema"), std::string::npos) << bytes;
    EXPECT_EQ(ini().readString("AMBIENTE", "DIRXMLENT"), "NFE\\Importadas");
    EXPECT_EQ(ini().readString("AMBIENTE", "TEMPO_REDE"), "30");
    EXPECT_EQ(ini().readString("GERAL", "CadForMaiusculo"), "N");
    EXPECT_EQ(ini().readString("GERAL", "NOVA"), "1");
    // One DIRXMLENT line, still before TEMPO_REDE, with the key's original spelling.
    const auto first = bytes.find("DIRXMLENT=");
    ASSERT_NE(first, std::string::npos) << bytes;
    // Searching again from just past the first match proves there is only one DIRXMLENT line.
    EXPECT_EQ(bytes.find("DIRXMLENT=", first + 1), std::string::npos) << bytes;
    EXPECT_LT(first, bytes.find("TEMPO_REDE=")) << bytes;
}

TEST_F(IniFileTest, WindowsPathsGoThroughTheDriveRoot)
{
    // With the drive root set, "C:\Sis\KORVAN.INI" resolves under the temporary folder to
    // SIS/korvan.ini even though the case differs. The root is reset at the end so later tests see
    // no mapping.
    store::setDriveRoot(dir_.path());
    fs::create_directories(dir_.path() / "SIS");
    writeFile(dir_.path() / "SIS" / "korvan.ini", "[GERAL]\r\nCadForMaiusculo=S\r\n");
    EXPECT_EQ(IniFile("C:\\Sis\\KORVAN.INI").readString("GERAL", "CadForMaiusculo"), "S");
    store::setDriveRoot({});
}

TEST_F(IniFileTest, UnwritableFileIsAnError)
{
    // The parent folder does not exist, and writeString throws instead of creating it.
    IniFile f(QString::fromStdString((dir_.path() / "nao-existe" / "x.ini").string()));
    EXPECT_THROW(f.writeString("A", "B", "C"), std::runtime_error);
}

} // namespace
} // namespace korvan::test
