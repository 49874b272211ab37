// NF-e load speed: a 990-item invoice (the layout's maximum) loaded into the work tables of a
// company scaled to 50,000 suppliers, 200,000 items and 1,000,000 SIFPROD associations, half of
// the invoice's products associated. The baseline is the least any load must do: parse the same
// file with pugixml and append the same rows to the same work tables directly, as one change (one
// write scope, as the load writes them), in the same run. Prints the ratio of CPU times (medians
// of five repetitions; target: at most 1.2) and the peak memory of a process that does one load.
//
// The load reads the document strictly (decoding, libxml2's checked parse, the tree the loader
// reads) and verifies its authorization (canonical form, digest, the RSA signature over the bytes
// read); those two are printed apart, as is the load without them (the loader's own work: header,
// supplier, item lines, associations, and the pass over ITEM's barcodes for the lines without an
// association, whose cost follows the size of ITEM rather than the invoice's, also printed apart,
// with ITEM's barcode index kept and right after ITEM was written). The loader's own work is timed
// inside the load: its CPU time less the time the loader spends reading and checking the document.
//
//   build/bench/loader_bench    (builds the company once under /tmp, about a minute)
//
// With KORVAN_LOADER_BENCH_DIR set, the company is built in that folder once and kept there for
// the next runs (and for a profiler run of one load: loader_bench --peak-memory FOLDER).
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "company/company.h"
#include "importer/authorization.h"
#include "importer/company_access.h"
#include "importer/gtin.h"
#include "importer/loader.h"
#include "importer/nfe_document.h"
#include "importer/work_tables.h"
#include "store/index.h"
#include "store/path.h"
#include "store/table.h"
#include "store/write_scope.h"
#include "tests/importer/nfe_builder.h"
#include "tools/demo/demo_company.h"

#include "ratios.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

constexpr int kSuppliers = 50'000, kItems = 200'000, kAssociations = 1'000'000, kLines = 990;
constexpr const char* kIssuer = "12345678000195";

std::string num(int i, int width, char fill = '0')
{
    std::string s = std::to_string(i);
    return std::string(size_t(std::max(0, width - int(s.size()))), fill) + s;
}

std::string productCode(int i) { return "P" + num(i, 6); }

// Appends `n` rows to `file` (no index open), each filled by `fill`, then builds its index tags.
void bulk(const fs::path& dir, const std::string& file, bool oem, int n, const std::function<void(store::Table&, int)>& fill,
          const std::vector<std::pair<std::string, std::string>>& indexes)
{
    store::OpenOptions o;
    o.mode = store::ShareMode::Exclusive;
    o.oem = oem;
    auto t = store::Table::open(store::findFile(dir, file), o);
    for (int i = 0; i < n; ++i) {
        t->append();
        fill(*t, i);
        t->post();
    }
    for (const auto& [ix, key] : indexes) store::createIndexTag(*t, dir / (ix + ".cdx"), ix, key);
}

struct Data {
    fs::path root, company, xml;
};

Data g_data;
bool g_built = false;

