// The company's tables reached by logical name: the file in its folder, the index files kept with
// it, the code page its text is stored in, and the work tables named for the run.
#include "tests/company/company_fixture.h"

#include "company/company.h"
#include "store/cdx.h"
#include "store/error.h"
#include "store/path.h"
#include "store/table.h"

namespace korvan::test {
namespace {

using CompanyTablesTest = DemoCompanyTest;

struct OpenCase {
    const char* name;
    fs::path file;              // relative to the drive root
    const char* sqlName;        // how a statement names it
    size_t indexFiles;
    const char* textField;      // a C field to write accented text into
    char cedilla;               // how "ç" is stored: CP850 0x87, Windows-1252 0xE7
};

// Text written through a table opened by name is stored in the list's code page (checked on the
// raw bytes) and reads back as written, through the table and through the shared query; the
// table's index files are the list's.
TEST_F(CompanyTablesTest, TablesOpenByNameInTheirFolderWithIndexesAndCodePage)
{
    const OpenCase cases[] = {
        {"ITEM", "SIS/FIRMA1/ITEM.dbf", "item", 3, "DESCRICAO", '\x87'},
        {"forneced", "SIS/FIRMA1/FORNECED.dbf", "FORNECED", 4, "NOME_FOR", '\x87'},
        {"SIFPROD", "SIS/FIRMA1/sifprod.dbf", "sifprod", 1, "CODPXML", '\xE7'},
        {"DADOSSIS", "SIS/FIRMA1/DADOSSIS.DBF", "dadossis", 0, "RAZAO", '\xE7'},
        {"TIPOMOV", "SIS/FIRMA1/TIPOMOV.DBF", "tipomov", 0, "DESC_TM", '\x87'},
        {"SICEP", "SIS/SICEP.DBF", "C:\\SIS\\SICEP", 0, "NOMUNICIPI", '\x87'},
    };
    const std::string text = "Dobradiça de aço";
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto t = company.open(c.name);
            EXPECT_EQ(t->path(), root() / c.file);
            EXPECT_EQ(t->indexFiles().size(), c.indexFiles);
            EXPECT_EQ(t->schema().codePageMark, store::languageByte(company::Company::table(c.name).codePage()))
                << "the demo writes the list's language byte";
            t->append();
            t->setString(c.textField, text);
            t->post();
            for (const auto& ix : t->indexFiles()) {
                SCOPED_TRACE(ix->path().string());
                EXPECT_TRUE(ix->maintainable());
            }
        }
        const std::string raw = readFile(root() / c.file);
        EXPECT_NE(raw.find(std::string("Dobradi") + c.cedilla + "a de a" + c.cedilla + "o"), std::string::npos);
        auto again = company.open(c.name);
        ASSERT_TRUE(again->last());
        EXPECT_EQ(again->asString(c.textField), text);

        company.query.close();
        company.query.setText(std::string("select ") + c.textField + " from " + c.sqlName + " where " + c.textField + " = ?");
        company.query.bindText(1, text);
        company.query.open();
        ASSERT_EQ(company.query.recordCount(), 1);
        EXPECT_EQ(company.query.asString(c.textField), text);
    }
}

// The association index is the program's: opened with its table when present, left out (not an
// error) while it is missing, and kept exact once made.
TEST_F(CompanyTablesTest, AssociationIndexIsOpenedWhenItExists)
{
    const fs::path index = root() / "SIS/FIRMA1/sicdfpro.cdx";
    fs::remove(index);
    EXPECT_EQ(company.open("SIFPROD")->indexFiles().size(), 0u);

    company::Company::ensureIndex(company.companyDirectory() + "\\", "sifprod", "sicdfpro", "cnpj+codpxml");
    ASSERT_TRUE(fs::exists(index));
    auto t = company.open("SIFPROD");
    ASSERT_EQ(t->indexFiles().size(), 1u);
    t->append();
    t->setString("CNPJ", "11222333000181");
    t->setString("CODPXML", "NOVO-1");
    t->post();
    ASSERT_TRUE(t->seek("sicdfpro", "11222333000181NOVO-1", /*prefix*/ true));
    EXPECT_EQ(t->asString("CODPXML"), "NOVO-1");
}

