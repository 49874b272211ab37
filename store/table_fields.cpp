// Table: the fields of the current record, read and written by name or position.
#include "store/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "store/bytes.h"
#include "store/codepage.h"
#include "store/error.h"
#include "store/field_codec.h"
#include "store/path.h"

namespace korvan::store {
namespace {

// Number and date text from callers: blank counts as a value (the empty one) where a caller clears
// a field with it.
bool parseDate(std::string_view text, Date& out) { return parseDateText(text, out) != Parsed::Invalid; }

} // namespace

int Table::fieldIndex(std::string_view name) const
{
    // schema().indexOf gives a negative number for an unknown name. Every by-name accessor goes
    // through here, so a misspelled name throws StoreError naming field and table instead of
    // reaching field() with a bad position.
    int i = schema().indexOf(name);
    if (i < 0) throw StoreError("Campo " + std::string(name) + " não encontrado na tabela " + this->name());
    return i;
}

// ---- reading -------------------------------------------------------------------------------

bool Table::rawText(int i, std::string& out) const
{
    const FieldDesc& f = field(i);
    // Only character fields have this raw path. The bytes stay in the table's code page and are
    // appended rather than assigned, so several fields can build one buffer; a field holding "  AB
    // " appends "  AB", with leading blanks kept.
    if (f.type != 'C') return false;
    std::string_view s(reinterpret_cast<const char*>(rec_) + f.offset, size_t(f.width));
    s = trimRight(s);
    out.append(s);
    return true;
}

void Table::text(int i, std::string& out) const
{
    const FieldDesc& f = field(i);
    // Other types fall back to asString and its allocation. Only C fields get the in-place
    // conversion into the room out already has.
    if (f.type != 'C') {
        out = asString(i);
        return;
    }
    assignUtf8(trimRight(std::string_view(reinterpret_cast<const char*>(rec_) + f.offset, size_t(f.width))),
               schema().codePage, out);
}

// Every typed reader that needs more than a C field's bytes decodes through this one call, so the
// field codec decides what is blank, unreadable or a memo reference.
FieldValue Table::fieldValue(int i) const { return decodeField(schema(), i, rec_); }

std::string Table::asString(int i) const
{
    const FieldDesc& f = field(i);
    // C fields skip decodeField: the slice is right-trimmed and converted from the table's code
    // page to UTF-8.
    if (f.type == 'C')   // the common case, straight from the record
        return toUtf8(trimRight(std::string_view(reinterpret_cast<const char*>(rec_) + f.offset, size_t(f.width))),
                      schema().codePage);
    const FieldValue v = fieldValue(i);
    switch (v.kind) {
    case FieldValue::Kind::Null:
        return {};
    case FieldValue::Kind::Text:
        return toUtf8(v.text, schema().codePage);
    case FieldValue::Kind::Integer:
    case FieldValue::Kind::Real:
        if (f.type == 'N' || f.type == 'F')
            return std::string(trimBoth(std::string_view(reinterpret_cast<const char*>(rec_) + f.offset, size_t(f.width))));
        if (f.type == 'I') return std::to_string(v.integer);
        {
            char b[64];
            std::snprintf(b, sizeof b, "%.*f", f.type == 'Y' ? 4 : f.decimals, v.real);
            return b;
        }
    case FieldValue::Kind::Date:
        return dateText(v.julian);
    case FieldValue::Kind::DateTime:
        return dateTimeText(v.julian, v.millis);
    case FieldValue::Kind::Logical:
        return v.logical ? "T" : "F";
    case FieldValue::Kind::Memo:
        // For a memo, v.integer carries the block number; the text is read through file_ and
        // converted like a C field.
        return toUtf8(file_->readMemo(uint32_t(v.integer)), schema().codePage);
    }
    return {};
}

double Table::asFloat(int i) const
{
    const FieldDesc& f = field(i);
    // Numbers stored as text are decoded straight from the record. Any result but Parsed::Ok
    // (blank or unreadable) gives 0.
    if (f.type == 'N' || f.type == 'F') {   // the common case, straight from the record
        FieldValue n;
        const std::string_view raw(reinterpret_cast<const char*>(rec_) + f.offset, size_t(f.width));
        return decodeStoredNumber(raw, n) == Parsed::Ok ? n.number() : 0;   // blank or unreadable: 0
    }
    const FieldValue v = fieldValue(i);
    switch (v.kind) {
    case FieldValue::Kind::Integer: case FieldValue::Kind::Real:
        return v.number();
    case FieldValue::Kind::Null:
        // A Null from any type but C is a blank or unreadable value and reads 0. A Null C field
        // falls through to parsing its text; blank text parses as Blank, not Invalid, so it also
        // gives 0.
        if (f.type != 'C') return 0;   // blank or unreadable (see isNull)
        [[fallthrough]];
    case FieldValue::Kind::Text: {
        double d = 0;
        const std::string s = asString(i);
        // Text that is not a number throws rather than reading 0: "12AB" in a C field is an error
        // here, unlike the same bytes in an N field.
        if (parseNumberText(s, d) == Parsed::Invalid)
            throw StoreError("Valor '" + s + "' do campo " + f.name + " da tabela " + name() + " não é um número");
        return d;
    }
    default:
        throw StoreError("Campo " + f.name + " da tabela " + name() + " não é numérico");
    }
}

int64_t Table::asInteger(int i) const
{
    const FieldValue v = fieldValue(i);
    if (v.kind == FieldValue::Kind::Integer) return v.integer;
    // Y keeps an 8-byte integer of ten-thousandths. Dividing it truncates toward zero: stored
    // 129999 (12.9999) gives 12, where asFloat and llround would give 13.
    if (field(i).type == 'Y' && v.kind == FieldValue::Kind::Real) {
        int64_t x;
        std::memcpy(&x, rec_ + field(i).offset, 8);
        return x / 10000;
    }
    // A C field holding a whole number is parsed from its decimal text with from_chars, so digits
    // beyond a double's precision stay exact. A fraction or an overflow falls through to the
    // rounded float.
    if (field(i).type == 'C') {
        std::string decimal;
        double d = 0;
        const std::string s = asString(i);
        if (parseNumberText(s, d, &decimal) == Parsed::Ok && decimal.find('.') == std::string::npos) {
            int64_t n = 0;
            auto [end, ec] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), n);
            if (ec == std::errc() && end == decimal.data() + decimal.size()) return n;
        }
    }
    // Everything else goes through asFloat, rounded with halves away from zero. It keeps asFloat's
    // throws for text that is not a number.
    return std::llround(asFloat(i));
}

