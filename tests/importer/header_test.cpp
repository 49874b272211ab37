// The XDADOS row: number, series and dates, issuer, totals by company type, services and
// retentions, transport, volumes and additional information.
#include <gtest/gtest.h>

#include "loader_support.h"

namespace korvan::test {
namespace {

class HeaderTest : public LoaderTest {};

// The document gives number 123 and series 1. The header pads NF to nine digits ("000000123") and
// SERIE to three ("001"). The entry date copies the emission date, both in the DTENT column and in
// the host's dd/mm/yyyy fields.
TEST_F(HeaderTest, NumberSeriesAndDates)
{
    Nfe nfe;
    nfe.nNF = "123";
    nfe.serie = "1";
    nfe.dEmi = "2012-03-05";
    ASSERT_EQ(load(nfe), "");
    store::Table& h = header();
    EXPECT_EQ(h.asString("NF"), "000000123");
    EXPECT_EQ(h.asString("SERIE"), "001");
    EXPECT_EQ(h.asDate("DTEMI"), (store::Date{2012, 3, 5}));
    EXPECT_EQ(h.asDate("DTENT"), (store::Date{2012, 3, 5}));
    EXPECT_EQ(host.emissionDate, "05/03/2012");
    EXPECT_EQ(host.entry, "05/03/2012");
    // After a plain load MOVEST is "S", while CODMOV and FILIAL stay empty.
    EXPECT_EQ(h.asString("MOVEST"), "S");
    EXPECT_EQ(h.asString("CODMOV"), "");
    EXPECT_EQ(h.asString("FILIAL"), "");
}

TEST_F(HeaderTest, IssuerKeepsItsAccentedLetters)
{
    // The default Nfe is loaded unchanged, so the expected values below describe its issuer block;
    // CPFE is expected empty.
    ASSERT_EQ(load(Nfe{}), "");
    store::Table& h = header();
    const std::pair<const char*, const char*> expected[] = {
        {"CNPJE", "12345678000195"}, {"CPFE", ""},          {"NOMEE", "Ferragens São João Ltda"},
        {"FANTE", "Ferragens SJ"},   {"ENDE", "Rua das Acácias"}, {"NUME", "120"},
        {"COMPE", "Galpão 2"},       {"BAIRROE", "Centro"}, {"CODME", "3509502"},
        {"MUNE", "Campinas"},        {"UFE", "SP"},         {"CEPE", "13015002"},
        {"FONEE", "1932316677"},     {"IEE", "244123456119"},
    };
    // The column name is streamed into each failure so a mismatch shows which pair broke.
    for (const auto& [column, value] : expected) EXPECT_EQ(h.asString(column), value) << column;
    // The work tables hold Windows-1252: ã is one byte, 0xE3.
    std::string raw;
    // rawText reads the stored bytes of the column found by fieldIndex, whereas asString above
    // returns the accented text as written in the document.
    h.rawText(h.fieldIndex("NOMEE"), raw);
    EXPECT_EQ(raw, "Ferragens S\xE3o Jo\xE3o Ltda");
}

TEST_F(HeaderTest, TotalsReadByCompanyType)
{
    // Each case pairs a TP_EMPRESA value with the VII, VPIS, VCOFINS and BCICMSST totals expected
    // under it. The remaining totals are checked against the same fixed numbers for every type.
    struct Case {
        const char* tipo;
        double vii, vpis, vcofins, bcst;
    };
    // Type 1 keeps the document's vII 3, vPIS 1.65 and vCOFINS 7.60. Type 4 zeroes all three. Type
    // 5 keeps vII but zeroes PIS and COFINS. BCICMSST is 20 (vBCST) under every type.
    const Case cases[] = {{"1", 3, 1.65, 7.60, 20}, {"4", 0, 0, 0, 20}, {"5", 3, 0, 0, 20}};
    Nfe nfe;
    nfe.icmsTot = "<vBC>900.00</vBC><vICMS>162.00</vICMS><vBCST>20.00</vBCST><vST>3.60</vST><vProd>1234.5</vProd>"
                  "<vFrete>5</vFrete><vSeg>1.00</vSeg><vDesc>2.00</vDesc><vII>3.00</vII><vIPI>10.00</vIPI>"
                  "<vPIS>1.65</vPIS><vCOFINS>7.60</vCOFINS><vOutro>4.00</vOutro><vNF>1252.50</vNF>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tipo);
        // The setting is changed before each load, so each case reloads the same document under
        // the new company type.
        setDadosSis("TP_EMPRESA", c.tipo);
        ASSERT_EQ(load(nfe), "");
        store::Table& h = header();
        EXPECT_DOUBLE_EQ(h.asFloat("VII"), c.vii);
        EXPECT_DOUBLE_EQ(h.asFloat("VPIS"), c.vpis);
        EXPECT_DOUBLE_EQ(h.asFloat("VCOFINS"), c.vcofins);
        EXPECT_DOUBLE_EQ(h.asFloat("BCICMSST"), c.bcst);
        EXPECT_DOUBLE_EQ(h.asFloat("VRICMSST"), 3.6);
        EXPECT_DOUBLE_EQ(h.asFloat("VRPROD"), 1234.5);
        EXPECT_DOUBLE_EQ(h.asFloat("VRFRETE"), 5);
        EXPECT_DOUBLE_EQ(h.asFloat("VRSEGURO"), 1);
        EXPECT_DOUBLE_EQ(h.asFloat("VRDESC"), 2);
        EXPECT_DOUBLE_EQ(h.asFloat("VROUTRAS"), 4);
        EXPECT_DOUBLE_EQ(h.asFloat("VRIPI"), 10);
        // VRTOTNOTA is vNF (1252.50) as given, not a sum of the other totals.
        EXPECT_DOUBLE_EQ(h.asFloat("VRTOTNOTA"), 1252.5);
        // The ICMS totals come from the lines (one ICMS00 line: base 100, ICMS 18).
        EXPECT_DOUBLE_EQ(h.asFloat("BCICMS"), 100);
        EXPECT_DOUBLE_EQ(h.asFloat("VRICMS"), 18);
    }
}

TEST_F(HeaderTest, ServicesAndRetentionsWhenPresent)
{
    Nfe nfe;
    ASSERT_EQ(load(nfe), "");
    // With no ISSQNtot or retTrib group, each of these twelve columns reads 0.
    for (const char* c : {"VSERV", "VBCSER", "VISSSER", "VPISSER", "VCOFINSS", "VRETPIS", "VRETCOF", "VRETCSLL", "VBCIRRF",
                          "VIRRF", "VBCRETP", "VRETPREV"})
        EXPECT_DOUBLE_EQ(header().asFloat(c), 0) << c;

    // The vPIS and vCOFINS inside ISSQNtot go to VPISSER and VCOFINSS. They are kept apart from
    // the goods totals VPIS and VCOFINS that come from ICMSTot.
    nfe.totalExtra = "<ISSQNtot><vServ>500.00</vServ><vBC>500.00</vBC><vISS>25.00</vISS><vPIS>3.25</vPIS>"
                     "<vCOFINS>15.00</vCOFINS></ISSQNtot><retTrib><vRetPIS>6.50</vRetPIS><vRetCOFINS>30.00</vRetCOFINS>"
                     "<vRetCSLL>10.00</vRetCSLL><vBCIRRF>500.00</vBCIRRF><vIRRF>7.50</vIRRF><vBCRetPrev>500.00</vBCRetPrev>"
                     "<vRetPrev>55.00</vRetPrev></retTrib>";
    ASSERT_EQ(load(nfe), "");
    const std::pair<const char*, double> expected[] = {
        {"VSERV", 500},   {"VBCSER", 500}, {"VISSSER", 25},   {"VPISSER", 3.25}, {"VCOFINSS", 15}, {"VRETPIS", 6.5},
        {"VRETCOF", 30},  {"VRETCSLL", 10}, {"VBCIRRF", 500}, {"VIRRF", 7.5},    {"VBCRETP", 500}, {"VRETPREV", 55},
    };
    for (const auto& [column, value] : expected) EXPECT_DOUBLE_EQ(header().asFloat(column), value) << column;
}

TEST_F(HeaderTest, FreightModeTable)
{
    // modFrete maps 0 to "1", 1 to "2", 2 to "0", and 9 to "9". An empty transp also gives "9".
    // Values 3 and 4 map like 0 and 1.
    const std::pair<std::string, const char*> cases[] = {
        {"<modFrete>0</modFrete>", "1"}, {"<modFrete>1</modFrete>", "2"}, {"<modFrete>2</modFrete>", "0"},
        {"<modFrete>9</modFrete>", "9"}, {"", "9"},
        // Layout 4.00: own transport of the sender, of the receiver.
        {"<modFrete>3</modFrete>", "1"}, {"<modFrete>4</modFrete>", "2"}};
    for (const auto& [transp, tfrete] : cases) {
        // A fresh Nfe per case, so only this case's transp text is loaded.
        Nfe nfe;
        nfe.transp = transp;
        ASSERT_EQ(load(nfe), "") << transp;
        EXPECT_EQ(header().asString("TFRETE"), tfrete) << transp;
    }
}

TEST_F(HeaderTest, CarrierVehicleAndVolumes)
{
    Nfe nfe;
    ASSERT_EQ(load(nfe), "");
    // With no carrier data TPLACA holds "-", TPESOLIQ holds "0" and TQTDE is 0.
    EXPECT_EQ(header().asString("TPLACA"), "-");
    EXPECT_EQ(header().asString("TPESOLIQ"), "0");
    EXPECT_DOUBLE_EQ(header().asFloat("TQTDE"), 0);

    // Two vol groups are given, but TQTDE is expected as 3, the first group's qVol, not 3 + 9.
    nfe.transp = "<modFrete>1</modFrete><transporta><CNPJ>99888777000100</CNPJ><xNome>Transportes Ágil</xNome>"
                 "<IE>123</IE><xEnder>Rod. Anhanguera km 90</xEnder><xMun>Sumaré</xMun><UF>SP</UF></transporta>"
                 "<veicTransp><placa>ABC1234</placa><UF>MG</UF><RNTC>RNTC77</RNTC></veicTransp>"
                 "<vol><qVol>3</qVol><esp>CAIXA</esp><marca>ACME</marca><nVol>1-3</nVol><pesoL>12.500</pesoL>"
                 "<pesoB>13.000</pesoB></vol><vol><qVol>9</qVol></vol>";
    // The 600-character infCpl is expected back as its first 500 characters in INFCOMP.
    nfe.infAdic = "<infAdFisco>Fisco</infAdFisco><infCpl>" + std::string(600, 'c') + "</infCpl>";
    ASSERT_EQ(load(nfe), "");
    store::Table& h = header();
    const std::pair<const char*, std::string> expected[] = {
        {"TNOME", "Transportes Ágil"}, {"TCNPJ", "99888777000100"}, {"TCPF", ""}, {"TEND", "Rod. Anhanguera km 90"},
        {"TCIDADE", "Sumaré"},         {"TUF", "SP"},               {"TIE", "123"}, {"TPLACA", "ABC-1234"},
        {"TUFVEI", "MG"},              {"TCODANTT", "RNTC77"},      {"TESPECIE", "CAIXA"}, {"TMARCA", "ACME"},
        {"TNUM", "1-3"},               {"TPESOLIQ", "12,5"},        {"TPESBRUTO", "13"}, {"INFADFIS", "Fisco"},
        {"INFCOMP", std::string(500, 'c')},
    };
    for (const auto& [column, value] : expected) EXPECT_EQ(h.asString(column), value) << column;
    EXPECT_DOUBLE_EQ(h.asFloat("TQTDE"), 3);

    // A carrier with CPF: its CNPJ is not read.
    nfe.transp = "<modFrete>1</modFrete><transporta><CNPJ>99888777000166</CNPJ><CPF>12345678909</CPF></transporta>";
    ASSERT_EQ(load(nfe), "");
    EXPECT_EQ(header().asString("TCPF"), "12345678909");
    EXPECT_EQ(header().asString("TCNPJ"), "");
}

} // namespace
} // namespace korvan::test
