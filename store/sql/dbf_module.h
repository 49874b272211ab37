#pragma once
// The SQLite virtual-table module "korvan_dbf": one virtual table per DBF file, read in place.
//
// Used by Connection only. A table is registered with
//     CREATE VIRTUAL TABLE "<name>" USING korvan_dbf(<id>)
// after the connection has put what the table needs (file, index files, code page) into
// ModuleHost::pending under <id>; a text argument would need quoting rules of its own.
//
// What SQLite sees:
//   - one column per field, in field order: C as TEXT COLLATE RTRIM (right-trimmed, leading blanks
//     kept, so 'AB' = 'AB  '); N and F as INTEGER (no decimals) or REAL; D as "dd/mm/yyyy" TEXT
//     COLLATE DATADMY (compares and sorts by date; empty dates are NULL); L as 1/0; memos as TEXT.
//     A blank number, date or logical is NULL; a blank character field is the empty text.
//   - only records not marked deleted; the rowid is the record number.
//   - every statement run reads the header and records from the file again, so a write by anyone
//     is seen by the next run. The table's files stay open between runs but unlocked; before a run
//     uses them it takes the shared lock again and checks that the path still names the same file
//     with the same layout (otherwise they are opened anew). An index file is opened anew when the
//     path names another file; its page cache follows the CDX change counter.
//   - within a read scope (Connection::ReadScope) those checks are made once, by the scope's first
//     statement on the table, and its files stay locked until the scope ends: later statements
//     still read the count, the records and the index pages as they are then (every write is
//     seen), but a file put in place of another is seen by the next scope.
//   - equality on a column, or on all (or the leading) fields of a tag "A+B+...", seeks a CDX tag
//     of the table (its structural CDX or an index file declared for it). Other equalities on
//     character and numeric columns are checked on the raw record before SQLite sees it (and
//     answered from a hash of the table when a join asks the same cursor again). SQLite always checks
//     every constraint again (the module never claims one), so an index only narrows the records
//     read, it never decides the result.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/codepage.h"
#include "store/dbf_file.h"

struct sqlite3;
struct sqlite3_vtab;

namespace korvan::store::sql::detail {

// Everything a virtual table needs to find and read its files.
struct TableSource {
    std::filesystem::path file;                      // the .dbf, resolved
    std::vector<std::filesystem::path> indexFiles;   // declared extra index files, resolved
    CodePage codePage = CodePage::Cp850;
};

// Shared between a connection and its virtual tables (the module's client data).
struct ModuleHost {
    std::map<int, TableSource> pending;   // registrations in progress, by id
    std::set<std::string> stale;          // upper-case names whose file changed its structure
    std::string lastError;                // the last message a table gave SQLite (already Portuguese)
    uint64_t scope = 0;                   // the read scope open now (0: none), numbered from 1
    uint64_t scopesOpened = 0;
    std::set<sqlite3_vtab*> holding;      // tables whose files the read scope holds locked
};

// Ends the read scope: every table's held files unlocked, to be checked again by the next statement.
void endReadScope(ModuleHost& host);

// Registers the module and the DATADMY collation on `db`. `host` must outlive `db`.
void registerDbfModule(sqlite3* db, ModuleHost* host);

// True when two schemas describe the same record layout (names, types, widths, offsets).
bool sameStructure(const TableSchema& a, const TableSchema& b);

// The DATADMY collation: texts "dd/mm/yyyy" (also "yyyy-mm-dd") compare by date, the empty text
// first, any other text after every date, by bytes.
int compareDateTexts(std::string_view a, std::string_view b);

} // namespace korvan::store::sql::detail
