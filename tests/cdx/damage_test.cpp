// Index files under damage and faults: a tag header with the wrong key length, a tag rooted in a
// page another tag owns, a leaf linked to itself, a memo block claiming more than its file, a
// write failing part way (the Nth write fails as on a full disk), and a writer killed at random.
// Nothing crashes or hangs, damage is reported as "danificado", a stale index is noticed when the
// table opens (and rebuilt when the table can be had alone), and reindex repairs it.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/bytes.h"
#include "store/cdx.h"
#include "store/cdx_check.h"
#include "store/error.h"
#include "store/fault.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "store/table.h"
#include "../store/test_support.h"

namespace fs = std::filesystem;
using namespace korvan::store;
using korvan::test::TempDir;

namespace {

const std::string kTool = KORVAN_DBF_TOOL;

// T.DBF (CODE C10, QTY N6) with `rows` records and its structural index T.CDX (tags CODE, QTY).
void makeIndexedTable(const fs::path& dir, int rows)
{
    TableBuilder b(dir / "T.DBF");
    ASSERT_TRUE(b.addField("CODE", 'C', 10) && b.addField("QTY", 'N', 6, 0));
    ASSERT_TRUE(b.execute()) << b.error();
    auto t = Table::open(dir / "T.DBF", {ShareMode::Exclusive, false, false, {}});
    for (int i = 1; i <= rows; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "K%06d", i * 2);
        t->appendRecord({code, std::to_string(i % 97)});
    }
    createIndexTag(*t, dir / "T.CDX", "CODE", "CODE");
    createIndexTag(*t, dir / "T.CDX", "QTY", "QTY");
}

void patch(const fs::path& file, size_t at, const std::string& bytes)
{
    std::string data = korvan::test::readFile(file);
    data.replace(at, bytes.size(), bytes);
    korvan::test::writeFile(file, data);
}

std::string le32s(uint32_t v)
{
    std::string s(4, '\0');
    putLe32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

uint32_t tagHeader(const fs::path& cdx, const char* tag)
{
    auto f = CdxFile::open(cdx, false);
    return f->findTag(tag)->headerOffset();
}

bool allExact(Table& t, const fs::path& cdx)
{
    for (const TagCheck& c : checkIndexFile(t, cdx))
        if (!c.ok())
            return false;
    return true;
}

int tool(const std::string& args, std::string* out)
{
    return korvan::test::run(kTool + " " + args + " 2>&1", out);
}

// ---- damaged files -------------------------------------------------------------------------------

TEST(DamagedIndex, CheckAndReindexSurviveAKeyLengthTheExpressionCannotHave)
{
    for (const char* len : {"\x0a\x00", "\x04\x00", "\xf0\x00"}) {
        TempDir dir;
        makeIndexedTable(dir.path(), 300);
        const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
        patch(cdx, tagHeader(cdx, "QTY") + 12, std::string(len, 2));
        std::string out;
        EXPECT_EQ(tool("index check " + dbf.string() + " " + cdx.string(), &out), 1) << out;
        EXPECT_NE(out.find("tamanho de chave"), std::string::npos) << out;
        ASSERT_EQ(tool("index reindex " + dbf.string() + " " + cdx.string(), &out), 0) << out;
        ASSERT_EQ(tool("index check " + dbf.string() + " " + cdx.string(), &out), 0) << out;
        EXPECT_NE(out.find("QTY: ok, 300 chaves"), std::string::npos) << out;
    }
}

TEST(DamagedIndex, ATagRootedInAnotherTagsPageIsRefusedNotRead)
{
    TempDir dir;
    makeIndexedTable(dir.path(), 300);
    const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
    // The QTY tag's root becomes the tag directory's root page (key length 10, not 8).
    patch(cdx, tagHeader(cdx, "QTY"), le32s(1024));
    std::string out;
    EXPECT_EQ(tool("index dump " + dbf.string() + " " + cdx.string() + " QTY", &out), 1) << out;
    EXPECT_NE(out.find("danificado"), std::string::npos) << out;
    ASSERT_EQ(tool("index reindex " + dbf.string() + " " + cdx.string(), &out), 0) << out;
    ASSERT_EQ(tool("index check " + dbf.string() + " " + cdx.string(), &out), 0) << out;
}

TEST(DamagedIndex, ALeafLinkedToItselfEndsEveryWalkWithAnError)
{
    TempDir dir;
    makeIndexedTable(dir.path(), 3000);
    const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
    uint32_t firstLeaf;
    {
        auto f = CdxFile::open(cdx, false);
        CdxTag* tag = f->findTag("CODE");
        firstLeaf = tag->headerOffset() + 1024;   // our build writes the leaves after the header
    }
    patch(cdx, firstLeaf + 8, le32s(firstLeaf));

    auto expectDamage = [](const char* walk, const std::function<void()>& f) {
        try {
            f();
            ADD_FAILURE() << walk << ": no error";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find("danificado"), std::string::npos) << walk << ": " << e.what();
        }
    };
    auto file = CdxFile::open(cdx, true);
    CdxTag* tag = file->findTag("CODE");
    expectDamage("cursor forward", [&] {
        CdxCursor c(*tag);
        for (bool ok = c.first(); ok; ok = c.next()) {
        }
    });
    expectDamage("walk", [&] { tag->count(); });
    // An equal-key scan that crosses the link: every entry begins with "K".
    auto t = Table::open(dbf, {ShareMode::Shared, false, true, {}});
    expectDamage("scan", [&] {
        t->indexFiles().front()->scanEqual("CODE", Value::chars("K"), true, [](uint32_t) { return true; });
    });
    t.reset();
    std::string out;
    ASSERT_EQ(tool("index reindex " + dbf.string() + " " + cdx.string(), &out), 0) << out;
    ASSERT_EQ(tool("index check " + dbf.string() + " " + cdx.string(), &out), 0) << out;
}

