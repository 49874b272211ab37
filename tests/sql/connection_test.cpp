// Connections: folders and table names, errors with the statement's text, writes seen by the next
// query, no lock left behind between queries.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include "store/error.h"
#include "store/path.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "sql_support.h"
#include "tests/lock_holder.h"

using namespace korvan::store;
using namespace korvan::store::sql;
using korvan::test::makeTable;
using korvan::test::Rows;
using korvan::test::run;
using korvan::test::TempDir;

namespace {

const std::vector<korvan::test::FieldDef> kFornecedor = {{"CODIGO_FOR", 'C', 5}, {"NOME_FOR", 'C', 30}};

std::unique_ptr<Table> openTable(const std::filesystem::path& p, ShareMode mode = ShareMode::Shared)
{
    return Table::open(p, {mode, true, false, {}});
}

TEST(SqlConnection, FolderAndTableNamesAreMatchedWithoutRegardToCase)
{
    TempDir drive;
    setDriveRoot(drive.path());
    std::filesystem::create_directories(drive / "SIS" / "FIRMA1");
    makeTable(drive.path() / "SIS" / "FIRMA1" / "forneced.DBF", kFornecedor, {{"    1", "Alfa"}});
    makeTable(drive.path() / "SIS" / "SICEP.DBF", {{"COCEP", 'C', 8}}, {{"80010"}});

    Connection conn;
    conn.setPath("C:\\Sis\\Firma1");
    EXPECT_FALSE(conn.connected());
    conn.connect();
    EXPECT_EQ(conn.path(), "C:\\Sis\\Firma1");   // given back as set
    EXPECT_TRUE(std::filesystem::equivalent(conn.directory(), drive.path() / "SIS" / "FIRMA1"));
    for (const char* name : {"forneced", "FORNECED", "Forneced"})
        EXPECT_EQ(run(conn, std::string("select nome_for from ") + name), (Rows{{"Alfa"}})) << name;
    EXPECT_EQ(run(conn, "select a.nome_for from FORNECED a join forneced b on a.codigo_for = b.codigo_for"), (Rows{{"Alfa"}}));
    EXPECT_EQ(run(conn, "select cocep from c:\\sis\\sicep where cocep = ?", {"80010"}), (Rows{{"80010"}}));
    setDriveRoot({});
}

TEST(SqlConnection, ConnectsDisconnectsAndFollowsItsPath)
{
    TempDir a, b;
    makeTable(a / "T.DBF", {{"X", 'C', 3}}, {{"a"}});
    makeTable(b / "T.DBF", {{"X", 'C', 3}}, {{"b"}});

    Connection conn(a.path().string());
    EXPECT_TRUE(conn.connected());
    EXPECT_EQ(run(conn, "select x from t"), (Rows{{"a"}}));
    conn.setPath(b.path().string());
    EXPECT_TRUE(conn.connected());
    EXPECT_EQ(run(conn, "select x from t"), (Rows{{"b"}}));
    conn.disconnect();
    EXPECT_FALSE(conn.connected());
    EXPECT_EQ(run(conn, "select x from t"), (Rows{{"b"}}));   // a query connects again
    EXPECT_TRUE(conn.connected());

    Connection nowhere;
    nowhere.setPath((a.path() / "missing").string());
    try {
        nowhere.connect();
        ADD_FAILURE() << "connected to a missing folder";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
}

TEST(SqlConnection, ErrorsSayWhatWentWrongInPortugueseWithTheStatement)
{
    TempDir dir;
    makeTable(dir / "FORNECED.DBF", kFornecedor, {{"    1", "Alfa"}});
    Connection conn(dir.path().string());
    std::string wide = "select 0";
    for (int i = 1; i <= 2000; ++i) wide += ", " + std::to_string(i);
    wide += " from forneced";
    std::filesystem::create_directory(dir / "PASTA.DBF");
    struct Case { std::string sql; int params; const char* says; };
    const Case cases[] = {
        {"select * from nada", 0, "tabela nada não encontrada"},
        {"select * form forneced", 0, "erro de sintaxe perto de \"form\""},
        {"select nome from forneced", 0, "coluna não encontrada: nome"},
        {"select codigo_for from forneced f join forneced g on 1 = 1", 0, "nome de coluna ambíguo"},
        {"select * from forneced where codigo_for = ? and nome_for = ?", 1, "o parâmetro 2 não recebeu valor"},
        {"select * from forneced", 1, "o comando tem 0 parâmetro(s), mas recebeu 1"},
        {"select 1 from forneced; select 2 from forneced", 0, "mais de um comando"},
        {"select 1 from forneced; lixo", 0, "mais de um comando"},
        {"update forneced set nome_for = 'x'", 0, "somente leitura"},
        {"insert into forneced values ('2', 'x')", 0, "somente leitura"},
        {"/* x */ delete from forneced", 0, "somente leitura"},
        {"select 'abc from forneced", 0, "símbolo não reconhecido"},
        {"select dobro(1) from forneced", 0, "função desconhecida: dobro"},
        {wide, 0, "colunas demais no resultado"},
        {"select 1 from forneced union select 1, 2 from forneced", 0, "as partes do UNION têm números diferentes de colunas"},
        {"select * from pasta", 0, "PASTA.DBF é uma pasta, não um arquivo de tabela"},
    };
    for (const auto& c : cases) {
        Query q(conn);
        q.setText(c.sql);
        for (int i = 1; i <= c.params; ++i) q.bindText(i, "x");
        try {
            q.open();
            ADD_FAILURE() << "no error for " << c.sql.substr(0, 80);
        } catch (const SqlError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            EXPECT_NE(what.find(std::string("Comando: ") + c.sql), std::string::npos) << what;
            EXPECT_FALSE(q.active());
        }
    }
    EXPECT_EQ(run(conn, "select nome_for from forneced"), (Rows{{"Alfa"}}));   // nothing lost
}

// Nothing outside the connection's folder: no path in a quoted name, no attached database, no file
// written by VACUUM INTO; the refusals write nothing.
TEST(SqlConnection, StatementsReachOnlyTheFolderAndWriteNothing)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "empresa");
    std::filesystem::create_directories(dir / "fora");
    makeTable(dir / "empresa" / "FORNECED.DBF", kFornecedor, {{"    1", "Alfa"}});
    makeTable(dir / "fora" / "SECRET.DBF", kFornecedor, {{"    9", "Segredo"}});
    Connection conn((dir / "empresa").string());
    const std::string outside = (dir / "fora" / "SECRET").string();
    const std::string copy = (dir / "copia.db").string();
    const std::string statements[] = {
        "select * from \"../fora/secret\"",
        "select * from [../fora/secret]",
        "select * from \"" + outside + "\"",
        "attach database '" + copy + "' as x",
        "vacuum into '" + copy + "'",
        "select * from forneced; attach database '" + copy + "' as x",
    };
    for (const std::string& sql : statements) {
        Query q(conn);
        q.setText(sql);
        EXPECT_THROW(q.open(), SqlError) << sql;
    }
    EXPECT_FALSE(std::filesystem::exists(copy));
    // The same through the handle a caller may use directly: the authorizer refuses.
    char* err = nullptr;
    EXPECT_NE(sqlite3_exec(conn.handle(), ("ATTACH DATABASE '" + copy + "' AS x").c_str(), nullptr, nullptr, &err), SQLITE_OK);
    sqlite3_free(err);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(run(conn, "select nome_for from forneced"), (Rows{{"Alfa"}}));

