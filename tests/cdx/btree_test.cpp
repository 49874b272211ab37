// The tag B-tree on its own: random inserts and removals against an ordered model (splits, merges,
// root changes, the free list), cursors and soft seeks, two objects sharing a file through the
// index lock and change counter, and damaged files giving clear errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "store/cdx.h"
#include "store/error.h"
#include "store/key_encoding.h"
#include "../store/test_support.h"

namespace fs = std::filesystem;
using namespace korvan::store;
using korvan::test::TempDir;

namespace {

using Entry = std::pair<std::string, uint32_t>;

std::vector<Entry> walk(CdxTag& tag, bool tagOrder = false)
{
    std::vector<Entry> out;
    tag.forEach(tagOrder, [&](std::string_view k, uint32_t r) {
        out.emplace_back(std::string(k), r);
        return true;
    });
    return out;
}

CdxFile::TagSpec tagSpec(const std::string& name, int keyLen, char type = 'C')
{
    CdxFile::TagSpec s;
    s.name = name;
    s.keyExpr = name;
    s.keyType = type;
    s.keyLength = keyLen;
    return s;
}

std::string randomKey(std::mt19937& rng, int keyLen, int alphabet)
{
    // Shared prefixes and trailing blanks exercise the leaf compression.
    std::string k(size_t(keyLen), ' ');
    int len = int(rng() % uint32_t(keyLen + 1));
    for (int i = 0; i < len; ++i)
        k[size_t(i)] = char('A' + rng() % uint32_t(alphabet));
    return k;
}

struct Case {
    int keyLen;
    int alphabet;
    uint32_t maxRecno;
};

class RandomOps : public ::testing::TestWithParam<Case> {};

TEST_P(RandomOps, MatchesAnOrderedModel)
{
    const Case c = GetParam();
    TempDir dir;
    const fs::path path = dir / "t.cdx";
    auto file = CdxFile::create(path, true);
    CdxTag* tag = &file->buildTag(tagSpec("T", c.keyLen), "", {});
    std::set<Entry> model;
    std::mt19937 rng(uint32_t(c.keyLen * 7919 + c.alphabet));

    for (int round = 0; round < 6; ++round) {
        // Grow, then shrink part way: the tree splits, then merges and lowers its root.
        int ops = round % 2 == 0 ? 2500 : 2000;
        for (int i = 0; i < ops; ++i) {
            bool add = round % 2 == 0 ? rng() % 4 != 0 : rng() % 4 == 0;
            if (add || model.empty()) {
                Entry e{randomKey(rng, c.keyLen, c.alphabet), 1 + rng() % c.maxRecno};
                EXPECT_EQ(tag->insert(e.first, e.second), model.insert(e).second);
            } else {
                auto it = model.begin();
                std::advance(it, rng() % model.size());
                EXPECT_TRUE(tag->erase(it->first, it->second));
                model.erase(it);
            }
        }
        EXPECT_FALSE(tag->erase(std::string(size_t(c.keyLen), '~'), 1));
        std::vector<Entry> expected(model.begin(), model.end());
        ASSERT_EQ(walk(*tag), expected) << "round " << round;

        // A fresh object reads the same from disk; both ways through the leaf chain.
        auto again = CdxFile::open(path, true);
        CdxTag* t2 = again->findTag("T");
        ASSERT_NE(t2, nullptr);
        ASSERT_EQ(walk(*t2), expected);
        CdxCursor cur(*t2);
        std::vector<Entry> back;
        for (bool ok = cur.last(); ok; ok = cur.prior())
            back.emplace_back(cur.key(), cur.recno());
        std::reverse(back.begin(), back.end());
        ASSERT_EQ(back, expected);

        // Soft seeks land on the first entry at or after the probe.
        for (int s = 0; s < 200; ++s) {
            std::string probe = randomKey(rng, c.keyLen, c.alphabet).substr(0, 1 + rng() % uint32_t(c.keyLen));
            bool found = cur.seek(probe);
            auto it = std::find_if(expected.begin(), expected.end(),
                                   [&](const Entry& e) { return e.first.compare(0, probe.size(), probe) >= 0; });
            if (it == expected.end()) {
                EXPECT_TRUE(cur.eof());
            } else {
                ASSERT_FALSE(cur.eof());
                EXPECT_EQ(cur.key(), it->first);
                EXPECT_EQ(cur.recno(), it->second);
                EXPECT_EQ(found, it->first.compare(0, probe.size(), probe) == 0);
            }
        }
    }
    // A one-pass build of the same entries reads the same.
    std::string keys;
    std::vector<uint32_t> recnos;
    for (auto& e : model) {
        keys += e.first;
        recnos.push_back(e.second);
    }
    file->buildTag(tagSpec("FRESH", c.keyLen), keys, recnos);
    EXPECT_EQ(walk(*file->findTag("FRESH")), std::vector<Entry>(model.begin(), model.end()));
}

INSTANTIATE_TEST_SUITE_P(Shapes, RandomOps,
                         ::testing::Values(Case{6, 3, 50}, Case{40, 4, 100000}, Case{120, 2, 20000000},
                                           Case{240, 26, 300}));

TEST(CdxTag, FreedPagesAreReused)
{
    TempDir dir;
    const fs::path path = dir / "r.cdx";
    auto file = CdxFile::create(path, false);
    CdxTag& tag = file->buildTag(tagSpec("T", 30), "", {});
    std::mt19937 rng(5);
    std::vector<Entry> entries;
    for (uint32_t r = 1; r <= 3000; ++r)
        entries.emplace_back(randomKey(rng, 30, 20), r);
    for (auto& e : entries)
        tag.insert(e.first, e.second);
    const uintmax_t grown = fs::file_size(path);
    for (auto& e : entries)
        ASSERT_TRUE(tag.erase(e.first, e.second));
    EXPECT_EQ(tag.count(), 0u);
    EXPECT_EQ(fs::file_size(path), grown);
    for (auto& e : entries)
        tag.insert(e.first, e.second);
    EXPECT_LE(fs::file_size(path), grown + 8 * 512);
    EXPECT_EQ(tag.count(), 3000u);
}

TEST(CdxTag, DescendingTagWalksAndSeeksInReverse)
{
    TempDir dir;
    auto file = CdxFile::create(dir / "d.cdx", false);
    auto s = tagSpec("D", 3);
    s.descending = true;
    std::string keys = "AAAAAABBBCCC";
    CdxTag& tag = file->buildTag(s, keys, {1, 2, 3, 4});
    std::vector<uint32_t> order;
    tag.forEach(true, [&](std::string_view, uint32_t r) {
        order.push_back(r);
        return true;
    });
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 3, 2, 1}));
    CdxCursor c(tag);
    EXPECT_TRUE(c.seek("AAA"));
    EXPECT_EQ(c.recno(), 2u);   // equal keys: the higher record number first
    EXPECT_FALSE(c.seek("BZ"));
    EXPECT_EQ(c.recno(), 3u);   // the next one walking downwards
    EXPECT_TRUE(c.seek("A"));   // a prefix matches: "AAA", the higher record first
    EXPECT_EQ(c.recno(), 2u);
    EXPECT_FALSE(c.seek("0"));
    EXPECT_TRUE(c.eof());
}

