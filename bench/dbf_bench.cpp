// DBF engine speed: a full scan reading three fields, compared in the same run with a floor (a
// minimal loop over the memory-mapped file parsing the same fields, text as stored); appends in
// exclusive and shared mode; an unindexed two-field locate over a million records. Every name
// holds an accented letter, so the scan's text goes through the code-page conversion.
//
//   build/bench/dbf_bench --benchmark_filter='Scan|Floor' --benchmark_repetitions=5
//   (prints the scan ratios at the end, CPU time, medians of the repetitions; target: the scan
//   with text as UTF-8 at least 0.8 times the floor's speed)
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/table.h"

#include "ratios.h"

using namespace korvan::store;
namespace fs = std::filesystem;

namespace {

fs::path benchDir()
{
    static fs::path dir = [] {
        char tmpl[] = "/tmp/korvan-bench-XXXXXX";
        return fs::path(mkdtemp(tmpl));
    }();
    return dir;
}


fs::path makeTable(const std::string& name)
{
    fs::path p = benchDir() / name;
    fs::remove(p);
    TableBuilder b(p);
    b.addField("CODIGO", 'C', 14);
    b.addField("DESCRICAO", 'C', 50);
    b.addField("UNIDADE", 'C', 2);
    b.addField("VALOR", 'N', 12, 2);
    b.addField("GRUPO", 'C', 9);
    b.addField("DT_CAD", 'D', 8);
    if (!b.execute()) throw std::runtime_error(b.error());
    return p;
}

// A table of `n` records, built once per size.
fs::path filledTable(uint32_t n)
{
    static std::map<uint32_t, fs::path> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    fs::path p = makeTable("scan" + std::to_string(n) + ".dbf");
    auto t = Table::open(p, {ShareMode::Exclusive, true, false, {}});
    char code[32], desc[64];
    for (uint32_t i = 1; i <= n; ++i) {
        std::snprintf(code, sizeof code, "%14u", i);
        std::snprintf(desc, sizeof desc, "PRODUTO DE TESTE NÚMERO %u", i * 7919 % 1000003);
        t->append();
        t->setString(0, code);
        t->setString(1, desc);
        t->setString(2, "UN");
        t->setFloat(3, (i % 100000) / 100.0);
        t->setString(4, "01.02.003");
        t->setDate(5, {2020 + int(i % 6), int(i % 12) + 1, int(i % 28) + 1});
        t->post();
    }
    made[n] = p;
    return p;
}

// Scans the 200,000-record table reading code, description and value; `text` reads a character
// field into a string as the caller wants it (the same two strings all along the scan, as a
// program that reads a table record by record does).
template <class TextOf>
void scanThreeFields(benchmark::State& state, TextOf text)
{
    const fs::path p = filledTable(200000);
    auto t = Table::open(p, {ShareMode::Shared, true, true, {}});
    const int code = t->fieldIndex("CODIGO"), desc = t->fieldIndex("DESCRICAO"), val = t->fieldIndex("VALOR");
    double sum = 0;
    size_t chars = 0;
    std::string c, d;
    for (auto _ : state) {
        for (bool ok = t->first(); ok; ok = t->next()) {
            text(*t, code, c);
            text(*t, desc, d);
            sum += t->asFloat(val);
            chars += c.size() + d.size();
        }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(p)));
}

// Text as UTF-8, as the program reads it.
void BM_TableScanThreeFields(benchmark::State& state)
{
    scanThreeFields(state, [](const Table& t, int i, std::string& out) { t.text(i, out); });
}
BENCHMARK(BM_TableScanThreeFields)->Unit(benchmark::kMillisecond);

// Text as UTF-8 in a new string per field (asString).
void BM_TableScanThreeFieldsNewStrings(benchmark::State& state)
{
    scanThreeFields(state, [](const Table& t, int i, std::string& out) { out = t.asString(i); });
}
BENCHMARK(BM_TableScanThreeFieldsNewStrings)->Unit(benchmark::kMillisecond);

