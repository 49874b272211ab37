#pragma once
// Writing values into the work tables' columns: numbers rounded to the column's decimals, and a
// clear message naming the column (and where the value came from) when one does not fit.
#include <optional>
#include <string>
#include <string_view>

#include "store/table.h"

namespace korvan::importer {

// Sets numeric `column` to `v`; LoadError naming the column and `source` when it does not fit.
void putNumber(store::Table& t, std::string_view column, double v, std::string_view source = {});
// Sets a small-integer column from a text ("00" gives 0; empty leaves the column blank).
void putWhole(store::Table& t, std::string_view column, const std::string& text, std::string_view source = {});

// `v` in its shortest decimal form with a comma and no thousands separator (12.5 gives "12,5").
std::string commaDecimal(double v);
// Letters a to z in capitals; everything else (accented letters included) as it is.
std::string upperAZ(std::string s);
// Blanks trimmed from both ends.
std::string trimmed(std::string_view s);
// A whole number with optional blanks around; nullopt when the text is anything else.
std::optional<long long> parseWhole(std::string_view s);

} // namespace korvan::importer
