// Building a tag in one sorted pass (the key run sorted in place, leaves packed full, interior
// levels above them), removing and clearing tags, dropping every page for a re-index.
#include "store/cdx.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "store/bytes.h"
#include "store/cdx_pages.h"
#include "store/error.h"
#include "store/key_encoding.h"
#include "store/path.h"

namespace korvan::store {

using namespace cdx_detail;

// ---- sorting ------------------------------------------------------------------------------

namespace {

// The entries of a key run, sorted where they lie: keys side by side in one buffer, their record
// numbers in another, both permuted together. Storage order: key bytes, then record number.
class KeyRun {
public:
    KeyRun(uint8_t* keys, uint32_t* recnos, size_t keyLength)
        : keys_(keys), recnos_(recnos), kl_(keyLength), pivot_(keyLength)
    {
    }

    void sort(size_t n) { radixSort(0, n, 0); }

private:
    static size_t depthFor(size_t n)
    {
        size_t depth = 2;
        for (size_t m = n; m > 1; m >>= 1)
            depth += 2;
        return depth;
    }

    // Ranges this short go to the comparison sort.
    static constexpr size_t kRadixCutoff = 48;

    // Most-significant-byte radix sort in place (American flag sort): the entries of [lo, hi),
    // whose keys agree before byte `byte`, are spread into 256 buckets by that byte (each entry
    // swapped straight into its bucket), then each bucket is sorted on the next byte. A range
    // whose keys all hold the same byte goes on to the next byte without moving anything; short
    // ranges, and keys equal to their end, go to the comparison sort, which orders equal keys by
    // record number. The order is the comparison sort's order: key bytes, then record number.
    // The number of bytes from `byte` on that every key of [lo, hi) shares with the first one
    // (up to the key's end), eight bytes at a time: one pass skips all the leading bytes a column
    // of right-aligned codes holds alike.
    size_t commonBytes(size_t lo, size_t hi, size_t byte) const
    {
        size_t common = kl_ - byte;
        const uint8_t* first = key(lo) + byte;
        for (size_t i = lo + 1; i < hi && common > 0; ++i) {
            const uint8_t* k = key(i) + byte;
            size_t m = 0;
            while (m + 8 <= common) {
                uint64_t x, y;
                std::memcpy(&x, first + m, 8);
                std::memcpy(&y, k + m, 8);
                if (x != y) {
                    m += size_t(__builtin_ctzll(x ^ y)) / 8;   // little-endian: the first differing byte
                    break;
                }
                m += 8;
            }
            while (m < common && first[m] == k[m])
                ++m;
            common = std::min(common, m);
        }
        return common;
    }

    void radixSort(size_t lo, size_t hi, size_t byte)
    {
        if (hi - lo > 4096)
            byte += commonBytes(lo, hi, byte);
        for (;;) {
            if (hi - lo <= kRadixCutoff || byte >= kl_) {
                sortRange(lo, hi, depthFor(hi - lo));
                return;
            }
            if (hi - lo <= kPrefixRange && hi - lo >= kPrefixMin) {
                prefixSort(lo, hi, byte);
                return;
            }
            if (hi - lo >= kWideRange && byte + 2 <= kl_) {
                if (wideSplit(lo, hi, byte))
                    return;
                byte += 2;
                continue;
            }
            uint32_t count[256] = {};
            const uint8_t* k = keys_ + byte;
            for (size_t i = lo; i < hi; ++i)
                ++count[k[i * kl_]];
            if (count[k[lo * kl_]] == hi - lo) {
                ++byte;
                continue;
            }
            // Positions fit in 32 bits (record numbers do): 3 KB of stack per level.
            uint32_t next[256], ends[256];
            size_t s = lo;
            for (int b = 0; b < 256; ++b) {
                next[b] = uint32_t(s);
                s += count[b];
                ends[b] = uint32_t(s);
            }
            uint8_t* const keys = keys_;
            uint32_t* const recnos = recnos_;
            const size_t kl = kl_;
            for (int b = 0; b < 256; ++b) {
                while (next[b] < ends[b]) {
                    uint8_t v = k[size_t(next[b]) * kl];
                    while (v != b) {
                        swapEntries(keys, recnos, kl, next[b], next[v]++);
                        v = k[size_t(next[b]) * kl];
                    }
                    ++next[b];
                }
            }
            for (int b = 0; b < 256; ++b)
                if (count[b] > 1)
                    radixSort(ends[b] - count[b], ends[b], byte + 1);
            return;
        }
    }

