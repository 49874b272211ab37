// Writes the fuzz targets' seed corpora from the test fixtures (tables written by another xBase
// engine): each table cut to its first records, with tags built on the fixtures' own key and FOR
// expressions, and SQL statements over them.
// The MIME reader's seeds are the test e-mails, as they are.
//   fuzz_seeds OUTDIR     -> OUTDIR/dbf, OUTDIR/cdx, OUTDIR/sql, OUTDIR/mime, OUTDIR/nfe
// NF-e seeds are the demo's signed samples, also re-encoded (ISO-8859-1, UTF-16 with its mark).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "store/bytes.h"
#include "store/codepage.h"
#include "tools/demo/nfe_samples.h"
#include "store/cdx.h"
#include "store/error.h"
#include "store/table.h"

namespace fs = std::filesystem;
using namespace korvan::store;

namespace {

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeAll(const fs::path& p, const std::string& data)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

// The table cut to its first `keep` records.
std::string cutTable(const std::string& dbf, uint32_t keep)
{
    // Header fields as this code uses them: the record count at offset 4, the header length at 8
    // and the record length at 10.
    const auto* h = reinterpret_cast<const uint8_t*>(dbf.data());
    const uint32_t count = std::min(le32(h + 4), keep);
    // With a 322-byte header, 50-byte records, 100 records and keep 24: count 24, end 322 + 24 ×
    // 50 = 1522.
    const size_t end = size_t(le16(h + 8)) + size_t(count) * le16(h + 10);
    // A file shorter than the computed end is kept whole; the count field is then rewritten to the
    // smaller count, so the cut table stays consistent with its records.
    std::string out = dbf.substr(0, std::min(end, dbf.size()));
    putLe32(reinterpret_cast<uint8_t*>(out.data()) + 4, count);
    return out + "\x1a";
}

} // namespace

