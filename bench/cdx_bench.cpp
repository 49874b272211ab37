// CDX tags against SQLite's own B-tree on the same keys, in the same run:
//   build  - a tag over a 1,000,000-record table (scan, key evaluation, sort, write) against
//            SQLite inserting the same keys into a table with a primary key in one transaction;
//   seek   - 1,000,000 random exact seeks, against a prepared primary-key SELECT (one read
//            transaction / one index read lock);
//   insert - 100,000 new random keys into the 1,000,000-key tag, against INSERTs into the table
//            (one write transaction / one index write lock).
// Prints each time and the ratio CDX/SQLite at the end. Run by hand: build/bench/cdx_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "store/cdx.h"
#include "store/dbf_file.h"
#include "store/table.h"

namespace fs = std::filesystem;
using namespace korvan::store;

namespace {

constexpr uint32_t kRecords = 1000000;
constexpr uint32_t kSeeks = 1000000;
constexpr uint32_t kInserts = 100000;
constexpr int kKeyLen = 14;

// Distinct right-aligned 14-digit codes in random order: i -> A*i mod 10^14 is a bijection.
std::string keyOf(uint64_t i)
{
    unsigned __int128 v = (unsigned __int128)(i + 1) * 6364136223846793ull;
    uint64_t k = uint64_t(v % 100000000000000ull);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%14llu", (unsigned long long)k);
    return std::string(buf, kKeyLen);
}

struct World {
    fs::path dir;
    std::vector<std::string> keys;      // kRecords + kInserts
    std::vector<uint32_t> seekOrder;    // indexes into keys
    sqlite3* db = nullptr;
    std::unique_ptr<CdxFile> cdx;
    std::map<std::string, double> nsPerOp;

    World()
    {
        char tmpl[] = "/tmp/korvan-cdx-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        keys.reserve(kRecords + kInserts);
        for (uint32_t i = 0; i < kRecords + kInserts; ++i)
            keys.push_back(keyOf(i));
        std::mt19937 rng(42);
        seekOrder.resize(kSeeks);
        for (auto& s : seekOrder)
            s = rng() % kRecords;
        writeTable();
        if (sqlite3_open((dir / "bench.sqlite").c_str(), &db) != SQLITE_OK)
            std::abort();
    }
    ~World()
    {
        cdx.reset();
        sqlite3_close(db);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // ITEM.DBF: CODE C14, NAME C20, one record per key.
    void writeTable()
    {
        TableBuilder b(dir / "ITEM.DBF");
        b.addField("CODE", 'C', kKeyLen);
        b.addField("NAME", 'C', 20);
        if (!b.execute())
            std::abort();
        DbfFile f(dir / "ITEM.DBF", ShareMode::Exclusive, false, CodePage::Win1252);
        const int len = f.schema().recordLength;
        const int hdr = f.schema().headerLength;
        std::vector<uint8_t> buf(size_t(len) * kRecords, ' ');
        for (uint32_t i = 0; i < kRecords; ++i)
            std::memcpy(&buf[size_t(i) * size_t(len) + 1], keys[i].data(), kKeyLen);
        int fd = f.fd();
        if (pwrite(fd, buf.data(), buf.size(), hdr) != ssize_t(buf.size()))
            std::abort();
        uint8_t eof = 0x1A;
        pwrite(fd, &eof, 1, off_t(hdr) + off_t(buf.size()));
        uint8_t cnt[4] = {uint8_t(kRecords), uint8_t(kRecords >> 8), uint8_t(kRecords >> 16), uint8_t(kRecords >> 24)};
        pwrite(fd, cnt, 4, 4);
    }

    void exec(const char* sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s\n", err);
            std::abort();
        }
    }
};

World& world()
{
    static World w;
    return w;
}

using Clock = std::chrono::steady_clock;

// Inserts keys [from, to) into SQLite's table in one transaction (record number = index + 1).
void insertSqlite(World& w, uint32_t from, uint32_t to)
{
    w.exec("BEGIN");
    sqlite3_stmt* st;
    sqlite3_prepare_v2(w.db, "INSERT INTO item VALUES(?,?)", -1, &st, nullptr);
    for (uint32_t i = from; i < to; ++i) {
        sqlite3_bind_text(st, 1, w.keys[i].data(), kKeyLen, SQLITE_STATIC);
        sqlite3_bind_int(st, 2, int(i + 1));
        if (sqlite3_step(st) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    w.exec("COMMIT");
}

void record(benchmark::State& state, const std::string& name, Clock::duration d, uint32_t ops)
{
    double ns = std::chrono::duration<double, std::nano>(d).count() / ops;
    world().nsPerOp[name] = ns;
    state.SetIterationTime(std::chrono::duration<double>(d).count());
    state.counters["ns_per_op"] = ns;
}

void BM_Build_Cdx(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        fs::remove(w.dir / "ITEM.CDX");
        auto t0 = Clock::now();
        {
            auto table = Table::open(w.dir / "ITEM.DBF", {ShareMode::Exclusive, false, false, {}});
            createIndexTag(*table, w.dir / "ITEM.CDX", "CODE", "CODE");
        }
        record(state, "build_cdx", Clock::now() - t0, kRecords);
    }
    w.cdx = CdxFile::open(w.dir / "ITEM.CDX", false);
}

void BM_Build_Sqlite(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        w.exec("DROP TABLE IF EXISTS item");
        auto t0 = Clock::now();
        w.exec("CREATE TABLE item(code TEXT PRIMARY KEY, recno INTEGER) WITHOUT ROWID");
        insertSqlite(w, 0, kRecords);
        record(state, "build_sqlite", Clock::now() - t0, kRecords);
    }
}

void seekCdx(benchmark::State& state, bool holdLock, const char* name)
{
    World& w = world();
    auto file = CdxFile::open(w.dir / "ITEM.CDX", !holdLock);
    CdxTag* tag = file->findTag("CODE");
    for (auto _ : state) {
        auto t0 = Clock::now();
        uint64_t sum = 0;
        {
            std::unique_ptr<CdxFile::ReadLock> lock;
            if (holdLock)
                lock = std::make_unique<CdxFile::ReadLock>(*file);
            CdxCursor c(*tag);
            for (uint32_t s : w.seekOrder) {
                if (!c.seek(w.keys[s]))
                    std::abort();
                sum += c.recno();
            }
        }
        benchmark::DoNotOptimize(sum);
        record(state, name, Clock::now() - t0, kSeeks);
    }
}

void BM_Seek_Cdx(benchmark::State& state) { seekCdx(state, true, "seek_cdx"); }
void BM_Seek_Cdx_LockPerSeek(benchmark::State& state) { seekCdx(state, false, "seek_cdx_lock_each"); }

void BM_Seek_Sqlite(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        auto t0 = Clock::now();
        w.exec("BEGIN");
        sqlite3_stmt* st;
        sqlite3_prepare_v2(w.db, "SELECT recno FROM item WHERE code=?", -1, &st, nullptr);
        uint64_t sum = 0;
        for (uint32_t s : w.seekOrder) {
            sqlite3_bind_text(st, 1, w.keys[s].data(), kKeyLen, SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_ROW)
                std::abort();
            sum += uint64_t(sqlite3_column_int(st, 0));
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        w.exec("COMMIT");
        benchmark::DoNotOptimize(sum);
        record(state, "seek_sqlite", Clock::now() - t0, kSeeks);
    }
}

void BM_Insert_Cdx(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        auto file = CdxFile::open(w.dir / "ITEM.CDX", true);
        CdxTag* tag = file->findTag("CODE");
        auto t0 = Clock::now();
        {
            CdxFile::WriteLock lock(*file);
            for (uint32_t i = kRecords; i < kRecords + kInserts; ++i)
                tag->insert(w.keys[i], i + 1);
            lock.commit();
        }
        record(state, "insert_cdx", Clock::now() - t0, kInserts);
        // Back to the 1,000,000 keys for the next run.
        CdxFile::WriteLock lock(*file);
        for (uint32_t i = kRecords; i < kRecords + kInserts; ++i)
            tag->erase(w.keys[i], i + 1);
        lock.commit();
    }
}

