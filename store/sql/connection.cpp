/*
 * Runs SQL over a folder's DBF tables through an in-memory SQLite database, for reading only.
 * prepare rewrites the text, registers each table it names as a korvan_dbf virtual table
 * (ensureTables) and compiles it. If compiling fails, tables whose structure changed on disk are
 * dropped and the attempt is made once more. Writing is refused three ways: writingStatement
 * checks the first word, the authorizer denies every action but reads, and sqlite3_stmt_readonly
 * is checked after compiling. Changing the path, the OEM flag, the code page or the declared index
 * files drops registrations, so they are rebuilt on next use.
 */
#include "store/sql/connection.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "store/path.h"
#include "store/sql/connection_impl.h"
#include "store/sql/dialect.h"

namespace korvan::store::sql {
namespace {

namespace fs = std::filesystem;

// Both caches are cleared whole when full rather than losing one entry at a time.
constexpr size_t kCachedStatements = 64;
constexpr size_t kCachedRewrites = 256;

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// SQL over the company's tables only reads: no statement may write, attach a database or create a
// file. Our own registration of tables (CREATE VIRTUAL TABLE, DROP TABLE) runs with `internal` set.
int authorize(void* data, int action, const char*, const char*, const char*, const char*)
{
    // `data` is the Impl that connect passes to sqlite3_set_authorizer.
    const auto* impl = static_cast<const Connection::Impl*>(data);
    // `internal` is set only around the connection's own CREATE VIRTUAL TABLE and DROP TABLE
    // calls.
    if (impl->internal) return SQLITE_OK;
    switch (action) {
    case SQLITE_SELECT: case SQLITE_READ: case SQLITE_FUNCTION: case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_TRANSACTION: case SQLITE_SAVEPOINT:
        return SQLITE_OK;   // harmless on a read-only connection
    default:
        return SQLITE_DENY;   // writes, ATTACH/DETACH, schema changes, pragmas, analyze, reindex
    }
}

// A table named in a statement without a path is a file of the connection's folder: the name
// cannot hold a folder separator or "..".
bool plainTableName(std::string_view name)
{
    // Rejecting separators and the drive colon keeps a plain name inside the connection's folder.
    return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos && name != "." && name != "..";
}

// True when the statement's first word is one that writes or attaches (the tables named in it may
// not even be registered, so SQLite would only say it does not know them).
bool writingStatement(std::string_view sql)
{
    // Leading blanks and comments are skipped first. An unterminated comment returns false and is
    // left for SQLite to report.
    size_t i = 0;
    for (;;) {
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
        if (sql.substr(i, 2) == "--") {
            i = sql.find('\n', i);
            if (i == std::string_view::npos) return false;
        } else if (sql.substr(i, 2) == "/*") {
            i = sql.find("*/", i + 2);
            if (i == std::string_view::npos) return false;
            i += 2;
        } else {
            break;
        }
    }
    size_t e = i;
    while (e < sql.size() && std::isalpha(static_cast<unsigned char>(sql[e]))) ++e;
    static const char* const kWriting[] = {"INSERT", "UPDATE", "DELETE", "REPLACE", "CREATE", "DROP", "ALTER",
                                           "ATTACH", "DETACH", "VACUUM", "PRAGMA", "REINDEX", "ANALYZE"};
    const std::string word = upperAscii(sql.substr(i, e - i));
    for (const char* w : kWriting)
        if (word == w) return true;
    return false;
}

bool blankTail(const char* tail)
{
    // ';' counts as blank, so "SELECT 1;  " is a single statement; a null tail is blank too.
    for (; tail && *tail; ++tail)
        if (!(*tail == ' ' || *tail == '\t' || *tail == '\r' || *tail == '\n' || *tail == ';')) return false;
    return true;
}

} // namespace

SqlError::SqlError(const std::string& detail, const std::string& statement)
    : StoreError("Erro no comando SQL: " + detail + "\nComando: " + statement), detail_(detail), statement_(statement)
{
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The statement held is finalized before taking the other one; the self-check keeps it from
// finalizing its own.
Statement& Statement::operator=(Statement&& o) noexcept
{
    if (this != &o) {
        sqlite3_finalize(stmt_);
        stmt_ = o.stmt_;
        o.stmt_ = nullptr;
    }
    return *this;
}

// ---- Impl -------------------------------------------------------------------------------------

Connection::Impl::~Impl() { disconnect(); }

void Connection::Impl::connect()
{
    // Connecting twice is a no-op.
    if (db) return;
    if (path.empty()) throw StoreError("Conexão SQL sem caminho definido");
    fs::path p = resolvePath(path);
    std::error_code ec;
    // The folder must exist even though the database itself lives in memory and never touches
    // disk.
    if (!fs::is_directory(p, ec)) throw StoreError("Não foi possível conectar: a pasta " + path + " não existe");
    sqlite3* h = nullptr;
    // One thread uses a connection at a time: no mutex around every call into SQLite.
    if (sqlite3_open_v2(":memory:", &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::string msg = h ? sqlite3_errmsg(h) : "sem memória";
        sqlite3_close(h);
        throw StoreError("Não foi possível abrir o mecanismo SQL: " + msg);
    }
    detail::registerDbfModule(h, &host);
    sqlite3_set_authorizer(h, authorize, this);
    db = h;
    // db and dir are set only after every step succeeded, so a throw leaves the connection
    // disconnected.
    dir = p;
}

void Connection::Impl::disconnect()
{
    forgetStatements();
    rewrites.clear();
    if (db) sqlite3_close_v2(db);   // disconnects every virtual table (once statements the caller holds are gone)
    db = nullptr;
    // Registrations and missing names belonged to the closed database, so they are forgotten with
    // it.
    registered.clear();
    missing.clear();
    host.pending.clear();
    host.stale.clear();
}

const RewrittenStatement& Connection::Impl::rewrite(const std::string& text)
{
    auto it = rewrites.find(text);
    if (it != rewrites.end()) return it->second;
    if (rewrites.size() >= kCachedRewrites) rewrites.clear();
    return rewrites.emplace(text, rewriteStatement(text)).first->second;
}

void Connection::Impl::ensureTables(const std::vector<TableReference>& tables)
{
    for (const TableReference& t : tables) {
        // Keys are upper-cased so a table named in any case is registered once; names starting
        // with SQLITE_ are SQLite's own.
        const std::string key = upperAscii(t.name);
        if (registered.count(key) || startsWith(key, "SQLITE_")) continue;
        fs::path file;
        std::error_code ec;
        // A path reference is tried as written, then with ".dbf" added: "C:\SIS\ITEM" finds
        // ITEM.dbf in any case.
        if (t.isPath) {
            file = resolvePath(t.name);
            if (!fs::is_regular_file(file, ec)) file = findFile(file.parent_path(), file.filename().string() + ".dbf");
        } else {
            if (!plainTableName(t.name))
                throw StoreError("nome de tabela inválido: " + t.name + " (as tabelas são arquivos da pasta " + path + ")");
            file = findFile(dir, t.name + ".dbf");
        }
        if (fs::is_directory(file, ec))
            throw StoreError("tabela " + t.name + ": " + file.string() + " é uma pasta, não um arquivo de tabela");
        // A missing file is no error here: it is noted in `missing`, so describeError can name the
        // folder when SQLite reports the table unknown.
        if (!fs::is_regular_file(file, ec)) {
            missing.insert(key);
            continue;
        }
        missing.erase(key);
        // The fallback code page is passed to DbfFile when opening the file; a forced code page,
        // when set, overrides it.
        const CodePage fallback = oem ? CodePage::Cp850 : CodePage::Win1252;
        TableSchema schema;
        schema.codePage = forcedCodePage.value_or(fallback);
        try {
            // The schema read here is what recoverChanged later compares the file against.
            schema = DbfFile(file, ShareMode::Shared, true, fallback, forcedCodePage).schema();
        } catch (const StoreError&) {
            // Opening it as a table below says what is wrong, in the table's own words.
        }
        detail::TableSource src;
        src.file = file;
        src.codePage = schema.codePage;
        if (auto d = declared.find(key); d != declared.end()) {
            for (const std::string& name : d->second) {
                // A declared index name with '\' or ':' is a path; other names are relative to the
                // table's folder. Without an extension, ".cdx" is tried, and files that still do
                // not exist are skipped.
                fs::path p = (name.find('\\') != std::string::npos || name.find(':') != std::string::npos)
                                 ? resolvePath(name)
                                 : findFile(file.parent_path(), name);
                if (!fs::exists(p, ec) && !p.has_extension()) p = findFile(p.parent_path(), p.filename().string() + ".cdx");
                if (fs::exists(p, ec)) src.indexFiles.push_back(p);
            }
        }
        // The id is how the module's create finds this TableSource in host.pending; it is erased
        // afterwards whether or not creation succeeded.
        const int id = nextId++;
        host.pending[id] = src;
        const std::string ddl = "CREATE VIRTUAL TABLE main." + quoteName(t.name) + " USING korvan_dbf(" + std::to_string(id) + ")";
        char* err = nullptr;
        // `internal` is set only for this call, so the authorizer lets the CREATE through.
        internal = true;
        const int rc = sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, &err);
        internal = false;
        host.pending.erase(id);
        if (rc != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db);
            sqlite3_free(err);
            throw StoreError(msg);
        }
        // A table counts as registered only once its CREATE succeeded.
        registered.emplace(key, Registered{file, std::move(schema)});
    }
}

sqlite3_stmt* Connection::Impl::prepareNew(const std::string& sql, const std::string& original)
{
    // This check runs before preparing, because a write to an unregistered table would only get an
    // "unknown table" error.
    if (writingStatement(sql))
        throw SqlError("as tabelas só podem ser lidas por SQL (somente leitura): o comando não pode gravar", original);
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail) != SQLITE_OK) {
        sqlite3_finalize(st);
        throw SqlError(describeError(), original);
    }
    // A null statement with success means the text held only blanks or comments.
    if (!st) throw SqlError("o texto não contém nenhum comando", original);
    if (!sqlite3_stmt_readonly(st)) {
        sqlite3_finalize(st);
        throw SqlError("as tabelas só podem ser lidas por SQL (somente leitura): o comando não pode gravar", original);
    }
    if (!blankTail(tail)) {
        // Whatever follows the first statement, other than blanks and comments, is refused.
        sqlite3_stmt* next = nullptr;
        // The rest is prepared only to learn whether another statement follows; a failure to
        // prepare counts as more text too.
        const int rc = sqlite3_prepare_v2(db, tail, -1, &next, nullptr);
        const bool more = rc != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (more) {
            sqlite3_finalize(st);
            throw SqlError("o texto contém mais de um comando", original);
        }
    }
    return st;
}