int main(int argc, char** argv)
{
    // Wrong arguments exit with 2, a failure while writing the seeds with 1.
    if (argc != 2) {
        std::fprintf(stderr, "uso: fuzz_seeds PASTA\n");
        return 2;
    }
    const fs::path out = argv[1], fixtures = fs::path(KORVAN_FIXTURES) / "xbase";
    for (const char* d : {"dbf", "cdx", "sql", "mime", "nfe"})
        fs::create_directories(out / d);
    // The process id keeps concurrent runs from sharing a work folder.
    const fs::path work = fs::temp_directory_path() / ("korvan-seeds-" + std::to_string(::getpid()));
    fs::create_directories(work);
    int n = 0;
    try {
        // Each subfolder is one fixture set: the last .dbf listed is its table, and every .cdx in
        // it is a source of tags.
        for (const auto& set : fs::directory_iterator(fixtures)) {
            if (!set.is_directory()) continue;
            fs::path dbfPath;
            std::vector<fs::path> cdxs;
            for (const auto& e : fs::directory_iterator(set.path())) {
                std::string ext = e.path().extension().string();
                // The extension is lowercased so ".DBF" and ".dbf" are both found.
                for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
                if (ext == ".dbf") dbfPath = e.path();
                if (ext == ".cdx") cdxs.push_back(e.path());
            }
            if (dbfPath.empty()) continue;
            const std::string table = cutTable(readAll(dbfPath), 24);
            writeAll(out / "dbf" / (set.path().filename().string() + ".dbf"), table);
            writeAll(work / "T.DBF", table);
            // Removed so tags built for the previous set never end up in this set's index.
            fs::remove(work / "T.CDX");
            auto t = Table::open(work / "T.DBF", {ShareMode::Exclusive, true, false, {}});
            std::string firstField = t->field(0).name;
            for (const fs::path& cdx : cdxs) {
                auto source = CdxFile::open(cdx, false);
                for (CdxTag* tag : source->tags()) {
                    try {
                        // Each source tag is rebuilt on the cut table under its own name and key
                        // expression; a tag that cannot be built is skipped and the rest still go
                        // in.
                        createIndexTag(*t, work / "T.CDX", tag->name(), tag->info().keyExpr);
                    } catch (const StoreError&) {
                    }
                }
            }
            // The table is released before T.CDX is read back and before the next set overwrites
            // T.DBF.
            t.reset();
            // When no tag could be built the index part is empty, and the cdx seed ends right
            // after its separator.
            const std::string index = fs::exists(work / "T.CDX") ? readAll(work / "T.CDX") : std::string();
            writeAll(out / "cdx" / (set.path().filename().string() + ".in"), table + "\n--cdx--\n" + index);
            for (const std::string& stmt : std::vector<std::string>{
                     "select * from t", "select count(*) from t where deleted() = 0",
                  "select * from t where " + firstField + " = 'A'", "select * from t where " + firstField + " like 'A%' order by 1 desc",
                  "select " + firstField + ", count(*) from t group by 1 having count(*) > 1"}) {
                // The counter n runs across all sets, so every statement file name is unique; the
                // separators match the ones the SQL target splits on, and the index part is left
                // out when there is none.
                writeAll(out / "sql" / (set.path().filename().string() + "-" + std::to_string(n++) + ".in"),
                         stmt + "\n--dbf--\n" + table + (index.empty() ? "" : "\n--cdx--\n" + index));
            }
        }
        // NF-e documents: each sample as written, and the first also in ISO-8859-1 and UTF-16LE.
        const std::vector<korvan::demo::SampleInvoice> samples = korvan::demo::sampleInvoices();
        for (const auto& sample : samples) writeAll(out / "nfe" / sample.fileName, sample.xml);
        if (!samples.empty()) {
            std::string latin = samples.front().xml;
            const std::string utf8Decl = "encoding=\"UTF-8\"";
            if (const size_t at = latin.find(utf8Decl); at != std::string::npos) latin.replace(at, utf8Decl.size(), "encoding=\"ISO-8859-1\"");
            // The declaration is rewritten first, so the converted bytes announce their own
            // encoding.
            writeAll(out / "nfe" / "latin1.xml", fromUtf8(latin, CodePage::Win1252));
            // The UTF-16 text starts with its byte order mark, followed by little-endian code
            // units.
            std::string text = samples.front().xml, utf16 = "\xFF\xFE";
            if (const size_t at = text.find(utf8Decl); at != std::string::npos) text.replace(at, utf8Decl.size(), "encoding=\"UTF-16\"");
            for (size_t i = 0; i < text.size();) {
                const auto c = static_cast<unsigned char>(text[i]);
                // The lead byte gives the count of continuation bytes: "é" is C3 A9, so n = 1, cp
                // starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9, and i advances by 2.
                const int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
                unsigned cp = n == 0 ? c : n == 1 ? c & 0x1F : n == 2 ? c & 0x0F : c & 0x07;
                for (int k = 1; k <= n && i + size_t(k) < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3F);
                i += size_t(n) + 1;
                auto unit = [&](unsigned u) { utf16 += char(u & 0xFF), utf16 += char(u >> 8); };
                // Code points above the 16-bit range become a surrogate pair: 0x1F600 gives
                // 0xF600, so 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
                if (cp >= 0x10000) unit(0xD800 + ((cp - 0x10000) >> 10)), unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
                else unit(cp);
            }
            writeAll(out / "nfe" / "utf16.xml", utf16);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        // On failure the work folder is removed before exiting, and no mime seeds are written.
        fs::remove_all(work);
        return 1;
    }
    fs::remove_all(work);
    // The test e-mails are copied as they are, after the work folder is gone.
    for (const auto& e : fs::directory_iterator(fs::path(KORVAN_FIXTURES) / "mail"))
        if (e.path().extension() == ".eml") writeAll(out / "mime" / e.path().filename(), readAll(e.path()));
    return 0;
}
