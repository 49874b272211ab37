/*
 * Implements Table, a record cursor over a DBF file (DbfFile) and its index files, which reads,
 * writes, locates and seeks records. Reads go through rec_, which points into a block cache, a
 * file mapping or the cur_ buffer; load() refills the cache, and moveFrom, go, first and last move
 * recno_. A write is append() or edit(), then the set* methods on cur_, then post() or cancel().
 * post() writes the record, then every index through changeIndexes, then (for an append) the
 * count, and undoes what it can when a step fails. openIndex opens and checks index files, and
 * when an index cannot be kept current the table becomes read-only, with the reason kept in
 * warnings_.
 */
#include "store/bytes.h"
#include "store/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "store/cdx_check.h"
#include "store/codepage.h"
#include "store/field_codec.h"
#include "store/error.h"
#include "store/path.h"
#include "store/write_scope.h"

namespace korvan::store {
namespace {

// Size of the buffer for record blocks; the constructor rounds it down to whole records, and never
// below one record.
constexpr size_t kBlockBytes = 64 * 1024;

// Number and date text from callers: blank counts as a value (the empty one) where a caller clears
// a field with it.
bool parseNumber(std::string_view text, double& out) { return parseNumberText(text, out) == Parsed::Ok; }
// parseNumber succeeds only on Parsed::Ok, so blank text is not a number. parseDate fails only on
// Parsed::Invalid, so blank text passes as a date.
bool parseDate(std::string_view text, Date& out) { return parseDateText(text, out) != Parsed::Invalid; }

// Upper case of Latin-1 letters in a Windows-1252 byte string.
std::string upperLatin(std::string s)
{
    // Bytes are compared unsigned. Letters a–z, and bytes 0xE0 to 0xFE other than 0xF7, move down
    // by 32: 'q' becomes 'Q' and 0xE7 becomes 0xC7. 0xFF and every other byte stay as they are.
    for (char& ch : s) {
        auto c = uint8_t(ch);
        if (c >= 'a' && c <= 'z') ch = char(c - 32);
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) ch = char(c - 32);
    }
    return s;
}

// Drops every space and upper-cases the rest, so a tag key written 'codigo + nome' equals the
// 'CODIGO+NOME' that locate builds from its field list.
std::string normaliseExpr(std::string_view e)
{
    std::string out;
    for (char c : e)
        if (c != ' ') out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The same kind of error with `more` said after it.
[[noreturn]] void rethrowSaying(const StoreError& e, const std::string& more)
{
    // The error keeps its kind as far as LockError or DamagedIndexError, tested in that order, so
    // callers that catch those still catch it. Any other StoreError subclass comes out as a plain
    // StoreError.
    const std::string what = std::string(e.what()) + " (" + more + ")";
    if (dynamic_cast<const LockError*>(&e)) throw LockError(what);
    if (dynamic_cast<const DamagedIndexError*>(&e)) throw DamagedIndexError(what);
    throw StoreError(what);
}

} // namespace

// A path that does not exist and has no extension is looked up again with '.dbf' added. The code
// page is Cp850 when opts.oem is set and Windows-1252 otherwise, and opts.codePage is passed
// alongside.
std::unique_ptr<Table> Table::open(const std::filesystem::path& path, const OpenOptions& opts)
{
    fs::path p = resolvePath(path.string());
    if (!fs::exists(p) && !p.has_extension()) p = findFile(p.parent_path(), p.filename().string() + ".dbf");
    auto file = std::make_unique<DbfFile>(p, opts.mode, opts.readOnly, opts.oem ? CodePage::Cp850 : CodePage::Win1252,
                                          opts.codePage);
    std::unique_ptr<Table> t(new Table(std::move(file), opts));
    // A structural index (same name, flagged in the header) always opens with its table.
    t->followStructuralFlag(true);
    // The caller's indexes open after the structural one, and each is verified; a file that is
    // already open is skipped by openIndex.
    for (const auto& ix : opts.indexFiles) t->addIndexFile(ix);
    // Runs only after every index is open, so the keys of records past the count come out of all
    // of them. It is skipped when the table is read-only, whether by the file's mode or because an
    // index was found unusable.
    if (!t->readOnly_) t->cutTailAtOpen();
    return t;
}

Table::Table(std::unique_ptr<DbfFile> file, const OpenOptions& opts)
    : file_(std::move(file)), readOnly_(file_->readOnly()), expectedTags_(opts.expectedTags)
{
    const size_t len = size_t(file_->schema().recordLength);
    cur_.assign(len, ' ');
    // Whole records only: with 300-byte records, 65536 / 300 = 218 records, so the buffer is 65400
    // bytes. A record longer than the block gives 0 there, and the buffer then holds one record.
    block_.resize(std::max(len, kBlockBytes / len * len));
    // Every reader looks at rec_. It starts on the blank cur_ and later points into the block
    // cache or the mapping.
    rec_ = cur_.data();
    (void)opts;
}

Table::~Table()
{
    // On a shared file, edit() keeps its record locked until post or cancel; a table destroyed in
    // between releases the lock here.
    if (lockedRecno_) file_->unlockRecord(lockedRecno_);
}

const std::filesystem::path& Table::path() const { return file_->path(); }
const TableSchema& Table::schema() const { return file_->schema(); }
bool Table::exclusive() const { return !file_->shared(); }
bool Table::readOnly() const { return readOnly_; }

void Table::addIndexFile(const std::filesystem::path& path) { openIndex(path, true); }

void Table::openIndex(const std::filesystem::path& path, bool verify)
{
    fs::path p = path;
    // A relative name without a backslash is taken from the table's own directory; a name with a
    // backslash is left to resolvePath.
    if (p.is_relative() && path.string().find('\\') == std::string::npos) p = file_->path().parent_path() / p;
    p = resolvePath(p.string());
    if (!fs::exists(p) && !p.has_extension()) p = findFile(p.parent_path(), p.filename().string() + ".cdx");
    std::error_code ec;
    // With the error_code form, fs::equivalent reports a missing file as not equal instead of
    // throwing.
    for (const auto& open : indexes_)
        if (fs::equivalent(open->path(), p, ec)) return;   // the structural index, named again
    auto ix = openIndexFile(p, schema(), file_->shared());
    // The index gets a way to walk this table's raw records (forEachRaw). The lambda captures
    // this, and the index lives in indexes_, so the two are destroyed together.
    ix->setRecordScan([this](const IndexFile::RecordVisitor& f) { forEachRaw(f); });
    // An index that cannot be maintained is still kept in indexes_, where seek and locate can read
    // it, but the table turns read-only and the index's warning is recorded.
    if (!ix->maintainable()) {
        readOnly_ = true;
        warnings_.push_back(ix->warning());
        indexes_.push_back(std::move(ix));
        return;
    }
    // Every tag the caller expects for this file must be present; otherwise the table becomes
    // read-only in the same way, with a warning naming what is missing.
    if (const std::string missing = missingTags(*ix); !missing.empty()) {
        readOnly_ = true;
        warnings_.push_back("Índice " + p.filename().string() + " sem " + missing + ". A tabela " + name() +
                            " foi aberta somente para leitura; recrie o índice.");
        indexes_.push_back(std::move(ix));
        return;
    }
    // The check runs only when verify is set, which is at open. followStructuralFlag(false),
    // called from post, remove and recall, skips it.
    const std::string trouble = verify ? recentKeysTrouble(*ix) : std::string();
    if (!trouble.empty()) {
        const std::string what = "Índice " + p.filename().string() + " desatualizado ou danificado (" + trouble + ")";
        bool repaired = false;
        // A rebuild needs the table exclusive and the file writable. A shared table keeps the
        // damaged index and goes read-only.
        if (exclusive() && !file_->readOnly()) {
            // The table is ours alone: rebuild the index from it.
            try {
                // The old index object is dropped before reindexFile rewrites its file. If the
                // rebuild or the reopen throws, ix stays empty.
                ix.reset();
                reindexFile(*this, p);
                ix = openIndexFile(p, schema(), false);
                ix->setRecordScan([this](const IndexFile::RecordVisitor& f) { forEachRaw(f); });
                // The rebuilt file counts as repaired only if it is maintainable and its recent
                // keys now pass the check.
                repaired = ix->maintainable() && recentKeysTrouble(*ix).empty();
            } catch (const StoreError&) {
                repaired = false;
            }
        }
        if (repaired) {
            warnings_.push_back(what + ": reconstruído.");
        } else {
            readOnly_ = true;
            warnings_.push_back(what + ". A tabela " + name() +
                                " foi aberta somente para leitura; reconstrua o índice com a tabela em uso exclusivo.");
        }
    }
    // ix is empty only when the rebuild path failed after the reset; every other path adds the
    // index, usable or not.
    if (ix) indexes_.push_back(std::move(ix));
}

std::string Table::missingTags(IndexFile& ix) const
{
    // expectedTags_ pairs a file name with tag names. An entry applies when its name, stripped of
    // any extension, equals this index's stem ignoring case. Example: if CLIENTE.CDX is expected
    // to hold codigo and nome, an index holding only CODIGO gives "a tag NOME".
    const std::string stem = ix.path().stem().string();
    std::vector<std::string> missing;
    for (const auto& [file, tags] : expectedTags_) {
        const std::string want = fs::path(file).extension().empty() ? file : fs::path(file).stem().string();
        if (!equalsNoCase(want, stem)) continue;
        const std::vector<TagInfo> have = ix.tags();
        for (const std::string& t : tags)
            if (std::none_of(have.begin(), have.end(), [&](const TagInfo& h) { return equalsNoCase(h.name, t); }))
                missing.push_back(upperAscii(t));
    }
    // Empty text means nothing is missing. Otherwise the text is phrased to fit inside the warning
    // that openIndex builds.
    if (missing.empty()) return {};
    std::string out = missing.size() == 1 ? "a tag " : "as tags ";
    for (size_t i = 0; i < missing.size(); ++i) out += (i ? ", " : "") + missing[i];
    return out;
}

void Table::reopenIndexFile(const std::filesystem::path& path)
{
    std::error_code ec;
    // Every open index on the same file as path is replaced with a fresh object; the others are
    // left alone.
    for (auto& ix : indexes_) {
        if (!fs::equivalent(ix->path(), path, ec)) continue;
        const bool ordered = !order_.empty();
        if (ordered) orderCursor_.reset();   // it reads the file being replaced
        const fs::path p = ix->path();
        ix = openIndexFile(p, schema(), file_->shared());
        ix->setRecordScan([this](const IndexFile::RecordVisitor& f) { forEachRaw(f); });
        if (ordered) {
            // The active order is set again on the new object: the tag name is saved, order_ is
            // cleared, and setOrder is called with the saved name.
            const std::string tag = order_;
            order_.clear();
            setOrder(tag);
        }
    }
}

std::string Table::recentKeysTrouble(IndexFile& ix)
{
    // Only the last four records are checked: with n = 10 the loop visits 10, 9, 8 and 7, with n =
    // 2 it visits 2 and 1, and with n = 0 it visits none.
    constexpr uint32_t kRecent = 4;
    const size_t len = size_t(schema().recordLength);
    std::vector<uint8_t> rec(len);
    try {
        // Under the header lock no append is half done; a record still locked is being written.
        file_->lockHeader(true);
        // Releases the header lock on every way out, including the early return and exceptions.
        struct Unlock {
            DbfFile& f;
            ~Unlock() { f.unlockHeader(); }
        } unlock{*file_};
        const uint32_t n = file_->refreshCount();
        for (uint32_t r = n; r > 0 && n - r < kRecent; --r) {
            // A record that another process has locked may sit between its write and its keys, so
            // it is skipped rather than reported.
            if (file_->recordLockedElsewhere(r)) continue;
            // The first record that cannot be read, or whose keys the index lacks, is named in the
            // returned text, and openIndex treats that text as trouble.
            if (file_->readRecords(r, 1, rec.data()) != 1 || !ix.holdsKeysOf(r, rec.data()))
                return "faltam as chaves do registro " + std::to_string(r);
        }
    } catch (const LockError&) {
        throw;   // another program holds the table past the lock wait: not a damaged index
    } catch (const StoreError& e) {
        // Any other store error raised while checking becomes the trouble text itself; an empty
        // result means the index passed.
        return e.what();
    }
    return {};
}

void Table::closeIndexFiles()
{
    // Every index goes, the structural one included. readOnly_ returns to the file's own mode, and
    // the warnings go with the indexes that caused them.
    indexes_.clear();
    readOnly_ = file_->readOnly();
    warnings_.clear();
}

void Table::refresh()
{
    // Setting blockCount_ to 0 empties the block cache, so the next load reads from the file.
    blockCount_ = 0;
    file_->refreshCount();
    // cur_ is reloaded only in browse state, because during an edit or insert it holds the
    // caller's unposted values. A record that is now past the count is left as it was.
    if (state_ == State::Browse && recno_ && recno_ <= file_->recordCount()) {
        file_->readRecords(recno_, 1, cur_.data());
        rec_ = cur_.data();
    }
}

uint32_t Table::recordCount()
{
    // Only this object can change an exclusive table's count, so only a shared table rereads the
    // header.
    if (file_->shared()) file_->refreshCount();
    return file_->recordCount();
}

bool Table::load(uint32_t recno)
{
    // The cache is the window [blockFirst_, blockFirst_ + blockCount_), and a record inside it
    // costs no I/O.
    if (recno < blockFirst_ || recno >= blockFirst_ + blockCount_) {
        uint32_t n = 0;
        // With a mapping, the window is the whole mapped file starting at record 1.
        if (const uint8_t* m = file_->mappedRecords(recno, n)) {
            blockBase_ = m;
            blockFirst_ = 1;
            blockCount_ = n;
        } else {
            // Otherwise a block is read starting at recno: with 300-byte records (218 per block),
            // load(1000) reads records 1000 to 1217.
            const uint32_t per = uint32_t(block_.size() / cur_.size());
            blockBase_ = block_.data();
            blockFirst_ = recno;
            blockCount_ = file_->readRecords(recno, per, block_.data());
            // Reading no record means recno is past the end of the file.
            if (blockCount_ == 0) return false;
        }
    }
    // rec_ now points into the cache, not into cur_, so a write must first copy the record with
    // own().
    rec_ = blockBase_ + size_t(recno - blockFirst_) * cur_.size();
    return true;
}

bool Table::visible() const
{
    // Byte 0 of a record is its deletion flag, '*' when deleted. The filter is called with the
    // cursor already on the record.
    if (!showDeleted_ && rec_[0] == '*') return false;
    if (filtered() && !filter_(*this)) return false;
    return true;
}

bool Table::isDeleted() const { return recno_ != 0 && rec_[0] == '*'; }

// Moves to the first visible record from `start` in direction `step`. On failure the cursor stays
// where it was and the matching end flag is set.
bool Table::moveFrom(uint32_t start, int step)
{
    if (state_ != State::Browse) post();
    // Saved so that a search that finds nothing can put the cursor back.
    const uint32_t savedRecno = recno_;
    uint32_t r = start;
    bool refreshed = false;
    for (;;) {
        if (r == 0 || r > file_->recordCount()) {
            // When a forward walk passes the count of a shared table, the count is read once more.
            // If another process has appended since, the loop retries the same r instead of
            // stopping.
            if (step > 0 && r != 0 && file_->shared() && !refreshed) {
                refreshed = true;
                const uint32_t before = file_->recordCount();
                if (file_->refreshCount() > before) continue;
            }
            break;
        }
        if (!load(r)) break;
        if (visible()) {
            recno_ = r;
            bof_ = eof_ = false;
            return true;
        }
        r = step > 0 ? r + 1 : r - 1;
    }
    // Nothing found: restore the record we stood on.
    recno_ = savedRecno;
    // If the saved record can no longer be read, or there was none, the cursor is left on no
    // record with a blank buffer.
    if (recno_ && !load(recno_)) recno_ = 0;
    if (!recno_) { std::fill(cur_.begin(), cur_.end(), ' '); rec_ = cur_.data(); }
    if (step > 0) eof_ = true;
    else bof_ = true;
    return false;
}

bool Table::first()
{
    if (state_ != State::Browse) post();
    // With an active order the index cursor picks the record. bof_ is set even on success, so
    // bof() stays true on the first record until next() moves.
    if (orderCursor_) {
        const bool ok = orderedMove(orderCursor_->first(), true);
        bof_ = true;
        if (!ok) eof_ = true;
        return ok;
    }
    // The cache is dropped and the count reread so that records written by others are seen.
    // Setting recno_ to 0 makes moveFrom leave no current record when the table is empty.
    blockCount_ = 0;
    file_->refreshCount();
    recno_ = 0;
    bool ok = moveFrom(1, +1);
    bof_ = true;
    if (!ok) eof_ = true;
    return ok;
}

bool Table::last()
{
    if (state_ != State::Browse) post();
    if (orderCursor_) {
        const bool ok = orderedMove(orderCursor_->last(), false);
        eof_ = true;
        if (!ok) bof_ = true;
        return ok;
    }
    blockCount_ = 0;
    file_->refreshCount();
    recno_ = 0;
    // Mirrors first(): the walk starts at the count and goes backwards, and eof_ is set even on
    // success.
    bool ok = moveFrom(file_->recordCount(), -1);
    eof_ = true;
    if (!ok) bof_ = true;
    return ok;
}

bool Table::next()
{
    if (recno_ == 0) { eof_ = true; return false; }
    // Moving forward clears bof_ before the step; a failed step sets eof_ inside moveFrom or
    // orderedStep.
    bof_ = false;
    if (orderCursor_) return orderedStep(true);
    return moveFrom(recno_ + 1, +1);
}

bool Table::prior()
{
    if (recno_ == 0) { bof_ = true; return false; }
    eof_ = false;
    if (orderCursor_) return orderedStep(false);
    return moveFrom(recno_ - 1, -1);
}

bool Table::go(uint32_t recno)
{
    if (state_ != State::Browse) post();
    // Record 0 is never valid. A number past the known count rereads the count (only then, by
    // short-circuit), so records appended elsewhere can be reached.
    if (recno == 0 || (recno > file_->recordCount() && recno > file_->refreshCount())) return false;
    uint32_t n = 0;
    if (const uint8_t* m = file_->mappedRecords(recno, n)) {
        // In place, as browsing reads: the mapping shows every process's writes.
        blockBase_ = m;
        blockFirst_ = 1;
        blockCount_ = n;
        rec_ = m + size_t(recno - 1) * cur_.size();
    } else {
        // Without a mapping, the record is read alone into cur_ and the block cache is dropped, so
        // later loads start from a fresh block.
        blockCount_ = 0;
        if (file_->readRecords(recno, 1, cur_.data()) != 1) return false;
        rec_ = cur_.data();
    }
    recno_ = recno;
    bof_ = eof_ = false;
    return true;
}

void Table::forEachRaw(const std::function<void(uint32_t, const uint8_t*)>& f)
{
    // Uses its own buffer rather than block_ or cur_, so an index walking the records leaves the
    // cursor, the cache and any pending edit untouched. Deleted records are passed too, and the
    // walk ends early at a read that returns nothing.
    const uint32_t count = file_->refreshCount();
    const size_t len = cur_.size();
    std::vector<uint8_t> buf(block_.size());
    const uint32_t per = uint32_t(buf.size() / len);
    for (uint32_t r = 1; r <= count;) {
        const uint32_t n = file_->readRecords(r, per, buf.data());
        if (n == 0) break;
        for (uint32_t k = 0; k < n; ++k) f(r + k, buf.data() + size_t(k) * len);
        r += n;
    }
}

void Table::requireWritable(const char* what) const
{
    if (!readOnly_) return;
    std::string msg = std::string("Não é possível ") + what + " na tabela " + name() + ": aberta somente para leitura";
    for (const auto& w : warnings_) msg += " (" + w + ")";
    throw StoreError(msg);
}

void Table::append()
{
    requireWritable("incluir registros");
    if (state_ != State::Browse) post();
    // The shown record is copied into cur_, so before_ keeps it and cancel() can bring it back.
    own();
    before_ = cur_;
    std::fill(cur_.begin(), cur_.end(), ' ');
    // New records start blank. The binary types I, B, Y and T start as zero bytes, except a B
    // field of width 10 when isVisualFoxPro() is false, which stays blank. Nothing reaches the
    // file until post().
    for (const auto& f : schema().fields)
        if (std::strchr("IBYT", f.type) && !(f.type == 'B' && !schema().isVisualFoxPro() && f.width == 10))
            std::fill(cur_.begin() + f.offset, cur_.begin() + f.offset + f.width, 0);
    state_ = State::Insert;
}

void Table::edit()
{
    if (state_ != State::Browse) return;
    requireWritable("alterar registros");
    if (recno_ == 0) throw StoreError("Tabela " + name() + " sem registro atual para alterar");
    // If another user holds the record, lockRecord fails and nothing changes.
    if (!file_->lockRecord(recno_))
        throw LockError("Registro " + std::to_string(recno_) + " da tabela " + name() + " bloqueado por outro usuário");
    // Only a shared file has a lock to release later; on an exclusive file lockedRecno_ stays 0.
    lockedRecno_ = file_->shared() ? recno_ : 0;
    blockCount_ = 0;
    // The record is reread under its lock, so the edit starts from what is on disk now rather than
    // from a cached copy.
    file_->readRecords(recno_, 1, cur_.data());
    rec_ = cur_.data();
    before_ = cur_;
    state_ = State::Edit;
}

void Table::post()
{
    if (state_ == State::Browse) return;
    // beforePost_ runs first and may still change cur_ or throw; if it throws, nothing is written
    // and the state stays as it was.
    if (beforePost_) beforePost_(*this);
    blockCount_ = 0;
    if (state_ == State::Insert) {
        // r is the number the new record will get, or 0 when the header lock was not obtained
        // within lockWait_. The lock on record r is released at the end along with the header.
        const uint32_t r = file_->lockAppend(lockWait_);
        if (r == 0)
            throw LockError("A tabela " + name() + " está bloqueada por outro usuário; o registro não foi incluído. "
                            "Tente novamente em instantes.");
        // All or nothing: the record past the count, its keys in every index, then the count (the
        // commit point). When anything fails nothing is counted; a write scope counts at its commit.
        bool written = false, indexed = false;
        try {
            // Another engine may have opened the structural index meanwhile (the flag came with the lock).
            followStructuralFlag(false);
            // Checked again, because opening the structural index just now can make the table
            // read-only.
            requireWritable("incluir registros");
            // Bytes left past the count by an interrupted append are removed, along with their
            // keys, before this record takes their place.
            if (!scope_) cutTail();
            // The record must land exactly at r; any other number means the count moved while the
            // lock was held.
            if (file_->writeAppended(cur_.data()) != r)
                throw StoreError("Contagem de registros da tabela " + name() + " mudou durante a inclusão");
            written = true;
            changeIndexes(r, nullptr, cur_.data());
            indexed = true;
            if (!scope_) file_->commitCount();
        } catch (const StoreError& e) {
            // A StoreError is rethrown as the same kind with a note that no record was added; any
            // other exception is rethrown unchanged after the same cleanup.
            abandonAppend(r, written, indexed);
            rethrowSaying(e, "nenhum registro foi incluído na tabela " + name());
        } catch (...) {
            abandonAppend(r, written, indexed);
            throw;
        }
        if (!scope_) file_->unlockHeader();   // a write scope holds it to its end
        state_ = State::Browse;
        recno_ = r;
        bof_ = eof_ = false;
        file_->unlockRecord(r);
        return;
    }
    try {
        followStructuralFlag(false);
        requireWritable("alterar registros");
        try {
            // Edit path: the record is written before its keys, and changeIndexes applies the
            // index changes to all indexes or to none.
            file_->writeRecord(recno_, cur_.data());
            changeIndexes(recno_, before_.data(), cur_.data());
        } catch (const StoreError& e) {
            // The indexes are as they were: so is the record, unless it is part of a write scope,
            // which puts back everything when it ends.
            if (scope_) scope_->spoil();
            else restoreRecord(recno_, before_.data());
            rethrowSaying(e, "a alteração do registro " + std::to_string(recno_) + " da tabela " + name() +
                                 " não foi gravada");
        }
    } catch (...) {
        // On any failure, requireWritable's included, the lock is released and the table returns
        // to browse state. Outside a write scope, cur_ goes back to the values from before the
        // edit, so the caller's changes are dropped.
        if (lockedRecno_) file_->unlockRecord(lockedRecno_);
        lockedRecno_ = 0;
        if (!scope_) {
            cur_ = before_;
            rec_ = cur_.data();
        }
        state_ = State::Browse;
        throw;
    }
    if (lockedRecno_) file_->unlockRecord(lockedRecno_);
    lockedRecno_ = 0;
    state_ = State::Browse;
}

void Table::abandonAppend(uint32_t recno, bool written, bool indexed) noexcept
{
    if (scope_ && written) scope_->spoil();   // a write scope drops its records when it is undone
    if (written && !scope_) {
        try {
            // If the record was written but not indexed and the table is still writable, the
            // record holds no keys and is simply dropped. Once readOnly_ is set, an index may have
            // been left half restored, so the keys are taken out as well.
            if (!indexed && !readOnly_) {
                file_->dropAppended();   // no index holds its keys
            } else {
                // Some index holds its keys (the count failed, or an undo did): out with them,
                // then the record. What fails here stays past the count for the next append.
                file_->forgetAppended();
                cutTail();
            }
        } catch (...) {
        }
    }
    // Outside a write scope, the header lock from lockAppend is released here; a scope keeps it
    // until the scope ends. The record lock is always released.
    if (!scope_) file_->unlockHeader();
    file_->unlockRecord(recno);
}

void Table::changeIndexes(uint32_t recno, const uint8_t* before, const uint8_t* after)
{
    if (scope_) {
        // The scope's batches are spoiled by a failure and undone whole.
        scope_->changing(recno, before);
        for (auto& ix : indexes_) ix->recordChanged(recno, before, after);
        return;
    }
    // A single index commits its own change, so no batch is needed.
    if (indexes_.size() == 1) {
        indexes_.front()->recordChanged(recno, before, after);   // one commit: all or none
        return;
    }
    // Several files: every change made and every commit prepared (what needs room on the disk)
    // before any file commits; the commits then only write in place.
    try {
        // Phase one opens a batch in each file, puts the change into each, and prepares each
        // commit. A failure at this stage abandons every batch and leaves every file unchanged.
        for (auto& ix : indexes_) ix->beginBatch();
        for (auto& ix : indexes_) ix->recordChanged(recno, before, after);
        for (auto& ix : indexes_) ix->prepareBatch();
    } catch (...) {
        for (auto& ix : indexes_) {
            try {
                ix->endBatch(false);
            } catch (...) {
            }
        }
        throw;
    }
    // Phase two commits the files in order. Example with three files where the second commit
    // fails: the third drops its batch, the second is unchanged, and the first gets the reverse
    // change (after back to before).
    for (size_t i = 0; i < indexes_.size(); ++i) {
        try {
            indexes_[i]->endBatch(true);
        } catch (const StoreError&) {
            // A write in place failed (not a full disk): that file is as it was; the later ones
            // drop their changes, the earlier ones are put back.
            for (size_t j = i + 1; j < indexes_.size(); ++j) {
                try {
                    indexes_[j]->endBatch(false);
                } catch (...) {
                }
            }
            for (size_t j = i; j-- > 0;) {
                try {
                    indexes_[j]->recordChanged(recno, after, before);
                } catch (const StoreError& e2) {
                    // A file that cannot be put back no longer matches the record, so the table
                    // turns read-only with a warning to rebuild that index.
                    readOnly_ = true;
                    warnings_.push_back("Índice " + indexes_[j]->path().filename().string() +
                                        " não atualizado para o registro " + std::to_string(recno) + " (" + e2.what() +
                                        "); reconstrua o índice.");
                }
            }
            throw;
        }
    }
}

void Table::restoreRecord(uint32_t recno, const uint8_t* rec) noexcept
{
    if (readOnly_) return;   // an index could not be put back: it matches the record as written
    try {
        // The method is noexcept, so errors are caught here; a failed write turns the table
        // read-only and records a warning.
        file_->writeRecord(recno, rec);
    } catch (const StoreError& e) {
        readOnly_ = true;
        warnings_.push_back("Registro " + std::to_string(recno) + " da tabela " + name() +
                            " gravado sem as suas chaves no índice (" + e.what() + "); reconstrua o índice.");
    }
}

void Table::cutTailAtOpen()
{
    // Bytes past the count are also what an append of another process looks like half way: they
    // count only once the header lock is ours and the count read again.
    if (file_->tail().bytes == 0) return;
    // Takes the header lock and rereads the count under it, so the tail is measured against the
    // latest count.
    file_->lockHeader();
    struct Unlock {
        DbfFile& f;
        ~Unlock() { f.unlockHeader(); }
    } unlock{*file_};
    file_->refreshCount();
    try {
        // If the tail cannot be cut, the table still opens and only a warning is added.
        cutTail();
    } catch (const StoreError& e) {
        warnings_.push_back(std::string("Registro incompleto após o fim da tabela ") + name() + " não removido (" +
                            e.what() + ")");
    }
}

void Table::cutTail()
{
    DbfFile::Tail tail = file_->tail();
    if (tail.bytes == 0) return;
    // A writer killed before its count may have committed the keys of its record: out with them.
    const size_t len = size_t(schema().recordLength);
    // Records in the tail are numbered on from the count: with a count of 100 and two records in
    // the tail, the keys of 101 and 102 are removed from every index.
    const uint32_t first = file_->recordCount() + 1;
    for (size_t i = 0; i * len < tail.records.size(); ++i)
        for (auto& ix : indexes_) ix->recordChanged(first + uint32_t(i), tail.records.data() + i * len, nullptr);
    // The bytes themselves go only after their keys are out.
    file_->cutTail();
}

void Table::cancel()
{
    if (state_ == State::Browse) return;
    // For an insert, before_ is the record shown before append(); for an edit, it is the record as
    // read under its lock. Either way it becomes the current record again, and nothing was
    // written.
    cur_ = before_;
    rec_ = cur_.data();
    if (lockedRecno_) file_->unlockRecord(lockedRecno_);
    lockedRecno_ = 0;
    state_ = State::Browse;
}

void Table::own()
{
    // rec_ may point into block_ or the mapping. Copying the record into cur_ makes later writes
    // change only this object's own buffer.
    if (rec_ != cur_.data()) std::memcpy(cur_.data(), rec_, cur_.size());
    rec_ = cur_.data();
}

void Table::followStructuralFlag(bool verify)
{
    // Nothing to do unless the table's header marks a structural index.
    if (!file_->hasStructuralIndex()) return;
    const fs::path& p = file_->path();
    // The structural index is the file in the table's directory with the table's stem and '.cdx'.
    // If it is already open or missing, nothing is done.
    fs::path cdx = findFile(p.parent_path(), p.stem().string() + ".cdx");
    std::error_code ec;
    for (const auto& open : indexes_)
        if (fs::equivalent(open->path(), cdx, ec)) return;
    if (!fs::exists(cdx)) return;
    // verify is true at open. It is false from post, remove and recall, which only pick up an
    // index whose flag has appeared since.
    try {
        openIndex(cdx, verify);
    } catch (const StoreError& e) {
        // A structural index that cannot be read leaves the table readable, never writable.
        readOnly_ = true;
        warnings_.push_back(e.what());
    }
}

// The current record written with its deletion flag `flag` ('*' deleted, ' ' live), the record
// lock held by the caller; the indexes follow, and when they cannot, the record is put back (or,
// inside a write scope, the scope is spoiled and undoes it at its end).
void Table::writeDeletionFlag(char flag)
{
    // A copy of the record from before the flag changes, used for the index change and for putting
    // the record back.
    std::vector<uint8_t> before = cur_;
    cur_[0] = uint8_t(flag);
    file_->writeRecord(recno_, cur_.data());
    try {
        changeIndexes(recno_, before.data(), cur_.data());
    } catch (const StoreError&) {
        if (scope_) scope_->spoil();
        else restoreRecord(recno_, before.data());
        cur_ = before;
        throw;
    }
}

void Table::remove()
{
    // A record that was never posted is just dropped; nothing reaches the file.
    if (state_ == State::Insert) { cancel(); return; }
    if (state_ == State::Edit) cancel();
    requireWritable("excluir registros");
    if (recno_ == 0) throw StoreError("Tabela " + name() + " sem registro atual para excluir");
    if (!file_->lockRecord(recno_))
        throw LockError("Registro " + std::to_string(recno_) + " da tabela " + name() + " bloqueado por outro usuário");
    try {
        followStructuralFlag(false);
        requireWritable("excluir registros");
        // As in edit(), the record is reread under its lock, so the flag is set on its latest
        // values.
        blockCount_ = 0;
        file_->readRecords(recno_, 1, cur_.data());
        rec_ = cur_.data();
        writeDeletionFlag('*');
    } catch (...) {
        file_->unlockRecord(recno_);
        throw;
    }
    file_->unlockRecord(recno_);
    // When deleted records are hidden, the cursor moves off the deleted one: to the next visible
    // record; failing that, back to the previous one with eof_ set; failing that, to no record
    // with both flags set.
    if (!showDeleted_ && !next()) {
        eof_ = false;
        if (!prior()) { recno_ = 0; std::fill(cur_.begin(), cur_.end(), ' '); rec_ = cur_.data(); bof_ = eof_ = true; }
        else eof_ = true;
    }
}

void Table::recall()
{
    if (state_ != State::Browse) post();
    requireWritable("recuperar registros");
    // Nothing to do without a current record or when the record is not deleted.
    if (recno_ == 0 || rec_[0] != '*') return;
    own();
    if (!file_->lockRecord(recno_))
        throw LockError("Registro " + std::to_string(recno_) + " da tabela " + name() + " bloqueado por outro usuário");
    try {
        followStructuralFlag(false);
        requireWritable("recuperar registros");
        blockCount_ = 0;
        writeDeletionFlag(' ');
    } catch (...) {
        file_->unlockRecord(recno_);
        throw;
    }
    file_->unlockRecord(recno_);
}

void Table::zap()
{
    requireWritable("esvaziar");
    if (state_ != State::Browse) cancel();
    // The file is emptied and each index is told to clear itself; any pending append or edit was
    // cancelled first.
    file_->truncate();
    for (auto& ix : indexes_) ix->cleared();
    blockCount_ = 0;
    recno_ = 0;
    std::fill(cur_.begin(), cur_.end(), ' ');
    rec_ = cur_.data();
    bof_ = eof_ = true;
}

void Table::appendRecord(const std::vector<std::string>& values)
{
    append();
    try {
        // Values go to fields by position. Extra values are ignored, and fields without a value
        // keep the defaults set by append().
        const size_t n = std::min(values.size(), schema().fields.size());
        for (size_t i = 0; i < n; ++i) setString(int(i), values[i]);
        post();
    } catch (...) {
        // On any failure, whether in a conversion or in post, the new record is dropped and the
        // table is back in browse state.
        cancel();
        throw;
    }
}

int Table::fieldIndex(std::string_view name) const
{
    int i = schema().indexOf(name);
    if (i < 0) throw StoreError("Campo " + std::string(name) + " não encontrado na tabela " + this->name());
    return i;
}

// ---- reading -------------------------------------------------------------------------------

bool Table::rawText(int i, std::string& out) const
{
    // Works only on C fields: the stored bytes, right-trimmed and still in the table's code page,
    // are appended to out. For any other type it returns false and out is untouched.
    const FieldDesc& f = field(i);
    if (f.type != 'C') return false;
    std::string_view s(reinterpret_cast<const char*>(rec_) + f.offset, size_t(f.width));
    s = trimRight(s);
    out.append(s);
    return true;
}

void Table::text(int i, std::string& out) const
{
    const FieldDesc& f = field(i);
    // Unlike rawText, this replaces out and gives UTF-8; non-C fields take the form asString gives
    // them.
    if (f.type != 'C') {
        out = asString(i);
        return;
    }
    assignUtf8(trimRight(std::string_view(reinterpret_cast<const char*>(rec_) + f.offset, size_t(f.width))),
               schema().codePage, out);
}

FieldValue Table::fieldValue(int i) const { return decodeField(schema(), i, rec_); }

std::string Table::asString(int i) const
{
    const FieldDesc& f = field(i);
    if (f.type == 'C')   // the common case, straight from the record
        return toUtf8(trimRight(std::string_view(reinterpret_cast<const char*>(rec_) + f.offset, size_t(f.width))),
                      schema().codePage);
    const FieldValue v = fieldValue(i);
    switch (v.kind) {
    case FieldValue::Kind::Null:
        return {};
    case FieldValue::Kind::Text:
        return toUtf8(v.text, schema().codePage);
    case FieldValue::Kind::Integer:
    case FieldValue::Kind::Real:
        // N and F fields give the digits as stored, trimmed, so '  12.50' stays '12.50' and keeps
        // its decimals.
        if (f.type == 'N' || f.type == 'F')
            return std::string(trimBoth(std::string_view(reinterpret_cast<const char*>(rec_) + f.offset, size_t(f.width))));
        if (f.type == 'I') return std::to_string(v.integer);
        {
            // The other numeric types (Y, B) are printed with four decimals for Y and the field's
            // decimals otherwise: a Y field holding 12.5 gives '12.5000'.
            char b[64];
            std::snprintf(b, sizeof b, "%.*f", f.type == 'Y' ? 4 : f.decimals, v.real);
            return b;
        }
    case FieldValue::Kind::Date:
        return dateText(v.julian);
    case FieldValue::Kind::DateTime:
        return dateTimeText(v.julian, v.millis);
    case FieldValue::Kind::Logical:
        return v.logical ? "T" : "F";
    case FieldValue::Kind::Memo:
        // A memo value is a block number; the text is read from the memo file and converted.
        return toUtf8(file_->readMemo(uint32_t(v.integer)), schema().codePage);
    }
    return {};
}

double Table::asFloat(int i) const
{
    const FieldDesc& f = field(i);
    if (f.type == 'N' || f.type == 'F') {   // the common case, straight from the record
        FieldValue n;
        const std::string_view raw(reinterpret_cast<const char*>(rec_) + f.offset, size_t(f.width));
        return decodeStoredNumber(raw, n) == Parsed::Ok ? n.number() : 0;   // blank or unreadable: 0
    }
    const FieldValue v = fieldValue(i);
    switch (v.kind) {
    case FieldValue::Kind::Integer: case FieldValue::Kind::Real:
        return v.number();
    case FieldValue::Kind::Null:
        if (f.type != 'C') return 0;   // blank or unreadable (see isNull)
        [[fallthrough]];
    case FieldValue::Kind::Text: {
        double d = 0;
        const std::string s = asString(i);
        // Blank text leaves d at 0; only text that is not a number throws.
        if (parseNumberText(s, d) == Parsed::Invalid)
            throw StoreError("Valor '" + s + "' do campo " + f.name + " da tabela " + name() + " não é um número");
        return d;
    }
    default:
        throw StoreError("Campo " + f.name + " da tabela " + name() + " não é numérico");
    }
}

int64_t Table::asInteger(int i) const
{
    const FieldValue v = fieldValue(i);
    if (v.kind == FieldValue::Kind::Integer) return v.integer;
    // A Y field holds an 8-byte integer scaled by 10000, and the division truncates toward zero: a
    // stored 125000 (12.5) gives 12, where rounding would give 13.
    if (field(i).type == 'Y' && v.kind == FieldValue::Kind::Real) {
        int64_t x;
        std::memcpy(&x, rec_ + field(i).offset, 8);
        return x / 10000;
    }
    if (field(i).type == 'C') {
        std::string decimal;
        double d = 0;
        const std::string s = asString(i);
        // Whole decimal text in a C field is read exactly with from_chars, so values beyond double
        // precision keep every digit. Text with a point falls through to rounding.
        if (parseNumberText(s, d, &decimal) == Parsed::Ok && decimal.find('.') == std::string::npos) {
            int64_t n = 0;
            auto [end, ec] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), n);
            if (ec == std::errc() && end == decimal.data() + decimal.size()) return n;
        }
    }
    // Every other case is rounded half away from zero: '12.5' in a C field gives 13.
    return std::llround(asFloat(i));
}

