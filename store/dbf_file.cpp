/*
 * Reads and writes a DBF table that other xBase engines may share. DbfFile checks the header and
 * field descriptors on open, then serves records by pread or by a shared read-only mapping, and
 * takes one-byte and range locks at the offsets FoxPro-family engines use. Appends follow a fixed
 * order: lockAppend takes the header lock and the next record's lock, writeAppended writes past
 * the counted records, then commitCount publishes the count or dropAppended cuts the records off.
 * count_ and committed_ differ only while such appends are pending. Lock waits use a process-wide
 * timeout and an optional pump; TableBuilder writes a new empty table to a temporary file and
 * renames it over the path.
 */
#include "store/bytes.h"
#include "store/dbf_file.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "store/error.h"
#include "store/fault.h"
#include "store/path.h"

namespace korvan::store {

namespace {
// The process-wide lock wait in milliseconds, atomic so that lockWait and setLockWait need no
// mutex; the default is three seconds.
std::atomic<long long> lockWaitMs{3000};
// pumpMutex guards lockPump. The pump is held by shared_ptr so waitForLock can copy it under the
// mutex and call it outside, while setLockWaitPump may replace it meanwhile without destroying one
// still running.
std::mutex pumpMutex;
std::shared_ptr<const std::function<void()>> lockPump;
} // namespace

std::chrono::milliseconds lockWait() { return std::chrono::milliseconds(lockWaitMs.load()); }

// Negative waits clamp to zero; waitForLock then tries exactly once before giving up.
void setLockWait(std::chrono::milliseconds wait) { lockWaitMs = std::max<long long>(0, wait.count()); }

void setLockWaitPump(std::function<void()> pump)
{
    // An empty function stores null, which removes the pump.
    auto p = pump ? std::make_shared<const std::function<void()>>(std::move(pump)) : nullptr;
    std::lock_guard lock(pumpMutex);
    lockPump = std::move(p);
}

// Builds the Portuguese timeout message from the current wait, in seconds with a decimal comma;
// `masculine` picks the adjective's gender to agree with `what`.
std::string lockWaitExpired(const std::string& what, bool masculine)
{
    const long long ms = lockWait().count();
    std::string wait = std::to_string(ms / 1000);
    if (ms % 1000) {
        // Adding 1000 keeps the leading zeros of the fraction. Example: 2500 ms gives "2" and
        // "1500" → "500" → "5", so "2,5 s"; 1050 ms gives "050" → "05".
        std::string frac = std::to_string(1000 + ms % 1000).substr(1);
        while (frac.back() == '0') frac.pop_back();
        wait += "," + frac;
    }
    return what + (masculine ? " está bloqueado" : " está bloqueada") + " por outro usuário ou programa: a espera de " + wait +
           " s terminou sem que fosse liberada. Tente novamente em instantes.";
}

// Calls tryOnce until it returns true or lockWait() has passed; returns false on timeout. Between
// tries it runs the installed pump and sleeps. tryOnce may throw to abort the wait, as lockHeader
// does on real errors.
bool waitForLock(const std::function<bool()>& tryOnce)
{
    const auto deadline = std::chrono::steady_clock::now() + lockWait();
    for (;;) {
        if (tryOnce()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::shared_ptr<const std::function<void()>> pump;
        {
            std::lock_guard lock(pumpMutex);
            pump = lockPump;
        }
        if (pump) (*pump)();
        // Sleeps at most 20 ms and never past the deadline, so the last try lands close to it.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20)));
    }
}

namespace {

// Byte-range lock offsets of FoxPro-family engines on shared tables.
constexpr uint64_t kLockBase = 0x40000000;            // tables without a structural CDX
// A whole-file lock on a table without a structural CDX covers this many bytes from kLockBase + 1,
// just past the header lock byte at kLockBase.
constexpr uint64_t kFileLockLen = 0x3FFFFFFD;
// With a structural CDX the header lock is this byte and record n locks the byte n below it.
constexpr uint64_t kCdxLockTop = 0x7FFFFFFE;          // tables with a structural CDX
constexpr uint64_t kCdxFileLockStart = 0x77FFFFFF;
// Length of the whole-file lock range that starts at kCdxFileLockStart.
constexpr uint64_t kCdxFileLockLen = 0x07FFFFFF;


// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
std::string sysError() { return systemErrorText(errno); }

// Open-file-description locks: owned by this open file, so two tables on one file in this process
// (a record cursor and an SQL cursor) never release each other's locks, and they still conflict
// with the classic POSIX locks other xBase engines take.
bool rangeLock(int fd, short type, uint64_t start, uint64_t len, bool wait)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(start);
    fl.l_len = off_t(len);
    // OFD lock requests require l_pid to be zero.
    fl.l_pid = 0;
    // A wait interrupted by a signal is retried; any other failure returns false with errno left
    // set, which lockHeader reads to tell a held lock from an error.
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno == EINTR) continue;
        return false;
    }
}

