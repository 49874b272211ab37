// CdxFile: opening, locks and the change counter, the page cache (decoding pages, allocating and
// freeing them, writing them at commit), tag headers and the tag directory. The trees are in
// cdx_tree.cpp, cursors in cdx_cursor.cpp, building and removing tags in cdx_build.cpp.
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

#include "store/bytes.h"
#include "store/cdx_pages.h"
#include "store/dbf_file.h"
#include "store/error.h"
#include "store/fault.h"
#include "store/key_encoding.h"
#include "store/path.h"

namespace korvan::store {

using namespace cdx_detail;

namespace {

constexpr off_t kLockOffset = 0x7FFFFFFE;
constexpr size_t kMaxCachedPages = 1 << 17;   // about 64 MB of decoded pages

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
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        throw StoreError("Não foi possível abrir o índice " + path.filename().string() + ": " + errnoText());
    std::unique_ptr<CdxFile> f(new CdxFile(path, fd, false, writable));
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
    // Waited for lockWait() at most (another program may hold it for long): then a message.
    const bool got = waitForLock([&] {
        for (;;) {
            if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EACCES)
                return false;
            throw LockError("Não foi possível bloquear o índice " + displayName() + ": " + errnoText());
        }
    });
    if (!got)
        throw LockError(lockWaitExpired("O índice " + displayName(), true));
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
    if (fault::writeFails(fd_, offset, n))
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

void CdxFile::syncToDisk()
{
    if (::fsync(fd_) != 0)
        throw StoreError("Erro de gravação no índice " + displayName() + ": " + errnoText());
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
        // A journal left by a writer killed before it moved the counter: gone before we commit.
        if (recoverInterrupted())
            sync(true);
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
    if (recoverInterrupted()) {
        readAt(8, b, 4);   // moved again by the play-back
        c = be32(b);
    }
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
        n->entryBytes = bytes;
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

// ---- committing a write: the undo journal --------------------------------------------------
//
// A commit writes new pages (past the old end of the file: nothing links to them yet), then the
// change counter, then the pages, roots and free-list head already in the file. One write in place
// cannot be half done; several can (a process killed between them, a write failing), and a tree
// half rewritten loses keys of records that exist. So before a commit writes more than one region
// in place, it saves their old bytes in an undo journal beside the index (the index's name plus
// ".undo"); a write failing part way puts them back at once, and a process killed part way leaves
// the journal, which the next of our processes to lock the index plays back before reading it.
// The journal is written whole before its mark, so a journal without the mark was never acted on.
// The counter moves before any write in place: whoever sees it unchanged saw no write in place
// begin (and need not look for a journal).
namespace {

constexpr char kUndoMark[8] = {'K', 'V', 'U', 'N', 'D', 'O', '0', '1'};

} // namespace

std::filesystem::path CdxFile::journalPath() const { return path_.string() + ".undo"; }

// The journal: the mark (8 bytes), the file's size before the commit (8), its change counter before
// the commit (4), the number of regions (4); each region's offset (8), length (4) and old bytes.
void CdxFile::writeJournal(uint64_t oldSize, uint32_t counter, const std::vector<PendingWrite>& before)
{
    std::vector<uint8_t> buf(24, 0);
    putLe32(buf.data() + 8, uint32_t(oldSize));
    putLe32(buf.data() + 12, uint32_t(oldSize >> 32));
    putLe32(buf.data() + 16, counter);
    putLe32(buf.data() + 20, uint32_t(before.size()));
    for (const auto& [at, bytes] : before) {
        uint8_t h[12];
        putLe32(h, uint32_t(at));
        putLe32(h + 4, uint32_t(at >> 32));
        putLe32(h + 8, uint32_t(bytes.size()));
        buf.insert(buf.end(), h, h + 12);
        buf.insert(buf.end(), bytes.begin(), bytes.end());
    }
    const std::filesystem::path jp = journalPath();
    int fd = ::open(jp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw StoreError("Não foi possível gravar o índice " + displayName() + ": " + errnoText());
    auto put = [&](const void* p, size_t n, off_t off) {
        if (fault::writeFails(fd, uint64_t(off), n))
            return false;
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::pwrite(fd, static_cast<const char*>(p) + done, n - done, off + off_t(done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            done += size_t(r);
        }
        return true;
    };
    const bool ok = put(buf.data(), buf.size(), 0) && put(kUndoMark, sizeof kUndoMark, 0);
    const int saved = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(jp.c_str());
        errno = saved;
        throw StoreError("Erro de gravação no índice " + displayName() + ": " + errnoText());
    }
}

// Plays back an undo journal left by a commit that did not finish, under exclusive access (the
// write lock, or exclusive use). A journal without its mark was never acted on, nor one whose
// commit never moved the counter (it moves before any write in place): it is removed.
void CdxFile::playBackJournal()
{
    const std::filesystem::path jp = journalPath();
    int fd = ::open(jp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string data;
    char chunk[8192];
    for (;;) {
        ssize_t r = ::read(fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        data.append(chunk, size_t(r));
    }
    ::close(fd);
    const auto* b = reinterpret_cast<const uint8_t*>(data.data());
    std::vector<std::pair<uint64_t, std::string_view>> regions;
    bool valid = data.size() >= 24 && std::memcmp(b, kUndoMark, sizeof kUndoMark) == 0;
    const uint64_t oldSize = valid ? (uint64_t(le32(b + 8)) | uint64_t(le32(b + 12)) << 32) : 0;
    if (valid) {
        uint8_t c[4];
        readAt(8, c, 4);
        valid = be32(c) == le32(b + 16) + 1;
    }
    if (valid) {
        size_t pos = 24;
        for (uint32_t i = 0, n = le32(b + 20); i < n && valid; ++i) {
            valid = pos + 12 <= data.size();
            if (!valid)
                break;
            const uint64_t at = uint64_t(le32(b + pos)) | uint64_t(le32(b + pos + 4)) << 32;
            const size_t len = le32(b + pos + 8);
            pos += 12;
            valid = pos + len <= data.size() && at + len <= oldSize;
            if (valid)
                regions.emplace_back(at, std::string_view(data).substr(pos, len));
            pos += len;
        }
    }
    if (valid) {
        if (!writable_)
            corrupt("gravação interrompida; abra o índice com permissão de gravação para desfazê-la");
        for (const auto& [at, bytes] : regions)
            writeAt(at, bytes.data(), bytes.size());
        if (::ftruncate(fd_, off_t(oldSize)) != 0)
            throw StoreError("Erro de gravação no índice " + displayName() + ": " + errnoText());
        // Whoever read the pages half written drops them.
        uint8_t c[4];
        readAt(8, c, 4);
        putBe32(c, be32(c) + 1);
        writeAt(8, c, 4);
        generation_->fetch_add(1);
    }
    if (::unlink(jp.c_str()) != 0 && errno != ENOENT)
        throw StoreError("Não foi possível remover " + jp.filename().string() + ": " + errnoText());
}

// Called when the counter moved (or on the first read): a writer that died part way leaves its
// journal, and the counter it moved first.
bool CdxFile::recoverInterrupted()
{
    if (::access(journalPath().c_str(), F_OK) != 0)
        return false;
    if (!shared_ || writing_) {
        playBackJournal();
        return true;
    }
    // Under a read lock: the journal needs the write lock; other readers must not read meanwhile.
    unlockRange();
    lockRange(F_WRLCK);
    try {
        playBackJournal();
    } catch (...) {
        unlockRange();
        lockRange(F_RDLCK);
        throw;
    }
    unlockRange();
    lockRange(F_RDLCK);
    return true;
}

void CdxFile::flush()
{
    prepare();
    apply();
}

// The first half of a commit, which needs room on the disk: the undo journal and the new pages.
// Nothing a reader sees has changed when it ends; a failure leaves the file as it was.
void CdxFile::prepare()
{
    if (!changed_ || prepared_)
        return;
    uint8_t page[kPage];
    std::sort(dirty_.begin(), dirty_.end());
    const uint64_t oldEnd = diskSize_;
    std::vector<PendingWrite> fresh, inPlace;
    auto add = [&](uint64_t at, const uint8_t* p, size_t n) {
        (at >= oldEnd ? fresh : inPlace).push_back({at, std::vector<uint8_t>(p, p + n)});
    };
    for (uint32_t off : dirty_) {
        auto it = cache_.find(off);
        if (it == cache_.end())
            continue;   // freed since
        Node& n = *it->second;
        encodeNode(n, n.pad, page);
        add(off, page, kPage);
    }
    for (auto& [off, next] : freed_) {
        std::memset(page, 0, kPage);
        putLe32(page, next);
        add(off, page, kPage);
    }
    auto addRoot = [&](CdxTag& t) {
        if (!t.rootDirty_)
            return;
        uint8_t b[4];
        putLe32(b, t.root_);
        add(t.header_, b, 4);
    };
    addRoot(*directory_);
    for (auto& t : tags_)
        if (t->alive_)
            addRoot(*t);
    if (freeDirty_) {
        uint8_t b[4];
        putLe32(b, freeHead_);
        add(4, b, 4);
    }
    std::sort(fresh.begin(), fresh.end(), [](const PendingWrite& a, const PendingWrite& b) { return a.at < b.at; });

    // Several regions in place: their old bytes go to the undo journal first.
    std::vector<PendingWrite> before;
    const bool journal = inPlace.size() > 1;
    if (journal) {
        for (const PendingWrite& r : inPlace) {
            std::vector<uint8_t> old(r.bytes.size());
            readAt(r.at, old.data(), old.size());
            before.push_back({r.at, std::move(old)});
        }
        writeJournal(oldEnd, counter_, before);
    }
    try {
        for (const PendingWrite& r : fresh)
            writeAt(r.at, r.bytes.data(), r.bytes.size());
    } catch (...) {
        const int saved = errno;
        if (::ftruncate(fd_, off_t(oldEnd)) != 0) {
            // The new pages stay, unlinked; the next writer allocates past them.
        }
        if (journal)
            ::unlink(journalPath().c_str());
        errno = saved;
        throw;
    }
    pending_ = Pending{oldEnd, journal, std::move(inPlace), std::move(before)};
    prepared_ = true;
}

// The second half: the counter, then the writes in place (which a full disk does not stop). A
// failure puts back the old bytes; what cannot be put back stays in the journal for the next lock.
void CdxFile::apply()
{
    if (!prepared_)
        return;
    Pending p = std::move(pending_);
    prepared_ = false;
    changed_ = false;
    const uint32_t counter = counter_ + 1;
    try {
        uint8_t c[4];
        putBe32(c, counter);
        writeAt(8, c, 4);
        for (const PendingWrite& r : p.inPlace)
            writeAt(r.at, r.bytes.data(), r.bytes.size());
    } catch (...) {
        // Back to the file as it was: the old bytes in place, the new pages cut off, the counter
        // moved once more so that nobody keeps what they read meanwhile.
        const int saved = errno;
        try {
            for (const PendingWrite& r : p.before)
                writeAt(r.at, r.bytes.data(), r.bytes.size());
            if (::ftruncate(fd_, off_t(p.oldEnd)) != 0) {
                // The new pages stay, unlinked; the next writer allocates past them.
            }
            uint8_t c[4];
            putBe32(c, counter + 1);
            writeAt(8, c, 4);
            if (p.journal)
                ::unlink(journalPath().c_str());
        } catch (...) {
        }
        errno = saved;
        throw;
    }
    if (p.journal && ::unlink(journalPath().c_str()) != 0 && errno != ENOENT) {
        // A journal that stays is played back by the next lock, undoing this commit: say so now.
        throw StoreError("Não foi possível remover " + journalPath().filename().string() + ": " + errnoText());
    }
    for (uint32_t off : dirty_)
        if (auto it = cache_.find(off); it != cache_.end())
            it->second->dirty = false;
    dirty_.clear();
    freed_.clear();
    directory_->rootDirty_ = false;
    for (auto& t : tags_)
        t->rootDirty_ = false;
    freeDirty_ = false;
    counter_ = counter;
    seenGeneration_ = generation_->fetch_add(1) + 1;
    struct stat st {};
    if (::fstat(fd_, &st) == 0)
        diskSize_ = uint64_t(st.st_size);
}

void CdxFile::prepareCommit()
{
    if (depth_ == 0 || !writing_)
        throw StoreError("Índice " + displayName() + ": preparação fora de uma gravação");
    if (failed_)
        throw StoreError("Índice " + displayName() + ": alteração desfeita após um erro");
    try {
        prepare();
    } catch (...) {
        failed_ = true;   // the write scope ends without its commit
        throw;
    }
}

void CdxFile::discard()
{
    if (prepared_) {
        // Prepared and not applied: only new pages and the journal were written.
        if (::ftruncate(fd_, off_t(pending_.oldEnd)) != 0) {
            // The new pages stay, unlinked.
        }
        if (pending_.journal)
            ::unlink(journalPath().c_str());
        pending_ = Pending{};
        prepared_ = false;
    }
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

} // namespace korvan::store
