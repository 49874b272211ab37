// The tax options ("Aproveitar:" and "&Recalcular"), the purchase for use or consumption, the
// entry date and the NCM copied into the ERP items.
#include <gtest/gtest.h>

#include <map>

#include "importer/invoice_options.h"
#include "importer/load_error.h"
#include "settle_support.h"

namespace korvan::test {
namespace {

// A fixture over the company and work stores. loadTaxed fills the tables, opcoes acts on them, and
// zero and headZero test single columns of an item or the header for 0.
class InvoiceOptionsTest : public SettleTest {
protected:
    // Builds a new OpcoesNota on each call, so any state between calls lives in the tables, not in
    // the object.
    importer::OpcoesNota opcoes() { return importer::OpcoesNota(*company, *work); }
    // One line with ICMS, ICMS-ST, IPI, PIS and COFINS values, and withheld PIS and COFINS.
    void loadTaxed(const std::string& uf = "SP")
    {
        Nfe nfe;
        // Swaps the issuer's UF in the default emit block. The 11 is the length of "<UF>SP</UF>",
        // which must be present.
        nfe.emit.replace(nfe.emit.find("<UF>SP</UF>"), 11, "<UF>" + uf + "</UF>");
        nfe.totalExtra = "<retTrib><vRetPIS>1.00</vRetPIS><vRetCOFINS>2.00</vRetCOFINS></retTrib>";
        const std::string taxes =
            icms("ICMS10", "<orig>0</orig><CST>10</CST><modBC>3</modBC><vBC>100.00</vBC><pICMS>18.00</pICMS>"
                           "<vICMS>18.00</vICMS><modBCST>4</modBCST><pMVAST>40.00</pMVAST><vBCST>140.00</vBCST>"
                           "<pICMSST>18.00</pICMSST><vICMSST>7.20</vICMSST>") +
            "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>5.00</pIPI><vIPI>5.00</vIPI></IPITrib></IPI>";
        nfe.dets = {det(1, prod("A1", "5102", "100.00"), taxes), det(2, prod("A2", "5102", "100.00"), taxes)};
        ASSERT_EQ(load(nfe), "");
    }
    bool zero(int n, const char* column) { return item(n).asFloat(column) == 0; }
    bool headZero(const char* column) { return header().asFloat(column) == 0; }
};

TEST_F(InvoiceOptionsTest, EachZeroingTouchesItsTaxOnly)
{
    // op points to the OpcoesNota method under test. The four lists name the item and header
    // columns expected zero or non-zero after it.
    struct Case {
        const char* what;
        void (importer::OpcoesNota::*op)();
        std::vector<const char*> zeroed, kept, headZeroed, headKept;
        const char* cst;   // the CST column set to "0" (nullptr: none)
    };
    // Zeroing ICMS clears value, base, MVA and VBCST but keeps ALIQICMS and VRICMSST, and clears
    // BCICMS and VRICMS on the header. Zeroing PIS or COFINS also clears the matching withheld
    // total (VRETPIS or VRETCOF) and sets that tax's CST column to "0".
    const Case cases[] = {
        {"ICMS", &importer::OpcoesNota::zeraICMS, {"VRICMS", "BASEICMS", "MVA", "VBCST"},
         {"ALIQICMS", "VRICMSST", "VALORIPI", "VPIS", "VCOFINS"}, {"BCICMS", "VRICMS"}, {"VPIS", "VCOFINS", "VRETPIS"}, nullptr},
        {"PIS", &importer::OpcoesNota::zeraPIS, {"VBCPIS", "PPIS", "VPIS"}, {"VRICMS", "VCOFINS", "PCOFINS"},
         {"VPIS", "VRETPIS"}, {"VCOFINS", "VRETCOF", "VRICMS"}, "CSTPIS"},
        {"COFINS", &importer::OpcoesNota::zeraCOFINS, {"VBCCOFINS", "PCOFINS", "VCOFINS"}, {"VRICMS", "VPIS", "PPIS"},
         {"VCOFINS", "VRETCOF"}, {"VPIS", "VRETPIS", "VRICMS"}, "CSTCOFINS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reloading at the start of each case undoes the zeroing done by the previous case.
        loadTaxed();
        (opcoes().*c.op)();
        for (int n = 1; n <= 2; ++n) {
            for (const char* col : c.zeroed) EXPECT_TRUE(zero(n, col)) << col;
            for (const char* col : c.kept) EXPECT_FALSE(zero(n, col)) << col;
            if (c.cst) {
                EXPECT_EQ(line(n, c.cst), "0");
            }
        }
        for (const char* col : c.headZeroed) EXPECT_TRUE(headZero(col)) << col;
        for (const char* col : c.headKept) EXPECT_FALSE(headZero(col)) << col;
    }
}

TEST_F(InvoiceOptionsTest, RecalculationReloadsOnlyWithIcmsTicked)
{
    loadTaxed();
    // Counts calls so the test can see when recalcular asked for a reload.
    int reloads = 0;
    auto reload = [&] {
        ++reloads;
        // The callback reloads the document, which is what restores values zeroed by an earlier
        // press.
        loader->carregaxml();
    };
    // ICMS unticked twice: nothing reloaded, zeros written again over zeros.
    for (int press = 1; press <= 2; ++press) {
        // With icms and movEst false, recalcular zeroes ICMS without calling reload and writes
        // MOVEST "N". The second press gives the same result.
        opcoes().recalcular({.icms = false, .movEst = false}, reload);
        EXPECT_EQ(reloads, 0);
        EXPECT_TRUE(zero(1, "VRICMS"));
        EXPECT_FALSE(zero(1, "VPIS"));
        EXPECT_EQ(head("MOVEST"), "N");
    }
    // ICMS ticked again, PIS unticked: the document's values come back, PIS zeroed after them.
    opcoes().recalcular({.pis = false}, reload);
    // Only pis is set in the initializer, yet the reload runs once and MOVEST returns to "S", so
    // the other fields' defaults act as ticked.
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(zero(1, "VRICMS"));
    // PIS is zeroed after the reload; zeroing before it would be undone by the reloaded values.
    EXPECT_TRUE(zero(1, "VPIS"));
    EXPECT_FALSE(zero(1, "VCOFINS"));
    EXPECT_EQ(head("MOVEST"), "S");
}

TEST_F(InvoiceOptionsTest, ConsumptionZeroesEveryTaxAndTakesTheCfopByState)
{
    // The entry CFOP chosen by zeraTudo depends on the issuer's UF: "SP" gives 1556 and "MG" gives
    // 2556.
    for (const auto& [uf, cfop] : {std::pair{"SP", "1556"}, {"MG", "2556"}}) {
        SCOPED_TRACE(uf);
        loadTaxed(uf);
        opcoes().zeraTudo();
        for (int n = 1; n <= 2; ++n) {
            for (const char* col : {"VRICMS", "BASEICMS", "VRICMSST", "VBCST", "MVA", "VPIS", "PPIS", "VCOFINS", "PCOFINS",
                                    "VALORIPI", "BCIPI"})
                EXPECT_TRUE(zero(n, col)) << col;
            EXPECT_EQ(line(n, "CFOP"), cfop);
            EXPECT_EQ(line(n, "CSTPIS"), "0");
            EXPECT_EQ(line(n, "CSTCOFINS"), "0");
        }
        // All tax totals on the header are zeroed, but the withheld VRETPIS and VRETCOF keep their
        // 1.00 and 2.00, and MOVEST stays "S".
        for (const char* col : {"BCICMS", "VRICMS", "VPIS", "VCOFINS", "ICMSIMP"}) EXPECT_TRUE(headZero(col)) << col;
        EXPECT_FALSE(headZero("VRETPIS"));
        EXPECT_FALSE(headZero("VRETCOF"));
        EXPECT_EQ(head("MOVEST"), "S");
    }
}

TEST_F(InvoiceOptionsTest, EntryDateIsWrittenOnlyWhenItIsADate)
{
    loadTaxed();
    // A valid dd/mm/yyyy date is written as given to DTENT.
    opcoes().gravaDataEntrada("15/03/2012");
    EXPECT_EQ(head("DTENT"), "15/03/2012");
    // An impossible day, an ISO-formatted date and an empty string each throw LoadError and leave
    // the earlier DTENT in place.
    for (const char* bad : {"31/02/2012", "2012-03-15", ""}) {
        EXPECT_THROW(opcoes().gravaDataEntrada(bad), importer::LoadError) << bad;
        EXPECT_EQ(head("DTENT"), "15/03/2012");
    }
}

TEST_F(InvoiceOptionsTest, NcmGoesOnlyToExistingItemsWithoutOne)
{
    struct Case {
        const char* what;
        std::vector<std::string> items;   // the lines' CODITEM
        std::vector<QString> messages;
    };
    // In the second case, CODITEM 1 already has an NCM, 14 has none and receives it, and 99 is
    // missing from ITEM. The fourth line, with an empty CODITEM, is named in no message. The
    // success message comes last in both cases.
    const Case cases[] = {
        {"every item has one", {"     1", "     2"},
         {"Produtos A1 A2\rNCM já cadastrados, portanto não foram associados", "NCM associados com sucesso!"}},
        {"one without NCM, one missing, one unassociated", {"     1", "    14", "    99", ""},
         {"Produtos A1\rNCM já cadastrados, portanto não foram associados",
          "Produtos A3\rsem item cadastrado no estoque, portanto não foram associados", "NCM associados com sucesso!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the fixture so an NCM written to item 14 in one case does not carry into the
        // next.
        TearDown();
        SetUp();
        ASSERT_EQ(loadLines(int(c.items.size())), "");
        // Line n is given the CODITEM at index n - 1. The messages show the lines' product codes
        // as A1, A2, A3 in order.
        for (size_t i = 0; i < c.items.size(); ++i) setLine(int(i) + 1, "CODITEM", c.items[i]);
        auto countItems = [&] {
            int n = 0;
            auto t = company->openTable(importer::CompanyTable::Item);
            for (bool more = t->first(); more; more = t->next()) ++n;
            return n;
        };
        // associaNcm must not add rows to ITEM, so the count is compared before and after.
        const int items = countItems();
        dialogs_.clear();
        opcoes().associaNcm();
        EXPECT_EQ(texts(), c.messages);
        EXPECT_EQ(countItems(), items);
        auto t = company->openTable(importer::CompanyTable::Item);
        ASSERT_TRUE(t->seek("CODITEM", "     1"));
        EXPECT_EQ(t->asString("COD_NCM"), "73181500");
        ASSERT_TRUE(t->seek("CODITEM", "    14"));
        // Item 14 gets the NCM only when some line points to it, which only the second case does.
        EXPECT_EQ(t->asString("COD_NCM"), c.items.size() > 2 ? "73181500" : "");
    }
}

// Many lines of few products: each supplier code is named once, and the lines after the one that
// gave an item its NCM are no "already had one".
TEST_F(InvoiceOptionsTest, NcmNamesEachSupplierCodeOnce)
{
    // A1 an item with an NCM; B1 and C1 one item without; Z9 an item ITEM lacks.
    const std::map<std::string, std::string> itemDe = {{"A1", "     1"}, {"B1", "    14"}, {"C1", "    14"}, {"Z9", "    99"}};
    const std::vector<std::string> codes = {"A1", "B1", "A1", "C1", "B1", "A1", "Z9", "Z9"};
    Nfe nfe;
    nfe.dets.clear();
    for (size_t i = 0; i < codes.size(); ++i) nfe.dets.push_back(det(int(i) + 1, prod(codes[i], "5102", "10.00"), icms00()));
    ASSERT_EQ(load(nfe), "");
    ASSERT_EQ(itemCount(), int(codes.size()));
    // Maps each line's supplier code (CODPXML) through itemDe to its CODITEM, so the eight lines
    // share four items.
    for (int n = 1; n <= itemCount(); ++n) setLine(n, "CODITEM", itemDe.at(line(n, "CODPXML")));

    dialogs_.clear();
    // A1 is named once although it appears on three lines. B1 gives item 14 its NCM, so C1, later
    // on the same item, is not reported as already having one. Z9 is named once.
    opcoes().associaNcm();
    EXPECT_EQ(texts(), (std::vector<QString>{"Produtos A1\rNCM já cadastrados, portanto não foram associados",
                                             "Produtos Z9\rsem item cadastrado no estoque, portanto não foram associados",
                                             "NCM associados com sucesso!"}));
    auto t = company->openTable(importer::CompanyTable::Item);
    ASSERT_TRUE(t->seek("CODITEM", "    14"));
    EXPECT_EQ(t->asString("COD_NCM"), "73181500");

    // Pressed again: every item has one now, each code named once in the order of the lines.
    dialogs_.clear();
    // Item 14 now has an NCM, so B1 and C1 join A1, in the order their first lines appear.
    opcoes().associaNcm();
    EXPECT_EQ(texts(), (std::vector<QString>{"Produtos A1 B1 C1\rNCM já cadastrados, portanto não foram associados",
                                             "Produtos Z9\rsem item cadastrado no estoque, portanto não foram associados",
                                             "NCM associados com sucesso!"}));
}

} // namespace
} // namespace korvan::test
