// The inbox and barcode matching, over a company of 200,000 items (every one with a GTIN-13 in
// COD_BARRA):
//   - the inbox's first scan of 1,000 NF-e files (the demo's signed samples, copied), CPU time
//     against its target of 2 s, and a second scan of the unchanged files against the first
//     (target: a tenth at most: the files' sizes and times are looked at, nothing is read);
//   - matching the lines of a 990-line invoice (none associated in SIFPROD, two in three with a
//     GTIN some item carries) against ITEM, against the rest of the load of that invoice
//     (target: less than the load itself; the load runs the matching once at its end).
//
//   build/bench/inbox_bench --benchmark_repetitions=5    (builds the company once under /tmp)
#include <benchmark/benchmark.h>

#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "company/company.h"
#include "importer/company_access.h"
#include "importer/gtin.h"
#include "importer/inbox.h"
#include "importer/loader.h"
#include "importer/messages.h"
#include "importer/work_tables.h"
#include "store/index.h"
#include "store/path.h"
#include "store/table.h"
#include "tests/importer/nfe_builder.h"
#include "tools/demo/demo_company.h"

#include "ratios.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

constexpr int kItems = 200'000, kLines = 990, kFiles = 1'000;

std::string num(int i, int width, char fill = '0')
{
    std::string s = std::to_string(i);
    return std::string(size_t(std::max(0, width - int(s.size()))), fill) + s;
}

// A GTIN-13 for number `i`: "789", nine digits, the check digit.
std::string gtin(int i)
{
    std::string d = "789" + num(i, 9);
    int sum = 0;
    for (size_t k = 0; k < d.size(); ++k) sum += (d[d.size() - 1 - k] - '0') * (k % 2 == 0 ? 3 : 1);
    return d + char('0' + (10 - sum % 10) % 10);
}

struct Data {
    fs::path root, company, xml, inbox;
};
Data g_data;

void build()
{
    char tmpl[] = "/tmp/korvan-inbox-bench-XXXXXX";
    g_data.root = mkdtemp(tmpl);
    demo::Options o;
    o.root = g_data.root;
    o.indexes = false;
    const demo::Result r = demo::writeCompany(o);
    g_data.company = r.companyDir;
    {
        store::OpenOptions oo;
        oo.mode = store::ShareMode::Exclusive;
        oo.oem = true;
        auto t = store::Table::open(store::findFile(g_data.company, "ITEM.dbf"), oo);
        for (int i = 0; i < kItems; ++i) {
            t->append();
            t->setString("CODITEM", num(1000 + i, 6, ' '));
            t->setString("DESCRICAO", "ITEM " + num(i, 6) + " AÇO GALVANIZADO");
            t->setString("STATUS_ITM", i % 50 == 49 ? "I" : "A");
            t->setString("COD_BARRA", gtin(i));
            if (i % 7 == 0) t->setString("EAN_UNPRO", gtin(kItems + i));
            t->post();
        }
        for (const auto& [tag, key] : {std::pair{"CODITEM", "CODITEM"}, {"SIDESCIT", "DESCRICAO"}, {"SIORIGIT", "DESCNUM"}})
            store::createIndexTag(*t, g_data.company / (std::string(tag) + ".cdx"), tag, key);
    }
    {
        // The invoice's issuer is a registered supplier.
        store::OpenOptions oo;
        oo.mode = store::ShareMode::Exclusive;
        oo.oem = true;
        auto t = store::Table::open(store::findFile(g_data.company, "FORNECED.dbf"), oo);
        t->appendFields({{"CODIGO_FOR", "  321"}, {"NOME_FOR", "FERRAGENS SAO JOAO"}, {"CGC_FOR", "12345678000195"},
                         {"CIDADE_FOR", "CAMPINAS"}, {"ESTADO_FOR", "SP"}});
        for (const auto& [tag, key] : {std::pair{"LFNOMFOR", "NOME_FOR"}, {"LFFATFOR", "FANT_FOR"}, {"LFCGCFOR", "CGC_FOR"},
                                       {"LFCODFOR", "CODIGO_FOR"}})
            store::createIndexTag(*t, g_data.company / (std::string(tag) + ".cdx"), tag, key);
    }
    // The 990-line invoice of a registered supplier: line i carries item 200·i's GTIN for two
    // lines in three, an unknown GTIN for the others.
    test::Nfe nfe;
    nfe.dets.clear();
    for (int i = 0; i < kLines; ++i) {
        std::string p = test::prod("P" + num(i, 6), "5102", "100.00");
        p.replace(p.find("7891234567895"), 13, i % 3 == 2 ? gtin(5'000'000 + i) : gtin(i * 200));
        nfe.dets.push_back(test::det(i + 1, p, test::icms00()));
    }
    g_data.xml = g_data.root / "nota-990.xml";
    std::ofstream(g_data.xml, std::ios::binary) << nfe.xml();
    // 1,000 files waiting: the demo's samples, copied.
    g_data.inbox = g_data.root / "entrada";
    fs::create_directories(g_data.inbox);
    for (int i = 0; i < kFiles; ++i) {
        const fs::path& s = r.samples[size_t(i) % r.samples.size()];
        fs::copy_file(s, g_data.inbox / (num(i, 4) + "-" + s.filename().string()));
    }
}

