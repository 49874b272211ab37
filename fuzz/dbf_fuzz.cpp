// Opens arbitrary bytes as a DBF table and browses it: a StoreError is fine, a crash is not.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "store/error.h"
#include "store/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/korvan-fuzz-" + std::to_string(getpid()) + ".dbf";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        auto t = korvan::store::Table::open(path, {korvan::store::ShareMode::Shared, true, true, {}});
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
