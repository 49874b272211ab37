// Opens arbitrary bytes as a DBF table and browses it: a StoreError is fine, a crash is not.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "store/error.h"
#include "store/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    korvan::fuzz::MemFile file("table.dbf", std::string_view(reinterpret_cast<const char*>(data), size));
    if (!file.ok()) return 0;
    try {
        auto t = korvan::store::Table::open(file.path(), {korvan::store::ShareMode::Shared, true, true, {}});
        t->setShowDeleted(true);
        int n = 0;
        for (bool ok = t->first(); ok && n < 64; ok = t->next(), ++n)
            for (int i = 0; i < t->fieldCount(); ++i) {
                (void)t->asString(i);
                (void)t->isBlank(i);
            }
    } catch (const korvan::store::StoreError&) {
    }
    return 0;
}
