#pragma once
// Table: a cursor over one DBF file with fields by name, append/edit/post/cancel, delete and
// recall, zap, locate, filters as predicates, a before-post hook, and the index files opened with
// the table, which it keeps exact on every write.
//
// Text crosses this interface as UTF-8; the table converts to and from its code page (CP850 for
// OEM tables, Windows-1252 for the others; which one is decided as codepage.h says). Deleted records are skipped while browsing unless
// setShowDeleted(true).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/dbf_file.h"
#include "store/field_codec.h"
#include "store/index.h"
#include "store/record_blocks.h"
#include "store/value.h"

namespace korvan::store {

struct OpenOptions {
    ShareMode mode = ShareMode::Shared;
    // The default code page: CP850 (OEM), else Windows-1252. It applies when no code page is forced,
    // the installed resolver does not know the table and its header's language byte names none
    // (see codepage.h).
    bool oem = false;
    bool readOnly = false;
    std::vector<std::filesystem::path> indexFiles;   // extra index files kept with the table
    std::optional<CodePage> codePage;                // forces the code page (the tools' --oem / --ansi)
    // Tags an index file is known to hold, by the file's name (without regard to case, with or
    // without ".cdx"): an index file opened with the table that lacks one of them (a file left
    // empty, recreated without its tags) opens the table read-only, with a warning saying so.
    std::map<std::string, std::vector<std::string>> expectedTags;
};

enum class LocateOption { None, CaseInsensitivePartial };

class WriteScope;
class IndexPlanner;

class Table {
public:
    enum class State { Browse, Edit, Insert };
    using Predicate = std::function<bool(const Table&)>;

    // Opens the table at `path` (each component matched without regard to case; ".dbf" is added
    // when the name has no extension and no such file exists).
    static std::unique_ptr<Table> open(const std::filesystem::path& path, const OpenOptions& opts = {});
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::filesystem::path& path() const;
    const TableSchema& schema() const;
    const std::string& name() const { return schema().tableName; }
    bool exclusive() const;
    bool readOnly() const;                      // also true when an index could not be maintained
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Drops every cached record and re-reads the record count (another process may have written).
    void refresh();

    // Navigation over visible records (not deleted, passing the filter). Moving (first, last,
    // next, prior, go), locate and seek save a pending edit or append first, as post() does (and
    // throw what it throws when the save fails).
    bool first();
    bool next();
    bool prior();
    bool last();
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    uint32_t recno() const { return recno_; }   // 0 when there is no current record
    bool go(uint32_t recno);                    // any record, deleted or not; false if out of range
    uint32_t recordCount();                     // physical records, deleted included
    bool isDeleted() const;

    // Editing. append() starts a blank new record, edit() locks the current one (LockError when
    // another process holds it). post() runs the before-post hook and writes the record: a new one
    // past the header's count, its keys in every index, then the count (the commit point); a
    // changed one in place, then its keys. When an index cannot be written nothing is appended or
    // changed (the message says so; inside a WriteScope the scope is undone); cancel() drops the
    // changes and the lock.
    State state() const { return state_; }
    void append();
    void edit();
    void post();
    void cancel();
    void remove();        // delete the current record
    void recall();        // undelete the current record
    void zap();           // exclusive only
    // How long post() of a new record waits for a lock another process holds on the table (a file
    // lock stops every append) before it gives up with LockError, writing nothing.
    void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
    // Appends a whole record: values in field order (UTF-8 text, converted per field type).
    void appendRecord(const std::vector<std::string>& values);
    // Appends a record from (field name, UTF-8 text) pairs, names without regard to case; fields
    // not named stay blank. An unknown name or a value that does not fit throws StoreError before
    // anything is written.
    void appendFields(const std::vector<std::pair<std::string, std::string>>& fields);

    // Fields by name (without regard to case) or by position.
    int fieldIndex(std::string_view name) const;   // throws StoreError naming table and field
    int fieldCount() const { return int(schema().fields.size()); }
    const FieldDesc& field(int i) const { return schema().fields[size_t(i)]; }