TEST(CdxFile, TwoObjectsShareThroughTheLockAndCounter)
{
    TempDir dir;
    const fs::path path = dir / "s.cdx";
    auto a = CdxFile::create(path, true);
    a->buildTag(tagSpec("K", 4), "AAAA", {1});
    auto b = CdxFile::open(path, true);
    CdxTag* tb = b->findTag("K");
    EXPECT_EQ(tb->count(), 1u);

    // b sees a's insert (its cache is dropped when the counter moves)...
    a->findTag("K")->insert("BBBB", 2);
    EXPECT_EQ(tb->count(), 2u);
    // ...and a tag a adds later.
    a->buildTag(tagSpec("L", 2), "ZZ", {7});
    ASSERT_NE(b->findTag("L"), nullptr);

    // A writer waits for the other object's write lock.
    std::atomic<bool> inserted{false};
    std::thread t;
    {
        CdxFile::WriteLock hold(*a);
        t = std::thread([&] {
            tb->insert("CCCC", 3);
            inserted = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(inserted.load());
        hold.commit();
    }
    t.join();
    EXPECT_TRUE(inserted.load());
    EXPECT_EQ(a->findTag("K")->count(), 3u);
}

TEST(CdxFile, FailedWriteLeavesTheFileUntouched)
{
    TempDir dir;
    const fs::path path = dir / "f.cdx";
    auto f = CdxFile::create(path, false);
    f->buildTag(tagSpec("K", 4), "AAAABBBB", {1, 2});
    std::string before = korvan::test::readFile(path);
    {
        CdxFile::WriteLock w(*f);
        for (uint32_t r = 10; r < 500; ++r)
            f->findTag("K")->insert("CCCC", r);
        // leaves without commit
    }
    EXPECT_EQ(korvan::test::readFile(path), before);
    EXPECT_EQ(f->findTag("K")->count(), 2u);
}

// Damaged files: each case writes bytes over a good file; reading must throw a clear StoreError.
struct Damage {
    const char* what;
    size_t offset;        // from the start of the first leaf of tag K (or absolute when < 0)
    std::string bytes;
    bool absolute;
};

class Damaged : public ::testing::TestWithParam<Damage> {};

TEST_P(Damaged, GivesAClearError)
{
    TempDir dir;
    const fs::path path = dir / "x.cdx";
    uint32_t leaf;
    {
        auto f = CdxFile::create(path, false);
        std::string keys;
        std::vector<uint32_t> recnos;
        for (uint32_t r = 1; r <= 2000; ++r) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%08u", r * 7);
            keys += buf;
            recnos.push_back(r);
        }
        f->buildTag(tagSpec("K", 8), keys, recnos);
        // The first leaf follows the tag header (1024 bytes) which follows the directory.
        leaf = f->findTag("K")->headerOffset() + 1024;
    }
    std::string data = korvan::test::readFile(path);
    const Damage d = GetParam();
    size_t at = d.absolute ? d.offset : leaf + d.offset;
    if (at + d.bytes.size() > data.size())
        data.resize(at);   // truncation
    else
        data.replace(at, d.bytes.size(), d.bytes);
    korvan::test::writeFile(path, data);
    try {
        auto f = CdxFile::open(path, false);
        CdxTag* t = f->findTag("K");
        ASSERT_NE(t, nullptr);
        t->count();
        CdxCursor c(*t);
        for (bool ok = c.last(); ok; ok = c.prior()) {
        }
        FAIL() << d.what << ": no error";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("x.cdx"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Damaged,
    ::testing::Values(Damage{"page type", 0, std::string("\x09\x00", 2), false},
                      Damage{"entry bytes", 23, std::string("\x00", 1), false},
                      Damage{"key count", 2, std::string("\xff\x00", 2), false},
                      Damage{"sibling loop", 8, std::string("\x00\x00\x00\x00", 4), false},
                      Damage{"right sibling outside", 8, std::string("\x00\xfe\xff\x0f", 4), false},
                      Damage{"header key length", 12, std::string("\x00\x00", 2), true},
                      Damage{"truncated", 1600, std::string(100000, 'x'), true}));


// The key run of a tag build sorted in place: the order must be the entries' order (key bytes,
// then record number), whatever the key length and however many keys repeat or share a prefix,
// and with `unique` only the first record of each key stays.
TEST(KeyRunSort, OrderOfKeyBytesThenRecordNumber)
{
    struct Case {
        int keyLength;
        size_t count;
        int alphabet;     // distinct byte values drawn per position
        int prefix;       // leading bytes every key shares
        bool unique;
    };
    const Case cases[] = {
        {1, 5000, 256, 0, false},  {4, 3000, 3, 0, false},   {7, 20000, 10, 2, false},
        {8, 20000, 256, 0, false}, {14, 60000, 10, 6, false}, {14, 60000, 10, 6, true},
        {30, 10000, 2, 20, false}, {30, 10000, 2, 20, true},  {10, 47, 10, 0, false},
        {10, 49, 10, 0, false},    {240, 2000, 4, 200, false}, {12, 10000, 1, 0, false},
        // Every length whose entries are swapped as whole words, and the first ones past them.
        {9, 5000, 10, 0, false},   {16, 5000, 10, 4, false},  {17, 5000, 10, 4, false},
        {24, 5000, 10, 8, false},  {25, 5000, 10, 8, false},  {32, 5000, 256, 0, false},
        {33, 5000, 10, 20, false},
        // Runs long enough to be spread two bytes at a time, also past a shared prefix.
        {14, 300000, 10, 0, false}, {14, 300000, 10, 9, true}, {3, 200000, 256, 0, false},
        // Ranges sorted through a number made of their next eight key bytes: many equal numbers
        // whose keys differ only past those bytes, just above and below the longest such range.
        {20, 70000, 2, 4, false},  {20, 65536, 2, 0, true},  {11, 65537, 3, 0, false},
    };
    std::mt19937 rng(2024);
    for (const Case& c : cases) {
        SCOPED_TRACE("key length " + std::to_string(c.keyLength) + ", " + std::to_string(c.count) + " keys");
        const size_t kl = size_t(c.keyLength);
        std::string keys;
        std::vector<uint32_t> recnos;
        std::vector<Entry> model;
        for (size_t i = 0; i < c.count; ++i) {
            std::string k(kl, ' ');
            for (size_t b = size_t(c.prefix); b < kl; ++b)
                k[b] = char(c.alphabet == 256 ? int(rng() % 256) : '0' + int(rng() % unsigned(c.alphabet)));
            // Record numbers in a shuffled order, so that equal keys come unsorted by them.
            const uint32_t recno = uint32_t(1 + (i * 7919) % c.count);
            keys += k;
            recnos.push_back(recno);
            model.emplace_back(k, recno);
        }
        std::sort(model.begin(), model.end(), [](const Entry& a, const Entry& b) {
            const int cmp = std::memcmp(a.first.data(), b.first.data(), a.first.size());
            return cmp != 0 ? cmp < 0 : a.second < b.second;
        });
        if (c.unique)
            model.erase(std::unique(model.begin(), model.end(),
                                    [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                        model.end());
        sortKeyRun(keys, recnos, c.keyLength, c.unique);
        ASSERT_EQ(recnos.size(), model.size());
        ASSERT_EQ(keys.size(), model.size() * kl);
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(keys.substr(i * kl, kl), model[i].first) << "entry " << i;
            ASSERT_EQ(recnos[i], model[i].second) << "entry " << i;
        }
    }
}

} // namespace
