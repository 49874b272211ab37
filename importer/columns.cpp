/*
 * Helpers for writing into store tables. FieldCache remembers field numbers by the address of the
 * name literal and tries the entry after the last hit first. putNumber turns the store's error
 * into a LoadError that names the XML source, and putWhole parses an integer text before handing
 * it to putNumber. commaDecimal, upperAZ, trimmed and parseWhole are the text conversions used
 * with them.
 */
#include "importer/columns.h"

#include <charconv>

#include "importer/load_error.h"
#include "store/error.h"

namespace korvan::importer {

int FieldCache::operator()(std::string_view name)
{
    // A row is written in the same order every time: the name after the last one asked is
    // tried first, so a line's columns are found with one comparison each.
    if (next_ < known_.size() && known_[next_].first == name.data()) return known_[next_++].second;
    for (size_t i = 0; i < known_.size(); ++i)
        if (known_[i].first == name.data()) {
            next_ = i + 1;
            return known_[i].second;
        }
    const int field = table_.fieldIndex(name);
    known_.emplace_back(name.data(), field);
    // After a first row asks A, B, C, known_ is {A,B,C} with next_ at 3. On the next row, A is
    // found by the loop (next_ becomes 1), then B and C each hit the fast path.
    next_ = known_.size();
    return field;
}

void putNumber(store::Table& t, std::string_view column, double v, std::string_view source)
{
    putNumber(t, t.fieldIndex(column), v, source);
}

void putNumber(store::Table& t, int field, double v, std::string_view source)
{
    try {
        t.setFloat(field, v);
    } catch (const store::StoreError& e) {
        std::string msg = e.what();
        if (!source.empty()) msg += " (valor de <" + std::string(source) + "> no XML)";
        // The store's message is kept and, when a source is given, followed by " (valor de
        // <source> no XML)".
        throw LoadError(msg);
    }
}

std::string trimmed(std::string_view s)
{
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

std::optional<long long> parseWhole(std::string_view s)
{
    const std::string t = trimmed(s);
    if (t.empty()) return std::nullopt;
    long long v = 0;
    const char* b = t.data();
    // from_chars rejects a leading '+', so it is skipped here; any text left after the digits, as
    // in "12a", gives nullopt.
    if (*b == '+') ++b;
    const auto r = std::from_chars(b, t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

void putWhole(store::Table& t, std::string_view column, const std::string& text, std::string_view source)
{
    putWhole(t, t.fieldIndex(column), text, source);
}

void putWhole(store::Table& t, int field, const std::string& text, std::string_view source)
{
    // An empty text leaves the column as it is.
    if (text.empty()) return;
    const std::string column = t.field(field).name;
    const auto v = parseWhole(text);
    if (!v)
        throw LoadError("O valor \"" + text + "\"" + (source.empty() ? std::string() : " de <" + std::string(source) + ">") +
                        " não é um número inteiro (coluna " + std::string(column) + ")");
    putNumber(t, field, double(*v), source);
}

std::string commaDecimal(double v)
{
    // Zero, negative zero included, prints as "0". Otherwise the shortest fixed form is used, with
    // no exponent: 1e20 prints as twenty-one digits.
    if (v == 0) return "0";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

std::string upperAZ(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

} // namespace korvan::importer
