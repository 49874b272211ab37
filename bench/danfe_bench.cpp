// DANFE speed: a 990-line invoice (the layout's maximum) from its XML file to a PDF file: reading
// the document, its authorisation status, laying the pages out and writing them. Prints one line
// with the CPU time of the best of three runs and its target (under 1 s).
//
//   build/bench/danfe_bench
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "importer/authorization.h"
#include "importer/danfe/danfe_data.h"
#include "importer/danfe/danfe_renderer.h"
#include "importer/nfe_document.h"
#include "tests/importer/nfe_builder.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

constexpr int kLines = 990;
constexpr double kTargetSeconds = 1.0;

std::string invoice()
{
    test::Nfe nfe;
    nfe.root = "nfeProc";
    nfe.dets.clear();
    const std::string taxes = test::icms00() +
                              "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>10.00</pIPI>"
                              "<vIPI>10.00</vIPI></IPITrib></IPI>";
    for (int i = 0; i < kLines; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "P%06d", i);
        // Every fifth description long enough to wrap.
        std::string p = test::prod(code, "5102", "100.00");
        if (i % 5 == 0)
            p = test::Nfe::replaceFirst(p, "</xProd>", " chapa de aço galvanizado com acabamento escovado, corte sob medida</xProd>");
        nfe.dets.push_back(test::det(i + 1, p, taxes));
    }
    return nfe.xml();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    char tmpl[] = "/tmp/korvan-danfe-bench-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path xml = dir / "nota-990.xml", pdf = dir / "nota-990.pdf";
    if (FILE* f = std::fopen(xml.c_str(), "wb")) {
        const std::string s = invoice();
        std::fwrite(s.data(), 1, s.size(), f);
        std::fclose(f);
    }

    double best = 1e9;
    int pages = 0;
    for (int run = 0; run < 3; ++run) {
        const std::clock_t start = std::clock();
        const importer::NfeDocument doc(xml);
        const danfe::DanfeRenderer renderer(danfe::readDanfe(doc, importer::checkAuthorization(doc)));
        renderer.writePdf(QString::fromStdString(pdf.string()));
        pages = renderer.pageCount();
        best = std::min(best, double(std::clock() - start) / CLOCKS_PER_SEC);
    }
    const auto size = fs::file_size(pdf);
    fs::remove_all(dir);
    std::printf("danfe_bench: nota de %d linhas em PDF (%d folhas, %ju KB): %.3f s de CPU; meta: menos de %.0f s: %s\n",
                kLines, pages, std::uintmax_t(size / 1024), best, kTargetSeconds, best < kTargetSeconds ? "ATINGIDA" : "NÃO ATINGIDA");
    return best < kTargetSeconds ? 0 : 1;
}