// Writes all n bytes at off, resuming after short writes and EINTR. When fault::writeFails reports
// a failure for this descriptor, offset and length, nothing is written and false is returned.
bool pwriteAll(int fd, const void* buf, size_t n, off_t off)
{
    if (fault::writeFails(fd, uint64_t(off), n)) return false;
    auto p = static_cast<const uint8_t*>(buf);
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, off);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
        off += w;
    }
    return true;
}

// Reads up to n bytes at off, stopping early at end of file; returns the count read, possibly less
// than n, or -1 on error, so callers compare it with the size they need.
ssize_t preadAll(int fd, void* buf, size_t n, off_t off)
{
    auto p = static_cast<uint8_t*>(buf);
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, p + got, n - got, off + off_t(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += size_t(r);
    }
    return ssize_t(got);
}

// The field type letters readHeader accepts in a descriptor.
bool knownType(char t) { return std::strchr("CNFDLMIBYTGPVQW0+@O", t) != nullptr; }

} // namespace

// Case-insensitive linear search; -1 when absent. readHeader rejects names equal apart from case,
// so the first match is the only one.
int TableSchema::indexOf(std::string_view name) const
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (equalsNoCase(fields[i].name, name)) return int(i);
    return -1;
}

// Opens read-write unless readOnly; when permissions or a read-only file system refuse that, it
// falls back to read-only and records it in readOnly_. A non-blocking flock, exclusive or shared
// by mode, then keeps exclusive and shared openers apart and fails at once with LockError instead
// of waiting.
DbfFile::DbfFile(const std::filesystem::path& path, ShareMode mode, bool readOnly, CodePage fallback,
                 std::optional<CodePage> forced)
    : path_(path), mode_(mode), readOnly_(readOnly)
{
    schema_.tableName = path.filename().string();
    // The fallback stands only until decideCodePage runs at the end, after the header's language
    // byte is known.
    schema_.codePage = fallback;
    fd_ = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd_ < 0 && !readOnly && (errno == EACCES || errno == EROFS)) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        readOnly_ = true;
    }
    if (fd_ < 0) {
        if (errno == ENOENT) throw StoreError("Tabela " + schema_.tableName + " não encontrada: " + path.string());
        throw StoreError("Não foi possível abrir a tabela " + schema_.tableName + ": " + sysError());
    }
    if (::flock(fd_, (mode == ShareMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
        if (mode == ShareMode::Exclusive)
            throw LockError("A tabela " + schema_.tableName + " está em uso por outro processo e não pode ser aberta em modo exclusivo");
        throw LockError("A tabela " + schema_.tableName + " está aberta em modo exclusivo por outro processo");
    }
    // The descriptor is closed before rethrowing because a constructor that throws runs no
    // destructor.
    try {
        readHeader();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    // A forced code page wins over the resolver, which wins over the language byte, which wins
    // over the fallback.
    schema_.codePage = decideCodePage(path_, schema_.codePageMark, fallback, forced);
}

DbfFile::~DbfFile()
{
    unmap();
    if (memoFd_ >= 0) ::close(memoFd_);
    if (fd_ >= 0) ::close(fd_);
}

void DbfFile::readHeader()
{
    const std::string& t = schema_.tableName;
    // The header before the file size: another process appends the record first and the count
    // after, so a size taken later always covers the count read here.
    uint8_t h[32];
    const ssize_t got = preadAll(fd_, h, 32, 0);
    struct stat st {};
    if (got < 0 || fstat(fd_, &st) != 0) throw StoreError("Não foi possível ler a tabela " + t + ": " + sysError());
    const uint64_t size = uint64_t(st.st_size);
    // A file shorter than 32 bytes is reported with its size.
    if (got != 32)
        throw StoreError("Tabela " + t + " com cabeçalho truncado (" + std::to_string(size) + " bytes)");
    schema_.version = h[0];
    // Both counts start equal: nothing is pending right after the header is read.
    count_ = committed_ = le32(h + 4);
    schema_.headerLength = le16(h + 8);
    schema_.recordLength = le16(h + 10);
    schema_.tableFlags = h[28];
    schema_.codePageMark = h[29];
    // Accepts a version byte whose low three bits are 3, 4 or 5, or one of the listed whole
    // values; anything else is reported with the byte in hex.
    const uint8_t v = h[0] & 0x07;
    if (!(v == 3 || v == 4 || v == 5 || h[0] == 0x30 || h[0] == 0x31 || h[0] == 0x32 || h[0] == 0x02))
        throw StoreError("Tabela " + t + " corrompida: versão de arquivo desconhecida (0x" +
                         [&] { char b[8]; std::snprintf(b, sizeof b, "%02X", h[0]); return std::string(b); }() + ")");
    // 33 is the smallest header: 32 bytes plus the terminator. Field offsets start at 1, so a
    // record needs at least one byte.
    if (schema_.headerLength < 33 || schema_.recordLength < 1)
        throw StoreError("Tabela " + t + " corrompida: cabeçalho inválido");
    if (size < uint64_t(schema_.headerLength))
        throw StoreError("Tabela " + t + " com cabeçalho truncado (" + std::to_string(size) + " bytes)");

    std::vector<uint8_t> hdr(size_t(schema_.headerLength));
    if (preadAll(fd_, hdr.data(), hdr.size(), 0) != ssize_t(hdr.size()))
        throw StoreError("Não foi possível ler o cabeçalho da tabela " + t);
    int offset = 1;
    bool terminated = false;
    // Descriptors are 32 bytes each from byte 32. `p + 1 <= size` lets a terminator in the last
    // byte be found where no full descriptor fits. Example: header length 97 holds descriptors at
    // 32 and 64 and the terminator at 96.
    for (size_t p = 32; p + 1 <= hdr.size(); p += 32) {
        if (hdr[p] == 0x0D) { terminated = true; break; }
        // A partial descriptor before any terminator ends the loop with terminated false, which is
        // reported as damage below.
        if (p + 32 > hdr.size()) break;
        const uint8_t* d = &hdr[p];
        FieldDesc f;
        size_t n = 0;
        while (n < 11 && d[n] != 0) ++n;
        f.name.assign(reinterpret_cast<const char*>(d), n);
        while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
        f.type = char(std::toupper(d[11]));
        f.width = d[16];
        f.decimals = d[17];
        f.flags = d[18];
        if (f.type == 'C') {
            // A C field's decimals byte is the high byte of its width, so widths above 255 fit:
            // d[16] 0x2C and d[17] 0x01 give 300. TableBuilder writes them the same way.
            f.width = d[16] | d[17] << 8;
            f.decimals = 0;
        }
        f.offset = offset;
        // Fixed widths per type: I 4, D 8, Y and T 8, B at least 8, M, G and P 4 or 10; other
        // types take any non-zero width.
        const bool widthFits = (f.type != 'I' || f.width == 4) && (f.type != 'D' || f.width == 8) &&
                               (!std::strchr("YT", f.type) || f.width == 8) && (f.type != 'B' || f.width >= 8) &&
                               (!std::strchr("MGP", f.type) || f.width == 4 || f.width == 10);
        if (f.name.empty() || !knownType(f.type) || f.width == 0 || !widthFits)
            throw StoreError("Tabela " + t + " corrompida: descritor de campo inválido na posição " +
                             std::to_string(schema_.fields.size() + 1));
        // A repeated name, ignoring case, is damage: indexOf could only ever reach the first.
        for (size_t k = 0; k < schema_.fields.size(); ++k)
            if (equalsNoCase(schema_.fields[k].name, f.name))
                throw StoreError("Tabela " + t + " corrompida: o campo " + f.name + " aparece duas vezes (posições " +
                                 std::to_string(k + 1) + " e " + std::to_string(schema_.fields.size() + 1) + ")");
        offset += f.width;
        schema_.fields.push_back(std::move(f));
    }
    if (!terminated || schema_.fields.empty())
        throw StoreError("Tabela " + t + " corrompida: lista de campos sem terminador");
    // offset is now 1 plus the sum of widths; the record length may exceed it but never be less.
    if (offset > schema_.recordLength)
        throw StoreError("Tabela " + t + " corrompida: tamanho de registro (" + std::to_string(schema_.recordLength) +
                         ") menor que a soma dos campos (" + std::to_string(offset) + ")");
    // Whole records the file holds after the header. Example: size 1000, header 200, record 50
    // gives 16, so a header count of 17 throws.
    const uint64_t available = (size - uint64_t(schema_.headerLength)) / uint64_t(schema_.recordLength);
    if (available < count_)
        throw StoreError("Tabela " + t + " truncada: o cabeçalho indica " + std::to_string(count_) +
                         " registros, o arquivo contém " + std::to_string(available));
}

void DbfFile::unmap()
{
    // Safe with no mapping; leaves map_ null and mapLen_ zero either way.
    if (map_) ::munmap(map_, mapLen_);
    map_ = nullptr;
    mapLen_ = 0;
}

// Keeps the current mapping while it covers need; otherwise drops it and maps the whole file as it
// is now, which must be at least need bytes. On failure no mapping remains. Remapping invalidates
// pointers returned earlier by mappedRecords and mappedHeader.
bool DbfFile::mapAtLeast(uint64_t need)
{
    if (need <= mapLen_) return true;
    unmap();
    struct stat st {};
    if (fstat(fd_, &st) != 0 || uint64_t(st.st_size) < need) return false;
    void* m = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED) return false;
    map_ = static_cast<uint8_t*>(m);
    mapLen_ = size_t(st.st_size);
    return true;
}

// Returns the start of record 1 in the mapping and sets n to how many records it covers, up to
// count_; null when recno is outside 1..count_ or the file does not yet hold records 1..recno.
// Record r lies at (r - 1) * recordLength from the pointer.
const uint8_t* DbfFile::mappedRecords(uint32_t recno, uint32_t& n)
{
    const uint64_t len = uint64_t(schema_.recordLength);
    const uint64_t need = uint64_t(schema_.headerLength) + uint64_t(recno) * len;
    if (recno == 0 || recno > count_) return nullptr;
    if (!mapAtLeast(need)) return nullptr;
    // The mapping may reach past count_ (appends not yet counted), so n is capped at count_.
    n = uint32_t(std::min<uint64_t>(count_, (mapLen_ - uint64_t(schema_.headerLength)) / len));
    return map_ + schema_.headerLength;
}

const uint8_t* DbfFile::mappedHeader()
{
    // At least the 32-byte fixed header, even if headerLength were smaller.
    const uint64_t need = std::max<uint64_t>(uint64_t(schema_.headerLength), 32);
    if (!mapAtLeast(need)) return nullptr;
    return map_;
}

uint32_t DbfFile::refreshCount()
{
    // Appends not yet counted: the header lock (or exclusive use) is held, nobody else counts.
    if (count_ != committed_) return count_;
    if (map_ && mapLen_ >= 32) {
        // The shared mapping shows the page cache, every process's writes included: no read call.
        count_ = committed_ = le32(map_ + 4);
        schema_.tableFlags = map_[28];
        return count_;
    }
    // Without a mapping, the header is read; on a short read the known count and flags stand.
    uint8_t h[32];
    if (preadAll(fd_, h, sizeof h, 0) == ssize_t(sizeof h)) {
        count_ = committed_ = le32(h + 4);
        schema_.tableFlags = h[28];
    }
    return count_;
}

// Another process may change byte 28, and bit 0x01 moves every lock offset, so each lock call
// rereads it first.
void DbfFile::refreshFlags()
{
    uint8_t b;
    if (preadAll(fd_, &b, 1, 28) == 1) schema_.tableFlags = b;
}

void DbfFile::setStructuralIndex(bool on)
{
    // Only under exclusive use: flipping bit 0x01 moves every lock offset the other openers use.
    if (mode_ != ShareMode::Exclusive)
        throw StoreError("A tabela " + schema_.tableName + " precisa estar aberta em modo exclusivo para mudar o índice estrutural");
    if (readOnly_) throw StoreError("A tabela " + schema_.tableName + " está aberta somente para leitura");
    // Rereads the byte so the other flag bits are written back as they are on disk.
    refreshFlags();
    const uint8_t b = on ? uint8_t(schema_.tableFlags | 0x01) : uint8_t(schema_.tableFlags & ~0x01);
    if (b == schema_.tableFlags) return;
    if (!pwriteAll(fd_, &b, 1, 28))
        throw StoreError("Erro de gravação no cabeçalho da tabela " + schema_.tableName + ": " + sysError());
    schema_.tableFlags = b;
}

// Reads up to n records starting at recno into buf, which must hold n records, capped at count_.
// Returns the whole records read, fewer on a short file, and 0 when recno is outside 1..count_.
uint32_t DbfFile::readRecords(uint32_t recno, uint32_t n, uint8_t* buf) const
{
    if (recno == 0 || recno > count_) return 0;
    n = std::min<uint32_t>(n, count_ - recno + 1);
    const size_t len = size_t(schema_.recordLength);
    ssize_t got = preadAll(fd_, buf, n * len, off_t(schema_.headerLength) + off_t(recno - 1) * off_t(len));
    if (got < 0) throw StoreError("Erro de leitura na tabela " + schema_.tableName + ": " + sysError());
    return uint32_t(size_t(got) / len);
}

// Overwrites record recno (1-based) in place; the range and the record lock are the caller's to
// ensure.
void DbfFile::writeRecord(uint32_t recno, const uint8_t* rec)
{
    if (readOnly_) throw StoreError("A tabela " + schema_.tableName + " está aberta somente para leitura");
    const size_t len = size_t(schema_.recordLength);
    if (!pwriteAll(fd_, rec, len, off_t(schema_.headerLength) + off_t(recno - 1) * off_t(len)))
        throw StoreError("Erro de gravação na tabela " + schema_.tableName + ": " + sysError());
}

// Writes header bytes 1 to 7 in one call: the last-update date (years since 1900, month, day) and
// the record count, little-endian.
void DbfFile::writeCount()
{
    uint8_t h[7];
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    h[0] = uint8_t(tm.tm_year);
    h[1] = uint8_t(tm.tm_mon + 1);
    h[2] = uint8_t(tm.tm_mday);
    h[3] = uint8_t(count_);
    h[4] = uint8_t(count_ >> 8);
    h[5] = uint8_t(count_ >> 16);
    h[6] = uint8_t(count_ >> 24);
    if (!pwriteAll(fd_, h, sizeof h, 1))
        throw StoreError("Erro de gravação no cabeçalho da tabela " + schema_.tableName + ": " + sysError());
}

// refreshCount picks up other processes' committed appends when nothing is pending, so the record
// goes after theirs; with appends pending it keeps count_. Meant to run while lockAppend's locks
// are held. Returns the new record's number.
uint32_t DbfFile::writeAppended(const uint8_t* rec)
{
    if (readOnly_) throw StoreError("A tabela " + schema_.tableName + " está aberta somente para leitura");
    refreshCount();
    const size_t len = size_t(schema_.recordLength);
    std::vector<uint8_t> buf(rec, rec + len);
    // The copy carries the end-of-file mark right after the record, so the file always ends with
    // one.
    buf.push_back(0x1A);
    // The record (and the end-of-file mark) past the records counted: until commitCount() no
    // engine that reads the header sees it.
    if (!pwriteAll(fd_, buf.data(), buf.size(), off_t(schema_.headerLength) + off_t(count_) * off_t(len)))
        throw StoreError("Erro de gravação na tabela " + schema_.tableName + ": " + sysError());
    return ++count_;
}

void DbfFile::commitCount()
{
    // Nothing pending: the header is not rewritten, so its date stays as it was.
    if (count_ == committed_) return;
    writeCount();
    committed_ = count_;
}

// Forgets the pending appends and cuts them from the file; does nothing when none are pending.
void DbfFile::dropAppended()
{
    if (count_ == committed_) return;
    count_ = committed_;
    cutTail();
}

// Reports bytes past the counted records: none when the file ends there or holds only the end
// mark. Otherwise the extra byte count and up to 64 whole records read from there. Example: record
// length 100 and 250 extra bytes give bytes 250 and two records, 200 bytes.
DbfFile::Tail DbfFile::tail()
{
    Tail t;
    struct stat st {};
    if (fstat(fd_, &st) != 0) throw StoreError("Não foi possível ler a tabela " + schema_.tableName + ": " + sysError());
    const uint64_t len = uint64_t(schema_.recordLength);
    const uint64_t end = uint64_t(schema_.headerLength) + uint64_t(count_) * len;
    const uint64_t size = uint64_t(st.st_size);
    if (size <= end) return t;
    uint8_t first = 0;
    if (size == end + 1 && preadAll(fd_, &first, 1, off_t(end)) == 1 && first == 0x1A) return t;   // the mark
    t.bytes = size - end;
    t.records.resize(size_t(std::min<uint64_t>(t.bytes / len, 64)) * len);
    if (!t.records.empty() && preadAll(fd_, t.records.data(), t.records.size(), off_t(end)) != ssize_t(t.records.size()))
        throw StoreError("Erro de leitura na tabela " + schema_.tableName + ": " + sysError());
    return t;
}

void DbfFile::cutTail()
{
    if (readOnly_) throw StoreError("A tabela " + schema_.tableName + " está aberta somente para leitura");
    // Nobody counted these records (the header never covered them), so no mapping of ours reaches
    // past the new end; an engine that counts records from the file size stops seeing them. The
    // cut first (it needs no room on the disk), then the end-of-file mark in the byte kept.
    const off_t end = off_t(schema_.headerLength) + off_t(count_) * off_t(schema_.recordLength);
    // The file is cut to one byte past the last counted record, the byte that then takes the
    // end-of-file mark.
    if (::ftruncate(fd_, end + 1) != 0)
        throw StoreError("Erro ao cortar o fim da tabela " + schema_.tableName + ": " + sysError());
    const uint8_t eof = 0x1A;
    if (!pwriteAll(fd_, &eof, 1, end)) throw StoreError("Erro de gravação na tabela " + schema_.tableName + ": " + sysError());
}

void DbfFile::truncate()
{
    if (mode_ != ShareMode::Exclusive)
        throw StoreError("A tabela " + schema_.tableName + " precisa estar aberta em modo exclusivo para ser esvaziada");
    if (readOnly_) throw StoreError("A tabela " + schema_.tableName + " está aberta somente para leitura");
    // Unmapped first, so no mapping outlives the shrink; the zero count is written before the
    // records are cut.
    unmap();
    count_ = committed_ = 0;
    writeCount();
    uint8_t eof = 0x1A;
    if (!pwriteAll(fd_, &eof, 1, off_t(schema_.headerLength)) ||
        ::ftruncate(fd_, off_t(schema_.headerLength) + 1) != 0)
        throw StoreError("Erro ao esvaziar a tabela " + schema_.tableName + ": " + sysError());
}

// With bit 0x01 set, record n locks the byte n below kCdxLockTop; otherwise the byte at kLockBase
// plus the record's file offset. Example: header 200, record length 50, record 3 gives kLockBase +
// 300.
uint64_t DbfFile::recordLockOffset(uint32_t recno) const
{
    if (schema_.tableFlags & 0x01) return kCdxLockTop - recno;
    return kLockBase + uint64_t(schema_.headerLength) + uint64_t(recno - 1) * uint64_t(schema_.recordLength);
}

uint64_t DbfFile::headerLockOffset() const { return (schema_.tableFlags & 0x01) ? kCdxLockTop : kLockBase; }

// A single non-blocking try. The offset is remembered per record so unlockRecord releases the same
// byte even if bit 0x01 has changed since.
bool DbfFile::tryLockRecord(uint32_t recno)
{
    const uint64_t at = recordLockOffset(recno);
    if (!rangeLock(fd_, F_WRLCK, at, 1, false)) return false;
    recordLocks_[recno] = at;
    return true;
}

// Exclusive use needs no record locks. Returns false at once when the byte is held, without
// waiting.
bool DbfFile::lockRecord(uint32_t recno)
{
    if (mode_ == ShareMode::Exclusive) return true;
    refreshFlags();
    return tryLockRecord(recno);
}

void DbfFile::unlockRecord(uint32_t recno)
{
    if (mode_ == ShareMode::Exclusive) return;
    auto it = recordLocks_.find(recno);
    if (it == recordLocks_.end()) return;
    rangeLock(fd_, F_UNLCK, it->second, 1, false);
    recordLocks_.erase(it);
}

// Asks whether a write lock on the record's byte would conflict. Locks taken through this
// descriptor do not conflict with it, so only others' show; a failing fcntl reads as unlocked.
bool DbfFile::recordLockedElsewhere(uint32_t recno)
{
    if (mode_ == ShareMode::Exclusive) return false;
    refreshFlags();
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(recordLockOffset(recno));
    fl.l_len = 1;
    return fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Takes a read lock for reading and a write lock otherwise, waiting through waitForLock. Each try
// rereads the flags so the offset follows a change of bit 0x01. Errors other than "held" throw at
// once; a timeout throws the lockWaitExpired message.
void DbfFile::lockHeader(bool forReading)
{
    if (mode_ == ShareMode::Exclusive) return;
    uint64_t at = 0;
    int err = 0;
    const bool got = waitForLock([&] {
        refreshFlags();
        at = headerLockOffset();
        if (rangeLock(fd_, forReading ? F_RDLCK : F_WRLCK, at, 1, false)) return true;
        err = errno;
        if (err != EAGAIN && err != EACCES) throw LockError("Não foi possível bloquear o cabeçalho da tabela " + schema_.tableName + ": " + systemErrorText(err));
        return false;
    });
    if (!got) throw LockError(lockWaitExpired("A tabela " + schema_.tableName));
    // headerLockAt_ zero means no header lock; both header offsets are non-zero.
    headerLockAt_ = at;
}

void DbfFile::unlockHeader()
{
    if (mode_ == ShareMode::Exclusive || headerLockAt_ == 0) return;
    rangeLock(fd_, F_UNLCK, headerLockAt_, 1, false);
    headerLockAt_ = 0;
}

// Returns the number the next append will take while holding the header lock and that record's
// lock, or 0 once `wait` has passed. Under exclusive use it just returns the count plus one. On
// success the header lock stays held for the caller.
uint32_t DbfFile::lockAppend(std::chrono::milliseconds wait)
{
    if (readOnly_) throw StoreError("A tabela " + schema_.tableName + " está aberta somente para leitura");
    if (mode_ == ShareMode::Exclusive) return refreshCount() + 1;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        refreshFlags();
        const uint64_t at = headerLockOffset();
        const bool held = headerLockAt_ == at;   // a write scope holds it across its appends
        if (held || rangeLock(fd_, F_WRLCK, at, 1, false)) {
            headerLockAt_ = at;
            const uint32_t next = refreshCount() + 1;
            // When the next record's byte is held elsewhere, a header lock taken here is released
            // and the whole step retried until the deadline; one already held by the caller is
            // kept.
            if (tryLockRecord(next)) return next;
            if (!held) unlockHeader();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return 0;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20)));
    }
}

