// The e-mail account table of the root directory: created once with its twelve fields and its
// index; an index file that went missing is rebuilt without touching the table.
#include "tests/app/data_module_fixture.h"

#include "app/data_module.h"
#include "store/table.h"

namespace korvan::test {
namespace {

using app::CommandLine;
using app::TDM1;

// Runs the data module's start-up for company FIRMA1 with its two table names. It fails the
// calling test when the start-up asks to close.
void startCompany()
{
    TDM1 dm(CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    ASSERT_FALSE(dm.encerrar());
}

class CademailTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // The company is written without index files or sample data, so each test's start-up is
        // what creates CADEMAIL and its index.
        writeCompany({.indexes = false, .samples = false});
    }
    fs::path table() const { return root() / "SIS" / "CADEMAIL.DBF"; }
    fs::path index() const { return root() / "SIS" / "EMAILCOD.cdx"; }
};

TEST_F(CademailTest, CreatedWithTwelveFieldsAndItsIndex)
{
    startCompany();
    EXPECT_TRUE(dialogs_.shown().empty());
    ASSERT_TRUE(fs::exists(table()));
    ASSERT_TRUE(fs::exists(index()));

    struct Expected {
        const char* name;
        char type;
        int width;
    };
    // Field order, types and widths as the created table must hold them. Every decimals value is
    // expected to be 0.
    const Expected fields[] = {
        {"CODIGO", 'N', 5},    {"EMAIL", 'C', 50},     {"STATUS", 'C', 1},    {"USUARIO", 'C', 40},
        {"SENHA", 'C', 20},    {"SERV_POP3", 'C', 50}, {"PORT_POP3", 'N', 5}, {"SERV_SMTP", 'C', 50},
        {"PORT_SMTP", 'N', 5}, {"MODSSL", 'C', 20},    {"MENSAGE", 'C', 150}, {"FIRMA", 'N', 3},
    };
    auto t = store::Table::open(table());
    ASSERT_EQ(t->fieldCount(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(t->field(i).name, fields[i].name);
        EXPECT_EQ(t->field(i).type, fields[i].type) << fields[i].name;
        EXPECT_EQ(t->field(i).width, fields[i].width) << fields[i].name;
        EXPECT_EQ(t->field(i).decimals, 0) << fields[i].name;
    }
}

TEST_F(CademailTest, DataModuleOpensItWithItsIndexAndFindsAnAccountByCode)
{
    startCompany();
    TDM1 dm(CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    dm.ibdCADEMAIL.open();
    store::Table& t = dm.ibdCADEMAIL.table();
    // Exactly one index file with the single tag EMAILCOD, keyed on CODIGO.
    ASSERT_EQ(t.indexFiles().size(), 1u);
    const auto tags = t.indexFiles()[0]->tags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "EMAILCOD");
    EXPECT_EQ(tags[0].keyExpr, "CODIGO");
    // Records are appended out of key order (3, 1, 2), so the later seek only finds code 2 through
    // the index.
    for (int code : {3, 1, 2}) {
        t.append();
        t.setInteger("CODIGO", code);
        t.setString("EMAIL", "nfe" + std::to_string(code) + "@valeverde.com.br");
        t.post();
    }
    // The key is passed as text "2" against a numeric key.
    ASSERT_TRUE(t.seek("EMAILCOD", "2"));
    EXPECT_EQ(t.asString("EMAIL"), "nfe2@valeverde.com.br");
}

TEST_F(CademailTest, SecondStartWritesNothing)
{
    startCompany();
    const std::string tableBytes = readFile(table());
    const std::string indexBytes = readFile(index());
    const auto tableTime = fs::last_write_time(table());
    const auto indexTime = fs::last_write_time(index());
    // The second start must leave both files byte for byte the same and their modification times
    // untouched.
    startCompany();
    EXPECT_EQ(readFile(table()), tableBytes);
    EXPECT_EQ(readFile(index()), indexBytes);
    EXPECT_EQ(fs::last_write_time(table()), tableTime);
    EXPECT_EQ(fs::last_write_time(index()), indexTime);
}

TEST_F(CademailTest, MissingIndexIsRebuiltAndTheTableKept)
{
    startCompany();
    {
        auto t = store::Table::open(table());
        t->appendRecord({"7", "compras@valeverde.com.br", "A", "COMPRAS"});
    }
    const std::string tableBytes = readFile(table());
    fs::remove(index());
    // Write permission is taken off the table, so rebuilding the index has to work from reading it
    // alone.
    fs::permissions(table(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    startCompany();
    EXPECT_TRUE(dialogs_.shown().empty());
    // The table bytes match what was there before the index was removed.
    EXPECT_EQ(readFile(table()), tableBytes);
    ASSERT_TRUE(fs::exists(index()));
    store::OpenOptions opts;
    // The rebuilt index is opened explicitly to check that it holds the appended record.
    opts.indexFiles = {index()};
    auto t = store::Table::open(table(), opts);
    ASSERT_TRUE(t->seek("EMAILCOD", "7"));
    EXPECT_EQ(t->asString("EMAIL"), "compras@valeverde.com.br");
}

TEST_F(CademailTest, IndexThatCannotBeMadeIsReportedAndStartUpGoesOn)
{
    // A folder where the table file should be: there is a "table", but it cannot be opened.
    fs::create_directories(table());
    TDM1 dm(CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    // Start-up does not ask to close after the index error, and exactly one dialog is shown.
    EXPECT_FALSE(dm.encerrar());
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].text(), QString("Erro na criação do indice: EMAILCOD na tabela: CADEMAIL"));
    EXPECT_FALSE(fs::exists(index()));
}

TEST_F(CademailTest, TableThatCannotBeCreatedIsReportedWithoutIndex)
{
    // The table is written to a temporary file first; a folder in its place stops the writing.
    fs::create_directories(root() / "SIS" / "CADEMAIL.DBF.tmp");
    TDM1 dm(CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    // The table error does not make start-up close either.
    EXPECT_FALSE(dm.encerrar());
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].text(), QString("Erro na criação do arquivo CADEMAIL!!"));
    // No index is made for a table that could not be written.
    EXPECT_FALSE(fs::exists(index()));
}

TEST_F(CademailTest, FieldsThatCannotBeDefinedAreReportedNothingIsWrittenAndTheIndexStepRuns)
{
    TDM1 dm(CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    // The first start creates both files silently. They are then removed so CriaTabelaEmail runs
    // on an empty folder.
    ASSERT_TRUE(shownTexts().empty());
    fs::remove(table());
    fs::remove(index());

    std::vector<TDM1::Campo> campos = TDM1::camposEmail();
    campos[3].name = "USUARIO_DO_EMAIL";   // longer than a field name may be
    dm.CriaTabelaEmail(campos);
    // Two messages in order: the table failure, then the index failure, showing the index step
    // still runs. The double space is part of the expected text.
    EXPECT_EQ(shownTexts(), (std::vector<QString>{"Erro na criação da tabela  CADEMAIL!",
                                                  "Erro na criação do indice: EMAILCOD na tabela: CADEMAIL"}));
    EXPECT_FALSE(fs::exists(table()));   // not written short of a field
    EXPECT_FALSE(fs::exists(index()));
}

TEST_F(CademailTest, IndexFileIsJoinedToTheDirectoryLikeTheTableFile)
{
    startCompany();
    store::Table::open(table())->appendRecord({"7", "compras@valeverde.com.br", "A", "COMPRAS"});
    ASSERT_TRUE(fs::remove(index()));
    TDM1 dm(CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    // The directory is given without a trailing separator, and the index file must still land
    // inside SIS rather than beside it as SISEMAILCOD.cdx.
    dm.CriaIndices("\\SIS", "CADEMAIL", "EMAILCOD", "CODIGO");   // no separator at the end
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_TRUE(fs::exists(index()));
    EXPECT_FALSE(fs::exists(root() / "SISEMAILCOD.cdx"));
    store::OpenOptions opts;
    opts.indexFiles = {index()};
    // The rebuilt index finds the record appended before it was removed.
    EXPECT_TRUE(store::Table::open(table(), opts)->seek("EMAILCOD", "7"));
}

} // namespace
} // namespace korvan::test
