#include "store/write_scope.h"

#include "store/error.h"

namespace korvan::store {

WriteScope::WriteScope(Table& table) : table_(table)
{
    if (table_.scope_) throw StoreError("A tabela " + table_.name() + " já está numa gravação em bloco");
    table_.requireWritable("gravar");
    if (table_.state() != Table::State::Browse) table_.post();
    table_.file_->lockHeader();
    try {
        startCount_ = table_.file_->refreshCount();
        table_.cutTail();
        for (auto& ix : table_.indexes_) ix->beginBatch();
    } catch (...) {
        for (auto& ix : table_.indexes_) ix->endBatch(false);
        table_.file_->unlockHeader();
        throw;
    }
    table_.scope_ = this;
}

WriteScope::~WriteScope()
{
    if (!open_) return;
    if (table_.state() != Table::State::Browse) table_.cancel();
    rollback();
    release();
}

void WriteScope::changing(uint32_t recno, const uint8_t* before)
{
    if (recno > startCount_ || !before || saved_.count(recno)) return;
    saved_.emplace(recno, std::vector<uint8_t>(before, before + table_.schema().recordLength));
}

void WriteScope::commit()
{
    if (!open_) return;
    if (table_.state() != Table::State::Browse) table_.post();
    size_t committed = 0;
    try {
        if (spoiled_) throw StoreError("uma gravação falhou dentro do bloco");
        // What needs room on the disk first, for every file: then the commits write in place.
        for (auto& ix : table_.indexes_) ix->prepareBatch();
        for (auto& ix : table_.indexes_) {
            ix->endBatch(true);
            ++committed;
        }
        // The commit point of the records appended in the scope.
        table_.file_->commitCount();
    } catch (const std::exception& e) {
        // An index file that cannot be written (a full disk): the table goes back to how it was.
        // Records appended stay past the count when an index file written before this one holds
        // their keys: the next append takes them out and cuts the records.
        keepAppended_ = committed > 0;
        committed_ = committed;
        rollback();
        release();
        throw StoreError(std::string(e.what()) + " (gravação desfeita na tabela " + table_.name() +
                         "; nenhum registro foi incluído ou alterado)");
    }
    release();
}

void WriteScope::rollback() noexcept
{
    for (auto& ix : table_.indexes_) {
        try {
            ix->endBatch(false);
        } catch (...) {
        }
    }
    // Index files already written hold the new keys of the records changed: they get the old
    // ones back before the records do.
    const size_t len = size_t(table_.schema().recordLength);
    std::vector<uint8_t> now(len);
    for (size_t i = 0; i < committed_ && i < table_.indexes_.size(); ++i) {
        IndexFile& ix = *table_.indexes_[i];
        try {
            for (const auto& [recno, rec] : saved_)
                if (table_.file_->readRecords(recno, 1, now.data()) == 1) ix.recordChanged(recno, now.data(), rec.data());
        } catch (const std::exception& e) {
            table_.readOnly_ = true;
            table_.warnings_.push_back("Índice " + ix.path().filename().string() + " gravado com alterações desfeitas na tabela " +
                                       table_.name() + " (" + e.what() + "); reconstrua o índice.");
        }
    }
    for (const auto& [recno, rec] : saved_) {
        try {
            table_.file_->writeRecord(recno, rec.data());
        } catch (const std::exception& e) {
            table_.readOnly_ = true;
            table_.warnings_.push_back("Registro " + std::to_string(recno) + " da tabela " + table_.name() +
                                       " não voltou ao que era (" + e.what() + "); reconstrua o índice.");
        }
    }
    try {
        if (keepAppended_) {
            // Out with their keys, then with them; what fails stays for the next append.
            table_.file_->forgetAppended();
            table_.cutTail();
        } else {
            table_.file_->dropAppended();
        }
    } catch (...) {
    }
    if (table_.recno_ > startCount_) {
        table_.recno_ = 0;
        table_.bof_ = table_.eof_ = true;
    }
    table_.refresh();
}

void WriteScope::release() noexcept
{
    open_ = false;
    table_.scope_ = nullptr;
    table_.file_->unlockHeader();
}

void Table::appendFields(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::vector<int> at;
    at.reserve(fields.size());
    for (const auto& f : fields) at.push_back(fieldIndex(f.first));
    append();
    try {
        for (size_t i = 0; i < fields.size(); ++i) setString(at[i], fields[i].second);
        post();
    } catch (...) {
        cancel();
        throw;
    }
}

} // namespace korvan::store