// Text as stored (the SQL module's path): no code page conversion.
void BM_TableScanThreeFieldsRaw(benchmark::State& state)
{
    scanThreeFields(state, [](const Table& t, int i, std::string& out) {
        out.clear();
        t.rawText(i, out);
    });
}
BENCHMARK(BM_TableScanThreeFieldsRaw)->Unit(benchmark::kMillisecond);

// The floor: the memory-mapped file, the same three fields trimmed and copied (each into a string
// of its own), the value parsed.
void BM_FloorMmapThreeFields(benchmark::State& state)
{
    const fs::path p = filledTable(200000);
    int fd = ::open(p.c_str(), O_RDONLY);
    struct stat st {};
    fstat(fd, &st);
    auto* base = static_cast<const char*>(mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0));
    const auto hdr = uint16_t(uint8_t(base[8]) | uint8_t(base[9]) << 8);
    const auto len = uint16_t(uint8_t(base[10]) | uint8_t(base[11]) << 8);
    const uint32_t n = uint32_t(uint8_t(base[4])) | uint32_t(uint8_t(base[5])) << 8 | uint32_t(uint8_t(base[6])) << 16;
    double sum = 0;
    size_t chars = 0;
    auto trimmed = [](const char* s, size_t w) {
        while (w && s[w - 1] == ' ') --w;
        return std::string(s, w);
    };
    for (auto _ : state) {
        for (uint32_t r = 0; r < n; ++r) {
            const char* rec = base + hdr + size_t(r) * len;
            if (rec[0] == '*') continue;
            std::string c = trimmed(rec + 1, 14);
            std::string d = trimmed(rec + 15, 50);
            const char* v = rec + 67;
            const char* e = v + 12;
            while (v < e && *v == ' ') ++v;
            double x = 0;
            std::from_chars(v, e, x);
            sum += x;
            chars += c.size() + d.size();
        }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(st.st_size));
    munmap(const_cast<char*>(base), size_t(st.st_size));
    ::close(fd);
}
BENCHMARK(BM_FloorMmapThreeFields)->Unit(benchmark::kMillisecond);

void appendBench(benchmark::State& state, ShareMode mode)
{
    constexpr int kRecords = 100000;
    for (auto _ : state) {
        state.PauseTiming();
        fs::path p = makeTable(mode == ShareMode::Shared ? "app_sh.dbf" : "app_ex.dbf");
        auto t = Table::open(p, {mode, true, false, {}});
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i) {
            t->append();
            t->setString(0, "CODIGO");
            t->setString(1, "DESCRICAO DO PRODUTO");
            t->setFloat(3, i * 0.5);
            t->post();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
void BM_Append100kExclusive(benchmark::State& s) { appendBench(s, ShareMode::Exclusive); }
void BM_Append100kShared(benchmark::State& s) { appendBench(s, ShareMode::Shared); }
BENCHMARK(BM_Append100kExclusive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Append100kShared)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LocateTwoFieldsUnindexed1M(benchmark::State& state)
{
    const fs::path p = filledTable(1000000);
    auto t = Table::open(p, {ShareMode::Shared, true, true, {}});
    char code[32];
    std::snprintf(code, sizeof code, "%14u", 999999u);
    for (auto _ : state) {
        bool found = t->locate("CODIGO;UNIDADE", {code, "UN"});
        if (!found) state.SkipWithError("not found");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(p)));
}
BENCHMARK(BM_LocateTwoFieldsUnindexed1M)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    korvan::bench::Ratios r;
    benchmark::RunSpecifiedBenchmarks(&r);
    r.heading("Full scan of 200,000 records reading three fields, speed relative to the memory-mapped floor (CPU time)");
    const double floor = r.ns("BM_FloorMmapThreeFields");
    r.line("dbf: scan speed, text as UTF-8 / floor", floor / r.ns("BM_TableScanThreeFields"), korvan::bench::AtLeast, 0.8);
    r.info("dbf: scan speed, text as UTF-8 in new strings / floor", floor / r.ns("BM_TableScanThreeFieldsNewStrings"));
    r.info("dbf: scan speed, text as stored / floor", floor / r.ns("BM_TableScanThreeFieldsRaw"));
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    return 0;
}
