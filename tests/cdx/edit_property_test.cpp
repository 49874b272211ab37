// Tags that start with full leaves (our one-pass build packs every leaf, and so did the engine that
// wrote the fixtures) under long random sequences of edits that change keys, deletes, recalls and
// appends, over keys with long shared prefixes, trailing blanks and duplicates. Removing a key can
// make a leaf need more room (its neighbours then share fewer leading bytes), so every erase that
// lands in a full leaf is a chance to overflow it; the index check proves every tag after each batch.
//
// KORVAN_PROPERTY_OPS sets the number of operations per case (default a few seconds' worth), e.g.
//   KORVAN_PROPERTY_OPS=200000 ./cdx_edit_property_test
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "store/cdx.h"
#include "store/cdx_check.h"
#include "store/error.h"
#include "store/table.h"
#include "../store/test_support.h"

namespace fs = std::filesystem;
using namespace korvan::store;
using korvan::test::TempDir;

namespace {

const fs::path kFixtures = fs::path(KORVAN_FIXTURES) / "xbase";

int opsPerCase(int fallback)
{
    if (const char* e = std::getenv("KORVAN_PROPERTY_OPS"))
        if (int n = std::atoi(e); n > 0)
            return n;
    return fallback;
}

void expectTagsExact(Table& t, const std::vector<fs::path>& cdxs, const std::string& when)
{
    for (const fs::path& cdx : cdxs)
        for (const TagCheck& c : checkIndexFile(t, cdx))
            ASSERT_TRUE(c.ok()) << when << ": " << cdx.filename() << " " << c.tag << ": " << c.problems.front();
}

// The keys of the report: for i in 0..59, i+"0"+16 Z, i+"1" and i+"1"+12 blanks+"ZZZZ". The third
// key shares 15 bytes (blanks included) with the second and only 2 with the first, so removing the
// second from a packed leaf makes the third need 13 more bytes.
void makeReportTable(const fs::path& dbf)
{
    TableBuilder b(dbf);
    ASSERT_TRUE(b.addField("K", 'C', 20));
    ASSERT_TRUE(b.execute()) << b.error();
    auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
    for (int i = 0; i < 60; ++i) {
        const std::string n = std::to_string(i);
        for (const std::string& k : {n + "0" + std::string(16, 'Z'), n + "1", n + "1" + std::string(12, ' ') + "ZZZZ"})
            t->appendRecord({k});
    }
}

TEST(EraseFromFullLeaf, ChangingAKeyThatNeighboursShareKeepsTheLeafValid)
{
    TempDir dir;
    const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
    makeReportTable(dbf);
    {
        auto t = Table::open(dbf, {ShareMode::Exclusive, false, false, {}});
        createIndexTag(*t, cdx, "K", "K");
    }
    OpenOptions o;
    o.indexFiles = {cdx};
    auto t = Table::open(dbf, o);
    ASSERT_TRUE(t->go(2));
    t->edit();
    t->setString("K", "ZZZ");
    t->post();
    expectTagsExact(*t, {cdx}, "after changing record 2");

    // Every other short key in turn: each erase widens a neighbour in some packed leaf.
    for (uint32_t r = 5; r <= 180; r += 3) {
        ASSERT_TRUE(t->go(r));
        t->edit();
        t->setString("K", "ZZZ" + std::to_string(r));
        t->post();
    }
    expectTagsExact(*t, {cdx}, "after changing every short key");
    auto file = CdxFile::open(cdx, true);
    EXPECT_EQ(file->findTag("K")->count(), 180u);
}

// ---- random edits --------------------------------------------------------------------------------

// A value sharing a long prefix with `base` (a value of the same field): the same (a duplicate),
// cut short (trailing blanks), cut and continued with other letters, or blank.
std::string variant(std::mt19937& rng, const std::string& base, size_t width)
{
    std::string s = base.substr(0, std::min(base.size(), width));
    switch (rng() % 6) {
    case 0:
    case 1:
        return s;
    case 2:
        return s.substr(0, rng() % (s.size() + 1));
    case 3: {
        s.resize(rng() % (s.size() + 1));
        size_t add = 1 + rng() % 4;
        while (add-- && s.size() < width)
            s += char(rng() % 3 == 0 ? ' ' : 'A' + rng() % 3);
        if (s.size() < width && rng() % 2)
            s += "ZZZZ";
        return s.substr(0, width);
    }
    case 4:
        return std::string(rng() % 4, ' ') + s.substr(0, width > 4 ? width - 4 : width);
    default:
        return "";
    }
}

// Sets field i of the current record to a value derived from `from`, another record's values.
void mutateField(std::mt19937& rng, Table& t, int i, const std::vector<std::string>& from)
{
    const FieldDesc& f = t.field(i);
    switch (f.type) {
    case 'C':
        t.setString(i, variant(rng, from[size_t(i)], size_t(f.width)));
        break;
    case 'N':
    case 'F':
        if (rng() % 3 == 0)
            t.clear(i);
        else
            t.setInteger(i, int64_t(rng() % 50) - 10);
        break;
    case 'D':
        if (rng() % 4 == 0)
            t.clear(i);
        else
            t.setDate(i, Date{2020 + int(rng() % 3), 1 + int(rng() % 12), 1 + int(rng() % 28)});
        break;
    case 'L':
        t.setBool(i, rng() % 2);
        break;
    default:
        break;
    }
}

std::vector<std::string> valuesOf(Table& t, uint32_t recno)
{
    t.go(recno);
    std::vector<std::string> v;
    for (int i = 0; i < t.fieldCount(); ++i)
        v.push_back(t.asString(i));
    return v;
}

void runRandomEdits(const fs::path& dbf, const std::vector<fs::path>& cdxs, bool oem, uint32_t seed, int ops)
{
    OpenOptions o;
    o.oem = oem;
    o.indexFiles = cdxs;
    auto t = Table::open(dbf, o);
    ASSERT_FALSE(t->readOnly()) << (t->warnings().empty() ? "" : t->warnings().front());
    t->setShowDeleted(true);
    std::mt19937 rng(seed);
    const int batch = std::max(1, std::min(200, ops / 10));
    for (int op = 1; op <= ops; ++op) {
        const uint32_t count = t->recordCount();
        const uint32_t from = 1 + rng() % count;
        const int kind = int(rng() % 100);
        try {
            if (kind < 55) {   // change keys: one field, or several
                std::vector<std::string> src = valuesOf(*t, from);
                ASSERT_TRUE(t->go(1 + rng() % count));
                t->edit();
                int fields = 1 + int(rng() % 3);
                while (fields--)
                    mutateField(rng, *t, int(rng() % uint32_t(t->fieldCount())), src);
                t->post();
            } else if (kind < 80) {   // delete or recall
                ASSERT_TRUE(t->go(from));
                if (t->isDeleted())
                    t->recall();
                else
                    t->remove();
            } else {   // append a near copy of a record
                std::vector<std::string> src = valuesOf(*t, from);
                t->append();
                for (int i = 0; i < t->fieldCount(); ++i)
                    t->setString(i, src[size_t(i)]);
                mutateField(rng, *t, int(rng() % uint32_t(t->fieldCount())), src);
                t->post();
            }
        } catch (const StoreError& e) {
            FAIL() << "operation " << op << ": " << e.what();
        }
        if (op % batch == 0 || op == ops)
            expectTagsExact(*t, cdxs, "after " + std::to_string(op) + " operations");
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Our own one-pass build over keys that share long prefixes and end in blanks.
TEST(RandomEditsFromFullLeaves, OurBuild)
{
    TempDir dir;
    const fs::path dbf = dir / "T.DBF", cdx = dir / "T.CDX";
    makeReportTable(dbf);
    {
        TableBuilder b(dir / "U.DBF");
        ASSERT_TRUE(b.addField("K", 'C', 20) && b.addField("NAME", 'C', 40) && b.addField("QTY", 'N', 6, 0));
        ASSERT_TRUE(b.execute());
        auto src = Table::open(dbf, {ShareMode::Exclusive, false, true, {}});
        auto t = Table::open(dir / "U.DBF", {ShareMode::Exclusive, false, false, {}});
        std::mt19937 rng(7);
        for (int rep = 0; rep < 8; ++rep)
            for (bool ok = src->first(); ok; ok = src->next()) {
                std::string k = src->asString("K");
                t->appendRecord({k, "FORNECEDOR " + k.substr(0, 3) + std::string(rng() % 20, ' ') + "LTDA",
                                 std::to_string(rng() % 7)});
            }
        createIndexTag(*t, dir / "U.CDX", "K", "K");
        createIndexTag(*t, dir / "U.CDX", "NAMEK", "NAME+K");
        createIndexTag(*t, dir / "U.CDX", "QTY", "QTY");
        createIndexTag(*t, dir / "U.CDX", "UNAME", "UPPER(LEFT(NAME,12))");
    }
    runRandomEdits(dir / "U.DBF", {dir / "U.CDX"}, false, 11, opsPerCase(3000));
}

struct FixtureCase {
    const char* set;
    const char* table;
    std::vector<const char*> cdx;
};

class RandomEditsFromFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(RandomEditsFromFixtures, EveryTagStaysExact)
{
    const FixtureCase& c = GetParam();
    TempDir dir;
    for (const auto& e : fs::directory_iterator(kFixtures / c.set)) {
        fs::copy_file(e.path(), dir / e.path().filename());
        fs::permissions(dir / e.path().filename(), fs::perms::owner_write, fs::perm_options::add);
    }
    std::vector<fs::path> cdxs;
    for (const char* x : c.cdx)
        cdxs.push_back(dir / x);
    runRandomEdits(dir / c.table, cdxs, true, 1234, opsPerCase(1500));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, RandomEditsFromFixtures,
    ::testing::Values(FixtureCase{"sifprod", "sifprod.dbf", {"sicdfpro.cdx"}},
                      FixtureCase{"forneced", "FORNECED.dbf", {"LFNOMFOR.cdx", "LFFATFOR.cdx", "LFCGCFOR.cdx", "LFCODFOR.cdx"}},
                      FixtureCase{"item", "ITEM.dbf", {"ITEMX.cdx", "SIORIGIT.cdx"}}),
    [](const auto& info) { return std::string(info.param.set); });

} // namespace
