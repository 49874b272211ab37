// Index files kept by a Table: thousands of random appends, key-changing edits, deletes, recalls
// and zaps against a plain in-memory model, proved by the index check and by ordered walks; tags we
// build read back in the same order by an independent reader (Perl's XBase); the korvan-dbf index
// commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "store/cdx.h"
#include "store/cdx_check.h"
#include "store/error.h"
#include "store/key_encoding.h"
#include "store/table.h"
#include "../store/test_support.h"

namespace fs = std::filesystem;
using namespace korvan::store;
using korvan::test::TempDir;

namespace {

// One record of the in-memory model. deleted is kept separately because write() never touches the
// deletion mark, which only remove() and recall() change.
struct Row {
    std::string code, name, st;
    double price = 0;
    Date day;
    bool deleted = false;
};

// Creates the five-field table most tests here use. A failing ASSERT returns from this helper
// only.
void makeTable(const fs::path& path)
{
    TableBuilder b(path);
    ASSERT_TRUE(b.addField("CODE", 'C', 8));
    ASSERT_TRUE(b.addField("NAME", 'C', 30));
    ASSERT_TRUE(b.addField("PRICE", 'N', 10, 2));
    ASSERT_TRUE(b.addField("DAY", 'D', 8));
    ASSERT_TRUE(b.addField("ST", 'C', 1));
    ASSERT_TRUE(b.execute()) << b.error();
}

// Draws random values that cause key collisions and edge cases. Codes run 0 to 399, right-aligned
// in five characters, so many repeat. Names mix case, include an empty one and may get a numeric
// suffix. One date in ten is null. The order of rng() calls fixes which rows a given seed
// produces.
Row randomRow(std::mt19937& rng)
{
    static const char* names[] = {"parafuso", "Porca", "ARRUELA", "arruela", "Broca", "", "Prego 2x2", "broca"};
    Row r;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5u", unsigned(rng() % 400));   // right-aligned codes with repeats
    r.code = buf;
    r.name = std::string(names[rng() % 8]) + (rng() % 2 ? " " + std::to_string(rng() % 30) : "");
    // rng() % 20001 runs from 0 to 20000. Subtracting 10000 and dividing by 100 gives -100.00 to
    // 100.00, so 12345 gives 23.45.
    r.price = double(int(rng() % 20001) - 10000) / 100.0;
    if (rng() % 10 == 0)
        r.day = Date{};
    else
        r.day = Date{2000 + int(rng() % 25), 1 + int(rng() % 12), 1 + int(rng() % 28)};
    r.st = rng() % 3 == 0 ? "A" : "I";
    return r;
}

void write(Table& t, const Row& r)
{
    t.setString("CODE", r.code);
    t.setString("NAME", r.name);
    t.setFloat("PRICE", r.price);
    // A null date clears the field instead of being set. The record must already be in append or
    // edit, and post() commits it.
    if (r.day.isNull())
        t.clear("DAY");
    else
        t.setDate("DAY", r.day);
    t.setString("ST", r.st);
}

// Sizes s to exactly n characters, as a fixed-width C key is: longer text is cut and shorter text
// is padded with spaces.
std::string pad(std::string s, size_t n)
{
    s.resize(n, ' ');
    return s;
}

// Upper-cases ASCII letters only; all other bytes stay as they are.
std::string upper(std::string s)
{
    for (auto& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

// The tags of the test file, each with the key the model computes by hand.
struct ModelTag {
    const char* name;
    const char* expr;
    const char* forExpr;
    bool unique, descending;
    char type;
    int keyLen;
    // key computes the expected key bytes for a row. cond is the FOR test, and it is null for a
    // tag without FOR.
    std::string (*key)(const Row&);
    bool (*cond)(const Row&);
};

std::string numKey(double d)
{
    std::string k;
    appendNumberKey(d, k);
    return k;
}

// Key lengths follow the fields, so UNAME is 30 name bytes plus 8 code bytes, 38 in all. UCODE
// keeps the first four bytes of the padded code, so code "  123" gives "  12" and codes 120 to 129
// share one key. A null DAY keys as 0.
const ModelTag kTags[] = {
    {"CODE", "CODE", "", false, false, 'C', 8, [](const Row& r) { return pad(r.code, 8); }, nullptr},
    {"UNAME", "UPPER(NAME)+CODE", "", false, false, 'C', 38,
     [](const Row& r) { return upper(pad(r.name, 30)) + pad(r.code, 8); }, nullptr},
    {"PRICE", "PRICE", "", false, false, 'N', 8, [](const Row& r) { return numKey(r.price); }, nullptr},
    {"DAY", "DAY", "", false, false, 'D', 8,
     [](const Row& r) { return numKey(r.day.isNull() ? 0 : julianDay(r.day.year, r.day.month, r.day.day)); },
     nullptr},
    {"ACTIVE", "CODE", "ST='A'", false, false, 'C', 8, [](const Row& r) { return pad(r.code, 8); },
     [](const Row& r) { return r.st == "A"; }},
    {"UCODE", "LEFT(CODE,4)", "", true, false, 'C', 4, [](const Row& r) { return pad(r.code, 8).substr(0, 4); },
     nullptr},
    {"DNAME", "NAME", "", false, true, 'C', 30, [](const Row& r) { return pad(r.name, 30); }, nullptr},
};

// Computes the order a tag must walk in: rows passing cond, keyed, then sorted by key and record
// number. unique keeps the first of equal keys, which is the lowest record number. descending then
// reverses the whole list, so equal keys come out highest record first. Deleted rows are not
// filtered out, so the tags must keep their keys.
std::vector<uint32_t> modelOrder(const std::vector<Row>& rows, const ModelTag& t)
{
    std::vector<std::pair<std::string, uint32_t>> e;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!t.cond || t.cond(rows[i]))
            e.emplace_back(t.key(rows[i]), uint32_t(i + 1));
    std::sort(e.begin(), e.end());
    if (t.unique)
        e.erase(std::unique(e.begin(), e.end(), [](auto& a, auto& b) { return a.first == b.first; }), e.end());
    if (t.descending)
        std::reverse(e.begin(), e.end());
    std::vector<uint32_t> out;
    for (auto& x : e)
        out.push_back(x.second);
    return out;
}

void expectIndexMatches(Table& table, const fs::path& cdx, const std::vector<Row>& rows, const std::string& when)
{
    // The structural check runs first, and problems.front() is built only when the assertion
    // fails.
    for (const TagCheck& r : checkIndexFile(table, cdx))
        ASSERT_TRUE(r.ok()) << when << ": " << r.tag << ": " << r.problems.front();
    auto file = CdxFile::open(cdx, true);
    for (const ModelTag& t : kTags) {
        CdxTag* tag = file->findTag(t.name);
        ASSERT_NE(tag, nullptr);
        tag->setKeyType(t.type);
        std::vector<uint32_t> walked;
        tag->forEach(true, [&](std::string_view, uint32_t r) {
            walked.push_back(r);
            return true;
        });
        // The walk must equal the model order exactly, record for record.
        ASSERT_EQ(walked, modelOrder(rows, t)) << when << ": tag " << t.name;
    }
}

void createTags(const fs::path& dbf, const fs::path& cdx)
{
    auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
    for (const ModelTag& m : kTags) {
        // A tag with none of FOR, unique or descending goes through createIndexTag on the
        // exclusively held table.
        if (!*m.forExpr && !m.unique && !m.descending) {
            createIndexTag(*t, cdx, m.name, m.expr);
            continue;
        }
        // FOR, unique and descending tags come from the file's own builder (the table is empty).
        auto file = CdxFile::open(cdx, false);
        // TagSpec gets its header fields from kTags, key type and length included. The file is
        // opened for writing once per such tag.
        CdxFile::TagSpec s;
        s.name = m.name;
        s.keyExpr = m.expr;
        s.forExpr = m.forExpr;
        s.keyType = m.type;
        s.keyLength = m.keyLen;
        s.unique = m.unique;
        s.descending = m.descending;
        file->buildTag(s, "", {});
    }
}

TEST(TableIndexes, RandomChangesKeepEveryTagExact)
{
    TempDir dir;
    const fs::path dbf = dir / "ITEM.DBF", cdx = dir / "ITEM.CDX";
    makeTable(dbf);
    createTags(dbf, cdx);
    // A fixed seed makes the 4000 operations identical on every run.
    std::mt19937 rng(20240229);
    std::vector<Row> rows;
    OpenOptions shared;
    shared.indexFiles = {cdx};
    auto t = Table::open(dbf, shared);
    ASSERT_FALSE(t->readOnly());
    // The edit and delete branches may go to any record number, deleted records included.
    t->setShowDeleted(true);

    // rng() % 100 picks the operation. Below 40 is an append, which is also forced while the model
    // is empty. Below 80 is an edit, and below 95 a delete or recall. Otherwise a zap runs, but
    // only when op is a multiple of 7 and more than 300 rows exist; in all other cases nothing
    // happens.
    for (int op = 1; op <= 4000; ++op) {
        int kind = int(rng() % 100);
        if (rows.empty() || kind < 40) {
            Row r = randomRow(rng);
            t->append();
            write(*t, r);
            t->post();
            rows.push_back(r);
        } else if (kind < 80) {
            uint32_t recno = 1 + rng() % uint32_t(rows.size());
            ASSERT_TRUE(t->go(recno));
            t->edit();
            Row& r = rows[recno - 1];
            Row n = randomRow(rng);
            // Cases 0 to 2 change one key field, or the price and date together. The default case
            // replaces the whole row but keeps its deletion mark, which write() does not touch.
            switch (rng() % 4) {   // change one key field at a time, or all of them
            case 0: r.code = n.code; break;
            case 1: r.name = n.name; break;
            case 2: r.price = n.price; r.day = n.day; break;
            default: { bool d = r.deleted; r = n; r.deleted = d; }
            }
            write(*t, r);
            t->post();
        } else if (kind < 95) {
            uint32_t recno = 1 + rng() % uint32_t(rows.size());
            ASSERT_TRUE(t->go(recno));
            if (rows[recno - 1].deleted)
                t->recall();
            else
                t->remove();
            // The model's mark flips along with the record's, so a deleted record is recalled the
            // next time it is drawn.
            rows[recno - 1].deleted = !rows[recno - 1].deleted;
        } else if (op % 7 == 0 && rows.size() > 300) {
            // Zap needs the table alone.
            t.reset();
            {
                OpenOptions ex = shared;
                ex.mode = ShareMode::Exclusive;
                auto z = Table::open(dbf, ex);
                z->zap();
            }
            rows.clear();
            t = Table::open(dbf, shared);
            t->setShowDeleted(true);
        }
        // Every 1000 operations, the whole index is checked against the model.
        if (op % 1000 == 0)
            expectIndexMatches(*t, cdx, rows, "after " + std::to_string(op) + " changes");
    }
    // Enough rows must remain after the last zap for the probes below.
    ASSERT_GT(rows.size(), 200u);

    // Seek and locate go through the tags.
    const Row& probe = rows[rows.size() / 2];
    ASSERT_TRUE(t->seek("CODE", probe.code));
    EXPECT_EQ(t->asString("CODE"), probe.code);
    // A three-letter upper-case prefix of the probe's name, sought with the third argument true,
    // must land on a name starting with the same three letters.
    ASSERT_TRUE(t->seek("UNAME", upper(probe.name.substr(0, 3)), true));
    EXPECT_EQ(upper(t->asString("NAME")).substr(0, 3), upper(probe.name.substr(0, 3)));
}

TEST(TableIndexes, UnknownKeyFunctionOpensTheTableReadOnly)
{
    TempDir dir;
    const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
    makeTable(dbf);
    {
        auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
        createIndexTag(*t, cdx, "CODE", "CODE");
        // ODD is written straight through CdxFile, since createIndexTag refuses an unknown
        // function, as the end of this test shows.
        auto file = CdxFile::open(cdx, false);
        CdxFile::TagSpec s;
        s.name = "ODD";
        s.keyExpr = "SOUNDEX(NAME)";
        s.keyLength = 4;
        file->buildTag(s, "", {});
    }
    OpenOptions o;
    o.indexFiles = {cdx};
    // Opening with that index must leave the table read-only, with a warning naming SOUNDEX.
    // append() then throws StoreError.
    auto t = Table::open(dbf, o);
    EXPECT_TRUE(t->readOnly());
    ASSERT_FALSE(t->warnings().empty());
    EXPECT_NE(t->warnings().front().find("SOUNDEX"), std::string::npos) << t->warnings().front();
    EXPECT_THROW(t->append(), StoreError);
    EXPECT_THROW(createIndexTag(*t, dir / "X.CDX", "BAD", "NOSUCHFN(CODE)"), StoreError);
}

// ---- an independent reader -----------------------------------------------------------------------

bool perlXBaseAvailable() { return korvan::test::run("perl -MXBase::Index -e 1 2>/dev/null") == 0; }

// Perl's index_dump prints "KEY RECNO" per entry in storage order.
std::vector<std::pair<std::string, uint32_t>> perlDump(const fs::path& cdx, const std::string& tag, const char* type)
{
    std::string out;
    int rc = korvan::test::run("index_dump --type " + std::string(type) + " '" + cdx.string() + "' " + tag +
                                   " 2>/dev/null",
                               &out);
    EXPECT_EQ(rc, 0) << tag;
    std::vector<std::pair<std::string, uint32_t>> rows;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        std::string line = out.substr(pos, nl - pos);
        // The output is split into lines, and the last line may lack a newline.
        pos = nl == std::string::npos ? out.size() : nl + 1;
        // The record number follows the last space, so a key holding spaces stays whole. A line
        // with no space is skipped, and std::stoul throws on a tail that is not numeric.
        size_t sp = line.rfind(' ');
        if (sp == std::string::npos)
            continue;
        rows.emplace_back(line.substr(0, sp), uint32_t(std::stoul(line.substr(sp + 1))));
    }
    return rows;
}

TEST(Interop, PerlXBaseReadsOurTagsInTheSameOrder)
{
    // perl -MXBase::Index -e 1 exits 0 only when the module loads; otherwise the test is skipped.
    if (!perlXBaseAvailable())
        GTEST_SKIP() << "Perl's XBase module (libdbd-xbase-perl) is not installed";
    TempDir dir;
    const fs::path dbf = dir / "P.DBF", cdx = dir / "P.CDX";
    makeTable(dbf);
    std::mt19937 rng(7);
    std::vector<Row> rows;
    {
        auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
        // 3000 rows are written before any tag exists, so the four tags are built by
        // createIndexTag over a full table.
        for (int i = 0; i < 3000; ++i) {
            rows.push_back(randomRow(rng));
            t->append();
            write(*t, rows.back());
            t->post();
        }
        createIndexTag(*t, cdx, "CODE", "CODE");
        createIndexTag(*t, cdx, "UNAME", "UPPER(NAME)+CODE");
        createIndexTag(*t, cdx, "PRICE", "PRICE");
        createIndexTag(*t, cdx, "DAY", "DAY");
    }
    {
        // Then kept in place: appends and edits split and merge nodes the builder wrote.
        OpenOptions o;
        o.indexFiles = {cdx};
        auto t = Table::open(dbf, o);
        // Odd i appends and even i edits a random record. That adds 750 rows, so the model ends
        // with 3750, one key each in every tag, since none has a FOR.
        for (int i = 0; i < 1500; ++i) {
            Row r = randomRow(rng);
            if (i % 2) {
                t->append();
                rows.push_back(r);
            } else {
                uint32_t recno = 1 + rng() % uint32_t(rows.size());
                t->go(recno);
                t->edit();
                rows[recno - 1] = r;
            }
            write(*t, r);
            t->post();
        }
    }
    auto file = CdxFile::open(cdx, true);
    struct {
        const char* tag;
        const char* perlType;
        char type;
    } tags[] = {{"CODE", "char", 'C'}, {"UNAME", "char", 'C'}, {"PRICE", "num", 'N'}, {"DAY", "num", 'D'}};
    for (const auto& t : tags) {
        CdxTag* tag = file->findTag(t.tag);
        ASSERT_NE(tag, nullptr);
        tag->setKeyType(t.type);
        std::vector<std::pair<std::string, uint32_t>> ours;
        // Each entry's key bytes and record number are kept, to be compared with the Perl dump
        // position by position.
        tag->forEach(false, [&](std::string_view k, uint32_t r) {
            ours.emplace_back(std::string(k), r);
            return true;
        });
        auto theirs = perlDump(cdx, t.tag, t.perlType);
        // Every record has one key in each of these tags, so both dumps must have as many entries
        // as the model has rows.
        ASSERT_EQ(theirs.size(), rows.size()) << t.tag;
        ASSERT_EQ(ours.size(), theirs.size()) << t.tag;
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_EQ(ours[i].second, theirs[i].second) << t.tag << " entry " << i;
            // Character keys are compared as text. PRICE and DAY keys are decoded back to numbers,
            // a date as its day number, and must match Perl's number within 1e-9.
            if (t.type == 'C') {
                ASSERT_EQ(keyText(ours[i].first, 'C'), theirs[i].first) << t.tag << " entry " << i;
            } else {
                double v = decodeNumberKey(reinterpret_cast<const uint8_t*>(ours[i].first.data()));
                ASSERT_NEAR(std::stod(theirs[i].first), v, 1e-9) << t.tag << " entry " << i;
            }
        }
    }
}

