// Every tag of the fixture CDX files (written by an independent xBase engine) read back: tag
// headers, the walk in the order the engine gives, every seek probe, and each stored key equal to
// the key our expressions compute from its record.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "store/cdx.h"
#include "store/cdx_check.h"
#include "store/expr.h"
#include "store/key_encoding.h"
#include "store/table.h"
#include "../store/test_support.h"

namespace fs = std::filesystem;
using namespace korvan::store;
using nlohmann::json;

namespace {

// Fixture root. KORVAN_FIXTURES comes from the build as a macro. Each set sits in its own
// directory with its table, its index files and a JSON description named after the set.
const fs::path kFixtures = fs::path(KORVAN_FIXTURES) / "xbase";

// Reads <set>/<set>.json under the fixture root, so "item" gives item/item.json. A missing or
// malformed file makes json::parse throw, which fails the test.
json loadJson(const std::string& set)
{
    std::ifstream in(kFixtures / set / (set + ".json"));
    return json::parse(in);
}

// Turns hex text into bytes, two digits per byte: "4142" gives "AB". The loop stops once fewer
// than two digits remain, so an odd trailing digit is dropped. std::stoi throws on a pair that is
// not hex.
std::string fromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Builds the exact bytes a probe seeks with, chosen by the tag's key type. C probes carry their
// key as hex. N probes carry a number, encoded by appendNumberKey. Any other type is read as a
// YYYYMMDD string, so "20240229" becomes julianDay(2024, 2, 29), which is then encoded as a
// number. An empty date string is day 0.
std::string probeBytes(const json& probe, char type)
{
    if (type == 'C')
        return fromHex(probe["key_hex"].get<std::string>());
    std::string out;
    if (type == 'N') {
        appendNumberKey(probe["key"].get<double>(), out);
    } else {
        std::string d = probe["key"].get<std::string>();
        int32_t jd = d.empty() ? 0 : julianDay(std::stoi(d.substr(0, 4)), std::stoi(d.substr(4, 2)), std::stoi(d.substr(6, 2)));
        appendNumberKey(double(jd), out);
    }
    return out;
}

// One instance of the test runs per fixture set name; the names are listed in
// INSTANTIATE_TEST_SUITE_P below.
class FixtureSet : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureSet, TagsWalkAndSeekAsTheEngineDid)
{
    const std::string set = GetParam();
    json j = loadJson(set);
    OpenOptions opts;
    opts.oem = true;
    opts.readOnly = true;
    // The table is opened read-only, so nothing here can change the fixtures. Its record count is
    // what the engine reports as the record number when a seek runs off the end.
    auto table = Table::open(kFixtures / set / j["table"]["file"].get<std::string>(), opts);
    const uint32_t count = j["table"]["record_count"];

