// The IndexFile of a table over one CDX file: each tag's key and FOR expressions compiled for the
// table's records, kept exact on every record change; tag creation from a table.
#include <algorithm>
#include <cctype>

#include <sys/stat.h>

#include "store/cdx.h"
#include "store/error.h"
#include "store/expr.h"
#include "store/key_encoding.h"
#include "store/key_pass.h"
#include "store/path.h"
#include "store/table.h"

namespace korvan::store {

namespace {

// Pairs a tag with its compiled key and FOR expressions; when compilation fails, both expressions
// stay null and `error` holds the message, which `syncTags` turns into the index's warning.
struct TagState {
    CdxTag* tag = nullptr;
    std::unique_ptr<Expression> key;    // null when it did not compile
    std::unique_ptr<Expression> cond;   // null when the tag has no FOR condition
    std::string error;                  // why the tag cannot be kept, empty when it can
};

// Every public method takes the file's lock and then calls `syncTags`, so the compiled tag list
// matches the tag directory another process may have changed since the last call.
class CdxIndex : public IndexFile {
public:
    CdxIndex(std::unique_ptr<CdxFile> file, const TableSchema& schema) : file_(std::move(file)), schema_(schema)
    {
        CdxFile::ReadLock lock(*file_);
        syncTags();
    }

    const std::filesystem::path& path() const override { return file_->path(); }

    std::vector<TagInfo> tags() const override
    {
        CdxFile::ReadLock lock(*file_);
        syncTags();
        std::vector<TagInfo> out;
        for (const auto& t : tags_)
            out.push_back(t.tag->info());
        return out;
    }

    bool maintainable() const override
    {
        CdxFile::ReadLock lock(*file_);
        syncTags();
        return warning_.empty();
    }

    std::string warning() const override
    {
        CdxFile::ReadLock lock(*file_);
        syncTags();
        return warning_;
    }

    void setRecordScan(RecordScan scan) override { scan_ = std::move(scan); }

    // A null `before` or `after` means that image has no entry; the FOR condition is tested on
    // each image separately, so a record that stops meeting it loses its entry. Every tag is
    // updated under one write lock, and the lock commits only after all tags succeed.
    void recordChanged(uint32_t recno, const uint8_t* before, const uint8_t* after) override
    {
        CdxFile::WriteLock lock(*file_);
        syncTags();
        if (!warning_.empty())
            throw StoreError(warning_);
        std::string kb, ka;
        for (auto& t : tags_) {
            const int kl = t.tag->keyLength();
            kb.clear();
            ka.clear();
            // A null image or a false FOR condition leaves that side without a key.
            bool hasBefore = before && (!t.cond || t.cond->isTrue(before, recno));
            bool hasAfter = after && (!t.cond || t.cond->isTrue(after, recno));
            if (hasBefore)
                t.key->appendKey(before, recno, kl, kb);
            if (hasAfter)
                t.key->appendKey(after, recno, kl, ka);
            // An unchanged key needs no page writes, which is the common case for edits to fields
            // outside the expression.
            if (hasBefore && hasAfter && kb == ka)
                continue;
            // Erase comes before insert. For record 5 going from key "A" to "B" on a unique tag,
            // ("A",5) is removed and may pass "A" to another record, then ("B",5) is inserted.
            if (hasBefore)
                eraseKey(t, kb, recno);
            if (hasAfter)
                insertKey(t, ka, recno);
        }
        lock.commit();
    }

    // Tags that failed to compile are skipped rather than failing the check. An empty record
    // number from `firstRecnoOf` (0) means no entry holds the key.
    bool holdsKeysOf(uint32_t recno, const uint8_t* rec) override
    {
        CdxFile::ReadLock lock(*file_);
        syncTags();
        std::string k;
        for (auto& t : tags_) {
            if (!t.key || (t.cond && !t.cond->isTrue(rec, recno)))
                continue;
            k.clear();
            t.key->appendKey(rec, recno, t.tag->keyLength(), k);
            if (t.tag->info().unique) {
                // The key may rest with a lower record.
                uint32_t holder = t.tag->firstRecnoOf(k);
                // On a unique tag the record counts as held when its key is present under itself
                // or under a lower record, which is the entry `insertKey` keeps.
                if (holder == 0 || holder > recno)
                    return false;
            } else if (!t.tag->contains(k, recno)) {
                return false;
            }
        }
        return true;
    }

