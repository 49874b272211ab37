// Layouts 3.10 and 4.00 load by the rules of 2.00: the emission date from "dhEmi", the elements
// these layouts dropped or rewrote, and their new groups read past.
#include <gtest/gtest.h>

#include <map>

#include "importer/item_lines.h"
#include "loader_support.h"

namespace korvan::test {
namespace {

// LayoutsTest adds nothing to LoaderTest; it only gives these cases their own fixture name.
class LayoutsTest : public LoaderTest {};

// Turns the header table and then the item table into one string per row, "NAME=value|" for every
// field in table order. Comparing these vectors catches a difference in any column, not only in
// the ones a test names.
std::vector<std::string> rows(importer::WorkTables& work)
{
    std::vector<std::string> out;
    // Header rows come first and item rows after, so the order is fixed: one header and two lines
    // give three entries in that order.
    for (store::Table* t : {&work.dados(), &work.itens()})
        for (bool more = t->first(); more; more = t->next()) {
            std::string r;
            for (int i = 0; i < t->fieldCount(); ++i) r += std::string(t->field(i).name) + "=" + t->asString(i) + "|";
            out.push_back(r);
        }
    return out;
}

// An item line of layout 4.00: FCP values in its ICMS group, the approximate tax total, and the
// interstate group ICMSUFDest beside the usual ones.
std::string det400(int n, const std::string& prodXml)
{
    // The ICMS00 group keeps the base and amount of icms00() (vBC 100.00, pICMS 18.00, vICMS
    // 18.00). The FCP values, vTotTrib and ICMSUFDest are extras that the next test expects to
    // leave the loaded row as the other layouts load it.
    return det(n, prodXml,
               "<vTotTrib>31.45</vTotTrib>" +
                   icms("ICMS00", "<orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>100.00</vBC><pICMS>18.00</pICMS>"
                                  "<vICMS>18.00</vICMS><pFCP>2.00</pFCP><vFCP>2.00</vFCP>") +
                   "<ICMSUFDest><vBCUFDest>100.00</vBCUFDest><vBCFCPUFDest>100.00</vBCFCPUFDest><pFCPUFDest>2.00</pFCPUFDest>"
                   "<pICMSUFDest>18.00</pICMSUFDest><pICMSInter>12.00</pICMSInter><pICMSInterPart>100.00</pICMSInterPart>"
                   "<vFCPUFDest>2.00</vFCPUFDest><vICMSUFDest>6.00</vICMSUFDest><vICMSUFRemet>0.00</vICMSUFRemet></ICMSUFDest>");
}

// Nine loads, three layouts by three roots, each compared with the 2.00 NFe result.
TEST_F(LayoutsTest, EveryLayoutAndShapeGivesTheSameRows)
{
    // The key is "layout root", e.g. "3.10 nfeProc", so a failing comparison names the
    // combination.
    std::map<std::string, std::vector<std::string>> loaded;
    for (const char* versao : {"2.00", "3.10", "4.00"})
        for (const char* root : {"NFe", "nfeProc", "enviNFe"}) {
            Nfe nfe;
            nfe.versao = versao;
            nfe.root = root;
            nfe.dets = {det(1, prod("A1", "5102", "100.00"), icms00()), det(2, prod("B2", "6102", "50.00"), icms00())};
            // Only the second line of 4.00 is rewritten, so the first line stays a plain icms00
            // line in every layout.
            if (nfe.versao == "4.00") nfe.dets[1] = det400(2, prod("B2", "6102", "50.00"));
            const std::string name = std::string(versao) + " " + root;
            ASSERT_EQ(load(nfe), "") << name;
            // The rows are read right after each load because the next load writes the same work
            // tables.
            loaded[name] = rows(*work);
            // For 3.10 and 4.00 an empty dhEmi is built as dEmi + "T10:30:00-03:00", so all nine
            // expect the dEmi 2012-03-05 as 05/03/2012.
            EXPECT_EQ(host.emissionDate, "05/03/2012") << name;
        }
    const std::vector<std::string>& base = loaded["2.00 NFe"];
    // One header row and two item rows.
    ASSERT_EQ(base.size(), 3u);
    // The loop includes base itself; each of the other eight loads must match it field for field.
    for (const auto& [name, r] : loaded) EXPECT_EQ(r, base) << name;
}

TEST_F(LayoutsTest, DhEmiKeepsTheDateAsWrittenWhateverItsOffset)
{
    struct Case {
        const char* dhEmi;
        const char* date;
    };
    // The date part is kept as written and not moved to UTC: 23:30 at -03:00 is 02:30 of the 29th
    // in UTC, yet 28/06/2019 is expected. The entry date follows the emission date in both host
    // and header.
    const Case cases[] = {
        {"2019-06-28T23:30:00-03:00", "28/06/2019"},   // 02:30 of the 29th in UTC
        {"2019-06-28T23:59:59-02:00", "28/06/2019"},
        {"2019-06-29T00:10:00-03:00", "29/06/2019"},
        {"2019-12-31T22:00:00-05:00", "31/12/2019"},
    };
    for (const Case& c : cases) {
        Nfe nfe;
        nfe.versao = "4.00";
        nfe.dhEmi = c.dhEmi;
        ASSERT_EQ(load(nfe), "") << c.dhEmi;
        EXPECT_EQ(host.emissionDate, c.date) << c.dhEmi;
        EXPECT_EQ(host.entry, c.date) << c.dhEmi;
        EXPECT_EQ(header().asString("DTEMI"), c.date) << c.dhEmi;
        EXPECT_EQ(header().asString("DTENT"), c.date) << c.dhEmi;
    }
}

TEST_F(LayoutsTest, AnEmissionDateMissingOrNotALayoutDateStillFails)
{
    // Only the form of the date decides the outcome. A dhEmi with time and offset loads, while a
    // dd/mm/yyyy text or a removed element gives an error naming "Data de emissão".
    const std::pair<std::string, std::string> cases[] = {
        {"<dhEmi>2019-06-28T10:00:00-03:00</dhEmi>", ""},
        {"<dhEmi>28/06/2019 10:00</dhEmi>", "Data de emissão"},
        {"", "Data de emissão"},
    };
    for (const auto& [dh, reason] : cases) {
        Nfe nfe;
        nfe.versao = "3.10";
        // This swaps the default dhEmi element for the case's text; with "" the element is removed
        // entirely.
        std::string xml = Nfe::replaceFirst(nfe.xml(), "<dhEmi>2012-03-05T10:30:00-03:00</dhEmi>", dh);
        const std::string error = loadXml(xml);
        // An empty reason means the load must succeed; otherwise the test checks only that the
        // error contains the reason.
        if (reason.empty()) EXPECT_EQ(error, "") << dh;
        else EXPECT_NE(error.find(reason), std::string::npos) << dh << ": " << error;
    }
}

TEST_F(LayoutsTest, IssqnOfTheNewLayouts)
{
    // 3.10 and 4.00 write the service item with a dot and replaced "cSitTrib" by "indISS".
    struct Case {
        const char* versao;
        const char* issqn;
        const char* listServ;
        const char* sitTrib;
    };
    // For 3.10 and 4.00 CSTISSQN is expected empty, indISS not being carried into it. The service
    // code loses its dot: "14.06" gives "1406" and "01.01" gives "101".
    const Case cases[] = {
        {"2.00", "<cListServ>1406</cListServ><cSitTrib>R</cSitTrib>", "1406", "R"},
        {"3.10", "<cListServ>14.06</cListServ><vISSRet>25.00</vISSRet><indISS>1</indISS><indIncentivo>2</indIncentivo>", "1406", ""},
        {"4.00", "<cListServ>01.01</cListServ><indISS>3</indISS><indIncentivo>2</indIncentivo>", "101", ""},
    };
    for (const Case& c : cases) {
        Nfe nfe;
        nfe.versao = c.versao;
        nfe.dets = {det(1, prod("S1", "5933", "500.00"),
                        std::string("<ISSQN><vBC>500.00</vBC><vAliq>5.00</vAliq><vISSQN>25.00</vISSQN><cMunFG>3509502</cMunFG>") +
                            c.issqn + "</ISSQN>")};
        ASSERT_EQ(load(nfe), "") << c.versao;
        store::Table& s = item(1);
        EXPECT_DOUBLE_EQ(s.asFloat("VISSQN"), 25) << c.versao;
        EXPECT_EQ(s.asString("MUNISSQN"), "3509502") << c.versao;
        EXPECT_EQ(s.asString("LSISSQN"), c.listServ) << c.versao;
        EXPECT_EQ(s.asString("CSTISSQN"), c.sitTrib) << c.versao;
    }
}

TEST(ServiceListCode, TheDottedFormBecomesTheOldOne)
{
    // Only the form digits, dot, digits is rewritten, read as a number without the dot, so leading
    // zeros go ("01.01" gives "101", "00.00" gives "0"). "14.", ".06", "1a.06" and "" come back
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"14.06", "1406"}, {"01.01", "101"}, {"7.02", "702"}, {"1406", "1406"}, {"", ""}, {"14.", "14."},
        {".06", ".06"},    {"1a.06", "1a.06"}, {"00.00", "0"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(importer::serviceListCode(in), out) << in;
}

} // namespace
} // namespace korvan::test
