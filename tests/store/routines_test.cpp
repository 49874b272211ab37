// The store's shared routines: one record's edit as a scope (EditGuard), the first value of a
// query (sql::firstValue), and the reader of records ahead in blocks (RecordBlocks).
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "store/edit_guard.h"
#include "store/error.h"
#include "store/fault.h"
#include "store/record_blocks.h"
#include "store/sql/query.h"
#include "store/table.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace korvan::store;
using korvan::test::TempDir;

namespace {

// FORNEC.DBF: CODIGO C(4), NOME C(30); records "0001" ALFA, "0002" BETA, ... `n` of them.
fs::path makeTable(const TempDir& dir, int n)
{
    const fs::path dbf = dir / "fornec.dbf";
    TableBuilder b(dbf);
    EXPECT_TRUE(b.addField("CODIGO", 'C', 4));
    EXPECT_TRUE(b.addField("NOME", 'C', 30));
    EXPECT_TRUE(b.execute()) << b.error();
    auto t = Table::open(dbf, {ShareMode::Exclusive});
    static const char* names[] = {"ALFA", "BETA", "GAMA", "DELTA"};
    for (int i = 1; i <= n; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "%04d", i);
        t->appendFields({{"CODIGO", code}, {"NOME", std::string(names[(i - 1) % 4]) + " " + code}});
    }
    return dbf;
}

} // namespace

// The guard saves on commit and cancels on every other way out, leaving the record unlocked.
TEST(EditGuard, CommitSavesAndEveryOtherWayOutCancels)
{
    enum class End { Commit, Throw, Leave, CommitFails, CancelNow };
    struct Case {
        const char* what;
        EditGuard::Mode mode;
        bool begun;      // the table was already editing when the guard came
        End end;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"edit committed", EditGuard::Edit, false, End::Commit, true},
        {"edit left by an exception", EditGuard::Edit, false, End::Throw, false},
        {"edit left without commit", EditGuard::Edit, false, End::Leave, false},
        {"edit whose save fails", EditGuard::Edit, false, End::CommitFails, false},
        {"edit cancelled by hand", EditGuard::Edit, false, End::CancelNow, false},
        {"edit begun before, committed", EditGuard::Edit, true, End::Commit, true},
        {"edit begun before, left by an exception", EditGuard::Edit, true, End::Throw, false},
        {"append committed", EditGuard::Append, false, End::Commit, true},
        {"append left by an exception", EditGuard::Append, false, End::Throw, false},
        {"append whose save fails", EditGuard::Append, false, End::CommitFails, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path dbf = makeTable(dir, 2);
        auto t = Table::open(dbf);
        ASSERT_TRUE(t->go(2));
        if (c.begun) t->edit();
        auto work = [&] {
            EditGuard g(*t, c.mode);
            t->setString("NOME", "MUDADO");
            switch (c.end) {
            case End::Commit: g.commit(); break;
            case End::Throw: throw std::runtime_error("falhou");
            case End::Leave: return;
            case End::CommitFails:
                fault::failNthWrite(1, true);
                try {
                    g.commit();
                } catch (...) {
                    fault::failNthWrite(0);
                    throw;
                }
                fault::failNthWrite(0);
                break;
            case End::CancelNow: g.cancel(); break;
            }
        };
        if (c.end == End::Throw || c.end == End::CommitFails) EXPECT_ANY_THROW(work());
        else work();
        EXPECT_EQ(t->state(), Table::State::Browse);

        auto other = Table::open(dbf);
        EXPECT_EQ(other->locate("NOME", {"MUDADO"}), c.saved);
        EXPECT_EQ(other->recordCount(), c.mode == EditGuard::Append && c.saved ? 3u : 2u);
        // Nothing stays locked: another opening edits the record.
        ASSERT_TRUE(other->go(2));
        EXPECT_NO_THROW(other->edit());
        other->cancel();
    }
}

// The first row's column, its parameters bound in order; nothing when no row comes.
TEST(FirstValue, GivesTheFirstRowsColumnOrNothing)
{
    TempDir dir;
    makeTable(dir, 6);
    sql::Connection conn(dir.path().string());
    struct Case {
        const char* sql;
        std::vector<std::string> values;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"select nome from fornec where codigo = ?", {"0002"}, "BETA 0002"},
        {"select nome from fornec where codigo = ?", {"9999"}, std::nullopt},
        {"select nome from fornec where codigo > ? and nome like ? order by codigo", {"0002", "ALFA%"}, "ALFA 0005"},
        {"select max(codigo) as nome from fornec", {}, "0006"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(sql::firstValue(conn, c.sql, "nome", c.values), c.expected);
    }
    // On a query the caller keeps: its earlier text and values are dropped.
    sql::Query shared(conn);
    shared.setText("select codigo from fornec where nome = ?");
    shared.bindText(1, "x");
    EXPECT_EQ(sql::firstValue(shared, "select * from fornec order by codigo desc", "NOME"), "BETA 0006");
    EXPECT_EQ(sql::firstValue(shared, "select codigo from fornec where codigo = ?", "codigo", {"0004"}), "0004");
    // A column the result lacks is an error, not an empty value.
    EXPECT_THROW(sql::firstValue(conn, "select nome from fornec", "cidade"), StoreError);
}

// Records read ahead in blocks are the records the file holds, across block edges, from the
// mapping or from a copy; past the count there is none, until a drop after an append.
TEST(RecordBlocks, ReadsEveryRecordAcrossBlockEdges)
{
    TempDir dir;
    const int n = 3000;   // 35-byte records: 1,872 to a 64 KiB block
    const fs::path dbf = makeTable(dir, n);
    auto t = Table::open(dbf);
    for (const auto source : {RecordBlocks::Source::MappingFirst, RecordBlocks::Source::Copy}) {
        RecordBlocks blocks(t->file(), source);
        const size_t len = size_t(t->schema().recordLength);
        std::vector<uint8_t> one(len);
        for (uint32_t r : {1u, 2u, 1872u, 1873u, 2999u, 3000u, 5u, 1500u, 3000u}) {
            const uint8_t* rec = blocks.record(r);
            ASSERT_NE(rec, nullptr) << r;
            ASSERT_EQ(t->file().readRecords(r, 1, one.data()), 1u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec), len),
                      std::string(reinterpret_cast<const char*>(one.data()), len)) << r;
        }
        EXPECT_EQ(blocks.record(0), nullptr);
        EXPECT_EQ(blocks.record(n + 1), nullptr);
        EXPECT_EQ(blocks.mapped(1) != nullptr, source == RecordBlocks::Source::MappingFirst);
    }
    // A record appended after a block was read is seen once the block is dropped.
    RecordBlocks blocks(t->file(), RecordBlocks::Source::Copy);
    ASSERT_NE(blocks.record(n), nullptr);
    t->appendFields({{"CODIGO", "9999"}, {"NOME", "NOVO"}});
    blocks.drop();
    const uint8_t* rec = blocks.record(n + 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec) + 1, 4), "9999");
}
