// The XITEM rows: entry CFOP, the ICMS groups and the Simples Nacional mapping, PIS, COFINS, IPI
// and ISSQN, the associations through SIFPROD and ITEM, and the closing totals and company rates.
#include <gtest/gtest.h>

#include "importer/item_lines.h"
#include "loader_support.h"

namespace korvan::test {
namespace {

class ItemLinesTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        setDadosSis("TP_EMPRESA", "4");   // PIS and COFINS read from the document, no company rates
    }
    // Loads one line with `imposto` (and `extra` in prod) and returns its row.
    store::Table& loadLine(const std::string& imposto, const std::string& extra = {}, const std::string& vProd = "100.00")
    {
        Nfe nfe;
        nfe.dets = {det(1, prod("A1", "5102", vProd, extra), imposto)};
        EXPECT_EQ(load(nfe), "");
        return item(1);
    }
};

// The first digit maps 5 to 1, 6 to 2, and both 7 and 1 to 3. Final digits 404 or 405 become 403,
// e.g. "5405" gives "1403". Other endings are kept, e.g. "6108" gives "2108".
TEST(EntryCfop, ByFirstDigitAndSubstitution)
{
    const std::pair<const char*, const char*> cases[] = {
        {"5102", "1102"}, {"6102", "2102"}, {"5405", "1403"}, {"6404", "2403"}, {"5404", "1403"}, {"6405", "2403"},
        {"7101", "3101"}, {"1102", "3102"}, {"7404", "3403"}, {"6108", "2108"}, {"5933", "1933"},
    };
    for (const auto& [issuer, entry] : cases) EXPECT_EQ(importer::entryCfop(issuer), entry) << issuer;
}

TEST_F(ItemLinesTest, LinesInDocumentOrderWithTheirProductColumns)
{
    Nfe nfe;
    nfe.dets = {det(1, prod("A1", "5102", "100.00", "<vFrete>1.50</vFrete><vDesc>2.25</vDesc>", "unid"), icms00()),
                det(2, prod("A1", "6404", "30.00", "<vSeg>0.10</vSeg><vOutro>0.20</vOutro>"), icms00()),
                det(3, prod("B3", "7101", "5.00"), "")};
    ASSERT_EQ(load(nfe), "");
    ASSERT_EQ(itemCount(), 3);
    store::Table& a = item(1);
    EXPECT_EQ(a.asString("CNPJ"), kIssuerCnpj);
    EXPECT_EQ(a.asString("CODPXML"), "A1");
    EXPECT_EQ(a.asString("DESC_ITEM"), "PRODUTO A1");
    EXPECT_EQ(a.asString("NCM"), "73181500");
    EXPECT_EQ(a.asString("CODBAR"), "7891234567895");
    EXPECT_EQ(a.asString("CODBART"), "7891234567896");
    EXPECT_EQ(a.asString("UN"), "UN");
    // QTDE and VRUNIT come from prod's qCom 2 and vUnCom 50.
    EXPECT_DOUBLE_EQ(a.asFloat("QTDE"), 2);
    EXPECT_DOUBLE_EQ(a.asFloat("VRUNIT"), 50);
    EXPECT_DOUBLE_EQ(a.asFloat("VRTOTAL"), 100);
    EXPECT_DOUBLE_EQ(a.asFloat("VRFRETE"), 1.5);
    EXPECT_DOUBLE_EQ(a.asFloat("VRDESC"), 2.25);
    // Value tags absent from prod leave their columns blank rather than 0.
    EXPECT_TRUE(a.isBlank("VRSEGURO"));
    EXPECT_TRUE(a.isBlank("VROUTRAS"));
    EXPECT_EQ(a.asInteger("CFOP"), 1102);
    EXPECT_EQ(a.asString("APROV_ST"), "N");   // the demo company's lap_st and lap_ipi
    EXPECT_EQ(a.asString("LAP_IPI"), "S");
    EXPECT_EQ(a.asString("CODITEM"), "");
    store::Table& b = item(2);
    EXPECT_EQ(b.asString("CODPXML"), "A1");
    EXPECT_EQ(b.asInteger("CFOP"), 2403);
    EXPECT_DOUBLE_EQ(b.asFloat("VRSEGURO"), 0.1);
    EXPECT_DOUBLE_EQ(b.asFloat("VROUTRAS"), 0.2);
    EXPECT_TRUE(b.isBlank("VRFRETE"));
    store::Table& c = item(3);
    EXPECT_EQ(c.asInteger("CFOP"), 3101);
    EXPECT_TRUE(c.isBlank("CST"));           // no ICMS group at all
    // With no ICMS group, both CST and APROV_ICMS stay empty.
    EXPECT_EQ(c.asString("APROV_ICMS"), "");
}

