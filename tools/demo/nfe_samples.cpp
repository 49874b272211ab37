/*
 * Generates the sample NF-e documents the demo uses, as signed XML in layout 2.00 or 4.00. Factory
 * functions fill a small model (Party, Item, Invoice) with fixed supplier data. nfeElement walks
 * an Invoice through XmlWriter and calls item for each line; item computes that line's ICMS, IPI,
 * ISSQN, PIS and COFINS and adds them into a shared Totals, from which the total, billing and
 * payment groups are written afterwards. Each finished element is signed with a key made once per
 * issuer in this run. sampleInvoices returns five samples in a fixed order: processed builds the
 * nfeProc wrappers with their authorisation protocol, while the NFe and enviNFe samples are
 * assembled inline.
 */
#include "tools/demo/nfe_samples.h"

#include "company/nfe.h"
#include "company/xml_signature.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <cstdio>
#include <stdexcept>

namespace korvan::demo {

namespace {

// ---- numbers and identifiers -------------------------------------------------------------------

double round2(double v) { return std::round(v * 100.0 + (v >= 0 ? 1e-7 : -1e-7)) / 100.0; }

using company::nfe::cnpjWithCheckDigits;
using Xml = company::nfe::XmlWriter;

// Thin wrappers so amounts default to two decimals; unit prices pass 4 and volume weights pass 3.
std::string dec(double v, int decimals = 2) { return company::nfe::decimal(v, decimals); }
std::string qty(double v) { return company::nfe::quantity(v); }

// Zero-pads v on the left up to width, and longer numbers are left as they are: digitsPadded(1873,
// 9) is 000001873 and digitsPadded(1234, 3) is 1234.
std::string digitsPadded(long long v, int width)
{
    std::string s = std::to_string(v);
    return std::string(size_t(std::max(0, width - int(s.size()))), '0') + s;
}

// ---- the invoice model -------------------------------------------------------------------------

struct Party {
    std::string cnpj, cpf, xNome, xFant, xLgr, nro, xCpl, xBairro, cMun, xMun, uf, cep, fone, ie;
    int crt = 3;   // 1 Simples Nacional, 3 regime normal
};

enum class Icms { None, I00, I10, I20, I60, SN101, SN102, SN500 };
enum class Ipi { None, Trib, NT };
enum class PisCofins { Aliq, NT, Outr };

// One invoice line. The enums pick which tax groups item writes, and only the rates those groups
// read matter, so a service line's ICMS and IPI fields are ignored.
struct Item {
    std::string cProd, cEAN, xProd, ncm, cfop, uCom;
    double qCom = 0, vUnCom = 0;
    double vFrete = 0, vDesc = 0;
    // ICMS
    Icms icms = Icms::None;
    double pICMS = 0, pRedBC = 0, pMVAST = 0, pICMSST = 0, pCredSN = 0;
    // IPI
    Ipi ipi = Ipi::None;
    std::string cstIpi;
    double pIPI = 0;
    // PIS and COFINS
    PisCofins pc = PisCofins::Aliq;
    std::string cstPis = "01";
    double pPIS = 1.65, pCOFINS = 7.60;
    // ISSQN (a service line instead of ICMS and IPI)
    bool service = false;
    double vAliqIss = 0;
    std::string cMunFG, cListServ;
    std::string infAdProd;

    // The line value rounded to cents, so 24 x 6.35 gives 152.40; every tax base of the line
    // starts from it.
    double vProd() const { return round2(qCom * vUnCom); }
};

struct Volume {
    int qVol = 0;
    std::string esp, marca, nVol;
    double pesoL = 0, pesoB = 0;
};

struct Invoice {
    int cUF = 35;
    std::string natOp = "VENDA DE MERCADORIA";
    int serie = 1;
    long long nNF = 0;
    long long cNF = 0;
    std::string dEmi, dSaiEnt;    // yyyy-mm-dd
    std::string cMunFG;
    Party emit, dest;
    std::vector<Item> items;
    std::string modFrete = "0";
    Party carrier;                // empty xNome: no transporta group
    std::string placa, placaUF, rntc;
    std::vector<Volume> volumes;
    std::vector<std::string> vencimentos;   // due dates of the instalments (the total split evenly)
    bool retencoes = false;       // withholdings on the service
    std::string infAdFisco, infCpl;
    std::string nProt, dhRecbto;  // authorisation (nfeProc)
    // Layout "2.00", or "4.00": dates with time and UTC offset, the buyer's and presence flags, the
    // ICMS relief and FCP totals, "SEM GTIN" for a product without bar code, the payment group
    // and the technical contact.
    std::string versao = "2.00";
    bool v4() const { return versao == "4.00"; }

