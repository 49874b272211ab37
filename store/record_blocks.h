#pragma once
// Reading a table's records ahead in blocks: the one reader the table's cursor, its raw walk and
// the SQL module's scans share.
//
// A block is either the file's read-only shared mapping (every record in place, nothing copied;
// see DbfFile::mappedRecords) or, when the file cannot be mapped or the caller asks for a copy,
// about 64 KiB of consecutive records read into a buffer of the reader's own. A caller that must
// not disturb the mapping another reader of the same DbfFile points into (a walk of its own
// beside the table's cursor) asks for the copy.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/dbf_file.h"

namespace korvan::store {

class RecordBlocks {
public:
    enum class Source { MappingFirst, Copy };

    explicit RecordBlocks(DbfFile& file, Source source = Source::MappingFirst);

    // Record `recno` (from 1), read ahead with the records after it when it is not in the block
    // held; nullptr when the file holds no such record. Valid until the next call that reads a
    // block, drop(), or a change of the file's mapping.
    const uint8_t* record(uint32_t recno)
    {
        if (recno >= first_ && recno - first_ < count_) return base_ + size_t(recno - first_) * length_;
        return readAhead(recno);
    }
    // Record `recno` in place from the mapping (the block becomes the mapping), without reading
    // ahead; nullptr when the file cannot be mapped, holds no such record or the reader copies.
    const uint8_t* mapped(uint32_t recno);
    // Whether record `recno` is in the block held.
    bool holds(uint32_t recno) const { return recno >= first_ && recno - first_ < count_; }
    // Forgets the block (the file was written or its count read again).
    void drop() { count_ = 0; }

private:
    const uint8_t* readAhead(uint32_t recno);

    DbfFile& file_;
    Source source_;
    size_t length_;                  // record length
    std::vector<uint8_t> buffer_;    // the copy, when there is one
    const uint8_t* base_ = nullptr;  // record first_
    uint32_t first_ = 0, count_ = 0;
};

} // namespace korvan::store