Date Table::asDate(int i) const
{
    const FieldDesc& f = field(i);
    const FieldValue v = fieldValue(i);
    if (v.kind == FieldValue::Kind::Date || v.kind == FieldValue::Kind::DateTime) {
        Date d;
        civilFromJulian(v.julian, d.year, d.month, d.day);
        return d;
    }
    // A date field that did not decode as a date is blank or unreadable, and reads as the empty
    // date.
    if (f.type == 'D' || f.type == 'T') return {};
    Date d;
    // Other types are read through their text, and blank text is accepted.
    if (parseDateText(asString(i), d) == Parsed::Invalid)
        throw StoreError("Valor '" + asString(i) + "' do campo " + f.name + " da tabela " + name() + " não é uma data");
    return d;
}

bool Table::asBool(int i) const
{
    const FieldValue v = fieldValue(i);
    // An L field is true only when it decodes as logical true; blank and unreadable values give
    // false.
    if (field(i).type == 'L') return v.kind == FieldValue::Kind::Logical && v.logical;
    std::string s = asString(i);
    // Other types compare their text exactly, case included: 'T', 'S', '1' and 'Y' are true, but
    // 't' is not.
    return s == "T" || s == "S" || s == "1" || s == "Y";
}

bool Table::isBlank(int i) const
{
    const FieldValue v = fieldValue(i);
    switch (v.kind) {
    case FieldValue::Kind::Null: return !v.unreadable;
    case FieldValue::Kind::Text: return v.text.empty();
    // An unreadable null is not blank. A memo is blank when it points to no block (number 0), and
    // values of any other kind never are.
    case FieldValue::Kind::Memo: return v.integer == 0;
    default: return false;
    }
}