    std::string asString(std::string_view name) const { return asString(fieldIndex(name)); }
    double asFloat(std::string_view name) const { return asFloat(fieldIndex(name)); }
    int64_t asInteger(std::string_view name) const { return asInteger(fieldIndex(name)); }
    Date asDate(std::string_view name) const { return asDate(fieldIndex(name)); }
    bool asBool(std::string_view name) const { return asBool(fieldIndex(name)); }
    bool isBlank(std::string_view name) const { return isBlank(fieldIndex(name)); }
    bool isNull(std::string_view name) const { return isNull(fieldIndex(name)); }
    void setString(std::string_view name, std::string_view v) { setString(fieldIndex(name), v); }
    void setFloat(std::string_view name, double v) { setFloat(fieldIndex(name), v); }
    void setInteger(std::string_view name, int64_t v) { setInteger(fieldIndex(name), v); }
    void setDate(std::string_view name, const Date& v) { setDate(fieldIndex(name), v); }
    void setBool(std::string_view name, bool v) { setBool(fieldIndex(name), v); }
    void clear(std::string_view name) { clear(fieldIndex(name)); }

    // Values are decoded by the field codec (field_codec.h), as SQL reads them.
    // Text: C right-trimmed (leading blanks kept), N/F as stored without blanks, D "dd/mm/yyyy"
    // ("" when empty), L "T"/"F" ("" when unset), M the memo text, I/Y/B/T formatted; "" for a
    // value that cannot be read. Numbers: 0 when blank or unreadable; integers of up to 18 digits
    // exact through asInteger/setInteger.
    std::string asString(int i) const;
    double asFloat(int i) const;
    int64_t asInteger(int i) const;
    Date asDate(int i) const;
    bool asBool(int i) const;
    bool isBlank(int i) const;
    // Blank, or holding bytes that are no value of the field's type ("12AB" in a number): what SQL
    // reads as NULL. fieldValue tells which (field_codec.h).
    bool isNull(int i) const;
    FieldValue fieldValue(int i) const;
    // Appends the right-trimmed raw bytes of a C field to `out` in the table's code page (fast path
    // for scans and SQL); returns false for other types.
    bool rawText(int i, std::string& out) const;
    // The text asString gives, into `out` (replacing what it held): a character field is converted
    // in place into the string's room, so a scan that reads into the same strings allocates
    // nothing per field.
    void text(int i, std::string& out) const;
    // Writes need Edit or Insert state. Texts are cut to the width; numbers are rounded to the
    // decimals; a number that does not fit its width throws StoreError.
    void setString(int i, std::string_view v);
    void setFloat(int i, double v);
    void setInteger(int i, int64_t v);
    void setDate(int i, const Date& v);
    void setBool(int i, bool v);
    void clear(int i);

    // The field as an xBase value (C in the table's code page), as expressions see it.
    Value value(int i) const;

    // Locate by several fields at once: names joined by ';', one value per name. Leaves the table
    // on the first visible matching record. An exact match reads the records of the tag that
    // serves equality on these fields (index_plan.h: the rule the SQL module follows too), else
    // the table in record order.
    bool locate(std::string_view fields, const std::vector<std::string>& values,
                LocateOption opt = LocateOption::None);

    // Filters are predicates with bound values, never built expression texts.
    void setFilter(Predicate p) { filter_ = std::move(p); }
    void setFiltered(bool on) { filtered_ = on; }
    bool filtered() const { return filtered_ && bool(filter_); }
    static Predicate fieldEquals(std::string field, std::string value);
    static Predicate fieldStartsWithAny(std::string field, std::vector<std::string> prefixes);
    void setShowDeleted(bool on) { showDeleted_ = on; }

    void setBeforePost(std::function<void(Table&)> hook) { beforePost_ = std::move(hook); }