    // A Windows-style path never leaves the drive root.
    setDriveRoot(dir / "empresa");
    EXPECT_EQ(resolvePath("C:\\..\\fora\\SECRET.DBF"), dir / "empresa" / "fora" / "SECRET.DBF");
    EXPECT_EQ(resolvePath("\\SIS\\..\\..\\x"), dir / "empresa" / "x");
    EXPECT_EQ(resolvePath("C:..\\x"), dir / "empresa" / "x");
    EXPECT_EQ(resolvePath("C:\\FORNECED.DBF"), dir / "empresa" / "FORNECED.DBF");
    {
        Query q(conn);
        q.setText("select * from C:\\..\\fora\\secret");
        EXPECT_THROW(q.open(), SqlError);
    }
    setDriveRoot({});
}

TEST(SqlConnection, ReadingAFieldTheResultDoesNotHaveIsAnError)
{
    TempDir dir;
    makeTable(dir / "FORNECED.DBF", kFornecedor, {{"    1", "Alfa"}});
    Connection conn(dir.path().string());
    Query q(conn);
    EXPECT_THROW(q.asString("nome_for"), StoreError);        // not open
    q.addLine("select codigo_for, nome_for");
    q.addLine("from forneced");
    EXPECT_EQ(q.text(), "select codigo_for, nome_for\nfrom forneced");
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
    try {
        q.asString("codigo_cli");
        ADD_FAILURE();
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("'codigo_cli' não encontrado"), std::string::npos) << e.what();
    }
    EXPECT_THROW(q.asFloat("nome_for"), StoreError);         // "Alfa" is no number
    EXPECT_FALSE(q.next());
    EXPECT_TRUE(q.eof());
    EXPECT_THROW(q.asString("nome_for"), StoreError);        // past the last row
}