bool Table::isNull(int i) const { return fieldValue(i).isNull(); }

Value Table::value(int i) const
{
    const FieldDesc& f = field(i);
    const FieldValue v = fieldValue(i);
    switch (f.type) {
    case 'C':
        return Value::chars(std::string(reinterpret_cast<const char*>(rec_) + f.offset, size_t(f.width)));
    case 'D': case 'T':
        return Value::date(v.kind == FieldValue::Kind::Null ? 0 : v.julian);
    case 'L':
        return Value::boolean(v.kind == FieldValue::Kind::Logical && v.logical);
    case 'N': case 'F': case 'I': case 'Y': case 'B':
        // A numeric type that decodes as a memo reference is returned as its text instead.
        if (v.kind != FieldValue::Kind::Memo) return Value::num(v.number());
        [[fallthrough]];
    default:
        return Value::chars(asString(i));
    }
}

// ---- writing -------------------------------------------------------------------------------

void Table::requireEditing(int i) const
{
    if (state_ == State::Browse)
        throw StoreError("Tabela " + name() + " não está em modo de edição (campo " + field(i).name + ")");
}

void Table::writeText(int i, std::string_view bytes)
{
    const FieldDesc& f = field(i);
    uint8_t* p = cur_.data() + f.offset;
    // bytes are already in the table's code page. Longer text is cut at the width, and shorter
    // text is padded with spaces.
    const size_t n = std::min(bytes.size(), size_t(f.width));
    std::memcpy(p, bytes.data(), n);
    std::memset(p + n, ' ', size_t(f.width) - n);
}

