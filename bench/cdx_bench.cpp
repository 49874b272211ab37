// CDX tags against SQLite's own B-tree on the same keys, in the same run, on a 1,000,000-record
// table (CODE C14, NAME C50, PRICE N12.2, DT D; one tag on CODE):
//   build  - the tag over the table (scan, key evaluation, sort, write) against a plain reference
//            loop building the same leaves (mapped file, fixed-size records, std::sort, pages
//            written uncompressed), and against SQLite inserting the same keys into a table with
//            a primary key in one transaction. Target: at most a third of the reference loop's
//            time. The peak heap the build takes is printed (target: at most twice the key
//            bytes);
//   seek   - 1,000,000 random exact seeks, against a prepared primary-key SELECT (one read
//            transaction / one index read lock): the CDX cursor alone, and Table::seek (cursor
//            on the record found) on the table opened exclusively and shared. Target: Table::seek
//            at most 1.5 times SQLite's look-up;
//   insert - 100,000 new random keys into the 1,000,000-key tag, against INSERTs into the table
//            (one write transaction / one index write lock).
// Times are this process's CPU time (the machine is shared; wall time drifts with the others'
// load). Prints each time and, at the end, the ratios of times measured in the same run, one line
// per measure (medians with --benchmark_repetitions). Run by hand: build/bench/cdx_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <malloc.h>
#include <fcntl.h>
#include <new>

#include "store/cdx.h"
#include "store/dbf_file.h"
#include "store/table.h"

#include "ratios.h"

namespace fs = std::filesystem;
using namespace korvan::store;

// Heap in use and its high-water mark, kept by the global operator new/delete below.
namespace heap {
std::atomic<int64_t> inUse{0}, peak{0};
void note(int64_t delta)
{
    const int64_t now = inUse.fetch_add(delta) + delta;
    int64_t p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
}
} // namespace heap