    void cleared() override
    {
        CdxFile::WriteLock lock(*file_);
        file_->clearTags();
        lock.commit();
    }

    void scanEqual(const std::string& tagName, const Value& key, bool prefix,
                   const std::function<bool(uint32_t recno)>& visit) override
    {
        CdxFile::ReadLock lock(*file_);
        scanTag(*findTag(tagName)->tag, key, prefix, visit);
    }

    // `visit` runs only after the read is over, so it never runs inside the unlocked pass. If a
    // 65th entry turns up, the unlocked pass reports itself incomplete and the scan is redone
    // under a read lock.
    std::optional<ProbeStatus> scanProbe(const std::string& tagName, const ProbeMaker& makeProbe,
                                         const std::function<bool(uint32_t recno)>& visit) override
    {
        // Most look-ups find a few entries in pages already in memory: when the file did not
        // change, without the lock (CdxFile::readUnlocked), the entries collected first and
        // visited once the read is complete (makeProbe may then be called twice).
        constexpr size_t kMostCollected = 64;
        std::optional<ProbeStatus> result;
        std::vector<uint32_t> found;
        const bool quick = file_->readUnlocked([&] {
            // Starts from an empty list each time the callback runs.
            found.clear();
            const TagState* state = lookUp(tagName);
            if (!state) {
                result.reset();
                // A missing tag or a probe status other than Ok counts as complete: the quick path
                // returns `result` (nullopt or that status) without visiting.
                return true;
            }
            KeyProbe probe;
            result = makeProbe(state->tag->info(), probe);
            if (*result != ProbeStatus::Ok)
                return true;
            bool complete = true;
            scanTag(*state->tag, probe.key, probe.prefix, [&](uint32_t r) {
                if (found.size() == kMostCollected) {
                    complete = false;
                    return false;
                }
                found.push_back(r);
                return true;
            });
            return complete;
        });
        if (quick) {
            for (uint32_t r : found)
                if (!visit(r))
                    break;
            return result;
        }
        CdxFile::ReadLock lock(*file_);
        const TagState* state = lookUp(tagName);
        if (!state)
            return std::nullopt;
        CdxTag& tag = *state->tag;
        KeyProbe probe;
        const ProbeStatus status = makeProbe(tag.info(), probe);
        if (status == ProbeStatus::Ok)
            scanTag(tag, probe.key, probe.prefix, visit);
        return status;
    }

    std::unique_ptr<IndexCursor> cursor(const std::string& tagName) override;

    // Holds one write lock across many `recordChanged` calls, until `endBatch`.
    void beginBatch() override
    {
        if (!batch_)
            batch_ = std::make_unique<CdxFile::WriteLock>(*file_);
    }

    void prepareBatch() override
    {
        if (batch_)
            file_->prepareCommit();
    }

    void endBatch(bool commit) override
    {
        if (!batch_)
            return;
        // `batch_` is emptied before the commit, so a later `beginBatch` starts fresh whether the
        // commit succeeds or throws; without `commit` the lock is dropped uncommitted.
        std::unique_ptr<CdxFile::WriteLock> batch = std::move(batch_);
        if (commit)
            batch->commit();
    }

private:
    friend class CdxIndexCursor;

    // The entries of `tag` whose key equals `key` (or begins with it), in tag order; under the
    // caller's read lock.
    void scanTag(CdxTag& tag, const Value& key, bool prefix, const std::function<bool(uint32_t recno)>& visit)
    {
        // Builds the search key. For a character tag with key length 10, "AB" becomes "AB" plus 8
        // spaces for an exact match, but stays "AB" as a prefix. With an empty prefix, every entry
        // matches. Other types are encoded to the full key length.
        const int kl = tag.keyLength();
        std::string probe;
        char type = tag.info().keyType;
        if (type == 'C') {
            if (key.kind != Value::Kind::Char)
                throw StoreError("Chave de tipo errado para a tag " + tag.name());
            probe = key.text.substr(0, size_t(kl));
            if (!prefix)
                probe.resize(size_t(kl), ' ');
        } else {
            appendKey(key, type, kl, probe);
        }
        CdxCursor c(tag);
        if (!c.seek(probe))
            return;
        // Entries matching the probe are contiguous in tag order, so the walk stops at the first
        // one that does not match.
        while (!c.eof() && c.key().compare(0, probe.size(), probe) == 0) {
            if (!visit(c.recno()))
                return;
            c.next();
        }
    }