const Data& data()
{
    if (g_built) return g_data;
    g_built = true;
    g_data = [] {
        Data d;
        if (const char* kept = std::getenv("KORVAN_LOADER_BENCH_DIR"); kept && *kept) {
            d.root = kept;
            d.company = d.root / "SIS" / "FIRMA1";
            d.xml = d.root / "nota-990.xml";
            if (fs::exists(d.root / "pronta")) return d;
            fs::create_directories(d.root);
        } else {
            char tmpl[] = "/tmp/korvan-loader-bench-XXXXXX";
            d.root = mkdtemp(tmpl);
        }
        demo::Options o;
        o.root = d.root;
        o.samples = false;
        o.indexes = false;
        d.company = demo::writeCompany(o).companyDir;
        bulk(d.company, "FORNECED.dbf", true, kSuppliers,
             [](store::Table& t, int i) {
                 t.setString("CODIGO_FOR", num(1000 + i, 5, ' '));
                 t.setString("NOME_FOR", "FORNECEDOR " + num(i, 6) + " COMÉRCIO LTDA");
                 t.setString("FANT_FOR", "FORNECEDOR " + num(i, 6));
                 t.setString("CGC_FOR", i == kSuppliers / 2 ? std::string(kIssuer) : "9" + num(i, 13));
                 t.setString("CIDADE_FOR", "CAMPINAS");
                 t.setString("ESTADO_FOR", "SP");
             },
             {{"LFNOMFOR", "NOME_FOR"}, {"LFFATFOR", "FANT_FOR"}, {"LFCGCFOR", "CGC_FOR"}, {"LFCODFOR", "CODIGO_FOR"}});
        bulk(d.company, "ITEM.dbf", true, kItems,
             [](store::Table& t, int i) {
                 t.setString("CODITEM", num(100 + i, 6, ' '));
                 t.setString("DESCRICAO", "ITEM " + num(i, 6) + " AÇO GALVANIZADO");
                 t.setString("DESCNUM", "REF-" + num(i, 6));
             },
             {{"CODITEM", "CODITEM"}, {"SIDESCIT", "DESCRICAO"}, {"SIORIGIT", "DESCNUM"}});
        // Every other product of the invoice is associated; the rest of the rows are other suppliers'.
        bulk(d.company, "sifprod.dbf", false, kAssociations,
             [](store::Table& t, int i) {
                 const bool ours = i % 1000 == 0 && i / 1000 < kLines && (i / 1000) % 2 == 0;
                 t.setString("CNPJ", ours ? std::string(kIssuer) : "8" + num(i % 40'000, 13));
                 t.setString("CODPXML", ours ? productCode(i / 1000) : productCode(i));
                 t.setString("CODITEM", num(100 + i % kItems, 6, ' '));
                 t.setString("TIPOMOV", "0001");
                 t.setString("CFOP", i % 3 == 0 ? "1102" : "");
             },
             {{"sicdfpro", "cnpj+codpxml"}});

        test::Nfe nfe;
        nfe.dets.clear();
        const std::string taxes = test::icms00() +
                                  "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>10.00</pIPI>"
                                  "<vIPI>10.00</vIPI></IPITrib></IPI><PIS><PISAliq><CST>01</CST><vBC>100.00</vBC>"
                                  "<pPIS>1.65</pPIS><vPIS>1.65</vPIS></PISAliq></PIS><COFINS><COFINSAliq><CST>01</CST>"
                                  "<vBC>100.00</vBC><pCOFINS>7.60</pCOFINS><vCOFINS>7.60</vCOFINS></COFINSAliq></COFINS>";
        for (int i = 0; i < kLines; ++i) nfe.dets.push_back(test::det(i + 1, test::prod(productCode(i), "5102", "100.00"), taxes));
        d.xml = d.root / "nota-990.xml";
        FILE* f = std::fopen(d.xml.c_str(), "wb");
        const std::string xml = nfe.xml();
        std::fwrite(xml.data(), 1, xml.size(), f);
        std::fclose(f);
        std::fclose(std::fopen((d.root / "pronta").c_str(), "wb"));   // complete: a kept folder is used again
        return d;
    }();
    return g_data;
}

// This process's CPU time in seconds.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A host that notes the CPU time when the loader asks for the document's path (it reads the
// document next) and when it asks for the key typed for the portal (the document read and its
// authorization checked).
class TimedHost : public importer::FieldsHost {
public:
    mutable double reading = 0, read = 0;
    std::string xmlPath() const override
    {
        reading = cpuSeconds();
        return FieldsHost::xmlPath();
    }
    std::string chaveRFB() const override
    {
        read = cpuSeconds();
        return FieldsHost::chaveRFB();
    }
};

// The program's objects for the bench company.
struct Run {
    company::Company erp{company::systemClock(), QStringLiteral("C:")};
    importer::RecordedMessages messages;   // every question answered No
    std::unique_ptr<importer::CompanyAccess> access;
    std::unique_ptr<importer::WorkTables> work;
    TimedHost host;
    std::unique_ptr<importer::Loader> loader;

    Run()
    {
        store::setDriveRoot(data().root);
        erp.setCompanyDirectory(QStringLiteral("C:\\SIS\\FIRMA1"));
        erp.setWorkTables(QStringLiteral("XDADOS01"), QStringLiteral("XITEM01"));
        access = std::make_unique<importer::CompanyAccess>(erp, &messages);
        work = std::make_unique<importer::WorkTables>(*access, "XDADOS01", "XITEM01");
        work->CriaTabelaTempProd();
        work->CriaTabelaTempDados();
        host.path = data().xml.string();
        host.movement = "0001";
        loader = std::make_unique<importer::Loader>(*access, *work, host);
    }
};

void BM_Load(benchmark::State& state)
{
    Run run;
    for (auto _ : state) {
        run.loader->carregaxml();
        if (!run.loader->completed()) state.SkipWithError("a carga não terminou");
    }
    state.counters["itens"] = double(run.work->itens().recordCount());
}

// The load less the time between the loader asking for the document's path and asking for the
// portal's key: the reading of the document and the authorization check, timed inside the load
// itself rather than subtracted from it (their own times vary with the machine's load by more
// than the rest of the load takes).
void BM_LoadOwnWork(benchmark::State& state)
{
    Run run;
    for (auto _ : state) {
        const double start = cpuSeconds();
        run.host.reading = run.host.read = 0;
        run.loader->carregaxml();
        const double end = cpuSeconds();
        if (!run.loader->completed() || run.host.reading < start || run.host.read < run.host.reading) {
            state.SkipWithError("a carga não terminou ou não leu a nota entre o caminho e a chave");
            break;
        }
        state.SetIterationTime((end - start) - (run.host.read - run.host.reading));
    }
}

// The least a load does: parse, and append the same rows with the same columns.
void BM_ParseAndAppend(benchmark::State& state)
{
    Run run;
    const char* const columns[][2] = {{"CODPXML", "cProd"}, {"DESC_ITEM", "xProd"}, {"NCM", "NCM"}, {"CODBAR", "cEAN"},
                                      {"CODBART", "cEANTrib"}, {"UN", "uCom"}};
    const char* const numbers[][2] = {{"QTDE", "qCom"}, {"VRUNIT", "vUnCom"}, {"VRTOTAL", "vProd"}, {"CFOP", "CFOP"}};
    for (auto _ : state) {
        run.work->openForLoad();
        pugi::xml_document doc;
        doc.load_file(data().xml.c_str());
        const pugi::xml_node inf = doc.document_element().first_child();
        store::Table& dados = run.work->dados();
        dados.append();
        dados.setString("CHAVE", std::string(inf.attribute("Id").value()).substr(3));
        dados.setString("NOMEE", inf.child("emit").child_value("xNome"));
        dados.setFloat("VRTOTNOTA", inf.child("total").child("ICMSTot").child("vNF").text().as_double());
        dados.post();
        store::Table& itens = run.work->itens();
        store::WriteScope lines(itens);   // the rows as one change, as the load writes them
        for (pugi::xml_node det = inf.child("det"); det; det = det.next_sibling("det")) {
            const pugi::xml_node prod = det.child("prod");
            const pugi::xml_node icms = det.child("imposto").child("ICMS").first_child();
            itens.append();
            itens.setString("CNPJ", kIssuer);
            for (const auto& c : columns) itens.setString(c[0], prod.child_value(c[1]));
            for (const auto& c : numbers) itens.setFloat(c[0], prod.child(c[1]).text().as_double());
            itens.setFloat("BASEICMS", icms.child("vBC").text().as_double());
            itens.setFloat("ALIQICMS", icms.child("pICMS").text().as_double());
            itens.setFloat("VRICMS", icms.child("vICMS").text().as_double());
            itens.post();
        }
        lines.commit();
    }
}

// What the load does besides its item lines, apart: reading the document (decoding, the checked
// parse, the tree the loader reads) and checking its authorization (protocol, signature).
void BM_ReadDocument(benchmark::State& state)
{
    for (auto _ : state) {
        importer::NfeDocument doc(data().xml);
        benchmark::DoNotOptimize(doc.infNFe());
    }
}

void BM_Authorization(benchmark::State& state)
{
    importer::NfeDocument doc(data().xml);
    for (auto _ : state) benchmark::DoNotOptimize(importer::checkAuthorization(doc));
}

// The pass over ITEM's barcodes that matches the lines without an association (part of the load,
// its cost follows ITEM's size, not the invoice's): matchLines on the loaded lines.
void BM_GtinPass(benchmark::State& state)
{
    Run run;
    run.loader->carregaxml();
    auto item = run.access->openTable(importer::CompanyTable::Item, store::ShareMode::Shared);
    for (auto _ : state) benchmark::DoNotOptimize(importer::matchLines(run.work->itens(), *item));
}

BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_Authorization)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
// Five repetitions each unless the command line says otherwise: the ratio is of the medians.
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_LoadOwnWork)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->UseManualTime();
BENCHMARK(BM_ParseAndAppend)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
// The same right after ITEM was written (its time of last write set to now before each pass):
// ITEM's barcodes are read again, as the first load of the day does.
void BM_GtinFirstPass(benchmark::State& state)
{
    Run run;
    run.loader->carregaxml();
    auto item = run.access->openTable(importer::CompanyTable::Item, store::ShareMode::Shared);
    const fs::path file = item->path();
    for (auto _ : state) {
        state.PauseTiming();
        ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(importer::matchLines(run.work->itens(), *item));
    }
    const timespec longAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), longAgo, 0);
}