// A single try over the whole-file range, chosen by bit 0x01; returns false at once when any part
// is held.
bool DbfFile::lockFile()
{
    if (mode_ == ShareMode::Exclusive) return true;
    refreshFlags();
    const bool cdx = schema_.tableFlags & 0x01;
    const uint64_t at = cdx ? kCdxFileLockStart : kLockBase + 1, len = cdx ? kCdxFileLockLen : kFileLockLen;
    if (!rangeLock(fd_, F_WRLCK, at, len, false)) return false;
    fileLockAt_ = at;
    fileLockLen_ = len;
    return true;
}

void DbfFile::unlockFile()
{
    if (mode_ == ShareMode::Exclusive || fileLockLen_ == 0) return;
    rangeLock(fd_, F_UNLCK, fileLockAt_, fileLockLen_, false);
    fileLockAt_ = fileLockLen_ = 0;
}

void DbfFile::openMemo() const
{
    // -2 means not looked for yet and -1 means none found, so the search runs once per table.
    if (memoFd_ != -2) return;
    memoFd_ = -1;
    const std::string stem = path_.stem().string();
    // The .fpt file is tried before .dbt, each found through findFile in the table's directory.
    for (const char* ext : {".fpt", ".dbt"}) {
        fs::path p = findFile(path_.parent_path(), stem + ext);
        int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        memoFd_ = fd;
        memoIsFpt_ = std::string(ext) == ".fpt";
        uint8_t h[32] {};
        preadAll(fd, h, sizeof h, 0);
        if (memoIsFpt_) {
            // FPT block size is big-endian in bytes 6 and 7, with 0 read as 64; a DBT uses bytes
            // 20 and 21 only for the two listed versions, otherwise 512.
            memoBlockSize_ = uint32_t(h[6] << 8 | h[7]);
            if (memoBlockSize_ == 0) memoBlockSize_ = 64;
        } else {
            uint16_t bs = le16(h + 20);
            memoBlockSize_ = (schema_.version == 0x8B || schema_.version == 0xCB) && bs ? bs : 512;
        }
        return;
    }
}