TEST_F(ItemLinesTest, EmptyQuantityAndPriceLeaveTheirColumnsEmpty)
{
    Nfe nfe;
    std::string p = prod("A1", "5102", "100.00");
    // 19 and 30 are the lengths of the replaced elements. An empty qCom and a self-closing vUnCom
    // each leave their column blank.
    p.replace(p.find("<qCom>2.0000</qCom>"), 19, "<qCom></qCom>");
    p.replace(p.find("<vUnCom>50.0000000000</vUnCom>"), 30, "<vUnCom/>");
    nfe.dets = {det(1, p, icms00())};
    ASSERT_EQ(load(nfe), "");
    EXPECT_TRUE(item(1).isBlank("QTDE"));
    EXPECT_TRUE(item(1).isBlank("VRUNIT"));
}

// One expected value per checked column. cst is a string so that "" can mean a blank CST.
struct IcmsCase {
    const char* name;
    std::string group;
    std::string vProd;
    const char* cst;      // "" when the column stays empty
    const char* csosn;
    const char* aprov;
    double base, aliq, valor, basered, vrSt, aliqSt, bcSt, redBcSt, mva;
};

TEST_F(ItemLinesTest, IcmsGroupsAndSimplesNacional)
{
    const std::string st = "<modBCST>4</modBCST><pMVAST>40.00</pMVAST><pRedBCST>10.00</pRedBCST><vBCST>126.00</vBCST>"
                           "<pICMSST>18.00</pICMSST><vICMSST>4.68</vICMSST>";
    // Reductions are stored as 1 - p/100: pRedBC 33.33 gives BASERED 0.6667, and a pRedBC or
    // pRedBCST of 10 gives 0.9. In the second ICMS10 case, vBCST equals vProd (100), so VRICMSST,
    // ALIQICMSST and MVA are 0 while VBCST keeps 100. APROV_ICMS is "S" only for CST 00, 10, 20
    // and 70.
    const IcmsCase cases[] = {
        {"00", icms00(), "100.00", "0", "", "S", 100, 18, 18, 0, 0, 0, 0, 0, 0},
        {"10", icms("ICMS10", "<orig>1</orig><CST>10</CST><modBC>3</modBC><vBC>100.00</vBC><pICMS>18.00</pICMS><vICMS>18.00</vICMS>" + st),
         "100.00", "10", "", "S", 100, 18, 18, 0, 4.68, 18, 126, 0.9, 40},
        {"10 with vBCST equal to vProd", icms("ICMS10", "<orig>0</orig><CST>10</CST><vBC>100.00</vBC><pICMS>18.00</pICMS>"
                                              "<vICMS>18.00</vICMS><pMVAST>40.00</pMVAST><vBCST>100.00</vBCST>"),
         "100.00", "10", "", "S", 100, 18, 18, 0, 0, 0, 100, 0, 0},
        {"20", icms("ICMS20", "<orig>0</orig><CST>20</CST><modBC>3</modBC><pRedBC>33.33</pRedBC><vBC>66.67</vBC>"
                              "<pICMS>12.00</pICMS><vICMS>8.00</vICMS>"),
         "100.00", "20", "", "S", 66.67, 12, 8, 0.6667, 0, 0, 0, 0, 0},
        {"40", icms("ICMS40", "<orig>0</orig><CST>40</CST>"), "100.00", "40", "", "N", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"51", icms("ICMS51", "<orig>0</orig><CST>51</CST><vBC>100.00</vBC><pICMS>18.00</pICMS><vICMS>18.00</vICMS>"),
         "100.00", "51", "", "N", 100, 18, 18, 0, 0, 0, 0, 0, 0},
        {"60", icms("ICMS60", "<orig>0</orig><CST>60</CST><vBCST>80.00</vBCST><vICMSST>3.00</vICMSST>"),
         "100.00", "60", "", "N", 0, 0, 0, 0, 3, 0, 0, 0, 0},
        {"70", icms("ICMS70", "<orig>0</orig><CST>70</CST><pRedBC>10.00</pRedBC><vBC>90.00</vBC><pICMS>18.00</pICMS>"
                              "<vICMS>16.20</vICMS>" + st),
         "100.00", "70", "", "S", 90, 18, 16.2, 0.9, 4.68, 18, 126, 0.9, 40},
        {"90", icms("ICMS90", "<orig>2</orig><CST>90</CST><vBC>10.00</vBC><pICMS>7.00</pICMS><vICMS>0.70</vICMS>"),
         "100.00", "90", "", "N", 10, 7, 0.7, 0, 0, 0, 0, 0, 0},
        {"SN101", icms("ICMSSN101", "<orig>0</orig><CSOSN>101</CSOSN><pCredSN>2.56</pCredSN><vCredICMSSN>2.56</vCredICMSSN>"),
         "100.00", "0", "101", "N", 0, 2.56, 2.56, 0, 0, 0, 0, 0, 0},
        {"SN102 with 400", icms("ICMSSN102", "<orig>0</orig><CSOSN>400</CSOSN>"), "100.00", "41", "400", "N", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"SN500", icms("ICMSSN500", "<orig>0</orig><CSOSN>500</CSOSN><vBCST>50.00</vBCST>"), "100.00", "60", "500", "N",
         0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"SN202", icms("ICMSSN202", "<orig>0</orig><CSOSN>202</CSOSN><pMVAST>30.00</pMVAST><vBCST>130.00</vBCST>"
                                    "<pICMSST>18.00</pICMSST><vICMSST>5.40</vICMSST>"),
         "100.00", "10", "202", "N", 0, 0, 0, 0, 5.4, 18, 130, 0, 30},
    };
    for (const IcmsCase& c : cases) {
        SCOPED_TRACE(c.name);
        store::Table& r = loadLine(c.group, {}, c.vProd);
        // CST is stored as a number, so "10" is compared as 10.
        if (*c.cst) EXPECT_EQ(r.asInteger("CST"), std::stoi(c.cst));
        else EXPECT_TRUE(r.isBlank("CST"));
        // Simples Nacional CSOSN 101 maps to CST 0, 400 to 41, 500 to 60 and 202 to 10. For 101,
        // ALIQICMS and VRICMS take pCredSN and vCredICMSSN. For 500, vBCST 50 is not kept. For
        // 202, the ST values are kept.
        EXPECT_EQ(r.asString("CSSON"), c.csosn);
        EXPECT_EQ(r.asString("APROV_ICMS"), c.aprov);
        EXPECT_DOUBLE_EQ(r.asFloat("BASEICMS"), c.base);
        EXPECT_DOUBLE_EQ(r.asFloat("ALIQICMS"), c.aliq);
        EXPECT_DOUBLE_EQ(r.asFloat("VRICMS"), c.valor);
        EXPECT_DOUBLE_EQ(r.asFloat("BASERED"), c.basered);
        EXPECT_DOUBLE_EQ(r.asFloat("VRICMSST"), c.vrSt);
        EXPECT_DOUBLE_EQ(r.asFloat("ALIQICMSST"), c.aliqSt);
        EXPECT_DOUBLE_EQ(r.asFloat("VBCST"), c.bcSt);
        EXPECT_DOUBLE_EQ(r.asFloat("PREDBCST"), c.redBcSt);
        EXPECT_DOUBLE_EQ(r.asFloat("MVA"), c.mva);
        // The base never exceeds vProd here, so ICMSSIPI is "N" in every case.
        EXPECT_EQ(r.asString("ICMSSIPI"), "N");
    }
}

