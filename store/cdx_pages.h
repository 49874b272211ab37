#pragma once
// The pages of a CDX file as the store's CDX code sees them (not a public interface): a page
// decoded into a Node, the compressed leaf layout and its size rules, page encoding, and the
// comparisons of (key, record number) entries. Used by cdx.cpp (file, pages, tag directory),
// cdx_tree.cpp (descent, insert, erase, walks), cdx_cursor.cpp and cdx_build.cpp.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::store::cdx_detail {

constexpr uint32_t kPage = 512;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int kLeafSpace = 488;       // bytes after the 24-byte leaf header
constexpr int kInteriorSpace = 500;   // bytes after the 12-byte interior header
constexpr uint16_t kRoot = 1, kLeaf = 2;

// One page, decoded: keys side by side, with their record numbers and (interior) child pages.
struct Node {
    uint32_t offset = 0;
    uint16_t attr = 0;
    uint32_t left = kNone, right = kNone;
    int keyLen = 0;
    uint8_t pad = ' ';                 // the tag's key pad byte (compressed leaves drop it)
    bool dirty = false;
    int entryBytes = 0;                // a leaf read from the file: bytes per entry as it was written
    std::vector<uint8_t> keys;         // n * keyLen
    std::vector<uint32_t> recnos;
    std::vector<uint32_t> children;    // interior only

    bool leaf() const { return attr & kLeaf; }
    size_t n() const { return recnos.size(); }
    const uint8_t* key(size_t i) const { return keys.data() + i * size_t(keyLen); }
    void insertAt(size_t i, const uint8_t* k, uint32_t r, uint32_t child)
    {
        keys.insert(keys.begin() + std::ptrdiff_t(i * size_t(keyLen)), k, k + keyLen);
        recnos.insert(recnos.begin() + std::ptrdiff_t(i), r);
        if (!leaf())
            children.insert(children.begin() + std::ptrdiff_t(i), child);
    }
    void eraseAt(size_t i)
    {
        auto kb = keys.begin() + std::ptrdiff_t(i * size_t(keyLen));
        keys.erase(kb, kb + keyLen);
        recnos.erase(recnos.begin() + std::ptrdiff_t(i));
        if (!leaf())
            children.erase(children.begin() + std::ptrdiff_t(i));
    }
    void setEntry(size_t i, const uint8_t* k, uint32_t r)
    {
        std::memcpy(keys.data() + i * size_t(keyLen), k, size_t(keyLen));
        recnos[i] = r;
    }
    bool entryIs(size_t i, const uint8_t* k, uint32_t r) const
    {
        return recnos[i] == r && std::memcmp(key(i), k, size_t(keyLen)) == 0;
    }
    // Moves entries [from, n) to the end of `dst`.
    void moveTail(size_t from, Node& dst)
    {
        dst.keys.insert(dst.keys.end(), keys.begin() + std::ptrdiff_t(from * size_t(keyLen)), keys.end());
        dst.recnos.insert(dst.recnos.end(), recnos.begin() + std::ptrdiff_t(from), recnos.end());
        keys.resize(from * size_t(keyLen));
        recnos.resize(from);
        if (!leaf()) {
            dst.children.insert(dst.children.end(), children.begin() + std::ptrdiff_t(from), children.end());
            children.resize(from);
        }
    }
    void clear()
    {
        keys.clear();
        recnos.clear();
        children.clear();
    }
};

int bitsFor(uint64_t v);
int interiorCapacity(int keyLen);
int compareEntry(const uint8_t* k, uint32_t r, const uint8_t* tk, uint32_t tr, int keyLen);
// First entry of `n` that is not below (key, recno).
size_t lowerBoundFull(const Node& n, const uint8_t* key, uint32_t recno);
// First entry whose first `m` bytes compare >= probe (upper false) or > probe (upper true).
size_t boundPrefix(const Node& n, const uint8_t* probe, size_t m, bool upper);

// ---- compressed leaves ----------------------------------------------------------------------

struct LeafLayout {
    int recBits, dupBits, trailBits, bytes;
};
// Other xBase engines never write a leaf entry narrower than 3 bytes, and re-encode a page they
// split in their own narrowest layout: a page of 2-byte entries (a short key, small record
// numbers) can hold more entries than they can write back, and they abort on it. Every leaf we
// write uses at least this many bytes per entry.
constexpr int kMinEntryBytes = 3;
// The layout of a leaf whose highest record number is `maxRecno`: the fewest bytes per entry (at
// least kMinEntryBytes) holding the record number, the duplicate and the trailing counts.
LeafLayout layoutFor(int keyLen, uint32_t maxRecno);
// Blanks (the pad byte) at the end of a key, which a leaf leaves out.
int trailOf(const uint8_t* k, int keyLen, uint8_t pad);
// Leading bytes a key shares with the one before it, which a leaf leaves out.
int dupOf(const uint8_t* prev, const uint8_t* k, int keyLen, int trail);
// Bytes that entries [from, to) of a leaf need in the page (entry fields plus key data).
int leafBytes(const uint8_t* keys, const uint32_t* recnos, size_t from, size_t to, int keyLen, uint8_t pad);
void encodeLeaf(const uint8_t* keys, const uint32_t* recnos, size_t n, int keyLen, uint8_t pad, uint16_t attr,
                uint32_t left, uint32_t right, uint8_t* page);
// The same with each entry's trailing blanks and bytes shared with the one before already counted
// (`dups[0]` is not read: a leaf's first entry shares nothing).
void encodeLeaf(const uint8_t* keys, const uint32_t* recnos, const uint8_t* dups, const uint8_t* trails, size_t n,
                int keyLen, uint8_t pad, uint16_t attr, uint32_t left, uint32_t right, uint8_t* page);
void encodeInterior(const Node& n, uint8_t* page);
void encodeNode(const Node& n, uint8_t pad, uint8_t* page);

// The tag directory's key of a tag name: upper case, NUL-padded to 10 bytes.
std::string tagNameKey(std::string_view name);
std::string errnoText();

} // namespace korvan::store::cdx_detail