    const TagState* findTag(const std::string& tagName) const
    {
        if (const TagState* t = lookUp(tagName))
            return t;
        throw StoreError("Tag " + tagName + " não existe no índice " + file_->displayName());
    }

    // The tag of that name (without regard to case), or null.
    const TagState* lookUp(const std::string& tagName) const
    {
        // The fast path compares the name exactly; the loop falls back to a case-insensitive
        // match. The bounds check guards against an index left stale after `tags_` was rebuilt
        // smaller.
        syncTags();
        // The tag of the last look-up first: seeks come in runs on one tag.
        if (lastFound_ < tags_.size() && tags_[lastFound_].tag->name() == tagName)
            return &tags_[lastFound_];
        for (size_t i = 0; i < tags_.size(); ++i)
            if (equalsNoCase(tags_[i].tag->name(), tagName)) {
                lastFound_ = i;
                return &tags_[i];
            }
        return nullptr;
    }

    // Compiles the expressions of tags not seen before (another process may add tags).
    void syncTags() const
    {
        // Runs only when the file's tag-list version has moved. States are matched to tags by
        // pointer, so compiled expressions and recorded errors carry over and failed tags are not
        // recompiled on each call.
        if (version_ == file_->tagListVersion())
            return;
        std::vector<TagState> next;
        std::string warning;
        for (CdxTag* tag : file_->tags()) {
            TagState s;
            s.tag = tag;
            for (auto& old : tags_)
                if (old.tag == tag) {
                    s = std::move(old);
                    break;
                }
            // A state carried over with a stored error is not retried until the tag itself is
            // replaced.
            if (!s.key && s.error.empty()) {
                try {
                    s.key = std::make_unique<Expression>(tag->info().keyExpr, schema_);
                    if (!tag->info().forExpr.empty()) {
                        s.cond = std::make_unique<Expression>(tag->info().forExpr, schema_);
                        if (s.cond->type() != 'L')
                            throw ExprError("Condição FOR não lógica: \"" + tag->info().forExpr + "\"");
                    }
                    char type = s.key->type();
                    int want = type == 'C' ? std::min(s.key->width(), kCdxMaxKeyLength) : type == 'L' ? 1 : 8;
                    // Numeric, date and logical keys must have exactly 8, 8 or 1 bytes in the
                    // header. Character keys are not checked here, because the stored length may
                    // be shorter than the expression's width.
                    if (type != 'C' && tag->keyLength() != want)
                        throw ExprError("Tamanho de chave " + std::to_string(tag->keyLength()) +
                                        " não combina com a expressão \"" + tag->info().keyExpr + "\"");
                    tag->setKeyType(type);
                } catch (const StoreError& e) {
                    s.key.reset();
                    s.cond.reset();
                    s.error = e.what();
                }
            }
            // Only the first failing tag is named in the warning. A read-only file also yields a
            // warning, which makes `maintainable` false and `recordChanged` throw.
            if (!s.error.empty() && warning.empty())
                warning = "Índice " + file_->displayName() + ", tag " + tag->name() + ": " + s.error +
                          ". A tabela " + schema_.tableName + " foi aberta somente para leitura.";
            next.push_back(std::move(s));
        }
        if (warning.empty() && !file_->writable())
            warning = "Índice " + file_->displayName() + " sem permissão de gravação. A tabela " +
                      schema_.tableName + " foi aberta somente para leitura.";
        tags_ = std::move(next);
        warning_ = warning;
        version_ = file_->tagListVersion();
    }

    // On a unique tag the lowest record number keeps the key. If record 7 holds it and record 3 is
    // inserted, (key,7) is erased and (key,3) inserted; inserting record 9 instead changes
    // nothing.
    void insertKey(TagState& t, const std::string& key, uint32_t recno)
    {
        if (t.tag->info().unique) {
            uint32_t holder = t.tag->firstRecnoOf(key);
            if (holder != 0) {
                if (holder < recno)
                    return;   // the key stays with the lower record
                t.tag->erase(key, holder);
            }
        }
        t.tag->insert(key, recno);
    }