bool DbfFile::hasMemoFile() const
{
    openMemo();
    return memoFd_ >= 0;
}

std::string DbfFile::readMemo(uint32_t block) const
{
    openMemo();
    // Block 0 means the field has no memo: empty text, even without a memo file.
    if (block == 0) return {};
    if (memoFd_ < 0)
        throw StoreError("Arquivo de memo da tabela " + schema_.tableName + " não encontrado (" + path_.stem().string() +
                         ".fpt ou " + path_.stem().string() + ".dbt): o texto do campo memo não pode ser lido");
    const off_t off = off_t(block) * off_t(memoBlockSize_);
    constexpr uint32_t kMaxMemo = 64u << 20;
    // A length the file cannot hold is damage: never allocate more than what follows the block.
    struct stat st {};
    // A block whose 8-byte header lies past the end of the file reads as empty.
    if (fstat(memoFd_, &st) != 0 || off + 8 > st.st_size) return {};
    // The most text taken: the bytes after the block header, and never more than 64 MiB.
    const uint32_t inFile = uint32_t(std::min<uint64_t>(uint64_t(st.st_size - off - 8), kMaxMemo));
    if (memoIsFpt_) {
        uint8_t h[8];
        if (preadAll(memoFd_, h, 8, off) != 8) return {};
        // FPT: the length is big-endian in bytes 4 to 7, capped at what the file holds.
        uint32_t len = std::min(be32(h + 4), inFile);
        std::string out(len, '\0');
        ssize_t got = preadAll(memoFd_, out.data(), len, off + 8);
        out.resize(got > 0 ? size_t(got) : 0);
        return out;
    }
    uint8_t h[8];
    if (preadAll(memoFd_, h, 8, off) != 8) return {};
    // DBT blocks starting with these four bytes carry a little-endian length that includes the
    // 8-byte header, hence the subtraction.
    if (h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
        uint32_t len = le32(h + 4);
        len = len >= 8 ? std::min(len - 8, inFile) : 0;
        std::string out(len, '\0');
        ssize_t got = preadAll(memoFd_, out.data(), len, off + 8);
        out.resize(got > 0 ? size_t(got) : 0);
        return out;
    }
    // Otherwise the text runs to the first 0x1A, read 512 bytes at a time and stopping near
    // kMaxMemo.
    std::string out;
    char buf[512];
    for (off_t pos = off; out.size() < kMaxMemo; pos += off_t(sizeof buf)) {
        ssize_t got = preadAll(memoFd_, buf, sizeof buf, pos);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buf[i] == 0x1A) return out;
            out += buf[i];
        }
    }
    return out;
}

