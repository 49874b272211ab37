#pragma once
// A typed xBase value, as index keys, expressions and filters see it. Character values hold the
// table's own single-byte code page (not UTF-8): keys are compared byte by byte.
#include <cstdint>
#include <string>

namespace korvan::store {

struct Value {
    enum class Kind : uint8_t { Null, Char, Number, Date, Logical };
    Kind kind = Kind::Null;
    std::string text;       // Char: bytes in the table's code page
    double number = 0;      // Number
    int32_t julian = 0;     // Date: Julian day number; 0 is the empty date
    bool logical = false;   // Logical

    static Value chars(std::string s) { Value v; v.kind = Kind::Char; v.text = std::move(s); return v; }
    static Value num(double d) { Value v; v.kind = Kind::Number; v.number = d; return v; }
    static Value date(int32_t j) { Value v; v.kind = Kind::Date; v.julian = j; return v; }
    static Value boolean(bool b) { Value v; v.kind = Kind::Logical; v.logical = b; return v; }
};

// A calendar date as callers see it.
struct Date {
    int year = 0, month = 0, day = 0;   // all 0: the empty date
    bool isNull() const { return year == 0; }
    bool operator==(const Date&) const = default;
};

// Julian day number <-> calendar date (proleptic Gregorian), as xBase stores date keys.
int32_t julianDay(int year, int month, int day);
void civilFromJulian(int32_t jd, int& year, int& month, int& day);

} // namespace korvan::store