    // Ranges this long are spread by two bytes at once (65,536 buckets): one pass over the
    // entries instead of two while they are too many to stay in the cache.
    static constexpr size_t kWideRange = size_t(1) << 17;

    // The American flag pass of radixSort on bytes `byte` and `byte + 1` together, then each
    // bucket sorted from `byte + 2`; false, with nothing moved, when every key holds the same two.
    bool wideSplit(size_t lo, size_t hi, size_t byte)
    {
        constexpr size_t kBuckets = 65536;
        if (wide_.empty())
            wide_.resize(2 * kBuckets);
        // The counts first, in place of the ends they become.
        uint32_t* const next = wide_.data();
        uint32_t* const ends = next + kBuckets;
        uint32_t* const count = ends;
        std::fill(count, count + kBuckets, 0);
        uint8_t* const keys = keys_;
        uint32_t* const recnos = recnos_;
        const size_t kl = kl_;
        const uint8_t* const k = keys + byte;
        auto digit = [k, kl](size_t i) { return uint32_t(k[i * kl]) << 8 | k[i * kl + 1]; };
        for (size_t i = lo; i < hi; ++i)
            ++count[digit(i)];
        if (count[digit(lo)] == hi - lo)
            return false;
        size_t s = lo;
        for (size_t d = 0; d < kBuckets; ++d) {
            next[d] = uint32_t(s);
            s += count[d];
            ends[d] = uint32_t(s);   // over count[d]
        }
        // Each bucket is filled front to back: the entries a few places past the one taken now
        // are fetched meanwhile, ready when an entry for that bucket comes (out of the cache at
        // this size, they would otherwise stall every swap).
        constexpr size_t kAhead = 4;
        for (uint32_t d = 0; d < kBuckets; ++d) {
            while (next[d] < ends[d]) {
                uint32_t v = digit(next[d]);
                while (v != d) {
                    const uint32_t to = next[v]++;
                    const size_t soon = std::min(size_t(to) + kAhead, hi - 1);
                    __builtin_prefetch(keys + soon * kl, 1);
                    __builtin_prefetch(recnos + soon, 1);
                    swapEntries(keys, recnos, kl, next[d], to);
                    v = digit(next[d]);
                }
                ++next[d];
            }
        }
        // The buckets to sort further, taken out first: a long one comes back here.
        std::vector<std::pair<uint32_t, uint32_t>> buckets;
        for (size_t d = 0, start = lo; d < kBuckets; start = ends[d++])
            if (ends[d] - start > 1)
                buckets.emplace_back(uint32_t(start), ends[d]);
        for (const auto& [a, b] : buckets)
            radixSort(a, b, byte + 2);
        return true;
    }

    // Ranges from kPrefixMin to kPrefixRange entries long are sorted by prefixSort (a shorter one
    // would spend more on its digit counts than on its entries).
    static constexpr size_t kPrefixRange = size_t(1) << 16, kPrefixMin = 1024;

    // Bits of the sort number prefixSort makes of an entry's next eight key bytes: two passes of
    // 11 bits. A range of up to 65,536 entries of well-spread keys rarely has two alike in as many
    // bits; those that are alike are ordered by comparing their keys.
    static constexpr int kNumberBits = 22, kDigitBits = 11;

