#pragma once
// Compound CDX index files in the FoxPro layout: a tag directory, one header per tag, interior
// nodes and compressed leaf nodes of 512 bytes, a free list. Reading walks and seeks any such file;
// writing keeps each tag exact in place (insert and removal with node splits and merges, leaves
// re-compressed, free pages reused) and builds a new tag in one sorted pass.
//
// Sharing: every read takes a shared lock and every write an exclusive lock on 1 byte at
// 0x7FFFFFFE of the file (open file description locks, so two objects in one process exclude each
// other too). A write bumps the change counter at offset 8 (big-endian); whoever sees the counter
// move drops its page cache and re-reads the tag directory. A file opened for exclusive use (its
// table held by this process alone) takes no lock, and reads the counter again only when another
// object of this process on the same file has written since (an in-process write generation). Pages a write changes are kept in
// memory and written when the outermost write lock is committed; a commit that fails part way (or
// whose process is killed part way) is undone, through an undo journal when it writes more than one
// region in place (see flush() in cdx.cpp), so the file holds either every change of a commit or none.
//
// Storage order is ascending by key bytes then record number; a descending tag is walked in the
// exact reverse. Keys are always exactly the tag's key length (see key_encoding.h).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/index.h"

namespace korvan::store {

class CdxFile;
namespace cdx_detail { struct Node; }

// Sorts keys (each `keyLength` bytes, concatenated in `keys`) with their record numbers into
// storage order; with `unique`, keeps only the lowest record number of each key.
void sortKeyRun(std::string& keys, std::vector<uint32_t>& recnos, int keyLength, bool unique);

class CdxTag {
public:
    // What the tag's header says. keyType is 'C' until setKeyType() tells otherwise: the file does
    // not record it, the key expression's type decides it.
    const TagInfo& info() const { return info_; }
    const std::string& name() const { return info_.name; }
    int keyLength() const { return info_.keyLength; }
    uint32_t headerOffset() const { return header_; }
    CdxFile& file() { return *file_; }
    // Sets the key type, which decides the byte that pads compressed keys.
    void setKeyType(char type);
    // False once the tag was removed from its file (by this or another process).
    bool alive() const { return alive_; }

    // Adds an entry; false (and nothing changes) when exactly this entry is there already.
    // `key` must be keyLength() bytes.
    bool insert(std::string_view key, uint32_t recno);
    // Removes an entry; false when it is not there.
    bool erase(std::string_view key, uint32_t recno);
    // The lowest record number stored with exactly `key`, 0 when none.
    uint32_t firstRecnoOf(std::string_view key);
    // True when exactly this entry is there.
    bool contains(std::string_view key, uint32_t recno);

    // Visits every entry in storage order (ascending) or, with `tagOrder`, in the tag's own order
    // (reversed for a descending tag); stops when `f` returns false.
    void forEach(bool tagOrder, const std::function<bool(std::string_view key, uint32_t recno)>& f);
    uint32_t count();
    // Visits every leaf page of the tree: its offset, entries and bytes per entry as written.
    void forEachLeaf(const std::function<void(uint32_t offset, size_t entries, int entryBytes)>& f);

private:
    friend class CdxFile;
    friend class CdxCursor;
    CdxTag(CdxFile* file, uint32_t header) : file_(file), header_(header) {}

    struct Step {
        cdx_detail::Node* node;
        size_t index;
    };
    cdx_detail::Node* descendFull(std::string_view key, uint32_t recno, std::vector<Step>* path);
    void afterInsert(std::vector<Step>& path, cdx_detail::Node* node, bool atEnd);
    void afterErase(std::vector<Step>& path, cdx_detail::Node* node);
    void tryMerge(cdx_detail::Node* parent, size_t index, cdx_detail::Node* node);
    void unlink(cdx_detail::Node* node);
    bool fits(const cdx_detail::Node& node) const;
    bool underfull(const cdx_detail::Node& node) const;
    size_t chooseSplit(const cdx_detail::Node& node, bool atEnd) const;
    void setRoot(uint32_t offset);
    cdx_detail::Node* load(uint32_t offset);
    cdx_detail::Node* edgeLeaf(bool last);
    void collectPages(std::vector<uint32_t>& pages);