    for (const auto& ixf : j["index_files"]) {
        const fs::path path = kFixtures / set / ixf["file"].get<std::string>();
        // Each index file is read twice. openIndexFile gives the tag headers as the table sees
        // them, and a raw CdxFile gives the walks and seeks over its pages.
        auto index = openIndexFile(path, table->schema(), true);
        EXPECT_TRUE(index->maintainable()) << index->warning();
        auto file = CdxFile::open(path, true);
        std::vector<TagInfo> infos = index->tags();
        ASSERT_EQ(infos.size(), ixf["tags"].size()) << path;
        for (const auto& jt : ixf["tags"]) {
            const std::string name = jt["tag"];
            SCOPED_TRACE(set + "/" + ixf["file"].get<std::string>() + ":" + name);
            // Tags are matched by name, so the order in which tags() returns them does not matter.
            auto info = std::find_if(infos.begin(), infos.end(), [&](const TagInfo& t) { return t.name == name; });
            ASSERT_NE(info, infos.end());
            EXPECT_EQ(info->keyExpr, jt["key"].get<std::string>());
            // A null FOR in the JSON means the tag has none, which the header info gives as an
            // empty string.
            EXPECT_EQ(info->forExpr, jt["for"].is_null() ? std::string() : jt["for"].get<std::string>());
            EXPECT_EQ(info->unique, jt["unique"].get<bool>());
            EXPECT_EQ(info->descending, jt["descending"].get<bool>());
            EXPECT_EQ(std::string(1, info->keyType), jt["key_type"].get<std::string>());
            EXPECT_EQ(info->keyLength, jt["key_len"].get<int>());

            CdxTag* tag = file->findTag(name);
            ASSERT_NE(tag, nullptr);
            // The raw tag takes its key type from the header info before it is walked or seeked.
            tag->setKeyType(info->keyType);
            std::vector<uint32_t> walked;
            tag->forEach(true, [&](std::string_view, uint32_t r) {
                walked.push_back(r);
                return true;
            });
            EXPECT_EQ(walked, jt["order"].get<std::vector<uint32_t>>());
            // ordKeyCount is the engine's own count of keys in the tag, and it must equal the
            // number of entries walked.
            EXPECT_EQ(walked.size(), jt["ordKeyCount"].get<size_t>());

            // The cursor walks the same order both ways.
            CdxCursor c(*tag);
            std::vector<uint32_t> forward, backward;
            for (bool ok = c.first(); ok; ok = c.next())
                forward.push_back(c.recno());
            // The backward walk, reversed, must give the forward order. For example, a walk of
            // 3,1,2 read from last to first is 2,1,3.
            for (bool ok = c.last(); ok; ok = c.prior())
                backward.push_back(c.recno());
            std::reverse(backward.begin(), backward.end());
            EXPECT_EQ(forward, walked);
            EXPECT_EQ(backward, walked);

            for (const auto& p : jt["probes"]) {
                SCOPED_TRACE("probe " + p["kind"].get<std::string>() + " " + p["key"].dump());
                bool found = c.seek(probeBytes(p, info->keyType));
                EXPECT_EQ(found, p["found"].get<bool>());
                EXPECT_EQ(c.eof(), p["eof"].get<bool>());
                // On eof the engine reports the record count plus one, so with 500 records an eof
                // probe expects 501.
                EXPECT_EQ(c.eof() ? count + 1 : c.recno(), p["recno"].get<uint32_t>());
            }
        }
        // Every stored key is the key our expressions compute from its record.
        for (const TagCheck& r : checkIndexFile(*table, path)) {
            // problems.front() is read only when the list is not empty.
            EXPECT_TRUE(r.ok()) << r.tag << ": " << (r.problems.empty() ? "" : r.problems.front());
            EXPECT_EQ(r.found, r.expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, FixtureSet, ::testing::Values("sifprod", "item", "forneced"));

// Leaf pages of a tag, left to right (from the first leaf under the root).
std::vector<std::string> leafPages(const std::string& data, uint32_t header)
{
    // u16 reads a little-endian 16-bit value at byte o. le reads a little-endian 32-bit value from
    // two u16 halves, and be reads a big-endian 32-bit value.
    auto u16 = [&](size_t o) { return uint32_t(uint8_t(data[o])) | uint32_t(uint8_t(data[o + 1])) << 8; };
    auto le = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    auto be = [&](size_t o) {
        return uint32_t(uint8_t(data[o])) << 24 | uint32_t(uint8_t(data[o + 1])) << 16 |
               uint32_t(uint8_t(data[o + 2])) << 8 | uint32_t(uint8_t(data[o + 3]));
    };
    // The key length sits at byte 12 of the tag header, and the first four header bytes hold the
    // root page's offset.
    const uint32_t kl = u16(header + 12);
    uint32_t off = le(header);
    // Descends until a page has bit 2 of its first word set, which this walk takes as a leaf. Each
    // step follows the first entry's big-endian child pointer, which lies after the 12-byte page
    // header, the kl key bytes and 4 more bytes; with kl = 8 that is byte 24 of the page.
    while (!(u16(off) & 2))
        off = be(off + 12 + kl + 4);
    std::vector<std::string> pages;
    // Then follows each leaf's little-endian pointer at byte 8 until 0xFFFFFFFF ends the chain.
    // The cap of 100000 pages stops a walk through a chain that loops. Each leaf is taken as 512
    // bytes.
    for (; off != 0xFFFFFFFFu && pages.size() < 100000; off = le(off + 8))
        pages.push_back(data.substr(off, 512));
    return pages;
}

TEST(FixtureBuild, OurBuildWritesTheEnginesLeafPages)
{
    // The same tag built by us over the same table: every compressed leaf byte for byte (record
    // bit widths, duplicate and trailing counts, key data, free space), apart from page addresses.
    korvan::test::TempDir dir;
    OpenOptions opts;
    opts.oem = true;
    opts.readOnly = true;
    auto table = Table::open(kFixtures / "item" / "ITEM.dbf", opts);
    createIndexTag(*table, dir / "NEW.CDX", "CODITEM", "CODITEM");
    const std::string theirs = korvan::test::readFile(kFixtures / "item" / "CODITEM.cdx");
    const std::string ours = korvan::test::readFile(dir / "NEW.CDX");
    EXPECT_EQ(ours.size(), theirs.size());
    auto a = leafPages(theirs, 0x600), b = leafPages(ours, 0x600);
    ASSERT_EQ(a.size(), b.size());
    // Bytes 0 to 3 and everything from byte 12 on are compared. Bytes 4 to 11 are skipped; 8 to 11
    // hold the right-sibling address the walk above follows.
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].substr(0, 4), b[i].substr(0, 4)) << "leaf " << i;
        EXPECT_EQ(a[i].substr(12), b[i].substr(12)) << "leaf " << i;
    }
}

TEST(FixtureScan, LocateThroughTheJoinedFieldsTag)
{
    OpenOptions opts;
    opts.oem = true;
    opts.readOnly = true;
    opts.indexFiles = {kFixtures / "sifprod" / "sicdfpro.cdx"};
    auto table = Table::open(kFixtures / "sifprod" / "sifprod.dbf", opts);
    json j = loadJson("sifprod");
    // Record 13's (cnpj, codpxml) pair, found through the tag.
    const auto& rec = j["records"][12];
    std::string cnpj = rec["values"][0], code = rec["values"][1];
    ASSERT_TRUE(table->locate("cnpj;codpxml", {cnpj, code}));
    EXPECT_EQ(table->asString("CNPJ"), cnpj);
    // codpxml comes back from asString without trailing spaces, so the expected value is trimmed.
    // An all-blank value trims to empty, because npos + 1 wraps to 0.
    EXPECT_EQ(table->asString("codpxml"), code.substr(0, code.find_last_not_of(' ') + 1));
}

} // namespace
