#pragma once
// Small DBF tables in temporary folders and result helpers for the SQL tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/sql/query.h"
#include "store/table.h"
#include "tests/store/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

namespace korvan::test {

struct FieldDef {
    const char* name;
    char type;
    int width;
    int decimals = 0;
};

using Rows = std::vector<std::vector<std::string>>;

// Creates the table at `path` and appends `rows` (UTF-8 text per field, as record access takes it).
inline void makeTable(const std::filesystem::path& path, const std::vector<FieldDef>& fields, const Rows& rows,
                      bool oem = true)
{
    store::TableBuilder b(path);
    for (const auto& f : fields) ASSERT_TRUE(b.addField(f.name, f.type, f.width, f.decimals)) << b.error();
    ASSERT_TRUE(b.execute()) << b.error();
    auto t = store::Table::open(path, {store::ShareMode::Shared, oem, false, {}});
    for (const auto& r : rows) t->appendRecord(r);
}

// Every row of an open query, the named columns as text (all columns when none are named).
inline Rows textRows(store::sql::Query& q, std::vector<std::string> columns = {})
{
    if (columns.empty())
        for (int i = 0; i < q.fieldCount(); ++i) columns.push_back(q.fieldName(i));
    Rows out;
    for (bool ok = q.first(); ok && !q.eof(); ok = q.next()) {
        std::vector<std::string> row;
        for (const auto& c : columns) row.push_back(q.asString(c));
        out.push_back(std::move(row));
    }
    return out;
}

// Runs `work` in another process (one that writes the files while this one reads them) and waits
// for it: true when it ended without an exception.
inline bool inAnotherProcess(const std::function<void()>& work)
{
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        try {
            work();
            ::_exit(0);
        } catch (...) {
            ::_exit(1);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `sql` with text parameters and returns the named columns of every row.
inline Rows run(store::sql::Connection& conn, const std::string& sql, const std::vector<std::string>& params = {},
                std::vector<std::string> columns = {})
{
    store::sql::Query q(conn);
    q.setText(sql);
    for (size_t i = 0; i < params.size(); ++i) q.bindText(int(i + 1), params[i]);
    q.open();
    return textRows(q, std::move(columns));
}

} // namespace korvan::test
