#include "store/bytes.h"
#include "store/cdx.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>

#include "store/error.h"
#include "store/fault.h"
#include "store/key_encoding.h"
#include "store/path.h"

namespace korvan::store {

namespace cdx_detail {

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

} // namespace cdx_detail

using cdx_detail::kInteriorSpace;
using cdx_detail::kLeaf;
using cdx_detail::kLeafSpace;
using cdx_detail::kNone;
using cdx_detail::kPage;
using cdx_detail::kRoot;
using cdx_detail::Node;

namespace {

constexpr off_t kLockOffset = 0x7FFFFFFE;
constexpr size_t kMaxCachedPages = 1 << 17;   // about 64 MB of decoded pages


int bitsFor(uint64_t v) { return v < 2 ? 1 : 64 - __builtin_clzll(v); }

int interiorCapacity(int keyLen) { return kInteriorSpace / (keyLen + 8); }

int compareEntry(const uint8_t* k, uint32_t r, const uint8_t* tk, uint32_t tr, int keyLen)
{
    int c = std::memcmp(k, tk, size_t(keyLen));
    if (c != 0)
        return c;
    return r < tr ? -1 : r > tr ? 1 : 0;
}

// First entry of `n` that is not below (key, recno).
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

// First entry whose first `m` bytes compare >= probe (orEqualToo false) or > probe (true).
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

// ---- compressed leaves ----------------------------------------------------------------------

struct LeafLayout {
    int recBits, dupBits, trailBits, bytes;
};

LeafLayout layoutFor(int keyLen, uint32_t maxRecno)
{
    LeafLayout l;
    l.dupBits = l.trailBits = bitsFor(uint64_t(keyLen));
    int need = bitsFor(maxRecno) + l.dupBits + l.trailBits;
    l.bytes = (need + 7) / 8;
    l.recBits = l.bytes * 8 - l.dupBits - l.trailBits;
    return l;
}

int trailOf(const uint8_t* k, int keyLen, uint8_t pad)
{
    int t = 0;
    while (t < keyLen && k[keyLen - 1 - t] == pad)
        ++t;
    return t;
}

int dupOf(const uint8_t* prev, const uint8_t* k, int keyLen, int trail)
{
    int limit = keyLen - trail;
    int d = 0;
    while (d < limit && prev[d] == k[d])
        ++d;
    return d;
}

// Bytes that entries [from, to) of a leaf need in the page (entry fields plus key data).
int leafBytes(const uint8_t* keys, const uint32_t* recnos, size_t from, size_t to, int keyLen, uint8_t pad)
{
    if (from >= to)
        return 0;
    uint32_t maxRec = 0;
    int data = 0;
    for (size_t i = from; i < to; ++i) {
        const uint8_t* k = keys + i * size_t(keyLen);
        int trail = trailOf(k, keyLen, pad);
        int dup = i == from ? 0 : dupOf(k - keyLen, k, keyLen, trail);
        data += keyLen - dup - trail;
        maxRec = std::max(maxRec, recnos[i]);
    }
    return int(to - from) * layoutFor(keyLen, maxRec).bytes + data;
}

void encodeLeaf(const uint8_t* keys, const uint32_t* recnos, size_t n, int keyLen, uint8_t pad, uint16_t attr,
                uint32_t left, uint32_t right, uint8_t* page)
{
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
    putLe32(page + 14, uint32_t(std::min<uint64_t>(recMask, 0xFFFFFFFFu)));
    page[18] = uint8_t((1u << l.dupBits) - 1);
    page[19] = uint8_t((1u << l.trailBits) - 1);
    page[20] = uint8_t(l.recBits);
    page[21] = uint8_t(l.dupBits);
    page[22] = uint8_t(l.trailBits);
    page[23] = uint8_t(l.bytes);
    int pos = int(kPage);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* k = keys + i * size_t(keyLen);
        int trail = trailOf(k, keyLen, pad);
        int dup = i == 0 ? 0 : dupOf(k - keyLen, k, keyLen, trail);
        int len = keyLen - dup - trail;
        pos -= len;
        if (pos < 24 + int(n) * l.bytes)
            throw StoreError("Folha de índice excede a página (" + std::to_string(n) + " chaves)");
        std::memcpy(page + pos, k + dup, size_t(len));
        uint64_t v = uint64_t(recnos[i]) | (uint64_t(dup) << l.recBits) | (uint64_t(trail) << (l.recBits + l.dupBits));
        uint8_t* e = page + 24 + i * size_t(l.bytes);
        for (int b = 0; b < l.bytes; ++b)
            e[b] = uint8_t(v >> (8 * b));
    }
    putLe16(page + 12, uint32_t(pos - 24 - int(n) * l.bytes));
}

void encodeInterior(const Node& n, uint8_t* page)
{
    std::memset(page, 0, kPage);
    putLe16(page, n.attr);
    putLe16(page + 2, uint32_t(n.n()));
    putLe32(page + 4, n.left);
    putLe32(page + 8, n.right);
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
    if (n.leaf())
        encodeLeaf(n.keys.data(), n.recnos.data(), n.n(), n.keyLen, pad, n.attr, n.left, n.right, page);
    else
        encodeInterior(n, page);
}

std::string tagNameKey(std::string_view name)
{
    std::string k = upperAscii(name);
    k.resize(10, '\0');
    return k;
}

std::string trimName(std::string_view k)
{
    size_t e = k.size();
    while (e > 0 && (k[e - 1] == '\0' || k[e - 1] == ' '))
        --e;
    return std::string(k.substr(0, e));
}

std::string poolText(const uint8_t* pool, size_t pos, size_t len)
{
    if (pos >= 512 || len == 0)
        return {};
    len = std::min(len, 512 - pos);
    std::string s(reinterpret_cast<const char*>(pool + pos), len);
    size_t z = s.find('\0');
    if (z != std::string::npos)
        s.resize(z);
    return s;
}

std::string errnoText() { return systemErrorText(errno); }

// The write generation every object of this process on one file shares (by device and inode).
std::shared_ptr<std::atomic<uint64_t>> generationOf(int fd)
{
    static std::mutex mutex;
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<std::atomic<uint64_t>>> files;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::make_shared<std::atomic<uint64_t>>(0);
    std::lock_guard lock(mutex);
    for (auto it = files.begin(); it != files.end();)
        it = it->second.expired() ? files.erase(it) : std::next(it);
    auto& slot = files[{st.st_dev, st.st_ino}];
    if (auto g = slot.lock())
        return g;
    auto g = std::make_shared<std::atomic<uint64_t>>(0);
    slot = g;
    return g;
}

} // namespace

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

    void sort(size_t n)
    {
        size_t depth = 2;
        for (size_t m = n; m > 1; m >>= 1)
            depth += 2;
        sortRange(0, n, depth);
    }

