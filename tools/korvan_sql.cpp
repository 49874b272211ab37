// korvan-sql: runs one SQL statement over the DBF files of a folder.
//
//     korvan-sql [--ansi] DIR "statement" [PARAM ...]
//
// Each PARAM is bound in order to a "?" of the statement, as text. Prints a line of column names
// and one line per row, tab-separated, with the values as the query gives them as text. Tables are
// read as OEM (CP850) unless --ansi (Windows-1252). Exit status 0 on success; 1 with a message on
// standard error when the statement fails; 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "store/sql/connection.h"
#include "store/sql/query.h"

int main(int argc, char** argv)
{
    using namespace korvan::store::sql;
    std::vector<std::string> args(argv + 1, argv + argc);
    bool ansi = false;
    if (!args.empty() && args.front() == "--ansi") {
        ansi = true;
        args.erase(args.begin());
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "uso: korvan-sql [--ansi] PASTA \"comando SQL\" [PARÂMETRO ...]\n");
        return 2;
    }
    try {
        Connection conn;
        conn.setPath(args[0]);
        conn.setOem(!ansi);
        conn.connect();
        Query q(conn);
        q.setText(args[1]);
        for (size_t i = 2; i < args.size(); ++i) q.bindText(int(i - 1), args[i]);
        q.open();
        std::string line;
        for (int c = 0; c < q.fieldCount(); ++c) {
            if (c) line += '\t';
            line += q.fieldName(c);
        }
        std::printf("%s\n", line.c_str());
        for (bool ok = q.first(); ok && !q.eof(); ok = q.next()) {
            line.clear();
            for (int c = 0; c < q.fieldCount(); ++c) {
                if (c) line += '\t';
                line += q.asString(q.fieldName(c));
            }
            std::printf("%s\n", line.c_str());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
