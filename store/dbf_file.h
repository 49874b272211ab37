#pragma once
// One DBF file on disk: header, field descriptors, raw record read and write, and the byte-range
// locks FoxPro-family engines take on shared tables. No cursor and no field conversion: Table
// builds those on top.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/codepage.h"

namespace korvan::store {

struct FieldDesc {
    std::string name;      // as stored, upper case
    char type = 'C';       // C N F D L M I B Y T G P ...
    int width = 0;         // bytes in the record (C wider than 255 uses the decimals byte)
    int decimals = 0;      // N and F only; 0 for a wide C
    int offset = 0;        // from the start of the record, the deletion flag is byte 0
    uint8_t flags = 0;     // Visual FoxPro field flags
};

// What an expression, an index or a converter needs to interpret a raw record.
struct TableSchema {
    std::string tableName;            // file name without folder, for messages
    std::vector<FieldDesc> fields;
    int recordLength = 0;
    int headerLength = 0;
    uint8_t version = 0x03;
    uint8_t tableFlags = 0;           // header byte 28: 1 = has structural CDX
    uint8_t codePageMark = 0;         // header byte 29
    CodePage codePage = CodePage::Win1252;

    // Index of a field by name without regard to case, or -1.
    int indexOf(std::string_view name) const;
    bool isVisualFoxPro() const { return version == 0x30 || version == 0x31 || version == 0x32; }
};

enum class ShareMode { Shared, Exclusive };

// How long a lock another process holds is waited for (the header lock of a table, the lock of an
// index file, an append) before the operation gives up with a LockError naming the table: the
// process's setting, 3 seconds unless the program sets it (INI GERAL EsperaBloqueio).
std::chrono::milliseconds lockWait();
void setLockWait(std::chrono::milliseconds wait);
// Called between the tries of a lock wait (every 20 ms): a window keeps painting meanwhile. An
// empty function removes it.
void setLockWaitPump(std::function<void()> pump);
// Retries `tryOnce` until it gives true or lockWait() has passed, calling the pump between tries.
bool waitForLock(const std::function<bool()>& tryOnce);
// The message of a wait that ran out: `what` ("A tabela FORNECED.DBF") + " está bloqueada ...".
std::string lockWaitExpired(const std::string& what, bool masculine = false);

class DbfFile {
public:
    // Opens an existing file. Throws StoreError (missing file, bad header) or LockError (an
    // exclusive open of a table another process holds, or a shared open of one held exclusively).
    // The text's code page is decided by decideCodePage (codepage.h): `forced`, else the installed
    // resolver, else the header's language byte, else `fallback`.
    DbfFile(const std::filesystem::path& path, ShareMode mode, bool readOnly, CodePage fallback,
            std::optional<CodePage> forced = std::nullopt);
    ~DbfFile();
    DbfFile(const DbfFile&) = delete;
    DbfFile& operator=(const DbfFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const TableSchema& schema() const { return schema_; }
    bool shared() const { return mode_ == ShareMode::Shared; }
    bool readOnly() const { return readOnly_; }

    // Record count as last read from the header; refreshCount() reads it again from disk (through
    // the mapping when the file is mapped), with the table flags (header byte 28), which decide
    // the lock offsets.
    uint32_t recordCount() const { return count_; }
    uint32_t refreshCount();
    // Reads header byte 28 again: another engine that opens the table's structural index sets it,
    // and from then on every process must lock at the structural offsets.
    void refreshFlags();
    // Sets or clears the structural index flag (exclusive use only).
    void setStructuralIndex(bool on);
    bool hasStructuralIndex() const { return schema_.tableFlags & 0x01; }

    // Reads `n` consecutive records starting at `recno` (1-based) into `buf`; returns how many
    // were read (fewer at the end of the file).
    uint32_t readRecords(uint32_t recno, uint32_t n, uint8_t* buf) const;
    // Records in place: a read-only shared mapping of the file, so browsing copies nothing and
    // always sees the page cache (this process's and other processes' writes). Returns the first
    // record and sets `n` to how many records (from 1) the mapping covers, at least up to `recno`;
    // nullptr when the file cannot be mapped or holds fewer records (the caller reads with
    // readRecords). Valid until the next call, truncate() or destruction.
    //
    // Safe because the file is held with flock(LOCK_SH) or (LOCK_EX) for the whole life of this
    // object: an engine that shrinks a table (zap, pack) needs exclusive use and cannot get it.
    const uint8_t* mappedRecords(uint32_t recno, uint32_t& n);
    // The header (schema().headerLength bytes) through the same mapping, the file mapped first
    // when it is not: what was last written, read without a system call. nullptr when the file
    // cannot be mapped. Valid as mappedRecords's pointer is.
    const uint8_t* mappedHeader();
    void writeRecord(uint32_t recno, const uint8_t* rec);
    // Appends in two steps; the header's count is the commit point. writeAppended() writes the
    // record (and the end-of-file mark) past the records counted and counts it here only, returning
    // its number; commitCount() writes the count once the record's keys are in every index (a write
    // scope: once for all its records). dropAppended() forgets the records not yet counted and cuts
    // them off the file. A process killed before the count leaves a table without the record (and
    // a tail, see tail()). The caller holds the locks of lockAppend() (in shared mode) throughout.
    uint32_t writeAppended(const uint8_t* rec);
    void commitCount();
    void dropAppended();
    // Forgets the records not yet counted and leaves them in the file (past the count), for when
    // an index may hold their keys: the next append takes those out before it cuts them.
    void forgetAppended() { count_ = committed_; }
    uint32_t committedCount() const { return committed_; }
    // Bytes past the records counted (the end-of-file mark aside): what a writer killed before its
    // count left. Engines that count records from the file size would read them as records.
    struct Tail {
        uint64_t bytes = 0;                 // 0 when there is none
        std::vector<uint8_t> records;       // the whole records in it (at most 64)
    };
    Tail tail();
    // Cuts the file after the records counted and writes the end-of-file mark (header lock held,
    // or exclusive use).
    void cutTail();
    // Takes the header lock and the lock of the record an append will write. A file lock held by
    // any process covers every record lock, so it stops the append here. Retries until `wait` has
    // passed; returns the record number the append will get, or 0 (nothing held) when the locks
    // could not be had. On success the caller unlocks the header after appending (unlockHeader)
    // and the new record later (unlockRecord).
    uint32_t lockAppend(std::chrono::milliseconds wait);
    // Removes every record (exclusive only).
    void truncate();

    // Locks. Record locks never wait (false when held elsewhere); the header lock waits lockWait()
    // at most, then throws LockError naming the table.
    bool lockRecord(uint32_t recno);
    void unlockRecord(uint32_t recno);
    // `forReading` takes it shared: no append of anyone is half done while it is held.
    void lockHeader(bool forReading = false);
    // True when another open of the table (this process or another) holds the record's lock.
    bool recordLockedElsewhere(uint32_t recno);
    void unlockHeader();
    bool lockFile();
    void unlockFile();

    // Memo text of the block a memo field points to ("" when none). Reads .FPT or .DBT.
    std::string readMemo(uint32_t block) const;
    bool hasMemoFile() const;

    int fd() const { return fd_; }

private:
    void readHeader();
    void unmap();
    // The whole file mapped again when the mapping holds fewer than `need` bytes; false when the
    // file is shorter or cannot be mapped.
    bool mapAtLeast(uint64_t need);
    void writeCount();
    void openMemo() const;
    uint64_t recordLockOffset(uint32_t recno) const;
    uint64_t headerLockOffset() const;
    bool tryLockRecord(uint32_t recno);

    std::filesystem::path path_;
    ShareMode mode_;
    bool readOnly_;
    int fd_ = -1;
    uint32_t count_ = 0;        // records as this object counts them (its appends not yet counted too)
    uint32_t committed_ = 0;    // the header's count as last read or written
    TableSchema schema_;
    // Offsets of the locks held, as taken: the flag may change meanwhile, the unlock must not.
    std::map<uint32_t, uint64_t> recordLocks_;
    uint64_t headerLockAt_ = 0;
    uint64_t fileLockAt_ = 0, fileLockLen_ = 0;
    uint8_t* map_ = nullptr;             // read-only shared mapping of the file, or null
    size_t mapLen_ = 0;
    mutable int memoFd_ = -2;           // -2 = not yet looked for, -1 = none
    mutable bool memoIsFpt_ = false;
    mutable uint32_t memoBlockSize_ = 512;
};

// Builds a new table file. Each step reports success; error() tells why it failed.
class TableBuilder {
public:
    explicit TableBuilder(std::filesystem::path path);
    bool addField(const std::string& name, char type, int width, int decimals = 0);
    // Writes the file, replacing an existing one unless a process holds it open (our tables hold
    // it with flock, other engines' locks show as byte-range locks). False, with error(), when it
    // cannot.
    bool execute();
    const std::string& error() const { return error_; }
    // The header's language byte. Unset, the table gets the byte of the code page the installed
    // resolver knows it by, or 0 (unmarked) when it knows nothing of it.
    void setCodePageMark(uint8_t mark) { codePageMark_ = mark; }
    void setCodePage(CodePage cp) { codePageMark_ = languageByte(cp); }

private:
    std::filesystem::path path_;
    std::vector<FieldDesc> fields_;
    std::string error_;
    std::optional<uint8_t> codePageMark_;
};

} // namespace korvan::store