TableBuilder::TableBuilder(std::filesystem::path path) : path_(std::move(path)) {}

// Upper-cases name and type. A name has 1 to 10 letters, digits or underscores and must be new; C
// takes width 1 to 65535, N and F width 1 to 20 with decimals at most width − 2; D and L get fixed
// widths. Failure sets error_ and adds nothing. Example: N width 5 with 4 decimals fails, since 4
// > 3.
bool TableBuilder::addField(const std::string& name, char type, int width, int decimals)
{
    const std::string n = upperAscii(name);
    type = char(std::toupper(static_cast<unsigned char>(type)));
    auto fail = [&](const std::string& why) { error_ = "Campo " + n + ": " + why; return false; };
    if (n.empty() || n.size() > 10) return fail("nome deve ter de 1 a 10 caracteres");
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return fail("nome inválido");
    for (const auto& f : fields_)
        if (f.name == n) return fail("nome repetido");
    switch (type) {
    case 'C':
        if (width < 1 || width > 65535) return fail("largura inválida");
        decimals = 0;
        break;
    case 'N':
    case 'F':
        if (width < 1 || width > 20 || decimals < 0 || (decimals > 0 && decimals > width - 2))
            return fail("largura ou decimais inválidos");
        break;
    case 'D': width = 8; decimals = 0; break;
    case 'L': width = 1; decimals = 0; break;
    default: return fail(std::string("tipo não suportado na criação: ") + type);
    }
    FieldDesc f;
    f.name = n;
    f.type = type;
    f.width = width;
    f.decimals = decimals;
    fields_.push_back(std::move(f));
    return true;
}

