// The item search over 200,000 items: the time from creating the window (its query joins ITEM
// with SIGRUPO and the grid reads the result) to its first paint, and the time of each keystroke
// typed into the description's filter cell (the list narrowed and painted again), each next to
// the time of one full scan of the same ITEM table through the table store, as ratios.
//
//   build/bench/search_bench          (offscreen unless QT_QPA_PLATFORM says otherwise)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "search/pesq_item.h"
#include "store/dbf_file.h"
#include "store/sql/connection.h"
#include "store/table.h"
#include "toolkit/data_grid.h"

using namespace korvan;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 200'000;
constexpr int kGroups = 200;
const char* const kWords[] = {"PARAFUSO", "PORCA", "ARRUELA", "DOBRADICA", "FECHADURA", "TINTA", "CABO", "LAMPADA",
                              "DISJUNTOR", "FITA", "LUVA", "BROCA", "SERRA", "TUBO", "JOELHO", "REGISTRO"};

struct World {
    fs::path dir;
    std::map<std::string, double> ms;   // measured times by name
    ~World()
    {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

World& world()
{
    static World w = [] {
        World w;
        std::string tmpl = (fs::temp_directory_path() / "korvan-search-bench-XXXXXX").string();
        w.dir = mkdtemp(tmpl.data());
        auto build = [&](const char* file, std::vector<std::tuple<const char*, char, int, int>> fields) {
            store::TableBuilder b(w.dir / file);
            b.setCodePageMark(0x02);
            for (auto [n, t, wd, d] : fields) b.addField(n, t, wd, d);
            if (!b.execute()) throw std::runtime_error(b.error());
            store::OpenOptions o;
            o.mode = store::ShareMode::Exclusive;
            o.oem = true;
            return store::Table::open(w.dir / file, o);
        };
        auto grupos = build("SIGRUPO.DBF", {{"CODIGO_GRU", 'C', 9, 0}, {"DESC_GRU", 'C', 40, 0}});
        char code[32];
        for (int g = 0; g < kGroups; ++g) {
            std::snprintf(code, sizeof code, "%02d.%02d.%03d", g / 100, (g / 10) % 10, g);
            grupos->appendRecord({code, std::string("GRUPO ") + kWords[g % 16]});
        }
        auto itens = build("ITEM.DBF", {{"CODITEM", 'C', 14, 0}, {"DESCRICAO", 'C', 50, 0}, {"UNIDADE", 'C', 2, 0},
                                        {"GRUPO", 'C', 9, 0}, {"STATUS_ITM", 'C', 1, 0}, {"VENDANORM", 'N', 12, 2},
                                        {"CODTRIBUT", 'C', 2, 0}, {"SALATUAL", 'N', 12, 3}, {"PESO_LIQ", 'N', 10, 3},
                                        {"PESO_BRU", 'N', 10, 3}, {"COD_NCM", 'C', 8, 0}});
        for (int i = 0; i < kItems; ++i) {
            const int g = i % kGroups;
            std::snprintf(code, sizeof code, "%02d.%02d.%03d", g / 100, (g / 10) % 10, g);
            char desc[64], item[16], price[16];
            std::snprintf(item, sizeof item, "%6d", i + 1);
            std::snprintf(desc, sizeof desc, "%s %s %d MM LOTE %d", kWords[i % 16], kWords[(i / 16) % 16], i % 97, i);
            std::snprintf(price, sizeof price, "%.2f", (i % 1000) / 7.0);
            itens->appendRecord({item, desc, "UN", code, i % 50 == 0 ? "I" : "A", price, "00", "10", "1.5", "1.7", "73181500"});
        }
        return w;
    }();
    return w;
}

void record(benchmark::State& state, const std::string& name, Clock::duration d, int ops)
{
    const double ms = std::chrono::duration<double, std::milli>(d).count() / ops;
    world().ms[name] = ms;
    state.SetIterationTime(std::chrono::duration<double>(d).count() / ops);
}

// One pass over every record of ITEM, reading the fields the list shows.
void BM_FullScan(benchmark::State& state)
{
    store::OpenOptions o;
    o.oem = true;
    for (auto _ : state) {
        auto t = store::Table::open(world().dir / "ITEM.DBF", o);
        const auto start = Clock::now();
        size_t bytes = 0;
        for (bool ok = t->first(); ok; ok = t->next())
            for (int f = 0; f < t->fieldCount(); ++f) bytes += t->asString(f).size();
        benchmark::DoNotOptimize(bytes);
        record(state, "scan", Clock::now() - start, 1);
    }
}

void BM_FirstPaint(benchmark::State& state)
{
    store::sql::Connection conn(world().dir.string());
    for (auto _ : state) {
        const auto start = Clock::now();
        search::TfrmPesqItem frm(conn);
        frm.show();
        const QPixmap shot = frm.grab();
        const auto end = Clock::now();
        benchmark::DoNotOptimize(shot.width());
        state.counters["rows"] = frm.grid->rowCount();
        record(state, "first_paint", end - start, 1);
    }
}

void BM_Keystroke(benchmark::State& state)
{
    store::sql::Connection conn(world().dir.string());
    search::TfrmPesqItem frm(conn);
    frm.show();
    frm.grab();
    QLineEdit* cell = frm.grid->filterEdit(1);
    const QString typed = QStringLiteral("parafuso porca 1");
    for (auto _ : state) {
        cell->clear();
        frm.grab();
        const auto start = Clock::now();
        for (QChar c : typed) {
            QTest::keyClick(cell, c.toLatin1());
            frm.grid->grab();
        }
        const auto end = Clock::now();
        state.counters["rows_left"] = frm.grid->rowCount();
        record(state, "keystroke", end - start, int(typed.size()));
    }
}

BENCHMARK(BM_FullScan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaint)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void printRatios()
{
    auto& m = world().ms;
    if (!m.count("scan")) return;
    std::printf("\nItem search over %d items; one full scan of ITEM: %.1f ms\n", kItems, m["scan"]);
    if (m.count("first_paint"))
        std::printf("  open to first paint  %8.1f ms   ratio to the scan %.2f\n", m["first_paint"], m["first_paint"] / m["scan"]);
    if (m.count("keystroke"))
        std::printf("  per keystroke        %8.1f ms   ratio to the scan %.2f\n", m["keystroke"], m["keystroke"] / m["scan"]);
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