    // The entries of [lo, hi), whose keys agree before byte `byte`, sorted through a small copy:
    // for each entry one word, its position in the range below a number made of its next eight
    // key bytes, of only the bits that differ between entries in this range (digits, for
    // instance, differ in 4 bits of 8), the first kNumberBits of them. The words are sorted by
    // that number in least-significant-digit passes over an array that stays in the cache;
    // entries with equal numbers by their keys from `byte` on and their record numbers. The
    // entries are then moved once into that order.
    void prefixSort(size_t lo, size_t hi, size_t byte)
    {
        const size_t n = hi - lo, kl = kl_;
        const size_t take = std::min<size_t>(8, kl - byte);
        if (words_.size() < 2 * n)
            words_ = std::vector<uint64_t>(2 * n);   // not kept: nothing to copy
        uint64_t* a = words_.data();
        uint64_t* b = a + n;
        // The eight bytes as a big-endian number (zeros past the key), and the bits that differ.
        uint64_t first = 0, differ = 0;
        for (size_t i = 0; i < n; ++i) {
            uint64_t v = 0;
            if (take == 8)
                std::memcpy(&v, key(lo + i) + byte, 8);
            else
                std::memcpy(&v, key(lo + i) + byte, take);
            v = __builtin_bswap64(v);
            if (i == 0)
                first = v;
            differ |= v ^ first;
            a[i] = v;
        }
        // The differing bits gathered into one number, in their order (the compress operation of
        // Hacker's Delight, 7-4: six shifts of the bits under masks that depend on `differ` alone).
        const int total = __builtin_popcountll(differ);
        const int drop = std::max(0, total - kNumberBits);
        const int bits = total - drop;
        uint64_t moves[6];
        {
            uint64_t m = differ;
            uint64_t mk = ~m << 1;
            for (int i = 0; i < 6; ++i) {
                uint64_t mp = mk ^ (mk << 1);
                mp ^= mp << 2;
                mp ^= mp << 4;
                mp ^= mp << 8;
                mp ^= mp << 16;
                mp ^= mp << 32;
                const uint64_t mv = mp & m;
                moves[i] = mv;
                m = (m ^ mv) | (mv >> (1 << i));
                mk &= ~mp;
            }
        }
        const uint32_t kMask = (1u << kDigitBits) - 1;
        uint32_t count[2][1u << kDigitBits] = {};
        for (size_t i = 0; i < n; ++i) {
            uint64_t g = a[i] & differ;
            for (int s = 0; s < 6; ++s) {
                const uint64_t t = g & moves[s];
                g = (g ^ t) | (t >> (1 << s));
            }
            const auto number = uint32_t(g >> drop);
            a[i] = uint64_t(number) << 32 | uint32_t(i);
            ++count[0][number & kMask];
            ++count[1][(number >> kDigitBits) & kMask];
        }
        for (int d = 0; d * kDigitBits < bits; ++d) {
            uint32_t* const c = count[d];
            const uint32_t firstDigit = uint32_t(a[0] >> (32 + d * kDigitBits)) & kMask;
            if (c[firstDigit] == n)
                continue;   // every entry holds the same digit here
            uint32_t sum = 0;
            for (uint32_t x = 0; x <= kMask; ++x) {
                const uint32_t k = c[x];
                c[x] = sum;
                sum += k;
            }
            for (size_t i = 0; i < n; ++i)
                b[c[uint32_t(a[i] >> (32 + d * kDigitBits)) & kMask]++] = a[i];
            std::swap(a, b);
        }
        // Equal numbers: the keys from `byte` on (or past the eight bytes when the number holds
        // all their differing bits), then the record numbers, decide.
        const size_t rest = drop == 0 ? byte + take : byte;
        for (size_t i = 0; i < n;) {
            size_t j = i + 1;
            while (j < n && (a[j] >> 32) == (a[i] >> 32))
                ++j;
            if (j - i > 1)
                std::sort(a + i, a + j, [&](uint64_t x, uint64_t y) {
                    const size_t ex = lo + uint32_t(x), ey = lo + uint32_t(y);
                    if (rest < kl) {
                        const int c = std::memcmp(key(ex) + rest, key(ey) + rest, kl - rest);
                        if (c != 0)
                            return c < 0;
                    }
                    return recnos_[ex] < recnos_[ey];
                });
            i = j;
        }
        // The entries moved into their order through a copy.
        if (moved_.size() < n * kl) {
            moved_ = std::vector<uint8_t>(n * kl);
            movedRecnos_ = std::vector<uint32_t>(n);
        }
        uint8_t* const to = moved_.data();
        for (size_t i = 0; i < n; ++i) {
            const size_t e = lo + uint32_t(a[i]);
            copyKey(to + i * kl, key(e), kl);
            movedRecnos_[i] = recnos_[e];
        }
        std::memcpy(keys_ + lo * kl, moved_.data(), n * kl);
        std::memcpy(recnos_ + lo, movedRecnos_.data(), n * sizeof(uint32_t));
    }