struct Company {
    company::Company erp{company::systemClock(), QStringLiteral("C:")};
    std::unique_ptr<importer::CompanyAccess> access;
    importer::RecordedMessages messages;   // every question answered No
    Company()
    {
        store::setDriveRoot(g_data.root);
        erp.setCompanyDirectory(QStringLiteral("C:\\SIS\\FIRMA1"));
        erp.setWorkTables(QStringLiteral("XDADOS01"), QStringLiteral("XITEM01"));
        access = std::make_unique<importer::CompanyAccess>(erp, &messages);
    }
};

void BM_FirstScan(benchmark::State& state)
{
    Company c;
    size_t rows = 0;
    for (auto _ : state) {
        importer::InboxScanner scanner(*c.access);
        rows = scanner.scan({g_data.inbox}).size();
    }
    if (rows != size_t(kFiles)) state.SkipWithError("a leitura não listou todos os arquivos");
}

void BM_SecondScan(benchmark::State& state)
{
    Company c;
    importer::InboxScanner scanner(*c.access);
    scanner.scan({g_data.inbox});
    for (auto _ : state) benchmark::DoNotOptimize(scanner.scan({g_data.inbox}).size());
    if (scanner.filesRead() != 0) state.SkipWithError("a segunda leitura leu arquivos");
}

struct Load : Company {
    std::unique_ptr<importer::WorkTables> work;
    importer::FieldsHost host;
    std::unique_ptr<importer::Loader> loader;
    Load()
    {
        work = std::make_unique<importer::WorkTables>(*access, "XDADOS01", "XITEM01");
        work->CriaTabelaTempProd();
        work->CriaTabelaTempDados();
        host.path = g_data.xml.string();
        host.movement = "0001";
        loader = std::make_unique<importer::Loader>(*access, *work, host);
    }
};

void BM_Load(benchmark::State& state)
{
    Load l;
    for (auto _ : state) {
        l.loader->carregaxml();
        if (!l.loader->completed()) state.SkipWithError("a carga não terminou");
    }
    state.counters["propostas"] = double(l.loader->gtinMatches().size());
}

void BM_GtinMatch(benchmark::State& state)
{
    Load l;
    l.loader->carregaxml();
    auto item = l.access->openTable(importer::CompanyTable::Item);
    size_t found = 0;
    for (auto _ : state) found = importer::matchLines(l.work->itens(), *item).size();
    state.counters["linhas"] = double(found);
    if (found != size_t(kLines * 2 / 3)) state.SkipWithError("linhas casadas fora do esperado");
}

} // namespace

BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GtinMatch)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("Montando a empresa (%d itens com GTIN) e %d arquivos de NF-e...\n", kItems, kFiles);
    build();
    korvan::bench::Ratios r;
    benchmark::RunSpecifiedBenchmarks(&r);
    r.heading("Inbox and barcode matching, CPU time");
    r.line("inbox: first scan of 1,000 files, seconds", r.ns("BM_FirstScan") / 1e9, korvan::bench::AtMost, 2.0);
    r.line("inbox: second scan (unchanged) / first scan", r.ns("BM_SecondScan") / r.ns("BM_FirstScan"), korvan::bench::AtMost, 0.1);
    r.line("GTIN: match 990 lines on 200,000 items / rest of the load",
           r.ns("BM_GtinMatch") / (r.ns("BM_Load") - r.ns("BM_GtinMatch")), korvan::bench::AtMost, 1.0);
    std::error_code ec;
    fs::remove_all(g_data.root, ec);
    benchmark::Shutdown();
    return 0;
}
