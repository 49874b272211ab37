// SQL look-up speed: one equality look-up by code on a table of 1,000,000 records
//   - over the DBF file through a CDX tag on the code, through the program's SQL (one Query per
//     look-up: text, bind, open, read a field; and one prepared statement stepped again and again),
//     all look-ups in one read scope of the connection, and each in its own,
//   - over the same DBF file without its index (the table is read),
//   - on a native SQLite table with an index on the code (a database file beside it, opened
//     through a plain SQLite connection of the bench's own): every look-up in one read
//     transaction, each in its own, and a copy of the table in memory.
// Every time is measured in the same run; the ratios to native SQLite in one transaction are
// printed at the end, one line per measure (target: the query per look-up within 1.5 times).
//
//   build/bench/sql_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/index.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "store/table.h"

#include "ratios.h"

using namespace korvan::store;
using namespace korvan::store::sql;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRows = 1'000'000;
const char* const kLookup = "select codigo, nome, valor from big where codigo = ?";

std::string code(uint32_t i)
{
    char b[16];
    std::snprintf(b, sizeof b, "%10u", i);
    return b;
}

struct Data {
    fs::path dir;
    bool indexed = false;     // the CDX tag could be built
    std::string note;
};

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

const Data& data()
{
    static Data d = [] {
        Data d;
        char tmpl[] = "/tmp/korvan-sql-bench-XXXXXX";
        d.dir = mkdtemp(tmpl);
        TableBuilder b(d.dir / "BIG.DBF");
        b.addField("CODIGO", 'C', 10);
        b.addField("NOME", 'C', 40);
        b.addField("VALOR", 'N', 12, 2);
        b.addField("GRUPO", 'C', 4);
        if (!b.execute()) throw std::runtime_error(b.error());

        sqlite3* db = nullptr;
        check(sqlite3_open((d.dir / "native.db").c_str(), &db), db, "native database");
        check(sqlite3_exec(db, "create table big(codigo text collate rtrim, nome text collate rtrim, valor real, grupo text collate rtrim);"
                               "begin", nullptr, nullptr, nullptr), db, "native table");
        sqlite3_stmt* ins = nullptr;
        check(sqlite3_prepare_v2(db, "insert into big values(?, ?, ?, ?)", -1, &ins, nullptr), db, "insert");

        auto t = Table::open(d.dir / "BIG.DBF", {ShareMode::Exclusive, true, false, {}});
        std::mt19937 rng(7);
        char nome[48], valor[24], grupo[8];
        for (uint32_t i = 1; i <= kRows; ++i) {
            std::snprintf(nome, sizeof nome, "PRODUTO %u AÇÃO %u", i, unsigned(rng() % 1000));
            std::snprintf(valor, sizeof valor, "%u.%02u", unsigned(rng() % 100000), unsigned(rng() % 100));
            std::snprintf(grupo, sizeof grupo, "%04u", unsigned(rng() % 50));
            const std::string c = code(i);
            t->appendRecord({c, nome, valor, grupo});
            sqlite3_bind_text(ins, 1, c.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 2, nome, -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(ins, 3, std::atof(valor));
            sqlite3_bind_text(ins, 4, grupo, -1, SQLITE_TRANSIENT);
            check(sqlite3_step(ins), db, "insert");
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        check(sqlite3_exec(db, "commit; create index big_codigo on big(codigo)", nullptr, nullptr, nullptr), db, "native index");
        sqlite3_close(db);
        try {
            createIndexTag(*t, d.dir / "BIGCOD.CDX", "BIGCOD", "CODIGO");
            d.indexed = true;
        } catch (const std::exception& e) {
            d.note = e.what();
        }
        return d;
    }();
    return d;
}

// A connection on the bench folder (the DBF side: the program's own SQL).
std::unique_ptr<Connection> connection(bool withIndex)
{
    auto c = std::make_unique<Connection>(data().dir.string());
    if (withIndex) c->declareIndexFiles("big", {"BIGCOD"});
    return c;
}

// The comparison database through a plain SQLite connection of its own (the program's SQL
// connection reads only DBF files and attaches nothing); `inMemory` copies its table into memory.
struct Native {
    sqlite3* db = nullptr;
    explicit Native(bool inMemory)
    {
        const std::string file = (data().dir / "native.db").string();
        if (!inMemory) {
            check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "native database");
            return;
        }
        check(sqlite3_open(":memory:", &db), db, "in-memory database");
        const std::string copy = "attach '" + file + "' as nat; create table big as select * from nat.big;"
                                 "create index big_codigo on big(codigo); detach nat";
        check(sqlite3_exec(db, copy.c_str(), nullptr, nullptr, nullptr), db, "in-memory copy");
    }
    ~Native() { sqlite3_close(db); }
};

// Codes to look up, the same sequence for every variant.
struct Codes {
    std::vector<std::string> list;
    size_t next = 0;
    Codes()
    {
        std::mt19937 rng(11);
        for (int i = 0; i < 4096; ++i) list.push_back(code(1 + rng() % kRows));
    }
    const std::string& take() { return list[next++ % list.size()]; }
};

// `oneScope`: every look-up in one read scope of the connection (the tables checked and locked
// once), as native SQLite runs them in one transaction; otherwise each statement checks them.
void lookupThroughQuery(benchmark::State& state, bool withIndex, bool oneScope)
{
    if (withIndex && !data().indexed) {
        state.SkipWithError(("no CDX index: " + data().note).c_str());
        return;
    }
    auto conn = connection(withIndex);
    std::optional<Connection::ReadScope> scope;
    if (oneScope) scope.emplace(*conn);
    Query q(*conn);
    q.setText(kLookup);
    Codes codes;
    for (auto _ : state) {
        q.bindText(1, codes.take());
        q.open();
        if (q.recordCount() != 1) {
            state.SkipWithError("look-up did not find its record");
            break;
        }
        benchmark::DoNotOptimize(q.asString("nome"));
    }
}

// One prepared statement stepped again and again: bind the code, read the three columns.
void stepLookups(benchmark::State& state, sqlite3_stmt* st)
{
    Codes codes;
    for (auto _ : state) {
        const std::string& c = codes.take();
        sqlite3_bind_text(st, 1, c.data(), int(c.size()), SQLITE_STATIC);
        int found = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
            benchmark::DoNotOptimize(sqlite3_column_double(st, 2));
            ++found;
        }
        sqlite3_reset(st);
        if (found != 1) {
            state.SkipWithError("look-up did not find its record");
            break;
        }
    }
}