    const uint8_t* key(size_t i) const { return keys_ + i * kl_; }

    // Copies one key; keys of 8 to 32 bytes as whole words (the last one overlapping the one before
    // when the length is not a multiple of eight).
    [[gnu::always_inline]] static void copyKey(uint8_t* to, const uint8_t* from, size_t kl)
    {
        if (kl < 8 || kl > 32) {
            std::memcpy(to, from, kl);
            return;
        }
        uint64_t w[4];
        const size_t words = (kl + 7) / 8;
        for (size_t k = 0; k + 1 < words; ++k)
            std::memcpy(&w[k], from + 8 * k, 8);
        std::memcpy(&w[words - 1], from + kl - 8, 8);
        for (size_t k = 0; k + 1 < words; ++k)
            std::memcpy(to + 8 * k, &w[k], 8);
        std::memcpy(to + kl - 8, &w[words - 1], 8);
    }

    // Compares two keys eight bytes at a time as big-endian numbers (the last eight bytes overlap
    // the ones before when the length is not a multiple of eight).
    int compareKeys(const uint8_t* a, const uint8_t* b) const
    {
        if (kl_ < 8)
            return std::memcmp(a, b, kl_);
        for (size_t k = 0;;) {
            uint64_t x, y;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            if (x != y)
                return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
            if (k + 8 >= kl_)
                return 0;
            k = std::min(k + 8, kl_ - 8);
        }
    }
    bool less(size_t i, size_t j) const
    {
        int c = compareKeys(key(i), key(j));
        return c != 0 ? c < 0 : recnos_[i] < recnos_[j];
    }
    bool lessThanPivot(size_t i) const
    {
        int c = compareKeys(key(i), pivot_.data());
        return c != 0 ? c < 0 : recnos_[i] < pivotRecno_;
    }
    bool pivotLessThan(size_t i) const
    {
        int c = compareKeys(pivot_.data(), key(i));
        return c != 0 ? c < 0 : pivotRecno_ < recnos_[i];
    }
    // Swaps two keys of 8 to 32 bytes as whole words, all read before any is written (the last
    // word overlaps the one before when the length is not a multiple of eight).
    template <int Words>
    [[gnu::always_inline]] static void swapWords(uint8_t* a, uint8_t* b, size_t kl)
    {
        uint64_t x[Words], y[Words];
        for (int w = 0; w < Words; ++w) {
            const size_t at = w + 1 == Words ? kl - 8 : size_t(w) * 8;
            std::memcpy(&x[w], a + at, 8);
            std::memcpy(&y[w], b + at, 8);
        }
        for (int w = 0; w < Words; ++w) {
            const size_t at = w + 1 == Words ? kl - 8 : size_t(w) * 8;
            std::memcpy(a + at, &y[w], 8);
            std::memcpy(b + at, &x[w], 8);
        }
    }

