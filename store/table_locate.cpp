// Table: locate by field values, filters as predicates, seek in an index tag.
#include "store/table.h"

#include <algorithm>
#include <map>
#include <charconv>
#include <cmath>
#include <cstring>

#include "store/bytes.h"
#include "store/codepage.h"
#include "store/error.h"
#include "store/field_codec.h"
#include "store/path.h"
#include "store/index_plan.h"
#include "store/key_probe.h"

namespace korvan::store {
namespace {

// True only when parseNumberText reports Parsed::Ok. In locate a value that fails to parse falls
// through to the text comparison instead of the numeric one.
bool parseNumber(std::string_view text, double& out) { return parseNumberText(text, out) == Parsed::Ok; }

// Upper case of Latin-1 letters in a Windows-1252 byte string.
std::string upperLatin(std::string s)
{
    // Each byte is read as unsigned, so bytes from 0x80 up are compared as 128–255. Bytes a–z and
    // 0xE0–0xFE except 0xF7 lose 32. For example 'a' (0x61) becomes 'A' (0x41) and 0xE9 becomes
    // 0xC9, while 0xFF and every other byte are kept.
    for (char& ch : s) {
        auto c = uint8_t(ch);
        if (c >= 'a' && c <= 'z') ch = char(c - 32);
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) ch = char(c - 32);
    }
    return s;
}

} // namespace

namespace {

// One condition of a locate, compared on the raw record for speed.
struct FieldMatch {
    // Position of the field in the record layout, as given by fieldIndex.
    int index;
    // Points into the table's own field descriptors and is used for type, offset and width.
    const FieldDesc* f;
    std::string bytes;     // C: expected bytes in the code page (exact: padded to the width)
    std::string text;      // other types: expected text
    // Meaningful only when numeric is true.
    double number = 0;
    bool numeric = false;
};

} // namespace