    // Concatenates the state code, the year and month of issue, the CNPJ, model 55, the series
    // padded to 3, the number padded to 9, emission type 1 and cNF padded to 8, then appends the
    // check digit. dEmi 2012-03-05 gives 1203, and nNF 1873 becomes 000001873; with a 14-digit
    // CNPJ the result has 44 digits.
    std::string key() const
    {
        const std::string aamm = dEmi.substr(2, 2) + dEmi.substr(5, 2);
        std::string k = std::to_string(cUF) + aamm + emit.cnpj + "55" + digitsPadded(serie, 3) +
                        digitsPadded(nNF, 9) + "1" + digitsPadded(cNF, 8);
        return k + std::to_string(accessKeyCheckDigit(k));
    }
};

// Running sums that item and pisCofins add into. The goods fields feed ICMSTot, the service fields
// feed ISSQNtot, and credSN feeds the Simples Nacional note; vSeg, vII and vOutro are only read,
// so they stay 0.
struct Totals {
    double vBC = 0, vICMS = 0, vBCST = 0, vST = 0, vProd = 0, vFrete = 0, vSeg = 0, vDesc = 0, vII = 0,
           vIPI = 0, vPIS = 0, vCOFINS = 0, vOutro = 0, vNF = 0;
    double vServ = 0, vBCIss = 0, vISS = 0, vPISServ = 0, vCOFINSServ = 0;
    double credSN = 0;
};

// Writes an address group under the given tag. The country is written as Brazil, and the
// complement and phone are optional.
void address(Xml& x, const char* tag, const Party& p)
{
    x.open(tag);
    x.leaf("xLgr", p.xLgr).leaf("nro", p.nro).opt("xCpl", p.xCpl).leaf("xBairro", p.xBairro);
    x.leaf("cMun", p.cMun).leaf("xMun", p.xMun).leaf("UF", p.uf).leaf("CEP", p.cep);
    x.leaf("cPais", "1058").leaf("xPais", "BRASIL").opt("fone", p.fone);
    x.close(tag);
}

// Both amounts are computed from the rates whatever the mode, but only Aliq writes them and adds
// them to the totals; NT writes just the CST, and Outr writes zeros. When service is set, the sums
// go to the ISSQN totals instead of ICMSTot. With base 350 and the default 1.65 and 7.60 percent,
// PIS is 5.78 and COFINS is 26.60.
void pisCofins(Xml& x, const Item& it, double base, Totals& t, bool service)
{
    const double vPIS = round2(base * it.pPIS / 100.0);
    const double vCOFINS = round2(base * it.pCOFINS / 100.0);
    auto group = [&](const char* tax, const char* pName, double rate, double value) {
        x.open(tax);
        const std::string t = tax;
        switch (it.pc) {
        case PisCofins::Aliq:
            // Tag names are built from the tax, so the PIS call writes PISAliq with vPIS and the
            // COFINS call writes COFINSAliq with vCOFINS.
            x.open(t + "Aliq").leaf("CST", it.cstPis).leaf("vBC", dec(base)).leaf(pName, dec(rate)).leaf("v" + t, dec(value)).close(t + "Aliq");
            break;
        case PisCofins::NT:
            x.open(t + "NT").leaf("CST", it.cstPis).close(t + "NT");
            break;
        case PisCofins::Outr:
            x.open(t + "Outr").leaf("CST", it.cstPis).leaf("vBC", dec(0)).leaf(pName, dec(0)).leaf("v" + t, dec(0)).close(t + "Outr");
            break;
        }
        x.close(tax);
    };
    const bool charged = it.pc == PisCofins::Aliq;
    group("PIS", "pPIS", it.pPIS, vPIS);
    group("COFINS", "pCOFINS", it.pCOFINS, vCOFINS);
    if (!charged) return;
    if (service) {
        t.vPISServ += vPIS;
        t.vCOFINSServ += vCOFINS;
    } else {
        t.vPIS += vPIS;
        t.vCOFINS += vCOFINS;
    }
}

// Writes one det group numbered n and adds its values into t. A service line is kept out of the
// goods total (indTot 0) and counted in vServ. A goods line must have an ICMS mode and adds to
// vProd, vFrete and vDesc.
void item(Xml& x, int n, const Item& it, Totals& t, bool v4)
{
    const double vProd = it.vProd();
    x.open("det", "nItem=\"" + std::to_string(n) + "\"");
    x.open("prod");
    // In layout 4.00 a product without a bar code gets the literal SEM GTIN, while 2.00 keeps the
    // empty value; the same text also fills cEANTrib.
    const std::string ean = v4 && it.cEAN.empty() ? "SEM GTIN" : it.cEAN;
    x.leaf("cProd", it.cProd).leaf("cEAN", ean).leaf("xProd", it.xProd).leaf("NCM", it.ncm);
    x.leaf("CFOP", it.cfop).leaf("uCom", it.uCom).leaf("qCom", qty(it.qCom)).leaf("vUnCom", dec(it.vUnCom, 4));
    x.leaf("vProd", dec(vProd)).leaf("cEANTrib", ean).leaf("uTrib", it.uCom).leaf("qTrib", qty(it.qCom));
    x.leaf("vUnTrib", dec(it.vUnCom, 4));
    if (it.vFrete > 0) x.leaf("vFrete", dec(it.vFrete));
    if (it.vDesc > 0) x.leaf("vDesc", dec(it.vDesc));
    x.leaf("indTot", it.service ? "0" : "1");
    x.close("prod");

    x.open("imposto");
    if (it.service) {
        // ISS is charged on the whole line value: 350 at 5 percent is 17.50.
        const double vISS = round2(vProd * it.vAliqIss / 100.0);
        x.open("ISSQN").leaf("vBC", dec(vProd)).leaf("vAliq", dec(it.vAliqIss)).leaf("vISSQN", dec(vISS));
        x.leaf("cMunFG", it.cMunFG).leaf("cListServ", it.cListServ).leaf("cSitTrib", "N").close("ISSQN");
        t.vServ += vProd;
        t.vBCIss += vProd;
        t.vISS += vISS;
        pisCofins(x, it, vProd, t, true);
    } else {
        x.open("ICMS");
        // The ICMS base adds the line's freight and takes off its discount, while the IPI and
        // PIS/COFINS bases below use the bare line value.
        const double base = round2(vProd + it.vFrete - it.vDesc);
        switch (it.icms) {
        case Icms::I00: {
            const double v = round2(base * it.pICMS / 100.0);
            x.open("ICMS00").leaf("orig", "0").leaf("CST", "00").leaf("modBC", "3").leaf("vBC", dec(base));
            x.leaf("pICMS", dec(it.pICMS)).leaf("vICMS", dec(v)).close("ICMS00");
            t.vBC += base;
            t.vICMS += v;
            break;
        }
        case Icms::I20: {
            // Reduced base: 152.40 with 33.33 percent off is 101.61, and 18 percent of that gives
            // 18.29 ICMS.
            const double bc = round2(base * (1.0 - it.pRedBC / 100.0));
            const double v = round2(bc * it.pICMS / 100.0);
            x.open("ICMS20").leaf("orig", "0").leaf("CST", "20").leaf("modBC", "3").leaf("pRedBC", dec(it.pRedBC));
            x.leaf("vBC", dec(bc)).leaf("pICMS", dec(it.pICMS)).leaf("vICMS", dec(v)).close("ICMS20");
            t.vBC += bc;
            t.vICMS += v;
            break;
        }
        case Icms::I10: {
            const double v = round2(base * it.pICMS / 100.0);
            const double ipi = it.ipi == Ipi::Trib ? round2(vProd * it.pIPI / 100.0) : 0.0;
            // The ST base adds any taxed IPI to the base and applies the value-added margin; ST is
            // the ST rate on that base less the line's own ICMS. For 257.40 this gives ICMS 46.33,
            // an ST base of 357.79 and ST of 18.07.
            const double bcst = round2((base + ipi) * (1.0 + it.pMVAST / 100.0));
            const double st = round2(bcst * it.pICMSST / 100.0 - v);
            x.open("ICMS10").leaf("orig", "0").leaf("CST", "10").leaf("modBC", "3").leaf("vBC", dec(base));
            x.leaf("pICMS", dec(it.pICMS)).leaf("vICMS", dec(v)).leaf("modBCST", "4").leaf("pMVAST", dec(it.pMVAST));
            x.leaf("vBCST", dec(bcst)).leaf("pICMSST", dec(it.pICMSST)).leaf("vICMSST", dec(st)).close("ICMS10");
            t.vBC += base;
            t.vICMS += v;
            t.vBCST += bcst;
            t.vST += st;
            break;
        }
        // Tax already collected by substitution, so this group carries zero amounts and adds
        // nothing to the totals.
        case Icms::I60:
            x.open("ICMS60").leaf("orig", "0").leaf("CST", "60").leaf("vBCSTRet", dec(0)).leaf("vICMSSTRet", dec(0)).close("ICMS60");
            break;
        case Icms::SN101: {
            // Simples Nacional credit on the line value, collected for the note appended to
            // infCpl: 294.00 at 2.56 percent is 7.53.
            const double cred = round2(vProd * it.pCredSN / 100.0);
            x.open("ICMSSN101").leaf("orig", "0").leaf("CSOSN", "101").leaf("pCredSN", dec(it.pCredSN));
            x.leaf("vCredICMSSN", dec(cred)).close("ICMSSN101");
            t.credSN += cred;
            break;
        }
        case Icms::SN102:
            x.open("ICMSSN102").leaf("orig", "0").leaf("CSOSN", "102").close("ICMSSN102");
            break;
        case Icms::SN500:
            x.open("ICMSSN500").leaf("orig", "0").leaf("CSOSN", "500").leaf("vBCSTRet", dec(0)).leaf("vICMSSTRet", dec(0)).close("ICMSSN500");
            break;
        case Icms::None:
            // None is the Item default, which service lines keep because they never reach this
            // switch; a goods line left on None throws.
            throw std::logic_error("item de mercadoria sem ICMS: " + it.cProd);
        }
        x.close("ICMS");
        if (it.ipi != Ipi::None) {
            // cEnq is written as 999 for both IPI groups. A Trib line's IPI is its rate on the
            // line value, so 185.00 at 5 percent gives 9.25; NT writes only the CST.
            x.open("IPI").leaf("cEnq", "999");
            if (it.ipi == Ipi::Trib) {
                const double v = round2(vProd * it.pIPI / 100.0);
                x.open("IPITrib").leaf("CST", it.cstIpi).leaf("vBC", dec(vProd)).leaf("pIPI", dec(it.pIPI));
                x.leaf("vIPI", dec(v)).close("IPITrib");
                t.vIPI += v;
            } else {
                x.open("IPINT").leaf("CST", it.cstIpi).close("IPINT");
            }
            x.close("IPI");
        }
        pisCofins(x, it, vProd, t, false);
        t.vProd += vProd;
        t.vFrete += it.vFrete;
        t.vDesc += it.vDesc;
    }
    x.close("imposto");
    x.opt("infAdProd", it.infAdProd);
    x.close("det");
}

// The issuer's signing key: made on first use in this run (self-signed, one per issuer), so that
// the samples carry a signature that verifies; no key is stored anywhere.
const company::nfe::SigningKey& issuerKey(const Party& issuer)
{
    // The map and mutex are function statics, so keys are shared across every call in the process,
    // and concurrent first uses still make only one key per CNPJ. Map entries never move, so the
    // returned reference stays valid.
    static std::mutex mutex;
    static std::map<std::string, company::nfe::SigningKey> keys;
    const std::lock_guard lock(mutex);
    auto it = keys.find(issuer.cnpj);
    if (it == keys.end()) {
        // "NAME:CNPJ" as certificates of companies are named, the name cut so it fits 64 characters.
        // In capitals, accented letters too ("INDÚSTRIA E COMÉRCIO").
        const std::string cn = QString::fromStdString(issuer.xNome).toUpper().toStdString();
        // The cut then steps back while it points at a UTF-8 continuation byte (10xxxxxx), so it
        // never splits an accented letter.
        size_t cut = std::min(cn.size(), size_t(40));
        while (cut > 0 && cut < cn.size() && (static_cast<unsigned char>(cn[cut]) & 0xC0) == 0x80) --cut;
        it = keys.emplace(issuer.cnpj, company::nfe::makeSigningKey(cn.substr(0, cut) + ":" + issuer.cnpj, issuer.cnpj)).first;
    }
    return it->second;
}

// The NFe element of one invoice.
std::string nfeElement(const Invoice& inv)
{
    // The key is computed once and reused for the Id, the cDV digit and the signature reference.
    const std::string key = inv.key();
    Xml x;
    x.open("NFe", "xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
    x.open("infNFe", "versao=\"" + inv.versao + "\" Id=\"NFe" + key + "\"");

    x.open("ide");
    x.leaf("cUF", std::to_string(inv.cUF)).leaf("cNF", digitsPadded(inv.cNF, 8)).leaf("natOp", inv.natOp);
    // Layout 2.00 carries indPag, 0 without instalments and 1 with them; 4.00 states the payment
    // in the pag group instead.
    if (!inv.v4()) x.leaf("indPag", inv.vencimentos.empty() ? "0" : "1");
    x.leaf("mod", "55").leaf("serie", std::to_string(inv.serie)).leaf("nNF", std::to_string(inv.nNF));
    if (inv.v4()) {
        // 4.00 dates carry a fixed time and the -03:00 offset. An empty dSaiEnt is handed to opt
        // as empty, without a time attached.
        x.leaf("dhEmi", inv.dEmi + "T09:15:00-03:00").opt("dhSaiEnt", inv.dSaiEnt.empty() ? "" : inv.dSaiEnt + "T16:40:00-03:00");
        // idDest is 1 when issuer and buyer are in the same state and 2 otherwise.
        x.leaf("tpNF", "1").leaf("idDest", inv.emit.uf == inv.dest.uf ? "1" : "2");
    } else {
        x.leaf("dEmi", inv.dEmi).opt("dSaiEnt", inv.dSaiEnt).leaf("tpNF", "1");
    }
    // cDV is the last of the key's 44 digits.
    x.leaf("cMunFG", inv.cMunFG).leaf("tpImp", "1").leaf("tpEmis", "1").leaf("cDV", key.substr(43, 1));
    x.leaf("tpAmb", "1").leaf("finNFe", "1");
    if (inv.v4()) x.leaf("indFinal", "0").leaf("indPres", "9");
    x.leaf("procEmi", "0").leaf("verProc", inv.v4() ? "4.01.07" : "2.2.19");
    x.close("ide");

    x.open("emit");
    x.leaf("CNPJ", inv.emit.cnpj).leaf("xNome", inv.emit.xNome).opt("xFant", inv.emit.xFant);
    address(x, "enderEmit", inv.emit);
    x.leaf("IE", inv.emit.ie).leaf("CRT", std::to_string(inv.emit.crt));
    x.close("emit");

    x.open("dest");
    x.leaf("CNPJ", inv.dest.cnpj).leaf("xNome", inv.dest.xNome);
    address(x, "enderDest", inv.dest);
    if (inv.v4()) x.leaf("indIEDest", "1");
    x.leaf("IE", inv.dest.ie);
    x.close("dest");

    Totals t;
    // Items are numbered from 1. They must all be written before the totals, which only hold their
    // values once this loop has summed them.
    for (size_t i = 0; i < inv.items.size(); ++i) item(x, int(i + 1), inv.items[i], t, inv.v4());

    double retPIS = 0, retCOFINS = 0, retCSLL = 0;
    if (inv.retencoes) {
        // Withholdings are 0.65, 3 and 1 percent of the service value, so 350 gives 2.28, 10.50
        // and 3.50. The small nudge in round2 keeps a value like 2.275 from rounding down because
        // of its binary error.
        retPIS = round2(t.vServ * 0.0065);
        retCOFINS = round2(t.vServ * 0.03);
        retCSLL = round2(t.vServ * 0.01);
    }
    // The total adds ST, IPI and services to the goods less discount: goods 2619.80 plus IPI
    // 249.00 plus service 350.00 gives 3218.80.
    t.vNF = round2(t.vProd - t.vDesc + t.vST + t.vFrete + t.vSeg + t.vOutro + t.vII + t.vIPI + t.vServ);

    x.open("total");
    x.open("ICMSTot");
    x.leaf("vBC", dec(t.vBC)).leaf("vICMS", dec(t.vICMS));
    if (inv.v4()) x.leaf("vICMSDeson", dec(0)).leaf("vFCP", dec(0));
    x.leaf("vBCST", dec(t.vBCST)).leaf("vST", dec(t.vST));
    if (inv.v4()) x.leaf("vFCPST", dec(0)).leaf("vFCPSTRet", dec(0));
    x.leaf("vProd", dec(t.vProd)).leaf("vFrete", dec(t.vFrete)).leaf("vSeg", dec(t.vSeg)).leaf("vDesc", dec(t.vDesc));
    x.leaf("vII", dec(t.vII)).leaf("vIPI", dec(t.vIPI));
    if (inv.v4()) x.leaf("vIPIDevol", dec(0));
    x.leaf("vPIS", dec(t.vPIS)).leaf("vCOFINS", dec(t.vCOFINS));
    x.leaf("vOutro", dec(t.vOutro)).leaf("vNF", dec(t.vNF));
    x.close("ICMSTot");
    // The ISSQN totals are written only when a service line added to vServ.
    if (t.vServ > 0) {
        x.open("ISSQNtot").leaf("vServ", dec(t.vServ)).leaf("vBC", dec(t.vBCIss)).leaf("vISS", dec(t.vISS));
        x.leaf("vPIS", dec(t.vPISServ)).leaf("vCOFINS", dec(t.vCOFINSServ)).close("ISSQNtot");
    }
    if (inv.retencoes) {
        x.open("retTrib").leaf("vRetPIS", dec(retPIS)).leaf("vRetCOFINS", dec(retCOFINS)).leaf("vRetCSLL", dec(retCSLL));
        x.close("retTrib");
    }
    x.close("total");

    x.open("transp").leaf("modFrete", inv.modFrete);
    // No transporta group is written without a carrier name. A carrier with a CPF is identified by
    // it, otherwise by CNPJ.
    if (!inv.carrier.xNome.empty()) {
        x.open("transporta");
        if (!inv.carrier.cpf.empty()) x.leaf("CPF", inv.carrier.cpf);
        else x.leaf("CNPJ", inv.carrier.cnpj);
        x.leaf("xNome", inv.carrier.xNome).opt("IE", inv.carrier.ie).opt("xEnder", inv.carrier.xLgr);
        x.opt("xMun", inv.carrier.xMun).opt("UF", inv.carrier.uf);
        x.close("transporta");
    }
    if (!inv.placa.empty()) {
        x.open("veicTransp").leaf("placa", inv.placa).leaf("UF", inv.placaUF).opt("RNTC", inv.rntc).close("veicTransp");
    }
    for (const Volume& v : inv.volumes) {
        x.open("vol").leaf("qVol", std::to_string(v.qVol)).opt("esp", v.esp).opt("marca", v.marca).opt("nVol", v.nVol);
        x.leaf("pesoL", dec(v.pesoL, 3)).leaf("pesoB", dec(v.pesoB, 3)).close("vol");
    }
    x.close("transp");

    if (!inv.vencimentos.empty()) {
        x.open("cobr");
        x.open("fat").leaf("nFat", std::to_string(inv.nNF)).leaf("vOrig", dec(t.vNF)).leaf("vLiq", dec(t.vNF)).close("fat");
        const int n = int(inv.vencimentos.size());
        // Instalments are floored to the cent and the last one takes the remainder, so they add up
        // to vNF: 3218.80 in three gives 1072.93, 1072.93 and 1072.94.
        const double parcela = std::floor(t.vNF / n * 100.0) / 100.0;
        for (int i = 0; i < n; ++i) {
            const double valor = i + 1 < n ? parcela : round2(t.vNF - parcela * (n - 1));
            x.open("dup").leaf("nDup", std::to_string(inv.nNF) + "/" + std::to_string(i + 1));
            x.leaf("dVenc", inv.vencimentos[size_t(i)]).leaf("vDup", dec(valor)).close("dup");
        }
        x.close("cobr");
    }
    if (inv.v4()) {
        // tPag is 01 for a sale without instalments and 15 when there are any.
        x.open("pag").open("detPag").leaf("tPag", inv.vencimentos.empty() ? "01" : "15").leaf("vPag", dec(t.vNF));
        x.close("detPag").close("pag");
    }

    std::string infCpl = inv.infCpl;
    // The Simples Nacional credit note is appended to infCpl with the amount's point turned into a
    // comma, so 7.53 plus 11.01 is written as 18,54.
    if (t.credSN > 0) {
        std::string cred = dec(t.credSN);
        cred[cred.find('.')] = ',';
        infCpl += (infCpl.empty() ? "" : " ") +
                  std::string("DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL. NAO GERA DIREITO A "
                              "CREDITO FISCAL DE IPI. PERMITE O APROVEITAMENTO DO CREDITO DE ICMS NO VALOR DE R$ ") +
                  cred + " CORRESPONDENTE A ALIQUOTA DE 2,56%, NOS TERMOS DO ART. 23 DA LC 123/2006.";
    }
    // infAdic is written only when at least one of its two texts is non-empty.
    if (!inv.infAdFisco.empty() || !infCpl.empty()) {
        x.open("infAdic").opt("infAdFisco", inv.infAdFisco).opt("infCpl", infCpl).close("infAdic");
    }

    if (inv.v4()) {
        x.open("infRespTec").leaf("CNPJ", inv.emit.cnpj).leaf("xContato", "Suporte Fiscal").leaf("email", "nfe@ferragenspaulista.com.br");
        x.leaf("fone", inv.emit.fone).close("infRespTec");
    }
    x.close("infNFe");
    // The signature template goes after infNFe and refers to its Id. signNfe then fills it in over
    // the finished text with the issuer's key.
    x.raw(company::nfe::signatureTemplate("NFe" + key));
    x.close("NFe");
    return company::nfe::signNfe(x.str(), issuerKey(inv.emit));
}

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The protocol of authorisation; its digVal is the digest the authority signed off, the one the
// NFe's signature carries.
std::string protocol(const Invoice& inv, const std::string& signedNfe)
{
    // 13 is the length of <DigestValue>. The first digest in the signed text is taken, and digVal
    // is empty when either tag is missing.
    const size_t from = signedNfe.find("<DigestValue>"), to = signedNfe.find("</DigestValue>");
    const std::string digVal = from == std::string::npos || to == std::string::npos ? std::string() : signedNfe.substr(from + 13, to - from - 13);
    Xml x;
    x.open("protNFe", "versao=\"" + inv.versao + "\"");
    // The key is recomputed from the same Invoice, so it matches the Id of the NFe.
    x.open("infProt").leaf("tpAmb", "1").leaf("verAplic", "SP_NFE_PL_006q").leaf("chNFe", inv.key());
    x.leaf("dhRecbto", inv.dhRecbto).leaf("nProt", inv.nProt).leaf("digVal", digVal);
    x.leaf("cStat", "100").leaf("xMotivo", "Autorizado o uso da NF-e").close("infProt");
    x.close("protNFe");
    return x.str();
}

// ---- the parties ---------------------------------------------------------------------------------

Party firm()
{
    // The buyer on every sample, built from DemoFirm so the invoices carry the demo company's own
    // CNPJ, name and IE.
    Party p;
    p.cnpj = DemoFirm::cnpj();
    p.xNome = DemoFirm::razao;
    p.xLgr = "AVENIDA JOHN BOYD DUNLOP";
    p.nro = "3900";
    p.xBairro = "JARDIM IPAUSSURAMA";
    p.cMun = "3509502";
    p.xMun = "CAMPINAS";
    p.uf = "SP";
    p.cep = "13060803";
    p.fone = "1932261540";
    p.ie = DemoFirm::ie;
    return p;
}

Party ferragens()
{
    Party p;
    p.cnpj = cnpjWithCheckDigits(kCnpjFerragens);
    p.xNome = "Distribuidora Paulista de Ferragens Ltda";
    p.xFant = "Ferragens Paulista";
    p.xLgr = "Rua Silva Bueno";
    p.nro = "1582";
    p.xCpl = "Galpão 3";
    p.xBairro = "Ipiranga";
    p.cMun = "3550308";
    p.xMun = "São Paulo";
    p.uf = "SP";
    p.cep = "04208001";
    p.fone = "1129145500";
    p.ie = "113456789112";
    return p;
}

Party embalagens()
{
    Party p;
    p.cnpj = cnpjWithCheckDigits(kCnpjEmbalagens);
    p.xNome = "Embalagens Contagem Indústria e Comércio Ltda - ME";
    p.xLgr = "Rua João César de Oliveira";
    p.nro = "455";
    p.xBairro = "Eldorado";
    p.cMun = "3118601";
    p.xMun = "Contagem";
    p.uf = "MG";
    p.cep = "32310000";
    p.fone = "3133952210";
    p.ie = "1863421970044";
    // crt 1 marks this issuer as Simples Nacional, which matches the SN ICMS modes of its items.
    p.crt = 1;
    return p;
}

Party equipamentos()
{
    Party p;
    p.cnpj = cnpjWithCheckDigits(kCnpjEquipamentos);
    p.xNome = "Eletro Equipamentos Ribeirão Ltda";
    p.xFant = "Eletro Ribeirão";
    p.xLgr = "Avenida Presidente Castelo Branco";
    p.nro = "2210";
    p.xBairro = "Campos Elíseos";
    p.cMun = "3543402";
    p.xMun = "Ribeirão Preto";
    p.uf = "SP";
    p.cep = "14085000";
    p.fone = "1636258800";
    p.ie = "582114736113";
    return p;
}

Party transportadora()
{
    Party p;
    p.cnpj = cnpjWithCheckDigits("458120030001");
    p.xNome = "Rodoviário Bandeirantes Transportes Ltda";
    p.ie = "114872365110";
    p.xLgr = "Rodovia Anhanguera km 104";
    p.xMun = "Sumaré";
    p.uf = "SP";
    return p;
}

// ---- the invoices --------------------------------------------------------------------------------

Item parafuso(double q)
{
    // The one product shared by three invoices, in quantity q: 10 boxes at 18.50 make 185.00, with
    // ICMS at 18 percent of 33.30 and IPI of 9.25.
    Item it;
    it.cProd = "FP-0814";
    it.cEAN = "7891234500816";
    it.xProd = "Parafuso sextavado zincado 1/4 x 2\" caixa c/ 100";
    it.ncm = "73181500";
    it.cfop = "5102";
    it.uCom = "CX";
    it.qCom = q;
    it.vUnCom = 18.5;
    it.icms = Icms::I00;
    it.pICMS = 18;
    it.ipi = Ipi::Trib;
    it.cstIpi = "50";
    it.pIPI = 5;
    return it;
}

Invoice ferragensCurrent()
{
    Invoice inv;
    inv.nNF = 1873;
    inv.cNF = 40218833;
    inv.dEmi = "2012-03-05";
    inv.dSaiEnt = "2012-03-05";
    inv.cMunFG = "3550308";
    inv.emit = ferragens();
    inv.dest = firm();

    inv.items.push_back(parafuso(10));

    Item dobradica;
    dobradica.cProd = "FP-2210";
    dobradica.cEAN = "7891234502216";
    dobradica.xProd = "Dobradiça de aço 3 1/2\" cromada";
    dobradica.ncm = "83021000";
    dobradica.cfop = "5102";
    dobradica.uCom = "un";
    dobradica.qCom = 24;
    dobradica.vUnCom = 6.35;
    dobradica.icms = Icms::I20;
    dobradica.pRedBC = 33.33;
    dobradica.pICMS = 18;
    dobradica.ipi = Ipi::NT;
    dobradica.cstIpi = "53";
    inv.items.push_back(dobradica);

    Item fechadura;
    fechadura.cProd = "FP-3005";
    fechadura.cEAN = "7891234530059";
    fechadura.xProd = "Fechadura externa cilindro latão";
    fechadura.ncm = "83014000";
    fechadura.cfop = "5403";
    fechadura.uCom = "PC";
    fechadura.qCom = 6;
    fechadura.vUnCom = 42.9;
    fechadura.icms = Icms::I10;
    fechadura.pICMS = 18;
    fechadura.pMVAST = 39;
    fechadura.pICMSST = 18;
    fechadura.infAdProd = "Retenção de ICMS-ST conforme Protocolo ICMS 26/10";
    inv.items.push_back(fechadura);

    inv.modFrete = "0";
    inv.carrier = transportadora();
    inv.placa = "DKR4521";
    inv.placaUF = "SP";
    inv.rntc = "00458120";
    // The volume fields in order are count, kind, brand, numbering, then net and gross weight,
    // which are written with 3 decimals.
    inv.volumes.push_back({3, "CAIXA", "FERRAGENS PAULISTA", "1/3", 38.5, 41.2});
    // Two due dates split the total into two instalments and mark the sale as on credit in indPag
    // or tPag.
    inv.vencimentos = {"2012-04-04", "2012-05-04"};
    inv.infCpl = "Pedido de compra 4471. Vendedor: Marcos.";
    inv.nProt = "135120145873210";
    inv.dhRecbto = "2012-03-05T10:42:17";
    return inv;
}

// A later invoice of the same supplier in layout 4.00, as suppliers issue them today.
Invoice ferragensToday()
{
    // Starts from the 2012 invoice so that items, parties and transport stay the same, then
    // changes the layout, numbers, dates and the screws' quantity to 15. The key changes with nNF,
    // cNF and dEmi.
    Invoice inv = ferragensCurrent();
    inv.versao = "4.00";
    inv.nNF = 48217;
    inv.cNF = 73520164;
    inv.dEmi = "2024-09-16";
    inv.dSaiEnt = "2024-09-16";
    inv.items[0].qCom = 15;
    inv.vencimentos = {"2024-10-16", "2024-11-15"};
    inv.infCpl = "Pedido de compra 9120. Vendedor: Marcos.";
    inv.nProt = "135240318827465";
    inv.dhRecbto = "2024-09-16T09:16:42-03:00";
    return inv;
}

Invoice ferragensEntered()
{
    Invoice inv;
    inv.nNF = 1652;
    inv.cNF = 30877412;
    inv.dEmi = "2012-02-13";
    inv.dSaiEnt = "2012-02-13";
    inv.cMunFG = "3550308";
    inv.emit = ferragens();
    inv.dest = firm();
    inv.items.push_back(parafuso(20));
    Item trinco;
    trinco.cProd = "FP-1190";
    trinco.cEAN = "7891234511904";
    trinco.xProd = "Trinco de sobrepor zincado 4\"";
    trinco.ncm = "83024100";
    trinco.cfop = "5102";
    trinco.uCom = "PC";
    trinco.qCom = 30;
    trinco.vUnCom = 3.8;
    trinco.icms = Icms::I00;
    trinco.pICMS = 18;
    trinco.ipi = Ipi::NT;
    trinco.cstIpi = "53";
    inv.items.push_back(trinco);
    inv.modFrete = "0";
    inv.carrier = transportadora();
    inv.placa = "DKR4521";
    inv.placaUF = "SP";
    inv.volumes.push_back({2, "CAIXA", "FERRAGENS PAULISTA", "1/2", 21.0, 22.4});
    inv.vencimentos = {"2012-03-14"};
    inv.nProt = "135120098812034";
    inv.dhRecbto = "2012-02-13T15:08:51";
    return inv;
}

Invoice embalagensSimples()
{
    Invoice inv;
    // State code 31 goes into the key for this issuer from MG. dSaiEnt stays empty, so the exit
    // date is left out.
    inv.cUF = 31;
    inv.nNF = 3312;
    inv.cNF = 10450092;
    inv.dEmi = "2012-03-07";
    inv.cMunFG = "3118601";
    inv.emit = embalagens();
    inv.dest = firm();

    Item fita;
    // The empty bar code stays empty in the XML because this invoice uses layout 2.00.
    fita.cProd = "EMB-120";
    fita.cEAN = "";
    fita.xProd = "Fita adesiva transparente 48mm x 100m";
    fita.ncm = "39191010";
    fita.cfop = "6102";
    fita.uCom = "RL";
    fita.qCom = 60;
    fita.vUnCom = 4.9;
    fita.icms = Icms::SN101;
    fita.pCredSN = 2.56;
    fita.pc = PisCofins::Outr;
    fita.cstPis = "99";
    inv.items.push_back(fita);

    // The later lines copy fita and change only product data, so they keep its SN101 mode, credit
    // rate and Outr PIS/COFINS. filme then switches to SN102 and so earns no credit.
    Item caixa = fita;
    caixa.cProd = "EMB-310";
    caixa.xProd = "Caixa de papelão ondulado 40x30x25cm";
    caixa.ncm = "48191000";
    caixa.uCom = "UN";
    caixa.qCom = 200;
    caixa.vUnCom = 2.15;
    inv.items.push_back(caixa);

    Item filme = fita;
    filme.cProd = "EMB-077";
    filme.xProd = "Filme stretch 500mm x 25 micras";
    filme.ncm = "39201099";
    filme.uCom = "RL";
    filme.qCom = 12;
    filme.vUnCom = 31.5;
    filme.icms = Icms::SN102;
    inv.items.push_back(filme);

    inv.modFrete = "1";
    // The carrier has a CPF and a name but no CNPJ or IE, so transporta identifies it by CPF.
    inv.carrier.cpf = "52998224725";
    inv.carrier.xNome = "José Aparecido Ferreira";
    inv.carrier.xMun = "Contagem";
    inv.carrier.uf = "MG";
    inv.volumes.push_back({14, "VOLUMES", "", "", 96.0, 101.5});
    inv.vencimentos = {"2012-04-06"};
    return inv;
}

// second picks which invoice of the same batch is built. Both share issuer, buyer and place; the
// first holds the goods, the already-taxed line and the service line with withholdings.
Invoice equipamentosBatch(bool second)
{
    Invoice inv;
    inv.emit = equipamentos();
    inv.dest = firm();
    inv.cMunFG = "3543402";
    if (!second) {
        inv.nNF = 20544;
        inv.cNF = 77120354;
        inv.dEmi = "2012-03-09";
        inv.dSaiEnt = "2012-03-12";
        inv.natOp = "VENDA DE MERCADORIA E PRESTACAO DE SERVICO";

        Item compressor;
        compressor.cProd = "CMP-9000";
        compressor.cEAN = "7898765490005";
        compressor.xProd = "Compressor de ar 10 pés 140 libras 100 litros";
        compressor.ncm = "84148019";
        compressor.cfop = "5102";
        compressor.uCom = "UN";
        compressor.qCom = 1;
        compressor.vUnCom = 2490;
        compressor.icms = Icms::I00;
        compressor.pICMS = 18;
        compressor.ipi = Ipi::Trib;
        compressor.cstIpi = "50";
        compressor.pIPI = 10;
        inv.items.push_back(compressor);

        Item mangueira;
        mangueira.cProd = "ACS-0451";
        mangueira.cEAN = "7898765404514";
        mangueira.xProd = "Mangueira espiral para ar comprimido 10m";
        mangueira.ncm = "39173900";
        mangueira.cfop = "5405";
        mangueira.uCom = "PC";
        mangueira.qCom = 2;
        mangueira.vUnCom = 64.9;
        mangueira.icms = Icms::I60;
        mangueira.ipi = Ipi::NT;
        mangueira.cstIpi = "53";
        inv.items.push_back(mangueira);

        Item instalacao;
        instalacao.cProd = "SRV-INST";
        instalacao.cEAN = "";
        instalacao.xProd = "Serviço de instalação e regulagem do compressor";
        instalacao.ncm = "00";
        instalacao.cfop = "5933";
        instalacao.uCom = "SV";
        instalacao.qCom = 1;
        instalacao.vUnCom = 350;
        // A service line goes to ISSQN instead of ICMS and IPI and counts in vServ rather than
        // vProd.
        instalacao.service = true;
        instalacao.vAliqIss = 5;
        instalacao.cMunFG = "3509502";
        instalacao.cListServ = "1406";
        inv.items.push_back(instalacao);

        // Turns on retTrib, computed on the service value of 350.
        inv.retencoes = true;
        inv.vencimentos = {"2012-04-09", "2012-05-09", "2012-06-09"};
        inv.modFrete = "2";
        inv.volumes.push_back({1, "ENGRADADO", "SCHULZ", "", 88.0, 102.0});
        inv.infAdFisco = "ICMS-ST da mangueira recolhido anteriormente por substituição tributária.";
        inv.infCpl = "Instalação a ser realizada no endereço do destinatário em até 5 dias úteis.";
    } else {
        inv.nNF = 20545;
        inv.cNF = 77120361;
        inv.dEmi = "2012-03-09";
        inv.dSaiEnt = "2012-03-12";
        Item filtro;
        filtro.cProd = "ACS-0102";
        filtro.cEAN = "7898765401025";
        filtro.xProd = "Filtro regulador de ar com manômetro 1/4\"";
        filtro.ncm = "84213990";
        filtro.cfop = "5102";
        filtro.uCom = "UN";
        filtro.qCom = 3;
        filtro.vUnCom = 89.9;
        filtro.icms = Icms::I00;
        filtro.pICMS = 18;
        filtro.ipi = Ipi::Trib;
        filtro.cstIpi = "50";
        filtro.pIPI = 5;
        inv.items.push_back(filtro);
        // No carrier, vehicle or volume is set for this invoice, so transp holds only modFrete.
        inv.modFrete = "9";
    }
    return inv;
}

// The NFe is signed once, and that same text is reused in the wrapper, for the protocol's digVal
// and as standaloneNFe, so all three agree.
SampleInvoice processed(const Invoice& inv, std::string fileName, std::string summary)
{
    SampleInvoice s;
    s.fileName = std::move(fileName);
    s.root = "nfeProc";
    const std::string nfe = nfeElement(inv);
    s.versao = inv.versao;
    s.xml = std::string(kDeclaration) + "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"" + inv.versao + "\">" + nfe +
            protocol(inv, nfe) + "</nfeProc>";
    s.keys = {inv.key()};
    s.standaloneNFe = {std::string(kDeclaration) + nfe};
    s.issuerCnpj = inv.emit.cnpj;
    s.summary = std::move(summary);
    return s;
}

} // namespace

// Computed on each call from the fixed 12-digit base.
std::string DemoFirm::cnpj() { return cnpjWithCheckDigits("112223330001"); }

// The order is fixed, and demoMailMessages mails entries 0 to 2, so inserting a sample before them
// changes which invoices are mailed.
std::vector<SampleInvoice> sampleInvoices()
{
    std::vector<SampleInvoice> out;

    const Invoice current = ferragensCurrent();
    out.push_back(processed(current, "NFe" + current.key() + "-procNFe.xml",
                            "nfeProc  Distribuidora Paulista de Ferragens: IPI, base reduzida, ICMS-ST"));

    {
        const Invoice inv = embalagensSimples();
        SampleInvoice s;
        // Unlike the nfeProc samples, this file name has no NFe prefix.
        s.fileName = inv.key() + "-nfe.xml";
        s.root = "NFe";
        s.xml = std::string(kDeclaration) + nfeElement(inv);
        s.keys = {inv.key()};
        // s.xml is already the declaration plus one NFe, so it serves as its own standalone copy.
        s.standaloneNFe = {s.xml};
        s.issuerCnpj = inv.emit.cnpj;
        s.summary = "NFe      Embalagens Contagem (Simples Nacional, MG): fornecedor ainda não cadastrado";
        out.push_back(std::move(s));
    }

    {
        const Invoice first = equipamentosBatch(false);
        const Invoice second = equipamentosBatch(true);
        SampleInvoice s;
        s.fileName = "lote-000000000481-enviNFe.xml";
        s.root = "enviNFe";
        const std::string a = nfeElement(first), b = nfeElement(second);
        // The batch wrapper is fixed at 2.00 and holds both signed NFe elements back to back after
        // the lot number.
        s.xml = std::string(kDeclaration) + "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\">" +
                "<idLote>000000000481</idLote>" + a + b + "</enviNFe>";
        s.keys = {first.key(), second.key()};
        s.standaloneNFe = {std::string(kDeclaration) + a, std::string(kDeclaration) + b};
        // Both invoices share one issuer, so the first one's CNPJ stands for the batch.
        s.issuerCnpj = first.emit.cnpj;
        s.summary = "enviNFe  Eletro Equipamentos Ribeirão: lote com 2 NF-e, linha de serviço (ISSQN) e retenções";
        out.push_back(std::move(s));
    }

    const Invoice entered = ferragensEntered();
    out.push_back(processed(entered, "NFe" + entered.key() + "-procNFe.xml",
                            "nfeProc  Distribuidora Paulista de Ferragens: nota já lançada (SINFENT2)"));
    out.back().alreadyEntered = true;

    const Invoice today = ferragensToday();
    out.push_back(processed(today, "NFe" + today.key() + "-procNFe.xml",
                            "nfeProc  Distribuidora Paulista de Ferragens: layout 4.00 de hoje (dhEmi, pagamento)"));
    return out;
}

} // namespace korvan::demo
