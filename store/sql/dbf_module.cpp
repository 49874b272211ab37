// The "korvan_dbf" virtual-table module (see dbf_module.h).
//
// A cursor reads records straight from the DBF file in blocks and turns fields into SQLite values
// only when SQLite asks for a column. Three ways to produce rows, chosen by xBestIndex:
//   scan:   every record in file order;
//   seek:   the record numbers a CDX tag gives for the probe built from the constraint values;
//   filter: a scan that drops, on raw bytes, records whose character or numeric fields cannot
//           equal the constraint values. When the same cursor is asked again (the inner side of a join),
//           the table is read once into a hash of those fields and later look-ups use it;
//   ordered: every record in the order of a character column a tag of one field keys (ORDER BY
//           that column, served without SQLite sorting the rows): the record numbers walked in
//           the tag, checked against the values SQLite compares (and sorted by them when the tag
//           disagrees or misses a record), so the order is SQLite's whatever the index holds.
// A value that cannot be turned into a probe (a number compared with a character column, say)
// falls back to the plain scan: SQLite's own comparison then decides.
#include "store/sql/dbf_module.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/bytes.h"
#include "store/dbf_file.h"
#include "store/error.h"
#include "store/field_codec.h"
#include "store/file_stamp.h"
#include "store/index.h"
#include "store/index_plan.h"
#include "store/path.h"
#include "store/record_blocks.h"
#include "store/sql/dialect.h"
#include "store/value.h"