// ---- korvan-dbf index -----------------------------------------------------------------------------

int tool(const std::string& args, std::string* out = nullptr)
{
    // Runs the tool's index subcommand with stderr merged into out, and returns its exit code.
    return korvan::test::run(std::string(KORVAN_DBF_TOOL) + " index " + args + " 2>&1", out);
}

TEST(Tool, CreateListDumpCheckReindex)
{
    TempDir dir;
    const fs::path dbf = dir / "C.DBF", cdx = dir / "C.CDX";
    makeTable(dbf);
    {
        auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
        // Code 10 appears twice, on records 2 and 4.
        const char* codes[] = {"   30", "   10", "   20", "   10"};
        for (const char* c : codes) {
            t->append();
            t->setString("CODE", c);
            t->setString("NAME", std::string("item ") + c);
            t->setFloat("PRICE", 1.5);
            t->post();
        }
    }
    std::string out;
    ASSERT_EQ(tool("create " + dbf.string() + " " + cdx.string() + " CODE CODE", &out), 0) << out;
    // The tag name given as byname is listed as BYNAME, and dump finds CODE when asked for code.
    ASSERT_EQ(tool("create " + dbf.string() + " " + cdx.string() + " byname \"UPPER(NAME)\"", &out), 0) << out;
    ASSERT_EQ(tool("list " + cdx.string(), &out), 0) << out;
    EXPECT_EQ(out, "BYNAME\tkey=UPPER(NAME)\tfor=\tlen=30\nCODE\tkey=CODE\tfor=\tlen=8\n");
    ASSERT_EQ(tool("dump " + dbf.string() + " " + cdx.string() + " code", &out), 0) << out;
    // dump prints record and key in key order, with equal keys by record number, so the two 10s on
    // records 2 and 4 come first.
    EXPECT_EQ(out, "2\t   10\n4\t   10\n3\t   20\n1\t   30\n");
    ASSERT_EQ(tool("check " + dbf.string() + " " + cdx.string(), &out), 0) << out;

    // Take one key out behind the table's back: check reports it missing and fails.
    {
        auto file = CdxFile::open(cdx, false);
        // The stored key is the code padded to the tag's 8 bytes, "   20   ", with record 3, and
        // erase must succeed.
        ASSERT_TRUE(file->findTag("CODE")->erase("   20   ", 3));
    }
    // check then exits 1 and names record 3 and its missing key. reindex rebuilds the file, after
    // which check passes with all 4 keys.
    ASSERT_EQ(tool("check " + dbf.string() + " " + cdx.string(), &out), 1) << out;
    EXPECT_NE(out.find("faltando: registro 3 chave \"   20\""), std::string::npos) << out;
    ASSERT_EQ(tool("reindex " + dbf.string() + " " + cdx.string(), &out), 0) << out;
    ASSERT_EQ(tool("check " + dbf.string() + " " + cdx.string(), &out), 0) << out;
    EXPECT_NE(out.find("C.CDX CODE: ok, 4 chaves"), std::string::npos) << out;

    // An unknown tag and an unknown key function each give exit code 1 and an error naming them.
    // An unknown subcommand gives 2.
    EXPECT_EQ(tool("dump " + dbf.string() + " " + cdx.string() + " NOPE", &out), 1);
    EXPECT_NE(out.find("NOPE"), std::string::npos) << out;
    EXPECT_EQ(tool("create " + dbf.string() + " " + cdx.string() + " X \"FOO(CODE)\"", &out), 1);
    EXPECT_NE(out.find("FOO"), std::string::npos) << out;
    EXPECT_EQ(tool("frobnicate", &out), 2);
}

} // namespace