void Table::writeNumber(int i, std::string_view decimal)
{
    const FieldDesc& f = field(i);
    std::string text;
    // fixedNumberText fits the decimal into the width with the field's decimals. N(5,2) cannot
    // hold 1234.5, which needs '1234.50', seven characters.
    if (!fixedNumberText(decimal, f.width, f.decimals, text)) {
        std::string shown;
        // Only for the message: the value is rendered at width 64 so it can be shown.
        fixedNumberText(decimal, 64, f.decimals, shown);
        throw StoreError("O valor " + std::string(trimBoth(shown)) + " não cabe no campo " + f.name + " (N" + std::to_string(f.width) +
                         "," + std::to_string(f.decimals) + ") da tabela " + name());
    }
    std::memcpy(cur_.data() + f.offset, text.data(), size_t(f.width));
}

void Table::setString(int i, std::string_view v)
{
    requireEditing(i);
    const FieldDesc& f = field(i);
    switch (f.type) {
    case 'C':
        writeText(i, fromUtf8(v, schema().codePage));
        return;
    case 'N': case 'F': case 'I': case 'Y': case 'B': {
        double d;
        std::string decimal;
        switch (parseNumberText(v, d, &decimal)) {
        // Blank text clears the field instead of failing.
        case Parsed::Blank: clear(i); return;
        case Parsed::Invalid:
            throw StoreError("Valor '" + std::string(v) + "' inválido para o campo numérico " + f.name + " da tabela " + name());
        case Parsed::Ok: break;
        }
        if (f.type == 'N' || f.type == 'F') writeNumber(i, decimal);
        else if (f.type == 'I' && decimal.find('.') == std::string::npos) setInteger(i, std::strtoll(decimal.c_str(), nullptr, 10));
        else setFloat(i, d);
        return;
    }
    case 'D': case 'T': {
        Date d;
        if (!parseDate(v, d))
            throw StoreError("Data '" + std::string(v) + "' inválida para o campo " + f.name + " da tabela " + name());
        setDate(i, d);
        return;
    }
    case 'L': {
        // The text is trimmed and upper-cased. T, S, Y, 1, TRUE and .T. mean true; any other
        // non-blank text, 'N' and 'X' alike, means false.
        std::string u = upperAscii(trimBoth(v));
        if (u.empty()) { clear(i); return; }
        setBool(i, u == "T" || u == "S" || u == "Y" || u == "1" || u == "TRUE" || u == ".T.");
        return;
    }
    default:
        throw StoreError("Campo " + f.name + " da tabela " + name() + " não pode ser gravado como texto");
    }
}

