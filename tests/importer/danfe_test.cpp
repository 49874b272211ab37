// The DANFE, headless (a QGuiApplication on the offscreen platform, no widgets): the PDF of every
// demo sample read back with pdftotext, its bar code scanned with zbarimg from a page rendered by
// pdftoppm, a 990-line invoice across pages, the three layouts, the watermark of an invoice that
// is not authorised, hostile texts, and the program's --danfe.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "company/xml_signature.h"
#include "importer/authorization.h"
#include "importer/danfe/barcode.h"
#include "importer/danfe/danfe_data.h"
#include "importer/danfe/danfe_format.h"
#include "importer/danfe/danfe_renderer.h"
#include "importer/nfe_document.h"
#include "tests/company/company_fixture.h"
#include "tests/importer/nfe_builder.h"
#include "tests/run_command.h"
#include "tools/demo/nfe_samples.h"

namespace korvan::test {
namespace {

// Renders DANFE PDFs from NF-e XML and checks them through external poppler and zbar tools.
// writeDanfe parses the XML, checks its authorisation, reads the DANFE data and writes the PDF;
// readPdf and scanBarcode then turn that PDF back into per-page text and a decoded bar code. The
// global environment creates one QGuiApplication before the first test and destroys it after the
// last, so the renderer has an application for the whole run. br and grouped rebuild the expected
// notation separately from the renderer, so values are checked against text built by other code.
// Tests range from unit notation and the Code 128 encoder to multi-page invoices, unauthorised
// documents, oversized inputs and the program's --danfe option.
class GuiApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        // argc and argv are static because QGuiApplication keeps a reference to argc and the argv
        // pointer for its lifetime; argv ends with nullptr, as main's does.
        static int argc = 1;
        static char name[] = "importer_danfe_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QGuiApplication> app_;
};
// Registering at namespace scope hands the environment to GoogleTest, which calls SetUp before the
// first test; the pointer is kept only so the registration runs during static initialisation.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new GuiApplication);

// Single quotes let paths with blanks and accents pass through the shell as one argument.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Blanks, tabs, line and page breaks made one blank.
std::string squeezed(const std::string& s)
{
    std::string out;
    for (char c : s) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
        if (blank) {
            // Emits at most one blank per run and none at the start, while a trailing blank stays;
            // for example, "\n a\t\tb\n" becomes "a b ".
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// A PDF as poppler reads it.
struct Pdf {
    int pages = 0;
    std::vector<std::string> pageTexts;   // pdftotext -raw, page by page, blanks squeezed
    // Joins the pages with a blank so a search can span a page break; the result ends with a
    // blank.
    std::string text() const
    {
        std::string all;
        for (const std::string& p : pageTexts) all += p + " ";
        return all;
    }
};

Pdf readPdf(const fs::path& pdf)
{
    Pdf r;
    std::string info;
    EXPECT_EQ(run("pdfinfo " + quoted(pdf) + " 2>&1", &info), 0) << info;
    std::smatch m;
    // The page count comes from pdfinfo's Pages line; if that line is absent, pages stays 0 and no
    // page text is kept.
    if (std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) r.pages = std::stoi(m[1]);
    std::string text;
    EXPECT_EQ(run("pdftotext -raw -enc UTF-8 " + quoted(pdf) + " - 2>&1", &text), 0);
    size_t start = 0;
    // pdftotext separates pages with form feeds, so each slice up to the next one is a page; when
    // no form feed is left, the rest of the text goes to that page.
    for (int i = 0; i < r.pages; ++i) {
        const size_t ff = text.find('\f', start);
        r.pageTexts.push_back(squeezed(text.substr(start, ff == std::string::npos ? std::string::npos : ff - start)));
        start = ff == std::string::npos ? text.size() : ff + 1;
    }
    return r;
}

// What zbarimg reads on page `page` rendered at 300 dpi ("" when nothing): the top 68 mm of the
// page, where the header lies on every page.
std::string scanBarcode(const fs::path& pdf, int page)
{
    const fs::path png = pdf.parent_path() / ("page-" + std::to_string(page));
    const std::string p = std::to_string(page);
    // At 300 dpi, 2480 pixels is the 210 mm width of an A4 page, and 800 pixels is about 68 mm of
    // its height.
    EXPECT_EQ(run("pdftoppm -r 300 -gray -x 0 -y 0 -W 2480 -H 800 -singlefile -f " + p + " -l " + p + " -png " + quoted(pdf) + " " + quoted(png)), 0);
    std::string out;
    // zbarimg's exit status is ignored; when nothing decodes, the output stays empty and the
    // caller's comparison with the key fails.
    run("zbarimg --quiet --raw " + quoted(fs::path(png.string() + ".png")) + " 2>/dev/null", &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The DANFE of `xml` written to `pdf`; its number of pages.
int writeDanfe(const fs::path& xml, const fs::path& pdf)
{
    const importer::NfeDocument doc(xml);
    // The authorisation check runs first and its result goes to readDanfe, which is how the
    // watermark cases reach the page.
    const danfe::DanfeRenderer renderer(danfe::readDanfe(doc, importer::checkAuthorization(doc)));
    renderer.writePdf(QString::fromStdString(pdf.string()));
    return renderer.pageCount();
}

// Brazilian notation, written here independently of the renderer: 2490.5 -> "2.490,50".
std::string br(const std::string& layoutNumber, int decimals = 2)
{
    char buf[64];
    // Adding 1e-9 before rounding lifts halves stored just below .5, so 999.995 gives 1000.00
    // rather than 999.99.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::stod(layoutNumber) + 1e-9);
    std::string s = buf;
    const size_t dot = s.find('.');
    std::string intPart = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    std::string grouped;
    for (size_t i = 0; i < intPart.size(); ++i) {
        // A dot goes before each digit that leaves a multiple of three digits to its right:
        // 1234567 gives 1.234.567.
        if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += '.';
        grouped += intPart[i];
    }
    return frac.empty() ? grouped : grouped + "," + frac;
}

std::string grouped(const std::string& key)
{
    std::string s;
    // Blocks of four separated by single blanks, the form the DANFE prints the key in; 44 digits
    // give eleven blocks.
    for (size_t i = 0; i < key.size(); i += 4) s += (i ? " " : "") + key.substr(i, 4);
    return s;
}

// ---- notation ------------------------------------------------------------------------------------

TEST(DanfeNotation, ValuesAreWrittenAsTheFormWritesThem)
{
    struct Case {
        std::string got, expected;
    };
    using namespace danfe;
    // Rounding works on the decimal text, so 999.995 becomes 1.000,00, and a negative that rounds
    // to zero loses its sign. With the two extra arguments, trailing zeros are trimmed down to the
    // first count and digits kept up to the second: 18.5000 gives 18,50, while 0.1234567891 keeps
    // all ten decimals.
    const Case cases[] = {
        {brazilianNumber("2490.00"), "2.490,00"},
        {brazilianNumber("1234567.891"), "1.234.567,89"},
        {brazilianNumber("999.995"), "1.000,00"},
        {brazilianNumber("0.005"), "0,01"},
        {brazilianNumber("-12.5"), "-12,50"},
        {brazilianNumber("-0.001"), "0,00"},
        {brazilianNumber(".5"), "0,50"},
        {brazilianNumber("123456789012345678.99"), "123.456.789.012.345.678,99"},   // exact, not a double
        {brazilianNumber("18.5000", 2, 10), "18,50"},
        {brazilianNumber("0.1234567891", 2, 10), "0,1234567891"},
        {brazilianNumber("10", 4, 4), "10,0000"},
        {brazilianNumber("12,50"), "12,50"},   // not a layout number: shown as it came
        {brazilianNumber("abc"), "abc"},
        {brazilianNumber(""), ""},
        {brazilianNumber(38.5 + 21.0, 3), "59,500"},
        {cnpjCpf("61284317000150"), "61.284.317/0001-50"},
        {cnpjCpf("52998224725"), "529.982.247-25"},
        {cnpjCpf("123"), "123"},
        {cep("13060803"), "13060-803"},
        {telephone("1932261540"), "(19) 3226-1540"},
        {telephone("11987654321"), "(11) 98765-4321"},
        {keyGroups("35120361284317000150550010000018731402188330"), "3512 0361 2843 1700 0150 5500 1000 0018 7314 0218 8330"},
        {invoiceNumber("1873"), "000.001.873"},
        {invoiceNumber("1234567890"), "1234567890"},
        {series("1"), "001"},
        {date("2012-03-05"), "05/03/2012"},
        {date("2024-09-16T09:15:00-03:00"), "16/09/2024"},
        {timeOf("2024-09-16T09:15:00-03:00"), "09:15:00"},
        {timeOf("2012-03-05"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(DanfeBarcode, TheKeyIsEncodedInCodeSetC)
{
    // Start C, 22 pairs, check character and stop: 24 characters of 11 modules (3 bars each) and
    // a stop of 13 modules (4 bars). Code set B would take 46 characters.
    const danfe::Barcode b = danfe::code128c("35120361284317000150550010000018731402188330");
    EXPECT_EQ(b.modules, 24 * 11 + 13);
    EXPECT_EQ(b.bars.size(), 24u * 3 + 4);
    EXPECT_DOUBLE_EQ(b.bars.front().x, 0.0);
    // Bar positions are scaled to the symbol's width, so the first bar starts at 0 and the last
    // ends at 1.
    EXPECT_NEAR(b.bars.back().x + b.bars.back().width, 1.0, 1e-9);
    // An odd digit count, a non-digit or empty input throws, since code set C encodes only pairs
    // of digits.
    for (const char* bad : {"123", "12a4", ""}) EXPECT_THROW(danfe::code128c(bad), std::runtime_error) << bad;
}

// ---- the demo samples ------------------------------------------------------------------------------

class DanfeSamplesTest : public DriveTest {};

TEST_F(DanfeSamplesTest, EverySampleHasItsPagesKeyTotalsAndItemLines)
{
    // Writes the demo company, including each sample's XML under xmlDir; the count check ties the
    // written files to sampleInvoices().
    const demo::Result company = writeCompany({.indexes = false});
    const std::vector<demo::SampleInvoice> samples = demo::sampleInvoices();
    ASSERT_EQ(company.samples.size(), samples.size());
    for (size_t s = 0; s < samples.size(); ++s) {
        SCOPED_TRACE(samples[s].fileName);
        const fs::path xml = company.xmlDir / samples[s].fileName;
        ASSERT_TRUE(fs::exists(xml));
        const fs::path pdf = root() / (samples[s].fileName + ".pdf");
        const int pages = writeDanfe(xml, pdf);
        const Pdf read = readPdf(pdf);
        // The samples have a handful of lines: one page each.
        EXPECT_EQ(pages, 1);
        EXPECT_EQ(read.pages, 1);
        const std::string text = read.text();

        // The first NF-e of the document (what the import loads).
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(samples[s].xml.c_str()));
        const std::string key = samples[s].keys.front();
        // local-name() matches infNFe whatever namespace the document declares, and the Id is NFe
        // followed by the key.
        pugi::xml_node inf = doc.select_node(("//*[local-name()='infNFe'][@Id='NFe" + key + "']").c_str()).node();
        ASSERT_TRUE(inf);
        EXPECT_NE(text.find(grouped(key)), std::string::npos);
        EXPECT_NE(text.find("FOLHA 1/1"), std::string::npos);

        const pugi::xml_node tot = inf.child("total").child("ICMSTot");
        // Each ICMSTot total must appear in the notation br builds from the XML value.
        for (const char* v : {"vBC", "vICMS", "vBCST", "vST", "vProd", "vFrete", "vSeg", "vDesc", "vIPI", "vNF"})
            EXPECT_NE(text.find(br(tot.child_value(v))), std::string::npos) << v << " " << br(tot.child_value(v));

        // Every item line, in order, cell after cell.
        size_t at = 0;
        // at moves past each match, so the lines must appear in document order; a missing line
        // leaves at where it was.
        for (pugi::xml_node det = inf.child("det"); det; det = det.next_sibling("det")) {
            const pugi::xml_node prod = det.child("prod");
            std::string line = std::string(prod.child_value("cProd")) + " " + prod.child_value("xProd");
            if (*det.child_value("infAdProd")) line += std::string(" ") + det.child_value("infAdProd");
            line += std::string(" ") + prod.child_value("NCM");
            const pugi::xml_node icms = det.child("imposto").child("ICMS").first_child();
            // The tax cell joins orig with CST or CSOSN, whichever the ICMS group has; child_value
            // gives an empty string for the absent one.
            if (icms) line += " " + std::string(icms.child_value("orig")) + icms.child_value("CST") + icms.child_value("CSOSN");
            line += std::string(" ") + prod.child_value("CFOP") + " " + prod.child_value("uCom") + " " +
                    br(prod.child_value("qCom"), 4) + " " + br(prod.child_value("vUnCom")) + " " + br(prod.child_value("vProd"));
            const size_t found = text.find(line, at);
            EXPECT_NE(found, std::string::npos) << "linha: " << line << "\ntexto: " << text;
            if (found != std::string::npos) at = found + line.size();
        }
        // Recipient, issuer, the carrier's name when there is one.
        EXPECT_NE(text.find(demo::DemoFirm::razao), std::string::npos);
        EXPECT_NE(text.find(inf.child("emit").child_value("xNome")), std::string::npos);
        if (const char* carrier = inf.child("transp").child("transporta").child_value("xNome"); *carrier) {
            EXPECT_NE(text.find(carrier), std::string::npos);
        }
        // Installments: each due date and value.
        for (pugi::xml_node dup = inf.child("cobr").child("dup"); dup; dup = dup.next_sibling("dup")) {
            const std::string venc = dup.child_value("dVenc");
            // dVenc is written year-month-day, and the substrings rebuild it as day/month/year.
            EXPECT_NE(text.find(venc.substr(8, 2) + "/" + venc.substr(5, 2) + "/" + venc.substr(0, 4)), std::string::npos);
            EXPECT_NE(text.find("R$ " + br(dup.child_value("vDup"))), std::string::npos);
        }
    }
}

TEST_F(DanfeSamplesTest, TheBarcodeOfEverySampleScansToItsKey)
{
    const std::vector<demo::SampleInvoice> samples = demo::sampleInvoices();
    for (const demo::SampleInvoice& s : samples) {
        SCOPED_TRACE(s.fileName);
        const fs::path xml = root() / s.fileName, pdf = root() / (s.fileName + ".pdf");
        writeFile(xml, s.xml);
        writeDanfe(xml, pdf);
        // Only the first key is expected, since the scan reads the header strip of page 1.
        EXPECT_EQ(scanBarcode(pdf, 1), s.keys.front());
    }
}

TEST_F(DanfeSamplesTest, AnInvoiceNotAuthorisedCarriesItsStatusLineAcrossThePage)
{
    struct Case {
        const char* name;
        std::string root, cStat, chNFe, key;
        const char* watermark;   // nullptr: authorised, no watermark
        std::string tpAmb = "1";
    };
    const std::string good = "35120312345678000195550010000001231000001234";
    std::string badDigit = good;
    // Changing the last digit breaks the key's check digit but keeps 44 digits; a 9 wraps round to
    // 0.
    badDigit.back() = badDigit.back() == '9' ? '0' : char(badDigit.back() + 1);
    const Case cases[] = {
        {"autorizada", "nfeProc", "100", "", good, nullptr},
        {"sem protocolo", "NFe", "100", "", good, "NF-e sem protocolo de autorização; sem assinatura digital"},
        {"denegada", "nfeProc", "302", "", good, "NF-e não autorizada: 302 - Autorizado o uso da NF-e"},
        {"protocolo de outra", "nfeProc", "100", "35120399999999000191550010000009991000009999", good,
         "Protocolo de autorização de outra NF-e (chave 35120399999999000191550010000009991000009999)"},
        {"dígito errado", "nfeProc", "100", "", badDigit, "chave de acesso inválida"},
        {"homologação", "nfeProc", "100", "", good, "SEM VALOR FISCAL", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nfe nfe;
        nfe.root = c.root;
        nfe.key = c.key;
        nfe.protocol.cStat = c.cStat;
        nfe.protocol.chNFe = c.chNFe;
        std::string body;
        // Only the authorised case is signed; the others keep the builder's unsigned output.
        if (!c.watermark) {
            // Authorised as the authority does it: signed by the issuer, the protocol's digest the
            // signature's.
            namespace sig = company::nfe;
            static const sig::SigningKey issuer = sig::makeSigningKey("FERRAGENS SAO JOAO LTDA", "12345678000195");
            nfe.signature = sig::signatureTemplate("NFe" + nfe.key);
            nfe.protocol.digVal = "PENDENTE";
            body = sig::signNfe(nfe.xml(), issuer);
            // Copies the signature's DigestValue into the protocol's digVal placeholder, so the
            // protocol refers to exactly this signed document; adding 13 skips the opening tag.
            const size_t a = body.find("<DigestValue>") + 13, b = body.find("</DigestValue>");
            body = Nfe::replaceFirst(body, "<digVal>PENDENTE</digVal>", "<digVal>" + body.substr(a, b - a) + "</digVal>");
        } else {
            // Only the homologação case changes tpAmb; the rest keep the builder's 1.
            body = Nfe::replaceFirst(nfe.xml(), "<tpAmb>1</tpAmb>", "<tpAmb>" + c.tpAmb + "</tpAmb>");
        }
        const fs::path xml = root() / "nota.xml", pdf = root() / "nota.pdf";
        writeFile(xml, body);
        writeDanfe(xml, pdf);
        const std::string text = readPdf(pdf).text();
        if (c.watermark) {
            EXPECT_NE(text.find(c.watermark), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("NF-e sem protocolo"), std::string::npos);
            EXPECT_EQ(text.find("autorizada:"), std::string::npos);
            // The protocol in its box.
            EXPECT_NE(text.find("135120145873210 - 05/03/2012 10:42:17"), std::string::npos) << text;
        }
        // The watermark lies clear of the bar code.
        EXPECT_EQ(scanBarcode(pdf, 1), c.key);
    }
}

// ---- layouts ---------------------------------------------------------------------------------------

TEST(DanfeLayouts, TheThreeLayoutsGiveTheirDatesTimesAndFreightTerms)
{
    struct Case {
        std::string versao;
        std::string exit;            // the exit date as the layout writes it
        std::vector<std::string> expected;
    };
    // Version 2.00 carries the exit date and time as separate dSaiEnt and hSaiEnt elements, while
    // 3.10 and 4.00 use one dhSaiEnt. The printed freight term for code 0 also differs: 0-EMITENTE
    // for the older layout and 0-REMETENTE (CIF) for the later ones.
    const Case cases[] = {
        {"2.00", "<dSaiEnt>2012-03-06</dSaiEnt><hSaiEnt>16:40:00</hSaiEnt>",
         {"DATA DA EMISSÃO 05/03/2012", "DATA DA SAÍDA/ENTRADA 06/03/2012", "HORA DA SAÍDA/ENTRADA 16:40:00", "0-EMITENTE"}},
        {"3.10", "<dhSaiEnt>2012-03-06T16:40:00-03:00</dhSaiEnt>",
         {"DATA DA EMISSÃO 05/03/2012", "DATA DA SAÍDA/ENTRADA 06/03/2012", "HORA DA SAÍDA/ENTRADA 16:40:00",
          "0-REMETENTE (CIF)"}},
        {"4.00", "<dhSaiEnt>2012-03-06T16:40:00-03:00</dhSaiEnt>",
         {"DATA DA EMISSÃO 05/03/2012", "DATA DA SAÍDA/ENTRADA 06/03/2012", "HORA DA SAÍDA/ENTRADA 16:40:00",
          "0-REMETENTE (CIF)"}},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.versao);
        Nfe nfe;
        nfe.versao = c.versao;
        nfe.root = "nfeProc";
        const fs::path xml = dir.path() / "nota.xml", pdf = dir.path() / "nota.pdf";
        // The exit element is inserted just before the first tpNF, leaving the rest of the
        // builder's XML as it was.
        writeFile(xml, Nfe::replaceFirst(nfe.xml(), "<tpNF>", c.exit + "<tpNF>"));
        EXPECT_EQ(writeDanfe(xml, pdf), 1);
        const std::string text = readPdf(pdf).text();
        for (const std::string& e : c.expected) EXPECT_NE(text.find(e), std::string::npos) << e << "\n" << text;
        // The builder's invoice: 100,00 of goods, 118,00 in all; the line cell after cell.
        EXPECT_NE(text.find("V. TOTAL DA NOTA 118,00"), std::string::npos) << text;
        EXPECT_NE(text.find("A1 PRODUTO A1 73181500 000 5102 UN 2,0000 50,00 100,00 100,00 18,00"), std::string::npos) << text;
        // Accents survive the whole way.
        EXPECT_NE(text.find("Ferragens São João Ltda"), std::string::npos);
        EXPECT_NE(text.find("Rua das Acácias, 120 - Galpão 2"), std::string::npos);
    }
}

// ---- pages -----------------------------------------------------------------------------------------

std::string productCode(int i)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "P%06d", i);
    return buf;
}

Nfe invoiceOf(int lines)
{
    Nfe nfe;
    nfe.root = "nfeProc";
    nfe.dets.clear();
    const std::string taxes = icms00() + "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>10.00</pIPI>"
                                         "<vIPI>10.00</vIPI></IPITrib></IPI>";
    // Each line's code comes from productCode, and its description is PRODUTO followed by that
    // code, which is the form the page searches below look for.
    for (int i = 0; i < lines; ++i) nfe.dets.push_back(det(i + 1, prod(productCode(i), "5102", "100.00"), taxes));
    return nfe;
}

TEST(DanfePages, A990LineInvoiceGoesOnPagesEachWithTheHeader)
{
    const TempDir dir;
    const Nfe nfe = invoiceOf(990);
    const fs::path xml = dir.path() / "nota-990.xml", pdf = dir.path() / "nota-990.pdf";
    writeFile(xml, nfe.xml());
    const int pages = writeDanfe(xml, pdf);
    const Pdf read = readPdf(pdf);
    ASSERT_EQ(read.pages, pages);
    // Page 1 holds the recipient, taxes and carrier; the others only the header and lines.
    EXPECT_GE(pages, 12);
    EXPECT_LE(pages, 17);
    // next runs across all pages, so each page must resume at the code right after the last one
    // found on the page before.
    int next = 0;
    for (int p = 0; p < pages; ++p) {
        SCOPED_TRACE("folha " + std::to_string(p + 1));
        const std::string& text = read.pageTexts[size_t(p)];
        for (const std::string& header :
             {std::string("DANFE"), std::string("DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRÔNICA"), grouped(nfe.key),
              std::string("Nº 000.000.123"), std::string("SÉRIE 001"),
              "FOLHA " + std::to_string(p + 1) + "/" + std::to_string(pages), std::string("Ferragens São João Ltda"),
              std::string("PROTOCOLO DE AUTORIZAÇÃO DE USO"), std::string("DADOS DOS PRODUTOS / SERVIÇOS")})
            EXPECT_NE(text.find(header), std::string::npos) << header;
        // The tax calculation block appears on page 1 and on no other page.
        EXPECT_EQ(text.find("CÁLCULO DO IMPOSTO") != std::string::npos, p == 0);
        // The lines go on where the page before stopped, none left out or repeated.
        size_t at = 0;
        int onPage = 0;
        while (next < 990) {
            const size_t found = text.find(productCode(next) + " PRODUTO " + productCode(next), at);
            if (found == std::string::npos) break;
            at = found + 1;
            ++next;
            ++onPage;
        }
        if (p + 1 < pages) {
            // Every page but the last must be reasonably full: more than 20 lines on page 1 and
            // more than 60 on the later ones.
            EXPECT_GT(onPage, p == 0 ? 20 : 60);
        }
    }
    EXPECT_EQ(next, 990);
    // The bar code is on every page; a later one scans as well.
    EXPECT_EQ(scanBarcode(pdf, pages), nfe.key);
}

// ---- outside input -------------------------------------------------------------------------------

TEST(DanfeHostileInput, LongAndOddTextsStayInsideTheirBoxes)
{
    const TempDir dir;
    Nfe nfe = invoiceOf(3);
    // Adds a 400-character word to the issuer's name.
    const std::string longName(400, 'N');
    nfe.emit = Nfe::replaceFirst(nfe.emit, "Ferragens São João Ltda", "Ferragens São João " + longName);
    std::string words;
    // 1200 numbered words followed by a closing marker, enough to push the additional information
    // past its box onto a second page.
    for (int i = 0; i < 1200; ++i) words += "palavra" + std::to_string(i) + " ";
    words += "FIM-DAS-INFORMACOES";
    nfe.infAdic = "<infCpl>" + words + "</infCpl>";
    // A description of one 5,000-character word, a control character and a code of 60 characters.
    nfe.dets[0] = Nfe::replaceFirst(nfe.dets[0], "<xProd>PRODUTO P000000</xProd>",
                                    "<xProd>" + std::string(5000, 'X') + "&#9;fim</xProd>");
    nfe.dets[1] = Nfe::replaceFirst(nfe.dets[1], "<cProd>P000001</cProd>", "<cProd>" + std::string(60, '7') + "</cProd>");
    // A value that is not a number and a group where a text belongs.
    nfe.dets[2] = Nfe::replaceFirst(nfe.dets[2], "<vProd>100.00</vProd>", "<vProd>cem reais</vProd>");
    nfe.dets[2] = Nfe::replaceFirst(nfe.dets[2], "<NCM>73181500</NCM>", "<NCM><x>1</x></NCM>");
    const fs::path xml = dir.path() / "nota.xml", pdf = dir.path() / "nota.pdf";
    writeFile(xml, nfe.xml());
    const int pages = writeDanfe(xml, pdf);
    const Pdf read = readPdf(pdf);
    EXPECT_EQ(read.pages, pages);
    // The additional information goes on after the lines, to its last word.
    EXPECT_GE(pages, 2);
    const std::string text = read.text();
    // Page 1 announces the continuation and page 2 carries it.
    EXPECT_NE(read.pageTexts.front().find("INFORMAÇÕES COMPLEMENTARES (CONTINUA NA FOLHA 2)"), std::string::npos);
    EXPECT_NE(read.pageTexts[1].find("DADOS ADICIONAIS (CONTINUAÇÃO)"), std::string::npos);
    EXPECT_NE(text.find("palavra1199 FIM-DAS-INFORMACOES"), std::string::npos);
    EXPECT_NE(text.find("palavra0 palavra1 palavra2"), std::string::npos);
    // The long texts are cut with "…" inside their boxes; the odd value is shown as it came.
    EXPECT_NE(text.find("…"), std::string::npos);
    EXPECT_NE(text.find("cem reais"), std::string::npos);
    EXPECT_EQ(scanBarcode(pdf, 1), nfe.key);

    // Every word of the issuer's name reaches the page, nothing beyond the page's edge: the text
    // poppler finds lies inside the paper (pdftotext -bbox gives each word's box).
    std::string bbox;
    ASSERT_EQ(run("pdftotext -bbox " + quoted(pdf) + " -", &bbox), 0);
    // Captures each word's box from pdftotext's bbox output; only the x coordinates are checked
    // against the margins.
    const std::regex word("xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\"");
    int words_ = 0;
    for (std::sregex_iterator it(bbox.begin(), bbox.end(), word), end; it != end; ++it, ++words_) {
        const double x0 = std::stod((*it)[1]), x1 = std::stod((*it)[3]);
        EXPECT_GE(x0, 14.0 - 0.5) << (*it)[0];   // 5 mm margin = 14.2 pt
        EXPECT_LE(x1, 595.3 - 14.0 + 0.5) << (*it)[0];
    }
    // More than 100 matched words shows the pattern really matched the output, so the margin
    // checks did not pass on nothing.
    EXPECT_GT(words_, 100);
}

TEST(DanfeHostileInput, AMegabyteOfTextIsCutToWhatTheLayoutAllows)
{
    const TempDir dir;
    Nfe nfe = invoiceOf(1);
    std::string huge;
    while (huge.size() < 1'000'000) huge += "texto sem fim ";
    nfe.infAdic = "<infCpl>" + huge + "</infCpl>";
    nfe.dets[0] = Nfe::replaceFirst(nfe.dets[0], "<xProd>PRODUTO P000000</xProd>", "<xProd>" + huge + "</xProd>");
    const fs::path xml = dir.path() / "nota.xml", pdf = dir.path() / "nota.pdf";
    writeFile(xml, nfe.xml());
    const int pages = writeDanfe(xml, pdf);
    // Bounds at both ends: the text must be cut to what the layout allows, not laid out in full.
    EXPECT_GE(pages, 2);
    EXPECT_LE(pages, 5);
    EXPECT_EQ(readPdf(pdf).pages, pages);
}

TEST(DanfeHostileInput, ADocumentWithoutItsGroupsStillGivesAPage)
{
    const TempDir dir;
    const fs::path xml = dir.path() / "nota.xml", pdf = dir.path() / "nota.pdf";
    // Only an empty infNFe with a short Id, so every group is absent and the key isn't 44 digits.
    writeFile(xml, "<?xml version=\"1.0\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe123\" versao=\"4.00\"/></NFe>");
    EXPECT_EQ(writeDanfe(xml, pdf), 1);
    const std::string text = readPdf(pdf).text();
    EXPECT_NE(text.find("DANFE"), std::string::npos);
    EXPECT_NE(text.find("chave de acesso inválida"), std::string::npos);
}

// ---- the program -------------------------------------------------------------------------------

TEST(DanfeProgram, DanfeOptionWritesThePdfWithoutDisplayOrCompany)
{
    const TempDir dir;
    const demo::SampleInvoice sample = demo::sampleInvoices().front();
    // Blanks and accents in both file names exercise the quoting and encoding through the command
    // line.
    const fs::path xml = dir.path() / "Nota Fiscal ção.xml", pdf = dir.path() / "saída.pdf";
    writeFile(xml, sample.xml);
    // env -u removes the display variables so the program has to run without a display, and
    // XDG_RUNTIME_DIR points at the temporary folder; KORVAN_PROGRAM is a string literal pasted
    // into the command.
    const std::string program = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=") +
                                quoted(dir.path()) + " '" KORVAN_PROGRAM "'";
    std::string out;
    EXPECT_EQ(run(program + " --danfe " + quoted(xml) + " " + quoted(pdf) + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("DANFE gravado em " + pdf.string() + " (1 folha)"), std::string::npos) << out;
    EXPECT_EQ(readPdf(pdf).pages, 1);
    EXPECT_EQ(scanBarcode(pdf, 1), sample.keys.front());

    // A file that is not there, a folder that cannot be written, a missing argument.
    EXPECT_EQ(run(program + " --danfe " + quoted(dir.path() / "nada.xml") + " " + quoted(pdf) + " 2>&1", &out), 1);
    EXPECT_NE(out.find("Erro ao gerar o DANFE"), std::string::npos) << out;
    EXPECT_EQ(run(program + " --danfe " + quoted(xml) + " " + quoted(dir.path() / "sem" / "pasta.pdf") + " 2>&1", &out), 1);
    EXPECT_NE(out.find("não foi possível gravar"), std::string::npos) << out;
    // A missing second argument exits with 2, unlike the read and write failures above, which exit
    // with 1.
    EXPECT_EQ(run(program + " --danfe " + quoted(xml) + " 2>&1", &out), 2);
    EXPECT_NE(out.find("--danfe espera"), std::string::npos) << out;
}

} // namespace
} // namespace korvan::test