namespace {

// Two processes appending to and editing one shared table keep its index files exact: every
// index change happens under the index lock, and each process sees the other's pages.
TEST(TableIndexes, TwoProcessesWritingTogetherKeepTheIndexExact)
{
    TempDir dir;
    const fs::path dbf = dir / "CONC.DBF", cdx = dir / "CONC.CDX";
    {
        TableBuilder b(dbf);
        ASSERT_TRUE(b.addField("CODIGO", 'C', 10) && b.addField("QTD", 'N', 8, 0));
        ASSERT_TRUE(b.execute());
        auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
        createIndexTag(*t, cdx, "CODIGO", "CODIGO");
        createIndexTag(*t, cdx, "QTD", "QTD");
    }
    // Each process appends 1500 records, and after every third append it finds that record again
    // by its code and changes its QTD.
    constexpr int kEach = 1500;
    // Codes begin with the writer's letter, so locate on a just-posted code always finds a record
    // of the same process, although the random part may repeat within it.
    auto writer = [&](char who) {
        OpenOptions o;
        o.indexFiles = {cdx};
        auto t = Table::open(dbf, o);
        // Seeded with the letter, so each process draws its own sequence.
        std::mt19937 rng(who);
        for (int i = 0; i < kEach; ++i) {
            t->append();
            t->setString("CODIGO", std::string(1, who) + std::to_string(rng() % 100000));
            t->setInteger("QTD", int64_t(rng() % 1000));
            t->post();
            if (i % 3 == 0) {              // and change a key of one of its own records
                ASSERT_TRUE(t->locate("CODIGO", {t->asString("CODIGO")}));
                t->edit();
                t->setInteger("QTD", int64_t(rng() % 1000));
                t->post();
            }
        }
    };
    // The child runs writer B while the parent runs writer A at the same time.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            writer('B');
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            // _exit ends the child without running exit handlers or static destructors. It reports
            // 1 on an exception or on any failed assertion.
            _exit(1);
        }
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    writer('A');
    int status = 0;
    waitpid(child, &status, 0);
    // The parent fails unless the child exited normally with status 0.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto t = Table::open(dbf, {ShareMode::Shared, false, true, {}});
    // Both processes' records must be present, and each tag must hold one key per record, 3000 in
    // all.
    EXPECT_EQ(t->recordCount(), 2u * kEach);
    for (const TagCheck& c : checkIndexFile(*t, cdx)) {
        EXPECT_TRUE(c.ok()) << c.tag << ": " << (c.problems.empty() ? "" : c.problems.front());
        EXPECT_EQ(c.found, 2u * kEach) << c.tag;
    }
}

} // namespace