void Table::setFloat(int i, double v)
{
    requireEditing(i);
    const FieldDesc& f = field(i);
    uint8_t* p = cur_.data() + f.offset;
    switch (f.type) {
    case 'N': case 'F':
        // N and F use the shortest decimal form, which then passes writeNumber's width check.
        if (!std::isfinite(v)) throw StoreError("Valor inválido para o campo " + f.name + " da tabela " + name());
        writeNumber(i, shortestDecimal(v));
        return;
    case 'I':
        // The bound keeps llround within int64; setInteger then applies the 32-bit range of I.
        if (!std::isfinite(v) || std::fabs(v) > 9.2e18) throw StoreError("Valor inválido para o campo " + f.name + " da tabela " + name());
        setInteger(i, std::llround(v));
        return;
    case 'Y': {
        // Y is stored as an 8-byte count of ten-thousandths: 12.5 is stored as 125000.
        int64_t x = std::llround(v * 10000.0);
        std::memcpy(p, &x, 8);
        return;
    }
    case 'B':
        // A B field takes an 8-byte double only when isVisualFoxPro() is true or its width is 8;
        // any other B field throws below.
        if (schema().isVisualFoxPro() || f.width == 8) { std::memcpy(p, &v, 8); return; }
        break;
    case 'C': {
        char b[64];
        // C fields get up to ten significant digits: 1234567.891 stays '1234567.891', and 1.0/3
        // becomes '0.3333333333'.
        std::snprintf(b, sizeof b, "%.10g", v);
        writeText(i, b);
        return;
    }
    default: break;
    }
    throw StoreError("Campo " + f.name + " da tabela " + name() + " não é numérico");
}

