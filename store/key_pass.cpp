// The key pass of a tag build (key_pass.h).
#include "store/key_pass.h"

#include <sys/mman.h>

#include <algorithm>
#include <memory>

#include "store/dbf_file.h"
#include "store/expr.h"
#include "store/table.h"

namespace korvan::store {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// The capacity to reserve for `bytes` of a large buffer: whole huge pages less room for the
// allocator's own header. The allocator maps a block that large by itself, and the kernel places
// a mapping of whole huge pages on a huge-page boundary, so the buffer can be backed by huge
// pages from its first byte to its last (a mapping of any other length leaves up to two partial
// huge pages at its ends, faulted in 4 KB at a time).
size_t wholeHugePages(size_t bytes)
{
    constexpr size_t kHeader = 64;
    if (bytes < kHugePage)
        return bytes;
    return (bytes + kHeader + kHugePage - 1) / kHugePage * kHugePage - kHeader;
}

// The kernel's numbers for two kinds of advice the C library's headers may not name yet.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

// Readies [p, p + n), a large buffer about to be written, for huge pages: the advice, and when
// `fill` (it will be written from end to end) all of it faulted in by one call, which costs far
// less than a fault per 4 KB page. A buffer that starts a mapping of its own (wholeHugePages) is
// advised whole, and its first huge page is put together at once: the allocator's header already
// sits in that page's first 4 KB, which would otherwise keep the rest of it to 4 KB faults. Any
// other buffer is advised over the huge pages inside it. Only advice: the contents stay as they
// are, and a kernel that refuses any of it leaves the buffer as it is.
void prepareBuffer(void* p, size_t n, bool fill)
{
    if (n < kHugePage)
        return;
    constexpr uintptr_t kPage = 4096;
    const uintptr_t first = reinterpret_cast<uintptr_t>(p);
    const uintptr_t head = first & ~(kHugePage - 1);
    const uintptr_t begin = first & ~(kPage - 1);
    const uintptr_t end = (first + n + kPage - 1) & ~(kPage - 1);
    const bool ownMapping = first - head < kPage;
    if (ownMapping) {
        ::madvise(reinterpret_cast<void*>(head), end - head, MADV_HUGEPAGE);
    } else {
        const uintptr_t innerBegin = head + kHugePage;
        const uintptr_t innerEnd = (first + n) & ~(kHugePage - 1);
        if (innerEnd > innerBegin)
            ::madvise(reinterpret_cast<void*>(innerBegin), innerEnd - innerBegin, MADV_HUGEPAGE);
    }
    if (!fill)
        return;
    if (ownMapping && head != first)
        ::madvise(reinterpret_cast<void*>(head), kHugePage, MADV_COLLAPSE);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

// Records are read this many bytes at a time: few enough reads, and a buffer that stays in the
// cache while the keys are computed from it.
constexpr size_t kBlockBytes = 120 * 1024;

} // namespace

void collectKeys(Table& table, const Expression& key, const Expression* cond, int keyLength, std::string& keys,
                 std::vector<uint32_t>& recnos)
{
    DbfFile& dbf = table.file();
    const uint32_t count = dbf.refreshCount();
    const size_t len = size_t(dbf.schema().recordLength);
    const size_t keysFrom = keys.size(), recnosFrom = recnos.size();
    keys.reserve(wholeHugePages(keysFrom + size_t(count) * size_t(keyLength)));
    recnos.reserve(wholeHugePages((recnosFrom + count) * sizeof(uint32_t)) / sizeof(uint32_t));
    // Without a FOR condition every record gives a key: the buffers fill up.
    prepareBuffer(keys.data() + keysFrom, keys.capacity() - keysFrom, !cond);
    prepareBuffer(recnos.data() + recnosFrom, (recnos.capacity() - recnosFrom) * sizeof(uint32_t), !cond);

    // The records read a block at a time into a buffer of their own (the table's browsing mapping
    // stays as it is): a copy costs less than the page faults and unmapping of a fresh mapping.
    const uint32_t perBlock = uint32_t(std::max<size_t>(1, kBlockBytes / std::max<size_t>(len, 1)));
    const uint32_t blockRecords = std::min(perBlock, std::max<uint32_t>(count, 1));
    const auto block = std::make_unique_for_overwrite<uint8_t[]>(size_t(blockRecords) * len);
    for (uint32_t first = 1; first <= count;) {
        const uint32_t want = std::min(perBlock, count - first + 1);
        const uint32_t got = dbf.readRecords(first, want, block.get());
        const uint8_t* rec = block.get();
        if (cond) {
            for (uint32_t k = 0; k < got; ++k, rec += len) {
                if (!cond->isTrue(rec, first + k))
                    continue;
                key.appendKey(rec, first + k, keyLength, keys);
                recnos.push_back(first + k);
            }
        } else {
            for (uint32_t k = 0; k < got; ++k, rec += len) {
                key.appendKey(rec, first + k, keyLength, keys);
                recnos.push_back(first + k);
            }
        }
        if (got < want)
            break;   // the file ends before its count says
        first += got;
    }
}

} // namespace korvan::store
