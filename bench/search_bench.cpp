// The item search over 200,000 items: the time from creating the window (its query joins ITEM
// with SIGRUPO, the grid takes the result) to its first paint, the time of each keystroke typed
// into the description's filter cell (the list narrowed and painted again), and the time of
// sorting the whole list by the description (header click and paint), each next to the time of
// one full scan of the same ITEM table through the table store, measured in the same run, as
// ratios. CPU time of the process (the machine is shared).
//
//   build/bench/search_bench --benchmark_repetitions=3     (offscreen unless QT_QPA_PLATFORM says otherwise)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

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

#include "ratios.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

constexpr int kItems = 200'000;
constexpr int kGroups = 200;
const char* const kWords[] = {"PARAFUSO", "PORCA", "ARRUELA", "DOBRADICA", "FECHADURA", "TINTA", "CABO", "LAMPADA",
                              "DISJUNTOR", "FITA", "LUVA", "BROCA", "SERRA", "TUBO", "JOELHO", "REGISTRO"};

struct World {
    fs::path dir;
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

using korvan::bench::cpuSeconds;

// One pass over every record of ITEM, reading the fields the list shows.
void BM_FullScan(benchmark::State& state)
{
    store::OpenOptions o;
    o.oem = true;
    for (auto _ : state) {
        auto t = store::Table::open(world().dir / "ITEM.DBF", o);
        const double start = cpuSeconds();
        size_t bytes = 0;
        for (bool ok = t->first(); ok; ok = t->next())
            for (int f = 0; f < t->fieldCount(); ++f) bytes += t->asString(f).size();
        benchmark::DoNotOptimize(bytes);
        state.SetIterationTime(cpuSeconds() - start);
    }
}

void BM_FirstPaint(benchmark::State& state)
{
    store::sql::Connection conn(world().dir.string());
    for (auto _ : state) {
        const double start = cpuSeconds();
        search::TfrmPesqItem frm(conn);
        frm.show();
        const QPixmap shot = frm.grab();
        state.SetIterationTime(cpuSeconds() - start);
        benchmark::DoNotOptimize(shot.width());
        state.counters["rows"] = frm.grid->rowCount();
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
        const double start = cpuSeconds();
        for (QChar c : typed) {
            QTest::keyClick(cell, c.toLatin1());
            frm.grid->grab();
        }
        state.SetIterationTime((cpuSeconds() - start) / double(typed.size()));
        state.counters["rows_left"] = frm.grid->rowCount();
    }
}

// The window's statement alone (the join, the order, the result kept), for what first paint costs
// beyond it.
void BM_StatementOnly(benchmark::State& state)
{
    store::sql::Connection conn(world().dir.string());
    for (auto _ : state) {
        const double start = cpuSeconds();
        store::sql::Query q(conn);
        q.setText(search::kSqlPesqItem);
        q.open();
        state.SetIterationTime(cpuSeconds() - start);
        state.counters["rows"] = q.recordCount();
    }
}

// Sorting the whole list by the description, ascending then descending (two header clicks), each
// painted.
void BM_Sort(benchmark::State& state)
{
    store::sql::Connection conn(world().dir.string());
    search::TfrmPesqItem frm(conn);
    frm.show();
    frm.grab();
    QHeaderView* header = frm.grid->view()->horizontalHeader();
    const int column = 1;
    for (auto _ : state) {
        const double start = cpuSeconds();
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                     header->height() / 2));
            frm.grid->grab();
        }
        state.SetIterationTime((cpuSeconds() - start) / 2);
        state.counters["rows"] = frm.grid->rowCount();
    }
}

BENCHMARK(BM_FullScan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaint)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatementOnly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    korvan::bench::Ratios r;
    benchmark::RunSpecifiedBenchmarks(&r);
    // The targets in time (first paint 150 ms, keystroke 20 ms, sort 300 ms) over a scan of this
    // table, which took about 82 ms of CPU on the build machine when they were set.
    using korvan::bench::AtMost;
    const double scan = r.ns("BM_FullScan");
    r.heading(("Item search over " + std::to_string(kItems) + " items, CPU time relative to one full scan of ITEM (" +
               std::to_string(int(scan / 1e6 + 0.5)) + " ms)").c_str());
    r.line("search: open to first paint / scan", r.ns("BM_FirstPaint") / scan, AtMost, 1.8);
    r.line("search: one keystroke in the filter row / scan", r.ns("BM_Keystroke") / scan, AtMost, 0.25);
    r.line("search: sort by a column / scan", r.ns("BM_Sort") / scan, AtMost, 3.6);
    r.info("search: the window's statement alone / scan", r.ns("BM_StatementOnly") / scan);
    benchmark::Shutdown();
    return 0;
}