TEST_F(ItemLinesTest, SimplesNacionalCreditGoesToIcmsimpNotToTheIcmsTotal)
{
    Nfe nfe;
    nfe.dets = {det(1, prod("A1", "5102", "100.00"), icms00()),
                det(2, prod("B2", "5102", "100.00"),
                    icms("ICMSSN101", "<orig>0</orig><CSOSN>101</CSOSN><pCredSN>2.56</pCredSN><vCredICMSSN>2.56</vCredICMSSN>")),
                det(3, prod("C3", "5102", "50.00"),
                    icms("ICMSSN101", "<orig>0</orig><CSOSN>101</CSOSN><pCredSN>2.00</pCredSN><vCredICMSSN>1.00</vCredICMSSN>")),
                det(4, prod("D4", "5102", "10.00"), icms("ICMSSN102", "<orig>0</orig><CSOSN>300</CSOSN>"))};
    ASSERT_EQ(load(nfe), "");
    // ICMSIMP sums the vCredICMSSN credits, 2.56 + 1.00 = 3.56. VRICMS and BCICMS come only from
    // the ICMS00 line: 18 and 100.
    EXPECT_DOUBLE_EQ(header().asFloat("ICMSIMP"), 3.56);
    EXPECT_DOUBLE_EQ(header().asFloat("VRICMS"), 18);
    EXPECT_DOUBLE_EQ(header().asFloat("BCICMS"), 100);
    // CSOSN 300 after lines with a CST: no CST of its own.
    EXPECT_TRUE(item(4).isBlank("CST"));
    EXPECT_EQ(item(4).asString("CSSON"), "300");

    // Without Simples Nacional lines ICMSIMP stays 0.
    ASSERT_EQ(load(Nfe{}), "");
    EXPECT_DOUBLE_EQ(header().asFloat("ICMSIMP"), 0);
}

