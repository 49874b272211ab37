#pragma once
// The one codec for field values. Every reader of stored fields (Table, the SQL module, expressions
// and index keys, the tools) decodes through decodeField, and every parser of numbers and dates
// that callers give (table writes, locate and seek probes, SQL parameters, query results) is here,
// so that a value reads alike on every path.
//
// Stored values: blank fields (all blanks or NULs; a date of zeros; a logical of ' ', '?' or NUL)
// and fields whose bytes hold no value of their type ("12AB", "********" and "1,50" in a numeric
// field, "X" in a logical, "20231399" in a date, a datetime past 31/12/9999) are both Null; the
// second kind is marked unreadable so that tools can say so.
//
// Numbers are written from their decimal text, never through binary scaling: the shortest decimal
// text of a double (or the exact text of an integer, or the digits a caller typed) is rounded half
// away from zero at the field's decimals, so 826808.604 stays 826808.604 in N(12,3) and integers of
// up to 18 digits are exact.
#include <cstdint>
#include <string>
#include <string_view>

#include "store/dbf_file.h"
#include "store/value.h"

namespace korvan::store {

// ---- text callers give ----------------------------------------------------------------------

enum class Parsed { Ok, Blank, Invalid };

// A number as people and programs write it: blanks around, a sign, digits with a decimal point or,
// when there is no point, a decimal comma ("1,50"); an exponent is accepted. `decimal`, when given,
// receives the exact decimal text ("-1.5", "123456789012345678"; no exponent).
Parsed parseNumberText(std::string_view text, double& out, std::string* decimal = nullptr);
// A date as "dd/mm/yyyy", "yyyymmdd" or "yyyy-mm-dd", blanks around allowed; Invalid for a day that
// does not exist.
Parsed parseDateText(std::string_view text, Date& out);
bool validDate(int year, int month, int day);
// The Julian day of the last day xBase dates reach (31/12/9999).
constexpr int32_t kLastJulianDay = 5373484;

// ---- decimal text ---------------------------------------------------------------------------

// The shortest decimal text that reads back as `d`, without exponent ("0.1", "123", "-2.675").
std::string shortestDecimal(double d);
// `decimal` (as parseNumberText gives it) rounded half away from zero to `decimals` places and
// right-aligned in `width` bytes, as an N field stores it. False when it does not fit.
bool fixedNumberText(std::string_view decimal, int width, int decimals, std::string& out);

// ---- stored fields --------------------------------------------------------------------------

struct FieldValue {
    enum class Kind : uint8_t { Null, Text, Integer, Real, Date, DateTime, Logical, Memo };
    Kind kind = Kind::Null;
    bool unreadable = false;   // Null because the bytes hold no value of the field's type
    std::string_view text;     // Text: the bytes in the table's code page, trailing blanks removed;
                               // Null and unreadable: the bytes as stored, for messages
    int64_t integer = 0;       // Integer; Memo: the block number (0: no memo)
    double real = 0;           // Real
    int32_t julian = 0;        // Date, DateTime: Julian day number
    uint32_t millis = 0;       // DateTime: milliseconds into the day
    bool logical = false;      // Logical

    bool isNull() const { return kind == Kind::Null; }
    // Integer or Real as a double; 0 for the other kinds.
    double number() const { return kind == Kind::Integer ? double(integer) : kind == Kind::Real ? real : 0; }
};

// True when a B field holds an 8-byte double (Visual FoxPro tables, or width 8); otherwise it is a
// memo pointer.
bool isDoubleField(const FieldDesc& f, bool visualFoxPro);

// Decodes field `f` of `record` (the raw record, deletion flag first). The result's text points into
// `record`.
FieldValue decodeField(const FieldDesc& f, const uint8_t* record, bool visualFoxPro);
inline FieldValue decodeField(const TableSchema& schema, int field, const uint8_t* record)
{
    return decodeField(schema.fields[size_t(field)], record, schema.isVisualFoxPro());
}

// The stored bytes of N or F fields as a number: Blank for blanks, Invalid for anything that is not
// plain digits with an optional sign, point and exponent.
Parsed decodeStoredNumber(std::string_view raw, FieldValue& out);

// Texts of decoded values as the table shows them: "dd/mm/yyyy", "dd/mm/yyyy hh:mm:ss".
std::string dateText(int32_t julian);
std::string dateTimeText(int32_t julian, uint32_t millis);

} // namespace korvan::store