void BM_QueryDbfIndexed(benchmark::State& s) { lookupThroughQuery(s, true, true); }
void BM_QueryDbfIndexedNoScope(benchmark::State& s) { lookupThroughQuery(s, true, false); }
void BM_QueryDbfScan(benchmark::State& s) { lookupThroughQuery(s, false, true); }

void BM_StatementDbfIndexed(benchmark::State& state)
{
    if (!data().indexed) {
        state.SkipWithError(("no CDX index: " + data().note).c_str());
        return;
    }
    auto conn = connection(true);
    Connection::ReadScope scope(*conn);
    Statement st = conn->prepare(kLookup);
    stepLookups(state, st.get());
}

// Native SQLite at its best: every look-up inside one read transaction (the file is checked once).
void BM_NativeInTransaction(benchmark::State& state)
{
    Native n(false);
    check(sqlite3_exec(n.db, "begin", nullptr, nullptr, nullptr), n.db, "begin");
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(n.db, kLookup, -1, &st, nullptr), n.db, "prepare");
    stepLookups(state, st);
    sqlite3_finalize(st);
    sqlite3_exec(n.db, "commit", nullptr, nullptr, nullptr);
}

// Native SQLite with each look-up its own transaction, as one query per look-up runs.
void BM_NativeEachLookup(benchmark::State& state)
{
    Native n(false);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(n.db, kLookup, -1, &st, nullptr), n.db, "prepare");
    stepLookups(state, st);
    sqlite3_finalize(st);
}

// The native table copied into memory: no file to check at all.
void BM_NativeInMemory(benchmark::State& state)
{
    Native n(true);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(n.db, kLookup, -1, &st, nullptr), n.db, "prepare");
    stepLookups(state, st);
    sqlite3_finalize(st);
}

BENCHMARK(BM_QueryDbfIndexed);
BENCHMARK(BM_QueryDbfIndexedNoScope);
BENCHMARK(BM_StatementDbfIndexed);
BENCHMARK(BM_NativeInTransaction);
BENCHMARK(BM_NativeEachLookup);
BENCHMARK(BM_NativeInMemory);
BENCHMARK(BM_QueryDbfScan)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    data();   // build the tables before any timing
    korvan::bench::Ratios r;
    benchmark::RunSpecifiedBenchmarks(&r);
    using korvan::bench::AtMost;
    r.heading("Look-up by code in 1,000,000 records, CPU time relative to native SQLite in one transaction");
    const double native = r.ns("BM_NativeInTransaction");
    r.line("sql: look-up, one query each, one read scope / native", r.ns("BM_QueryDbfIndexed") / native, AtMost, 1.5);
    r.info("sql: look-up, one prepared statement, one scope / native", r.ns("BM_StatementDbfIndexed") / native);
    r.info("sql: look-up, one query each, no read scope / native", r.ns("BM_QueryDbfIndexedNoScope") / native);
    r.info("native, each look-up its own transaction / native", r.ns("BM_NativeEachLookup") / native);
    r.info("native table in memory / native", r.ns("BM_NativeInMemory") / native);
    r.info("sql: look-up without the index (table read) / native", r.ns("BM_QueryDbfScan") / native);
    std::error_code ec;
    fs::remove_all(data().dir, ec);
    benchmark::Shutdown();
    return 0;
}
