// The item search over the demo company grown to 200,000 items (its index files, its groups):
// the time from creating the window (its query joins ITEM with SIGRUPO in item-code order, the
// grid takes the result) to its first paint, the time of each keystroke typed into the
// description's filter cell (the list narrowed and painted again; the first one reads the
// columns in view whole), and the time of sorting the whole list by the description (the first
// header click on a window just opened, and the next ones; click and paint),
// each next to the time of one full scan of the same ITEM table through the table store, measured
// in the same run, as ratios. CPU time of the process (the machine is shared).
//
//   build/bench/search_bench     (offscreen unless QT_QPA_PLATFORM says otherwise; the scan, the openings and the
//                                 sort repeated three times, their medians compared)
//
// With KORVAN_SEARCH_BENCH_DIR set, the company is built in that folder once and kept there for
// the next runs (a profiler run then times the search alone).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "company/company.h"
#include "search/pesq_item.h"
#include "store/path.h"
#include "store/sql/connection.h"
#include "store/table.h"
#include "toolkit/data_grid.h"
#include "tools/demo/demo_company.h"

#include "ratios.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

constexpr int kItems = 200'000;

struct World {
    fs::path root, item;
    bool kept = false;
    std::unique_ptr<company::Company> erp;
    ~World()
    {
        erp.reset();
        std::error_code ec;
        if (!root.empty() && !kept) fs::remove_all(root, ec);
    }
};

World& world()
{
    static World w;
    if (w.erp) return w;
    fs::path companyDir;
    if (const char* kept = std::getenv("KORVAN_SEARCH_BENCH_DIR"); kept && *kept) {
        w.root = kept;
        w.kept = true;
        companyDir = w.root / "SIS" / "FIRMA1";
    } else {
        std::string tmpl = (fs::temp_directory_path() / "korvan-search-bench-XXXXXX").string();
        w.root = mkdtemp(tmpl.data());
    }
    if (!w.kept || !fs::exists(w.root / "pronta")) {
        demo::Options o;
        o.root = w.root;
        o.samples = false;
        o.items = kItems;
        companyDir = demo::writeCompany(o).companyDir;
        if (w.kept) std::fclose(std::fopen((w.root / "pronta").c_str(), "w"));
    }
    w.item = store::findFile(companyDir, "ITEM.dbf");
    store::setDriveRoot(w.root);
    w.erp = std::make_unique<company::Company>(company::systemClock(), QStringLiteral("C:"));
    w.erp->setCompanyDirectory(QStringLiteral("C:\\SIS\\FIRMA1"));
    // The program has read ITEM and SIGRUPO through its connection before the search is opened
    // (the invoice's items were looked up): the tables are known to the connection.
    store::sql::Query warm(w.erp->connection);
    warm.setText("select count(*) n from item i left join sigrupo s on i.grupo = s.codigo_gru");
    warm.open();
    return w;
}

store::sql::Connection& connection() { return world().erp->connection; }

using korvan::bench::cpuSeconds;

// One pass over every record of ITEM, reading the fields the list shows.
void BM_FullScan(benchmark::State& state)
{
    store::OpenOptions o;
    o.oem = true;
    for (auto _ : state) {
        auto t = store::Table::open(world().item, o);
        const double start = cpuSeconds();
        size_t bytes = 0;
        for (bool ok = t->first(); ok; ok = t->next())
            for (int f = 0; f < t->fieldCount(); ++f) bytes += t->asString(f).size();
        benchmark::DoNotOptimize(bytes);
        state.SetIterationTime(cpuSeconds() - start);
    }
}

// From creating the window to its first paint, each iteration after `before` (not timed); the
// filter of the description, when given, set before the window shows, as its caller sets it.
void openAndPaint(benchmark::State& state, const std::function<void()>& before = {}, const QString& filter = {})
{
    store::sql::Connection& conn = connection();
    for (auto _ : state) {
        if (before) before();
        const double start = cpuSeconds();
        search::TfrmPesqItem frm(conn);
        if (!filter.isEmpty()) frm.setFiltroDescricao(filter);
        frm.show();
        const QPixmap shot = frm.grab();
        state.SetIterationTime(cpuSeconds() - start);
        benchmark::DoNotOptimize(shot.width());
        state.counters["rows"] = frm.grid->rowCount();
    }
}

