#pragma once
// Writing values into the work tables' columns: numbers rounded to the column's decimals, and a
// clear message naming the column (and where the value came from) when one does not fit.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/table.h"

namespace korvan::importer {

// Field numbers of a table by name, looked up once (names are string literals): the item lines
// write 54 columns a line, and a look-up by name compares without regard to case.
class FieldCache {
public:
    explicit FieldCache(const store::Table& t) : table_(t) {}
    int operator()(std::string_view name);

private:
    const store::Table& table_;
    std::vector<std::pair<const char*, int>> known_;   // by the literal's address
    size_t next_ = 0;                                  // the entry after the last one found
};

// Sets numeric `column` to `v`; LoadError naming the column and `source` when it does not fit.
void putNumber(store::Table& t, std::string_view column, double v, std::string_view source = {});
void putNumber(store::Table& t, int field, double v, std::string_view source = {});
// Sets a small-integer column from a text ("00" gives 0; empty leaves the column blank).
void putWhole(store::Table& t, std::string_view column, const std::string& text, std::string_view source = {});
void putWhole(store::Table& t, int field, const std::string& text, std::string_view source = {});

// `v` in its shortest decimal form with a comma and no thousands separator (12.5 gives "12,5").
std::string commaDecimal(double v);
// Letters a to z in capitals; everything else (accented letters included) as it is.
std::string upperAZ(std::string s);
// Blanks trimmed from both ends.
std::string trimmed(std::string_view s);
// A whole number with optional blanks around; nullopt when the text is anything else.
std::optional<long long> parseWhole(std::string_view s);

} // namespace korvan::importer
