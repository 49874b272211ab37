#include "importer/gtin.h"

#include <algorithm>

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
    const int codBarra = item.fieldIndex("COD_BARRA"), eanUnpro = item.fieldIndex("EAN_UNPRO");
    const int status = item.fieldIndex("STATUS_ITM"), coditem = item.fieldIndex("CODITEM");
    std::string raw, code;
    for (bool more = item.first(); more; more = item.next()) {
        for (int field : {codBarra, eanUnpro}) {
            raw.clear();
            item.rawText(field, raw);
            // Barcodes are digits: the raw bytes are their text in any code page.
            const auto g = normalizeGtin(raw);
            if (!g || !wanted.count(*g)) continue;
            raw.clear();
            item.rawText(status, raw);
            if (trimBlanks(raw) == "I") break;
            item.text(coditem, code);
            catalog.add(*g, code);
        }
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
