#pragma once
// WriteScope: many writes to one table as one change. While a scope is open the table holds its
// header lock (no other process appends) and every index file holds its write lock, keeping its
// changed pages in memory; records appended in it are written past the header's count. commit()
// writes the indexes once, then the count (the commit point: a process killed before it leaves
// none of the scope's records counted), and lets go. A scope left without commit() (an exception
// half-way), or whose indexes cannot be written, undoes everything it did: records changed in it
// get their old contents back, records appended in it are cut off, the indexes' changes are thrown
// away, so table and indexes stay as they were and agree with each other.
//
//     WriteScope scope(*itens);
//     for (const Line& l : lines) itens->appendFields({{"CODPXML", l.code}, {"QTDE", l.qty}});
//     scope.commit();
//
// One scope per table at a time. Exclusive tables need no header lock; the rest is the same.
#include <cstdint>
#include <map>
#include <vector>

#include "store/table.h"

namespace korvan::store {

class WriteScope {
public:
    explicit WriteScope(Table& table);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    // Writes the index changes and releases the locks. Throws StoreError (after undoing the
    // scope's changes) when the indexes cannot be written.
    void commit();

private:
    friend class Table;
    // Called by the table before a record's change reaches its indexes.
    void changing(uint32_t recno, const uint8_t* before);
    // A write in the scope failed: commit() undoes everything instead.
    void spoil() { spoiled_ = true; }
    void rollback() noexcept;
    void release() noexcept;

    Table& table_;
    uint32_t startCount_ = 0;
    std::map<uint32_t, std::vector<uint8_t>> saved_;   // old contents of records that existed
    bool open_ = true;
    bool spoiled_ = false;
    bool keepAppended_ = false;
    size_t committed_ = 0;        // index files written when the commit failed   // an index file holds keys of the appended records (see commit)
};

} // namespace korvan::store