class Freshness : public testing::Test {
protected:
    void SetUp() override
    {
        makeTable(dir / "FORNECED.DBF", kFornecedor, {{"    1", "Alfa"}, {"    2", "Beta"}});
        conn.setPath(dir.path().string());
        conn.connect();
        ASSERT_EQ(count(), "2");
    }
    std::string count() { return run(conn, "select count(*) n from forneced").at(0).at(0); }

    TempDir dir;
    Connection conn;
};

TEST_F(Freshness, WritesOfThisProcessAreSeenByTheNextQuery)
{
    auto t = openTable(dir / "FORNECED.DBF");
    t->appendRecord({"    3", "Gama"});
    EXPECT_EQ(count(), "3");

    ASSERT_TRUE(t->locate("CODIGO_FOR", {"    1"}));
    t->edit();
    t->setString("NOME_FOR", "Alfa Ltda");
    t->post();
    EXPECT_EQ(run(conn, "select nome_for from forneced where codigo_for = ?", {"    1"}), (Rows{{"Alfa Ltda"}}));

    t->remove();
    EXPECT_EQ(count(), "2");
    EXPECT_EQ(run(conn, "select nome_for from forneced where codigo_for = ?", {"    1"}), (Rows{}));
}

TEST_F(Freshness, WritesOfAnotherProcessAreSeenByTheNextQuery)
{
    ASSERT_TRUE(korvan::test::inAnotherProcess([&] { openTable(dir / "FORNECED.DBF")->appendRecord({"    9", "Outro processo"}); }));
    EXPECT_EQ(run(conn, "select nome_for from forneced where codigo_for = ?", {"    9"}), (Rows{{"Outro processo"}}));
}

TEST_F(Freshness, ATableCreatedAnewWithOtherFieldsIsReadAsItIsNow)
{
    EXPECT_EQ(run(conn, "select nome_for from forneced where codigo_for = ?", {"    1"}), (Rows{{"Alfa"}}));
    makeTable(dir / "FORNECED.DBF", {{"CODIGO_FOR", 'C', 5}, {"CIDADE_FOR", 'C', 20}, {"NOME_FOR", 'C', 40}},
              {{"    7", "Curitiba", "Novo"}});
    // The same statement, its column now elsewhere in the record...
    EXPECT_EQ(run(conn, "select nome_for from forneced where codigo_for = ?", {"    7"}), (Rows{{"Novo"}}));
    // ...and one naming the new column.
    EXPECT_EQ(run(conn, "select codigo_for, cidade_for, nome_for from forneced"), (Rows{{"    7", "Curitiba", "Novo"}}));

    // Created anew with the same fields: the new file's records, not the old one's.
    makeTable(dir / "FORNECED.DBF", kFornecedor, {{"    5", "Mesmos campos"}});
    EXPECT_EQ(run(conn, "select codigo_for, nome_for from forneced"), (Rows{{"    5", "Mesmos campos"}}));

    std::filesystem::remove(dir / "FORNECED.DBF");
    EXPECT_THROW(run(conn, "select * from forneced"), SqlError);
    makeTable(dir / "FORNECED.DBF", kFornecedor, {{"    8", "De volta"}});
    EXPECT_EQ(run(conn, "select nome_for from forneced"), (Rows{{"De volta"}}));
}

TEST_F(Freshness, NoLockIsLeftBetweenQueries)
{
    {
        // Record access can take the table for itself (to empty it) right after a query...
        auto excl = openTable(dir / "FORNECED.DBF", ShareMode::Exclusive);
        // ...and while it holds it, a query says so.
        try {
            run(conn, "select * from forneced");
            ADD_FAILURE() << "read a table held exclusively";
        } catch (const SqlError& e) {
            EXPECT_NE(std::string(e.what()).find("exclusivo"), std::string::npos) << e.what();
        }
        excl->zap();
    }
    EXPECT_EQ(count(), "0");
}