namespace {

// A seek on a shared table answers from the pages it holds while nothing changed, and sees at
// once what another process committed: keys added, changed and removed there.
TEST(TableIndexes, ASeekSeesAnotherProcesssCommittedKeysAtOnce)
{
    TempDir dir;
    const fs::path dbf = dir / "SEEN.DBF", cdx = dir / "SEEN.CDX";
    {
        TableBuilder b(dbf);
        ASSERT_TRUE(b.addField("CODIGO", 'C', 10) && b.addField("NOME", 'C', 20));
        ASSERT_TRUE(b.execute());
        auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
        // 2000 records keyed K0 to K1999 exist before the tag is built.
        for (int i = 0; i < 2000; ++i)
            t->appendRecord({"K" + std::to_string(i), "nome " + std::to_string(i)});
        createIndexTag(*t, cdx, "CODIGO", "CODIGO");
    }
    // toChild carries the parent's go-ahead and toParent the child's done, which keeps the two
    // processes in lockstep for each round.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    constexpr int kRounds = 20;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        try {
            auto t = Table::open(dbf, {ShareMode::Shared, false, false, {}});
            char go;
            // The child waits for one byte each round and stops early if the pipe is closed.
            for (int round = 0; round < kRounds && ::read(toChild[0], &go, 1) == 1; ++round) {
                // Add a key, and move one that the other process has just found.
                t->appendRecord({"N" + std::to_string(round), "novo"});
                if (!t->seek("CODIGO", "K" + std::to_string(round))) throw StoreError("K missing in the child");
                t->edit();
                t->setString("CODIGO", "M" + std::to_string(round));
                t->post();
                // The done byte is sent only after post(), so the parent seeks only after the
                // change is committed.
                if (::write(toParent[1], "d", 1) != 1) break;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            code = 1;
        }
        _exit(code);
    }
    auto t = Table::open(dbf, {ShareMode::Shared, false, true, {}});
    for (int round = 0; round < kRounds; ++round) {
        const std::string k = "K" + std::to_string(round), n = "N" + std::to_string(round), m = "M" + std::to_string(round);
        // Found twice from the same pages, then changed elsewhere.
        ASSERT_TRUE(t->seek("CODIGO", k)) << k;
        ASSERT_TRUE(t->seek("CODIGO", k)) << k;
        // N<round> does not exist yet.
        EXPECT_FALSE(t->seek("CODIGO", n)) << n;
        ASSERT_EQ(::write(toChild[1], "g", 1), 1);
        char done;
        ASSERT_EQ(::read(toParent[0], &done, 1), 1);
        // After the child's commit, K<round> is gone, M<round> leads to the renamed record and
        // N<round> leads to the new one.
        EXPECT_FALSE(t->seek("CODIGO", k)) << k << " was changed to " << m;
        ASSERT_TRUE(t->seek("CODIGO", m)) << m;
        EXPECT_EQ(t->asString("CODIGO"), m);
        ASSERT_TRUE(t->seek("CODIGO", n)) << n;
        EXPECT_EQ(t->asString("NOME"), "novo");
    }
    ::close(toChild[1]);
    // Closing the write end above lets the child's read see end of file if it is still waiting.
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A table held exclusively reads its index's change counter only after a write: a tag another
// object of this process adds to the table's index file is seen and kept exact from then on.
TEST(TableIndexes, AnExclusiveTableSeesATagAnotherObjectAdded)
{
    TempDir dir;
    const fs::path dbf = dir / "EXCL.DBF", cdx = dir / "EXCL.CDX";
    makeTable(dbf);
    auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
    std::mt19937 rng(5);
    // 300 random rows are appended while the table is held exclusively.
    for (int i = 0; i < 300; ++i) {
        t->append();
        write(*t, randomRow(rng));
        t->post();
    }
    createIndexTag(*t, cdx, "CODE", "CODE");   // the table's own index: it keeps it
    // The current record's code must be found twice through the CODE tag.
    const std::string code = t->asString("CODE");
    ASSERT_TRUE(t->seek("CODE", code));
    ASSERT_TRUE(t->seek("CODE", code));

    createIndexTag(*t, cdx, "NAME", "UPPER(NAME)");
    ASSERT_TRUE(t->seek("NAME", upper(t->asString("NAME"))));
    // 200 more appends follow. NAME is sought again, and both tags must end up with keys for all
    // 500 records.
    for (int i = 0; i < 200; ++i) {
        t->append();
        write(*t, randomRow(rng));
        t->post();
    }
    ASSERT_TRUE(t->seek("NAME", upper(t->asString("NAME"))));
    for (const TagCheck& c : checkIndexFile(*t, cdx)) {
        EXPECT_TRUE(c.ok()) << c.tag << ": " << (c.problems.empty() ? "" : c.problems.front());
        EXPECT_EQ(c.found, 500u) << c.tag;
    }
}

} // namespace