private:
    const uint8_t* key(size_t i) const { return keys_ + i * kl_; }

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
    void swap(size_t i, size_t j)
    {
        uint8_t* a = keys_ + i * kl_;
        uint8_t* b = keys_ + j * kl_;
        size_t k = 0;
        for (; k + 8 <= kl_; k += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            std::memcpy(a + k, &y, 8);
            std::memcpy(b + k, &x, 8);
        }
        if (k + 4 <= kl_) {
            uint32_t x, y;
            std::memcpy(&x, a + k, 4);
            std::memcpy(&y, b + k, 4);
            std::memcpy(a + k, &y, 4);
            std::memcpy(b + k, &x, 4);
            k += 4;
        }
        for (; k < kl_; ++k)
            std::swap(a[k], b[k]);
        std::swap(recnos_[i], recnos_[j]);
    }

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

// ---- CdxFile: opening, locks, pages ----------------------------------------------------------

CdxFile::CdxFile(std::filesystem::path path, int fd, bool shared, bool writable)
    : path_(std::move(path)), fd_(fd), shared_(shared), writable_(writable), generation_(generationOf(fd))
{
    directory_.reset(new CdxTag(this, 0));
    directory_->pad_ = 0;
}

CdxFile::~CdxFile()
{
    if (head_)
        ::munmap(const_cast<uint8_t*>(head_), kPage);
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {
struct PageNotInMemory {};
} // namespace

bool CdxFile::readUnlocked(const std::function<bool()>& read)
{
    if (!shared_ || depth_ > 0 || !known_ || !head_)
        return false;
    // The counter is big-endian at offset 8: compare it as stored. The file cannot shrink under
    // the mapping while its table is held (see table.h).
    uint8_t want[4];
    putBe32(want, counter_);
    uint32_t seen = __atomic_load_n(reinterpret_cast<const uint32_t*>(head_ + 8), __ATOMIC_ACQUIRE), expected;
    std::memcpy(&expected, want, 4);
    if (seen != expected)
        return false;
    depth_ = 1;   // nested ReadLocks pass through
    unlocked_ = true;
    bool done = false;
    try {
        done = read();
    } catch (const PageNotInMemory&) {
        done = false;
    } catch (...) {
        depth_ = 0;
        unlocked_ = false;
        throw;
    }
    depth_ = 0;
    unlocked_ = false;
    return done;
}

std::unique_ptr<CdxFile> CdxFile::open(const std::filesystem::path& path, bool shared)
{
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        throw StoreError("Não foi possível abrir o índice " + path.filename().string() + ": " + errnoText());
    std::unique_ptr<CdxFile> f(new CdxFile(path, fd, shared, writable));
    ReadLock lock(*f);   // reads the header and the tag directory
    return f;
}

std::unique_ptr<CdxFile> CdxFile::openForRepair(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw StoreError("Não foi possível abrir o índice " + path.filename().string() + ": " + errnoText());
    std::unique_ptr<CdxFile> f(new CdxFile(path, fd, false, true));
    f->repair_ = true;
    ReadLock lock(*f);
    return f;
}

std::unique_ptr<CdxFile> CdxFile::create(const std::filesystem::path& path, bool shared)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw StoreError("Não foi possível criar o índice " + path.filename().string() + ": " + errnoText());
    std::unique_ptr<CdxFile> f(new CdxFile(path, fd, shared, true));
    f->depth_ = 1;
    f->writing_ = true;
    if (shared)
        f->lockRange(F_WRLCK);
    try {
        if (::ftruncate(fd, 0) != 0)
            throw StoreError("Não foi possível criar o índice " + path.filename().string() + ": " + errnoText());
        f->dropAll();
    } catch (...) {
        if (shared)
            f->unlockRange();
        throw;
    }
    if (shared)
        f->unlockRange();
    f->depth_ = 0;
    f->writing_ = false;
    return f;
}

void CdxFile::lockRange(short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockOffset;
    fl.l_len = 1;
    while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0) {
        if (errno == EINTR)
            continue;
        throw LockError("Não foi possível bloquear o índice " + displayName() + ": " + errnoText());
    }
}

void CdxFile::unlockRange()
{
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockOffset;
    fl.l_len = 1;
    ::fcntl(fd_, F_OFD_SETLK, &fl);
}

void CdxFile::readAt(uint64_t offset, void* buf, size_t n) const
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, off_t(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw StoreError("Erro de leitura no índice " + displayName() + ": " + errnoText());
        if (r == 0)
            corrupt("arquivo termina antes da posição " + std::to_string(offset + done));
        done += size_t(r);
    }
}

void CdxFile::writeAt(uint64_t offset, const void* buf, size_t n)
{
    if (!writable_)
        throw StoreError("Índice " + displayName() + " aberto somente para leitura");
    if (fault::writeFails())
        throw StoreError("Erro de gravação no índice " + displayName() + ": " + errnoText());
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, off_t(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            throw StoreError("Erro de gravação no índice " + displayName() + ": " + errnoText());
        done += size_t(r);
    }
}

void CdxFile::corrupt(const std::string& what) const
{
    throw DamagedIndexError("Índice " + displayName() + " danificado (" + what + "); reconstrua o índice");
}

void CdxFile::beginRead()
{
    if (depth_++ > 0)
        return;
    try {
        if (shared_)
            lockRange(F_RDLCK);
        // In exclusive use only this process writes: the counter moves only with a write of ours.
        const uint64_t g = generation_->load();
        if (shared_ || !known_ || g != seenGeneration_) {
            sync(false);
            seenGeneration_ = g;
        }
    } catch (...) {
        if (shared_)
            unlockRange();
        depth_ = 0;
        throw;
    }
}

void CdxFile::endRead()
{
    if (--depth_ > 0)
        return;
    if (shared_)
        unlockRange();
    evictIfLarge();
}

void CdxFile::beginWrite()
{
    if (depth_ > 0) {
        if (!writing_)
            throw StoreError("Índice " + displayName() + ": gravação dentro de uma leitura");
        ++depth_;
        return;
    }
    if (!writable_)
        throw StoreError("Índice " + displayName() + " aberto somente para leitura");
    depth_ = 1;
    writing_ = true;
    failed_ = false;
    try {
        if (shared_)
            lockRange(F_WRLCK);
        const uint64_t g = generation_->load();
        sync(false);
        seenGeneration_ = g;
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            throw StoreError("Erro no índice " + displayName() + ": " + errnoText());
        // A writer that grew the file without bumping the counter still invalidates our pages.
        if (uint64_t(st.st_size) != diskSize_)
            sync(true);
        fileEnd_ = uint32_t((uint64_t(st.st_size) + kPage - 1) / kPage * kPage);
    } catch (...) {
        if (shared_)
            unlockRange();
        depth_ = 0;
        writing_ = false;
        throw;
    }
}

