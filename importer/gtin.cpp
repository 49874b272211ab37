#include "importer/gtin.h"

#include <algorithm>

#include "store/codepage.h"
#include "store/dbf_file.h"
#include "store/table.h"

namespace korvan::importer {

namespace {

bool allDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

} // namespace

bool gtinValid(std::string_view d)
{
    if (!(d.size() == 8 || d.size() == 12 || d.size() == 13 || d.size() == 14) || !allDigits(d)) return false;
    int sum = 0;
    int weight = 3;
    for (size_t i = d.size() - 1; i-- > 0;) {
        sum += (d[i] - '0') * weight;
        weight = 4 - weight;
    }
    return (10 - sum % 10) % 10 == d.back() - '0';
}

std::optional<std::string> normalizeGtin(std::string_view text)
{
    const std::string_view d = trimBlanks(text);
    if (!gtinValid(d)) return std::nullopt;
    std::string out(14 - d.size(), '0');
    out.append(d);
    // A code of zeros only passes the check digit but names no product.
    if (out.find_first_not_of('0') == std::string::npos) return std::nullopt;
    return out;
}

std::vector<std::string> lineGtins(std::string_view cEAN, std::string_view cEANTrib)
{
    std::vector<std::string> out;
    for (std::string_view t : {cEAN, cEANTrib})
        if (auto g = normalizeGtin(t); g && std::find(out.begin(), out.end(), *g) == out.end()) out.push_back(*g);
    return out;
}

GtinCatalog GtinCatalog::read(store::Table& item, const std::unordered_set<std::string>& wanted)
{
    GtinCatalog catalog;
    if (wanted.empty()) return catalog;
    const store::TableSchema& schema = item.schema();
    const store::FieldDesc& codBarra = schema.fields[size_t(item.fieldIndex("COD_BARRA"))];
    const store::FieldDesc& eanUnpro = schema.fields[size_t(item.fieldIndex("EAN_UNPRO"))];
    const store::FieldDesc& status = schema.fields[size_t(item.fieldIndex("STATUS_ITM"))];
    const store::FieldDesc& coditem = schema.fields[size_t(item.fieldIndex("CODITEM"))];
    // The wanted GTINs without their leading zeros: a stored barcode is compared by its digits
    // first, and normalised (check digit and all) only when they are one of these.
    std::unordered_set<std::string_view> digits;
    for (const std::string& g : wanted) digits.insert(std::string_view(g).substr(std::min(g.find_first_not_of('0'), g.size())));
    // Their lengths, to pass over most barcodes without hashing them.
    uint32_t lengths = 0;
    for (std::string_view d : digits) lengths |= d.size() < 32 ? uint32_t(1) << d.size() : 0;

    // The records straight from the file, a block at a time into one buffer (one pass, no
    // per-record decoding): barcodes are digits, the same bytes in any code page. Copied rather
    // than read through a mapping: a pass over a large table through a fresh mapping pays a page
    // fault for every few pages and the unmapping after it, several times the copy.
    auto field = [](const uint8_t* rec, const store::FieldDesc& f) {
        return trimBlanks(std::string_view(reinterpret_cast<const char*>(rec) + f.offset, size_t(f.width)));
    };
    const size_t length = size_t(schema.recordLength);
    const uint32_t perBlock = uint32_t(std::max<size_t>(1, (size_t(256) << 10) / std::max<size_t>(length, 1)));
    std::vector<uint8_t> block(perBlock * length);
    store::DbfFile& file = item.file();
    const uint32_t count = file.recordCount();
    for (uint32_t first = 1; first <= count;) {
        const uint32_t got = file.readRecords(first, std::min(perBlock, count - first + 1), block.data());
        if (got == 0) break;
        const uint8_t* const base = block.data();
        for (uint32_t k = 0; k < got; ++k) {
            const uint8_t* rec = base + k * length;
            if (rec[0] == '*') continue;
            for (const store::FieldDesc* f : {&codBarra, &eanUnpro}) {
                std::string_view v = field(rec, *f);
                v.remove_prefix(std::min(v.find_first_not_of('0'), v.size()));
                if (v.empty() || v.size() >= 32 || !(lengths >> v.size() & 1) || !digits.count(v)) continue;
                const auto g = normalizeGtin(field(rec, *f));
                if (!g || !wanted.count(*g)) continue;
                if (field(rec, status) == "I") break;
                // The code as stored: leading blanks kept, trailing ones dropped (as Table reads it).
                std::string_view code(reinterpret_cast<const char*>(rec) + coditem.offset, size_t(coditem.width));
                while (!code.empty() && (code.back() == ' ' || code.back() == '\0')) code.remove_suffix(1);
                catalog.add(*g, store::toUtf8(code, schema.codePage));
            }
        }
        first += got;
    }
    return catalog;
}

void GtinCatalog::add(const std::string& gtin14, const std::string& coditem)
{
    auto& list = byGtin_[gtin14];
    if (std::find(list.begin(), list.end(), coditem) == list.end()) list.push_back(coditem);
}

const std::vector<std::string>& GtinCatalog::items(const std::string& gtin14) const
{
    static const std::vector<std::string> none;
    const auto it = byGtin_.find(gtin14);
    return it == byGtin_.end() ? none : it->second;
}

std::vector<std::string> GtinCatalog::items(const std::vector<std::string>& gtins) const
{
    std::vector<std::string> out;
    for (const std::string& g : gtins)
        for (const std::string& c : items(g))
            if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    return out;
}

std::vector<GtinMatch> matchLines(store::Table& itens, store::Table& item)
{
    std::vector<GtinMatch> lines;
    std::unordered_set<std::string> wanted;
    const int coditem = itens.fieldIndex("CODITEM"), codbar = itens.fieldIndex("CODBAR"),
              codbart = itens.fieldIndex("CODBART"), codpxml = itens.fieldIndex("CODPXML");
    int n = 0;
    std::string code;
    for (bool more = itens.first(); more; more = itens.next()) {
        ++n;
        itens.text(coditem, code);
        if (!trimBlanks(code).empty()) continue;
        GtinMatch m;
        m.gtins = lineGtins(itens.asString(codbar), itens.asString(codbart));
        if (m.gtins.empty()) continue;
        m.recno = itens.recno();
        m.line = n;
        m.codpxml = itens.asString(codpxml);
        wanted.insert(m.gtins.begin(), m.gtins.end());
        lines.push_back(std::move(m));
    }
    if (lines.empty()) return lines;
    const GtinCatalog catalog = GtinCatalog::read(item, wanted);
    std::vector<GtinMatch> found;
    for (GtinMatch& m : lines) {
        m.items = catalog.items(m.gtins);
        if (!m.items.empty()) found.push_back(std::move(m));
    }
    return found;
}

} // namespace korvan::importer