    CdxFile* file_;
    uint32_t header_;      // offset of the tag header (0 for the tag directory)
    uint32_t root_ = 0;    // offset of the root node
    bool rootDirty_ = false;
    bool alive_ = true;
    uint8_t pad_ = ' ';    // byte a compressed leaf drops from the end of keys
    TagInfo info_;
};

// A position in one tag, moving in the tag's own order. Survives changes to the file: when the
// file changed since the last move, it finds its entry again by key and record number.
class CdxCursor {
public:
    explicit CdxCursor(CdxTag& tag) : tag_(&tag) {}
    bool first();
    bool last();
    bool next();
    bool prior();
    // Soft seek: the first entry in tag order whose key begins with `probe` (compared over the
    // probe's own length, cut to the key length); true when one does. Otherwise the cursor rests
    // on the first entry after where the probe would be (eof() when there is none).
    bool seek(std::string_view probe);
    bool eof() const { return !valid_; }
    uint32_t recno() const { return recno_; }
    const std::string& key() const { return key_; }

private:
    bool step(bool forward);     // in storage order
    bool settle(cdx_detail::Node* leaf, size_t index);
    bool relocate();             // after the file changed; true when the same entry was found
    CdxTag* tag_;
    bool valid_ = false;
    uint32_t leaf_ = 0;          // offset of the current leaf
    size_t index_ = 0;           // entry within it
    uint64_t epoch_ = 0;         // the file's content epoch when the position was taken
    std::string key_;
    uint32_t recno_ = 0;
};

class CdxFile {
public:
    // Opens an existing file. Throws StoreError when it is missing or its header is not a CDX's.
    // A file that cannot be opened for writing opens read-only (writable() false).
    static std::unique_ptr<CdxFile> open(const std::filesystem::path& path, bool shared);
    // Opens a damaged file to read its tag definitions for a rebuild: tags are read from the
    // directory and their headers without proving their trees (roots and key lengths may be wrong).
    static std::unique_ptr<CdxFile> openForRepair(const std::filesystem::path& path);
    // Creates an empty compound file (no tags), replacing any file of that name.
    static std::unique_ptr<CdxFile> create(const std::filesystem::path& path, bool shared);
    ~CdxFile();
    CdxFile(const CdxFile&) = delete;
    CdxFile& operator=(const CdxFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool shared() const { return shared_; }
    bool writable() const { return writable_; }
    std::string displayName() const { return path_.filename().string(); }

    // Tags in directory order (by name). Pointers stay valid while the file is open.
    std::vector<CdxTag*> tags();
    CdxTag* findTag(std::string_view name);
    // Changes whenever the tag list was read again or changed (compare to notice new tags).
    uint64_t tagListVersion() const { return tagListVersion_; }

    struct TagSpec {
        std::string name;
        std::string keyExpr;
        std::string forExpr;
        char keyType = 'C';
        int keyLength = 0;
        bool unique = false;
        bool descending = false;
    };
    // Writes tag `tagSpec` from keys already in storage order (sortKeyRun), replacing a tag of the
    // same name. Leaves are packed full, then each interior level above them.
    CdxTag& buildTag(const TagSpec& tagSpec, std::string_view keys, const std::vector<uint32_t>& recnos);
    void removeTag(std::string_view name);
    // Empties every tag (the table was zapped).
    void clearTags();
    // Drops every tag and every page (a new file).
    void dropAll();
    // Writes what the system holds of the file to the disk (fsync).
    void syncToDisk();

    // Runs `read` (reads only; it may be abandoned part way) without taking the lock, when the
    // file is shared, its change counter (read from a mapping of the header) shows no write since
    // the last locked read, and every page `read` needs is in memory: a consistent view of the
    // last committed state. True when `read` ran to its end and returned true; false when it was
    // not run or was abandoned at a page not in memory: the caller then reads under a ReadLock.
    bool readUnlocked(const std::function<bool()>& read);

    // Holds the shared index lock (and a consistent view) across several reads.
    class ReadLock {
    public:
        explicit ReadLock(CdxFile& f);
        ~ReadLock();
        ReadLock(const ReadLock&) = delete;
        ReadLock& operator=(const ReadLock&) = delete;
    private:
        CdxFile& f_;
    };
    // Holds the exclusive index lock across several writes. commit() on the outermost one writes
    // the changed pages and bumps the change counter; leaving without commit() drops the changes.
    // Inside the outermost write lock: writes what its commit needs room on the disk for (the undo
    // journal, new pages) without changing what readers see. Then the commit writes only in place,
    // which a full disk does not stop: several files are committed all or none by preparing every
    // one before committing any. A failure leaves the file as it was (and the write lock ends
    // without its changes).
    void prepareCommit();

    class WriteLock {
    public:
        explicit WriteLock(CdxFile& f);
        ~WriteLock();
        void commit();
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;
    private:
        CdxFile& f_;
        bool done_ = false;
    };

private:
    friend class CdxTag;
    friend class CdxCursor;
    CdxFile(std::filesystem::path path, int fd, bool shared, bool writable);

    void beginRead();
    void endRead();
    void beginWrite();
    void endWrite(bool commit);
    void lockRange(short type);
    void unlockRange();
    void sync(bool force);           // re-reads the counter; on a change drops caches
    void readDirectory();
    void readTagHeader(CdxTag& tag);
    void flush();
    void discard();
    std::filesystem::path journalPath() const;
    struct PendingWrite {
        uint64_t at;
        std::vector<uint8_t> bytes;
    };
    struct Pending {
        uint64_t oldEnd = 0;
        bool journal = false;
        std::vector<PendingWrite> inPlace;   // new bytes
        std::vector<PendingWrite> before;    // their old bytes (with a journal)
    };
    void prepare();
    void apply();
    void writeJournal(uint64_t oldSize, uint32_t counter, const std::vector<PendingWrite>& before);
    void playBackJournal();
    bool recoverInterrupted();       // true when a journal was played back
    void evictIfLarge();

    cdx_detail::Node* node(uint32_t offset, const CdxTag& tag);
    cdx_detail::Node* allocNode(const CdxTag& tag, uint16_t attr);
    void freePage(uint32_t offset);
    void markDirty(cdx_detail::Node* n);
    uint32_t allocPages(uint32_t count);   // at the end of the file, for builds and headers
    void readAt(uint64_t offset, void* buf, size_t n) const;
    void writeAt(uint64_t offset, const void* buf, size_t n);
    [[noreturn]] void corrupt(const std::string& what) const;
    void removeTagLocked(CdxTag& tag);
    void writeTagHeader(uint32_t offset, const TagSpec& tagSpec, uint32_t root);

    std::filesystem::path path_;
    int fd_ = -1;
    bool shared_;                    // other processes may use the file: take the byte lock
    bool writable_;
    bool repair_ = false;            // openForRepair: tag trees are not proved
    int depth_ = 0;                  // nesting of ReadLock/WriteLock
    bool writing_ = false;           // the outermost scope is a write
    bool failed_ = false;            // an inner write scope left without commit
    bool known_ = false;             // counter_ read at least once
    uint32_t counter_ = 0;           // change counter as last seen
    uint64_t epoch_ = 1;             // bumps on every content change seen or made (cursors)
    uint32_t fileEnd_ = 0;           // allocation point for new pages
    uint64_t diskSize_ = 0;          // file size when our view was last made or written
    uint32_t freeHead_ = 0;          // first free page, 0 when none
    bool freeDirty_ = false;
    bool changed_ = false;           // something to write (and a counter to bump) at commit
    bool prepared_ = false;          // the commit's first half is written (prepareCommit)
    Pending pending_;
    uint64_t tagListVersion_ = 0;
    const uint8_t* head_ = nullptr;  // read-only mapping of the first page (the change counter)
    bool unlocked_ = false;          // inside readUnlocked: a page not in memory abandons the read
    std::shared_ptr<std::atomic<uint64_t>> generation_;   // writes by any object of this process
    uint64_t seenGeneration_ = 0;                         // as it was when the counter was last read

    std::unique_ptr<CdxTag> directory_;           // the tag of tag names
    std::vector<std::unique_ptr<CdxTag>> tags_;   // alive and removed ones (pointers stay valid)
    std::unordered_map<uint32_t, std::unique_ptr<cdx_detail::Node>> cache_;   // decoded pages
    std::vector<uint32_t> dirty_;                 // pages changed in this write scope
    std::unordered_map<uint32_t, uint32_t> freed_;   // page -> next free, freed in this scope
};

// The IndexFile a Table keeps: a CdxFile plus each tag's key and FOR expressions compiled for the
// table's records.
std::unique_ptr<IndexFile> openCdxIndex(const std::filesystem::path& path, const TableSchema& schema,
                                        bool shared);

} // namespace korvan::store
