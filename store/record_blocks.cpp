/*
 * Serves record pointers from one block: mapped points the block at the file's whole mapping, and
 * readAhead otherwise fills the reader's buffer with consecutive records. base_, first_ and count_
 * describe that block, and record() uses them until the next read.
 */
#include "store/record_blocks.h"

#include <algorithm>

namespace korvan::store {

namespace {
constexpr size_t kBlockBytes = 64 * 1024;
}

RecordBlocks::RecordBlocks(DbfFile& file, Source source)
    : file_(file), source_(source), length_(std::max<size_t>(1, size_t(file.schema().recordLength)))
{
}

const uint8_t* RecordBlocks::mapped(uint32_t recno)
{
    if (source_ != Source::MappingFirst) return nullptr;
    uint32_t n = 0;
    const uint8_t* m = file_.mappedRecords(recno, n);
    if (!m) return nullptr;
    base_ = m;
    // The mapping block starts at record 1 and spans all n mapped records.
    first_ = 1;
    count_ = n;
    return m + size_t(recno - 1) * length_;
}

const uint8_t* RecordBlocks::readAhead(uint32_t recno)
{
    if (const uint8_t* m = mapped(recno)) return m;
    // The buffer holds whole records, at least one: length 100 gives 655 records (65500 bytes),
    // length 70000 gives one.
    if (buffer_.empty()) buffer_.resize(std::max(length_, kBlockBytes / length_ * length_));
    base_ = buffer_.data();
    first_ = recno;
    count_ = file_.readRecords(recno, uint32_t(buffer_.size() / length_), buffer_.data());
    // A count of 0 means the file holds no record `recno`.
    return count_ > 0 ? base_ : nullptr;
}

} // namespace korvan::store
