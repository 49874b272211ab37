// Waiting for a lock another process holds is bounded: the process's setting (3 seconds unless the
// program sets it) and then a Portuguese message naming the table or index file; meanwhile the
// installed pump runs, so a window keeps painting. The other process is real and locks as another
// xBase engine does (classic POSIX locks on the FoxPro-family offsets).
#include <gtest/gtest.h>

#include <chrono>

#include "store/error.h"
#include "store/index.h"
#include "store/table.h"
#include "store/write_scope.h"
#include "test_support.h"
#include "tests/lock_holder.h"

namespace fs = std::filesystem;
using namespace korvan::store;
using korvan::test::LockHolder;
using korvan::test::TempDir;

namespace {

constexpr off_t kHeaderLock = 0x40000000;   // tables without a structural index
constexpr off_t kCdxLock = 0x7FFFFFFE;

class LockWaitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TableBuilder b(dir_ / "FORNECED.DBF");
        ASSERT_TRUE(b.addField("CODIGO", 'C', 5) && b.addField("NOME", 'C', 30));
        ASSERT_TRUE(b.execute()) << b.error();
        auto t = Table::open(dir_ / "FORNECED.DBF", {ShareMode::Exclusive, false, false, {}});
        t->appendRecord({"    1", "PRIMEIRO"});
        createIndexTag(*t, dir_ / "FORNECED.CDX2", "CODIGO", "CODIGO");
        setLockWait(std::chrono::milliseconds(300));
    }
    void TearDown() override
    {
        setLockWait(std::chrono::milliseconds(3000));
        setLockWaitPump({});
    }
    std::unique_ptr<Table> open(bool withIndex)
    {
        OpenOptions o;
        if (withIndex) o.indexFiles = {dir_ / "FORNECED.CDX2"};
        return Table::open(dir_ / "FORNECED.DBF", o);
    }

    TempDir dir_;
};

// Runs `f`, expecting a LockError whose message contains `names`, within the wait (and not at once).
template <typename F>
void expectBoundedWait(F f, const std::string& names)
{
    int pumped = 0;
    setLockWaitPump([&] { ++pumped; });
    const auto start = std::chrono::steady_clock::now();
    try {
        f();
        ADD_FAILURE() << "no LockError";
    } catch (const LockError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(names), std::string::npos) << what;
        EXPECT_NE(what.find("por outro usuário ou programa: a espera de 0,3 s terminou"), std::string::npos) << what;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_GT(pumped, 3);   // the window's events ran while it waited
}

TEST_F(LockWaitTest, HeaderLockHeldByAnotherProcessEndsInAMessageNamingTheTable)
{
    auto t = open(false);
    LockHolder other = LockHolder::range(dir_ / "FORNECED.DBF", kHeaderLock, 1);
    ASSERT_TRUE(other.held());
    // A bulk write takes the header lock for its whole length.
    expectBoundedWait([&] { WriteScope scope(*t); }, "A tabela FORNECED.DBF está bloqueada");

    // Let go: the same write goes through.
    other.release();
    WriteScope scope(*t);
    t->append();
    t->setString("CODIGO", "    2");
    t->post();
    scope.commit();
    EXPECT_EQ(t->recordCount(), 2u);
}

TEST_F(LockWaitTest, IndexLockHeldByAnotherProcessEndsInAMessageNamingTheIndex)
{
    LockHolder other = LockHolder::range(dir_ / "FORNECED.CDX2", kCdxLock, 1);
    ASSERT_TRUE(other.held());
    // Opening the table with its index reads the index under its lock.
    expectBoundedWait(
        [&] {
            auto t = open(true);
            t->seek("CODIGO", "    1");
        },
        "O índice FORNECED.CDX2 está bloqueado");
    other.release();
    auto t = open(true);
    EXPECT_TRUE(t->seek("CODIGO", "    1"));
}

TEST_F(LockWaitTest, AppendWaitsTheProcessSettingWhenTheTableIsOpened)
{
    setLockWait(std::chrono::milliseconds(300));
    auto t = open(false);
    LockHolder other = LockHolder::range(dir_ / "FORNECED.DBF", kHeaderLock, 1);
    ASSERT_TRUE(other.held());
    t->append();
    t->setString("CODIGO", "    3");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(t->post(), LockError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    t->cancel();
    EXPECT_EQ(t->recordCount(), 1u);
}

} // namespace