    void eraseKey(TagState& t, const std::string& key, uint32_t recno)
    {
        // The replacement search runs only when an entry was actually removed from a unique tag
        // and a record scan was supplied.
        if (!t.tag->erase(key, recno) || !t.tag->info().unique || !scan_)
            return;
        // Another record with the same key takes the unique tag's entry: the lowest one.
        uint32_t best = 0;
        std::string k;
        const int kl = t.tag->keyLength();
        scan_([&](uint32_t r, const uint8_t* rec) {
            // Once a match is found, later records are skipped. The erased record itself is
            // excluded, since its stored image may still carry the old key.
            if (best != 0 || r == recno)
                return;
            if (t.cond && !t.cond->isTrue(rec, r))
                return;
            k.clear();
            t.key->appendKey(rec, r, kl, k);
            if (k == key)
                best = r;
        });
        if (best != 0)
            t.tag->insert(key, best);
    }

    std::unique_ptr<CdxFile> file_;
    std::unique_ptr<CdxFile::WriteLock> batch_;   // held between beginBatch and endBatch
    TableSchema schema_;
    RecordScan scan_;
    // These are mutable because the const accessors resynchronise the compiled tags.
    mutable std::vector<TagState> tags_;
    mutable std::string warning_;
    mutable uint64_t version_ = 0;
    mutable size_t lastFound_ = 0;
};

// A CdxCursor that takes the index's read lock for every move.
class CdxIndexCursor : public IndexCursor {
public:
    // Borrows the expressions owned by the index's `TagState` and copies the key length once. A
    // tag whose key failed to compile cannot be browsed, and its stored error is reported.
    CdxIndexCursor(CdxIndex& index, const TagState& state)
        : file_(*index.file_), key_(state.key.get()), cond_(state.cond.get()), cursor_(*state.tag),
          keyLength_(state.tag->keyLength())
    {
        if (!key_)
            throw StoreError(state.error.empty() ? "Tag " + state.tag->name() + " sem expressão de chave" : state.error);
    }

    bool first() override { return move(&CdxCursor::first); }
    bool last() override { return move(&CdxCursor::last); }
    bool next() override { return move(&CdxCursor::next); }
    bool prior() override { return move(&CdxCursor::prior); }
    bool eof() const override { return cursor_.eof(); }
    uint32_t recno() const override { return cursor_.recno(); }

    // Returns true only when this record's own entry exists and its FOR condition holds, leaving
    // the cursor on that entry. Otherwise the cursor rests wherever the walk stopped.
    bool seekRecord(const uint8_t* rec, uint32_t recno) override
    {
        CdxFile::ReadLock lock(file_);
        std::string key;
        key_->appendKey(rec, recno, keyLength_, key);
        if (!cursor_.seek(key))
            return false;
        // Equal keys follow one another; find this record's entry among them.
        while (!cursor_.eof() && cursor_.key() == key) {
            if (cursor_.recno() == recno)
                return !cond_ || cond_->isTrue(rec, recno);
            cursor_.next();
        }
        return false;
    }

private:
    // Calls the given `CdxCursor` move through a member pointer, with the read lock held for just
    // that move.
    bool move(bool (CdxCursor::*step)())
    {
        CdxFile::ReadLock lock(file_);
        return (cursor_.*step)();
    }

    CdxFile& file_;
    const Expression* key_;
    const Expression* cond_;
    CdxCursor cursor_;
    int keyLength_;
};

std::unique_ptr<IndexCursor> CdxIndex::cursor(const std::string& tagName)
{
    CdxFile::ReadLock lock(*file_);
    return std::make_unique<CdxIndexCursor>(*this, *findTag(tagName));
}

// Accepts 1 to 10 characters, beginning with a letter, followed by letters, digits or _:
// "CLI_NOME" passes, "2A" and "A-B" fail.
bool validTagName(const std::string& name)
{
    if (name.empty() || name.size() > 10 || !std::isalpha(uint8_t(name[0])))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; });
}

} // namespace

std::unique_ptr<IndexFile> openCdxIndex(const std::filesystem::path& path, const TableSchema& schema, bool shared)
{
    // Checked first, so a missing file is an error here rather than a newly created one.
    if (!std::filesystem::exists(path))
        throw StoreError("Arquivo de índice não encontrado: " + path.filename().string());
    return std::make_unique<CdxIndex>(CdxFile::open(path, shared), schema);
}