namespace korvan::store::sql::detail {
namespace {

namespace fs = std::filesystem;

enum class ColKind { Text, Number, Date, Logical, Memo, Int32, Currency, Double, DateTime, Raw };

struct Column {
    int field;        // index in the table's fields
    ColKind kind;
    int offset, width, decimals;
};

// A tag whose key is one field, or character fields joined by '+', in key order.
struct TagPlan {
    size_t file;                 // index into DbfVtab::indexFiles
    std::string tag;
    char keyType;                // 'C', 'N' or 'D'
    std::vector<int> columns;    // column numbers of the key's fields
    bool descending = false;
};

// The open files of a table. A cursor holds them while a statement runs (the table's shared lock
// taken); between statements the table keeps them without any lock, and the next statement takes
// them back only after checking that the files are still the same ones with the same layout.
struct Handles {
    std::unique_ptr<DbfFile> file;
    std::vector<uint8_t> layout;     // header bytes 8-11 and 28 onwards, as read at open
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<std::unique_ptr<IndexFile>> indexes;   // parallel to DbfVtab::indexFiles, opened on use
    std::vector<std::pair<dev_t, ino_t>> indexIds;
    std::vector<uint64_t> indexScopes;   // the read scope in which each index file was last found to be the path's
};

struct DbfVtab : sqlite3_vtab {
    ModuleHost* host = nullptr;
    std::string name;            // as registered, upper case
    TableSource source;
    TableSchema schema;          // as the file was when registered
    std::vector<Column> columns;
    std::vector<fs::path> indexFiles;   // structural CDX first, then the declared ones
    std::vector<TagPlan> tags;
    double rows = 0;             // record count when registered, for cost estimates
    std::shared_ptr<Handles> idle;   // files of the last statement, unlocked
    // Within a read scope (ModuleHost::scope): the files checked and locked by the scope's first
    // statement on this table, shared by its later cursors and kept locked until the scope ends
    // (a cursor still open then keeps them, locked, until it closes).
    std::shared_ptr<Handles> held;
    uint64_t heldScope = 0;
    // The records in a tag's order as the last statement found them ("tag,descending"), kept
    // for the next statements while the table's record count and both files (size, time of
    // the last write) are as they were then.
    struct Ordered {
        struct Stamp {
            uint32_t count = 0;
            FileStamp table, index;
            bool operator==(const Stamp& o) const { return count == o.count && table == o.table && index == o.index; }
        };
        std::string plan;
        Stamp stamp;
        std::shared_ptr<const std::vector<uint32_t>> list;
    } ordered;
};

void setError(sqlite3_vtab* vt, const std::string& msg)
{
    sqlite3_free(vt->zErrMsg);
    vt->zErrMsg = sqlite3_mprintf("%s", msg.c_str());
    static_cast<DbfVtab*>(vt)->host->lastError = msg;
}

std::string_view fieldBytes(const uint8_t* rec, const Column& c)
{
    return std::string_view(reinterpret_cast<const char*>(rec) + c.offset, size_t(c.width));
}

Column columnFor(const TableSchema& schema, int i)
{
    const FieldDesc& f = schema.fields[size_t(i)];
    ColKind k;
    switch (f.type) {
    case 'C': k = ColKind::Text; break;
    case 'N': case 'F': k = ColKind::Number; break;
    case 'D': k = ColKind::Date; break;
    case 'L': k = ColKind::Logical; break;
    case 'M': case 'G': case 'P': k = ColKind::Memo; break;
    case 'I': k = ColKind::Int32; break;
    case 'Y': k = ColKind::Currency; break;
    case 'B': k = (schema.isVisualFoxPro() || f.width == 8) ? ColKind::Double : ColKind::Memo; break;
    case 'T': k = ColKind::DateTime; break;
    default: k = ColKind::Raw; break;
    }
    return Column{i, k, f.offset, f.width, f.decimals};
}

const char* declaredType(const Column& c)
{
    switch (c.kind) {
    case ColKind::Text: return "TEXT COLLATE RTRIM";
    case ColKind::Number: return c.decimals == 0 ? "INTEGER" : "REAL";
    case ColKind::Date: return "TEXT COLLATE DATADMY";
    case ColKind::Logical: case ColKind::Int32: return "INTEGER";
    case ColKind::Currency: case ColKind::Double: return "REAL";
    default: return "TEXT";
    }
}

// The plan for a tag, or nothing when it cannot serve look-ups (index_plan.h: the rule
// Table::locate follows too).
bool planTag(const DbfVtab& vt, IndexPlanner& planner, size_t file, const TagInfo& tag, TagPlan& out)
{
    const std::optional<korvan::store::TagPlan> plan = planner.plan(tag);
    if (!plan) return false;
    std::vector<int> cols;
    for (int f : plan->fields) {
        const auto c = std::find_if(vt.columns.begin(), vt.columns.end(), [&](const Column& col) { return col.field == f; });
        if (c == vt.columns.end()) return false;
        cols.push_back(int(c - vt.columns.begin()));
    }
    out = TagPlan{file, tag.name, plan->keyType, std::move(cols), tag.descending};
    return true;
}

// ---- values -----------------------------------------------------------------------------------

bool parseNumber(std::string_view s, double& out) { return parseNumberText(s, out) == Parsed::Ok; }

int toInt(std::string_view s)
{
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// "dd/mm/yyyy" or "yyyy-mm-dd" (blanks around allowed) into "yyyymmdd" (digits only, not checked
// as a calendar date: the collation orders whatever has that shape).
bool dateKey(std::string_view s, char out[8])
{
    s = trimBoth(s);
    if (s.size() != 10) return false;
    std::string_view y, m, d;
    if (s[2] == '/' && s[5] == '/') { d = s.substr(0, 2); m = s.substr(3, 2); y = s.substr(6, 4); }
    else if (s[4] == '-' && s[7] == '-') { y = s.substr(0, 4); m = s.substr(5, 2); d = s.substr(8, 2); }
    else return false;
    auto digits = [](std::string_view x) { return std::all_of(x.begin(), x.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    if (!digits(y) || !digits(m) || !digits(d)) return false;
    std::memcpy(out, y.data(), 4);
    std::memcpy(out + 4, m.data(), 2);
    std::memcpy(out + 6, d.data(), 2);
    return true;
}

void resultText(sqlite3_context* ctx, std::string_view bytes, CodePage cp)
{
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        sqlite3_result_text(ctx, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        return;
    }
    const std::string u = toUtf8(bytes, cp);
    sqlite3_result_text(ctx, u.data(), int(u.size()), SQLITE_TRANSIENT);
}

// ---- the cursor -------------------------------------------------------------------------------

enum Plan { kScan = 0, kSeek = 1, kFilter = 2, kOrdered = 3, kRecord = 4 };

// What a character or numeric field must hold for a record to be worth handing to SQLite.
struct Probe {
    int column = 0;
    bool numeric = false;
    std::string bytes;   // character: the value in the table's code page, trailing blanks removed
    double number = 0;   // numeric: the value
};

struct DbfCursor : sqlite3_vtab_cursor {
    std::shared_ptr<Handles> h;  // the cursor's files, or the table's files held for the read scope
    bool scoped = false;         // h is the table's files held for the read scope
    DbfFile* file = nullptr;     // h->file
    size_t recordLength = 0;

    // Consecutive records being scanned, read ahead into a copy (made by the first scan).
    std::optional<RecordBlocks> blocks;
    uint32_t count = 0;          // records in the file when this pass began

    // Where the cursor stands.
    int mode = kScan;            // how this pass produces rows: kScan, or kSeek for a list
    std::vector<uint32_t> list;  // record numbers found by this pass's own look-up
    // The record numbers visited in kSeek mode: `list`, or a list kept for the statement (a
    // look-up made before, the hash, the ordered records), read in place.
    const uint32_t* listData = nullptr;
    size_t listSize = 0;
    size_t listPos = 0;
    uint32_t recno = 0;
    const uint8_t* rec = nullptr;
    bool eof = true;
    std::vector<uint8_t> single; // one record read outside the block

    std::vector<Probe> probes;   // raw-byte checks while scanning

    // Repeated look-ups on the same fields (inner side of a join).
    int filterPasses = 0;
    bool hashBuilt = false;
    std::unordered_map<std::string, std::vector<uint32_t>> hash;

    // kSeek: the records found for each probe (tag, value types and texts) in this statement;
    // the entry found last (a join's inner side often asks for the same value again), and the
    // key being made.
    std::unordered_map<std::string, std::vector<uint32_t>> seekMemo;
    const std::pair<const std::string, std::vector<uint32_t>>* lastMemo = nullptr;
    std::string memoKey;

    // kOrdered: the records in the column's order, made once per cursor ("column,descending"),
    // or the table's kept list.
    std::string orderedFor;
    std::vector<uint32_t> ordered;
    std::shared_ptr<const std::vector<uint32_t>> orderedList;

    DbfVtab& vtab() { return *static_cast<DbfVtab*>(pVtab); }
    void useList(const std::vector<uint32_t>& l)
    {
        listData = l.data();
        listSize = l.size();
        listPos = 0;
    }
};

// The number a numeric field holds; false when blank or damaged (NULL to SQLite, equal to nothing).
bool fieldNumber(std::string_view raw, double& out)
{
    FieldValue v;
    if (decodeStoredNumber(raw, v) != Parsed::Ok) return false;
    out = v.number();
    return true;
}

bool matchesProbes(const DbfCursor& c, const DbfVtab& vt, const uint8_t* rec)
{
    for (const Probe& p : c.probes) {
        const std::string_view raw = fieldBytes(rec, vt.columns[size_t(p.column)]);
        if (p.numeric) {
            double d;
            if (!fieldNumber(raw, d) || d != p.number) return false;
        } else if (trimRight(raw) != p.bytes) {
            return false;
        }
    }
    return true;
}

void appendHashPart(std::string& key, std::string_view bytes)
{
    const auto n = uint32_t(bytes.size());
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key.append(bytes);
}

void appendHashNumber(std::string& key, double d)
{
    if (d == 0) d = 0;   // -0 and 0 are equal
    key.append(reinterpret_cast<const char*>(&d), sizeof d);
}

// Moves to the next visible record of the scan at or after `from`; sets eof at the end.
void scanFrom(DbfCursor& c, uint32_t from)
{
    const DbfVtab& vt = c.vtab();
    for (uint32_t r = from; r <= c.count; ++r) {
        if (!c.blocks) c.blocks.emplace(*c.file, RecordBlocks::Source::Copy);
        const uint8_t* rec = c.blocks->record(r);
        if (!rec) break;
        if (rec[0] == '*') continue;
        if (!c.probes.empty() && !matchesProbes(c, vt, rec)) continue;
        c.recno = r;
        c.rec = rec;
        c.eof = false;
        return;
    }
    c.eof = true;
    c.rec = nullptr;
}

// Moves to the next visible record of the list.
void listFrom(DbfCursor& c)
{
    while (c.listPos < c.listSize) {
        const uint32_t r = c.listData[c.listPos++];
        if (r == 0 || (r > c.count && r > c.file->refreshCount())) continue;
        // A list in record order (a tag whose order is the records', say) read ahead in blocks
        // (faulting the mapping in page by page costs more); any other record in place through
        // the file's mapping (the table is locked while the statement runs), or read into a
        // buffer of the cursor's own when it cannot be mapped.
        uint32_t mapped = 0;
        const uint8_t* rec = nullptr;
        if ((c.blocks && c.blocks->holds(r)) || (c.listPos >= 2 && c.listData[c.listPos - 2] == r - 1)) {
            if (!c.blocks) c.blocks.emplace(*c.file, RecordBlocks::Source::Copy);
            rec = c.blocks->record(r);
            if (!rec) continue;
        } else if (const uint8_t* m = c.file->mappedRecords(r, mapped); m && r <= mapped) {
            rec = m + size_t(r - 1) * c.recordLength;
        } else {
            c.single.resize(c.recordLength);
            if (c.file->readRecords(r, 1, c.single.data()) != 1) continue;
            rec = c.single.data();
        }
        if (rec[0] == '*') continue;
        c.recno = r;
        c.rec = rec;
        c.eof = false;
        return;
    }
    c.eof = true;
    c.rec = nullptr;
}

void startPass(DbfCursor& c)
{
    c.count = c.file->refreshCount();
    if (c.blocks) c.blocks->drop();
    c.list.clear();
    c.useList(c.list);
    c.probes.clear();
    c.mode = kScan;
}

// The text a constraint value compares with a character column as; false when SQLite would not
// compare it as text (a number against a character column may be compared as a number).
bool textValue(sqlite3_value* v, std::string_view& out)
{
    if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    out = std::string_view(p ? p : "", size_t(sqlite3_value_bytes(v)));
    while (!out.empty() && out.back() == ' ') out.remove_suffix(1);   // RTRIM
    return true;
}

enum class ProbeResult { Ok, NoMatch, Unusable };

ProbeResult encodeText(const DbfVtab& vt, int column, sqlite3_value* v, std::string& out)
{
    if (sqlite3_value_type(v) == SQLITE_NULL) return ProbeResult::NoMatch;
    std::string_view text;
    if (!textValue(v, text)) return ProbeResult::Unusable;
    out = fromUtf8(text, vt.source.codePage);
    if (out.size() > size_t(vt.columns[size_t(column)].width)) return ProbeResult::NoMatch;
    return ProbeResult::Ok;
}

// A value compared with a numeric column: a number, or a text SQLite would read as one.
ProbeResult numberValue(sqlite3_value* v, double& out)
{
    const int t = sqlite3_value_type(v);
    if (t == SQLITE_NULL) return ProbeResult::NoMatch;
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
        out = sqlite3_value_double(v);
        return ProbeResult::Ok;
    }
    if (t == SQLITE_TEXT && parseNumber(reinterpret_cast<const char*>(sqlite3_value_text(v)), out)) return ProbeResult::Ok;
    return ProbeResult::Unusable;
}

ProbeResult encodeNumber(sqlite3_value* v, Probe& p)
{
    p.numeric = true;
    return numberValue(v, p.number);
}

bool fileId(const fs::path& p, dev_t& dev, ino_t& ino)
{
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

// The index file, opened again when the file on disk is another one than the one held. Within a
// read scope the path is looked at once, by the scope's first look-up through the file.
IndexFile& indexFile(DbfCursor& c, size_t i)
{
    DbfVtab& vt = c.vtab();
    Handles& h = *c.h;
    if (h.indexes.size() < vt.indexFiles.size()) {
        h.indexes.resize(vt.indexFiles.size());
        h.indexIds.resize(vt.indexFiles.size());
        h.indexScopes.resize(vt.indexFiles.size(), 0);
    }
    const uint64_t scope = vt.host->scope;
    if (scope != 0 && h.indexScopes[i] == scope && h.indexes[i]) return *h.indexes[i];
    dev_t dev = 0;
    ino_t ino = 0;
    const bool exists = fileId(vt.indexFiles[i], dev, ino);
    if (h.indexes[i] && (!exists || h.indexIds[i] != std::make_pair(dev, ino))) h.indexes[i].reset();
    if (!h.indexes[i]) {
        h.indexScopes[i] = 0;
        h.indexes[i] = openIndexFile(vt.indexFiles[i], c.file->schema(), true);
        h.indexIds[i] = {dev, ino};
    }
    h.indexScopes[i] = scope;
    return *h.indexes[i];
}

// Fills the list from a tag; Unusable when the values cannot make a probe or the tag fails. The
// probe itself is made by the store's one probe path (key_probe.h), as Table::locate makes it.
ProbeResult seekTag(DbfCursor& c, const TagPlan& tag, int argc, sqlite3_value** argv)
{
    DbfVtab& vt = c.vtab();
    std::vector<int> widths;
    for (int col : tag.columns) widths.push_back(vt.columns[size_t(col)].width);
    std::vector<ProbeValue> values;
    for (int i = 0; i < argc; ++i) {
        sqlite3_value* v = argv[i];
        const int type = sqlite3_value_type(v);
        std::string_view text;
        if (type == SQLITE_NULL) {
            values.emplace_back();
        } else if (tag.keyType == 'N' && (type == SQLITE_INTEGER || type == SQLITE_FLOAT)) {
            values.push_back(ProbeValue::ofNumber(sqlite3_value_double(v)));
        } else if (!textValue(v, text)) {
            return ProbeResult::Unusable;   // SQLite may compare it otherwise: it decides
        } else {
            // A date in another shape than the collation's is left to SQLite as well.
            char ymd[8];
            if (tag.keyType == 'D' && !dateKey(text, ymd)) return ProbeResult::Unusable;
            values.push_back(ProbeValue::ofText(text));
        }
    }
    KeyProbe probe;
    switch (fieldProbe(tag.keyType, widths, values, vt.source.codePage, probe)) {
    case ProbeStatus::Ok: break;
    case ProbeStatus::NoMatch: return ProbeResult::NoMatch;
    case ProbeStatus::Unusable: return ProbeResult::Unusable;
    }
    try {
        IndexFile& ix = indexFile(c, tag.file);
        std::vector<uint32_t> found;
        // The look-up a table's seek makes: without the index lock when the pages it needs are in
        // memory and the file's change counter has not moved.
        const auto status = ix.scanProbe(
            tag.tag,
            [&](const TagInfo&, KeyProbe& p) {
                p = probe;
                return ProbeStatus::Ok;
            },
            [&](uint32_t r) {
                found.push_back(r);
                return true;
            });
        if (!status) {
            c.list.clear();
            return ProbeResult::Unusable;   // the tag is gone: the scan answers
        }
        c.list = std::move(found);
    } catch (const DamagedIndexError&) {
        // The index opened sound and proved damaged while read: say so rather than answer from
        // whatever part of it a scan would paper over.
        c.list.clear();
        throw;
    } catch (const std::exception&) {
        // An index missing or changed since the statement was prepared only costs speed here:
        // the scan answers instead.
        c.list.clear();
        return ProbeResult::Unusable;
    }
    return ProbeResult::Ok;
}

void buildHash(DbfCursor& c)
{
    const DbfVtab& vt = c.vtab();
    c.hash.clear();
    RecordBlocks blocks(*c.file, RecordBlocks::Source::Copy);
    std::string key;
    for (uint32_t r = 1; r <= c.count; ++r) {
        const uint8_t* rec = blocks.record(r);
        if (!rec) break;
        if (rec[0] == '*') continue;
        key.clear();
        bool comparable = true;
        for (const Probe& p : c.probes) {
            const std::string_view raw = fieldBytes(rec, vt.columns[size_t(p.column)]);
            double d;
            if (!p.numeric) appendHashPart(key, trimRight(raw));
            else if (fieldNumber(raw, d)) appendHashNumber(key, d);
            else comparable = false;   // a blank number is NULL: equal to nothing
        }
        if (comparable) c.hash[key].push_back(r);
    }
    c.hashBuilt = true;
}

// The text SQLite is given for a character field, as its RTRIM collation compares it (UTF-8 bytes,
// blank as the empty text, which sorts where NULL does).
std::string_view orderText(const DbfVtab& vt, const Column& col, const uint8_t* rec, std::string& scratch)
{
    const std::string_view raw = trimRight(fieldBytes(rec, col));
    if (std::all_of(raw.begin(), raw.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) return raw;
    const FieldValue v = decodeField(vt.schema, col.field, rec);
    if (v.kind != FieldValue::Kind::Text) return {};
    scratch = toUtf8(v.text, vt.source.codePage);
    return scratch;
}

// The visible records in SQLite's order of the tag's column (descending when `desc`): walked in
// the tag, each record's text compared with the one before; when the tag disagrees with the
// values or misses a record, the records are sorted by their texts instead. The texts are read
// first in record order, one pass through the file (reading each record where the tag puts it
// would touch the file at random); deleted records stay in the list (listFrom passes over them),
// so that a list kept for later statements still holds one that is recalled.
void buildOrdered(DbfCursor& c, const TagPlan& tag, bool desc)
{
    const DbfVtab& vt = c.vtab();
    const Column& col = vt.columns[size_t(tag.columns.front())];
    const uint32_t n = c.count;
    enum : uint8_t { kUnread = 0, kDeleted = 1, kVisible = 2 };
    std::vector<uint8_t> state(size_t(n) + 1, kUnread);
    std::vector<uint32_t> ends(size_t(n) + 1, 0);   // texts of records 1..r end at ends[r]
    std::string texts;
    {
        RecordBlocks blocks(*c.file, RecordBlocks::Source::Copy);   // read, not faulted in page by page
        std::string scratch;
        texts.reserve(size_t(n) * std::min<size_t>(size_t(col.width), 24));
        for (uint32_t r = 1; r <= n; ++r) {
            const uint8_t* rec = blocks.record(r);
            if (!rec) break;
            state[r] = rec[0] == '*' ? kDeleted : kVisible;
            if (state[r] == kVisible) texts += orderText(vt, col, rec, scratch);
            ends[r] = uint32_t(texts.size());
        }
    }
    auto text = [&](uint32_t r) {
        return state[r] == kVisible ? std::string_view(texts).substr(ends[r - 1], ends[r] - ends[r - 1]) : std::string_view();
    };
    std::vector<uint32_t> list;
    list.reserve(n);
    bool good = true;
    try {
        std::vector<bool> seen(size_t(n) + 1);
        std::string_view prev;
        bool first = true;
        indexFile(c, tag.file).scanEqual(tag.tag, Value::chars(""), true, [&](uint32_t r) {
            if (r == 0 || r > n) return true;
            if (seen[r] || state[r] == kUnread) return good = false;
            seen[r] = true;
            list.push_back(r);
            if (state[r] == kDeleted) return true;
            const std::string_view t = text(r);
            if (!first && (tag.descending ? prev.compare(t) < 0 : t.compare(prev) < 0)) return good = false;
            first = false;
            prev = t;
            return true;
        });
        for (uint32_t r = 1; good && r <= n; ++r)
            if (!seen[r] && state[r] == kVisible) good = false;   // a record the tag does not hold
    } catch (const std::exception&) {
        good = false;   // an index that cannot be read: the records are sorted here
    }
    if (good) {
        if (tag.descending != desc) std::reverse(list.begin(), list.end());
        c.ordered = std::move(list);
        return;
    }
    list.clear();
    for (uint32_t r = 1; r <= n; ++r)
        if (state[r] != kUnread) list.push_back(r);
    std::stable_sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) { return desc ? text(b) < text(a) : text(a) < text(b); });
    c.ordered = std::move(list);
}

// What the ordered records of a tag depend on: the record count and the stamps of the table file
// and the index file (file_stamp.h); nothing when a file cannot be examined or is not settled.
std::optional<DbfVtab::Ordered::Stamp> orderStamp(DbfCursor& c, size_t indexFile)
{
    const auto dbf = stampOf(c.file->fd());
    const auto cdx = stampOf(c.vtab().indexFiles.at(indexFile));
    if (!dbf || !cdx || !dbf->settled() || !cdx->settled()) return std::nullopt;
    return DbfVtab::Ordered::Stamp{c.count, *dbf, *cdx};
}

// ---- module callbacks -------------------------------------------------------------------------

int xConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err)
{
    auto* host = static_cast<ModuleHost*>(aux);
    try {
        if (argc < 4) throw StoreError("registro de tabela sem origem");
        const int id = std::atoi(argv[3]);
        auto it = host->pending.find(id);
        if (it == host->pending.end()) throw StoreError(std::string("tabela ") + argv[2] + " sem origem registrada");
        auto vt = std::make_unique<DbfVtab>();
        std::memset(static_cast<sqlite3_vtab*>(vt.get()), 0, sizeof(sqlite3_vtab));
        vt->host = host;
        vt->name = upperAscii(argv[2]);
        vt->source = it->second;
        {
            DbfFile f(vt->source.file, ShareMode::Shared, true, vt->source.codePage, vt->source.codePage);
            vt->schema = f.schema();
            vt->rows = f.recordCount();
        }
        std::string ddl = "CREATE TABLE x(";
        for (int i = 0; i < int(vt->schema.fields.size()); ++i) {
            if (vt->schema.fields[size_t(i)].type == '0') continue;   // Visual FoxPro's _NullFlags
            Column c = columnFor(vt->schema, i);
            if (!vt->columns.empty()) ddl += ", ";
            ddl += quoteName(vt->schema.fields[size_t(i)].name) + " " + declaredType(c);
            vt->columns.push_back(c);
        }
        ddl += ")";
        if (vt->schema.tableFlags & 0x01) {
            fs::path cdx = findFile(vt->source.file.parent_path(), vt->source.file.stem().string() + ".cdx");
            if (fs::exists(cdx)) vt->indexFiles.push_back(cdx);
        }
        for (const auto& p : vt->source.indexFiles) vt->indexFiles.push_back(p);
        IndexPlanner planner(vt->schema);
        for (size_t i = 0; i < vt->indexFiles.size(); ++i) {
            try {
                auto ix = openIndexFile(vt->indexFiles[i], vt->schema, true);
                for (const TagInfo& t : ix->tags()) {
                    TagPlan plan;
                    if (planTag(*vt, planner, i, t, plan)) vt->tags.push_back(std::move(plan));
                }
            } catch (const std::exception&) {
                // An index that cannot be read is not used; the table is still read by scanning.
            }
        }
        if (int rc = sqlite3_declare_vtab(db, ddl.c_str()); rc != SQLITE_OK) {
            *err = sqlite3_mprintf("%s", sqlite3_errmsg(db));
            return rc;
        }
        *out = vt.release();
        return SQLITE_OK;
    } catch (const std::exception& e) {
        *err = sqlite3_mprintf("%s", e.what());
        return SQLITE_ERROR;
    }
}

int xDisconnect(sqlite3_vtab* vt)
{
    auto* t = static_cast<DbfVtab*>(vt);
    t->host->holding.erase(vt);
    delete t;
    return SQLITE_OK;
}

// Whether equal under the constraint's collation implies equal bytes (text) or the same date, so
// that a seek or a raw check returns every record SQLite would accept.
bool usableCollation(sqlite3_index_info* info, int i, ColKind kind)
{
    const char* coll = sqlite3_vtab_collation(info, i);
    if (kind == ColKind::Number) return true;
    if (!coll || sqlite3_stricmp(coll, "RTRIM") == 0 || sqlite3_stricmp(coll, "BINARY") == 0) return true;
    return kind == ColKind::Date && sqlite3_stricmp(coll, "DATADMY") == 0;
}

int xBestIndex(sqlite3_vtab* base, sqlite3_index_info* info)
{
    const DbfVtab& vt = *static_cast<DbfVtab*>(base);
    // rowid = value: the one record of that number.
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn != -1) continue;
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 1;
        info->idxNum = kRecord;
        info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
        info->estimatedRows = 1;
        info->estimatedCost = 1;
        return SQLITE_OK;
    }
    // The equality constraint SQLite may hand us for each column (-1: none).
    std::vector<int> eq(vt.columns.size(), -1);
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0) continue;
        if (eq[size_t(c.iColumn)] >= 0 || !usableCollation(info, i, vt.columns[size_t(c.iColumn)].kind)) continue;
        eq[size_t(c.iColumn)] = i;
    }
    // The tag serving these equalities (index_plan.h).
    const auto choice = chooseTag(
        vt.tags, [](const TagPlan& t) -> const std::vector<int>& { return t.columns; },
        [&](int col) { return eq[size_t(col)] >= 0; });
    const int best = choice ? int(choice->plan) : -1;
    const size_t bestCovered = choice ? choice->covered : 0;
    const bool bestFull = choice && choice->full;
    const double rows = std::max(1.0, vt.rows);
    if (best >= 0) {
        const TagPlan& tag = vt.tags[size_t(best)];
        for (size_t k = 0; k < bestCovered; ++k) info->aConstraintUsage[eq[size_t(tag.columns[k])]].argvIndex = int(k) + 1;
        info->idxNum = kSeek;
        info->idxStr = sqlite3_mprintf("%d", best);
        info->needToFreeIdxStr = 1;
        info->estimatedRows = bestFull ? 4 : std::max<sqlite3_int64>(4, sqlite3_int64(rows / 20));
        info->estimatedCost = 20.0 + double(info->estimatedRows);
        return SQLITE_OK;
    }
    std::string cols;
    int argv = 0;
    for (size_t c = 0; c < vt.columns.size(); ++c) {
        if (eq[c] < 0 || (vt.columns[c].kind != ColKind::Text && vt.columns[c].kind != ColKind::Number)) continue;
        info->aConstraintUsage[eq[c]].argvIndex = ++argv;
        if (!cols.empty()) cols += ',';
        cols += std::to_string(c);
    }
    if (argv > 0) {
        info->idxNum = kFilter;
        info->idxStr = sqlite3_mprintf("%s", cols.c_str());
        info->needToFreeIdxStr = 1;
        info->estimatedRows = std::max<sqlite3_int64>(1, sqlite3_int64(rows / 10));
        info->estimatedCost = rows * 0.5;
        return SQLITE_OK;
    }
    // ORDER BY one character column that a tag of that column alone keys: the records come in
    // that order and SQLite does not sort them.
    if (info->nOrderBy == 1) {
        const int col = info->aOrderBy[0].iColumn;
        for (size_t t = 0; col >= 0 && size_t(col) < vt.columns.size() && t < vt.tags.size(); ++t) {
            const TagPlan& tag = vt.tags[t];
            if (vt.columns[size_t(col)].kind != ColKind::Text || tag.keyType != 'C' || tag.columns.size() != 1 ||
                tag.columns.front() != col)
                continue;
            info->idxNum = kOrdered;
            info->idxStr = sqlite3_mprintf("%d,%d", int(t), info->aOrderBy[0].desc ? 1 : 0);
            info->needToFreeIdxStr = 1;
            info->orderByConsumed = 1;
            info->estimatedRows = sqlite3_int64(rows);
            info->estimatedCost = rows * 1.1;
            return SQLITE_OK;
        }
    }
    info->idxNum = kScan;
    info->estimatedRows = sqlite3_int64(rows);
    info->estimatedCost = rows;
    return SQLITE_OK;
}