sqlite3_stmt* Connection::Impl::cached(const std::string& sql, const std::string& original)
{
    // The cache is keyed by the rewritten SQL and owns the statements, which are finalized in
    // forgetStatements.
    if (auto it = statements.find(sql); it != statements.end()) return it->second;
    sqlite3_stmt* st = prepareNew(sql, original);
    // When the cache is full, every cached statement is finalized before the new one is added.
    if (statements.size() >= kCachedStatements) forgetStatements();
    statements.emplace(sql, st);
    return st;
}

void Connection::Impl::forgetStatements()
{
    for (auto& [sql, st] : statements) sqlite3_finalize(st);
    statements.clear();
}

void Connection::Impl::dropTable(const std::string& upperName)
{
    if (!db) return;
    // Cached statements are finalized first, so none still refers to the dropped table.
    forgetStatements();
    // The registered name may differ in case from `upperName`; SQLite matches without regard to it.
    const std::string sql = "DROP TABLE IF EXISTS main." + quoteName(upperName);
    internal = true;
    // The result is ignored; the registration is forgotten either way.
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    internal = false;
    registered.erase(upperName);
}

void Connection::Impl::dropAllTables()
{
    // Names are copied first, because dropTable erases from `registered`.
    std::vector<std::string> names;
    for (const auto& [name, reg] : registered) names.push_back(name);
    for (const auto& n : names) dropTable(n);
}

