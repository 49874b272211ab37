// Table: opening with its index files, the cursor, and writes (append, edit, post, delete).
#include "store/bytes.h"
#include "store/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "store/cdx_check.h"
#include "store/codepage.h"
#include "store/field_codec.h"
#include "store/index_plan.h"
#include "store/error.h"
#include "store/path.h"
#include "store/write_scope.h"

namespace korvan::store {
namespace {

// The same kind of error with `more` said after it.
[[noreturn]] void rethrowSaying(const StoreError& e, const std::string& more)
{
    const std::string what = std::string(e.what()) + " (" + more + ")";
    if (dynamic_cast<const LockError*>(&e)) throw LockError(what);
    if (dynamic_cast<const DamagedIndexError*>(&e)) throw DamagedIndexError(what);
    throw StoreError(what);
}

} // namespace

std::unique_ptr<Table> Table::open(const std::filesystem::path& path, const OpenOptions& opts)
{
    fs::path p = resolvePath(path.string());
    if (!fs::exists(p) && !p.has_extension()) p = findFile(p.parent_path(), p.filename().string() + ".dbf");
    auto file = std::make_unique<DbfFile>(p, opts.mode, opts.readOnly, opts.oem ? CodePage::Cp850 : CodePage::Win1252,
                                          opts.codePage);
    std::unique_ptr<Table> t(new Table(std::move(file), opts));
    // A structural index (same name, flagged in the header) always opens with its table.
    t->followStructuralFlag(true);
    for (const auto& ix : opts.indexFiles) t->addIndexFile(ix);
    if (!t->readOnly_) t->cutTailAtOpen();
    return t;
}

Table::Table(std::unique_ptr<DbfFile> file, const OpenOptions& opts)
    : file_(std::move(file)), readOnly_(file_->readOnly()), expectedTags_(opts.expectedTags), blocks_(*file_)
{
    const size_t len = size_t(file_->schema().recordLength);
    cur_.assign(len, ' ');
    rec_ = cur_.data();
    (void)opts;
}

Table::~Table()
{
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
    if (p.is_relative() && path.string().find('\\') == std::string::npos) p = file_->path().parent_path() / p;
    p = resolvePath(p.string());
    if (!fs::exists(p) && !p.has_extension()) p = findFile(p.parent_path(), p.filename().string() + ".cdx");
    std::error_code ec;
    for (const auto& open : indexes_)
        if (fs::equivalent(open->path(), p, ec)) return;   // the structural index, named again
    auto ix = openIndexFile(p, schema(), file_->shared());
    ix->setRecordScan([this](const IndexFile::RecordVisitor& f) { forEachRaw(f); });
    if (!ix->maintainable()) {
        readOnly_ = true;
        warnings_.push_back(ix->warning());
        indexes_.push_back(std::move(ix));
        return;
    }
    if (const std::string missing = missingTags(*ix); !missing.empty()) {
        readOnly_ = true;
        warnings_.push_back("Índice " + p.filename().string() + " sem " + missing + ". A tabela " + name() +
                            " foi aberta somente para leitura; recrie o índice.");
        indexes_.push_back(std::move(ix));
        return;
    }
    const std::string trouble = verify ? recentKeysTrouble(*ix) : std::string();
    if (!trouble.empty()) {
        const std::string what = "Índice " + p.filename().string() + " desatualizado ou danificado (" + trouble + ")";
        bool repaired = false;
        if (exclusive() && !file_->readOnly()) {
            // The table is ours alone: rebuild the index from it.
            try {
                ix.reset();
                reindexFile(*this, p);
                ix = openIndexFile(p, schema(), false);
                ix->setRecordScan([this](const IndexFile::RecordVisitor& f) { forEachRaw(f); });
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
    if (ix) indexes_.push_back(std::move(ix));
}

std::string Table::missingTags(IndexFile& ix) const
{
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
    if (missing.empty()) return {};
    std::string out = missing.size() == 1 ? "a tag " : "as tags ";
    for (size_t i = 0; i < missing.size(); ++i) out += (i ? ", " : "") + missing[i];
    return out;
}

void Table::reopenIndexFile(const std::filesystem::path& path)
{
    std::error_code ec;
    for (auto& ix : indexes_) {
        if (!fs::equivalent(ix->path(), path, ec)) continue;
        const bool ordered = !order_.empty();
        if (ordered) orderCursor_.reset();   // it reads the file being replaced
        const fs::path p = ix->path();
        ix = openIndexFile(p, schema(), file_->shared());
        ix->setRecordScan([this](const IndexFile::RecordVisitor& f) { forEachRaw(f); });
        if (ordered) {
            const std::string tag = order_;
            order_.clear();
            setOrder(tag);
        }
    }
}

std::string Table::recentKeysTrouble(IndexFile& ix)
{
    constexpr uint32_t kRecent = 4;
    const size_t len = size_t(schema().recordLength);
    std::vector<uint8_t> rec(len);
    try {
        // Under the header lock no append is half done; a record still locked is being written.
        file_->lockHeader(true);
        struct Unlock {
            DbfFile& f;
            ~Unlock() { f.unlockHeader(); }
        } unlock{*file_};
        const uint32_t n = file_->refreshCount();
        for (uint32_t r = n; r > 0 && n - r < kRecent; --r) {
            if (file_->recordLockedElsewhere(r)) continue;
            if (file_->readRecords(r, 1, rec.data()) != 1 || !ix.holdsKeysOf(r, rec.data()))
                return "faltam as chaves do registro " + std::to_string(r);
        }
    } catch (const LockError&) {
        throw;   // another program holds the table past the lock wait: not a damaged index
    } catch (const StoreError& e) {
        return e.what();
    }
    return {};
}

void Table::closeIndexFiles()
{
    indexes_.clear();
    readOnly_ = file_->readOnly();
    warnings_.clear();
}

void Table::refresh()
{
    blocks_.drop();
    file_->refreshCount();
    if (state_ == State::Browse && recno_ && recno_ <= file_->recordCount()) {
        file_->readRecords(recno_, 1, cur_.data());
        rec_ = cur_.data();
    }
}

uint32_t Table::recordCount()
{
    if (file_->shared()) file_->refreshCount();
    return file_->recordCount();
}

bool Table::load(uint32_t recno)
{
    const uint8_t* r = blocks_.record(recno);
    if (!r) return false;
    rec_ = r;
    return true;
}

bool Table::visible() const
{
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
    const uint32_t savedRecno = recno_;
    uint32_t r = start;
    bool refreshed = false;
    for (;;) {
        if (r == 0 || r > file_->recordCount()) {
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
    if (recno_ && !load(recno_)) recno_ = 0;
    if (!recno_) { std::fill(cur_.begin(), cur_.end(), ' '); rec_ = cur_.data(); }
    if (step > 0) eof_ = true;
    else bof_ = true;
    return false;
}

bool Table::first()
{
    if (state_ != State::Browse) post();
    if (orderCursor_) {
        const bool ok = orderedMove(orderCursor_->first(), true);
        bof_ = true;
        if (!ok) eof_ = true;
        return ok;
    }
    blocks_.drop();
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
    blocks_.drop();
    file_->refreshCount();
    recno_ = 0;
    bool ok = moveFrom(file_->recordCount(), -1);
    eof_ = true;
    if (!ok) bof_ = true;
    return ok;
}

bool Table::next()
{
    if (state_ != State::Browse) post();   // an append on no current record stands on it now
    if (recno_ == 0) { eof_ = true; return false; }
    bof_ = false;
    if (orderCursor_) return orderedStep(true);
    return moveFrom(recno_ + 1, +1);
}

bool Table::prior()
{
    if (state_ != State::Browse) post();
    if (recno_ == 0) { bof_ = true; return false; }
    eof_ = false;
    if (orderCursor_) return orderedStep(false);
    return moveFrom(recno_ - 1, -1);
}

bool Table::go(uint32_t recno)
{
    if (state_ != State::Browse) post();
    if (recno == 0 || (recno > file_->recordCount() && recno > file_->refreshCount())) return false;
    if (const uint8_t* m = blocks_.mapped(recno)) {
        // In place, as browsing reads: the mapping shows every process's writes.
        rec_ = m;
    } else {
        blocks_.drop();
        if (file_->readRecords(recno, 1, cur_.data()) != 1) return false;
        rec_ = cur_.data();
    }
    recno_ = recno;
    bof_ = eof_ = false;
    return true;
}

void Table::forEachRaw(const std::function<void(uint32_t, const uint8_t*)>& f)
{
    const uint32_t count = file_->refreshCount();
    // A copy of its own: the cursor's record may point into the mapping.
    RecordBlocks blocks(*file_, RecordBlocks::Source::Copy);
    for (uint32_t r = 1; r <= count; ++r) {
        const uint8_t* rec = blocks.record(r);
        if (!rec) break;
        f(r, rec);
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
    own();
    before_ = cur_;
    std::fill(cur_.begin(), cur_.end(), ' ');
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
    if (!file_->lockRecord(recno_))
        throw LockError("Registro " + std::to_string(recno_) + " da tabela " + name() + " bloqueado por outro usuário");
    lockedRecno_ = file_->shared() ? recno_ : 0;
    blocks_.drop();
    file_->readRecords(recno_, 1, cur_.data());
    rec_ = cur_.data();
    before_ = cur_;
    state_ = State::Edit;
}

void Table::post()
{
    if (state_ == State::Browse) return;
    if (beforePost_) beforePost_(*this);
    blocks_.drop();
    if (state_ == State::Insert) {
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
            requireWritable("incluir registros");
            if (!scope_) cutTail();
            if (file_->writeAppended(cur_.data()) != r)
                throw StoreError("Contagem de registros da tabela " + name() + " mudou durante a inclusão");
            written = true;
            changeIndexes(r, nullptr, cur_.data());
            indexed = true;
            if (!scope_) file_->commitCount();
        } catch (const StoreError& e) {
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
    if (indexes_.size() == 1) {
        indexes_.front()->recordChanged(recno, before, after);   // one commit: all or none
        return;
    }
    // Several files: every change made and every commit prepared (what needs room on the disk)
    // before any file commits; the commits then only write in place.
    try {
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
    file_->lockHeader();
    struct Unlock {
        DbfFile& f;
        ~Unlock() { f.unlockHeader(); }
    } unlock{*file_};
    file_->refreshCount();
    try {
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
    const uint32_t first = file_->recordCount() + 1;
    for (size_t i = 0; i * len < tail.records.size(); ++i)
        for (auto& ix : indexes_) ix->recordChanged(first + uint32_t(i), tail.records.data() + i * len, nullptr);
    file_->cutTail();
}

void Table::cancel()
{
    if (state_ == State::Browse) return;
    cur_ = before_;
    rec_ = cur_.data();
    if (lockedRecno_) file_->unlockRecord(lockedRecno_);
    lockedRecno_ = 0;
    state_ = State::Browse;
}

void Table::own()
{
    if (rec_ != cur_.data()) std::memcpy(cur_.data(), rec_, cur_.size());
    rec_ = cur_.data();
}

void Table::followStructuralFlag(bool verify)
{
    if (!file_->hasStructuralIndex()) return;
    const fs::path& p = file_->path();
    fs::path cdx = findFile(p.parent_path(), p.stem().string() + ".cdx");
    std::error_code ec;
    for (const auto& open : indexes_)
        if (fs::equivalent(open->path(), cdx, ec)) return;
    if (!fs::exists(cdx)) return;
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
    if (state_ == State::Insert) { cancel(); return; }
    if (state_ == State::Edit) cancel();
    requireWritable("excluir registros");
    if (recno_ == 0) throw StoreError("Tabela " + name() + " sem registro atual para excluir");
    if (!file_->lockRecord(recno_))
        throw LockError("Registro " + std::to_string(recno_) + " da tabela " + name() + " bloqueado por outro usuário");
    try {
        followStructuralFlag(false);
        requireWritable("excluir registros");
        blocks_.drop();
        file_->readRecords(recno_, 1, cur_.data());
        rec_ = cur_.data();
        writeDeletionFlag('*');
    } catch (...) {
        file_->unlockRecord(recno_);
        throw;
    }
    file_->unlockRecord(recno_);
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
    if (recno_ == 0 || rec_[0] != '*') return;
    own();
    if (!file_->lockRecord(recno_))
        throw LockError("Registro " + std::to_string(recno_) + " da tabela " + name() + " bloqueado por outro usuário");
    try {
        followStructuralFlag(false);
        requireWritable("recuperar registros");
        blocks_.drop();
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
    file_->truncate();
    for (auto& ix : indexes_) ix->cleared();
    blocks_.drop();
    recno_ = 0;
    std::fill(cur_.begin(), cur_.end(), ' ');
    rec_ = cur_.data();
    bof_ = eof_ = true;
}

void Table::appendRecord(const std::vector<std::string>& values)
{
    append();
    try {
        const size_t n = std::min(values.size(), schema().fields.size());
        for (size_t i = 0; i < n; ++i) setString(int(i), values[i]);
        post();
    } catch (...) {
        cancel();
        throw;
    }
}

} // namespace korvan::store