    // Swaps entries i and j. Static, with the key length passed in: the key bytes written cannot
    // then make the compiler read the length again after every store.
    [[gnu::always_inline]] static void swapEntries(uint8_t* keys, uint32_t* recnos, size_t kl, size_t i, size_t j)
    {
        uint8_t* a = keys + i * kl;
        uint8_t* b = keys + j * kl;
        std::swap(recnos[i], recnos[j]);
        switch ((kl + 7) / 8) {
        case 1: if (kl == 8) { swapWords<1>(a, b, kl); return; } break;
        case 2: swapWords<2>(a, b, kl); return;
        case 3: swapWords<3>(a, b, kl); return;
        case 4: swapWords<4>(a, b, kl); return;
        default: break;
        }
        size_t k = 0;
        for (; k + 8 <= kl; k += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            std::memcpy(a + k, &y, 8);
            std::memcpy(b + k, &x, 8);
        }
        if (k + 4 <= kl) {
            uint32_t x, y;
            std::memcpy(&x, a + k, 4);
            std::memcpy(&y, b + k, 4);
            std::memcpy(a + k, &y, 4);
            std::memcpy(b + k, &x, 4);
            k += 4;
        }
        for (; k < kl; ++k)
            std::swap(a[k], b[k]);
    }

    void swap(size_t i, size_t j) { swapEntries(keys_, recnos_, kl_, i, j); }

    void insertionSort(size_t lo, size_t hi)
    {
        for (size_t i = lo + 1; i < hi; ++i)
            for (size_t j = i; j > lo && less(j, j - 1); --j)
                swap(j, j - 1);
    }

    void siftDown(size_t lo, size_t root, size_t n)
    {
        for (;;) {
            size_t child = 2 * root + 1;
            if (child >= n)
                return;
            if (child + 1 < n && less(lo + child, lo + child + 1))
                ++child;
            if (!less(lo + root, lo + child))
                return;
            swap(lo + root, lo + child);
            root = child;
        }
    }

    void heapSort(size_t lo, size_t hi)
    {
        const size_t n = hi - lo;
        for (size_t i = n / 2; i-- > 0;)
            siftDown(lo, i, n);
        for (size_t end = n; end-- > 1;) {
            swap(lo, lo + end);
            siftDown(lo, 0, end);
        }
    }

    // Introsort: quicksort on the median of three, heapsort when the partitions degrade, insertion
    // sort for short ranges. Entries are distinct (record numbers differ).
    void sortRange(size_t lo, size_t hi, size_t depth)
    {
        while (hi - lo > 24) {
            if (depth-- == 0) {
                heapSort(lo, hi);
                return;
            }
            const size_t mid = lo + (hi - lo) / 2;
            if (less(mid, lo))
                swap(mid, lo);
            if (less(hi - 1, lo))
                swap(hi - 1, lo);
            if (less(hi - 1, mid))
                swap(hi - 1, mid);
            // lo <= mid <= hi-1: the median goes to lo as the pivot; hi-1 bounds the left scan.
            swap(lo, mid);
            std::memcpy(pivot_.data(), key(lo), kl_);
            pivotRecno_ = recnos_[lo];
            size_t i = lo, j = hi;
            for (;;) {
                do
                    ++i;
                while (lessThanPivot(i));
                do
                    --j;
                while (pivotLessThan(j));
                if (i >= j)
                    break;
                swap(i, j);
            }
            swap(lo, j);
            // [lo, j) below the pivot, (j, hi) above it: recurse into the smaller side.
            if (j - lo < hi - j - 1) {
                sortRange(lo, j, depth);
                lo = j + 1;
            } else {
                sortRange(j + 1, hi, depth);
                hi = j;
            }
        }
        insertionSort(lo, hi);
    }