Date Table::asDate(int i) const
{
    const FieldDesc& f = field(i);
    const FieldValue v = fieldValue(i);
    // A DateTime loses its time here: only the Julian day becomes year, month and day.
    if (v.kind == FieldValue::Kind::Date || v.kind == FieldValue::Kind::DateTime) {
        Date d;
        civilFromJulian(v.julian, d.year, d.month, d.day);
        return d;
    }
    // A blank or unreadable D/T field gives the default Date instead of throwing. Other types
    // parse their text, which throws only when it is invalid.
    if (f.type == 'D' || f.type == 'T') return {};
    Date d;
    if (parseDateText(asString(i), d) == Parsed::Invalid)
        throw StoreError("Valor '" + asString(i) + "' do campo " + f.name + " da tabela " + name() + " não é uma data");
    return d;
}

bool Table::asBool(int i) const
{
    const FieldValue v = fieldValue(i);
    // For L fields only a readable true counts; unset and unreadable both read false.
    if (field(i).type == 'L') return v.kind == FieldValue::Kind::Logical && v.logical;
    // Other types compare their text exactly: "T", "S", "1" or "Y". So "t" or "TRUE" read false.
    std::string s = asString(i);
    return s == "T" || s == "S" || s == "1" || s == "Y";
}

bool Table::isBlank(int i) const
{
    const FieldValue v = fieldValue(i);
    switch (v.kind) {
    // A Null from unreadable bytes is not blank. This is where isBlank and isNull differ: "12AB"
    // in a number is null but not blank.
    case FieldValue::Kind::Null: return !v.unreadable;
    case FieldValue::Kind::Text: return v.text.empty();
    // A memo is blank when its block number is 0, whatever its text.
    case FieldValue::Kind::Memo: return v.integer == 0;
    default: return false;
    }
}

bool Table::isNull(int i) const { return fieldValue(i).isNull(); }

