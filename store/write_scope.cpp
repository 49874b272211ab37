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
    try {
        for (auto& ix : table_.indexes_) ix->endBatch(true);
    } catch (const std::exception& e) {
        // An index file that cannot be written (a full disk): the table goes back to how it was;
        // an index file written before this one holds keys of the undone records until re-indexed.
        rollback();
        release();
        throw StoreError(std::string(e.what()) + " (gravação desfeita na tabela " + table_.name() +
                         "; reindexe os índices)");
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
    try {
        for (const auto& [recno, rec] : saved_) table_.file_->writeRecord(recno, rec.data());
        table_.file_->restoreCount(startCount_);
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