void CdxFile::endWrite(bool commit)
{
    if (depth_ > 1) {
        --depth_;
        if (!commit)
            failed_ = true;
        return;
    }
    bool ok = commit && !failed_;
    std::exception_ptr err;
    if (ok) {
        try {
            flush();
        } catch (...) {
            err = std::current_exception();
        }
    }
    if (!ok || err)
        discard();
    depth_ = 0;
    writing_ = false;
    if (shared_)
        unlockRange();
    evictIfLarge();
    if (err)
        std::rethrow_exception(err);
    if (commit && !ok)
        throw StoreError("Índice " + displayName() + ": alteração desfeita após um erro");
}

CdxFile::ReadLock::ReadLock(CdxFile& f) : f_(f) { f_.beginRead(); }
CdxFile::ReadLock::~ReadLock() { f_.endRead(); }
CdxFile::WriteLock::WriteLock(CdxFile& f) : f_(f) { f_.beginWrite(); }
CdxFile::WriteLock::~WriteLock()
{
    if (!done_)
        f_.endWrite(false);
}
void CdxFile::WriteLock::commit()
{
    done_ = true;
    f_.endWrite(true);
}

void CdxFile::sync(bool force)
{
    uint8_t b[4];
    readAt(8, b, 4);
    uint32_t c = be32(b);
    if (known_ && c == counter_ && !force)
        return;
    counter_ = c;
    known_ = true;
    cache_.clear();
    ++epoch_;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throw StoreError("Erro no índice " + displayName() + ": " + errnoText());
    if (st.st_size < 1024)
        corrupt("arquivo menor que o cabeçalho");
    if (!head_ && shared_) {
        void* m = ::mmap(nullptr, kPage, PROT_READ, MAP_SHARED, fd_, 0);
        if (m != MAP_FAILED)
            head_ = static_cast<const uint8_t*>(m);
    }
    diskSize_ = uint64_t(st.st_size);
    fileEnd_ = uint32_t((uint64_t(st.st_size) + kPage - 1) / kPage * kPage);
    try {
        readDirectory();
    } catch (...) {
        known_ = false;   // read it all again next time: the error repeats instead of passing
        cache_.clear();
        throw;
    }
}

// A tag header: 1024 bytes, little-endian unless said otherwise.
//     0  root node offset                      4  free-list head (file header only)
//     8  change counter, big-endian            12 key length
//     14 options: 0x01 unique, 0x08 FOR clause, 0x20 compact, 0x40 compound (0x60 as we write it)
//     15 signature                             16 header size hint, 18 page size (as we write them)
//     502 descending (non-zero)                504 FOR expression: position in the pool, 506 length
//     508 key expression: position in the pool, 510 length (NUL included)
//     512..1023 expression pool: the key, then the FOR condition, each ending in NUL
// Older files leave 504..511 zero: then the key is the pool's first NUL-terminated text and the
// FOR condition the one after it.
void CdxFile::readTagHeader(CdxTag& tag)
{
    uint8_t h[1024];
    readAt(tag.header_, h, sizeof h);
    uint32_t root = le32(h);
    int keyLen = le16(h + 12);
    uint8_t opts = h[14];
    if (!repair_ && (keyLen < 1 || keyLen > kCdxMaxKeyLength))
        corrupt("tamanho de chave " + std::to_string(keyLen) + " na tag em " + std::to_string(tag.header_));
    if (!repair_ && (root < 1024 || root % kPage != 0 || root + kPage > fileEnd_))
        corrupt("raiz inválida na tag em " + std::to_string(tag.header_));
    keyLen = std::clamp(keyLen, 1, kCdxMaxKeyLength);
    tag.root_ = root;
    tag.info_.keyLength = keyLen;
    tag.info_.unique = opts & 0x01;
    tag.info_.descending = le16(h + 502) != 0;
    const uint8_t* pool = h + 512;
    size_t forPos = le16(h + 504), forLen = le16(h + 506), keyPos = le16(h + 508), keyLen2 = le16(h + 510);
    if (keyPos < 512 && keyLen2 > 0 && keyPos + keyLen2 <= 512) {
        tag.info_.keyExpr = poolText(pool, keyPos, keyLen2);
        tag.info_.forExpr = (opts & 0x08) ? poolText(pool, forPos, forLen) : std::string();
    } else {
        tag.info_.keyExpr = poolText(pool, 0, 512);
        size_t z = tag.info_.keyExpr.size() + 1;
        tag.info_.forExpr = (opts & 0x08) ? poolText(pool, z, 512 - std::min<size_t>(z, 512)) : std::string();
    }
}

void CdxFile::readDirectory()
{
    uint8_t h[16];
    readAt(0, h, sizeof h);
    uint32_t root = le32(h);
    freeHead_ = le32(h + 4);
    if (freeHead_ == kNone)
        freeHead_ = 0;
    if (le16(h + 12) < 1 || le16(h + 12) > kCdxMaxKeyLength || root < 512 || root % kPage != 0 ||
        root + kPage > fileEnd_)
        corrupt("cabeçalho inválido");
    directory_->root_ = root;
    directory_->info_.keyLength = le16(h + 12);
    directory_->info_.name = "";

    std::vector<std::pair<std::string, uint32_t>> entries;
    directory_->forEach(false, [&](std::string_view k, uint32_t off) {
        entries.emplace_back(trimName(k), off);
        return true;
    });
    // Every tag is read and proved before the list changes: a damaged file leaves the list as it was.
    std::vector<CdxTag*> order;
    std::vector<std::unique_ptr<CdxTag>> fresh;
    for (auto& [name, off] : entries) {
        if (off < 512 || off % kPage != 0 || off + 1024 > fileEnd_)
            corrupt("tag " + name + " fora do arquivo");
        CdxTag* t = nullptr;
        for (auto& old : tags_)
            if (old->alive_ && old->info_.name == name && old->header_ == off)
                t = old.get();
        if (!t) {
            fresh.emplace_back(new CdxTag(this, off));
            t = fresh.back().get();
            t->info_.name = name;
        }
        readTagHeader(*t);
        order.push_back(t);
    }
    // Each tag owns its root: one shared with another tag, the directory or a tag header is damage
    // (reading it with this tag's key length would read another layout).
    std::vector<uint32_t> owned{directory_->root_};
    for (CdxTag* t : order) {
        owned.push_back(t->header_);
        owned.push_back(t->header_ + kPage);
    }
    for (CdxTag* t : order) {
        if (!repair_ && std::count(owned.begin(), owned.end(), t->root_) != 0)
            corrupt("raiz da tag " + t->info_.name + " em página de outra estrutura");
        owned.push_back(t->root_);
    }
    std::vector<std::unique_ptr<CdxTag>> next;
    for (CdxTag* t : order) {
        for (auto& old : tags_)
            if (old.get() == t)
                next.push_back(std::move(old));
        for (auto& f : fresh)
            if (f.get() == t)
                next.push_back(std::move(f));
    }
    for (auto& old : tags_)
        if (old) {
            old->alive_ = false;
            next.push_back(std::move(old));   // kept so that pointers held elsewhere stay valid
        }
    tags_ = std::move(next);
    ++tagListVersion_;
}