std::vector<uint8_t> readLayout(DbfFile& f)
{
    const size_t n = size_t(f.schema().headerLength);
    std::vector<uint8_t> layout;
    if (const uint8_t* h = f.mappedHeader()) {
        layout.assign(h + 8, h + 12);
        layout.insert(layout.end(), h + 28, h + n);
        return layout;
    }
    std::vector<uint8_t> h(n);
    if (::pread(f.fd(), h.data(), n, 0) != ssize_t(n)) return {};
    layout.assign(h.begin() + 8, h.begin() + 12);
    layout.insert(layout.end(), h.begin() + 28, h.end());
    return layout;
}

// The table's layout unchanged since `layout` was read (compared in place, nothing copied).
bool sameLayout(DbfFile& f, const std::vector<uint8_t>& layout)
{
    const size_t n = size_t(f.schema().headerLength);
    const uint8_t* h = f.mappedHeader();
    if (!h || n < 28 || layout.size() != 4 + (n - 28)) return readLayout(f) == layout;
    return std::memcmp(h + 8, layout.data(), 4) == 0 && std::memcmp(h + 28, layout.data() + 4, n - 28) == 0;
}

std::shared_ptr<Handles> openHandles(const DbfVtab& vt)
{
    auto h = std::make_shared<Handles>();
    h->file = std::make_unique<DbfFile>(vt.source.file, ShareMode::Shared, true, vt.source.codePage, vt.source.codePage);
    struct stat st {};
    if (::fstat(h->file->fd(), &st) == 0) {
        h->dev = st.st_dev;
        h->ino = st.st_ino;
    }
    h->layout = readLayout(*h->file);
    return h;
}