    uint8_t* keys_;
    uint32_t* recnos_;
    size_t kl_;
    std::vector<uint8_t> pivot_;
    uint32_t pivotRecno_ = 0;
    std::vector<uint32_t> wide_;   // wideSplit's next places and bucket ends, made on first use
    std::vector<uint64_t> words_;  // prefixSort's words and their copy
    std::vector<uint8_t> moved_;   // prefixSort's entries in their order
    std::vector<uint32_t> movedRecnos_;
};

} // namespace

void sortKeyRun(std::string& keys, std::vector<uint32_t>& recnos, int keyLength, bool unique)
{
    const size_t n = recnos.size();
    const size_t kl = size_t(keyLength);
    if (n < 2)
        return;
    auto* base = reinterpret_cast<uint8_t*>(keys.data());
    KeyRun(base, recnos.data(), kl).sort(n);
    if (!unique)
        return;
    // Keep the first (lowest record number) of each key, moving the kept ones down in place.
    size_t out = 1;
    for (size_t i = 1; i < n; ++i) {
        if (std::memcmp(base + (out - 1) * kl, base + i * kl, kl) == 0)
            continue;
        if (out != i) {
            std::memcpy(base + out * kl, base + i * kl, kl);
            recnos[out] = recnos[i];
        }
        ++out;
    }
    keys.resize(out * kl);
    recnos.resize(out);
}

// ---- building, removing, clearing tags ------------------------------------------------------

void CdxFile::writeTagHeader(uint32_t offset, const TagSpec& tagSpec, uint32_t root)
{
    uint8_t h[1024] = {};
    putLe32(h, root);
    putLe16(h + 12, uint32_t(tagSpec.keyLength));
    h[14] = uint8_t(0x60 | (tagSpec.unique ? 0x01 : 0) | (tagSpec.forExpr.empty() ? 0 : 0x08));
    h[15] = 1;
    putLe16(h + 16, 1024);
    putLe16(h + 18, kPage);
    putLe16(h + 502, tagSpec.descending ? 1 : 0);
    size_t keyLen = tagSpec.keyExpr.size() + 1, forLen = tagSpec.forExpr.size() + 1;
    if (keyLen + forLen > 512)
        throw StoreError("Expressão longa demais para a tag " + tagSpec.name);
    putLe16(h + 504, uint32_t(keyLen));
    putLe16(h + 506, uint32_t(forLen));
    putLe16(h + 508, 0);
    putLe16(h + 510, uint32_t(keyLen));
    std::memcpy(h + 512, tagSpec.keyExpr.data(), tagSpec.keyExpr.size());
    std::memcpy(h + 512 + keyLen, tagSpec.forExpr.data(), tagSpec.forExpr.size());
    writeAt(offset, h, sizeof h);
    changed_ = true;
}

CdxTag& CdxFile::buildTag(const TagSpec& tagSpec, std::string_view keys, const std::vector<uint32_t>& recnos)
{
    const int kl = tagSpec.keyLength;
    if (kl < 1 || kl > kCdxMaxKeyLength)
        throw StoreError("Tamanho de chave inválido (" + std::to_string(kl) + ") para a tag " + tagSpec.name);
    if (keys.size() != recnos.size() * size_t(kl))
        throw StoreError("Chaves incoerentes para a tag " + tagSpec.name);
    WriteLock w(*this);
    for (auto& t : tags_)
        if (t->alive_ && equalsNoCase(t->info_.name, tagSpec.name))
            removeTagLocked(*t);

    const uint8_t pad = keyPadByte(tagSpec.keyType);
    const auto* kb = reinterpret_cast<const uint8_t*>(keys.data());
    const size_t n = recnos.size();
    const size_t kls = size_t(kl);
    const uint32_t header = allocPages(2);

    // Pages go out a chunk at a time through one buffer (each page is encoded whole).
    constexpr uint32_t kChunkPages = 120;
    const auto chunk = std::make_unique_for_overwrite<uint8_t[]>(size_t(kChunkPages) * kPage);
    uint32_t inChunk = 0;
    auto pageAt = [&]() { return chunk.get() + size_t(inChunk) * kPage; };
    // The page just encoded at `offset` goes out with the chunk when the chunk is full or `last`.
    auto pageDone = [&](uint32_t offset, bool last) {
        if (++inChunk == kChunkPages || last) {
            writeAt(offset + kPage - inChunk * kPage, chunk.get(), size_t(inChunk) * kPage);
            inChunk = 0;
        }
    };

    // Leaves: as many entries as fit, left to right, in consecutive pages from here on (allocated
    // once counted). One pass: each entry's trailing blanks and the bytes it shares with the entry
    // before are counted as it comes, and a leaf is encoded as soon as the next entry does not fit
    // in it (so it is not the last one).
    const uint32_t firstLeaf = allocPages(0);
    std::vector<uint32_t> lastOfLeaf;   // each leaf's last entry
    uint32_t leaves = 0;
    {
        constexpr size_t kMaxEntries = size_t(kLeafSpace / kMinEntryBytes);
        uint8_t dups[kMaxEntries], trails[kMaxEntries];   // of the leaf being filled
        size_t start = 0;
        int data = 0;
        uint32_t maxRec = 0;
        uint32_t layoutRec = 0;
        int entryBytes = layoutFor(kl, 0).bytes;
        auto encodeLeafUpTo = [&](size_t end, bool last) {
            const uint32_t off = firstLeaf + leaves * kPage;
            const auto attr = uint16_t(kLeaf | (last && leaves == 0 ? kRoot : 0));
            encodeLeaf(kb + start * kls, recnos.data() + start, dups, trails, end - start, kl, pad, attr,
                       leaves == 0 ? kNone : off - kPage, last ? kNone : off + kPage, pageAt());
            if (end > start)
                lastOfLeaf.push_back(uint32_t(end - 1));
            ++leaves;
            pageDone(off, last);
        };
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* k = kb + i * kls;
            const uint32_t rec = recnos[i];
            const int trail = trailOf(k, kl, pad);
            if (i == 0) {
                trails[0] = uint8_t(trail);
                data = kl - trail;
                maxRec = rec;
                continue;
            }
            const int dup = dupOf(k - kls, k, kl, trail);
            const uint32_t mr = std::max(maxRec, rec);
            if (mr != layoutRec) {
                layoutRec = mr;
                entryBytes = layoutFor(kl, mr).bytes;
            }
            const size_t m = i - start;   // entries already in the leaf
            if (int(m + 1) * entryBytes + data + (kl - dup - trail) > kLeafSpace) {
                encodeLeafUpTo(i, false);
                start = i;
                trails[0] = uint8_t(trail);
                data = kl - trail;
                maxRec = rec;
            } else {
                dups[m] = uint8_t(dup);
                trails[m] = uint8_t(trail);
                data += kl - dup - trail;
                maxRec = mr;
            }
        }
        encodeLeafUpTo(n, true);
    }
    allocPages(leaves);   // at firstLeaf: nothing else was allocated meanwhile