BENCHMARK(BM_GtinPass)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_GtinFirstPass)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

// The high-water mark of this process's resident memory in KiB (VmHWM: since its exec, unlike
// ru_maxrss, which a spawned child inherits from its parent).
long residentPeak()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

// One load in a fresh process: its peak resident memory in KiB.
long peakOfOneLoad(const char* self)
{
    const std::string cmd = "'" + std::string(self) + "' --peak-memory '" + data().root.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    long kib = -1;
    if (std::fscanf(p, "%ld", &kib) != 1) kib = -1;
    return pclose(p) == 0 ? kib : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--peak-memory") {
        // The child: the company and the invoice are on disk already.
        g_data.root = argv[2];
        g_data.company = g_data.root / "SIS" / "FIRMA1";
        g_data.xml = g_data.root / "nota-990.xml";
        g_built = true;
        Run run;
        run.loader->carregaxml();
        std::printf("%ld\n", residentPeak());
        return run.loader->completed() ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    std::printf("Montando a empresa (%d fornecedores, %d itens, %d associações)...\n", kSuppliers, kItems, kAssociations);
    data();
    korvan::bench::Ratios r;
    benchmark::RunSpecifiedBenchmarks(&r);
    r.heading(("Load of a " + std::to_string(kLines) + "-line invoice, CPU time relative to parsing it and appending the same rows").c_str());
    r.line("loader: load / parse and append", r.ns("BM_Load") / r.ns("BM_ParseAndAppend"), korvan::bench::AtMost, 1.2);
    r.info("loader: reading the document / parse and append", r.ns("BM_ReadDocument") / r.ns("BM_ParseAndAppend"));
    r.info("loader: authorization check / parse and append", r.ns("BM_Authorization") / r.ns("BM_ParseAndAppend"));
    // The loader's own work, the load less the reading and the authorization timed inside it.
    // Targets: the lines write 54 columns each against the baseline's 14, at most 2; the pass
    // over ITEM's barcodes (their index, kept while ITEM is unchanged), at most 2 more.
    const double own = r.ns("BM_LoadOwnWork");
    r.line("loader: load without reading and authorization / parse and append", own / r.ns("BM_ParseAndAppend"),
           korvan::bench::AtMost, 4.0);
    r.line("loader: the same without the barcode pass / parse and append",
           (own - r.ns("BM_GtinPass")) / r.ns("BM_ParseAndAppend"), korvan::bench::AtMost, 2.0);
    r.info("loader: the barcode pass over ITEM, its index kept / parse and append", r.ns("BM_GtinPass") / r.ns("BM_ParseAndAppend"));
    r.info("loader: the barcode pass right after ITEM was written / parse and append",
           r.ns("BM_GtinFirstPass") / r.ns("BM_ParseAndAppend"));
    const long kib = peakOfOneLoad(argv[0]);
    if (kib > 0) std::printf("  peak resident memory of a process that loads once: %.1f MiB\n", double(kib) / 1024);
    if (!std::getenv("KORVAN_LOADER_BENCH_DIR") || !*std::getenv("KORVAN_LOADER_BENCH_DIR")) {
        std::error_code ec;
        fs::remove_all(data().root, ec);
    }
    benchmark::Shutdown();
    return 0;
}