TEST_F(ItemLinesTest, IcmsBaseAboveTheProductValue)
{
    const std::string g = icms("ICMS00", "<orig>0</orig><CST>00</CST><vBC>110.00</vBC><pICMS>18.00</pICMS><vICMS>19.80</vICMS>");
    // vBC 110 exceeds the 100.00 product value, which sets ICMSSIPI to "S".
    EXPECT_EQ(loadLine(g).asString("ICMSSIPI"), "S");
}

TEST_F(ItemLinesTest, PisAndCofinsGroups)
{
    struct Case {
        const char* name;
        std::string imposto;
        const char* cstPis;
        const char* cstCofins;
        double bcPis, pPis, vPis, bcCofins, pCofins, vCofins, vAliqCofins, qBcCofins;
    };
    // In the Outr case, COFINS is quantity-based: VCOFINS 2.50 = qBCProd 5 x vAliqProd 0.50, with
    // VBCCOFINS and PCOFINS left 0. In the last case, PIS has no CST and takes COFINS' "07" while
    // keeping its own vBC 1.
    const Case cases[] = {
        {"Aliq", "<PIS><PISAliq><CST>01</CST><vBC>100.00</vBC><pPIS>1.65</pPIS><vPIS>1.65</vPIS></PISAliq></PIS>"
                 "<COFINS><COFINSAliq><CST>01</CST><vBC>100.00</vBC><pCOFINS>7.60</pCOFINS><vCOFINS>7.60</vCOFINS></COFINSAliq></COFINS>",
         "01", "01", 100, 1.65, 1.65, 100, 7.6, 7.6, 0, 0},
        {"NT", "<PIS><PISNT><CST>06</CST></PISNT></PIS><COFINS><COFINSNT><CST>06</CST></COFINSNT></COFINS>",
         "06", "06", 0, 0, 0, 0, 0, 0, 0, 0},
        {"Outr", "<PIS><PISOutr><CST>99</CST><vBC>10.00</vBC><pPIS>1.00</pPIS><vPIS>0.10</vPIS></PISOutr></PIS>"
                 "<COFINS><COFINSOutr><CST>98</CST><qBCProd>5.00</qBCProd><vAliqProd>0.50</vAliqProd><vCOFINS>2.50</vCOFINS></COFINSOutr></COFINS>",
         "99", "98", 10, 1, 0.1, 0, 0, 2.5, 0.5, 5},
        {"PIS without CST takes COFINS'", "<PIS><PISOutr><vBC>1.00</vBC></PISOutr></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS>",
         "07", "07", 1, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ICMS00 group is prepended so each line also carries ICMS.
        store::Table& r = loadLine(icms00() + c.imposto);
        EXPECT_EQ(r.asString("CSTPIS"), c.cstPis);
        EXPECT_EQ(r.asString("CSTCOFINS"), c.cstCofins);
        EXPECT_DOUBLE_EQ(r.asFloat("VBCPIS"), c.bcPis);
        EXPECT_DOUBLE_EQ(r.asFloat("PPIS"), c.pPis);
        EXPECT_DOUBLE_EQ(r.asFloat("VPIS"), c.vPis);
        EXPECT_DOUBLE_EQ(r.asFloat("VBCCOFINS"), c.bcCofins);
        EXPECT_DOUBLE_EQ(r.asFloat("PCOFINS"), c.pCofins);
        EXPECT_DOUBLE_EQ(r.asFloat("VCOFINS"), c.vCofins);
        EXPECT_DOUBLE_EQ(r.asFloat("VALIQPROC"), c.vAliqCofins);
        EXPECT_DOUBLE_EQ(r.asFloat("QBCPROC"), c.qBcCofins);
    }
    // Company type 5 does not read them.
    setDadosSis("TP_EMPRESA", "5");
    // cases[1] is the NT pair, whose "06" CSTs would be read under type 4.
    store::Table& r = loadLine(icms00() + cases[1].imposto);
    EXPECT_EQ(r.asString("CSTPIS"), "");
    EXPECT_EQ(r.asString("CSTCOFINS"), "");
}

TEST_F(ItemLinesTest, IpiGroups)
{
    struct Case {
        const char* name;
        std::string ipi;
        int cst;
        double bc, aliq, valor;
    };
    const Case cases[] = {
        {"Trib", "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>10.00</pIPI><vIPI>10.00</vIPI></IPITrib></IPI>",
         50, 100, 10, 10},
        {"NT", "<IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI>", 53, 0, 0, 0},
        {"none", "", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store::Table& r = loadLine(icms00() + c.ipi);
        // CSTIPI is filled even with no IPI group; it reads 0.
        EXPECT_FALSE(r.isBlank("CSTIPI"));
        EXPECT_EQ(r.asInteger("CSTIPI"), c.cst);
        EXPECT_DOUBLE_EQ(r.asFloat("BCIPI"), c.bc);
        EXPECT_DOUBLE_EQ(r.asFloat("ALIQIPI"), c.aliq);
        EXPECT_DOUBLE_EQ(r.asFloat("VALORIPI"), c.valor);
    }
}

TEST_F(ItemLinesTest, IssqnIsNotCarriedToTheNextLine)
{
    Nfe nfe;
    nfe.dets = {det(1, prod("S1", "5933", "500.00"),
                    "<ISSQN><vBC>500.00</vBC><vAliq>5.00</vAliq><vISSQN>25.00</vISSQN><cMunFG>3509502</cMunFG>"
                    "<cListServ>1401</cListServ><cSitTrib>N</cSitTrib></ISSQN>"),
                det(2, prod("A1", "5102", "100.00"), icms00())};
    ASSERT_EQ(load(nfe), "");
    store::Table& s = item(1);
    EXPECT_DOUBLE_EQ(s.asFloat("BCISSQN"), 500);
    EXPECT_DOUBLE_EQ(s.asFloat("ALIISSQN"), 5);
    EXPECT_DOUBLE_EQ(s.asFloat("VISSQN"), 25);
    EXPECT_EQ(s.asString("MUNISSQN"), "3509502");
    EXPECT_EQ(s.asString("LSISSQN"), "1401");
    EXPECT_EQ(s.asString("CSTISSQN"), "N");
    // "5933" converted by first digit gives 1933.
    EXPECT_EQ(s.asInteger("CFOP"), 1933);
    store::Table& a = item(2);
    EXPECT_DOUBLE_EQ(a.asFloat("BCISSQN"), 0);
    EXPECT_DOUBLE_EQ(a.asFloat("VISSQN"), 0);
    EXPECT_EQ(a.asString("MUNISSQN"), "");
    EXPECT_EQ(a.asString("CSTISSQN"), "");
}

TEST_F(ItemLinesTest, AssociationsThroughSifprodAndTheSameCodeRule)
{
    // Rows are (supplier CNPJ, supplier code, CODITEM, CFOP). B2's CFOP is empty, and C3's row
    // belongs to another CNPJ.
    addAssociation(kIssuerCnpj, "A1", "     7", "1556");
    addAssociation(kIssuerCnpj, "B2", "     8", "");
    addAssociation(kIssuerCnpj, "7891234567895", "     9", "1102");
    addAssociation("99999999000191", "C3", "    10", "1102");
    {
        auto it = company->openTable(importer::CompanyTable::Item);
        it->append();
        it->setString("CODITEM", "7891234567895");
        it->setString("DESCRICAO", "ITEM COM O CÓDIGO DE BARRAS");
        it->post();
    }
    Nfe nfe;
    nfe.dets = {det(1, prod("A1", "5102", "10.00"), icms00()), det(2, prod("B2", "5102", "10.00"), icms00()),
                det(3, prod("C3", "5102", "10.00"), icms00()), det(4, prod("a1", "5102", "10.00"), icms00()),
                det(5, prod("7891234567895", "5102", "10.00"), icms00())};
    ASSERT_EQ(load(nfe), "");
    EXPECT_EQ(item(1).asString("CODITEM"), "     7");
    EXPECT_EQ(item(1).asInteger("CFOP"), 1556);   // the association's CFOP
    EXPECT_EQ(item(2).asString("CODITEM"), "     8");
    EXPECT_EQ(item(2).asInteger("CFOP"), 1102);   // an empty one keeps the converted CFOP
    EXPECT_EQ(item(3).asString("CODITEM"), "");   // another supplier's association
    EXPECT_EQ(item(4).asString("CODITEM"), "");   // codes compare with their case
    EXPECT_EQ(item(5).asString("CODITEM"), "     9");   // item-code width 6: the same-code rule is off

    setDadosSis("TAM_ITEM", "14");
    ASSERT_EQ(load(nfe), "");
    EXPECT_EQ(item(5).asString("CODITEM"), "7891234567895");   // wins over SIFPROD
    EXPECT_EQ(item(5).asInteger("CFOP"), 1102);
}

TEST_F(ItemLinesTest, CompanyRatesForTypesOneToThree)
{
    // Type 1 with ALE_PIS and ALE_COFINS: the company rates replace the document's rates, and the
    // base is each line's product value.
    setDadosSis("TP_EMPRESA", "1");
    setDadosSis("ALE_PIS", "1.65");
    setDadosSis("ALE_COFINS", "7.6");
    Nfe nfe;
    const std::string pisCofins = "<PIS><PISNT><CST>06</CST></PISNT></PIS><COFINS><COFINSAliq><CST>01</CST><vBC>1.00</vBC>"
                                  "<pCOFINS>3.00</pCOFINS><vCOFINS>0.03</vCOFINS></COFINSAliq></COFINS>";
    nfe.dets = {det(1, prod("A1", "5102", "100.00"), icms00() + pisCofins), det(2, prod("B2", "5102", "33.33"), icms00())};
    ASSERT_EQ(load(nfe), "");
    const std::pair<double, const char*> lines[] = {{100, "06"}, {33.33, ""}};
    for (int i = 0; i < 2; ++i) {
        store::Table& r = item(i + 1);
        EXPECT_DOUBLE_EQ(r.asFloat("PPIS"), 1.65);
        EXPECT_DOUBLE_EQ(r.asFloat("PCOFINS"), 7.6);
        EXPECT_DOUBLE_EQ(r.asFloat("VBCPIS"), lines[i].first);
        EXPECT_DOUBLE_EQ(r.asFloat("VBCCOFINS"), lines[i].first);
        // NEAR allows for rounding to cents: 33.33 x 7.6 / 100 = 2.53308, stored as 2.53 (checked
        // below); 100 x 1.65 / 100 = 1.65.
        EXPECT_NEAR(r.asFloat("VPIS"), lines[i].first * 1.65 / 100, 0.005);
        EXPECT_NEAR(r.asFloat("VCOFINS"), lines[i].first * 7.6 / 100, 0.005);
        EXPECT_EQ(r.asString("CSTPIS"), lines[i].second);   // CSTs as the document gave them
    }
    EXPECT_DOUBLE_EQ(item(1).asFloat("VPIS"), 1.65);
    EXPECT_DOUBLE_EQ(item(2).asFloat("VCOFINS"), 2.53);

    // A company type that is not a whole number fails at the end, after the rows are written.
    setDadosSis("TP_EMPRESA", "X");
    // load returns the error text instead of "". The two rows remain written, and completed()
    // reports false.
    const std::string error = load(nfe);
    EXPECT_NE(error.find("tipo de empresa"), std::string::npos) << error;
    EXPECT_EQ(itemCount(), 2);
    EXPECT_FALSE(loader->completed());
}

TEST_F(ItemLinesTest, MovementTypeNoticeWhenTheWindowFoundNone)
{
    ASSERT_EQ(load(Nfe{}), "");
    // The notice appears when host.movement is still empty after the load.
    EXPECT_EQ(dialogs_.last()->text(),
              "Tipo de Movimento não preenchido devido não achar movimento correspondente, favor preenche-lo");
    dialogs_.clear();
    // With a movement already set, no dialog is shown and the items view is reported as shown.
    host.movement = "0001";
    ASSERT_EQ(load(Nfe{}), "");
    EXPECT_TRUE(dialogs_.shown().empty());
    EXPECT_TRUE(host.itemsShown);
}

TEST_F(ItemLinesTest, CreditSettingsAreTheCompanysConfigurationOnceItIsRead)
{
    // Without the company's configuration the loader reads DADOSSIS itself ...
    setDadosSis("lap_st", "S");
    // Without the configuration, lap_st is read from DADOSSIS at load time, so "S" reaches
    // APROV_ST.
    ASSERT_EQ(load(Nfe{}), "");
    EXPECT_EQ(item(1).asString("APROV_ST"), "S");
    // ... with it, the values the program read at its start (vgbAprovST) win over a later change.
    erp->readConfiguration();
    setDadosSis("lap_st", "N");
    ASSERT_EQ(load(Nfe{}), "");
    EXPECT_EQ(item(1).asString("APROV_ST"), "S");
    // LAP_IPI mirrors the configuration's aprovIPI.
    EXPECT_EQ(item(1).asString("LAP_IPI"), erp->config.aprovIPI.toStdString());
}

} // namespace
} // namespace korvan::test