    // Interior levels until one node remains: each entry is the last entry of a page below, and
    // the page.
    struct Up {
        const uint8_t* key;
        uint32_t recno;
        uint32_t page;
    };
    const size_t cap = size_t(interiorCapacity(kl));
    // One level over `count` pages below (entry `at(i)` for the i-th); returns the level above.
    auto writeLevel = [&](size_t count, auto&& at) {
        const size_t groups = (count + cap - 1) / cap;
        const uint32_t first = allocPages(uint32_t(groups));
        std::vector<Up> up;
        up.reserve(groups);
        for (size_t g = 0; g < groups; ++g) {
            const uint32_t off = first + uint32_t(g) * kPage;
            const size_t a = g * cap, b = std::min(count, a + cap);
            uint8_t* page = pageAt();
            std::memset(page, 0, kPage);
            putLe16(page, groups == 1 ? kRoot : 0);
            putLe16(page + 2, uint32_t(b - a));
            putLe32(page + 4, g == 0 ? kNone : off - kPage);
            putLe32(page + 8, g + 1 == groups ? kNone : off + kPage);
            uint8_t* p = page + 12;
            Up last {};
            for (size_t i = a; i < b; ++i, p += kls + 8) {
                last = at(i);
                std::memcpy(p, last.key, kls);
                putBe32(p + kls, last.recno);
                putBe32(p + kls + 4, last.page);
            }
            up.push_back({last.key, last.recno, off});
            pageDone(off, g + 1 == groups);
        }
        return up;
    };
    uint32_t root = firstLeaf;
    if (leaves > 1) {
        std::vector<Up> level = writeLevel(leaves, [&](size_t j) {
            const uint32_t e = lastOfLeaf[j];
            return Up {kb + e * kls, recnos[e], firstLeaf + uint32_t(j) * kPage};
        });
        while (level.size() > 1)
            level = writeLevel(level.size(), [&](size_t j) { return level[j]; });
        root = level.front().page;
    }
    writeTagHeader(header, tagSpec, root);
    directory_->insert(tagNameKey(tagSpec.name), header);