void CdxFile::evictIfLarge()
{
    if (cache_.size() > kMaxCachedPages && dirty_.empty())
        cache_.clear();
}

Node* CdxFile::node(uint32_t offset, const CdxTag& tag)
{
    auto it = cache_.find(offset);
    if (it != cache_.end()) {
        // One page belongs to one tag: a page reached again with another key length (the root
        // of one tag inside another's tree, or the tag directory's) is damage, not a page to share.
        if (it->second->keyLen != tag.info_.keyLength)
            corrupt("página " + std::to_string(offset) + " usada por duas tags");
        return it->second.get();
    }
    if (unlocked_)
        throw PageNotInMemory{};
    if (offset < 512 || offset % kPage != 0 || offset + kPage > fileEnd_)
        corrupt("página " + std::to_string(offset) + " fora do arquivo");
    uint8_t page[kPage];
    readAt(offset, page, kPage);
    auto n = std::make_unique<Node>();
    n->offset = offset;
    n->attr = le16(page);
    n->left = le32(page + 4);
    n->right = le32(page + 8);
    const int keyLen = tag.info_.keyLength;
    n->keyLen = keyLen;
    n->pad = tag.pad_;
    const size_t count = le16(page + 2);
    const std::string where = "página " + std::to_string(offset);
    if (n->attr > 3)
        corrupt(where + ": tipo " + std::to_string(n->attr));
    if (n->leaf()) {
        int recBits = page[20], dupBits = page[21], trailBits = page[22], bytes = page[23];
        if (bytes < 1 || bytes > 8 || recBits < 1 || recBits + dupBits + trailBits > bytes * 8 || dupBits > 16 ||
            trailBits > 16 || count * size_t(bytes) > size_t(kLeafSpace))
            corrupt(where + ": folha com formato inválido");
        n->keys.resize(count * size_t(keyLen));
        n->recnos.resize(count);
        const uint64_t recMask = (uint64_t(1) << recBits) - 1;
        const uint64_t dupMask = (uint64_t(1) << dupBits) - 1;
        const uint64_t trailMask = (uint64_t(1) << trailBits) - 1;
        int pos = int(kPage);
        const int floor = 24 + int(count) * bytes;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = page + 24 + i * size_t(bytes);
            uint64_t v = 0;
            for (int b = bytes - 1; b >= 0; --b)
                v = (v << 8) | e[b];
            uint32_t rec = uint32_t(v & recMask);
            int dup = int((v >> recBits) & dupMask);
            int trail = int((v >> (recBits + dupBits)) & trailMask);
            if (dup + trail > keyLen || (i == 0 && dup > 0))
                corrupt(where + ": chave " + std::to_string(i) + " inválida");
            int len = keyLen - dup - trail;
            pos -= len;
            if (pos < floor)
                corrupt(where + ": chaves além do espaço da folha");
            uint8_t* k = n->keys.data() + i * size_t(keyLen);
            if (dup > 0)
                std::memcpy(k, k - keyLen, size_t(dup));
            std::memcpy(k + dup, page + pos, size_t(len));
            std::memset(k + dup + len, tag.pad_, size_t(trail));
            n->recnos[i] = rec;
        }
    } else {
        if (count > size_t(interiorCapacity(keyLen)) || (count == 0 && !(n->attr & kRoot)))
            corrupt(where + ": nó com " + std::to_string(count) + " chaves");
        n->keys.resize(count * size_t(keyLen));
        n->recnos.resize(count);
        n->children.resize(count);
        const uint8_t* p = page + 12;
        for (size_t i = 0; i < count; ++i) {
            std::memcpy(n->keys.data() + i * size_t(keyLen), p, size_t(keyLen));
            n->recnos[i] = be32(p + keyLen);
            n->children[i] = be32(p + keyLen + 4);
            p += keyLen + 8;
        }
    }
    Node* raw = n.get();
    cache_.emplace(offset, std::move(n));
    return raw;
}

void CdxFile::markDirty(Node* n)
{
    ++epoch_;
    changed_ = true;
    if (!n->dirty) {
        n->dirty = true;
        dirty_.push_back(n->offset);
    }
}

uint32_t CdxFile::allocPages(uint32_t count)
{
    uint64_t end = uint64_t(fileEnd_) + uint64_t(count) * kPage;
    if (end >= uint64_t(kLockOffset))
        throw StoreError("Índice " + displayName() + " atingiu o tamanho máximo");
    uint32_t off = fileEnd_;
    fileEnd_ = uint32_t(end);
    return off;
}

Node* CdxFile::allocNode(const CdxTag& tag, uint16_t attr)
{
    uint32_t off = 0;
    if (freeHead_ != 0) {
        off = freeHead_;
        uint32_t next;
        auto it = freed_.find(off);
        if (it != freed_.end()) {
            next = it->second;
            freed_.erase(it);
        } else {
            uint8_t b[4];
            readAt(off, b, 4);
            next = le32(b);
        }
        if (next == kNone || (next != 0 && (next < 1024 || next % kPage != 0 || next + kPage > fileEnd_)))
            next = 0;   // a free list we do not understand is left alone
        freeHead_ = next;
        freeDirty_ = true;
    } else {
        off = allocPages(1);
    }
    auto n = std::make_unique<Node>();
    n->offset = off;
    n->attr = attr;
    n->keyLen = tag.info_.keyLength;
    n->pad = tag.pad_;
    Node* raw = n.get();
    cache_[off] = std::move(n);
    dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), off), dirty_.end());
    markDirty(raw);
    return raw;
}

