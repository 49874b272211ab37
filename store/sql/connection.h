#pragma once
// Connection: SQL over the DBF files of one folder.
//
// A connection has a folder (the company directory, say "C:\SIS\FIRMA1"). A table in a statement
// is the file name without extension, matched without regard to case ("select * from forneced"
// reads FORNECED.DBF of the folder), or a full Windows path without extension ("from
// C:\sis\sicep"). Each table is registered as a virtual table of an in-memory SQLite database on
// its first use, so SQLite's planner, joins and functions work over the files as they are on disk.
// No record, count or layout is trusted from an earlier statement: each run reads the files again
// (see dbf_module.h for what is kept open between runs and how it is checked).
//
// Each table's text is read in the code page codepage.h decides: the one forced by setCodePage,
// else the one the installed resolver (the company's registry) knows the table by, else the one
// its header's language byte names, else CP850 (OEM) unless setOem(false). The statement dialect
// is the ERP's (see dialect.h). Queries (query.h) are the usual way to run statements.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/codepage.h"
#include "store/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace korvan::store::sql {

// A statement that failed: SQLite's complaint in Portuguese plus the statement's text.
class SqlError : public StoreError {
public:
    SqlError(const std::string& detail, const std::string& statement);
    const std::string& detail() const { return detail_; }
    const std::string& statement() const { return statement_; }

private:
    std::string detail_;
    std::string statement_;
};

// A prepared statement owned by its holder (finalized on destruction).
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* s) : stmt_(s) {}
    ~Statement();
    Statement(Statement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
public:
    Connection();
    // Sets the path and connects.
    explicit Connection(std::string path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The folder, Windows-style or native. Setting it while connected reconnects. path() gives it
    // back exactly as set, for callers that build file paths from it.
    void setPath(std::string path);
    const std::string& path() const;
    // The folder on this machine.
    std::filesystem::path directory() const;

    // Throws StoreError when no path is set or the folder does not exist. Connecting when
    // connected does nothing; disconnecting forgets every registered table.
    void connect();
    void disconnect();
    bool connected() const;

    // The default code page of tables nothing else names one for: CP850 (true, the default) or
    // Windows-1252.
    void setOem(bool oem);
    bool oem() const;
    // Forces one code page on every table (nothing: the rule of codepage.h).
    void setCodePage(std::optional<CodePage> forced);
    std::optional<CodePage> codePage() const;

    // Index files opened with `table` besides its structural CDX (names resolved in the folder,
    // ".cdx" added when missing, or full Windows paths). Equality look-ups use their tags.
    void declareIndexFiles(std::string_view table, std::vector<std::string> files);

    // The statement in SQLite's form with its tables registered, prepared and owned by the caller.
    // For a statement run many times by hand; Query is the usual way. Throws SqlError. Reset it
    // after each run: a statement left half-way keeps its tables locked.
    Statement prepare(std::string_view text);

    // The SQLite database (connects first). Its authorizer lets no statement write or attach.
    sqlite3* handle();

    // A series of statements read as one: while a scope is open, the first statement on a table
    // checks its files (still the path's files, same layout) and takes their shared lock, and the
    // later ones use them without looking again; the locks are let go when the scope ends. Every
    // statement still reads the record count, the records and the index pages as they are then;
    // a file another process puts in place of a table or index file is seen by the next scope.
    // For a batch of look-ups; while it is open, no other process can take a table it has read
    // exclusively, so keep it short. Scopes nest (the outermost one counts).
    //
    //     Connection::ReadScope scope(conn);
    //     for (const auto& code : codes) { q.bindText(1, code); q.open(); ... }
    class ReadScope {
    public:
        explicit ReadScope(Connection& connection);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        Connection& connection_;
    };

    struct Impl;

private:
    friend class Query;
    std::unique_ptr<Impl> d_;
};

} // namespace korvan::store::sql
