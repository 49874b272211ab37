// korvan-dbf: inspect and change DBF tables from the command line (support staff and tests).
//
//   korvan-dbf info TABLE
//   korvan-dbf dump TABLE [--format csv|json] [--oem|--ansi] [--deleted]
//   korvan-dbf create TABLE [--oem|--ansi] [--replace] NAME:TYPE:WIDTH:DEC ...
//   korvan-dbf append TABLE [--oem|--ansi] [--index INDEXFILE ...]   (JSON lines on standard input)
//   korvan-dbf zap TABLE [--index INDEXFILE ...]
//
// The table's structural index opens with it, so append and zap keep it exact; other index files
// are named with --index. create refuses an existing table unless --replace, and never replaces
// one another process holds open.
//   korvan-dbf index ...
//
// A table's text is read in the code page its header's language byte names (CP850 when it names
// none); --oem (CP850) or --ansi (Windows-1252) forces one. `create` writes the byte of CP850, or of
// Windows-1252 with --ansi.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/bytes.h"
#include "tools/csv_text.h"
#include "store/error.h"
#include "store/path.h"
#include "store/edit_guard.h"
#include "store/table.h"

// Runs the korvan-dbf commands. main takes the first argument as the verb and hands the rest to
// one cmd function, or to runIndexCommand for "index". Any exception that escapes them becomes a
// message on standard error and exit status 1; argument errors return 2 through usage. Each
// command opens the table with Table::open and toolOptions: shared and read-only for info and
// dump, shared and writable for append, exclusive for zap. dump's JSON and CSV forms both read
// values through fieldJson. append reads all of standard input before it opens the table.
int runIndexCommand(const std::vector<std::string>& args);