bool Connection::Impl::recoverStale()
{
    if (host.stale.empty()) return false;
    // The set is taken and host.stale left empty before the tables are dropped.
    const std::set<std::string> stale = std::exchange(host.stale, {});
    for (const auto& n : stale) dropTable(n);
    return true;
}

bool Connection::Impl::recoverChanged(const std::vector<TableReference>& tables)
{
    bool changed = false;
    for (const TableReference& t : tables) {
        const std::string key = upperAscii(t.name);
        auto it = registered.find(key);
        if (it == registered.end()) continue;
        bool same = false;
        try {
            // The schema now on disk is compared with the one recorded at registration; a file
            // that fails to open counts as changed.
            same = detail::sameStructure(DbfFile(it->second.file, ShareMode::Shared, true, CodePage::Cp850).schema(), it->second.schema);
        } catch (const StoreError&) {
        }
        if (!same) {
            dropTable(key);
            changed = true;
        }
    }
    return changed;
}

std::string Connection::Impl::describeError() const
{
    const std::string msg = db ? sqlite3_errmsg(db) : "sem conexão";
    // A message a table reported itself (host.lastError) is returned untranslated.
    if (!host.lastError.empty() && msg == host.lastError) return msg;   // a table's own message
    struct Rule {
        std::string_view prefix;
        std::string_view text;
    };
    static constexpr Rule rules[] = {
        {"no such table: ", "tabela não encontrada: "},
        {"no such column: ", "coluna não encontrada: "},
        {"ambiguous column name: ", "nome de coluna ambíguo (está em mais de uma tabela): "},
        {"no such function: ", "função desconhecida: "},
        {"wrong number of arguments to function ", "número errado de argumentos na função "},
        {"unrecognized token: ", "símbolo não reconhecido: "},
        {"misuse of aggregate: ", "uso indevido da função de agregação "},
        {"misuse of aggregate function ", "uso indevido da função de agregação "},
        {"no tables specified", "nenhuma tabela indicada"},
        {"incomplete input", "comando incompleto"},
        {"ORDER BY term out of range", "item do ORDER BY fora do intervalo"},
        {"duplicate column name: ", "nome de coluna repetido: "},
        {"too many terms in compound SELECT", "partes demais no SELECT composto"},
        {"string or blob too big", "texto grande demais"},
        {"Expression tree is too large", "expressão grande demais"},
        {"parser stack overflow", "comando aninhado demais"},
        {"interrupted", "comando interrompido"},
    };
    if (msg == "not authorized") return "comando não permitido: o SQL sobre as tabelas é somente leitura";
    if (startsWith(msg, "no such table: ")) {
        // 15 is the length of "no such table: ".
        const std::string name = msg.substr(15);
        if (missing.count(upperAscii(name)))
            return "tabela " + name + " não encontrada (nenhum arquivo " + name + ".dbf em " + dir.string() + ")";
    }
    // `near "FORM": syntax error` keeps the text from index 5 up to the 14-character suffix,
    // giving `erro de sintaxe perto de "FORM"`.
    if (startsWith(msg, "near \"") && msg.size() > 15 && msg.compare(msg.size() - 14, 14, ": syntax error") == 0)
        return "erro de sintaxe perto de " + msg.substr(5, msg.size() - 5 - 14);
    if (startsWith(msg, "table ") && msg.find(" may not be modified") != std::string::npos)
        return "a tabela " + msg.substr(6, msg.find(" may not") - 6) + " só pode ser lida por SQL";
    if (startsWith(msg, "too many columns on ")) return "colunas demais na tabela " + msg.substr(20);
    if (startsWith(msg, "too many columns")) return "colunas demais no resultado";
    if (startsWith(msg, "SELECTs to the left and right of "))
        return "as partes do " + msg.substr(33, msg.find(' ', 33) - 33) + " têm números diferentes de colunas";
    // Rules are tried in order; the first prefix that matches is replaced and the rest of the
    // message kept.
    for (const Rule& r : rules)
        if (startsWith(msg, r.prefix)) return std::string(r.text) + msg.substr(r.prefix.size());
    return "erro do mecanismo SQL: " + msg;
}