    // Index files.
    void addIndexFile(const std::filesystem::path& path);
    // Opens again an index file of the table that was replaced on disk (a re-index writes the new
    // file beside the old one and renames it over it): the table keeps it exact from then on.
    void reopenIndexFile(const std::filesystem::path& path);
    void closeIndexFiles();
    const std::vector<std::unique_ptr<IndexFile>>& indexFiles() const { return indexes_; }
    // Positions on the first record whose key in `tag` equals (prefix: begins with) `key`, with
    // `key` in UTF-8 for character tags. False and eof when none.
    bool seek(const std::string& tag, const std::string& key, bool prefix = false);
    // Walks the table in the order of index tag `tag`: first, last, next and prior follow the
    // tag (skipping deleted and filtered records as ever), starting from wherever the table stands,
    // so a seek followed by next() reads on in key order. The empty name goes back to record
    // order. Throws StoreError when no open index file has the tag.
    void setOrder(const std::string& tag);
    const std::string& order() const { return order_; }

    // Raw access for indexes and the SQL module.
    const uint8_t* rawRecord() const { return rec_; }
    // Calls `f` for every physical record, deleted included, in record order.
    void forEachRaw(const std::function<void(uint32_t recno, const uint8_t* rec)>& f);
    DbfFile& file() { return *file_; }

private:
    friend class WriteScope;
    Table(std::unique_ptr<DbfFile> file, const OpenOptions& opts);
    bool orderedMove(bool found, bool forward);   // settles on the cursor's first visible record
    bool orderedStep(bool forward);
    bool load(uint32_t recno);             // points rec_ at a record of the block cache
    bool visible() const;
    bool moveFrom(uint32_t start, int step);
    void requireWritable(const char* what) const;
    void requireEditing(int field) const;
    void writeText(int i, std::string_view bytes);
    void writeNumber(int i, std::string_view decimal);
    void own();                            // copies the current record into cur_ and points rec_ at it
    // A record's change in every index, all or none outside a write scope: when one index fails,
    // those changed before it are put back (a write scope undoes its batches whole).
    void changeIndexes(uint32_t recno, const uint8_t* before, const uint8_t* after);
    void abandonAppend(uint32_t recno, bool written, bool indexed) noexcept;
    // Puts a record's old bytes back after its indexes refused the change.
    void restoreRecord(uint32_t recno, const uint8_t* rec) noexcept;
    void writeDeletionFlag(char flag);
    // Before an append writes (header lock held): records past the count that a writer killed
    // before counting them left behind lose the keys it may have committed, then are cut off.
    void cutTail();
    void cutTailAtOpen();   // the same when a writable table opens, under the header lock
    // Opens the structural index once the header names it; `verify` checks its last keys (at open
    // only: inside a write the table holds locks the check would take and let go).
    void followStructuralFlag(bool verify);
    void openIndex(const std::filesystem::path& path, bool verify);
    std::string recentKeysTrouble(IndexFile& ix);
    std::string missingTags(IndexFile& ix) const;   // "a tag X" when the file lacks tags it should hold   // empty when the last records' keys are there

    std::unique_ptr<DbfFile> file_;
    bool readOnly_ = false;
    std::vector<std::string> warnings_;
    std::vector<std::unique_ptr<IndexFile>> indexes_;
    std::chrono::milliseconds lockWait_ = store::lockWait();   // the process's setting when opened
    std::map<std::string, std::vector<std::string>> expectedTags_;

    std::vector<uint8_t> cur_;        // current record when edited, appended or read alone
    const uint8_t* rec_ = nullptr;    // the current record: into blocks_ while browsing, else cur_
    std::vector<uint8_t> before_;     // the record as it was when edit() began
    uint32_t recno_ = 0;
    bool bof_ = true, eof_ = true;
    State state_ = State::Browse;
    uint32_t lockedRecno_ = 0;

    // Consecutive records browsed in place (the file's mapping) or read ahead (record_blocks.h).
    // Dropped on refresh and every write.
    RecordBlocks blocks_;

    Predicate filter_;
    bool filtered_ = false;
    bool showDeleted_ = false;
    std::function<void(Table&)> beforePost_;

    std::string order_;                          // tag the cursor walks, empty for record order
    std::unique_ptr<IndexCursor> orderCursor_;
    WriteScope* scope_ = nullptr;                // the write scope in force, if any
    std::unique_ptr<IndexPlanner> planner_;      // made by the first locate through an index
};

} // namespace korvan::store
