// The writes a loader makes: records appended by field name, a table walked in tag order after a
// seek, and many appends as one write scope that commits its indexes once or undoes everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "store/cdx_check.h"
#include "store/dbf_file.h"
#include "store/error.h"
#include "store/index.h"
#include "store/table.h"
#include "store/write_scope.h"
#include "tests/store/test_support.h"

namespace korvan::test {
namespace {

using namespace store;
namespace fs = std::filesystem;

class WritesTest : public ::testing::Test {
protected:
    // ITENS.DBF (CODIGO C(6), NOME C(20), QTDE N(8,2), DATA D) with index ITENS.cdx, tag NOME on NOME.
    void SetUp() override
    {
        TableBuilder b(dir / "ITENS.DBF");
        b.addField("CODIGO", 'C', 6);
        b.addField("NOME", 'C', 20);
        b.addField("QTDE", 'N', 8, 2);
        b.addField("DATA", 'D', 8);
        ASSERT_TRUE(b.execute());
        {
            // The index with the table's own name is its structural index: created in exclusive use.
            OpenOptions o;
            o.mode = ShareMode::Exclusive;
            auto t = Table::open(dir / "ITENS.DBF", o);
            for (const char* nome : {"PREGO", "ARRUELA", "MOLA", "BUCHA", "MOLA", "ZARCAO", "CHAVE"})
                t->appendFields({{"CODIGO", std::to_string(t->recordCount() + 1)}, {"NOME", nome}});
            createIndexTag(*t, dir / "ITENS.cdx", "NOME", "NOME");
        }
        auto t = openTable();
        ASSERT_TRUE(t->go(3));   // the first MOLA is deleted
        t->remove();
    }

    std::unique_ptr<Table> openTable(bool withIndex = true)
    {
        OpenOptions o;
        if (withIndex) o.indexFiles = {dir / "ITENS.cdx"};
        return Table::open(dir / "ITENS.DBF", o);
    }

    void expectIndexExact(Table& t)
    {
        for (const TagCheck& c : checkIndexFile(t, dir / "ITENS.cdx"))
            EXPECT_TRUE(c.ok()) << c.tag << ": " << (c.problems.empty() ? "" : c.problems.front());
    }

    // The CDX change counter (offset 8, big-endian): it moves once per commit.
    uint32_t changeCounter()
    {
        const std::string b = readFile(dir / "ITENS.cdx");
        return uint32_t(uint8_t(b[8])) << 24 | uint32_t(uint8_t(b[9])) << 16 | uint32_t(uint8_t(b[10])) << 8 |
               uint8_t(b[11]);
    }

    TempDir dir;
};

TEST_F(WritesTest, AppendByFieldNameFillsTheNamedFieldsOnly)
{
    auto t = openTable();
    t->appendFields({{"nome", "Dobradiça"}, {"Qtde", "12.5"}, {"DATA", "01/02/2012"}});
    EXPECT_EQ(t->asString("NOME"), "Dobradiça");
    EXPECT_EQ(t->asFloat("QTDE"), 12.5);
    EXPECT_EQ(t->asDate("DATA"), (Date{2012, 2, 1}));
    EXPECT_TRUE(t->isBlank("CODIGO"));
    ASSERT_TRUE(t->seek("NOME", "Dobradiça"));

    // A name the table lacks, or a number too wide, writes nothing.
    const uint32_t count = t->recordCount();
    EXPECT_THROW(t->appendFields({{"NOME", "X"}, {"PRECO", "1"}}), StoreError);
    EXPECT_THROW(t->appendFields({{"NOME", "Y"}, {"QTDE", "123456789"}}), StoreError);
    EXPECT_EQ(t->recordCount(), count);
    EXPECT_EQ(t->state(), Table::State::Browse);
    expectIndexExact(*t);
}

// Names read walking from the current record with next() (or prior()) to the end.
std::vector<std::string> walk(Table& t, bool forward)
{
    std::vector<std::string> out{t.asString("NOME")};
    while (forward ? t.next() : t.prior()) out.push_back(t.asString("NOME"));
    return out;
}

TEST_F(WritesTest, SetOrderWalksInKeyOrderFromASeekSkippingDeletedRecords)
{
    auto t = openTable();
    t->setOrder("nome");
    EXPECT_EQ(t->order(), "NOME");
    ASSERT_TRUE(t->seek("NOME", "CHAVE"));
    EXPECT_EQ(walk(*t, true), (std::vector<std::string>{"CHAVE", "MOLA", "PREGO", "ZARCAO"}));
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->asString("NOME"), "ZARCAO") << "the table stays on the last record";