// ---- Connection -------------------------------------------------------------------------------

Connection::Connection() : d_(std::make_unique<Impl>()) {}

// Connects at once, so a path whose folder does not exist throws here.
Connection::Connection(std::string path) : Connection()
{
    setPath(std::move(path));
    connect();
}

Connection::~Connection() = default;

void Connection::setPath(std::string path)
{
    // The connection reopens only if it was open, and every registration is dropped either way.
    const bool was = connected();
    d_->disconnect();
    d_->path = std::move(path);
    if (was) d_->connect();
}

const std::string& Connection::path() const { return d_->path; }

std::filesystem::path Connection::directory() const
{
    // When not connected, the path is resolved without checking that it exists.
    return d_->db ? d_->dir : (d_->path.empty() ? fs::path() : resolvePath(d_->path));
}

void Connection::connect() { d_->connect(); }
void Connection::disconnect() { d_->disconnect(); }
bool Connection::connected() const { return d_->db != nullptr; }

void Connection::setOem(bool oem)
{
    // An unchanged flag keeps the registered tables; a new one drops them all, to be registered
    // again under the other code page.
    if (oem == d_->oem) return;
    d_->oem = oem;
    d_->dropAllTables();
}

bool Connection::oem() const { return d_->oem; }

void Connection::setCodePage(std::optional<CodePage> forced)
{
    if (forced == d_->forcedCodePage) return;
    d_->forcedCodePage = forced;
    d_->dropAllTables();
}

