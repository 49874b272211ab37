// SQL look-up speed: one equality look-up by code on a table of 1,000,000 records
//   - over the DBF file through a CDX tag on the code,
//   - over the same DBF file without its index (the table is read),
//   - on a native SQLite table (a database file beside it) with an index on the code, and on a
//     copy of it in memory,
// each through Query (text, bind, open, read a field) and, for the indexed two, also as one
// prepared statement stepped again and again. The ratios to the native look-up are printed at the
// end; the target is the indexed look-up within 3 times the native one.
//
//   build/bench/sql_bench
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/index.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "store/table.h"

using namespace korvan::store;
using namespace korvan::store::sql;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRows = 1'000'000;
const char* const kLookup = "select codigo, nome, valor from big where codigo = ?";
const char* const kNativeLookup = "select codigo, nome, valor from nat.big where codigo = ?";
const char* const kMemoryLookup = "select codigo, nome, valor from mem.big where codigo = ?";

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

// A connection on the bench folder, with the native database attached as "nat" and, when asked,
// a copy of its table in memory as "mem".
std::unique_ptr<Connection> connection(bool withIndex, bool inMemory = false)
{
    auto c = std::make_unique<Connection>(data().dir.string());
    if (withIndex) c->declareIndexFiles("big", {"BIGCOD"});
    const std::string attach = "attach '" + (data().dir / "native.db").string() + "' as nat";
    check(sqlite3_exec(c->handle(), attach.c_str(), nullptr, nullptr, nullptr), c->handle(), "attach");
    if (inMemory)
        check(sqlite3_exec(c->handle(), "attach ':memory:' as mem; create table mem.big as select * from nat.big;"
                                        "create index mem.big_codigo on big(codigo)", nullptr, nullptr, nullptr),
              c->handle(), "in-memory copy");
    return c;
}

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

void lookupThroughQuery(benchmark::State& state, bool withIndex, const char* sql)
{
    if (withIndex && !data().indexed) {
        state.SkipWithError(("no CDX index: " + data().note).c_str());
        return;
    }
    auto conn = connection(withIndex, sql == kMemoryLookup);
    Query q(*conn);
    q.setText(sql);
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

void lookupThroughStatement(benchmark::State& state, bool withIndex, const char* sql)
{
    if (withIndex && !data().indexed) {
        state.SkipWithError(("no CDX index: " + data().note).c_str());
        return;
    }
    auto conn = connection(withIndex);
    Statement st = conn->prepare(sql);
    Codes codes;
    for (auto _ : state) {
        const std::string& c = codes.take();
        sqlite3_bind_text(st.get(), 1, c.data(), int(c.size()), SQLITE_STATIC);
        int found = 0;
        while (sqlite3_step(st.get()) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(st.get(), 1));
            ++found;
        }
        sqlite3_reset(st.get());
        if (found != 1) {
            state.SkipWithError("look-up did not find its record");
            break;
        }
    }
}

void BM_QueryDbfIndexed(benchmark::State& s) { lookupThroughQuery(s, true, kLookup); }
void BM_QueryDbfScan(benchmark::State& s) { lookupThroughQuery(s, false, kLookup); }
void BM_QueryNative(benchmark::State& s) { lookupThroughQuery(s, false, kNativeLookup); }
void BM_QueryNativeInMemory(benchmark::State& s) { lookupThroughQuery(s, false, kMemoryLookup); }
void BM_StatementDbfIndexed(benchmark::State& s) { lookupThroughStatement(s, true, kLookup); }
void BM_StatementNative(benchmark::State& s) { lookupThroughStatement(s, false, kNativeLookup); }

BENCHMARK(BM_QueryDbfIndexed);
BENCHMARK(BM_QueryDbfScan)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_QueryNative);
BENCHMARK(BM_QueryNativeInMemory);
BENCHMARK(BM_StatementDbfIndexed);
BENCHMARK(BM_StatementNative);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                ns[r.benchmark_name()] = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    data();   // build the tables before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b) {
        if (!reporter.ns.count(a) || !reporter.ns.count(b)) return;
        std::printf("%-24s / %-20s = %8.2f\n", a, b, reporter.ns[a] / reporter.ns[b]);
    };
    std::printf("\nLook-up time relative to native SQLite with an index (target for the indexed DBF look-up: <= 3)\n");
    ratio("BM_QueryDbfIndexed", "BM_QueryNative");
    ratio("BM_StatementDbfIndexed", "BM_StatementNative");
    ratio("BM_QueryDbfScan/iterations:10", "BM_QueryNative");
    std::printf("For comparison, the native table copied into memory (no file to check at all):\n");
    ratio("BM_QueryDbfIndexed", "BM_QueryNativeInMemory");
    std::error_code ec;
    fs::remove_all(data().dir, ec);
    benchmark::Shutdown();
    return 0;
}