void CdxFile::freePage(uint32_t offset)
{
    cache_.erase(offset);
    freed_[offset] = freeHead_;
    freeHead_ = offset;
    freeDirty_ = true;
    changed_ = true;
    ++epoch_;
}

void CdxFile::flush()
{
    if (!changed_)
        return;
    changed_ = false;
    // Nothing on disk may point at a page before that page is written: new pages (past the old
    // end of the file) first, then the pages already linked, then the freed pages (no longer
    // linked once their parents are written), the roots, the free list head, and the change
    // counter last. A write that fails part way leaves the old tree reachable; the file is cut
    // back to its old size.
    uint8_t page[kPage];
    std::sort(dirty_.begin(), dirty_.end());
    const uint64_t oldEnd = diskSize_;
    int pass = 0;
    try {
        for (; pass < 2; ++pass)
            for (uint32_t off : dirty_) {
                if ((off >= oldEnd) != (pass == 0))
                    continue;
                auto it = cache_.find(off);
                if (it == cache_.end())
                    continue;   // freed since
                Node& n = *it->second;
                encodeNode(n, n.pad, page);
                writeAt(off, page, kPage);
            }
    } catch (...) {
        // Only new pages were written: nothing links to them yet.
        if (pass == 0 && ::ftruncate(fd_, off_t(oldEnd)) != 0) {
            // The extra pages stay, unlinked; the next writer allocates past them.
        }
        throw;
    }
    for (uint32_t off : dirty_)
        if (auto it = cache_.find(off); it != cache_.end())
            it->second->dirty = false;
    for (auto& [off, next] : freed_) {
        std::memset(page, 0, kPage);
        putLe32(page, next);
        writeAt(off, page, kPage);
    }
    dirty_.clear();
    freed_.clear();
    for (auto* t : {directory_.get()}) {
        if (t->rootDirty_) {
            uint8_t b[4];
            putLe32(b, t->root_);
            writeAt(t->header_, b, 4);
            t->rootDirty_ = false;
        }
    }
    for (auto& t : tags_) {
        if (t->alive_ && t->rootDirty_) {
            uint8_t b[4];
            putLe32(b, t->root_);
            writeAt(t->header_, b, 4);
            t->rootDirty_ = false;
        }
    }
    if (freeDirty_) {
        uint8_t b[4];
        putLe32(b, freeHead_);
        writeAt(4, b, 4);
        freeDirty_ = false;
    }
    uint8_t c[4];
    putBe32(c, counter_ + 1);
    writeAt(8, c, 4);
    counter_ += 1;
    seenGeneration_ = generation_->fetch_add(1) + 1;
    struct stat st {};
    if (::fstat(fd_, &st) == 0)
        diskSize_ = uint64_t(st.st_size);
}

void CdxFile::discard()
{
    cache_.clear();
    dirty_.clear();
    freed_.clear();
    freeDirty_ = false;
    changed_ = false;
    directory_->rootDirty_ = false;
    for (auto& t : tags_)
        t->rootDirty_ = false;
    known_ = false;   // re-read everything on the next lock
    ++epoch_;
    generation_->fetch_add(1);   // a write that failed part way: every object here reads again
}

std::vector<CdxTag*> CdxFile::tags()
{
    ReadLock lock(*this);
    std::vector<CdxTag*> out;
    for (auto& t : tags_)
        if (t->alive_)
            out.push_back(t.get());
    return out;
}

CdxTag* CdxFile::findTag(std::string_view name)
{
    ReadLock lock(*this);
    for (auto& t : tags_)
        if (t->alive_ && equalsNoCase(t->info_.name, name))
            return t.get();
    return nullptr;
}

// ---- CdxTag: descent, insert, erase ---------------------------------------------------------

void CdxTag::setKeyType(char type)
{
    info_.keyType = type;
    uint8_t pad = keyPadByte(type);
    if (pad != pad_) {
        pad_ = pad;
        // Pages decoded with the other pad byte are wrong: start afresh.
        if (file_->dirty_.empty()) {
            file_->cache_.clear();
            ++file_->epoch_;
        }
    }
}

Node* CdxTag::load(uint32_t offset) { return file_->node(offset, *this); }

void CdxTag::setRoot(uint32_t offset)
{
    root_ = offset;
    rootDirty_ = true;
    file_->changed_ = true;
}

Node* CdxTag::descendFull(std::string_view key, uint32_t recno, std::vector<Step>* path)
{
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    Node* n = load(root_);
    for (int depth = 0; !n->leaf(); ++depth) {
        if (depth > 32 || n->n() == 0)
            file_->corrupt("árvore da tag " + info_.name + " inválida");
        size_t i = lowerBoundFull(*n, k, recno);
        if (i == n->n())
            i = n->n() - 1;
        if (path)
            path->push_back({n, i});
        n = load(n->children[i]);
    }
    return n;
}

bool CdxTag::fits(const Node& n) const
{
    if (n.leaf())
        return leafBytes(n.keys.data(), n.recnos.data(), 0, n.n(), n.keyLen, pad_) <= kLeafSpace;
    return int(n.n()) <= interiorCapacity(n.keyLen);
}

bool CdxTag::underfull(const Node& n) const
{
    if (n.leaf())
        return leafBytes(n.keys.data(), n.recnos.data(), 0, n.n(), n.keyLen, pad_) < kLeafSpace / 3;
    return int(n.n()) < interiorCapacity(n.keyLen) / 3;
}

size_t CdxTag::chooseSplit(const Node& n, bool atEnd) const
{
    const size_t count = n.n();
    if (!n.leaf()) {
        size_t s = atEnd ? count - 1 : count / 2;
        return std::clamp<size_t>(s, 1, count - 1);
    }
    auto ok = [&](size_t s) {
        return leafBytes(n.keys.data(), n.recnos.data(), 0, s, n.keyLen, pad_) <= kLeafSpace &&
               leafBytes(n.keys.data(), n.recnos.data(), s, count, n.keyLen, pad_) <= kLeafSpace;
    };
    if (atEnd && ok(count - 1))
        return count - 1;
    // Even split by bytes, then the nearest split point where both halves fit.
    int total = leafBytes(n.keys.data(), n.recnos.data(), 0, count, n.keyLen, pad_);
    size_t s = 1;
    while (s < count - 1 && leafBytes(n.keys.data(), n.recnos.data(), 0, s, n.keyLen, pad_) < total / 2)
        ++s;
    for (size_t d = 0; d < count; ++d) {
        if (s >= d && s - d >= 1 && ok(s - d))
            return s - d;
        if (s + d <= count - 1 && ok(s + d))
            return s + d;
    }
    file_->corrupt("folha da tag " + info_.name + " não pode ser dividida");
}

