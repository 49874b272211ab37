#include "importer/gtin.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>


#include "store/codepage.h"
#include "store/dbf_file.h"
#include "store/file_stamp.h"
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

namespace {

// What a barcode index depends on: the ITEM file's stamp (store/file_stamp.h) and the records
// counted when it was read. Nothing when the file cannot be examined.
struct ItemStamp {
    store::FileStamp file;
    uint32_t count = 0;
    bool operator==(const ItemStamp& o) const { return file == o.file && count == o.count; }
};

std::optional<ItemStamp> stampOf(store::DbfFile& file)
{
    const auto stamp = store::stampOf(file.fd());
    if (!stamp) return std::nullopt;
    return ItemStamp{*stamp, file.recordCount()};
}

// Every active item's barcodes (COD_BARRA and EAN_UNPRO as 14-digit GTINs) of one ITEM file, in
// record order for each GTIN.
struct BarcodeIndex {
    struct Entry {
        uint64_t gtin;
        uint32_t code, length;   // the item's code in `codes`
    };
    ItemStamp stamp;
    std::vector<Entry> entries;   // by GTIN, record order kept among equal ones
    std::string codes;
};

// The last index read, kept while its file shows the same stamp.
std::mutex g_indexMutex;
std::shared_ptr<const BarcodeIndex> g_index;

uint64_t gtinNumber(std::string_view gtin14)
{
    uint64_t v = 0;
    for (char c : gtin14) v = v * 10 + uint64_t(c - '0');
    return v;
}

// One pass over the records straight from the file, a block at a time into one buffer (no
// per-record decoding): barcodes are digits, the same bytes in any code page. Copied rather than
// read through a mapping: a pass over a large table through a fresh mapping pays a page fault for
// every few pages and the unmapping after it, several times the copy.
std::shared_ptr<BarcodeIndex> readIndex(store::Table& item)
{
    auto index = std::make_shared<BarcodeIndex>();
    const store::TableSchema& schema = item.schema();
    const store::FieldDesc& codBarra = schema.fields[size_t(item.fieldIndex("COD_BARRA"))];
    const store::FieldDesc& eanUnpro = schema.fields[size_t(item.fieldIndex("EAN_UNPRO"))];
    const store::FieldDesc& status = schema.fields[size_t(item.fieldIndex("STATUS_ITM"))];
    const store::FieldDesc& coditem = schema.fields[size_t(item.fieldIndex("CODITEM"))];
    const std::string blanks(size_t(std::max(codBarra.width, eanUnpro.width)), ' ');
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
        for (uint32_t k = 0; k < got; ++k) {
            const uint8_t* rec = block.data() + k * length;
            if (rec[0] == '*') continue;
            uint64_t found[2];
            int n = 0;
            for (const store::FieldDesc* f : {&codBarra, &eanUnpro}) {
                if (std::memcmp(rec + f->offset, blanks.data(), size_t(f->width)) == 0) continue;
                const auto g = normalizeGtin(field(rec, *f));
                if (!g) continue;
                const uint64_t v = gtinNumber(*g);
                if (n == 0 || found[0] != v) found[n++] = v;
            }
            if (n == 0 || field(rec, status) == "I") continue;
            // The code as stored: leading blanks kept, trailing ones dropped (as Table reads it).
            std::string_view code(reinterpret_cast<const char*>(rec) + coditem.offset, size_t(coditem.width));
            while (!code.empty() && (code.back() == ' ' || code.back() == '\0')) code.remove_suffix(1);
            const std::string utf8 = store::toUtf8(code, schema.codePage);
            const uint32_t at = uint32_t(index->codes.size());
            index->codes += utf8;
            for (int i = 0; i < n; ++i) index->entries.push_back({found[i], at, uint32_t(utf8.size())});
        }
        first += got;
    }
    std::stable_sort(index->entries.begin(), index->entries.end(),
                     [](const BarcodeIndex::Entry& a, const BarcodeIndex::Entry& b) { return a.gtin < b.gtin; });
    return index;
}

// ITEM's barcode index: the one kept when `item`'s file still shows its stamp, else read now (and
// kept when the file was not written during the pass nor shortly before it).
std::shared_ptr<const BarcodeIndex> barcodeIndex(store::Table& item)
{
    const auto before = stampOf(item.file());
    if (before) {
        std::lock_guard lock(g_indexMutex);
        if (g_index && g_index->stamp == *before) return g_index;
    }
    // Kept only from a settled file (file_stamp.h), unchanged while it was read.
    const bool settled = before && before->file.settled();
    std::shared_ptr<BarcodeIndex> index = readIndex(item);
    const auto after = stampOf(item.file());
    if (before && after && *before == *after) {
        index->stamp = *before;
        if (settled) {
            std::lock_guard lock(g_indexMutex);
            g_index = index;
        }
    }
    return index;
}

} // namespace

GtinCatalog GtinCatalog::read(store::Table& item, const std::unordered_set<std::string>& wanted)
{
    GtinCatalog catalog;
    if (wanted.empty()) return catalog;
    // The columns must be there even when the index is kept (a table without them is refused).
    for (const char* column : {"COD_BARRA", "EAN_UNPRO", "STATUS_ITM", "CODITEM"}) item.fieldIndex(column);
    const std::shared_ptr<const BarcodeIndex> index = barcodeIndex(item);
    // Each GTIN's items in record order, as one pass adding them would give.
    for (const std::string& g : wanted) {
        if (g.size() != 14 || !allDigits(g)) continue;
        const uint64_t v = gtinNumber(g);
        auto it = std::lower_bound(index->entries.begin(), index->entries.end(), v,
                                   [](const BarcodeIndex::Entry& e, uint64_t x) { return e.gtin < x; });
        for (; it != index->entries.end() && it->gtin == v; ++it)
            catalog.add(g, index->codes.substr(it->code, it->length));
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