// A read scope checks and locks a table once for many statements: every write, ours or another
// process's, is still seen by the next statement; the table cannot be taken exclusively or replaced
// while the scope holds it, and is free again (and read anew) once the outermost scope ends.
TEST_F(Freshness, AReadScopeSeesEveryWriteAndHoldsTheTableUntilItEnds)
{
    const auto file = dir / "FORNECED.DBF";
    {
        Connection::ReadScope scope(conn);
        EXPECT_EQ(count(), "2");

        ASSERT_TRUE(korvan::test::inAnotherProcess([&] { openTable(file)->appendRecord({"    9", "Outro processo"}); }));
        EXPECT_EQ(count(), "3");
        EXPECT_EQ(run(conn, "select nome_for from forneced where codigo_for = ?", {"    9"}), (Rows{{"Outro processo"}}));

        {
            auto t = openTable(file);
            ASSERT_TRUE(t->locate("CODIGO_FOR", {"    1"}));
            t->edit();
            t->setString("NOME_FOR", "Alfa Ltda");
            t->post();
            t->remove();
        }
        EXPECT_EQ(count(), "2");
        EXPECT_EQ(run(conn, "select nome_for from forneced order by codigo_for"), (Rows{{"Beta"}, {"Outro processo"}}));

        // Held: another process cannot take it for itself, nor can it be created anew.
        EXPECT_FALSE(korvan::test::LockHolder::whole(file).held());
        EXPECT_THROW(openTable(file, ShareMode::Exclusive), LockError);
        TableBuilder b(file);
        b.addField("CODIGO_FOR", 'C', 5);
        EXPECT_FALSE(b.execute());
        {
            Connection::ReadScope inner(conn);
            EXPECT_EQ(count(), "2");
        }
        // The inner scope's end lets nothing go.
        EXPECT_FALSE(korvan::test::LockHolder::whole(file).held());
        EXPECT_EQ(count(), "2");
    }
    // Free once the scope ends; a table created anew in its place is the one the next statement reads.
    EXPECT_TRUE(korvan::test::LockHolder::whole(file).held());
    makeTable(file, {{"CODIGO_FOR", 'C', 5}, {"CIDADE_FOR", 'C', 20}}, {{"    7", "Curitiba"}});
    EXPECT_EQ(run(conn, "select codigo_for, cidade_for from forneced"), (Rows{{"    7", "Curitiba"}}));
    {
        Connection::ReadScope scope(conn);
        EXPECT_EQ(count(), "1");
    }
    // Nothing left locked: record access takes the table for itself.
    EXPECT_NO_THROW(openTable(file, ShareMode::Exclusive));
}

// A list read on demand is opened in a read scope and outlives it (a search window): while it
// reads, the table stays locked; once it ends nothing is left locked, and the next statements
// see every write made meanwhile, by this process or another.
TEST_F(Freshness, AStatementThatOutlivesItsScopeLetsTheTableGoWhenItEnds)
{
    const auto file = dir / "FORNECED.DBF";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Query list(conn);
        {
            Connection::ReadScope scope(conn);
            list.setText("select codigo_for, nome_for from forneced order by codigo_for");
            list.setFetchOnDemand(true);
            list.open();
            EXPECT_EQ(list.recordCount(), 2 + round);
        }
        EXPECT_FALSE(korvan::test::LockHolder::whole(file).held()) << "the list no longer holds the table";
        list.stopFetching();
        EXPECT_TRUE(korvan::test::LockHolder::whole(file).held()) << "a lock was left behind";
        ASSERT_TRUE(korvan::test::inAnotherProcess([&] {
            auto t = openTable(file);
            t->appendRecord({"    " + std::to_string(3 + round), "Outro processo"});
            if (!t->locate("CODIGO_FOR", {"    1"})) throw std::runtime_error("sem o fornecedor 1");
            t->edit();
            t->setString("NOME_FOR", "Alfa " + std::to_string(round));
            t->post();
        }));
        EXPECT_EQ(count(), std::to_string(3 + round));
        EXPECT_EQ(run(conn, "select nome_for from forneced where codigo_for = ?", {"    1"}), (Rows{{"Alfa " + std::to_string(round)}}));
    }
    EXPECT_NO_THROW(openTable(file, ShareMode::Exclusive));
}

} // namespace