// The table's idle files when they are still its files (the path names the file `dev`/`ino`),
// locked again; otherwise nothing.
std::shared_ptr<Handles> reuseHandles(DbfVtab& vt, dev_t dev, ino_t ino)
{
    std::shared_ptr<Handles> h = std::move(vt.idle);
    if (!h || dev != h->dev || ino != h->ino) return nullptr;
    if (::flock(h->file->fd(), LOCK_SH | LOCK_NB) != 0)
        throw LockError("A tabela " + vt.schema.tableName + " está aberta em modo exclusivo por outro processo");
    if (!sameLayout(*h->file, h->layout)) return nullptr;
    return h;
}

int xOpen(sqlite3_vtab* base, sqlite3_vtab_cursor** out)
{
    auto* vt = static_cast<DbfVtab*>(base);
    try {
        auto c = std::make_unique<DbfCursor>();
        const uint64_t scope = vt->host->scope;
        if (scope != 0 && vt->held && vt->heldScope == scope) {
            // Checked and locked by this read scope's first statement on the table.
            c->h = vt->held;
            c->scoped = true;
            c->file = c->h->file.get();
            c->recordLength = size_t(vt->schema.recordLength);
            *out = c.release();
            return SQLITE_OK;
        }
        dev_t dev;
        ino_t ino;
        if (!fileId(vt->source.file, dev, ino)) {
            vt->host->stale.insert(vt->name);
            throw StoreError("Tabela " + vt->schema.tableName + " não encontrada: " + vt->source.file.string());
        }
        c->h = reuseHandles(*vt, dev, ino);
        if (!c->h) c->h = openHandles(*vt);
        if (!sameStructure(c->h->file->schema(), vt->schema)) {
            vt->host->stale.insert(vt->name);
            throw StoreError("A estrutura da tabela " + vt->schema.tableName + " mudou desde que a consulta foi preparada");
        }
        if (scope != 0) {
            // The scope's first statement on the table: its files stay locked for the scope's
            // later statements (files of an earlier scope, unlocked by its end, are let go).
            vt->held = c->h;
            vt->heldScope = scope;
            vt->host->holding.insert(base);
            c->scoped = true;
        }
        c->file = c->h->file.get();
        c->recordLength = size_t(vt->schema.recordLength);
        *out = c.release();
        return SQLITE_OK;
    } catch (const std::exception& e) {
        setError(base, e.what());
        return SQLITE_ERROR;
    }
}

