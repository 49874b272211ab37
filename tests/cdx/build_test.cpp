// The bytes a tag build writes: tables of many equal keys, long keys, keys sharing long prefixes,
// blank keys and deleted records, built into one compound file tag by tag and rebuilt by a
// re-index, must give exactly the files this engine has always written for them (their digests
// were taken from those files). Any change to the sort, the leaf packing or the page layout that
// moves one byte shows here; the order and the leaves' layout are also proved by the index check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "store/cdx_check.h"
#include "store/dbf_file.h"
#include "store/index.h"
#include "store/table.h"
#include "store/write_scope.h"
#include "../store/test_support.h"

namespace fs = std::filesystem;
using namespace korvan::store;
using korvan::test::TempDir;

namespace {

// FNV-1a over the whole file: enough to tell one build's bytes from another's.
uint64_t digest(const std::string& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// CODE C14, GRP C10, DESCR C120, PRICE N12.2, DT D; `count` records made from their number alone,
// every 997th deleted.
void makeTable(const fs::path& path, uint32_t count)
{
    TableBuilder b(path);
    ASSERT_TRUE(b.addField("CODE", 'C', 14));
    ASSERT_TRUE(b.addField("GRP", 'C', 10));
    ASSERT_TRUE(b.addField("DESCR", 'C', 120));
    ASSERT_TRUE(b.addField("PRICE", 'N', 12, 2));
    ASSERT_TRUE(b.addField("DT", 'D', 8));
    ASSERT_TRUE(b.execute()) << b.error();
    OpenOptions opts;
    opts.mode = ShareMode::Exclusive;
    auto t = Table::open(path, opts);
    static const char* groups[] = {"", "A", "ALFA", "ALFA BETA", "Z", "ALFA", "ALFA"};
    static const char* lines[] = {"ELETRICA", "HIDRAULICA", "ELETRICA RESIDENCIAL", ""};
    {
        WriteScope scope(*t);
        for (uint32_t i = 0; i < count; ++i) {
            char code[32], price[32], day[16];
            // Right-aligned codes, a third of them repeated (i and i + 3 share one every so often).
            std::snprintf(code, sizeof code, "%14llu",
                          static_cast<unsigned long long>((uint64_t(i / 3 * 2 + i % 3 % 2) * 6364136223846793ull) % 100000000000ull));
            std::snprintf(price, sizeof price, "%.2f", double(i * 7919u % 50000u) / 100.0);
            std::snprintf(day, sizeof day, "%04u%02u%02u", 2000u + i % 25u, 1u + i % 12u, 1u + i % 28u);
            // Long descriptions that share their first 60 to 90 bytes, many of them equal.
            std::string descr = "DISTRIBUIDORA DE MATERIAIS DE CONSTRUCAO E ACABAMENTO LTDA - ";
            descr += lines[i % 4];
            descr += " - ITEM " + std::to_string(i % 5000 * 37 % 5000);
            if (i % 11 == 0)
                descr += std::string(40, 'X');
            t->appendRecord({code, groups[i % 7], descr, price, i % 9 == 0 ? "" : day});
        }
        scope.commit();
    }
    for (uint32_t r = 997; r <= count; r += 997) {
        ASSERT_TRUE(t->go(r));
        t->remove();
    }
}

struct TagDef {
    const char* name;
    const char* expr;
    TagOptions options;
};

const std::vector<TagDef>& tagDefs()
{
    static const std::vector<TagDef> defs = {
        {"CODE", "CODE", {}},
        {"GRP", "GRP", {}},
        {"DESCR", "DESCR", {}},
        {"GRPDESCR", "GRP+DESCR", {}},
        {"UDESCR", "DESCR", {"", false, true}},
        {"PRICE", "PRICE", {"", true, false}},
        {"DT", "DT", {"PRICE > 100", false, false}},
        {"NOTHING", "CODE", {"PRICE < 0", false, false}},
    };
    return defs;
}

struct Case {
    const char* what;
    uint32_t records;
    const char* built;      // digest of the file the tags were built into
    const char* reindexed;  // digest of that file after a re-index
};

TEST(TagBuild, WritesTheSameBytesAsAlways)
{
    const Case cases[] = {
        {"no records", 0, "c6cf38ce6bfbebba", "ca9a73dffbb85b0e"},
        {"one leaf per tag", 12, "944e5a4899a199bf", "f9610ef6de510557"},
        {"a few leaves", 900, "d68e98322f38a284", "1e8a4b1436fe7c14"},
        {"140,000 records", 140000, "5cdf49b101c853be", "5e3dfd8aeb42c125"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeTable(dir / "ITEM.DBF", c.records);
        if (HasFatalFailure())
            return;
        OpenOptions opts;
        opts.mode = ShareMode::Exclusive;
        auto table = Table::open(dir / "ITEM.DBF", opts);
        const fs::path cdx = dir / "BUILD.CDX";
        for (const TagDef& d : tagDefs())
            createIndexTag(*table, cdx, d.name, d.expr, d.options);
        const std::string built = korvan::test::readFile(cdx);
        for (const TagCheck& check : checkIndexFile(*table, cdx))
            EXPECT_TRUE(check.ok()) << check.tag << ": " << (check.problems.empty() ? "" : check.problems.front());
        EXPECT_EQ(hex(digest(built)), c.built) << built.size() << " bytes";

        reindexFile(*table, cdx);
        const std::string rebuilt = korvan::test::readFile(cdx);
        EXPECT_EQ(hex(digest(rebuilt)), c.reindexed) << rebuilt.size() << " bytes";
    }
}

} // namespace
