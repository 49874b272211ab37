/*
 * Turns the values a caller looks for into KeyProbe search values for index tags: fieldProbe
 * builds one from one value per key field, keyTextProbe from the text of a whole key, and both
 * hand numeric and date keys to scalarProbe. Character probes are converted from UTF-8 into the
 * table's code page. A NULL value, or a text too long for its width, gives NoMatch; a value of the
 * wrong kind gives Unusable.
 */
#include "store/key_probe.h"

#include "store/bytes.h"
#include "store/field_codec.h"

namespace korvan::store {
namespace {

// A numeric or date key from one value.
ProbeStatus scalarProbe(char keyType, const ProbeValue& v, KeyProbe& out)
{
    // NULL equals no stored key, so the search can end at once instead of falling back to
    // comparing records.
    if (v.kind == ProbeValue::Kind::Null)
        return ProbeStatus::NoMatch;
    if (keyType == 'N') {
        double d = v.number;
        if (v.kind == ProbeValue::Kind::Text) {
            // Any parse result but Ok, blank text included, makes the probe Unusable, so blank
            // text never probes a numeric key.
            if (parseNumberText(v.text, d) != Parsed::Ok)
                return ProbeStatus::Unusable;
        } else if (v.kind != ProbeValue::Kind::Number) {
            return ProbeStatus::Unusable;
        }
        out.key = Value::num(d);
        return ProbeStatus::Ok;
    }
    if (keyType == 'D') {
        int32_t julian = v.julian;
        if (v.kind == ProbeValue::Kind::Text) {
            Date d;
            switch (parseDateText(v.text, d)) {
            case Parsed::Invalid: return ProbeStatus::Unusable;
            // Blank date text becomes Julian day 0, the empty date, so it finds records whose date
            // is empty.
            case Parsed::Blank: julian = 0; break;
            case Parsed::Ok: julian = julianDay(d.year, d.month, d.day); break;
            }
        } else if (v.kind != ProbeValue::Kind::Date) {
            return ProbeStatus::Unusable;
        }
        out.key = Value::date(julian);
        return ProbeStatus::Ok;
    }
    return ProbeStatus::Unusable;
}

} // namespace

ProbeStatus fieldProbe(char keyType, const std::vector<int>& widths, const std::vector<ProbeValue>& values,
                       CodePage cp, KeyProbe& out)
{
    // Resetting first means a failed probe leaves no stale key or prefix flag behind.
    out = {};
    if (values.empty() || values.size() > widths.size())
        return ProbeStatus::Unusable;
    if (keyType != 'C') {
        if (values.size() != 1 || widths.size() != 1)
            return ProbeStatus::Unusable;
        return scalarProbe(keyType, values.front(), out);
    }
    std::string key;
    for (size_t i = 0; i < values.size(); ++i) {
        const ProbeValue& v = values[i];
        if (v.kind == ProbeValue::Kind::Null)
            return ProbeStatus::NoMatch;
        if (v.kind != ProbeValue::Kind::Text)
            return ProbeStatus::Unusable;
        // Trailing blanks are dropped before the width check, so "AB  " still fits a width-3
        // field. With widths {3,5} and values {"AB","X"}, the key is "AB " + "X    ", 8 bytes in
        // all.
        const std::string bytes = fromUtf8(trimRight(v.text), cp);
        const size_t width = size_t(widths[i]);
        // The width is compared in code-page bytes after conversion, not in UTF-8 bytes.
        if (bytes.size() > width)
            return ProbeStatus::NoMatch;
        key += bytes;
        key.append(width - bytes.size(), ' ');
    }
    out.key = Value::chars(std::move(key));
    // Fewer values than fields make a prefix probe: one value "AB" for widths {3,5} gives "AB ",
    // compared over its 3 bytes only.
    out.prefix = values.size() < widths.size();
    return ProbeStatus::Ok;
}

ProbeStatus keyTextProbe(char keyType, int keyLength, std::string_view utf8, bool prefix, CodePage cp, KeyProbe& out)
{
    out = {};
    if (keyType != 'C')
        return scalarProbe(keyType, ProbeValue::ofText(utf8), out);
    // The text is neither trimmed nor padded here; only its converted length is checked.
    std::string key = fromUtf8(utf8, cp);
    if (key.size() > size_t(keyLength))
        return ProbeStatus::NoMatch;
    out.key = Value::chars(std::move(key));
    out.prefix = prefix;
    return ProbeStatus::Ok;
}

} // namespace korvan::store
