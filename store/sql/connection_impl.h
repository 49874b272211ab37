#pragma once
// Inside of Connection, shared with Query.
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/sql/connection.h"
#include "store/sql/dbf_module.h"
#include "store/sql/dialect.h"

namespace korvan::store::sql {

struct Connection::Impl {
    std::string path;                 // as set
    std::filesystem::path dir;        // resolved when connecting
    bool oem = true;
    std::optional<CodePage> forcedCodePage;
    sqlite3* db = nullptr;
    bool internal = false;            // our own DDL is running (the authorizer lets it through)
    detail::ModuleHost host;
    int nextId = 1;
    int scopeDepth = 0;               // read scopes open (see Connection::ReadScope)

    // The tables registered in `db`, by upper-case name: their file and its layout then.
    struct Registered {
        std::filesystem::path file;
        TableSchema schema;
    };
    std::unordered_map<std::string, Registered> registered;
    // Upper-case table name -> index files as declared.
    std::unordered_map<std::string, std::vector<std::string>> declared;
    // Names a statement used that are no file of the folder (for the error message).
    std::set<std::string> missing;

    // Statement text -> SQLite's form, and SQLite's form -> prepared statement (reset between runs).
    std::unordered_map<std::string, RewrittenStatement> rewrites;
    std::unordered_map<std::string, sqlite3_stmt*> statements;

    ~Impl();
    void connect();
    void disconnect();
    const RewrittenStatement& rewrite(const std::string& text);
    void ensureTables(const std::vector<TableReference>& tables);
    // A cached prepared statement for `sql`; errors name `original`, the caller's text.
    sqlite3_stmt* cached(const std::string& sql, const std::string& original);
    sqlite3_stmt* prepareNew(const std::string& sql, const std::string& original);
    void forgetStatements();
    void dropTable(const std::string& upperName);
    void dropAllTables();
    // Drops the tables whose file changed since they were registered; true when there were any.
    // recoverStale() takes those a cursor noticed, recoverChanged() checks the files of `tables`.
    bool recoverStale();
    bool recoverChanged(const std::vector<TableReference>& tables);
    // SQLite's last error on `db` as a Portuguese sentence.
    std::string describeError() const;
};

} // namespace korvan::store::sql