bool CdxTag::insert(std::string_view key, uint32_t recno)
{
    if (int(key.size()) != info_.keyLength)
        throw StoreError("Chave de tamanho errado para a tag " + info_.name);
    CdxFile::WriteLock w(*file_);
    std::vector<Step> path;
    Node* leaf = descendFull(key, recno, &path);
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    size_t i = lowerBoundFull(*leaf, k, recno);
    if (i < leaf->n() && leaf->entryIs(i, k, recno)) {
        w.commit();
        return false;
    }
    leaf->insertAt(i, k, recno, 0);
    file_->markDirty(leaf);
    afterInsert(path, leaf, i + 1 == leaf->n() && leaf->right == kNone);
    w.commit();
    return true;
}

void CdxTag::afterInsert(std::vector<Step>& path, Node* node, bool atEnd)
{
    for (;;) {
        if (fits(*node)) {
            // The node's largest entry may have changed: carry it up while it is the last.
            while (!path.empty()) {
                auto [parent, idx] = path.back();
                path.pop_back();
                size_t last = node->n() - 1;
                if (parent->entryIs(idx, node->key(last), node->recnos[last]))
                    return;
                parent->setEntry(idx, node->key(last), node->recnos[last]);
                file_->markDirty(parent);
                node = parent;
            }
            return;
        }
        size_t split = chooseSplit(*node, atEnd);
        Node* right = file_->allocNode(*this, uint16_t(node->attr & ~kRoot));
        node->moveTail(split, *right);
        right->right = node->right;
        right->left = node->offset;
        if (node->right != kNone) {
            Node* after = load(node->right);
            after->left = right->offset;
            file_->markDirty(after);
        }
        node->right = right->offset;
        file_->markDirty(node);
        if (path.empty()) {
            Node* root = file_->allocNode(*this, kRoot);
            node->attr = uint16_t(node->attr & ~kRoot);
            right->attr = uint16_t(right->attr & ~kRoot);
            root->insertAt(0, node->key(node->n() - 1), node->recnos.back(), node->offset);
            root->insertAt(1, right->key(right->n() - 1), right->recnos.back(), right->offset);
            setRoot(root->offset);
            return;
        }
        auto [parent, idx] = path.back();
        path.pop_back();
        parent->setEntry(idx, node->key(node->n() - 1), node->recnos.back());
        parent->insertAt(idx + 1, right->key(right->n() - 1), right->recnos.back(), right->offset);
        file_->markDirty(parent);
        atEnd = idx + 2 == parent->n() && parent->right == kNone;
        node = parent;
    }
}

bool CdxTag::erase(std::string_view key, uint32_t recno)
{
    if (int(key.size()) != info_.keyLength)
        return false;
    CdxFile::WriteLock w(*file_);
    std::vector<Step> path;
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    Node* leaf = descendFull(key, recno, &path);
    size_t i = lowerBoundFull(*leaf, k, recno);
    if (i == leaf->n() || !leaf->entryIs(i, k, recno)) {
        w.commit();
        return false;
    }
    leaf->eraseAt(i);
    file_->markDirty(leaf);
    // The entry after the removed one now shares fewer leading bytes with its new neighbour, so
    // the leaf can need more room than before: a full leaf then splits as on an insert.
    if (fits(*leaf))
        afterErase(path, leaf);
    else
        afterInsert(path, leaf, false);
    w.commit();
    return true;
}

void CdxTag::unlink(Node* node)
{
    if (node->left != kNone) {
        Node* l = load(node->left);
        l->right = node->right;
        file_->markDirty(l);
    }
    if (node->right != kNone) {
        Node* r = load(node->right);
        r->left = node->left;
        file_->markDirty(r);
    }
}

void CdxTag::tryMerge(Node* parent, size_t idx, Node* node)
{
    auto combinedFits = [&](const Node& a, const Node& b) {
        if (!a.leaf())
            return int(a.n() + b.n()) <= interiorCapacity(a.keyLen);
        Node tmp;
        tmp.keyLen = a.keyLen;
        tmp.attr = kLeaf;
        tmp.keys = a.keys;
        tmp.keys.insert(tmp.keys.end(), b.keys.begin(), b.keys.end());
        tmp.recnos = a.recnos;
        tmp.recnos.insert(tmp.recnos.end(), b.recnos.begin(), b.recnos.end());
        return fits(tmp);
    };
    if (idx > 0) {
        Node* left = load(parent->children[idx - 1]);
        if (combinedFits(*left, *node)) {
            node->moveTail(0, *left);
            parent->setEntry(idx - 1, left->key(left->n() - 1), left->recnos.back());
            unlink(node);
            file_->markDirty(left);
            file_->freePage(node->offset);
            parent->eraseAt(idx);
            file_->markDirty(parent);
            return;
        }
    }
    if (idx + 1 < parent->n()) {
        Node* right = load(parent->children[idx + 1]);
        if (combinedFits(*node, *right)) {
            right->moveTail(0, *node);
            parent->setEntry(idx, node->key(node->n() - 1), node->recnos.back());
            unlink(right);
            file_->markDirty(node);
            file_->freePage(right->offset);
            parent->eraseAt(idx + 1);
            file_->markDirty(parent);
        }
    }
}

void CdxTag::afterErase(std::vector<Step>& path, Node* node)
{
    while (!path.empty()) {
        auto [parent, idx] = path.back();
        path.pop_back();
        if (node->n() == 0) {
            unlink(node);
            file_->freePage(node->offset);
            parent->eraseAt(idx);
            file_->markDirty(parent);
        } else {
            size_t last = node->n() - 1;
            if (!parent->entryIs(idx, node->key(last), node->recnos[last])) {
                parent->setEntry(idx, node->key(last), node->recnos[last]);
                file_->markDirty(parent);
            }
            if (underfull(*node))
                tryMerge(parent, idx, node);
        }
        node = parent;
    }
    // `node` is the root: an interior root with one child hands the root to it.
    while (!node->leaf() && node->n() == 1) {
        Node* child = load(node->children[0]);
        child->attr = uint16_t(child->attr | kRoot);
        child->left = child->right = kNone;
        file_->markDirty(child);
        setRoot(child->offset);
        file_->freePage(node->offset);
        node = child;
    }
    if (!node->leaf() && node->n() == 0) {
        node->attr = kRoot | kLeaf;
        node->clear();
        file_->markDirty(node);
    }
}

