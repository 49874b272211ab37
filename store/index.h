#pragma once
// The seam between a table and the index files opened with it. A Table keeps every index file in
// its list exact on append, edit, delete, recall and zap by calling recordChanged/cleared; the
// index file takes its own lock while it changes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/dbf_file.h"
#include "store/key_probe.h"
#include "store/value.h"

namespace korvan::store {

struct TagInfo {
    std::string name;        // upper case
    std::string keyExpr;     // as stored
    std::string forExpr;     // empty when none
    bool unique = false;
    bool descending = false;
    char keyType = 'C';      // C, N, D, L
    int keyLength = 0;
};

// A position in one tag of an index file, moving in the tag's own order (reversed for a
// descending tag). It survives changes to the file: each move finds its entry again.
class IndexCursor {
public:
    virtual ~IndexCursor() = default;
    virtual bool first() = 0;
    virtual bool last() = 0;
    virtual bool next() = 0;
    virtual bool prior() = 0;
    // Positions on the entry of record `recno` whose raw record is `rec` (its key computed by the
    // tag's expression). False when the record has no entry (a FOR condition leaves it out): the
    // cursor then rests on the first entry after where its key would be (eof() when none).
    virtual bool seekRecord(const uint8_t* rec, uint32_t recno) = 0;
    virtual bool eof() const = 0;
    virtual uint32_t recno() const = 0;
};

class IndexFile {
public:
    virtual ~IndexFile() = default;
    virtual const std::filesystem::path& path() const = 0;
    virtual std::vector<TagInfo> tags() const = 0;
    // False when some key or FOR expression cannot be evaluated: the table is then opened
    // read-only and warning() says why; a stale index is never written.
    virtual bool maintainable() const = 0;
    virtual std::string warning() const = 0;

    // A record changed. `before` is null for an append. Both are whole raw records (deletion flag
    // first) of the table's schema.
    virtual void recordChanged(uint32_t recno, const uint8_t* before, const uint8_t* after) = 0;
    // The table was emptied.
    virtual void cleared() = 0;

    // True when every tag holds the keys record `recno` (raw, deletion flag first) calls for.
    // Opening a table asks this of its last records: a writer killed between a record and its
    // keys, or an index write that failed, leaves them out. Throws StoreError on a damaged file.
    virtual bool holdsKeysOf(uint32_t recno, const uint8_t* rec) { (void)recno; (void)rec; return true; }

    // Visits, in tag order, the record numbers whose key in `tag` equals `key` (or, with prefix,
    // begins with it; character keys compare over the probe's own length, trailing blanks of the
    // probe included). `key` is a Char value in the table's code page, or a Number/Date/Logical
    // for keys of those types. Stops when `visit` returns false.
    virtual void scanEqual(const std::string& tag, const Value& key, bool prefix,
                           const std::function<bool(uint32_t recno)>& visit) = 0;
    // The same look-up in one read lock, for a caller that needs the tag's description to make its
    // probe: finds tag `tag`, lets `makeProbe` build the probe from it (key_probe.h), then visits
    // as scanEqual does. Returns what `makeProbe` returned (nothing is visited unless Ok), or
    // nothing when the file has no such tag.
    using ProbeMaker = std::function<ProbeStatus(const TagInfo& tag, KeyProbe& probe)>;
    virtual std::optional<ProbeStatus> scanProbe(const std::string& tag, const ProbeMaker& makeProbe,
                                                 const std::function<bool(uint32_t recno)>& visit) = 0;

    // Lets the index read every record of its table (deleted included, in record order). A unique
    // tag needs it when the record holding a key lets it go and another record with that key must
    // take its place; without it such a key stays out of the tag until a re-index.
    // A cursor over tag `tag` (StoreError when the file has no such tag).
    virtual std::unique_ptr<IndexCursor> cursor(const std::string& tag) = 0;

    // Holds the index's write lock across many record changes: their changes stay in memory and
    // endBatch(true) writes them at once (one commit, one change-counter bump); endBatch(false)
    // drops every change made since beginBatch(). Batches do not nest.
    virtual void beginBatch() {}
    // Inside a batch: writes what its commit needs room on the disk for, without changing what
    // readers see, so that endBatch(true) then only writes in place. Throws (the batch is then
    // spoiled) when it cannot. Several files are committed all or none by preparing each first.
    virtual void prepareBatch() {}
    virtual void endBatch(bool commit) { (void)commit; }

    using RecordVisitor = std::function<void(uint32_t recno, const uint8_t* rec)>;
    using RecordScan = std::function<void(const RecordVisitor&)>;
    virtual void setRecordScan(RecordScan scan) { (void)scan; }
};

// Opens an index file for a table of `schema`. Throws StoreError on a missing or corrupt file.
std::unique_ptr<IndexFile> openIndexFile(const std::filesystem::path& path, const TableSchema& schema,
                                         bool shared);

// Creates tag `tag` on `keyExpr` in the index file at `path` (a new file, or added to an existing
// compound file), built in one sorted pass over `table`'s records. Options: a FOR condition (only
// records for which it is true get a key), descending order, unique keys (the lowest record number
// keeps a key).
struct TagOptions {
    std::string forExpr;
    bool descending = false;
    bool unique = false;
};
class Table;
// When `path` is the table's own compound file (same folder and name, .cdx), it becomes the
// table's structural index: the table must be open exclusively the first time, its header gets the
// flag and the table keeps the index from then on.
void createIndexTag(Table& table, const std::filesystem::path& path, const std::string& tag,
                    const std::string& keyExpr, const TagOptions& options = {});

// True when `path` names the structural index of `table` (same folder and name, extension .cdx).
bool isStructuralIndexOf(const Table& table, const std::filesystem::path& path);

} // namespace korvan::store
