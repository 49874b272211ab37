#pragma once
// Look-up keys built from callers' values: the one place where a value a caller looks for (UTF-8
// text, a number, a date) becomes the probe an index tag is searched with. Table::seek,
// Table::locate and the SQL module's index seek all build their probes here; the index turns the
// probe into key bytes with key_encoding (the expression engine's encoding).
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/codepage.h"
#include "store/value.h"

namespace korvan::store {

enum class ProbeStatus {
    Ok,         // the probe is made
    NoMatch,    // no stored key can equal the value (NULL, or text longer than its field)
    Unusable,   // the value is of another kind than the key (the caller compares records instead)
};

// One value a caller looks for.
struct ProbeValue {
    enum class Kind { Null, Text, Number, Date };
    Kind kind = Kind::Null;
    std::string_view text;   // Text: UTF-8 (for numeric and date keys, the text is parsed)
    double number = 0;       // Number
    int32_t julian = 0;      // Date: Julian day number, 0 for the empty date

    static ProbeValue ofText(std::string_view t) { ProbeValue v; v.kind = Kind::Text; v.text = t; return v; }
    static ProbeValue ofNumber(double d) { ProbeValue v; v.kind = Kind::Number; v.number = d; return v; }
    static ProbeValue ofDate(int32_t j) { ProbeValue v; v.kind = Kind::Date; v.julian = j; return v; }
};

// What a tag is searched with: a Char value in the table's code page (compared over its own
// length when `prefix`, else padded with blanks to the key length), a Number or a Date.
struct KeyProbe {
    Value key;
    bool prefix = false;
};

// The probe for a tag whose key is fields joined with '+' (character keys: one width per field,
// in key order) or one numeric ('N') or date ('D') field, from one value per field; fewer values
// than fields (character keys only) make a prefix probe over whole fields. A text value counts
// without its trailing blanks and is padded to its field's width; a text longer than its field
// matches nothing. Text for a numeric key is read as a number (parseNumberText), for a date key
// as a date (parseDateText; blank is the empty date).
ProbeStatus fieldProbe(char keyType, const std::vector<int>& widths, const std::vector<ProbeValue>& values,
                       CodePage cp, KeyProbe& out);

// The probe for a tag of any key expression from the text of a whole key (a seek): character
// keys take the text as it is (trailing blanks count in a prefix probe; a text longer than
// `keyLength` matches nothing); numeric and date keys parse it as fieldProbe does. Unusable when
// the text is no number or date (or is blank, for a number).
ProbeStatus keyTextProbe(char keyType, int keyLength, std::string_view utf8, bool prefix, CodePage cp, KeyProbe& out);

} // namespace korvan::store