void* operator new(size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    heap::note(int64_t(malloc_usable_size(p)));
    return p;
}
void operator delete(void* p) noexcept
{
    if (p) {
        heap::note(-int64_t(malloc_usable_size(p)));
        std::free(p);
    }
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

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
    double buildPeakBytes = 0;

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

    // ITEM.DBF: CODE C14, NAME C50, PRICE N12.2, DT D, one record per key.
    void writeTable()
    {
        TableBuilder b(dir / "ITEM.DBF");
        b.addField("CODE", 'C', kKeyLen);
        b.addField("NAME", 'C', 50);
        b.addField("PRICE", 'N', 12, 2);
        b.addField("DT", 'D', 8);
        if (!b.execute())
            std::abort();
        DbfFile f(dir / "ITEM.DBF", ShareMode::Exclusive, false, CodePage::Win1252);
        const int len = f.schema().recordLength;
        const int hdr = f.schema().headerLength;
        std::vector<uint8_t> buf(size_t(len) * kRecords, ' ');
        char text[64];
        for (uint32_t i = 0; i < kRecords; ++i) {
            uint8_t* rec = &buf[size_t(i) * size_t(len)];
            std::memcpy(rec + 1, keys[i].data(), kKeyLen);
            int n = std::snprintf(text, sizeof text, "PRODUTO %u", i * 7919u % 1000003u);
            std::memcpy(rec + 1 + kKeyLen, text, size_t(n));
            std::snprintf(text, sizeof text, "%12.2f", double(i % 100000) / 100.0);
            std::memcpy(rec + 1 + kKeyLen + 50, text, 12);
            std::snprintf(text, sizeof text, "%04u%02u%02u", 2000u + i % 25u, 1u + i % 12u, 1u + i % 28u);
            std::memcpy(rec + 1 + kKeyLen + 62, text, 8);
        }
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

// This process's CPU time.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now()
    {
        timespec ts {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return time_point(duration(int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
};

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

// What a benchmark run alone needs from the others (any of them may be filtered out): SQLite's
// table holding the 1,000,000 keys, and the tag built over the table. Made outside any timing.
void needSqliteKeys(World& w)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(w.db, "SELECT count(*) FROM sqlite_master WHERE name = 'item'", -1, &st, nullptr);
    const bool present = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) > 0;
    sqlite3_finalize(st);
    if (present)
        return;
    w.exec("CREATE TABLE item(code TEXT PRIMARY KEY, recno INTEGER) WITHOUT ROWID");
    insertSqlite(w, 0, kRecords);
}

void needCdx(World& w)
{
    if (!fs::exists(w.dir / "ITEM.CDX")) {
        auto table = Table::open(w.dir / "ITEM.DBF", {ShareMode::Exclusive, false, false, {}});
        createIndexTag(*table, w.dir / "ITEM.CDX", "CODE", "CODE");
    }
    if (!w.cdx)
        w.cdx = CdxFile::open(w.dir / "ITEM.CDX", false);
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
        auto table = Table::open(w.dir / "ITEM.DBF", {ShareMode::Exclusive, false, false, {}});
        const int64_t before = heap::inUse.load();
        heap::peak.store(before);
        auto t0 = Clock::now();
        createIndexTag(*table, w.dir / "ITEM.CDX", "CODE", "CODE");
        record(state, "build_cdx", Clock::now() - t0, kRecords);
        w.buildPeakBytes = double(heap::peak.load() - before);
        state.counters["peak_heap_per_key_byte"] = w.buildPeakBytes / (double(kRecords) * kKeyLen);
    }
    w.cdx = CdxFile::open(w.dir / "ITEM.CDX", false);
}

// The reference: the same keys from the mapped table into fixed-size entries (key, big-endian
// record number), std::sort, then leaves of 512 bytes filled with uncompressed entries and
// interior pages above them, written in one go. No expression, no compression: what a plain
// loop over the same work costs on this machine.
void BM_Build_Reference(benchmark::State& state)
{
    World& w = world();
    using Entry = std::array<uint8_t, kKeyLen + 4>;
    for (auto _ : state) {
        auto t0 = Clock::now();
        int fd = ::open((w.dir / "ITEM.DBF").c_str(), O_RDONLY);
        const size_t size = size_t(lseek(fd, 0, SEEK_END));
        auto* base = static_cast<const uint8_t*>(mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0));
        const uint32_t count = uint32_t(base[4] | base[5] << 8 | base[6] << 16 | uint32_t(base[7]) << 24);
        const size_t hdr = size_t(base[8] | base[9] << 8), len = size_t(base[10] | base[11] << 8);
        std::vector<Entry> entries(count);
        for (uint32_t r = 0; r < count; ++r) {
            std::memcpy(entries[r].data(), base + hdr + r * len + 1, kKeyLen);
            const uint32_t rn = r + 1;
            entries[r][kKeyLen] = uint8_t(rn >> 24);
            entries[r][kKeyLen + 1] = uint8_t(rn >> 16);
            entries[r][kKeyLen + 2] = uint8_t(rn >> 8);
            entries[r][kKeyLen + 3] = uint8_t(rn);
        }
        munmap(const_cast<uint8_t*>(base), size);
        ::close(fd);
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return std::memcmp(a.data(), b.data(), a.size()) < 0; });
        const size_t perPage = (512 - 24) / sizeof(Entry);
        std::vector<uint8_t> pages;
        pages.reserve((entries.size() / perPage + 2) * 512 * 21 / 20);
        // One level of pages over `below`; returns the last entry of each page, the level above.
        auto writeLevel = [&](const std::vector<Entry>& below) {
            std::vector<Entry> up;
            for (size_t i = 0; i < below.size(); i += perPage) {
                const size_t n = std::min(perPage, below.size() - i);
                pages.resize(pages.size() + 512);
                std::memcpy(pages.data() + pages.size() - 512 + 24, below[i].data(), n * sizeof(Entry));
                up.push_back(below[i + n - 1]);
            }
            return up;
        };
        std::vector<Entry> level = writeLevel(entries);
        while (level.size() > 1)
            level = writeLevel(level);
        int out = ::open((w.dir / "REF.IDX").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || ::write(out, pages.data(), pages.size()) != ssize_t(pages.size()))
            std::abort();
        ::close(out);
        record(state, "build_reference", Clock::now() - t0, kRecords);
    }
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
    needCdx(w);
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

