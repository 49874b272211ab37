// CDX pages: comparisons of entries, the compressed leaf layout, page encoding (cdx_pages.h).
#include "store/cdx_pages.h"

#include <algorithm>
#include <cerrno>

#include "store/bytes.h"
#include "store/error.h"
#include "store/path.h"

namespace korvan::store::cdx_detail {

// Bits needed to hold v, never fewer than one. For example, 10 needs 4 bits (64 minus 60 leading
// zeros), and both 0 and 1 give 1.
int bitsFor(uint64_t v) { return v < 2 ? 1 : 64 - __builtin_clzll(v); }

// Each interior entry takes the key plus a 4-byte record number and a 4-byte child page, so a key
// of 10 bytes allows 500 / 18 = 27 entries.
int interiorCapacity(int keyLen) { return kInteriorSpace / (keyLen + 8); }

// Orders by key bytes first and by record number only among equal keys, so several records with
// the same key keep a fixed order. Only the sign of the result is meaningful.
int compareEntry(const uint8_t* k, uint32_t r, const uint8_t* tk, uint32_t tr, int keyLen)
{
    int c = std::memcmp(k, tk, size_t(keyLen));
    if (c != 0)
        return c;
    return r < tr ? -1 : r > tr ? 1 : 0;
}

// Binary search that relies on the node's entries being sorted by compareEntry. It returns n()
// when every entry is below (key, recno).
size_t lowerBoundFull(const Node& n, const uint8_t* key, uint32_t recno)
{
    size_t lo = 0, hi = n.n();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (compareEntry(n.key(mid), n.recnos[mid], key, recno, n.keyLen) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Only the first m bytes are compared, so m must not exceed keyLen. Calling with upper false and
// then true gives the range of entries that share the prefix.
size_t boundPrefix(const Node& n, const uint8_t* probe, size_t m, bool upper)
{
    size_t lo = 0, hi = n.n();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = std::memcmp(n.key(mid), probe, m);
        if (c < 0 || (upper && c == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

LeafLayout layoutFor(int keyLen, uint32_t maxRecno)
{
    LeafLayout l;
    // Both counts range from 0 to keyLen, so both get the bits for keyLen. With keyLen 10 and
    // maxRecno 1000, dup and trail get 4 bits each and the record number needs 10, 18 in all,
    // which gives 3 bytes. Every spare bit goes to the record number, which gets 24 - 8 = 16.
    l.dupBits = l.trailBits = bitsFor(uint64_t(keyLen));
    int need = bitsFor(maxRecno) + l.dupBits + l.trailBits;
    l.bytes = std::max(kMinEntryBytes, (need + 7) / 8);
    l.recBits = l.bytes * 8 - l.dupBits - l.trailBits;
    return l;
}

int trailOf(const uint8_t* k, int keyLen, uint8_t pad)
{
    // Eight bytes at a time from the end (little-endian: the last byte is the most significant).
    const uint64_t pads = 0x0101010101010101ull * pad;
    int t = 0;
    while (t + 8 <= keyLen) {
        uint64_t x;
        std::memcpy(&x, k + keyLen - t - 8, 8);
        x ^= pads;
        // XOR with the pad pattern zeroes every pad byte, and the last key byte is the top byte of
        // the word. For example, with two trailing pads the top 16 bits are zero, so clz/8 adds 2.
        if (x != 0)
            return t + __builtin_clzll(x) / 8;
        t += 8;
    }
    // The remaining fewer than 8 bytes are checked one at a time. A key made only of pad bytes
    // gives keyLen.
    while (t < keyLen && k[keyLen - 1 - t] == pad)
        ++t;
    return t;
}

int dupOf(const uint8_t* prev, const uint8_t* k, int keyLen, int trail)
{
    // Capping at keyLen - trail keeps dup + trail within keyLen, so the stored key length is never
    // negative.
    const int limit = keyLen - trail;
    int d = 0;
    // Eight bytes at a time (little-endian: the lowest differing byte is the first one).
    while (d + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, prev + d, 8);
        std::memcpy(&y, k + d, 8);
        if (x != y)
            return d + __builtin_ctzll(x ^ y) / 8;
        d += 8;
    }
    while (d < limit && prev[d] == k[d])
        ++d;
    return d;
}

int leafBytes(const uint8_t* keys, const uint32_t* recnos, size_t from, size_t to, int keyLen, uint8_t pad)
{
    if (from >= to)
        return 0;
    uint32_t maxRec = 0;
    int data = 0;
    for (size_t i = from; i < to; ++i) {
        const uint8_t* k = keys + i * size_t(keyLen);
        int trail = trailOf(k, keyLen, pad);
        // The first entry of the range shares nothing, just as when a leaf starting at `from` is
        // encoded.
        int dup = i == from ? 0 : dupOf(k - keyLen, k, keyLen, trail);
        data += keyLen - dup - trail;
        maxRec = std::max(maxRec, recnos[i]);
    }
    // The width per entry comes from the highest record number in this range, so splitting a leaf
    // can narrow its entries.
    return int(to - from) * layoutFor(keyLen, maxRec).bytes + data;
}

void encodeLeaf(const uint8_t* keys, const uint32_t* recnos, size_t n, int keyLen, uint8_t pad, uint16_t attr,
                uint32_t left, uint32_t right, uint8_t* page)
{
    encodeLeaf(keys, recnos, nullptr, nullptr, n, keyLen, pad, attr, left, right, page);
}

void encodeLeaf(const uint8_t* keys, const uint32_t* recnos, const uint8_t* dups, const uint8_t* trails, size_t n,
                int keyLen, uint8_t pad, uint16_t attr, uint32_t left, uint32_t right, uint8_t* page)
{
    // The header is laid out as attr at 0, count at 2, left and right siblings at 4 and 8, free
    // bytes at 12, the record mask at 14, the dup and trail masks at 18 and 19, the three bit
    // counts at 20 to 22, and bytes per entry at 23. Entries grow upward from 24 and key data
    // grows downward from the page end.
    std::memset(page, 0, kPage);
    uint32_t maxRec = 0;
    for (size_t i = 0; i < n; ++i)
        maxRec = std::max(maxRec, recnos[i]);
    LeafLayout l = layoutFor(keyLen, maxRec);
    putLe16(page, attr);
    putLe16(page + 2, uint32_t(n));
    putLe32(page + 4, left);
    putLe32(page + 8, right);
    uint64_t recMask = (uint64_t(1) << l.recBits) - 1;
    // The mask is capped at 32 bits because record numbers are 32-bit.
    putLe32(page + 14, uint32_t(std::min<uint64_t>(recMask, 0xFFFFFFFFu)));
    page[18] = uint8_t((1u << l.dupBits) - 1);
    page[19] = uint8_t((1u << l.trailBits) - 1);
    page[20] = uint8_t(l.recBits);
    page[21] = uint8_t(l.dupBits);
    page[22] = uint8_t(l.trailBits);
    page[23] = uint8_t(l.bytes);
    int pos = int(kPage);
    const int entriesEnd = 24 + int(n) * l.bytes;
    uint8_t* e = page + 24;
    for (size_t i = 0; i < n; ++i, e += l.bytes) {
        const uint8_t* k = keys + i * size_t(keyLen);
        const int trail = trails ? trails[i] : trailOf(k, keyLen, pad);
        const int dup = i == 0 ? 0 : dups ? dups[i] : dupOf(k - keyLen, k, keyLen, trail);
        int len = keyLen - dup - trail;
        pos -= len;
        // Thrown when this entry's key data would run into the entry area.
        if (pos < entriesEnd)
            throw StoreError("Folha de índice excede a página (" + std::to_string(n) + " chaves)");
        std::memcpy(page + pos, k + dup, size_t(len));
        // The entry's bytes, little-endian: as one eight-byte word where that ends below the key
        // data written so far (its bytes past the entry's own are zero, and the next entry or
        // the key data below overwrites them), else byte by byte.
        const uint64_t v = uint64_t(recnos[i]) | (uint64_t(dup) << l.recBits) | (uint64_t(trail) << (l.recBits + l.dupBits));
        if (e + 8 <= page + pos) {
            std::memcpy(e, &v, 8);
        } else {
            for (int b = 0; b < l.bytes; ++b)
                e[b] = uint8_t(v >> (8 * b));
        }
    }
    // The free bytes are the gap between the end of the entry area and the lowest key data.
    putLe16(page + 12, uint32_t(pos - 24 - int(n) * l.bytes));
}

void encodeInterior(const Node& n, uint8_t* page)
{
    std::memset(page, 0, kPage);
    putLe16(page, n.attr);
    putLe16(page + 2, uint32_t(n.n()));
    putLe32(page + 4, n.left);
    putLe32(page + 8, n.right);
    // Each entry is the full key followed by the record number and the child page, both
    // big-endian, keyLen + 8 bytes in all, as interiorCapacity assumes.
    uint8_t* p = page + 12;
    for (size_t i = 0; i < n.n(); ++i) {
        std::memcpy(p, n.key(i), size_t(n.keyLen));
        putBe32(p + n.keyLen, n.recnos[i]);
        putBe32(p + n.keyLen + 4, n.children[i]);
        p += n.keyLen + 8;
    }
}

void encodeNode(const Node& n, uint8_t pad, uint8_t* page)
{
    // The pad byte passed in is used for leaves, not the node's own pad field.
    if (n.leaf())
        encodeLeaf(n.keys.data(), n.recnos.data(), n.n(), n.keyLen, pad, n.attr, n.left, n.right, page);
    else
        encodeInterior(n, page);
}

std::string tagNameKey(std::string_view name)
{
    std::string k = upperAscii(name);
    // Longer names are cut to 10 bytes and shorter ones are padded with NULs.
    k.resize(10, '\0');
    return k;
}

// Reads errno when called, so it has to follow the failing call before anything else can change
// errno.
std::string errnoText() { return systemErrorText(errno); }

} // namespace korvan::store::cdx_detail
