// Walking a table in the order of an index tag (Table::setOrder).
#include "store/bytes.h"
#include "store/error.h"
#include "store/path.h"
#include "store/table.h"

namespace korvan::store {

void Table::setOrder(const std::string& tag)
{
    if (tag.empty()) {
        orderCursor_.reset();
        order_.clear();
        return;
    }
    for (auto& ix : indexes_)
        for (const TagInfo& t : ix->tags())
            if (equalsNoCase(t.name, tag)) {
                orderCursor_ = ix->cursor(t.name);
                order_ = t.name;
                return;
            }
    throw StoreError("Tag " + tag + " não encontrada nos índices da tabela " + name());
}

// Settles on the first visible record from the cursor's position on, moving forward or back. On
// failure the table stays on the record it stood on, with the end flag of the direction set.
bool Table::orderedMove(bool found, bool forward)
{
    const uint32_t saved = recno_;
    blocks_.drop();
    file_->refreshCount();
    for (; found && !orderCursor_->eof(); found = forward ? orderCursor_->next() : orderCursor_->prior()) {
        const uint32_t r = orderCursor_->recno();
        if (r == 0 || r > file_->recordCount() || !load(r)) continue;
        if (visible()) {
            recno_ = r;
            bof_ = eof_ = false;
            return true;
        }
    }
    recno_ = saved;
    if (recno_ && !load(recno_)) recno_ = 0;
    if (!recno_) {
        std::fill(cur_.begin(), cur_.end(), ' ');
        rec_ = cur_.data();
    }
    (forward ? eof_ : bof_) = true;
    return false;
}

// One step in tag order from the current record, wherever the table came to stand on it (a seek,
// go(), locate or an edit that moved its key).
bool Table::orderedStep(bool forward)
{
    if (state_ != State::Browse) post();
    if (!load(recno_)) return orderedMove(false, forward);
    const bool exact = orderCursor_->seekRecord(rec_, recno_);
    if (exact) return orderedMove(forward ? orderCursor_->next() : orderCursor_->prior(), forward);
    // The record has no entry (a FOR condition): the cursor rests on the entry after its key.
    if (forward) return orderedMove(!orderCursor_->eof(), true);
    return orderedMove(orderCursor_->eof() ? orderCursor_->last() : orderCursor_->prior(), false);
}

} // namespace korvan::store