    ASSERT_TRUE(t->seek("NOME", "MOLA"));
    EXPECT_EQ(t->recno(), 5u);
    EXPECT_EQ(walk(*t, false), (std::vector<std::string>{"MOLA", "CHAVE", "BUCHA", "ARRUELA"}));

    ASSERT_TRUE(t->first());
    EXPECT_EQ(walk(*t, true), (std::vector<std::string>{"ARRUELA", "BUCHA", "CHAVE", "MOLA", "PREGO", "ZARCAO"}));
    ASSERT_TRUE(t->last());
    EXPECT_EQ(t->asString("NOME"), "ZARCAO");

    // A record reached by number, then changed so that its key moves: the walk goes on from its
    // new place.
    ASSERT_TRUE(t->go(1));
    t->edit();
    t->setString("NOME", "BARRA");
    t->post();
    ASSERT_TRUE(t->go(1));
    EXPECT_EQ(walk(*t, true), (std::vector<std::string>{"BARRA", "BUCHA", "CHAVE", "MOLA", "ZARCAO"}));

    // Back to record order.
    t->setOrder("");
    ASSERT_TRUE(t->first());
    EXPECT_EQ(walk(*t, true), (std::vector<std::string>{"BARRA", "ARRUELA", "BUCHA", "MOLA", "ZARCAO", "CHAVE"}));
    EXPECT_THROW(t->setOrder("CODIGO"), StoreError);
}

TEST_F(WritesTest, WriteScopeCommitsTheIndexOnceForManyAppends)
{
    auto t = openTable();
    const uint32_t before = changeCounter();
    {
        WriteScope scope(*t);
        for (int i = 0; i < 990; ++i)
            t->appendFields({{"CODIGO", std::to_string(i)}, {"NOME", "LINHA " + std::to_string(i % 37)}});
        EXPECT_EQ(changeCounter(), before) << "nothing of the index is written before the commit";
        scope.commit();
    }
    EXPECT_EQ(changeCounter(), before + 1);
    EXPECT_EQ(t->recordCount(), 997u);
    expectIndexExact(*t);
    auto other = openTable();
    ASSERT_TRUE(other->seek("NOME", "LINHA 36"));
    EXPECT_EQ(other->asString("CODIGO"), "36");
}

// A scope that fails half-way (a value that does not fit, after edits and appends) leaves the
// table and its index as they were: records back, appended ones gone, index exact.
TEST_F(WritesTest, WriteScopeThatFailsHalfWayUndoesEverything)
{
    const std::string tableBefore = readFile(dir / "ITENS.DBF").substr(32);   // header date may change
    const std::string indexBefore = readFile(dir / "ITENS.cdx");
    auto t = openTable();
    try {
        WriteScope scope(*t);
        ASSERT_TRUE(t->go(2));
        t->edit();
        t->setString("NOME", "ARRUELA LISA");
        t->post();
        for (int i = 0; i < 300; ++i) t->appendFields({{"NOME", "NOVO " + std::to_string(i)}});
        t->appendFields({{"NOME", "GRANDE"}, {"QTDE", "99999999"}});
        scope.commit();
        FAIL() << "the last append should not fit";
    } catch (const StoreError&) {
    }
    EXPECT_EQ(t->recordCount(), 7u);
    EXPECT_EQ(readFile(dir / "ITENS.cdx"), indexBefore);
    EXPECT_EQ(readFile(dir / "ITENS.DBF").substr(32, tableBefore.size()), tableBefore);
    expectIndexExact(*t);
    EXPECT_FALSE(t->seek("NOME", "NOVO 1"));
    ASSERT_TRUE(t->seek("NOME", "ARRUELA"));
    EXPECT_EQ(t->asString("NOME"), "ARRUELA");

    // The table takes new records normally afterwards.
    t->appendFields({{"NOME", "DEPOIS"}});
    EXPECT_EQ(t->recno(), 8u);
    expectIndexExact(*t);
}

} // namespace
} // namespace korvan::test
