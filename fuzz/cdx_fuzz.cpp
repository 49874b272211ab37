// A table and a CDX index from arbitrary bytes: the input is the table, the separator
// "\n--cdx--\n", then the index. Opens both, lists, walks, seeks, checks and dumps every tag, and
// appends a record to a copy when the table opens writable. Errors are fine; a crash, a hang or a
// read out of bounds is not.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "store/cdx.h"
#include "store/cdx_check.h"
#include "store/error.h"
#include "store/table.h"

using namespace korvan::store;

namespace {

void walkTags(CdxFile& file)
{
    for (CdxTag* tag : file.tags()) {
        uint32_t n = 0;
        tag->forEach(true, [&](std::string_view, uint32_t) { return ++n < 4096; });
        CdxCursor c(*tag);
        int steps = 0;
        for (bool ok = c.last(); ok && steps < 512; ok = c.prior(), ++steps) {
        }
        std::string probe = c.eof() ? std::string("A") : c.key().substr(0, 3);
        if (c.seek(probe))
            for (int i = 0; i < 64 && !c.eof(); ++i)
                c.next();
        (void)tag->firstRecnoOf(std::string(size_t(tag->keyLength()), ' '));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view dbfBytes = korvan::fuzz::takePart(rest, "\n--cdx--\n");
    korvan::fuzz::MemFile dbf("table.dbf", dbfBytes), cdx("index.cdx", rest);
    if (!dbf.ok() || !cdx.ok()) return 0;
    try {
        auto file = CdxFile::open(cdx.path(), true);
        walkTags(*file);
    } catch (const StoreError&) {
    }
    try {
        OpenOptions o;
        o.oem = true;
        o.indexFiles = {cdx.path()};
        auto t = Table::open(dbf.path(), o);
        for (const auto& ix : t->indexFiles())
            for (const TagInfo& tag : ix->tags()) {
                try {
                    (void)t->seek(tag.name, tag.keyType == 'C' ? "A" : tag.keyType == 'D' ? "01/01/2020" : "1", true);
                } catch (const StoreError&) {
                }
            }
        (void)checkIndexFile(*t, cdx.path(), 4);
        if (!t->readOnly() && t->recordCount() < 10000) {
            t->setLockWait(std::chrono::milliseconds(0));
            t->append();
            if (t->fieldCount() > 0 && t->field(0).type == 'C') t->setString(0, "FUZZ");
            t->post();
            if (t->go(1)) {
                t->remove();
                t->recall();
            }
            (void)checkIndexFile(*t, cdx.path(), 4);
        }
    } catch (const StoreError&) {
    }
    return 0;
}