int xClose(sqlite3_vtab_cursor* cur)
{
    std::unique_ptr<DbfCursor> c(static_cast<DbfCursor*>(cur));
    DbfVtab& vt = c->vtab();
    // Keep the files for the next statement, without the lock: nobody waits on an idle query.
    // Files held for a read scope stay with the table, locked, until the scope ends; the last
    // cursor on files whose scope has ended makes them the idle ones too (else they close),
    // which lets their lock go.
    const bool scopeOver = c->scoped && vt.held != c->h;
    if (c->h && (!c->scoped || scopeOver) && !vt.idle && c->h.use_count() == 1 && ::flock(c->h->file->fd(), LOCK_UN) == 0)
        vt.idle = std::move(c->h);
    return SQLITE_OK;
}

int xFilter(sqlite3_vtab_cursor* cur, int idxNum, const char* idxStr, int argc, sqlite3_value** argv)
{
    auto& c = *static_cast<DbfCursor*>(cur);
    DbfVtab& vt = c.vtab();
    try {
        startPass(c);
        if (idxNum == kSeek) {
            const TagPlan& tag = vt.tags[size_t(std::atoi(idxStr))];
            // The inner side of a join asks again and again for the same few values: within one
            // statement a value's records are looked up in the tag once.
            std::string& memoKey = c.memoKey;   // its room kept from call to call
            memoKey.assign(idxStr);
            for (int i = 0; i < argc; ++i) {
                // Read as the value's own type only (a conversion would change what seekTag sees).
                const int type = sqlite3_value_type(argv[i]);
                memoKey += char(type);
                if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
                    appendHashNumber(memoKey, sqlite3_value_double(argv[i]));
                    memoKey += char(type == SQLITE_INTEGER);
                    const sqlite3_int64 n = sqlite3_value_int64(argv[i]);
                    memoKey.append(reinterpret_cast<const char*>(&n), sizeof n);
                } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
                    const auto* t = type == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_value_text(argv[i]))
                                                        : static_cast<const char*>(sqlite3_value_blob(argv[i]));
                    appendHashPart(memoKey, std::string_view(t ? t : "", size_t(sqlite3_value_bytes(argv[i]))));
                }
            }
            if (c.lastMemo && c.lastMemo->first == memoKey) {
                c.useList(c.lastMemo->second);
                c.mode = kSeek;
                listFrom(c);
                return SQLITE_OK;
            }
            if (auto it = c.seekMemo.find(memoKey); it != c.seekMemo.end()) {
                c.lastMemo = &*it;
                c.useList(it->second);
                c.mode = kSeek;
                listFrom(c);
                return SQLITE_OK;
            }
            switch (seekTag(c, tag, argc, argv)) {
            case ProbeResult::Ok:
                if (c.seekMemo.size() >= 4096) c.seekMemo.clear();
                c.lastMemo = &*c.seekMemo.emplace(memoKey, std::move(c.list)).first;
                c.useList(c.lastMemo->second);
                c.mode = kSeek;
                listFrom(c);
                return SQLITE_OK;
            case ProbeResult::NoMatch:
                c.eof = true;
                return SQLITE_OK;
            case ProbeResult::Unusable:
                break;
            }
        } else if (idxNum == kFilter) {
            std::vector<Probe> probes;
            bool usable = true;
            std::string_view cols(idxStr);
            for (int i = 0; i < argc; ++i) {
                const size_t comma = cols.find(',');
                const int col = toInt(cols.substr(0, comma));
                cols = comma == std::string_view::npos ? std::string_view() : cols.substr(comma + 1);
                Probe p;
                p.column = col;
                const ProbeResult r = vt.columns[size_t(col)].kind == ColKind::Number ? encodeNumber(argv[i], p)
                                                                                       : encodeText(vt, col, argv[i], p.bytes);
                if (r == ProbeResult::NoMatch) { c.eof = true; return SQLITE_OK; }
                if (r == ProbeResult::Unusable) { usable = false; break; }
                probes.push_back(std::move(p));
            }
            if (usable) {
                c.probes = std::move(probes);
                if (++c.filterPasses >= 2) {
                    if (!c.hashBuilt) buildHash(c);
                    std::string key;
                    for (const Probe& p : c.probes) {
                        if (p.numeric) appendHashNumber(key, p.number);
                        else appendHashPart(key, p.bytes);
                    }
                    auto it = c.hash.find(key);
                    c.useList(it != c.hash.end() ? it->second : c.list);
                    c.mode = kSeek;
                    listFrom(c);
                    return SQLITE_OK;
                }
            }
        } else if (idxNum == kRecord) {
            // SQLite compares a rowid with a text that reads as a number as that number.
            const int type = argc == 1 ? sqlite3_value_numeric_type(argv[0]) : SQLITE_NULL;
            const double d = type == SQLITE_INTEGER || type == SQLITE_FLOAT ? sqlite3_value_double(argv[0]) : 0;
            if (d >= 1 && d <= double(c.count) && d == std::floor(d)) c.list.push_back(uint32_t(d));
            c.useList(c.list);
            c.mode = kSeek;
            listFrom(c);
            return SQLITE_OK;
        } else if (idxNum == kOrdered) {
            const std::string_view plan(idxStr);
            const size_t comma = plan.find(',');
            if (c.orderedFor != plan) {
                const TagPlan& tag = vt.tags[size_t(toInt(plan.substr(0, comma)))];
                const auto stamp = orderStamp(c, tag.file);
                if (stamp && vt.ordered.list && vt.ordered.plan == plan && vt.ordered.stamp == *stamp) {
                    c.orderedList = vt.ordered.list;
                } else {
                    buildOrdered(c, tag, plan.substr(comma + 1) == "1");
                    c.orderedList = std::make_shared<const std::vector<uint32_t>>(std::move(c.ordered));
                    c.ordered.clear();
                    if (stamp) vt.ordered = {std::string(plan), *stamp, c.orderedList};
                }
                c.orderedFor = plan;
            }
            c.useList(*c.orderedList);
            c.mode = kSeek;
            listFrom(c);
            return SQLITE_OK;
        }
        scanFrom(c, 1);
        return SQLITE_OK;
    } catch (const std::exception& e) {
        setError(cur->pVtab, e.what());
        return SQLITE_ERROR;
    }
}