// Builds one FieldMatch per named field and posts any pending edit. It then either scans one index
// tag whose whole key the fields give, or walks the table from first(). It returns true while
// standing on the first visible record that meets every condition, and otherwise sets eof_ and
// returns false.
bool Table::locate(std::string_view fields, const std::vector<std::string>& values, LocateOption opt)
{
    // Names are split on ';', trimmed, and empty pieces dropped, so "CODIGO; ;EMAIL;" yields the
    // two names CODIGO and EMAIL.
    std::vector<std::string> names;
    for (size_t start = 0;;) {
        size_t end = fields.find(';', start);
        std::string n(trimBoth(fields.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
        if (!n.empty()) names.push_back(n);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // The count is checked after empty names are dropped, so values must line up with the
    // surviving names. An empty field list is an error too.
    if (names.empty() || names.size() != values.size())
        throw StoreError("Localizar na tabela " + name() + ": número de campos e valores diferente");
    // Any option other than CaseInsensitivePartial means an exact, case-sensitive match.
    const bool partial = opt == LocateOption::CaseInsensitivePartial;
    const CodePage cp = schema().codePage;

    std::vector<FieldMatch> conds;
    for (size_t k = 0; k < names.size(); ++k) {
        FieldMatch m {fieldIndex(names[k]), nullptr, {}, {}, 0, false};
        m.f = &field(m.index);
        if (m.f->type == 'C') {
            // A partial match compares upper case in Windows-1252, whatever the table's code page
            // (upperLatin knows that layout); an exact one compares the stored bytes, and a value
            // longer than the field equals no record (as an index look-up finds, key_probe.h).
            std::string b = partial ? upperLatin(fromUtf8(values[k], CodePage::Win1252))
                                    : fromUtf8(std::string(trimRight(values[k])), cp);
            // An exact value longer than the field ends the locate at once with eof_ set, without
            // a scan. It posts a pending edit first, as the other paths do.
            if (!partial && b.size() > size_t(m.f->width)) {
                if (state_ != State::Browse) post();
                eof_ = true;
                return false;
            }
            // A partial value is cut to the field width (width 5, "ABCDEFG" gives "ABCDE"). An
            // exact one is then padded with spaces to the full width ("AB" gives "AB   "), so
            // memcmp can compare the whole field.
            if (b.size() > size_t(m.f->width)) b.resize(size_t(m.f->width));
            if (!partial) b.resize(size_t(m.f->width), ' ');
            m.bytes = std::move(b);
        } else if (!partial && (m.f->type == 'N' || m.f->type == 'F' || m.f->type == 'I' || m.f->type == 'Y') &&
                   parseNumber(values[k], m.number)) {
            // Numeric conditions compare the field's float value, so "7" and "7.00" match the same
            // record.
            m.numeric = true;
        } else {
            // The remaining types, and every non-C field in a partial locate, compare text.
            // Partial text is upper-cased in Windows-1252, and exact text only has trailing spaces
            // trimmed.
            m.text = partial ? upperLatin(fromUtf8(values[k], CodePage::Win1252)) : std::string(trimRight(values[k]));
        }
        conds.push_back(std::move(m));
    }

    // Reads the buffer rec_ of the record the table stands on, so it is only meaningful after
    // go(), first() or next() has loaded a record.
    auto matches = [&]() {
        for (const auto& m : conds) {
            const char* p = reinterpret_cast<const char*>(rec_) + m.f->offset;
            if (m.f->type == 'C') {
                if (!partial) {
                    if (std::memcmp(p, m.bytes.data(), m.bytes.size()) != 0) return false;
                } else {
                    // An empty partial value matches every record.
                    if (m.bytes.empty()) continue;
                    // Only the first bytes.size() bytes of the stored field are taken, which makes
                    // the comparison a prefix match.
                    std::string field(p, m.bytes.size());
                    // Stored Cp850 bytes are converted through UTF-8 into Windows-1252, the layout
                    // upperLatin handles, before upper-casing.
                    if (cp == CodePage::Cp850) field = fromUtf8(toUtf8(field, cp), CodePage::Win1252);
                    if (upperLatin(field) != m.bytes) return false;
                }
            } else if (m.numeric) {
                // Equal within an absolute tolerance of 1e-9.
                if (std::fabs(asFloat(m.index) - m.number) > 1e-9) return false;
            } else {
                std::string s = asString(m.index);
                if (partial) {
                    s = upperLatin(fromUtf8(s, CodePage::Win1252));
                    // compare(0, n, text) is non-zero when s is shorter than the text, so a field
                    // shorter than the prefix never matches.
                    if (s.compare(0, m.text.size(), m.text) != 0) return false;
                } else if (s != m.text) {
                    return false;
                }
            }
        }
        return true;
    };

    // A pending edit is posted before the table moves off its current record.
    if (state_ != State::Browse) post();

    // A tag that serves equality on these fields (index_plan.h) finds the candidates.
    if (!partial && !indexes_.empty()) {
        // The planner is built once for the schema and kept on the table for later locates.
        if (!planner_) planner_ = std::make_unique<IndexPlanner>(schema());
        std::map<int, size_t> condOf;   // field -> its condition
        // emplace keeps the first condition when the same field is named twice.
        for (size_t k = 0; k < conds.size(); ++k) condOf.emplace(conds[k].index, k);
        for (auto& ix : indexes_) {
            std::vector<TagPlan> plans;
            for (const TagInfo& tag : ix->tags())
                if (auto p = planner_->plan(tag)) plans.push_back(std::move(*p));
            // Only a tag whose whole key is given: its candidates then share one key and come in
            // record order (reversed in a descending tag), as a read of the table meets them.
            const auto choice = IndexPlanner::choose(plans, [&](int f) { return condOf.count(f) > 0; });
            // Tags with no plan, or whose key is only partly given, are passed over, and the next
            // index file is tried.
            if (!choice || !choice->full) continue;
            const TagPlan& plan = plans[choice->plan];
            std::vector<int> widths;
            std::vector<ProbeValue> probeValues;
            for (size_t k = 0; k < plan.fields.size(); ++k) {
                widths.push_back(field(plan.fields[k]).width);
                // The probe is built from the caller's original value text for each covered key
                // field, not from the converted bytes held in the condition.
                if (k < choice->covered) probeValues.push_back(ProbeValue::ofText(values[condOf[plan.fields[k]]]));
            }
            KeyProbe probe;
            // If no key can be built from these values, this index file is skipped.
            if (fieldProbe(plan.keyType, widths, probeValues, cp, probe) != ProbeStatus::Ok) continue;
            bool found = false;
            // Returning true from the callback keeps the scan going. Records that cannot be
            // loaded, are not visible or fail any other condition are stepped over, and the first
            // full match stops the scan.
            ix->scanEqual(plan.tag, probe.key, probe.prefix, [&](uint32_t r) {
                if (!go(r) || !visible() || !matches()) return true;
                found = true;
                return false;
            });
            // The first usable tag decides the result: a miss here ends with eof_ and does not
            // fall back to the full scan.
            if (!found) eof_ = true;
            return found;
        }
    }

    // Without a usable tag, or in a partial locate, every record is tried in table order from
    // first().
    for (bool ok = first(); ok; ok = next())
        if (matches()) return true;
    return false;
}

Table::Predicate Table::fieldEquals(std::string fieldName, std::string value)
{
    // Trailing spaces are trimmed once, when the predicate is built. Each call then compares
    // asString of the field for exact, case-sensitive equality.
    std::string want(trimRight(value));
    return [fieldName = std::move(fieldName), want = std::move(want)](const Table& t) {
        return t.asString(fieldName) == want;
    };
}

Table::Predicate Table::fieldStartsWithAny(std::string fieldName, std::vector<std::string> prefixes)
{
    // An empty prefix list never matches, and an empty prefix matches every record.
    return [fieldName = std::move(fieldName), prefixes = std::move(prefixes)](const Table& t) {
        const std::string s = t.asString(fieldName);
        for (const auto& p : prefixes)
            if (s.compare(0, p.size(), p) == 0) return true;
        return false;
    };
}

// Index files are tried in order, and the first one holding the tag decides the result. A key the
// tag's type cannot use throws, and a tag found in no file throws.
bool Table::seek(const std::string& tagName, const std::string& key, bool prefix)
{
    if (state_ != State::Browse) post();
    const CodePage cp = schema().codePage;
    for (auto& ix : indexes_) {
        bool found = false;
        char keyType = 'C';
        const std::optional<ProbeStatus> status = ix->scanProbe(
            tagName,
            [&](const TagInfo& tag, KeyProbe& probe) {
                // The tag's key type is kept so the error can say whether a date or a numeric key
                // was unusable.
                keyType = tag.keyType;
                return keyTextProbe(tag.keyType, tag.keyLength, key, prefix, cp, probe);
            },
            [&](uint32_t r) {
                // Records that cannot be loaded or are not visible are skipped, and the scan goes
                // on to the next entry.
                if (!go(r) || !visible()) return true;
                found = true;
                return false;
            });
        // No status means this index file has no such tag.
        if (!status) continue;
        if (*status == ProbeStatus::Unusable)
            throw StoreError((keyType == 'D' ? "Chave de data inválida: " : "Chave numérica inválida: ") + key);
        if (!found) eof_ = true;
        return found;
    }
    throw StoreError("Tag " + tagName + " não encontrada nos índices da tabela " + name());
}

} // namespace korvan::store