// SQL over the same damage: an index that opened sound and proves damaged while a look-up reads
// it is reported, never papered over by a scan; an index that cannot even be opened is left out
// and the scan answers.
TEST(DamagedIndex, SqlReportsDamageInAnIndexItTrustedAndScansPastOneItCouldNotOpen)
{
    TempDir dir;
    const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
    {
        TableBuilder b(dbf);
        ASSERT_TRUE(b.addField("CODE", 'C', 10));
        ASSERT_TRUE(b.execute()) << b.error();
        auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
        for (int i = 0; i < 3000; ++i) t->appendRecord({"SAME"});   // one key over many leaves
        createIndexTag(*t, cdx, "CODE", "CODE");
    }
    const uint32_t firstLeaf = tagHeader(cdx, "CODE") + 1024;
    patch(cdx, firstLeaf + 8, le32s(firstLeaf));

    auto count = [&] {
        korvan::store::sql::Connection conn(dir.path().string());
        korvan::store::sql::Query q(conn);
        q.setText("select count(*) as n from t where code = ?");
        q.bindText(1, "SAME");
        q.open();
        return q.asString("n");
    };
    try {
        const std::string n = count();
        ADD_FAILURE() << "no error; count " << n;
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("danificado"), std::string::npos) << e.what();
    }
    fs::resize_file(cdx, 100);   // no longer an index at all
    EXPECT_EQ(count(), "3000");
}

TEST(DamagedMemo, ABlockClaimingMoreThanItsFileCostsNoMore)
{
    TempDir dir;
    const fs::path dbf = dir / "M.DBF";
    {
        TableBuilder b(dbf);
        ASSERT_TRUE(b.addField("NOTE", 'C', 10));
        ASSERT_TRUE(b.execute());
        auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
        for (int i = 0; i < 20; ++i)
            t->appendRecord({"1"});
    }
    patch(dbf, 32 + 11, "M");   // the field becomes a memo pointing at block 1
    // A 77-byte memo file: 64-byte blocks, block 1 says it holds 4 GB and holds 5 bytes.
    std::string fpt(64, '\0');
    fpt[7] = 64;
    fpt += std::string("\0\0\0\1\xff\xff\xff\xff", 8) + "hello";
    korvan::test::writeFile(dir / "M.FPT", fpt);

    struct rusage before {}, after {};
    getrusage(RUSAGE_SELF, &before);
    auto t = Table::open(dbf, {ShareMode::Shared, false, true, {}});
    for (bool ok = t->first(); ok; ok = t->next())
        EXPECT_EQ(t->asString("NOTE"), "hello");
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "kB of peak memory for 20 five-byte memos";
}