void Table::setInteger(int i, int64_t v)
{
    requireEditing(i);
    const FieldDesc& f = field(i);
    if (f.type == 'I') {
        if (v < INT32_MIN || v > INT32_MAX)
            throw StoreError("O valor " + std::to_string(v) + " não cabe no campo " + f.name + " da tabela " + name());
        int32_t x = int32_t(v);
        std::memcpy(cur_.data() + f.offset, &x, 4);
        return;
    }
    if (f.type == 'C') { writeText(i, std::to_string(v)); return; }
    // N, F and C fields get the integer as exact decimal text; other types go through setFloat as
    // a double.
    if (f.type == 'N' || f.type == 'F') { writeNumber(i, std::to_string(v)); return; }
    setFloat(i, double(v));
}

void Table::setDate(int i, const Date& d)
{
    requireEditing(i);
    const FieldDesc& f = field(i);
    if (!d.isNull() && !validDate(d.year, d.month, d.day))
        throw StoreError("Data inválida para o campo " + f.name + " da tabela " + name());
    uint8_t* p = cur_.data() + f.offset;
    if (f.type == 'D') {
        // D stores the date as 'yyyymmdd' text, and the empty date as eight spaces.
        if (d.isNull()) { std::memset(p, ' ', 8); return; }
        char b[16];
        std::snprintf(b, sizeof b, "%04d%02d%02d", d.year, d.month, d.day);
        std::memcpy(p, b, 8);
        return;
    }
    if (f.type == 'T') {
        // T stores the Julian day in the first four bytes and a zero time in the last four; the
        // empty date is all zeros.
        int32_t jd = d.isNull() ? 0 : julianDay(d.year, d.month, d.day);
        std::memcpy(p, &jd, 4);
        std::memset(p + 4, 0, 4);
        return;
    }
    if (f.type == 'C') {
        char b[16];
        // C stores 'dd/mm/yyyy'. The empty date writes empty text, which writeText pads with
        // spaces.
        if (d.isNull()) b[0] = 0;
        else std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day, d.month, d.year);
        writeText(i, b);
        return;
    }
    throw StoreError("Campo " + f.name + " da tabela " + name() + " não é uma data");
}