std::optional<CodePage> Connection::codePage() const { return d_->forcedCodePage; }

void Connection::declareIndexFiles(std::string_view table, std::vector<std::string> files)
{
    const std::string key = upperAscii(table);
    d_->declared[key] = std::move(files);
    // A registered table is dropped so the next prepare registers it again with the new index
    // files.
    if (d_->registered.count(key)) d_->dropTable(key);
}

Statement Connection::prepare(std::string_view text)
{
    d_->connect();
    const std::string original(text);
    const RewrittenStatement rw = rewriteStatement(original);
    // There are at most two attempts; the second happens only when recoverChanged dropped a
    // changed table.
    for (int attempt = 0;; ++attempt) {
        try {
            d_->ensureTables(rw.tables);
        } catch (const StoreError& e) {
            // Registration errors become SqlError carrying the caller's original text.
            throw SqlError(e.what(), original);
        }
        try {
            // The returned Statement owns its statement; it does not come from the cache.
            return Statement(d_->prepareNew(rw.sql, original));
        } catch (const SqlError&) {
            if (attempt > 0 || !d_->recoverChanged(rw.tables)) throw;
        }
    }
}

sqlite3* Connection::handle()
{
    d_->connect();
    return d_->db;
}

Connection::ReadScope::ReadScope(Connection& connection) : connection_(connection)
{
    Impl& d = *connection_.d_;
    // Nested scopes share one scope number: with scopesOpened at 4, the outermost scope sets scope
    // 5 and inner scopes keep it.
    if (d.scopeDepth++ == 0) d.host.scope = ++d.host.scopesOpened;
}

Connection::ReadScope::~ReadScope()
{
    Impl& d = *connection_.d_;
    // The read scope ends only when the outermost ReadScope is destroyed.
    if (--d.scopeDepth == 0) detail::endReadScope(d.host);
}

} // namespace korvan::store::sql