Value Table::value(int i) const
{
    const FieldDesc& f = field(i);
    const FieldValue v = fieldValue(i);
    switch (f.type) {
    case 'C':
        // Unlike asString, the value keeps the full width with trailing blanks and stays in the
        // table's code page.
        return Value::chars(std::string(reinterpret_cast<const char*>(rec_) + f.offset, size_t(f.width)));
    case 'D': case 'T':
        // A blank or unreadable date becomes Julian day 0.
        return Value::date(v.kind == FieldValue::Kind::Null ? 0 : v.julian);
    case 'L':
        return Value::boolean(v.kind == FieldValue::Kind::Logical && v.logical);
    case 'N': case 'F': case 'I': case 'Y': case 'B':
        // A numeric-letter field that the codec reads as a memo reference falls through and is
        // given as its text.
        if (v.kind != FieldValue::Kind::Memo) return Value::num(v.number());
        [[fallthrough]];
    default:
        return Value::chars(asString(i));
    }
}

// ---- writing -------------------------------------------------------------------------------

void Table::requireEditing(int i) const
{
    // Only Browse is refused. In Edit and Insert, cur_ holds the record that every setter writes
    // into.
    if (state_ == State::Browse)
        throw StoreError("Tabela " + name() + " não está em modo de edição (campo " + field(i).name + ")");
}

void Table::writeText(int i, std::string_view bytes)
{
    const FieldDesc& f = field(i);
    // Writes go into cur_. With width 5, "ABCDEFG" is cut to "ABCDE" and "AB" is padded to "AB
    // ".
    uint8_t* p = cur_.data() + f.offset;
    const size_t n = std::min(bytes.size(), size_t(f.width));
    std::memcpy(p, bytes.data(), n);
    std::memset(p + n, ' ', size_t(f.width) - n);
}

void Table::writeNumber(int i, std::string_view decimal)
{
    const FieldDesc& f = field(i);
    std::string text;
    // fixedNumberText must fit the value into exactly the field's width and decimals. On failure
    // it is formatted again at width 64 only to show it in the message, and cur_ is left
    // unchanged.
    if (!fixedNumberText(decimal, f.width, f.decimals, text)) {
        std::string shown;
        fixedNumberText(decimal, 64, f.decimals, shown);
        throw StoreError("O valor " + std::string(trimBoth(shown)) + " não cabe no campo " + f.name + " (N" + std::to_string(f.width) +
                         "," + std::to_string(f.decimals) + ") da tabela " + name());
    }
    std::memcpy(cur_.data() + f.offset, text.data(), size_t(f.width));
}

void Table::setString(int i, std::string_view v)
{
    requireEditing(i);
    const FieldDesc& f = field(i);
    switch (f.type) {
    case 'C':
        // Conversion to the code page comes before the cut, so the width counts code-page bytes,
        // not UTF-8 bytes.
        writeText(i, fromUtf8(v, schema().codePage));
        return;
    case 'N': case 'F': case 'I': case 'Y': case 'B': {
        double d;
        std::string decimal;
        switch (parseNumberText(v, d, &decimal)) {
        // Blank text clears the field rather than writing zero.
        case Parsed::Blank: clear(i); return;
        case Parsed::Invalid:
            throw StoreError("Valor '" + std::string(v) + "' inválido para o campo numérico " + f.name + " da tabela " + name());
        case Parsed::Ok: break;
        }
        if (f.type == 'N' || f.type == 'F') writeNumber(i, decimal);
        else if (f.type == 'I' && decimal.find('.') == std::string::npos) setInteger(i, std::strtoll(decimal.c_str(), nullptr, 10));
        else setFloat(i, d);
        return;
    }
    case 'D': case 'T': {
        Date d;
        // parseDate accepts blank, giving a null Date that setDate writes as empty.
        if (!parseDate(v, d))
            throw StoreError("Data '" + std::string(v) + "' inválida para o campo " + f.name + " da tabela " + name());
        setDate(i, d);
        return;
    }
    case 'L': {
        // Logical text is trimmed and upper-cased, so " true " and ".t." are true. Any other
        // nonblank text, such as "X", writes F rather than throwing.
        std::string u = upperAscii(trimBoth(v));
        if (u.empty()) { clear(i); return; }
        setBool(i, u == "T" || u == "S" || u == "Y" || u == "1" || u == "TRUE" || u == ".T.");
        return;
    }
    default:
        throw StoreError("Campo " + f.name + " da tabela " + name() + " não pode ser gravado como texto");
    }
}