namespace {

using korvan::store::Date;
using korvan::store::EditGuard;
using korvan::store::OpenOptions;
using korvan::store::ShareMode;
using korvan::store::StoreError;
using korvan::store::Table;
using json = nlohmann::ordered_json;

const char* const kUsage =
    "uso:\n"
    "  korvan-dbf info TABELA\n"
    "  korvan-dbf dump TABELA [--format csv|json] [--oem|--ansi] [--deleted]\n"
    "  korvan-dbf create TABELA [--oem|--ansi] [--replace] NOME:TIPO:TAMANHO:DEC ...\n"
    "  korvan-dbf append TABELA [--oem|--ansi] [--index ARQUIVO_INDICE ...]  (linhas JSON na entrada)\n"
    "  korvan-dbf zap TABELA [--index ARQUIVO_INDICE ...]\n"
    "  korvan-dbf index list|create|dump|check|reindex ...\n"
    "  korvan-dbf --help\n"
    "O índice estrutural (TABELA.cdx, marcado no cabeçalho) abre sempre com a tabela.\n";

// Status 2 marks a usage error, kept apart from 1 for an operation that failed.
int usage()
{
    std::cerr << kUsage;
    return 2;
}

// --oem / --ansi: the code page forced on the table's text. False for any other argument.
bool codePageOption(const std::string& arg, std::optional<korvan::store::CodePage>& out)
{
    // Each match overwrites out, so when both flags are given the last one wins.
    if (arg == "--oem") out = korvan::store::CodePage::Cp850;
    else if (arg == "--ansi") out = korvan::store::CodePage::Win1252;
    else return false;
    return true;
}

// Unmarked tables are the ERP's own, OEM.
OpenOptions toolOptions(ShareMode mode, bool readOnly)
{
    OpenOptions o;
    o.mode = mode;
    o.readOnly = readOnly;
    o.oem = true;
    return o;
}

// The dump's value of field i, decoded as every reader decodes it: text right-trimmed, numbers as
// numbers (integers exact), dates YYYY-MM-DD, logicals true/false; blank and unreadable values are
// null, and an unreadable one is reported on standard error.
json fieldJson(const Table& t, int i)
{
    using Kind = korvan::store::FieldValue::Kind;
    const auto v = t.fieldValue(i);
    switch (v.kind) {
    case Kind::Null:
        if (v.unreadable)
            std::cerr << "korvan-dbf: registro " << t.recno() << ", campo " << t.field(i).name << ": valor ilegível '"
                      << korvan::store::toUtf8(korvan::store::trimBoth(v.text), t.schema().codePage) << "' (mostrado como nulo)\n";
        // The message names the record and the field, and decodes the raw text from the table's
        // own code page.
        return nullptr;
    case Kind::Integer:
        return v.integer;
    case Kind::Real:
        return v.real;
    // The date is read through asDate, not from v. %04d/%02d zero-pads each part, and 16 bytes
    // hold the result with room to spare.
    case Kind::Date: {
        Date d = t.asDate(i);
        char b[16];
        std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
        return b;
    }
    case Kind::Logical:
        return v.logical;
    // Every other kind, text for instance, falls back to asString.
    default:
        return t.asString(i);
    }
}

// Prints only header facts and the field list; no record is read. Exactly one argument, the table,
// is accepted.
int cmdInfo(const std::vector<std::string>& a)
{
    if (a.size() != 1) return usage();
    auto t = Table::open(a[0], toolOptions(ShareMode::Shared, true));
    const auto& s = t->schema();
    std::printf("tabela: %s\n", t->path().c_str());
    std::printf("versao: 0x%02X\n", s.version);
    std::printf("registros: %u\n", t->recordCount());
    std::printf("cabecalho: %d bytes\nregistro: %d bytes\n", s.headerLength, s.recordLength);
    // Bit 0 of the flags byte is the structural-index mark that makes the .cdx open with the
    // table.
    std::printf("flags: 0x%02X%s\n", s.tableFlags, (s.tableFlags & 1) ? " (indice estrutural)" : "");
    std::printf("pagina de codigo: 0x%02X%s\n", s.codePageMark,
                s.codePageMark == 0x02 ? " (850)" : s.codePageMark == 0x03 ? " (1252)" : s.codePageMark == 0 ? " (nao marcada)" : "");
    std::printf("campos: %zu\n", s.fields.size());
    for (const auto& f : s.fields) std::printf("  %-10s %c %5d %2d\n", f.name.c_str(), f.type, f.width, f.decimals);
    return 0;
}

int cmdDump(const std::vector<std::string>& a)
{
    if (a.empty()) return usage();
    std::string format = "json";
    bool deleted = false;
    OpenOptions o = toolOptions(ShareMode::Shared, true);
    for (size_t i = 1; i < a.size(); ++i) {
        // --format without a following value falls through to usage, as does any unknown option.
        if (a[i] == "--format" && i + 1 < a.size()) format = a[++i];
        else if (codePageOption(a[i], o.codePage)) continue;
        else if (a[i] == "--deleted") deleted = true;
        else return usage();
    }
    if (format != "json" && format != "csv") return usage();
    auto t = Table::open(a[0], o);
    // Together with --deleted, this lets the walk include deleted records, and an extra column
    // then carries their flag.
    t->setShowDeleted(deleted);
    std::string out;
    if (format == "csv") {
        for (int i = 0; i < t->fieldCount(); ++i) out += (i ? "," : "") + korvan::tools::csvQuote(t->field(i).name);
        if (deleted) out += ",_deleted";
        out += "\r\n";
    }
    for (bool ok = t->first(); ok; ok = t->next()) {
        if (format == "json") {
            json row = json::object();
            for (int i = 0; i < t->fieldCount(); ++i) row[t->field(i).name] = fieldJson(*t, i);
            if (deleted) row["_deleted"] = t->isDeleted();
            // Each row is compact, one line per record. The replace handler substitutes invalid
            // UTF-8 in strings instead of throwing partway through the dump.
            out += row.dump(-1, ' ', false, json::error_handler_t::replace);
            out += '\n';
        } else {
            for (int i = 0; i < t->fieldCount(); ++i) {
                json v = fieldJson(*t, i);
                // Null becomes an empty cell and a string its plain text; numbers and logicals
                // keep their JSON spelling, such as 12.5 or true.
                std::string s = v.is_null() ? "" : v.is_string() ? v.get<std::string>() : v.dump();
                out += (i ? "," : "") + korvan::tools::csvQuote(s);
            }
            if (deleted) out += t->isDeleted() ? ",true" : ",false";
            out += "\r\n";
        }
        // The output is flushed once the buffer passes 65536 bytes, so memory stays bounded on
        // large tables.
        if (out.size() > (1 << 16)) { std::fwrite(out.data(), 1, out.size(), stdout); out.clear(); }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int cmdCreate(const std::vector<std::string>& a)
{
    if (a.size() < 2) return usage();
    namespace fs = std::filesystem;
    fs::path path = korvan::store::resolvePath(a[0]);
    korvan::store::TableBuilder b(path);
    std::optional<korvan::store::CodePage> cp;
    bool replace = false;
    for (size_t i = 1; i < a.size(); ++i) {
        if (codePageOption(a[i], cp)) continue;
        if (a[i] == "--replace") { replace = true; continue; }
        std::vector<std::string> parts;
        size_t start = 0;
        // Splits on every colon: "VALOR:N:12:2" gives VALOR, N, 12, 2, while "ATIVO:L" gives two
        // parts and leaves width and dec at 0.
        for (;;) {
            size_t c = a[i].find(':', start);
            parts.push_back(a[i].substr(start, c == std::string::npos ? std::string::npos : c - start));
            if (c == std::string::npos) break;
            start = c + 1;
        }
        // The type must be exactly one character; more than four parts is rejected too.
        if (parts.size() < 2 || parts.size() > 4 || parts[1].size() != 1) {
            std::cerr << "korvan-dbf: definição de campo inválida: " << a[i] << " (use NOME:TIPO:TAMANHO:DEC)\n";
            return 1;
        }
        int width = 0, dec = 0;
        try {
            // std::stoi throws on text with no leading number, and stops at the first non-digit,
            // so "10x" reads as 10.
            if (parts.size() > 2) width = std::stoi(parts[2]);
            if (parts.size() > 3) dec = std::stoi(parts[3]);
        } catch (...) {
            std::cerr << "korvan-dbf: tamanho inválido em " << a[i] << "\n";
            return 1;
        }
        if (!b.addField(parts[0], parts[1][0], width, dec)) {
            std::cerr << "korvan-dbf: " << b.error() << "\n";
            return 1;
        }
    }
    b.setCodePage(cp.value_or(korvan::store::CodePage::Cp850));
    // Existence is checked only after every field definition has parsed, so a bad definition is
    // reported first.
    const bool exists = fs::exists(path);
    if (exists && !replace) {
        std::cerr << "korvan-dbf: a tabela " << path.filename().string()
                  << " já existe; use --replace para substituí-la\n";
        return 1;
    }
    if (!b.execute()) {
        std::cerr << "korvan-dbf: " << b.error() << "\n";
        return 1;
    }
    // The old table's structural index describes records that are gone.
    if (exists) {
        // Looks in the table's folder for the table's stem plus ".cdx". A failed removal is silent
        // because ec swallows it.
        const fs::path cdx = korvan::store::findFile(path.parent_path(), path.stem().string() + ".cdx");
        std::error_code ec;
        if (fs::exists(cdx) && fs::remove(cdx, ec))
            std::cerr << "korvan-dbf: índice estrutural " << cdx.filename().string() << " da tabela anterior removido\n";
    }
    return 0;
}

// Chooses the setter from the JSON kind. Arrays and objects throw, and cmdAppend reports that
// against the record.
void setFromJson(Table& t, int i, const json& v)
{
    if (v.is_null()) t.clear(i);
    else if (v.is_string()) t.setString(i, v.get<std::string>());
    else if (v.is_boolean()) t.setBool(i, v.get<bool>());
    else if (v.is_number_integer()) t.setInteger(i, v.get<int64_t>());
    else if (v.is_number()) t.setFloat(i, v.get<double>());
    else throw StoreError("valor não suportado para o campo " + t.field(i).name);
}

int cmdAppend(const std::vector<std::string>& a)
{
    if (a.empty()) return usage();
    OpenOptions o = toolOptions(ShareMode::Shared, false);
    for (size_t i = 1; i < a.size(); ++i) {
        if (codePageOption(a[i], o.codePage)) continue;
        else if (a[i] == "--index" && i + 1 < a.size()) o.indexFiles.emplace_back(a[++i]);
        else return usage();
    }
    std::vector<json> rows;
    std::string line;
    // n counts every input line, blank ones too, so messages point at the real line of input.
    for (size_t n = 1; std::getline(std::cin, line); ++n) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        try {
            rows.push_back(json::parse(line));
        } catch (const std::exception& e) {
            std::cerr << "korvan-dbf: linha " << n << ": JSON inválido: " << e.what() << "\n";
            return 1;
        }
        if (!rows.back().is_object()) {
            std::cerr << "korvan-dbf: linha " << n << ": esperado um objeto JSON\n";
            return 1;
        }
    }
    // The table opens only after all input has parsed, so malformed JSON leaves it untouched.
    auto t = Table::open(a[0], o);
    // Every row is checked before the first is written, so bad input stores nothing.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t r = 0; r < rows.size(); ++r) {
            EditGuard row(*t, EditGuard::Append);
            bool del = false;
            try {
                for (auto& [key, v] : rows[r].items()) {
                    // Only a JSON true marks the record deleted; false, a string or a number leave
                    // it live, and the key is never written as a field.
                    if (key == "_deleted") { del = v.is_boolean() && v.get<bool>(); continue; }
                    setFromJson(*t, t->fieldIndex(key), v);
                }
            } catch (const std::exception& e) {
                // r + 1 counts non-blank rows only, so it can differ from the line number given
                // for JSON errors.
                std::cerr << "korvan-dbf: registro " << r + 1 << ": " << e.what() << "\n";
                return 1;
            }
            if (pass == 0) continue;   // checked only: the guard drops it
            row.commit();
            // remove acts on the record just committed.
            if (del) t->remove();
        }
    }
    return 0;
}

// Opens the table exclusively. --index adds other index files so they are emptied along with the
// table; no code page option is taken.
int cmdZap(const std::vector<std::string>& a)
{
    if (a.empty()) return usage();
    OpenOptions o = toolOptions(ShareMode::Exclusive, false);
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "--index" && i + 1 < a.size()) o.indexFiles.emplace_back(a[++i]);
        else return usage();
    }
    auto t = Table::open(a[0], o);
    t->zap();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    // Help goes to standard output with status 0, unlike a usage error.
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::cout << kUsage;
        return 0;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (cmd == "info") return cmdInfo(args);
        if (cmd == "dump") return cmdDump(args);
        if (cmd == "create") return cmdCreate(args);
        if (cmd == "append") return cmdAppend(args);
        if (cmd == "zap") return cmdZap(args);
        if (cmd == "index") return runIndexCommand(args);
    } catch (const std::exception& e) {
        std::cerr << "korvan-dbf: " << e.what() << "\n";
        return 1;
    }
    // An unknown verb falls through to here.
    return usage();
}
