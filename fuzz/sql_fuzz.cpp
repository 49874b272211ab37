// SQL statements over hostile tables: the input is a statement, the separator "\n--dbf--\n", a
// table (T.DBF in the connection's folder), optionally "\n--cdx--\n" and its structural index.
// Every statement's error is fine; a crash, a hang, a write or a file outside the folder is not.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "store/error.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"

namespace fs = std::filesystem;
using namespace korvan::store;

namespace {

void put(const fs::path& p, std::string_view bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string statement(korvan::fuzz::takePart(rest, "\n--dbf--\n"));
    const std::string_view table = korvan::fuzz::takePart(rest, "\n--cdx--\n");
    const fs::path& dir = korvan::fuzz::scratchFolder();
    std::error_code ec;
    fs::remove(dir / "T.CDX", ec);
    put(dir / "T.DBF", table);
    if (!rest.empty()) put(dir / "T.CDX", rest);
    try {
        sql::Connection c(dir.string());
        sql::Query q(c);
        q.setText(statement);
        q.open();
        for (int n = 0; !q.eof() && n < 256; ++n, q.next())
            for (int i = 0; i < q.fieldCount(); ++i)
                (void)q.asString(q.fieldName(i));
    } catch (const StoreError&) {
    }
    // Nothing but the two files may be in the folder afterwards.
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n != "T.DBF" && n != "T.CDX") __builtin_trap();
    }
    return 0;
}