void BM_FirstPaint(benchmark::State& state) { openAndPaint(state); }

// The same right after the ERP wrote ITEM (a sale moves its stock): nothing kept from the last
// opening holds.
void BM_FirstPaintChanged(benchmark::State& state)
{
    openAndPaint(state, [] { fs::last_write_time(world().item, fs::file_time_type::clock::now()); });
}

// Opened as the association window opens it: the description's filter cell already holding the
// supplier's description (the whole column read for the filter, the rows that pass shown).
void BM_FirstPaintFiltered(benchmark::State& state)
{
    openAndPaint(state, {}, QStringLiteral("parafuso sextavado zincado"));
}

void BM_Keystroke(benchmark::State& state)
{
    store::sql::Connection& conn = connection();
    search::TfrmPesqItem frm(conn);
    frm.show();
    frm.grab();
    QLineEdit* cell = frm.grid->filterEdit(1);
    const QString typed = QStringLiteral("parafuso zincado 1");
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

// The window's statement alone read to its end (the join, the order, every column of every row
// kept): what opening cost before the rows were read as shown.
void BM_StatementOnly(benchmark::State& state)
{
    store::sql::Connection& conn = connection();
    for (auto _ : state) {
        const double start = cpuSeconds();
        store::sql::Query q(conn);
        q.setText(search::kSqlPesqItem);
        q.open();
        state.SetIterationTime(cpuSeconds() - start);
        state.counters["rows"] = q.recordCount();
    }
}

// Sorting the whole list by the description: the first header click on a window just opened
// (which reads the list's columns whole and ranks the descriptions), painted.
void clickHeader(search::TfrmPesqItem& frm, int column)
{
    QHeaderView* header = frm.grid->view()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
    frm.grid->grab();
}

void BM_Sort(benchmark::State& state)
{
    store::sql::Connection& conn = connection();
    for (auto _ : state) {
        search::TfrmPesqItem frm(conn);
        frm.show();
        frm.grab();
        const double start = cpuSeconds();
        clickHeader(frm, 1);
        state.SetIterationTime(cpuSeconds() - start);
        state.counters["rows"] = frm.grid->rowCount();
    }
}

// The next clicks on the same header: the list turned round (Z-A, then A-Z again), painted.
void BM_SortAgain(benchmark::State& state)
{
    store::sql::Connection& conn = connection();
    search::TfrmPesqItem frm(conn);
    frm.show();
    frm.grab();
    clickHeader(frm, 1);
    for (auto _ : state) {
        const double start = cpuSeconds();
        clickHeader(frm, 1);
        state.SetIterationTime(cpuSeconds() - start);
    }
}

BENCHMARK(BM_FullScan)->UseManualTime()->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaint)->UseManualTime()->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaintChanged)->UseManualTime()->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaintFiltered)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->UseManualTime()->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAgain)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatementOnly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    korvan::bench::Ratios r;
    benchmark::RunSpecifiedBenchmarks(&r);
    // The targets in time (first paint 150 ms, keystroke 20 ms, sort 300 ms) over a scan of the
    // demo's ITEM (all its fields), which takes about 205 ms of CPU on the build machine.
    using korvan::bench::AtMost;
    const double scan = r.ns("BM_FullScan");
    r.heading(("Item search over " + std::to_string(kItems) + " items, CPU time relative to one full scan of ITEM (" +
               std::to_string(int(scan / 1e6 + 0.5)) + " ms)").c_str());
    r.line("search: open to first paint / scan", r.ns("BM_FirstPaint") / scan, AtMost, 0.73);
    r.line("search: open to first paint, ITEM just written / scan", r.ns("BM_FirstPaintChanged") / scan, AtMost, 0.73);
    r.info("search: open with the description's filter set / scan", r.ns("BM_FirstPaintFiltered") / scan);
    r.line("search: one keystroke in the filter row / scan", r.ns("BM_Keystroke") / scan, AtMost, 0.1);
    r.line("search: sort by a column (first click) / scan", r.ns("BM_Sort") / scan, AtMost, 1.46);
    r.info("search: the same column turned round / scan", r.ns("BM_SortAgain") / scan);
    r.info("search: the window's statement alone / scan", r.ns("BM_StatementOnly") / scan);
    benchmark::Shutdown();
    return 0;
}