// Table::seek: the probe built from the caller's text, the tag's look-up, the table on the record.
void seekTable(benchmark::State& state, ShareMode mode, const char* name)
{
    World& w = world();
    needCdx(w);
    auto table = Table::open(w.dir / "ITEM.DBF", {mode, false, true, {}});
    for (auto _ : state) {
        auto t0 = Clock::now();
        uint64_t sum = 0;
        for (uint32_t s : w.seekOrder) {
            if (!table->seek("CODE", w.keys[s]))
                std::abort();
            sum += table->recno();
        }
        benchmark::DoNotOptimize(sum);
        record(state, name, Clock::now() - t0, kSeeks);
    }
}

void BM_Seek_Table_Exclusive(benchmark::State& state) { seekTable(state, ShareMode::Exclusive, "seek_table_exclusive"); }
void BM_Seek_Table_Shared(benchmark::State& state) { seekTable(state, ShareMode::Shared, "seek_table_shared"); }

void BM_Seek_Sqlite(benchmark::State& state)
{
    World& w = world();
    needSqliteKeys(w);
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
    needCdx(w);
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
    needSqliteKeys(w);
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
    needCdx(w);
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
BENCHMARK(BM_Build_Reference)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build_Sqlite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek_Cdx)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek_Cdx_LockPerSeek)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek_Table_Exclusive)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek_Table_Shared)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek_Sqlite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Cdx)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Sqlite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Cdx_CommitEach)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The build's peak heap over its key bytes, one line like the ratios.
void printPeak(korvan::bench::Ratios& r)
{
    if (world().buildPeakBytes <= 0) return;
    const double keyBytes = double(kRecords) * kKeyLen;
    r.line("cdx: build peak heap / key bytes", world().buildPeakBytes / keyBytes, korvan::bench::AtMost, 2.0);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    korvan::bench::Ratios r;
    benchmark::RunSpecifiedBenchmarks(&r);
    using korvan::bench::AtMost;
    r.heading(("CDX on " + std::to_string(kRecords) + " keys, CPU time relative to the baseline measured in the same run").c_str());
    r.line("cdx: build / reference loop", r.ns("BM_Build_Cdx") / r.ns("BM_Build_Reference"), AtMost, 0.33);
    r.info("cdx: build / SQLite inserting the keys", r.ns("BM_Build_Cdx") / r.ns("BM_Build_Sqlite"));
    printPeak(r);
    r.info("cdx: random seeks, cursor alone / SQLite", r.ns("BM_Seek_Cdx") / r.ns("BM_Seek_Sqlite"));
    r.info("cdx: random seeks, lock taken per seek / SQLite", r.ns("BM_Seek_Cdx_LockPerSeek") / r.ns("BM_Seek_Sqlite"));
    r.line("cdx: Table::seek, exclusive / SQLite", r.ns("BM_Seek_Table_Exclusive") / r.ns("BM_Seek_Sqlite"), AtMost, 1.5);
    r.line("cdx: Table::seek, shared / SQLite", r.ns("BM_Seek_Table_Shared") / r.ns("BM_Seek_Sqlite"), AtMost, 1.5);
    r.line("cdx: 100,000 inserts / SQLite", r.ns("BM_Insert_Cdx") / r.ns("BM_Insert_Sqlite"), AtMost, 1.5);
    r.info("cdx: inserts committed one by one / SQLite", r.ns("BM_Insert_Cdx_CommitEach") / r.ns("BM_Insert_Sqlite"));
    benchmark::Shutdown();
    return 0;
}