void Table::setBool(int i, bool v)
{
    requireEditing(i);
    const FieldDesc& f = field(i);
    // A non-logical field takes the text 'T' or 'F' under setString's rules for its type.
    if (f.type != 'L') { setString(i, v ? "T" : "F"); return; }
    cur_[size_t(f.offset)] = v ? 'T' : 'F';
}

void Table::clear(int i)
{
    requireEditing(i);
    const FieldDesc& f = field(i);
    // Binary types are cleared with zero bytes: I, Y and T always, and B when isVisualFoxPro() is
    // true or its width is 8. Every other type is cleared with spaces.
    uint8_t fill = std::strchr("IYT", f.type) || (f.type == 'B' && (schema().isVisualFoxPro() || f.width == 8)) ? 0 : ' ';
    std::memset(cur_.data() + f.offset, fill, size_t(f.width));
}

// ---- locate, filters, seek ---------------------------------------------------------------

namespace {

// One condition of a locate, compared on the raw record for speed.
struct FieldMatch {
    int index;
    const FieldDesc* f;
    std::string bytes;     // C: expected bytes in the code page (exact: padded to the width)
    std::string text;      // other types: expected text
    double number = 0;
    bool numeric = false;
};

} // namespace

bool Table::locate(std::string_view fields, const std::vector<std::string>& values, LocateOption opt)
{
    std::vector<std::string> names;
    // The field list is split on ';', each name is trimmed, and empty pieces are skipped: 'codigo;
    // nome' gives two names.
    for (size_t start = 0;;) {
        size_t end = fields.find(';', start);
        std::string n(trimBoth(fields.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
        if (!n.empty()) names.push_back(n);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (names.empty() || names.size() != values.size())
        throw StoreError("Localizar na tabela " + name() + ": número de campos e valores diferente");
    const bool partial = opt == LocateOption::CaseInsensitivePartial;
    const CodePage cp = schema().codePage;

    std::vector<FieldMatch> conds;
    for (size_t k = 0; k < names.size(); ++k) {
        FieldMatch m {fieldIndex(names[k]), nullptr, {}, {}, 0, false};
        m.f = &field(m.index);
        if (m.f->type == 'C') {
            // A partial match compares upper case in Windows-1252, whatever the table's code page
            // (upperLatin knows that layout); an exact one compares the stored bytes, and a value
            // longer than the field equals no record (as an index look-up finds, key_probe.h).
            std::string b = partial ? upperLatin(fromUtf8(values[k], CodePage::Win1252))
                                    : fromUtf8(std::string(trimRight(values[k])), cp);
            if (!partial && b.size() > size_t(m.f->width)) {
                if (state_ != State::Browse) post();
                eof_ = true;
                return false;
            }
            // A partial value is cut at the field's width. An exact value is padded with spaces,
            // so the whole field is compared byte for byte.
            if (b.size() > size_t(m.f->width)) b.resize(size_t(m.f->width));
            if (!partial) b.resize(size_t(m.f->width), ' ');
            m.bytes = std::move(b);
        } else if (!partial && (m.f->type == 'N' || m.f->type == 'F' || m.f->type == 'I' || m.f->type == 'Y') &&
                   parseNumber(values[k], m.number)) {
            m.numeric = true;
        } else {
            // Other types compare text. A partial match uses the upper-cased value as a prefix; an
            // exact match compares the right-trimmed value with asString.
            m.text = partial ? upperLatin(fromUtf8(values[k], CodePage::Win1252)) : std::string(trimRight(values[k]));
        }
        conds.push_back(std::move(m));
    }

    auto matches = [&]() {
        for (const auto& m : conds) {
            const char* p = reinterpret_cast<const char*>(rec_) + m.f->offset;
            if (m.f->type == 'C') {
                if (!partial) {
                    if (std::memcmp(p, m.bytes.data(), m.bytes.size()) != 0) return false;
                } else {
                    if (m.bytes.empty()) continue;
                    std::string field(p, m.bytes.size());
                    // An empty partial value matches every record. In a Cp850 table the field
                    // bytes are first converted to Windows-1252, the layout upperLatin expects.
                    if (cp == CodePage::Cp850) field = fromUtf8(toUtf8(field, cp), CodePage::Win1252);
                    if (upperLatin(field) != m.bytes) return false;
                }
            } else if (m.numeric) {
                if (std::fabs(asFloat(m.index) - m.number) > 1e-9) return false;
            } else {
                std::string s = asString(m.index);
                if (partial) {
                    s = upperLatin(fromUtf8(s, CodePage::Win1252));
                    if (s.compare(0, m.text.size(), m.text) != 0) return false;
                } else if (s != m.text) {
                    return false;
                }
            }
        }
        return true;
    };

    if (state_ != State::Browse) post();

    // An index whose key is exactly these fields joined with '+' finds the candidates.
    if (!partial) {
        // Only an exact search can use an index. The wanted key is the field names upper-cased and
        // joined with '+': 'codigo;nome' gives 'CODIGO+NOME'.
        std::string wanted;
        bool allChar = true;
        std::vector<int> widths;
        std::vector<ProbeValue> probeValues;
        for (size_t k = 0; k < names.size(); ++k) {
            wanted += (k ? "+" : "") + upperAscii(names[k]);
            allChar = allChar && conds[k].f->type == 'C';
            widths.push_back(conds[k].f->width);
            probeValues.push_back(ProbeValue::ofText(values[k]));
        }
        for (auto& ix : indexes_) {
            for (const TagInfo& tag : ix->tags()) {
                // A tag qualifies when it has no FOR condition, its key expression equals the
                // wanted one after normaliseExpr, and its key is character exactly when every
                // field is C.
                if (!tag.forExpr.empty() || normaliseExpr(tag.keyExpr) != wanted) continue;
                if ((tag.keyType == 'C') != allChar) continue;
                KeyProbe probe;
                // fieldProbe builds the key from the values; if it cannot for this tag, the next
                // tag is tried.
                if (fieldProbe(tag.keyType, widths, probeValues, cp, probe) != ProbeStatus::Ok) continue;
                bool found = false;
                // Every record whose key equals the probe is checked in full, so index hits that
                // fail a condition are passed over. Returning false ends the scan at the first
                // match.
                ix->scanEqual(tag.name, probe.key, probe.prefix, [&](uint32_t r) {
                    if (!go(r) || !visible() || !matches()) return true;
                    found = true;
                    return false;
                });
                // The first usable tag decides the result: no match there means no match, and the
                // table is not scanned.
                if (!found) {
                    eof_ = true;
                    return false;
                }
                return true;
            }
        }
    }

    // Without a usable tag, every visible record is tried starting from first(), in the active
    // order if there is one.
    for (bool ok = first(); ok; ok = next())
        if (matches()) return true;
    return false;
}

Table::Predicate Table::fieldEquals(std::string fieldName, std::string value)
{
    // The value is right-trimmed once, and asString trims C fields too, so 'ABC  ' matches a
    // stored 'ABC'. The comparison is case-sensitive.
    std::string want(trimRight(value));
    return [fieldName = std::move(fieldName), want = std::move(want)](const Table& t) {
        return t.asString(fieldName) == want;
    };
}

Table::Predicate Table::fieldStartsWithAny(std::string fieldName, std::vector<std::string> prefixes)
{
    return [fieldName = std::move(fieldName), prefixes = std::move(prefixes)](const Table& t) {
        const std::string s = t.asString(fieldName);
        // An empty prefix matches every record; an empty list matches none.
        for (const auto& p : prefixes)
            if (s.compare(0, p.size(), p) == 0) return true;
        return false;
    };
}

bool Table::seek(const std::string& tagName, const std::string& key, bool prefix)
{
    if (state_ != State::Browse) post();
    const CodePage cp = schema().codePage;
    // Each open index file is asked for the tag in turn. scanProbe returns no status when a file
    // lacks the tag, and the next file is tried.
    for (auto& ix : indexes_) {
        bool found = false;
        char keyType = 'C';
        const std::optional<ProbeStatus> status = ix->scanProbe(
            tagName,
            [&](const TagInfo& tag, KeyProbe& probe) {
                keyType = tag.keyType;
                // The probe is built from the key text for the tag's key type and length; prefix
                // asks for keys that start with that text.
                return keyTextProbe(tag.keyType, tag.keyLength, key, prefix, cp, probe);
            },
            [&](uint32_t r) {
                if (!go(r) || !visible()) return true;
                found = true;
                return false;
            });
        if (!status) continue;
        // Unusable means the text cannot become a date or numeric key for that tag.
        if (*status == ProbeStatus::Unusable)
            throw StoreError((keyType == 'D' ? "Chave de data inválida: " : "Chave numérica inválida: ") + key);
        if (!found) eof_ = true;
        return found;
    }
    throw StoreError("Tag " + tagName + " não encontrada nos índices da tabela " + name());
}

} // namespace korvan::store
