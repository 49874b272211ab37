// The work tables: XDADOS and XITEM re-created empty under the names the ERP gives, with their own
// index files, field by field as the ERP reads them; SIFPROD created with its index when missing.
#include <gtest/gtest.h>

#include "importer/window/dialog_messages.h"
#include "importer/layouts.h"
#include "loader_support.h"
#include "store/error.h"
#include "store/index.h"
#include "tests/lock_holder.h"
#include <cstdio>
#include <sys/wait.h>

namespace korvan::test {
namespace {

using importer::FieldSpec;

class WorkTablesTest : public LoaderTest {};

// Runs a shell command; its exit status, and its standard output into `out`.
int run(const std::string& cmd, std::string* out = nullptr)
{
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return -1;
    std::string s;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    const int rc = pclose(f);
    if (out) *out = s;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void expectLayout(const store::Table& t, std::span<const FieldSpec> layout, int filialWidth)
{
    ASSERT_EQ(t.fieldCount(), int(layout.size()));
    for (int i = 0; i < t.fieldCount(); ++i) {
        const FieldSpec& f = layout[size_t(i)];
        SCOPED_TRACE(f.name);
        EXPECT_EQ(t.field(i).name, store::upperAscii(f.name));
        EXPECT_EQ(t.field(i).type, f.type);
        EXPECT_EQ(t.field(i).width, f.width == 0 ? filialWidth : f.width);
        EXPECT_EQ(t.field(i).decimals, f.decimals);
    }
}

TEST_F(WorkTablesTest, LayoutsFieldByFieldWithTheirIndexFiles)
{
    work->openForLoad();
    expectLayout(work->dados(), importer::xdadosLayout(), 3);   // the demo's MASC_FIL is 999
    expectLayout(work->itens(), importer::xitemLayout(), 0);
    EXPECT_EQ(work->dados().fieldIndex("FILIAL"), 68);
    EXPECT_EQ(work->dados().fieldIndex("INFCOMP"), 51);
    EXPECT_EQ(work->dados().field(51).width, 500);

    // Each table with its own index file "x" + name, one tag of that name (XDADOS as the ERP opens
    // it once the run let it go).
    work->close();
    auto xdados = store::Table::open(companyDir() / "XDADOS01.DBF", {.indexFiles = {companyDir() / "xXDADOS01.cdx"}});
    auto xitem = store::Table::open(companyDir() / "XITEM01.DBF", {.indexFiles = {companyDir() / "xXITEM01.cdx"}});
    expectLayout(*xdados, importer::xdadosLayout(), 3);
    const struct {
        store::Table& table;
        const char* file;
        const char* tag;
        const char* key;
    } indexes[] = {{*xdados, "xXDADOS01.cdx", "XXDADOS01", "chave"}, {*xitem, "xXITEM01.cdx", "XXITEM01", "coditem"}};
    for (const auto& ix : indexes) {
        ASSERT_TRUE(fs::exists(companyDir() / ix.file)) << ix.file;
        ASSERT_EQ(ix.table.indexFiles().size(), 1u);
        const auto tags = ix.table.indexFiles()[0]->tags();
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags[0].name, ix.tag);
        EXPECT_TRUE(store::equalsNoCase(tags[0].keyExpr, ix.key));
    }
    EXPECT_TRUE(fs::exists(companyDir() / "XDADOS01.DBF"));
    EXPECT_TRUE(fs::exists(companyDir() / "XITEM01.DBF"));
}

TEST_F(WorkTablesTest, FilialTakesTheWidthOfTheBranchMask)
{
    setDadosSis("MASC_FIL", "999999");
    work->CriaTabelaTempDados();
    work->openForLoad();
    EXPECT_EQ(work->dados().field(68).width, 6);
    // A blank mask gives the mask column's own width (6 in the demo): a field of width 0 is not a
    // valid table, and a narrower one would cut the branch code.
    setDadosSis("MASC_FIL", "");
    work->close();
    work->CriaTabelaTempDados();
    work->openForLoad();
    EXPECT_EQ(work->dados().field(68).width, 6);
    work->dados().append();
    work->dados().setString("FILIAL", "001");
    work->dados().post();
    EXPECT_EQ(work->dados().asString("FILIAL"), "001");
}

TEST_F(WorkTablesTest, ASecondRunWithTheSameNamesIsRefusedBeforeItTouchesTheTables)
{
    ASSERT_EQ(load(Nfe{}), "");
    const auto before = fs::last_write_time(companyDir() / "XITEM01.DBF");
    // Another run of the program (another object holds the side files as another process would:
    // flock locks belong to the open file, not to the process).
    importer::WorkTables second(*company, "XDADOS01", "XITEM01");
    try {
        second.CriaTabelaTempProd();
        ADD_FAILURE() << "the second run re-created the tables";
    } catch (const store::LockError& e) {
        EXPECT_EQ(std::string(e.what()), "As tabelas de importação XDADOS01 e XITEM01 estão em uso por outro processo "
                                         "(outra importação desta empresa em andamento). Termine a outra importação "
                                         "antes de começar esta.");
    }
    EXPECT_EQ(fs::last_write_time(companyDir() / "XITEM01.DBF"), before);
    EXPECT_EQ(itemCount(), 1);

    // Another program holding the table itself (not knowing the side files) is respected too.
    work.reset();
    loader.reset();
    {
        LockHolder other = LockHolder::whole(companyDir() / "XITEM01.DBF");
        ASSERT_TRUE(other.held());
        importer::WorkTables third(*company, "XDADOS01", "XITEM01");
        EXPECT_THROW(third.CriaTabelaTempProd(), store::LockError);
        EXPECT_FALSE(third.reservada());
    }
    // Once the first run has ended, the next one starts.
    importer::WorkTables next(*company, "XDADOS01", "XITEM01");
    next.CriaTabelaTempProd();
    EXPECT_TRUE(next.reservada());
}

TEST_F(WorkTablesTest, LeftoversOfAnEarlierRunAreReplacedByEmptyTables)
{
    ASSERT_EQ(load(Nfe{}), "");
    ASSERT_EQ(itemCount(), 1);
    work->close();
    // Only the table file left, in another letter case; then only the index file.
    fs::remove(companyDir() / "xXITEM01.cdx");
    fs::rename(companyDir() / "XITEM01.DBF", companyDir() / "XITEM01.dbf");
    fs::remove(companyDir() / "XDADOS01.DBF");
    work->CriaTabelaTempProd();
    work->CriaTabelaTempDados();
    EXPECT_TRUE(dialogs_.shown().empty() || dialogs_.last()->type() != toolkit::DialogType::Error);
    work->openForLoad();
    EXPECT_EQ(work->itens().recordCount(), 0u);
    EXPECT_EQ(work->dados().recordCount(), 0u);
    EXPECT_TRUE(fs::exists(companyDir() / "xXITEM01.cdx"));
    EXPECT_TRUE(fs::exists(companyDir() / "xXDADOS01.cdx"));
}

TEST_F(WorkTablesTest, MissingCompanyFolderIsReportedWithTheErpText)
{
    company::Company firma9(company::systemClock(), QStringLiteral("C:"));
    firma9.setCompanyDirectory(QStringLiteral("C:\\SIS\\FIRMA9"));
    importer::CompanyAccess elsewhere(firma9, &window::DialogMessages::instance());
    importer::WorkTables other(elsewhere, "XDADOS01", "XITEM01");
    other.CriaTabelaTempProd();
    ASSERT_NE(dialogs_.last(), nullptr);
    EXPECT_EQ(dialogs_.last()->text(), "Erro na criação do arquivo XITEM01 !!");
}

TEST_F(WorkTablesTest, SifprodIsCreatedWithItsIndexWhenMissing)
{
    fs::remove(store::findFile(companyDir(), "sifprod.dbf"));
    fs::remove(store::findFile(companyDir(), "sicdfpro.cdx"));
    work->CriaTabelaSIFPROD();
    auto t = company->openTable(importer::CompanyTable::Sifprod);
    expectLayout(*t, importer::sifprodLayout(), 0);
    ASSERT_EQ(t->indexFiles().size(), 1u);
    EXPECT_EQ(t->indexFiles()[0]->tags().at(0).name, "SICDFPRO");
    EXPECT_TRUE(store::equalsNoCase(t->indexFiles()[0]->tags().at(0).keyExpr, "cnpj+codpxml"));
    t.reset();

    // Only the index missing: the table keeps its rows and gets the index.
    addAssociation(kIssuerCnpj, "A1", "     7", "");
    fs::remove(store::findFile(companyDir(), "sicdfpro.cdx"));
    work->CriaTabelaSIFPROD();
    t = company->openTable(importer::CompanyTable::Sifprod);
    EXPECT_EQ(t->recordCount(), 1u);
    EXPECT_TRUE(t->seek("SICDFPRO", std::string(kIssuerCnpj) + "A1", true));
}

// The ERP's other engines read the work tables as written (python3-dbfread, independent of ours).
TEST_F(WorkTablesTest, IndependentReaderSeesTheLoadedRows)
{
    if (run("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) GTEST_SKIP() << "python3-dbfread not installed";
    ASSERT_EQ(load(Nfe{}), "");
    work->entrega();   // the hand-over: the header row reaches XDADOS
    work->close();
    const std::string script =
        "import dbfread\n"
        "for name in ('XDADOS01', 'XITEM01'):\n"
        "    t = dbfread.DBF('" + companyDir().string() + "/' + name + '.DBF', encoding='cp1252', char_decode_errors='strict')\n"
        "    print(name, len(t.fields), sum(f.length for f in t.fields))\n"
        "    for r in t:\n"
        "        print(r.get('NOMEE', r.get('CODPXML')), r.get('VRTOTNOTA', r.get('VRTOTAL')), r.get('DTEMI', r.get('CFOP')))\n";
    writeFile(root() / "read.py", script);
    std::string out;
    ASSERT_EQ(run("/usr/bin/python3 " + (root() / "read.py").string() + " 2>&1", &out), 0) << out;
    int headerWidth = 0, itemWidth = 0;
    for (const auto& f : importer::xdadosLayout()) headerWidth += f.width == 0 ? 3 : f.width;
    for (const auto& f : importer::xitemLayout()) itemWidth += f.width;
    EXPECT_EQ(out, "XDADOS01 69 " + std::to_string(headerWidth) + "\nFerragens São João Ltda 118.0 2012-03-05\n"
                   "XITEM01 54 " + std::to_string(itemWidth) + "\nA1 100.0 1102\n");
}

} // namespace
} // namespace korvan::test