void Table::setFloat(int i, double v)
{
    requireEditing(i);
    const FieldDesc& f = field(i);
    uint8_t* p = cur_.data() + f.offset;
    switch (f.type) {
    case 'N': case 'F':
        // Infinity and NaN have no decimal text. Finite values pass their shortest decimal text to
        // writeNumber, which fits it to the field's decimals.
        if (!std::isfinite(v)) throw StoreError("Valor inválido para o campo " + f.name + " da tabela " + name());
        writeNumber(i, shortestDecimal(v));
        return;
    case 'I':
        // The 9.2e18 bound keeps llround inside int64. setInteger then throws for anything outside
        // 32 bits.
        if (!std::isfinite(v) || std::fabs(v) > 9.2e18) throw StoreError("Valor inválido para o campo " + f.name + " da tabela " + name());
        setInteger(i, std::llround(v));
        return;
    case 'Y': {
        // The value is stored in ten-thousandths: 12.34567 becomes llround(123456.7) = 123457.
        int64_t x = std::llround(v * 10000.0);
        std::memcpy(p, &x, 8);
        return;
    }
    case 'B':
        // B is written as an 8-byte double only in Visual FoxPro tables or at width 8. Any other B
        // field falls to the throw below.
        if (schema().isVisualFoxPro() || f.width == 8) { std::memcpy(p, &v, 8); return; }
        break;
    case 'C': {
        char b[64];
        // %.10g keeps at most ten significant digits, so 1.0/3 gives "0.3333333333"; writeText
        // then cuts it to the width.
        std::snprintf(b, sizeof b, "%.10g", v);
        writeText(i, b);
        return;
    }
    default: break;
    }
    throw StoreError("Campo " + f.name + " da tabela " + name() + " não é numérico");
}

void Table::setInteger(int i, int64_t v)
{
    requireEditing(i);
    const FieldDesc& f = field(i);
    if (f.type == 'I') {
        if (v < INT32_MIN || v > INT32_MAX)
            throw StoreError("O valor " + std::to_string(v) + " não cabe no campo " + f.name + " da tabela " + name());
        int32_t x = int32_t(v);
        std::memcpy(cur_.data() + f.offset, &x, 4);
        return;
    }
    if (f.type == 'C') { writeText(i, std::to_string(v)); return; }
    if (f.type == 'N' || f.type == 'F') { writeNumber(i, std::to_string(v)); return; }
    // Y and B go through setFloat, so int64 values beyond a double's precision are rounded on the
    // way.
    setFloat(i, double(v));
}

void Table::setDate(int i, const Date& d)
{
    requireEditing(i);
    const FieldDesc& f = field(i);
    // A null Date is accepted and written as empty. Any other date must be a real calendar day, so
    // day 31 of month 2 throws.
    if (!d.isNull() && !validDate(d.year, d.month, d.day))
        throw StoreError("Data inválida para o campo " + f.name + " da tabela " + name());
    uint8_t* p = cur_.data() + f.offset;
    if (f.type == 'D') {
        // D fields hold eight ASCII digits, year, month and day zero-padded, or eight blanks when
        // empty.
        if (d.isNull()) { std::memset(p, ' ', 8); return; }
        char b[16];
        std::snprintf(b, sizeof b, "%04d%02d%02d", d.year, d.month, d.day);
        std::memcpy(p, b, 8);
        return;
    }
    if (f.type == 'T') {
        // T fields keep a 4-byte Julian day followed by 4 bytes of time. Setting a date zeroes the
        // time, and a null date writes day 0.
        int32_t jd = d.isNull() ? 0 : julianDay(d.year, d.month, d.day);
        std::memcpy(p, &jd, 4);
        std::memset(p + 4, 0, 4);
        return;
    }
    if (f.type == 'C') {
        char b[16];
        // A null date writes an empty string, which writeText pads to all blanks.
        if (d.isNull()) b[0] = 0;
        else std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day, d.month, d.year);
        writeText(i, b);
        return;
    }
    throw StoreError("Campo " + f.name + " da tabela " + name() + " não é uma data");
}

void Table::setBool(int i, bool v)
{
    requireEditing(i);
    const FieldDesc& f = field(i);
    // Other types receive "T" or "F" as text through setString, with that type's parsing and
    // errors.
    if (f.type != 'L') { setString(i, v ? "T" : "F"); return; }
    cur_[size_t(f.offset)] = v ? 'T' : 'F';
}

void Table::clear(int i)
{
    requireEditing(i);
    const FieldDesc& f = field(i);
    // Fields kept in binary (I, Y, T, and B when Visual FoxPro or width 8) are filled with zero
    // bytes. Fields kept as text are filled with blanks.
    uint8_t fill = std::strchr("IYT", f.type) || (f.type == 'B' && (schema().isVisualFoxPro() || f.width == 8)) ? 0 : ' ';
    std::memset(cur_.data() + f.offset, fill, size_t(f.width));
}

} // namespace korvan::store
