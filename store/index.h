#pragma once
// The seam between a table and the index files opened with it. A Table keeps every index file in
// its list exact on append, edit, delete, recall and zap by calling recordChanged/cleared; the
// index file takes its own lock while it changes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/dbf_file.h"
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

    // Visits, in tag order, the record numbers whose key in `tag` equals `key` (or, with prefix,
    // begins with it; character keys compare over the probe's own length, trailing blanks of the
    // probe included). `key` is a Char value in the table's code page, or a Number/Date/Logical
    // for keys of those types. Stops when `visit` returns false.
    virtual void scanEqual(const std::string& tag, const Value& key, bool prefix,
                           const std::function<bool(uint32_t recno)>& visit) = 0;

    // Lets the index read every record of its table (deleted included, in record order). A unique
    // tag needs it when the record holding a key lets it go and another record with that key must
    // take its place; without it such a key stays out of the tag until a re-index.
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
void createIndexTag(Table& table, const std::filesystem::path& path, const std::string& tag,
                    const std::string& keyExpr, const TagOptions& options = {});

} // namespace korvan::store