// An index file of the list left without its tag (a rebuild killed by an older program, a file
// recreated empty) is reported when the table opens, which then writes nothing; the others stay.
TEST_F(CompanyTablesTest, AnIndexFileWithoutItsTagOpensTheTableReadOnlyAndSaysSo)
{
    {
        auto t = company.open("ITEM");
        ASSERT_EQ(t->indexFiles().size(), 3u);
        EXPECT_TRUE(t->warnings().empty());
    }
    const std::string file = company::Company::table("ITEM").indexes.front().file;
    const fs::path index = store::findFile(root() / "SIS/FIRMA1", file + ".cdx");
    store::CdxFile::create(index, false);   // the same file, no tags
    auto t = company.open("ITEM");
    EXPECT_TRUE(t->readOnly());
    ASSERT_EQ(t->warnings().size(), 1u);
    EXPECT_NE(t->warnings().front().find("sem a tag " + store::upperAscii(file)), std::string::npos)
        << t->warnings().front();
    EXPECT_THROW(t->append(), store::StoreError);
}

// The work tables carry the names of the run: XITEM is the file of parameter 3 with index file
// "x" + that name, in Windows-1252 for the table and for the shared query even when the header
// names no code page.
TEST_F(CompanyTablesTest, WorkTablesTakeTheNamesOfTheRun)
{
    company.setWorkTables(QStringLiteral("XDADOS07"), QStringLiteral("XITEM07"));
    const fs::path dir = root() / "SIS/FIRMA1";
    store::TableBuilder builder(dir / "XITEM07.DBF");
    builder.addField("CODITEM", 'C', 14);
    builder.addField("DESC_ITEM", 'C', 40);
    ASSERT_TRUE(builder.execute());
    {
        std::fstream f(dir / "XITEM07.DBF", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(29);
        f.put('\0');
    }
    company::Company::ensureIndex(company.companyDirectory() + "\\", "XITEM07", "xXITEM07", "coditem");

    auto t = company.open("XITEM");
    EXPECT_EQ(t->path(), dir / "XITEM07.DBF");
    ASSERT_EQ(t->indexFiles().size(), 1u);
    EXPECT_EQ(t->indexFiles()[0]->path(), dir / "xXITEM07.cdx");
    t->append();
    t->setString("CODITEM", "    12");
    t->setString("DESC_ITEM", "Parafuso ç");
    t->post();
    EXPECT_NE(readFile(dir / "XITEM07.DBF").find("Parafuso \xE7"), std::string::npos);
    ASSERT_TRUE(t->seek("xXITEM07", "    12"));
    EXPECT_EQ(company.dataset("XITEM").tableName(), "XITEM07.dbf");
    t.reset();

    company.query.setText("select desc_item from XITEM07 where coditem = ?");
    company.query.bindText(1, "    12");
    company.query.open();
    ASSERT_EQ(company.query.recordCount(), 1);
    EXPECT_EQ(company.query.asString("desc_item"), "Parafuso ç");
}

// ITEM and FORNECED records posted through a table opened by name get the user stamp; other
// tables are left as they are.
TEST_F(CompanyTablesTest, PostsToItemAndSupplierCarryTheUserStamp)
{
    company.config.user = QStringLiteral("MARIA");
    for (const char* name : {"ITEM", "FORNECED"}) {
        SCOPED_TRACE(name);
        auto t = company.open(name);
        ASSERT_TRUE(t->first());
        t->edit();
        t->post();
        EXPECT_EQ(t->asString("USUARIO"), "1212MAR143");
    }
}

TEST_F(CompanyTablesTest, TableOutsideTheListIsRefusedByName)
{
    try {
        company.open("NAOEXISTE");
        FAIL() << "opened a table the list does not hold";
    } catch (const store::StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("NAOEXISTE"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace korvan::test
