// korvan-sql: runs one SQL statement over the DBF files of a folder.
//
//     korvan-sql [--oem | --ansi] [--format tsv|csv|json] DIR "statement" [PARAM ...]
//
// Each PARAM is bound in order to a "?" of the statement, as text. Output formats:
//   tsv (default): a line of column names, then one line per row, tab-separated, values as the
//        query gives them as text; a tab, line break, carriage return or backslash inside a value is
//        written as \t, \n, \r or \\, so every row stays one line; NULL is the empty text;
//   csv: the same cells, comma-separated, quoted when needed (RFC 4180), CRLF line ends;
//   json: one object per row (JSON lines), numbers as numbers, NULL as null.
// A table's text is read in the code page its company registry or its header's language byte names
// (CP850 when neither does); --oem (CP850) or --ansi (Windows-1252) forces one for every table.
// Exit status 0 on success (also for --help, which prints this usage on standard output); 1 with a
// message on standard error when the statement fails; 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/sql/connection.h"
#include "tools/csv_text.h"
#include "store/sql/query.h"

namespace {

using korvan::store::CodePage;
using korvan::store::sql::Query;

const char* kUsage = "uso: korvan-sql [--oem | --ansi] [--format tsv|csv|json] PASTA \"comando SQL\" [PARÂMETRO ...]\n";

std::string tsvEscape(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

nlohmann::ordered_json cellJson(const Query::Cell& c)
{
    if (auto* n = std::get_if<int64_t>(&c)) return *n;
    if (auto* f = std::get_if<double>(&c)) return *f;
    if (auto* s = std::get_if<std::string>(&c)) return *s;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace korvan::store::sql;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<CodePage> forced;
    std::string format = "tsv";
    while (!args.empty() && args.front().rfind("--", 0) == 0) {
        const std::string opt = args.front();
        args.erase(args.begin());
        if (opt == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (opt == "--oem") forced = CodePage::Cp850;
        else if (opt == "--ansi") forced = CodePage::Win1252;
        else if (opt == "--format" && !args.empty()) {
            format = args.front();
            args.erase(args.begin());
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (args.size() < 2 || (format != "tsv" && format != "csv" && format != "json")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        Connection conn;
        conn.setPath(args[0]);
        conn.setCodePage(forced);
        conn.connect();
        Query q(conn);
        q.setText(args[1]);
        for (size_t i = 2; i < args.size(); ++i) q.bindText(int(i - 1), args[i]);
        q.open();
        const char* sep = format == "csv" ? "," : "\t";
        const char* eol = format == "csv" ? "\r\n" : "\n";
        auto text = [&](const std::string& s) { return format == "csv" ? korvan::tools::csvQuote(s) : tsvEscape(s); };
        std::string out;
        if (format != "json") {
            for (int c = 0; c < q.fieldCount(); ++c) out += (c ? sep : "") + text(q.fieldName(c));
            out += eol;
        }
        for (bool ok = q.first(); ok && !q.eof(); ok = q.next()) {
            if (format == "json") {
                // An array of [name, value] would keep repeated names; an object keeps the last,
                // so repeated names get the column number after them.
                nlohmann::ordered_json row = nlohmann::ordered_json::object();
                for (int c = 0; c < q.fieldCount(); ++c) {
                    std::string name = q.fieldName(c);
                    if (row.contains(name)) name += "_" + std::to_string(c + 1);
                    row[name] = cellJson(q.valueAt(c));
                }
                out += row.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
                out += '\n';
            } else {
                for (int c = 0; c < q.fieldCount(); ++c) out += (c ? sep : "") + text(Query::cellText(q.valueAt(c)));
                out += eol;
            }
            if (out.size() > (1 << 16)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