// ---- faults during writes ----------------------------------------------------------------------

// After any fault, opening the table either finds every tag exact or says the index is stale; a
// table opened alone rebuilds it.
void expectNoSilentDamage(const fs::path& dir, const std::string& when)
{
    const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
    {
        auto t = Table::open(dbf, {ShareMode::Shared, false, false, {}});
        if (t->warnings().empty()) {
            EXPECT_FALSE(t->readOnly()) << when;
            EXPECT_TRUE(allExact(*t, cdx)) << when << ": a stale index went unnoticed";
            return;
        }
        EXPECT_TRUE(t->readOnly()) << when << ": " << t->warnings().front();
        EXPECT_NE(t->warnings().front().find("desatualizado"), std::string::npos) << when << ": " << t->warnings().front();
    }
    auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
    ASSERT_FALSE(t->warnings().empty()) << when;
    EXPECT_NE(t->warnings().front().find("reconstruído"), std::string::npos) << when << ": " << t->warnings().front();
    EXPECT_FALSE(t->readOnly()) << when;
    EXPECT_TRUE(allExact(*t, cdx)) << when;
}

TEST(WriteFaults, TheNthWriteFailingNeverLeavesSilentDamage)
{
    TempDir master;
    makeIndexedTable(master.path(), 2000);
    int sawStale = 0, sawExact = 0;
    for (int n = 1; n <= 14; ++n) {
        TempDir dir;
        for (const char* f : {"T.DBF", "T.CDX"})
            fs::copy_file(master / f, dir / f);
        const std::string when = "write " + std::to_string(n) + " failing";
        {
            auto t = Table::open(dir / "T.DBF");
            ASSERT_TRUE(t->warnings().empty());
            fault::failNthWrite(n);
            try {
                // A key in the middle of packed leaves: the leaf splits, a page is added.
                t->append();
                t->setString("CODE", "K001001X");
                t->setInteger("QTY", 5);
                t->post();
            } catch (const StoreError&) {
                EXPECT_GE(fault::writesSeen(), n) << when << ": an error without a failed write";
            }
            fault::failNthWrite(0);
            if (!t->warnings().empty()) {
                EXPECT_TRUE(t->readOnly()) << when << ": a writer that failed an index write carries on";
                EXPECT_THROW(t->append(), StoreError) << when;
            }
        }
        {
            auto t = Table::open(dir / "T.DBF", {ShareMode::Shared, false, true, {}});
            (t->warnings().empty() ? sawExact : sawStale)++;
        }
        expectNoSilentDamage(dir.path(), when);
    }
    // The count is written after the keys: no fault leaves a record counted without them.
    EXPECT_EQ(sawStale, 0) << "a fault left a record counted without its keys";
    EXPECT_GT(sawExact, 0);
}

TEST(WriteFaults, AnEditWhoseKeysFailToBeWrittenStopsTheWriter)
{
    TempDir dir;
    makeIndexedTable(dir.path(), 300);
    auto t = Table::open(dir / "T.DBF");
    ASSERT_TRUE(t->go(7));
    t->edit();
    t->setString("CODE", "K003001X");
    fault::failNthWrite(2, true);   // the record is written, the index is not
    EXPECT_THROW(t->post(), StoreError);
    fault::failNthWrite(0);
    EXPECT_TRUE(t->readOnly());
    ASSERT_FALSE(t->warnings().empty());
    EXPECT_NE(t->warnings().back().find("reconstrua o índice"), std::string::npos) << t->warnings().back();
    EXPECT_THROW(t->append(), StoreError);
}

TEST(WriteFaults, AWriterKilledAtRandomLeavesTheIndexExactOrKnownStale)
{
    TempDir dir;
    makeIndexedTable(dir.path(), 500);
    std::mt19937 rng(42);
    for (int round = 0; round < 8; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                auto t = Table::open(dir / "T.DBF");
                for (int i = 0;; ++i) {
                    t->append();
                    t->setString("CODE", "W" + std::to_string(round) + "-" + std::to_string(i));
                    t->setInteger("QTY", i % 50);
                    t->post();
                }
            } catch (...) {
                _exit(1);
            }
        }
        usleep(useconds_t(5000 + rng() % 40000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
        expectNoSilentDamage(dir.path(), "kill " + std::to_string(round));
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace
