/*
 * Converts between the bytes of stored DBF fields, text that callers give, and FieldValue or
 * decimal text. decodeField dispatches on the field's type letter. Numeric fields go through
 * decodeStoredNumber, which tries a one-pass reader for right-aligned numbers, then a plain reader
 * on trimmed text, then splitNumber with from_chars; date fields reuse parseDateText. Caller text
 * is checked with splitNumber, and fixedNumberText rounds decimal text into a blank-padded field
 * of given width and decimals. Blank input is reported apart from invalid input throughout.
 */
#include "store/field_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/bytes.h"

namespace korvan::store {
namespace {

// Unlike std::isdigit, this test does not depend on the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

int toInt(std::string_view s)
{
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Strips blanks, tabs and NULs at both ends, since stored fields may be padded with blanks or with
// zero bytes.
std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\0')) s.remove_prefix(1);
    return s;
}

// Splits "[sign]digits[.digits][e[sign]digits]" (digits on at least one side of the point); false
// for anything else.
struct NumberParts {
    bool negative = false;
    std::string_view whole, fraction, exponent;
    bool hasExponent = false;
};

// "-12.50e+3" gives negative, whole "12", fraction "50" and exponent "+3", while ".", "1e" and
// "1.5x" are rejected.
bool splitNumber(std::string_view s, NumberParts& p)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) p.negative = s[i++] == '-';
    size_t b = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    p.whole = s.substr(b, i - b);
    if (i < s.size() && s[i] == '.') {
        b = ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
        p.fraction = s.substr(b, i - b);
    }
    if (p.whole.empty() && p.fraction.empty()) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        p.hasExponent = true;
        b = ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const size_t digitsFrom = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == digitsFrom) return false;
        p.exponent = s.substr(b, i - b);
    }
    // Any trailing character makes the text invalid.
    return i == s.size();
}

// The canonical decimal text of parts without exponent: no leading zeros, no trailing fraction
// zeros, no "-0".
std::string canonical(const NumberParts& p)
{
    // "007.500" gives "7.5", ".5" gives "0.5" and "-0.00" gives "0"; a whole part of all zeros
    // keeps one zero.
    std::string_view w = p.whole, f = p.fraction;
    while (w.size() > 1 && w.front() == '0') w.remove_prefix(1);
    while (!f.empty() && f.back() == '0') f.remove_suffix(1);
    std::string out(w.empty() ? "0" : std::string(w));
    if (!f.empty()) out += "." + std::string(f);
    const bool zero = out.find_first_not_of("0.") == std::string::npos;
    if (p.negative && !zero) out.insert(0, 1, '-');
    return out;
}

} // namespace

// ---- text callers give ----------------------------------------------------------------------

Parsed parseNumberText(std::string_view text, double& out, std::string* decimal)
{
    text = trimBlanks(text);
    if (text.empty()) return Parsed::Blank;
    std::string t(text);
    // A comma counts as the decimal point only when no point is present: "1,5" reads as 1.5, while
    // "1,234.5" keeps its comma and is Invalid.
    if (t.find(',') != std::string::npos && t.find('.') == std::string::npos)
        std::replace(t.begin(), t.end(), ',', '.');
    NumberParts p;
    if (!splitNumber(t, p)) return Parsed::Invalid;
    // from_chars does not accept a leading '+', so it is skipped; splitNumber has already checked
    // the shape.
    const char* b = t.data() + (t[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(b, t.data() + t.size(), out);
    // Values beyond the double range fail in from_chars and so are Invalid.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(out)) return Parsed::Invalid;
    // Without an exponent, the decimal text comes from the digits as written, so digits beyond
    // double precision survive; with an exponent, it is the double's own fixed form.
    if (decimal) *decimal = p.hasExponent ? shortestDecimal(out) : canonical(p);
    if (out == 0) out = 0;   // no -0
    return Parsed::Ok;
}

bool validDate(int y, int m, int d)
{
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap years: 1900 is not one, 2000 is.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

Parsed parseDateText(std::string_view s, Date& out)
{
    s = trimBlanks(s);
    if (s.empty()) {
        out = {};
        return Parsed::Blank;
    }
    Date d;
    // Three forms are accepted: dd/mm/yyyy, yyyymmdd and yyyy-mm-dd, each with fixed positions and
    // all digits. On Invalid, `out` is left as it was.
    if (s.size() == 10 && s[2] == '/' && s[5] == '/' && allDigits(s.substr(0, 2)) && allDigits(s.substr(3, 2)) && allDigits(s.substr(6, 4)))
        d = {toInt(s.substr(6, 4)), toInt(s.substr(3, 2)), toInt(s.substr(0, 2))};
    else if (s.size() == 8 && allDigits(s))
        d = {toInt(s.substr(0, 4)), toInt(s.substr(4, 2)), toInt(s.substr(6, 2))};
    else if (s.size() == 10 && s[4] == '-' && s[7] == '-' && allDigits(s.substr(0, 4)) && allDigits(s.substr(5, 2)) && allDigits(s.substr(8, 2)))
        d = {toInt(s.substr(0, 4)), toInt(s.substr(5, 2)), toInt(s.substr(8, 2))};
    else
        return Parsed::Invalid;
    if (!validDate(d.year, d.month, d.day)) return Parsed::Invalid;
    out = d;
    return Parsed::Ok;
}

// ---- decimal text ---------------------------------------------------------------------------

std::string shortestDecimal(double d)
{
    if (d == 0) return "0";
    char buf[400];
    // Fixed format without a precision gives the shortest digits that read back as the same
    // double, and never an exponent; a to_chars failure gives "0".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

bool fixedNumberText(std::string_view decimal, int width, int decimals, std::string& out)
{
    NumberParts p;
    if (!splitNumber(decimal, p) || p.hasExponent) return false;
    std::string digits(p.whole.empty() ? "0" : p.whole);
    const size_t wholeLen = digits.size();
    std::string frac(p.fraction);
    // Rounds half up on the first dropped digit; the rounding works on the magnitude, and the sign
    // is added afterwards.
    const bool up = frac.size() > size_t(decimals) && frac[size_t(decimals)] >= '5';
    frac.resize(size_t(decimals), '0');
    digits += frac;
    // "9.995" with 2 decimals: the digits "999" round to "1000", the whole part becomes "10" and
    // the text "10.00".
    if (up) {   // add one unit in the last kept place, carrying
        size_t i = digits.size();
        for (;;) {
            // A carry past the first digit adds a new leading 1.
            if (i == 0) {
                digits.insert(0, 1, '1');
                break;
            }
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
                continue;
            }
            ++digits[i];
            break;
        }
    }
    const size_t intLen = digits.size() - size_t(decimals);
    std::string_view whole(digits.data(), intLen);
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    std::string text(whole);
    if (decimals > 0) text += "." + digits.substr(intLen);
    // A value that rounds to zero loses its sign: "-0.001" with 2 decimals gives "0.00".
    const bool zero = text.find_first_not_of("0.") == std::string::npos;
    if (p.negative && !zero) text.insert(0, 1, '-');
    (void)wholeLen;
    // Text that is too wide fails rather than being cut; otherwise it is padded on the left with
    // blanks to exactly `width`.
    if (int(text.size()) > width) return false;
    out.assign(size_t(width) - text.size(), ' ');
    out += text;
    return true;
}

// ---- stored fields --------------------------------------------------------------------------

bool isDoubleField(const FieldDesc& f, bool visualFoxPro) { return f.type == 'B' && (visualFoxPro || f.width == 8); }

namespace {

// Plain "[sign]digits[.digits]" with few enough digits to be exact: an integer of up to 18 digits,
// or a decimal of up to 15 significant digits, where the significand and the power of ten are both
// exact doubles and one division rounds correctly (the same double from_chars gives). False for
// anything else, which the general path reads.
bool plainStoredNumber(std::string_view s, FieldValue& out)
{
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t i = 0;
    bool negative = false;
    // s must not be empty, since its first character is read without a check.
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        i = 1;
    }
    uint64_t m = 0;
    int digits = 0, fraction = -1;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            // 18 digits stay below 2^63, so the integer cannot overflow int64.
            if (++digits > 18) return false;
            m = m * 10 + uint64_t(c - '0');
            if (fraction >= 0) ++fraction;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    // No point at all gives an Integer; "5." has a point and gives the Real 5.
    if (fraction < 0) {
        out.kind = FieldValue::Kind::Integer;
        out.integer = negative ? -int64_t(m) : int64_t(m);
        return true;
    }
    // With at most 15 digits, the significand is below 2^53, and the fraction count, never more
    // than the digit count, stays inside kPow10. "-12.50" gives 1250 / 100 and then -12.5.
    if (digits > 15) return false;
    double d = double(m) / kPow10[fraction];
    if (negative) d = -d;
    out.kind = FieldValue::Kind::Real;
    // Turns -0.0 into 0.
    out.real = d == 0 ? 0 : d;
    return true;
}

} // namespace

// The usual stored number, right-aligned "[blanks][-]digits[.digits]", read in one pass over the
// field with the rules of plainStoredNumber; false for anything else (the general path reads it).
static bool alignedStoredNumber(std::string_view raw, FieldValue& out)
{
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = raw.data();
    const char* const e = p + raw.size();
    while (p < e && *p == ' ') ++p;
    bool negative = false;
    if (p < e && *p == '-') {
        negative = true;
        ++p;
    }
    uint64_t m = 0;
    int digits = 0;
    const char* point = nullptr;
    for (; p < e; ++p) {
        const unsigned d = unsigned(uint8_t(*p)) - unsigned('0');
        if (d < 10) {
            m = m * 10 + d;
            ++digits;
        } else if (*p == '.' && !point) {
            point = p;
        } else {
            break;
        }
    }
    // Stopping at any other character, a trailing blank included, rejects this path; an all-blank
    // field has no digits and is rejected too.
    if (p != e || digits == 0 || digits > 18) return false;
    if (!point) {
        out.kind = FieldValue::Kind::Integer;
        out.integer = negative ? -int64_t(m) : int64_t(m);
        return true;
    }
    if (digits > 15) return false;
    // The digits after the point run to the end of the field, so their count is e - point - 1: "
    // -3.25" gives 325 / 100.
    double d = double(m) / kPow10[e - point - 1];
    if (negative) d = -d;
    out.kind = FieldValue::Kind::Real;
    out.real = d == 0 ? 0 : d;
    return true;
}

Parsed decodeStoredNumber(std::string_view raw, FieldValue& out)
{
    // The readers are tried fastest first; only text they reject is trimmed and split.
    if (alignedStoredNumber(raw, out)) return Parsed::Ok;
    const std::string_view s = trimBlanks(raw);
    if (s.empty()) return Parsed::Blank;
    if (plainStoredNumber(s, out)) return Parsed::Ok;
    NumberParts p;
    if (!splitNumber(s, p)) return Parsed::Invalid;
    if (p.fraction.empty() && !p.hasExponent && s.find('.') == std::string_view::npos && p.whole.size() <= 18) {
        const char* b = s.data() + (s[0] == '+' ? 1 : 0);
        auto [end, ec] = std::from_chars(b, s.data() + s.size(), out.integer);
        if (ec == std::errc() && end == s.data() + s.size()) {
            out.kind = FieldValue::Kind::Integer;
            return Parsed::Ok;
        }
    }
    // This path reads exponents, fractions of more than 15 digits and integers of more than 18
    // digits as a double; a value beyond the double range is Invalid.
    const char* b = s.data() + (s[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(b, s.data() + s.size(), out.real);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(out.real)) return Parsed::Invalid;
    if (out.real == 0) out.real = 0;
    out.kind = FieldValue::Kind::Real;
    return Parsed::Ok;
}

FieldValue decodeField(const FieldDesc& f, const uint8_t* record, bool visualFoxPro)
{
    FieldValue v;
    const uint8_t* p = record + f.offset;
    const std::string_view raw(reinterpret_cast<const char*>(p), size_t(f.width));
    // Each kind keeps the raw bytes in text, except the text cases, which trim them on the right.
    v.text = raw;
    auto unreadable = [&] {
        v.kind = FieldValue::Kind::Null;
        v.unreadable = true;
        return v;
    };
    auto blank = [&] { return std::all_of(raw.begin(), raw.end(), [](char c) { return c == ' ' || c == '\0'; }); };
    switch (f.type) {
    case 'C':
        v.kind = FieldValue::Kind::Text;
        v.text = trimRight(raw);
        return v;
    case 'N': case 'F':
        switch (decodeStoredNumber(raw, v)) {
        case Parsed::Ok: return v;
        // A blank number is Null, unlike an unreadable one, which also sets `unreadable`.
        case Parsed::Blank: v.kind = FieldValue::Kind::Null; return v;
        case Parsed::Invalid: return unreadable();
        }
        return v;
    case 'D': {
        // A blank or all-zero date returns without the Date kind, as the empty date.
        if (blank() || std::all_of(raw.begin(), raw.end(), [](char c) { return c == '0'; })) return v;
        Date d;
        // The date is stored as eight digits, yyyymmdd, and is validated by parseDateText.
        if (raw.size() != 8 || !allDigits(raw) || parseDateText(raw, d) != Parsed::Ok) return unreadable();
        v.kind = FieldValue::Kind::Date;
        v.julian = julianDay(d.year, d.month, d.day);
        return v;
    }
    case 'L':
        switch (raw.empty() ? ' ' : raw[0]) {
        case 'T': case 't': case 'Y': case 'y': v.kind = FieldValue::Kind::Logical; v.logical = true; return v;
        case 'F': case 'f': case 'N': case 'n': v.kind = FieldValue::Kind::Logical; v.logical = false; return v;
        // Blank, '?' or NUL leave the logical unset.
        case ' ': case '?': case '\0': return v;
        default: return unreadable();
        }
    case 'I':
        if (f.width < 4) return unreadable();
        v.kind = FieldValue::Kind::Integer;
        // The 4 bytes are read by le32 and taken as a signed value.
        v.integer = int32_t(le32(p));
        return v;
    case 'Y': {
        if (f.width < 8) return unreadable();
        int64_t x;
        // The 8 bytes are copied in host order and hold the value in ten-thousandths: 123450000
        // reads as 12345.
        std::memcpy(&x, p, 8);
        v.kind = FieldValue::Kind::Real;
        v.real = double(x) / 10000.0;
        return v;
    }
    case 'T': {
        if (f.width < 8) return unreadable();
        // A Julian day followed by milliseconds since midnight. Both zero is the empty value, and
        // a millisecond count of a full day or more is unreadable.
        const int32_t jd = int32_t(le32(p));
        const uint32_t ms = le32(p + 4);
        if (jd == 0 && ms == 0) return v;
        if (jd < 1 || jd > kLastJulianDay || ms >= 86400000u) return unreadable();
        v.kind = FieldValue::Kind::DateTime;
        v.julian = jd;
        v.millis = ms;
        return v;
    }
    case 'B':
        // A 'B' field that is not a double holds a memo block number and is read below.
        if (isDoubleField(f, visualFoxPro)) {
            double d;
            std::memcpy(&d, p, 8);
            if (!std::isfinite(d)) return unreadable();
            v.kind = FieldValue::Kind::Real;
            v.real = d;
            return v;
        }
        [[fallthrough]];
    case 'M': case 'G': case 'P': {
        v.kind = FieldValue::Kind::Memo;
        // A 4-byte reference is a binary block number; wider ones hold the number as digits, and
        // blank means no block.
        if (f.width == 4) {
            v.integer = le32(p);
            return v;
        }
        const std::string_view s = trimBlanks(raw);
        if (s.empty()) return v;
        uint32_t block = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), block);
        if (ec != std::errc() || end != s.data() + s.size()) return unreadable();
        v.integer = block;
        return v;
    }
    default:
        v.kind = FieldValue::Kind::Text;
        v.text = trimRight(raw);
        return v;
    }
}

std::string dateText(int32_t julian)
{
    // Days outside the valid range give empty text.
    if (julian < 1 || julian > kLastJulianDay) return {};
    int y, m, d;
    civilFromJulian(julian, y, m, d);
    char b[16];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d", d, m, y);
    return b;
}

std::string dateTimeText(int32_t julian, uint32_t ms)
{
    if (julian < 1 || julian > kLastJulianDay) return {};
    char b[40];
    // Milliseconds are dropped: 45296000 shows as 12:34:56.
    std::snprintf(b, sizeof b, "%s %02u:%02u:%02u", dateText(julian).c_str(), ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    return b;
}

} // namespace korvan::store