int xNext(sqlite3_vtab_cursor* cur)
{
    auto& c = *static_cast<DbfCursor*>(cur);
    try {
        if (c.mode == kSeek) listFrom(c);
        else scanFrom(c, c.recno + 1);
        return SQLITE_OK;
    } catch (const std::exception& e) {
        setError(cur->pVtab, e.what());
        return SQLITE_ERROR;
    }
}

int xEof(sqlite3_vtab_cursor* cur)
{
    return static_cast<DbfCursor*>(cur)->eof ? 1 : 0;
}

int xColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i)
{
    auto& c = *static_cast<DbfCursor*>(cur);
    const DbfVtab& vt = c.vtab();
    if (!c.rec || i < 0 || size_t(i) >= vt.columns.size()) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    const Column& col = vt.columns[size_t(i)];
    try {
        const FieldValue v = decodeField(vt.schema, col.field, c.rec);
        switch (v.kind) {
        case FieldValue::Kind::Null:
            sqlite3_result_null(ctx);
            break;
        case FieldValue::Kind::Text:
            resultText(ctx, v.text, vt.source.codePage);
            break;
        case FieldValue::Kind::Integer:
            sqlite3_result_int64(ctx, v.integer);
            break;
        case FieldValue::Kind::Real:
            sqlite3_result_double(ctx, v.real);
            break;
        case FieldValue::Kind::Date: {
            const std::string t = dateText(v.julian);
            sqlite3_result_text(ctx, t.data(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        case FieldValue::Kind::DateTime: {
            const std::string t = dateTimeText(v.julian, v.millis);
            sqlite3_result_text(ctx, t.data(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        case FieldValue::Kind::Logical:
            sqlite3_result_int(ctx, v.logical ? 1 : 0);
            break;
        case FieldValue::Kind::Memo:
            if (v.integer == 0) sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
            else resultText(ctx, c.file->readMemo(uint32_t(v.integer)), vt.source.codePage);
            break;
        }
        return SQLITE_OK;
    } catch (const std::exception& e) {
        setError(cur->pVtab, e.what());
        return SQLITE_ERROR;
    }
}

int xRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid)
{
    *rowid = static_cast<DbfCursor*>(cur)->recno;
    return SQLITE_OK;
}

int collateDates(void*, int na, const void* a, int nb, const void* b)
{
    return compareDateTexts(std::string_view(static_cast<const char*>(a), size_t(na)),
                            std::string_view(static_cast<const char*>(b), size_t(nb)));
}

sqlite3_module makeModule()
{
    sqlite3_module m {};
    m.iVersion = 1;
    m.xCreate = xConnect;
    m.xConnect = xConnect;
    m.xBestIndex = xBestIndex;
    m.xDisconnect = xDisconnect;
    m.xDestroy = xDisconnect;
    m.xOpen = xOpen;
    m.xClose = xClose;
    m.xFilter = xFilter;
    m.xNext = xNext;
    m.xEof = xEof;
    m.xColumn = xColumn;
    m.xRowid = xRowid;
    return m;
}

const sqlite3_module kModule = makeModule();

} // namespace

bool sameStructure(const TableSchema& a, const TableSchema& b)
{
    if (a.recordLength != b.recordLength || a.fields.size() != b.fields.size()) return false;
    for (size_t i = 0; i < a.fields.size(); ++i) {
        const FieldDesc& x = a.fields[i];
        const FieldDesc& y = b.fields[i];
        if (x.name != y.name || x.type != y.type || x.width != y.width || x.decimals != y.decimals || x.offset != y.offset)
            return false;
    }
    return true;
}

int compareDateTexts(std::string_view a, std::string_view b)
{
    // Class 0: empty; 1: a date, by yyyymmdd; 2: anything else, by bytes.
    auto classify = [](std::string_view s, char key[8]) {
        if (trimBoth(s).empty()) return 0;
        return dateKey(s, key) ? 1 : 2;
    };
    char ka[8], kb[8];
    const int ca = classify(a, ka), cb = classify(b, kb);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
    if (ca == 1) return std::memcmp(ka, kb, 8);
    const int r = a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void endReadScope(ModuleHost& host)
{
    host.scope = 0;
    for (sqlite3_vtab* base : std::exchange(host.holding, {})) {
        auto* vt = static_cast<DbfVtab*>(base);
        std::shared_ptr<Handles> h = std::move(vt->held);
        vt->heldScope = 0;
        // Unlocked, they become the table's idle files, checked again by the next statement;
        // files a cursor still reads stay locked with it until it closes.
        if (h && h.use_count() == 1 && !vt->idle && ::flock(h->file->fd(), LOCK_UN) == 0) vt->idle = std::move(h);
    }
}

void registerDbfModule(sqlite3* db, ModuleHost* host)
{
    sqlite3_create_module_v2(db, "korvan_dbf", &kModule, host, nullptr);
    sqlite3_create_collation_v2(db, "DATADMY", SQLITE_UTF8, nullptr, collateDates, nullptr);
}

} // namespace korvan::store::sql::detail