uint32_t CdxTag::firstRecnoOf(std::string_view key)
{
    CdxFile::ReadLock r(*file_);
    if (int(key.size()) != info_.keyLength)
        return 0;
    Node* leaf = descendFull(key, 0, nullptr);
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    size_t i = lowerBoundFull(*leaf, k, 0);
    if (i == leaf->n()) {
        if (leaf->right == kNone)
            return 0;
        leaf = load(leaf->right);
        i = 0;
        if (leaf->n() == 0)
            return 0;
    }
    return std::memcmp(leaf->key(i), k, size_t(info_.keyLength)) == 0 ? leaf->recnos[i] : 0;
}

bool CdxTag::contains(std::string_view key, uint32_t recno)
{
    CdxFile::ReadLock r(*file_);
    if (int(key.size()) != info_.keyLength)
        return false;
    Node* leaf = descendFull(key, recno, nullptr);
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    size_t i = lowerBoundFull(*leaf, k, recno);
    return i < leaf->n() && leaf->entryIs(i, k, recno);
}

Node* CdxTag::edgeLeaf(bool last)
{
    Node* n = load(root_);
    for (int depth = 0; !n->leaf(); ++depth) {
        if (depth > 32 || n->n() == 0)
            file_->corrupt("árvore da tag " + info_.name + " inválida");
        n = load(last ? n->children.back() : n->children.front());
    }
    return n;
}

void CdxTag::forEach(bool tagOrder, const std::function<bool(std::string_view, uint32_t)>& f)
{
    CdxFile::ReadLock r(*file_);
    bool backwards = tagOrder && info_.descending;
    Node* leaf = edgeLeaf(backwards);
    size_t guard = file_->fileEnd_ / kPage + 1;
    const int kl = info_.keyLength;
    for (;;) {
        if (guard-- == 0)
            file_->corrupt("ciclo entre as folhas da tag " + info_.name);
        if (!leaf->leaf())
            file_->corrupt("página " + std::to_string(leaf->offset) + " não é folha");
        size_t n = leaf->n();
        for (size_t j = 0; j < n; ++j) {
            size_t i = backwards ? n - 1 - j : j;
            if (!f(std::string_view(reinterpret_cast<const char*>(leaf->key(i)), size_t(kl)), leaf->recnos[i]))
                return;
        }
        uint32_t next = backwards ? leaf->left : leaf->right;
        if (next == kNone)
            return;
        Node* after = load(next);
        if (n > 0 && after->n() > 0) {
            const size_t last = backwards ? 0 : n - 1, first = backwards ? after->n() - 1 : 0;
            int c = compareEntry(after->key(first), after->recnos[first], leaf->key(last), leaf->recnos[last], kl);
            if (backwards ? c >= 0 : c <= 0)
                file_->corrupt("ciclo entre as folhas da tag " + info_.name);
        }
        leaf = after;
    }
}

uint32_t CdxTag::count()
{
    uint32_t c = 0;
    forEach(false, [&](std::string_view, uint32_t) {
        ++c;
        return true;
    });
    return c;
}

void CdxTag::collectPages(std::vector<uint32_t>& pages)
{
    std::vector<uint32_t> level{root_};
    size_t guard = file_->fileEnd_ / kPage + 1;
    while (!level.empty()) {
        std::vector<uint32_t> next;
        for (uint32_t off : level) {
            if (guard-- == 0)
                file_->corrupt("árvore da tag " + info_.name + " com ciclo");
            Node* n = load(off);
            pages.push_back(off);
            if (!n->leaf())
                next.insert(next.end(), n->children.begin(), n->children.end());
        }
        level.swap(next);
    }
}

// ---- CdxCursor ------------------------------------------------------------------------------

bool CdxCursor::settle(Node* leaf, size_t index)
{
    CdxFile& f = *tag_->file_;
    size_t guard = f.fileEnd_ / kPage + 1;
    // Empty leaves exist only as an empty root; skip them anyway.
    while (index >= leaf->n()) {
        if (leaf->right == kNone || guard-- == 0) {
            valid_ = false;
            return false;
        }
        leaf = tag_->load(leaf->right);
        index = 0;
    }
    valid_ = true;
    leaf_ = leaf->offset;
    index_ = index;
    epoch_ = f.epoch_;
    key_.assign(reinterpret_cast<const char*>(leaf->key(index)), size_t(leaf->keyLen));
    recno_ = leaf->recnos[index];
    return true;
}

bool CdxCursor::relocate()
{
    Node* leaf = tag_->descendFull(key_, recno_, nullptr);
    const auto* k = reinterpret_cast<const uint8_t*>(key_.data());
    size_t i = lowerBoundFull(*leaf, k, recno_);
    bool same = i < leaf->n() && leaf->entryIs(i, k, recno_);
    std::string oldKey = key_;
    uint32_t oldRec = recno_;
    if (!settle(leaf, i)) {
        // Past the end: remember where we were so prior() can come back.
        key_ = oldKey;
        recno_ = oldRec;
        return false;
    }
    return same;
}

bool CdxCursor::step(bool forward)
{
    CdxFile& f = *tag_->file_;
    if (!valid_)
        return false;
    if (epoch_ != f.epoch_) {
        bool same = relocate();
        if (!valid_) {
            if (forward)
                return false;
            // Everything from our key on is gone: the last entry is the one before.
            Node* leaf = tag_->edgeLeaf(true);
            if (leaf->n() == 0)
                return false;
            return settle(leaf, leaf->n() - 1);
        }
        if (!same) {
            // Resting on the first entry after the old one.
            if (forward)
                return true;
        }
    }
    Node* leaf = tag_->load(leaf_);
    const auto* k = reinterpret_cast<const uint8_t*>(key_.data());
    const int kl = tag_->info_.keyLength;
    if (forward) {
        if (index_ + 1 < leaf->n())
            return settle(leaf, index_ + 1);
        if (leaf->right == kNone) {
            valid_ = false;
            return false;
        }
        // Entries are unique and ordered, so a link that does not lead further is a cycle.
        Node* next = tag_->load(leaf->right);
        if (next->n() > 0 && compareEntry(next->key(0), next->recnos[0], k, recno_, kl) <= 0)
            f.corrupt("ciclo entre as folhas da tag " + tag_->info_.name);
        return settle(next, 0);
    }
    if (index_ > 0)
        return settle(leaf, index_ - 1);
    size_t guard = f.fileEnd_ / kPage + 1;
    while (leaf->left != kNone && guard-- > 0) {
        leaf = tag_->load(leaf->left);
        if (leaf->n() > 0) {
            if (compareEntry(leaf->key(leaf->n() - 1), leaf->recnos.back(), k, recno_, kl) >= 0)
                f.corrupt("ciclo entre as folhas da tag " + tag_->info_.name);
            return settle(leaf, leaf->n() - 1);
        }
    }
    valid_ = false;
    return false;
}