bool TableBuilder::execute()
{
    if (fields_.empty()) { error_ = "Nenhum campo definido para " + path_.filename().string(); return false; }
    int recLen = 1;
    for (const auto& f : fields_) recLen += f.width;
    if (recLen > 65535) { error_ = "Registro maior que 65535 bytes"; return false; }
    // 32 bytes of header, 32 per field and the terminator; the buffer has one byte more for the
    // end-of-file mark. Example: three fields give header 129 and a 130-byte file.
    const size_t hdrLen = 32 + 32 * fields_.size() + 1;
    std::vector<uint8_t> buf(hdrLen + 1, 0);
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    buf[0] = 0x03;
    buf[1] = uint8_t(tm.tm_year);
    buf[2] = uint8_t(tm.tm_mon + 1);
    buf[3] = uint8_t(tm.tm_mday);
    buf[8] = uint8_t(hdrLen);
    buf[9] = uint8_t(hdrLen >> 8);
    buf[10] = uint8_t(recLen);
    buf[11] = uint8_t(recLen >> 8);
    // An explicit mark wins; else the resolver's code page; else byte 29 stays zero.
    if (codePageMark_) buf[29] = *codePageMark_;
    else if (auto cp = resolveCodePage(path_)) buf[29] = languageByte(*cp);
    size_t p = 32;
    int offset = 1;
    for (const auto& f : fields_) {
        std::memcpy(&buf[p], f.name.data(), f.name.size());
        buf[p + 11] = uint8_t(f.type);
        buf[p + 12] = uint8_t(offset);
        buf[p + 13] = uint8_t(offset >> 8);
        buf[p + 16] = uint8_t(f.width & 0xFF);
        // The C width's high byte goes where readHeader looks for it.
        buf[p + 17] = uint8_t(f.type == 'C' ? (f.width >> 8) : f.decimals);
        offset += f.width;
        p += 32;
    }
    buf[p] = 0x0D;
    buf[p + 1] = 0x1A;
    // An existing file is held exclusively until the new one has taken its name.
    int held = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (held >= 0) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // In use when another opener holds a flock or any lock conflicting with a write lock over
        // the whole file (start 0, length 0).
        const bool inUse = ::flock(held, LOCK_EX | LOCK_NB) != 0 ||
                           (fcntl(held, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK);
        if (inUse) {
            ::close(held);
            error_ = "A tabela " + path_.filename().string() + " está em uso por outro processo e não pode ser substituída";
            return false;
        }
    }
    // Closes the held descriptor on every return, after the rename when there is one.
    struct HeldFile {
        int fd;
        ~HeldFile() { if (fd >= 0) ::close(fd); }
    } holder{held};
    const fs::path tmp = path_.string() + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) { error_ = "Não foi possível criar " + path_.string() + ": " + sysError(); return false; }
    // fsync before the rename, so the new contents are on disk before the name points at them.
    bool ok = pwriteAll(fd, buf.data(), buf.size(), 0) && ::fsync(fd) == 0;
    ::close(fd);
    std::error_code ec;
    // The rename replaces the path in one step; on failure the temporary file is removed and
    // error_ set.
    if (ok) fs::rename(tmp, path_, ec);
    if (!ok || ec) {
        fs::remove(tmp, ec);
        error_ = "Não foi possível gravar " + path_.string();
        return false;
    }
    return true;
}

} // namespace korvan::store