    auto t = std::unique_ptr<CdxTag>(new CdxTag(this, header));
    t->info_.name = upperAscii(tagSpec.name);
    t->pad_ = pad;
    t->info_.keyType = tagSpec.keyType;
    readTagHeader(*t);
    CdxTag* raw = t.get();
    tags_.push_back(std::move(t));
    std::stable_sort(tags_.begin(), tags_.end(), [](const auto& a, const auto& b) {
        if (a->alive_ != b->alive_)
            return a->alive_;
        return tagNameKey(a->info_.name) < tagNameKey(b->info_.name);
    });
    ++tagListVersion_;
    w.commit();
    return *raw;
}

void CdxFile::removeTagLocked(CdxTag& tag)
{
    std::vector<uint32_t> pages;
    tag.collectPages(pages);
    if (!directory_->erase(tagNameKey(tag.info_.name), tag.header_))
        corrupt("tag " + tag.info_.name + " ausente do diretório");
    for (uint32_t p : pages)
        freePage(p);
    freePage(tag.header_);
    freePage(tag.header_ + kPage);
    tag.alive_ = false;
    tag.rootDirty_ = false;
    ++tagListVersion_;
}

void CdxFile::removeTag(std::string_view name)
{
    WriteLock w(*this);
    CdxTag* t = nullptr;
    for (auto& x : tags_)
        if (x->alive_ && equalsNoCase(x->info_.name, name))
            t = x.get();
    if (!t)
        throw StoreError("Tag " + std::string(name) + " não existe em " + displayName());
    removeTagLocked(*t);
    w.commit();
}

void CdxFile::clearTags()
{
    WriteLock w(*this);
    for (auto& t : tags_) {
        if (!t->alive_)
            continue;
        std::vector<uint32_t> pages;
        t->collectPages(pages);
        for (uint32_t p : pages)
            if (p != t->root_)
                freePage(p);
        Node* root = t->load(t->root_);
        root->attr = kRoot | kLeaf;
        root->left = root->right = kNone;
        root->clear();
        markDirty(root);
    }
    w.commit();
}

void CdxFile::dropAll()
{
    // Called inside a write scope (create) or takes one.
    bool own = depth_ == 0;
    if (own)
        beginWrite();
    try {
        cache_.clear();
        dirty_.clear();
        freed_.clear();
        for (auto& t : tags_)
            t->alive_ = false;
        uint8_t h[1024] = {};
        putLe32(h, 1024);
        putBe32(h + 8, counter_ + 1);
        putLe16(h + 12, 10);
        h[14] = 0xE0;
        h[15] = 1;
        putLe16(h + 16, 1024);
        putLe16(h + 18, kPage);
        putLe16(h + 504, 1);
        putLe16(h + 506, 1);
        putLe16(h + 510, 1);
        uint8_t root[kPage];
        encodeLeaf(nullptr, nullptr, 0, 10, 0, kRoot | kLeaf, kNone, kNone, root);
        if (::ftruncate(fd_, 0) != 0)
            throw StoreError("Erro de gravação no índice " + displayName() + ": " + errnoText());
        writeAt(0, h, sizeof h);
        writeAt(1024, root, sizeof root);
        counter_ += 1;
        seenGeneration_ = generation_->fetch_add(1) + 1;
        diskSize_ = 1024 + kPage;
        known_ = true;
        fileEnd_ = 1024 + kPage;
        freeHead_ = 0;
        freeDirty_ = false;
        changed_ = false;
        ++epoch_;
        directory_->root_ = 1024;
        directory_->info_.keyLength = 10;
        ++tagListVersion_;
    } catch (...) {
        if (own)
            endWrite(false);
        throw;
    }
    if (own)
        endWrite(true);
}

} // namespace korvan::store