bool CdxCursor::first()
{
    CdxFile::ReadLock r(*tag_->file_);
    bool desc = tag_->info_.descending;
    Node* leaf = tag_->edgeLeaf(desc);
    if (leaf->n() == 0) {
        valid_ = false;
        return false;
    }
    return settle(leaf, desc ? leaf->n() - 1 : 0);
}

bool CdxCursor::last()
{
    CdxFile::ReadLock r(*tag_->file_);
    bool desc = tag_->info_.descending;
    Node* leaf = tag_->edgeLeaf(!desc);
    if (leaf->n() == 0) {
        valid_ = false;
        return false;
    }
    return settle(leaf, desc ? 0 : leaf->n() - 1);
}

bool CdxCursor::next()
{
    CdxFile::ReadLock r(*tag_->file_);
    return step(!tag_->info_.descending);
}

bool CdxCursor::prior()
{
    CdxFile::ReadLock r(*tag_->file_);
    return step(tag_->info_.descending);
}

bool CdxCursor::seek(std::string_view probe)
{
    CdxFile::ReadLock r(*tag_->file_);
    const size_t m = std::min(probe.size(), size_t(tag_->info_.keyLength));
    const auto* p = reinterpret_cast<const uint8_t*>(probe.data());
    const bool desc = tag_->info_.descending;
    // Ascending: the first entry whose prefix >= probe. Descending (walked backwards): the last
    // entry whose prefix <= probe, found as the one before the first entry whose prefix > probe.
    Node* n = tag_->load(tag_->root_);
    bool beyond = false;   // every entry is below the bound
    for (int depth = 0; !n->leaf(); ++depth) {
        if (depth > 32 || n->n() == 0)
            tag_->file_->corrupt("árvore da tag " + tag_->info_.name + " inválida");
        size_t i = boundPrefix(*n, p, m, desc);
        if (i == n->n()) {
            beyond = true;
            break;
        }
        n = tag_->load(n->children[i]);
    }
    if (!desc) {
        if (beyond || !settle(n, boundPrefix(*n, p, m, false)))
            return valid_ = false;
    } else {
        if (beyond) {
            Node* leaf = tag_->edgeLeaf(true);
            if (leaf->n() == 0)
                return valid_ = false;
            settle(leaf, leaf->n() - 1);
        } else {
            size_t i = boundPrefix(*n, p, m, true);
            if (i < n->n())
                settle(n, i);
            else if (!settle(n, i))
                return valid_ = false;
            if (!step(false))
                return false;
        }
    }
    return valid_ && std::memcmp(key_.data(), p, m) == 0;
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

    // Leaves: as many entries as fit, left to right, in consecutive pages.
    std::vector<std::pair<size_t, size_t>> ranges;
    {
        size_t start = 0;
        int data = 0;
        uint32_t maxRec = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* k = kb + i * size_t(kl);
            int trail = trailOf(k, kl, pad);
            int dup = i == start ? 0 : dupOf(k - kl, k, kl, trail);
            uint32_t mr = std::max(maxRec, recnos[i]);
            int bytes = int(i - start + 1) * layoutFor(kl, mr).bytes + data + (kl - dup - trail);
            if (i > start && bytes > kLeafSpace) {
                ranges.emplace_back(start, i);
                start = i;
                data = kl - trail;
                maxRec = recnos[i];
            } else {
                data += kl - dup - trail;
                maxRec = mr;
            }
        }
        ranges.emplace_back(start, n);
    }
    const uint32_t header = allocPages(2);

    struct Up {
        const uint8_t* key;
        uint32_t recno;
        uint32_t page;
    };
    std::vector<Up> level;
    // Pages go out a chunk at a time through one buffer (each page is encoded whole).
    constexpr size_t kChunkPages = 256;
    const auto chunk = std::make_unique_for_overwrite<uint8_t[]>(kChunkPages * kPage);
    {
        const uint32_t first = allocPages(uint32_t(ranges.size()));
        level.reserve(ranges.size());
        for (size_t j0 = 0; j0 < ranges.size(); j0 += kChunkPages) {
            const size_t j1 = std::min(ranges.size(), j0 + kChunkPages);
            for (size_t j = j0; j < j1; ++j) {
                auto [a, b] = ranges[j];
                uint32_t off = first + uint32_t(j) * kPage;
                uint16_t attr = uint16_t(kLeaf | (ranges.size() == 1 ? kRoot : 0));
                encodeLeaf(kb + a * size_t(kl), recnos.data() + a, b - a, kl, pad, attr, j == 0 ? kNone : off - kPage,
                           j + 1 == ranges.size() ? kNone : off + kPage, chunk.get() + (j - j0) * kPage);
                if (b > a)
                    level.push_back({kb + (b - 1) * size_t(kl), recnos[b - 1], off});
            }
            writeAt(first + uint32_t(j0) * kPage, chunk.get(), (j1 - j0) * kPage);
        }
        if (ranges.size() == 1)
            level.assign(1, {nullptr, 0, first});
    }
    // Interior levels until one node remains.
    const size_t cap = size_t(interiorCapacity(kl));
    while (level.size() > 1) {
        size_t groups = (level.size() + cap - 1) / cap;
        const uint32_t first = allocPages(uint32_t(groups));
        std::vector<Up> up;
        up.reserve(groups);
        for (size_t g = 0; g < groups; ++g) {
            Node node;
            node.keyLen = kl;
            node.attr = groups == 1 ? kRoot : 0;
            node.offset = first + uint32_t(g) * kPage;
            node.left = g == 0 ? kNone : node.offset - kPage;
            node.right = g + 1 == groups ? kNone : node.offset + kPage;
            size_t a = g * cap, b = std::min(level.size(), a + cap);
            for (size_t i = a; i < b; ++i)
                node.insertAt(node.n(), level[i].key, level[i].recno, level[i].page);
            encodeInterior(node, chunk.get() + (g % kChunkPages) * kPage);
            up.push_back({level[b - 1].key, level[b - 1].recno, node.offset});
            if ((g + 1) % kChunkPages == 0 || g + 1 == groups) {
                const size_t g0 = g - g % kChunkPages;
                writeAt(first + uint32_t(g0) * kPage, chunk.get(), (g - g0 + 1) * kPage);
            }
        }
        level.swap(up);
    }
    writeTagHeader(header, tagSpec, level.front().page);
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