std::unique_ptr<IndexFile> openIndexFile(const std::filesystem::path& path, const TableSchema& schema, bool shared)
{
    return openCdxIndex(path, schema, shared);
}

void createIndexTag(Table& table, const std::filesystem::path& path, const std::string& tag,
                    const std::string& keyExpr, const TagOptions& options)
{
    // Names are stored upper-cased, which is why `lookUp` also matches case-insensitively.
    const std::string name = upperAscii(tag);
    if (!validTagName(name))
        throw StoreError("Nome de tag inválido: \"" + tag + "\" (até 10 letras, dígitos ou _, começando por letra)");
    const TableSchema& schema = table.schema();
    Expression key(keyExpr, schema);
    std::unique_ptr<Expression> cond;
    if (!options.forExpr.empty()) {
        cond = std::make_unique<Expression>(options.forExpr, schema);
        if (cond->type() != 'L')
            throw ExprError("Condição FOR não lógica: \"" + options.forExpr + "\"");
    }
    char type = key.type();
    // A logical key takes 1 byte, numeric and date keys 8, and a character key its full width. The
    // key is never cut here, so a character expression wider than the maximum is rejected.
    int kl = type == 'C' ? key.width() : type == 'L' ? 1 : 8;
    if (kl < 1 || kl > kCdxMaxKeyLength)
        throw StoreError("Chave da expressão \"" + keyExpr + "\" tem " + std::to_string(kl) +
                         " bytes; o índice aceita de 1 a " + std::to_string(kCdxMaxKeyLength));

    // The table's own compound index is its structural index: the header flag says so, which
    // moves every process to the structural lock offsets, so it needs the table alone.
    const bool structural = isStructuralIndexOf(table, path);
    // Creating the structural index needs exclusive access, unless the table is already flagged as
    // having one.
    if (structural && !table.exclusive() && !table.file().hasStructuralIndex())
        throw StoreError("O índice " + path.filename().string() + " da tabela " + table.name() +
                         " só pode ser criado com a tabela aberta em modo exclusivo");
    const bool shared = !table.exclusive();
    std::unique_ptr<CdxFile> file =
        std::filesystem::exists(path) ? CdxFile::open(path, shared) : CdxFile::create(path, shared);
    // Under the index's write lock: a writer elsewhere updates the new tag after we are done.
    CdxFile::WriteLock lock(*file);
    std::string keys;
    std::vector<uint32_t> recnos;
    // The keys are collected and sorted under the write lock, so no other writer changes the
    // table's keys between the collection and `buildTag`.
    collectKeys(table, key, cond.get(), kl, keys, recnos);
    sortKeyRun(keys, recnos, kl, options.unique);
    CdxFile::TagSpec tagSpec;
    tagSpec.name = name;
    tagSpec.keyExpr = keyExpr;
    tagSpec.forExpr = options.forExpr;
    tagSpec.unique = options.unique;
    tagSpec.descending = options.descending;
    tagSpec.keyType = type;
    tagSpec.keyLength = kl;
    file->buildTag(tagSpec, keys, recnos);
    lock.commit();
    // The table header flag and the table's index list change only after the tag is committed, so
    // a failed build leaves the table unflagged.
    if (structural) {
        if (!table.file().hasStructuralIndex())
            table.file().setStructuralIndex(true);
        table.addIndexFile(path);
    }
}

bool isStructuralIndexOf(const Table& table, const std::filesystem::path& path)
{
    const std::filesystem::path& dbf = table.path();
    // Same stem, compared case-insensitively, with a .cdx extension: for "dados/Cli.dbf",
    // "dados/CLI.CDX" qualifies and "dados/cli.idx" does not.
    if (!equalsNoCase(path.extension().string(), ".cdx") || !equalsNoCase(path.stem().string(), dbf.stem().string()))
        return false;
    // The `error_code` overload returns false instead of throwing when either directory cannot be
    // checked; "." stands for an empty parent path.
    std::error_code ec;
    const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    return std::filesystem::equivalent(dir, dbf.parent_path().empty() ? std::filesystem::path(".") : dbf.parent_path(), ec);
}

} // namespace korvan::store