void BM_Insert_Sqlite(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        auto t0 = Clock::now();
        insertSqlite(w, kRecords, kRecords + kInserts);
        record(state, "insert_sqlite", Clock::now() - t0, kInserts);
        w.exec("DELETE FROM item WHERE recno > 1000000");
    }
}

// Each change committed on its own (lock, write the pages, bump the counter), as a Table does per
// record; shown for information, SQLite has no cheap equivalent without a journal sync per row.
void BM_Insert_Cdx_CommitEach(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        auto file = CdxFile::open(w.dir / "ITEM.CDX", true);
        CdxTag* tag = file->findTag("CODE");
        auto t0 = Clock::now();
        for (uint32_t i = kRecords; i < kRecords + kInserts; ++i)
            tag->insert(w.keys[i], i + 1);
        record(state, "insert_cdx_commit_each", Clock::now() - t0, kInserts);
        CdxFile::WriteLock lock(*file);
        for (uint32_t i = kRecords; i < kRecords + kInserts; ++i)
            tag->erase(w.keys[i], i + 1);
        lock.commit();
    }
}

BENCHMARK(BM_Build_Cdx)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build_Sqlite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek_Cdx)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek_Cdx_LockPerSeek)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek_Sqlite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Cdx)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Sqlite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Cdx_CommitEach)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void printRatios()
{
    auto& m = world().nsPerOp;
    auto line = [&](const char* what, const char* ours, const char* theirs, double target) {
        if (!m.count(ours) || !m.count(theirs))
            return;
        double r = m[ours] / m[theirs];
        std::printf("%-28s CDX %9.3f us/op   SQLite %9.3f us/op   ratio %.2f%s\n", what, m[ours] / 1000,
                    m[theirs] / 1000, r, target > 0 ? (r <= target ? "  (target <= 1.5: met)" : "  (target <= 1.5: MISSED)") : "");
    };
    std::printf("\nCDX against SQLite on the same %u keys:\n", kRecords);
    line("build 1,000,000", "build_cdx", "build_sqlite", 0);
    line("1,000,000 random seeks", "seek_cdx", "seek_sqlite", 1.5);
    line("  (lock taken per seek)", "seek_cdx_lock_each", "seek_sqlite", 0);
    line("100,000 inserts", "insert_cdx", "insert_sqlite", 1.5);
    line("  (committed per insert)", "insert_cdx_commit_each", "insert_sqlite", 0);
    if (m.count("build_cdx"))
        std::printf("build total: CDX %.3f s, SQLite %.3f s\n", m["build_cdx"] * kRecords / 1e9,
                    m["build_sqlite"] * kRecords / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
