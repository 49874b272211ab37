/*
 * Turns each det of an NF-e into one appended XITEM row. writeItemLines walks the det elements in
 * document order. The read helpers fill a fresh Line from the imposto groups, writeLine copies the
 * prod values and the Line into the row, and associate then sets CODITEM, and perhaps CFOP, from
 * the issuer's SIFPROD associations or from ITEM. Associations is built once per document, before
 * the first line, and answers every line from a map filled by one index walk, or by a table locate
 * when no walk can be made. ICMS base, ICMS value and Simples credit are summed into the returned
 * ItemTotals as the lines are read.
 */
#include "importer/item_lines.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <unordered_map>

#include "importer/columns.h"
#include "importer/load_error.h"
#include "importer/nfe_document.h"
#include "store/edit_guard.h"
#include "store/bytes.h"
#include "store/codepage.h"
#include "store/dbf_file.h"
#include "store/index.h"
#include "store/table.h"
#include "store/value.h"

namespace korvan::importer {

// Keeps the last three digits, with 404 and 405 turned into 403, and swaps the first digit: 5
// becomes 1, 6 becomes 2 and any other digit becomes 3. For example, 6405 gives 2403 and 1102
// gives 3102. writeItemLines passes only four-digit codes.
std::string entryCfop(const std::string& cfop)
{
    const std::string rest = cfop.size() > 1 ? cfop.substr(1, 3) : std::string();
    const char first = cfop.empty() ? ' ' : cfop[0];
    const bool st = rest == "404" || rest == "405";
    const char entry = first == '5' ? '1' : first == '6' ? '2' : '3';
    return std::string(1, entry) + (st ? "403" : rest);
}

// Only the listed CSOSNs map to a CST; any other gives an empty CST, which readIcms stores on the
// line as it stands.
std::string cstOfCsosn(long long csosn)
{
    switch (csosn) {
    case 101: case 102: case 103: return "00";
    case 201: case 202: case 203: return "10";
    case 400: return "41";
    case 500: return "60";
    case 900: return "90";
    default: return {};
    }
}

std::string serviceListCode(const std::string& code)
{
    // Layouts 3.10 and 4.00 write the item "14.06" (or "01.01"); layout 2.00 wrote 1406 (or 101).
    const size_t dot = code.find('.');
    // The text is rewritten only when it is digits, one dot and digits, with both sides non-empty;
    // "14.06a", ".5" and "1406" come back unchanged.
    if (dot == std::string::npos || dot == 0 || dot + 1 == code.size() ||
        code.find_first_not_of("0123456789", 0) != dot || code.find_first_not_of("0123456789", dot + 1) != std::string::npos)
        return code;
    std::string digits = code.substr(0, dot) + code.substr(dot + 1);
    // Leading zeros go, but one character always stays. "01.01" becomes "0101" and then "101".
    // "00.00" becomes "0000", and since no non-zero digit is found the cut stops at size minus
    // one, leaving "0".
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return digits;
}

namespace {

// Searched in this order by readIcms, which takes the first group that has child elements; a group
// that is present but empty is passed over.
constexpr const char* kIcmsGroups[] = {
    "ICMS00",    "ICMS10",    "ICMS20",    "ICMS30",    "ICMS40",    "ICMS50",    "ICMS51",
    "ICMS60",    "ICMS70",    "ICMS90",    "ICMSSN101", "ICMSSN102", "ICMSSN103", "ICMSSN201",
    "ICMSSN202", "ICMSSN203", "ICMSSN300", "ICMSSN400", "ICMSSN500", "ICMSSN900",
};

// The values of one line; texts empty and numbers 0 at the start of each line.
struct Line {
    // cstIpi starts as "0" and keeps it when the IPI group has no CST; every other text starts
    // empty.
    std::string cfop, orig, cst, csosn, aprovIcms, cstCofins, cstPis, cstIpi = "0", munIss, listServ, sitTrib;
    double vProd = 0;
    double aliqIcms = 0, vrIcms = 0, baseRed = 0, baseIcms = 0, vrSt = 0, aliqSt = 0, bcSt = 0, redBcSt = 0, mva = 0;
    double bcCofins = 0, pCofins = 0, vCofins = 0, vAliqCofins = 0, qBcCofins = 0;
    double bcPis = 0, pPis = 0, vPis = 0, vAliqPis = 0, qBcPis = 0;
    double vIpi = 0, pIpi = 0, bcIpi = 0;
    double bcIss = 0, aliqIss = 0, vIss = 0;
};

// Sets `target` to the element's number when it is there.
void readInto(pugi::xml_node g, const char* name, double& target)
{
    // An absent element leaves `target` as it was, so a later read can override an earlier one; in
    // readIcms, pCredSN replaces pICMS this way.
    if (auto v = ifPresent(g, name)) target = *v;
}

// The first of `names` under `parent` that has child elements, else `fallback`.
pugi::xml_node firstFilled(pugi::xml_node parent, std::initializer_list<const char*> names, const char* fallback)
{
    for (const char* n : names)
        if (pugi::xml_node g = child(parent, n); hasChildElements(g)) return g;
    // When none of `names` is filled, the fallback is returned whether it has children or not, so
    // the caller reads nothing from it; with no fallback the result is a null node.
    return fallback ? child(parent, fallback) : pugi::xml_node();
}

// Turns a reduction percentage into the factor of the base that stays: 33.33 gives 0.6667, while 0
// or a negative percentage gives 0, not 1.
double reduction(double percent) { return percent > 0 ? 1 - percent / 100 : 0; }

// Sets `target` to child `i`'s number when it is there.
template <size_t N>
void readInto(const Children<N>& c, size_t i, double& target)
{
    if (auto v = ifPresent(c, i)) target = *v;
}

constexpr std::string_view kIcmsValues[] = {"orig",    "CST",     "CSOSN", "vCredICMSSN", "pICMS", "vICMS",    "pRedBC",
                                            "vBC",     "pCredSN", "vICMSST", "pICMSST",   "vBCST", "pRedBCST", "pMVAST"};
// IcmsValue must keep kIcmsValues' order, because each enumerator is the index of its element name
// in Children's found and text.
enum IcmsValue { Orig, Cst, Csosn, VCredIcmsSn, PIcms, VIcms, PRedBc, VBc, PCredSn, VIcmsSt, PIcmsSt, VBcSt, PRedBcSt, PMvaSt };

void readIcms(pugi::xml_node imposto, Line& l, ItemTotals& totals)
{
    // Only the first filled group of kIcmsGroups is read; with none, the Line keeps its empty and
    // zero values and the totals are untouched.
    pugi::xml_node icms = child(imposto, "ICMS"), group;
    for (const char* n : kIcmsGroups)
        if (pugi::xml_node c = child(icms, n); hasChildElements(c)) {
            group = c;
            break;
        }
    if (!group) return;
    const Children g(group, kIcmsValues);
    l.orig = text(g, Orig);
    if (g.found[Cst]) l.cst = text(g, Cst);
    else l.csosn = text(g, Csosn);
    // This is decided from the CST before a CSOSN is turned into a CST below. A Simples line,
    // which has no CST element, is therefore always "N", even when its CSOSN maps to "00".
    l.aprovIcms = l.cst == "00" || l.cst == "10" || l.cst == "20" || l.cst == "70" ? "S" : "N";
    // A CSOSN that is not a whole number fails the load; a whole number the table does not know
    // leaves l.cst empty.
    if (!l.csosn.empty()) {
        const auto csosn = parseWhole(l.csosn);
        if (!csosn) throw LoadError("O CSOSN \"" + l.csosn + "\" de <ICMS> não é um número inteiro");
        l.cst = cstOfCsosn(*csosn);
    }
    // vCredICMSSN goes into the Simples credit here, and below it also replaces the line's ICMS
    // value, while totals.icmsValue keeps only vICMS.
    if (auto v = ifPresent(g, VCredIcmsSn)) totals.simplesCredit += *v;
    readInto(g, PIcms, l.aliqIcms);
    if (auto v = ifPresent(g, VIcms)) l.vrIcms = *v, totals.icmsValue += *v;
    if (auto v = ifPresent(g, PRedBc)) l.baseRed = reduction(*v);
    readInto(g, VBc, l.baseIcms);
    // Added for every line that has an ICMS group, as 0 when vBC is absent.
    totals.icmsBase += l.baseIcms;
    // When present, pCredSN and vCredICMSSN replace pICMS and vICMS on the line, so a Simples line
    // carries its credit rate and value.
    readInto(g, PCredSn, l.aliqIcms);
    readInto(g, VCredIcmsSn, l.vrIcms);
    readInto(g, VIcmsSt, l.vrSt);
    readInto(g, PIcmsSt, l.aliqSt);
    readInto(g, VBcSt, l.bcSt);
    if (auto v = ifPresent(g, PRedBcSt)) l.redBcSt = reduction(*v);
    // The MVA is kept only when the ST base differs from the product value, which writeItemLines
    // sets in l.vProd before this call; an equal base gives 0.
    if (auto v = ifPresent(g, PMvaSt)) l.mva = l.bcSt != l.vProd ? *v : 0;
    // A CST 60 line writes no ST base; the MVA test above ran on the base as read.
    if (l.cst == "60") l.bcSt = 0;
}

constexpr std::string_view kCofinsValues[] = {"CST", "vBC", "pCOFINS", "vCOFINS", "vAliqProd", "qBCProd"};
constexpr std::string_view kPisValues[] = {"CST", "vBC", "pPIS", "vPIS", "vAliqProd", "qBCProd"};
constexpr std::string_view kIpiValues[] = {"vIPI", "pIPI", "vBC", "CST"};

void readPisCofins(pugi::xml_node imposto, Line& l)
{
    // Reads the first filled of COFINSAliq, COFINSQtde and COFINSNT, else COFINSOutr; indices 0 to
    // 5 follow kCofinsValues.
    const Children c(firstFilled(child(imposto, "COFINS"), {"COFINSAliq", "COFINSQtde", "COFINSNT"}, "COFINSOutr"),
                     kCofinsValues);
    l.cstCofins = text(c, 0);
    readInto(c, 1, l.bcCofins);
    readInto(c, 2, l.pCofins);
    readInto(c, 3, l.vCofins);
    readInto(c, 4, l.vAliqCofins);
    readInto(c, 5, l.qBcCofins);

    const Children p(firstFilled(child(imposto, "PIS"), {"PISAliq", "PISQtde", "PISNT"}, "PISOutr"), kPisValues);
    // A PIS group without a CST takes the COFINS CST.
    l.cstPis = p.found[0] ? text(p, 0) : l.cstCofins;
    readInto(p, 1, l.bcPis);
    readInto(p, 2, l.pPis);
    readInto(p, 3, l.vPis);
    readInto(p, 4, l.vAliqPis);
    readInto(p, 5, l.qBcPis);
}

void readIpi(pugi::xml_node imposto, Line& l)
{
    pugi::xml_node ipi = child(imposto, "IPI");
    pugi::xml_node group = child(ipi, "IPITrib");
    // IPITrib is read when it has child elements; otherwise IPINT is read with the same element
    // names.
    if (!hasChildElements(group)) group = child(ipi, "IPINT");
    const Children g(group, kIpiValues);
    readInto(g, 0, l.vIpi);
    readInto(g, 1, l.pIpi);
    readInto(g, 2, l.bcIpi);
    if (g.found[3]) l.cstIpi = text(g, 3);
}

void readIssqn(pugi::xml_node imposto, Line& l)
{
    pugi::xml_node g = child(imposto, "ISSQN");
    // A line without a filled ISSQN group keeps its ISS numbers at 0 and its texts empty.
    if (!hasChildElements(g)) return;
    readInto(g, "vBC", l.bcIss);
    readInto(g, "vAliq", l.aliqIss);
    readInto(g, "vISSQN", l.vIss);
    l.munIss = text(g, "cMunFG");
    l.listServ = serviceListCode(text(g, "cListServ"));
    // Layouts 3.10 and 4.00 dropped "cSitTrib" (its "indISS" has no one-to-one counterpart): empty.
    l.sitTrib = text(g, "cSitTrib");
}

// The values of "prod" a line reads.
constexpr std::string_view kProdValues[] = {"cProd", "xProd", "NCM",  "cEAN",  "cEANTrib", "uCom",  "qCom",
                                            "vUnCom", "vProd", "CFOP", "vDesc", "vFrete",   "vSeg", "vOutro"};
// ProdValue must keep kProdValues' order, since writeLine also uses kProdValues[element] to name
// the element in putNumber's messages.
enum ProdValue { CProd, XProd, Ncm, CEan, CEanTrib, UCom, QCom, VUnCom, VProd, Cfop, VDesc, VFrete, VSeg, VOutro };
using Prod = Children<std::size(kProdValues)>;

void writeLine(store::Table& t, FieldCache& f, const Prod& prod, const Line& l, const std::string& cnpj,
               const CompanySettings& s)
{
    t.setString(f("CNPJ"), cnpj);
    t.setString(f("CODPXML"), text(prod, CProd));
    t.setString(f("DESC_ITEM"), text(prod, XProd));
    t.setString(f("NCM"), text(prod, Ncm));
    t.setString(f("CODBAR"), text(prod, CEan));
    t.setString(f("CODBART"), text(prod, CEanTrib));
    t.setString(f("UN"), upperAZ(text(prod, UCom)));
    // QTDE and VRUNIT are written only when present. VRTOTAL always gets vProd, which
    // writeItemLines required.
    if (auto v = ifPresent(prod, QCom)) putNumber(t, f("QTDE"), *v, "qCom");
    if (auto v = ifPresent(prod, VUnCom)) putNumber(t, f("VRUNIT"), *v, "vUnCom");
    putNumber(t, f("VRTOTAL"), l.vProd, "vProd");
    const std::pair<const char*, ProdValue> optional[] = {
        {"VRDESC", VDesc}, {"VRFRETE", VFrete}, {"VRSEGURO", VSeg}, {"VROUTRAS", VOutro}};
    for (const auto& [column, element] : optional)
        if (auto v = ifPresent(prod, element)) putNumber(t, f(column), *v, kProdValues[element]);
    putWhole(t, f("CFOP"), l.cfop, "CFOP");

    t.setString(f("ORIG"), l.orig);
    putWhole(t, f("CST"), l.cst, "CST");
    t.setString(f("CSSON"), l.csosn);
    // These are written unconditionally, so a value the document lacks goes in as the Line's 0.
    const std::pair<const char*, double> numbers[] = {
        {"BASEICMS", l.baseIcms}, {"ALIQICMS", l.aliqIcms}, {"VRICMS", l.vrIcms},     {"BASERED", l.baseRed},
        {"VRICMSST", l.vrSt},     {"ALIQICMSST", l.aliqSt}, {"VBCST", l.bcSt},        {"PREDBCST", l.redBcSt},
        {"MVA", l.mva},           {"BCIPI", l.bcIpi},       {"VALORIPI", l.vIpi},     {"ALIQIPI", l.pIpi},
        {"VBCCOFINS", l.bcCofins}, {"PCOFINS", l.pCofins},  {"VCOFINS", l.vCofins},   {"VALIQPROC", l.vAliqCofins},
        {"QBCPROC", l.qBcCofins}, {"VBCPIS", l.bcPis},      {"PPIS", l.pPis},         {"VPIS", l.vPis},
        {"VALIQPROP", l.vAliqPis}, {"QBCPROPIS", l.qBcPis}, {"BCISSQN", l.bcIss},     {"ALIISSQN", l.aliqIss},
        {"VISSQN", l.vIss},
    };
    for (const auto& [column, v] : numbers) putNumber(t, f(column), v);
    putWhole(t, f("CSTIPI"), l.cstIpi, "IPI/CST");
    t.setString(f("CSTCOFINS"), l.cstCofins);
    t.setString(f("CSTPIS"), l.cstPis);
    t.setString(f("MUNISSQN"), l.munIss);
    t.setString(f("LSISSQN"), l.listServ);
    t.setString(f("CSTISSQN"), l.sitTrib);
    t.setString(f("APROV_ICMS"), l.aprovIcms);
    t.setString(f("APROV_ST"), s.aprovST);
    t.setString(f("LAP_IPI"), s.aprovIPI);
}

// The issuer's associations in SIFPROD, read in one walk of its index over the issuer's keys
// (instead of one look-up per line): by the product code's stored bytes, the first record in the
// tag's order, as a look-up of CNPJ and CODPXML finds it, with its CODITEM and CFOP as read
// (records read one by one, not through a mapping of the whole table). Without that index each
// line looks up.
class Associations {
public:
    // The item and CFOP texts, trimmed and in UTF-8 after a walk, or as asString returns them
    // after a locate.
    struct Found {
        std::string coditem, cfop;
    };

    Associations(store::Table& sifprod, const std::string& cnpj) : sifprod_(sifprod)
    {
        const std::string tagKey = "CNPJ+CODPXML";
        const int cnpjField = sifprod.fieldIndex("CNPJ"), codField = sifprod.fieldIndex("CODPXML");
        const store::FieldDesc& cf = sifprod.field(cnpjField);
        const store::FieldDesc& pf = sifprod.field(codField);
        const store::FieldDesc& itemField = sifprod.field(sifprod.fieldIndex("coditem"));
        const store::FieldDesc& cfopField = sifprod.field(sifprod.fieldIndex("cfop"));
        // The walk reads the raw bytes of these columns as text, so it needs both to be character
        // columns; otherwise walked_ stays false and find locates line by line.
        if (itemField.type != 'C' || cfopField.type != 'C') return;   // read through the table, line by line
        cp_ = sifprod.schema().codePage;
        codWidth_ = size_t(pf.width);
        // The issuer's key is compared as stored bytes: trimmed, converted to the table's code
        // page and padded with blanks to the CNPJ width. For example, an 11-digit CPF gains 3
        // blanks.
        std::string prefix = store::fromUtf8(std::string(store::trimRight(cnpj)), cp_);
        if (prefix.size() > size_t(cf.width)) return;   // equals no record: every line looks up (and finds none)
        prefix.resize(size_t(cf.width), ' ');
        auto text = [this](const char* rec, const store::FieldDesc& f) {
            return store::toUtf8(store::trimRight(std::string_view(rec + f.offset, size_t(f.width))), cp_);
        };
        std::vector<uint8_t> record(size_t(sifprod.schema().recordLength));
        store::DbfFile& file = sifprod.file();
        for (const auto& ix : sifprod.indexFiles()) {
            for (const store::TagInfo& tag : ix->tags()) {
                std::string key;
                for (char c : tag.keyExpr)
                    if (c != ' ') key += char(std::toupper(static_cast<unsigned char>(c)));
                // Only a tag with no FOR condition, a character key and the expression
                // CNPJ+CODPXML is walked. The expression is compared uppercase with blanks
                // removed, so "cnpj + codpxml" also qualifies. Only the first such tag across the
                // index files is used.
                if (!tag.forExpr.empty() || tag.keyType != 'C' || key != tagKey) continue;
                // Visits the records whose key matches the padded CNPJ, in the tag's order; the
                // callback returns true each time so the walk continues.
                ix->scanEqual(tag.name, store::Value::chars(prefix), true, [&](uint32_t r) {
                    // A record that cannot be read is skipped, except one past the known record
                    // count. In that case the count is refreshed, and if the record now exists it
                    // is read once more.
                    if (file.readRecords(r, 1, record.data()) != 1 &&
                        (r <= file.recordCount() || file.refreshCount() < r || file.readRecords(r, 1, record.data()) != 1))
                        return true;
                    const auto* rec = reinterpret_cast<const char*>(record.data());
                    if (rec[0] == '*') return true;   // deleted: no association
                    // The CNPJ is checked again on the record's own bytes, so a record whose CNPJ
                    // differs from the prefix is not taken.
                    if (std::string_view(rec + cf.offset, size_t(cf.width)) != prefix) return true;
                    // The code is kept padded to the column width, the same form find builds. Only
                    // the first record per code in tag order is stored, as a locate would find it.
                    std::string code(rec + pf.offset, size_t(pf.width));
                    if (!byCode_.count(code))   // the first one stays
                        byCode_.emplace(std::move(code), Found{text(rec, itemField), text(rec, cfopField)});
                    return true;
                });
                // Set even when no record matched, so find then answers from the empty map without
                // any look-up.
                walked_ = true;
                return;
            }
        }
    }

    // The association of `cnpj` and `codpxml`; null when there is none.
    const Found* find(const std::string& cnpj, const std::string& codpxml)
    {
        if (!walked_) {
            // Without a walk, the table is located. The answer lives in located_ and is
            // overwritten by the next call, so the returned pointer holds only until then.
            if (!sifprod_.locate("cnpj;codpxml", {cnpj, codpxml})) return nullptr;
            located_ = {sifprod_.asString("coditem"), sifprod_.asString("cfop")};
            return &located_;
        }
        std::string code = store::fromUtf8(std::string(store::trimRight(codpxml)), cp_);
        // A code longer than the column can equal no stored key.
        if (code.size() > codWidth_) return nullptr;
        code.resize(codWidth_, ' ');
        const auto it = byCode_.find(code);
        return it == byCode_.end() ? nullptr : &it->second;
    }

private:
    store::Table& sifprod_;
    store::CodePage cp_ = store::CodePage::Win1252;
    size_t codWidth_ = 0;
    bool walked_ = false;
    // Keys are CODPXML bytes in the table's code page, padded to codWidth_.
    std::unordered_map<std::string, Found> byCode_;
    Found located_;
};

// SIFPROD's association, then the ERP item whose code is the supplier's own.
void associate(store::Table& t, FieldCache& f, Associations& associations, const std::function<store::Table&()>& item,
               const CompanySettings& s)
{
    // CNPJ and CODPXML are read back from the row, so this must run after writeLine has set them.
    const std::string cnpj = t.asString(f("CNPJ"));
    const std::string codpxml = t.asString(f("CODPXML"));
    if (const Associations::Found* a = associations.find(cnpj, codpxml)) {
        t.setString(f("CODITEM"), a->coditem);
        const std::string cfop = trimmed(a->cfop);
        // A blank SIFPROD cfop leaves the entry CFOP from the document; a filled one replaces it.
        if (!cfop.empty()) {
            t.clear(f("CFOP"));
            putWhole(t, f("CFOP"), cfop, "SIFPROD cfop");
        }
    }
    // The same-code rule runs after the association and wins over it. A 13-character supplier
    // code, with 14-character ERP item codes, becomes CODITEM when ITEM holds it. `item` is called
    // only after the first two tests pass, so ITEM is opened only then.
    if (codpxml.size() == 13 && s.tamItem == 14 && item().locate("coditem", {codpxml})) t.setString(f("CODITEM"), codpxml);
}

} // namespace

ItemTotals writeItemLines(pugi::xml_node infNFe, store::Table& itens, store::Table& sifprod,
                          const std::function<store::Table&()>& item, const CompanySettings& s,
                          const std::function<void(int done, int total)>& progress)
{
    ItemTotals totals;
    const pugi::xml_node firstDet = group(infNFe, "det");
    // group returns the first det; when it has no child node, no line is written and the totals
    // come back as zeros.
    if (!firstDet.first_child()) return totals;
    // The association key's first half: the issuer's CNPJ, or its CPF for an issuer identified by
    // CPF (the 14-character column holds the 11 digits), so that two such issuers never share one.
    const pugi::xml_node emit = child(infNFe, "emit");
    const std::string cnpj = !text(emit, "CNPJ").empty() ? text(emit, "CNPJ") : text(emit, "CPF");
    const std::string& tipo = s.tipoEmpresa;
    // Types 1 to 4 read PIS and COFINS from the document; for types 1 to 3 those values are then
    // overwritten by the company's rates.
    const bool pisCofins = tipo == "1" || tipo == "2" || tipo == "3" || tipo == "4";
    // The company's own rates replace the document's for company types 1 to 3 (a type that is not
    // a whole number fails the load at its end, Loader::carregaxml).
    const auto tipoNumber = parseWhole(tipo);
    const bool companyRates = tipoNumber && *tipoNumber >= 1 && *tipoNumber <= 3;

    // The same test counts the total and picks the lines, so the last progress call is (total,
    // total); the count is taken only when `progress` is given.
    auto isLine = [](pugi::xml_node det) { return det.type() == pugi::node_element && hasChildElements(child(det, "prod")); };
    int total = 0;
    if (progress) {
        for (pugi::xml_node det = firstDet; det; det = det.next_sibling()) total += isLine(det);
        progress(0, total);
    }

    FieldCache f(itens);
    // Built once, before the first line, so the SIFPROD index is walked at most once per document.
    Associations associations(sifprod, cnpj);
    for (pugi::xml_node det = firstDet; det; det = det.next_sibling()) {
        if (!isLine(det)) continue;
        const Prod prod(child(det, "prod"), kProdValues);
        const pugi::xml_node imposto = child(det, "imposto");

        Line l;
        // vProd is required and set before readIcms, whose MVA test compares against it.
        l.vProd = required(prod, VProd);
        const std::string cfop = text(prod, Cfop);
        // The message numbers lines from 1 among those already written, so a bad CFOP on the third
        // line is reported as item 3.
        if (cfop.size() != 4 || cfop.find_first_not_of("0123456789") != std::string::npos)
            throw LoadError("CFOP \"" + cfop + "\" inválido no item " + std::to_string(totals.lines + 1) +
                            " (<CFOP> em det/prod deve ter quatro dígitos)");
        l.cfop = entryCfop(cfop);
        // The supplier's code is the association's key: a code cut to the column would tie two
        // products that share its first characters to one ERP item.
        const std::string cProd = text(prod, CProd);
        const int width = itens.field(f("CODPXML")).width;
        // The length is measured by store::encodedLength against CODPXML's width, so a code that
        // would be cut fails the load instead.
        if (store::encodedLength(cProd) > size_t(width))
            throw LoadError("O código de produto \"" + cProd + "\" do item " + std::to_string(totals.lines + 1) + " tem " +
                            std::to_string(store::encodedLength(cProd)) + " caracteres, mais que os " + std::to_string(width) +
                            " que a associação de produtos guarda (<cProd> em det/prod)");
        readIcms(imposto, l, totals);
        // For other company types the PIS and COFINS columns keep the Line's empty texts and
        // zeros.
        if (pisCofins) readPisCofins(imposto, l);
        readIpi(imposto, l);
        readIssqn(imposto, l);

        {
            // Each line is its own appended row, committed before the next det is read.
            store::EditGuard line(itens, store::EditGuard::Append);
            writeLine(itens, f, prod, l, cnpj, s);
            associate(itens, f, associations, item, s);
            // ICMSSIPI is "S" when the ICMS base exceeds the product value, for example a base of
            // 110 on a vProd of 100.
            itens.setString(f("ICMSSIPI"), l.baseIcms > l.vProd ? "S" : "N");
            // This runs after writeLine, so the company rates overwrite the document's PIS and
            // COFINS values, and it reads the VRTOTAL that writeLine just set.
            if (companyRates) setCompanyRates(itens, f, s.alePis, s.aleCofins);
            line.commit();
        }
        // totals.lines counts written rows only, and the next line's error messages number from
        // it.
        ++totals.lines;
        if (progress) progress(totals.lines, total);
    }
    return totals;
}

void setCompanyRates(store::Table& row, FieldCache& f, double pis, double cofins)
{
    const double total = row.asFloat(f("VRTOTAL"));
    putNumber(row, f("PPIS"), pis);
    putNumber(row, f("PCOFINS"), cofins);
    putNumber(row, f("VBCPIS"), total);
    putNumber(row, f("VBCCOFINS"), total);
    // For example, VRTOTAL 200 with pis 1.65 and cofins 7.6 gives both bases as 200, VPIS 3.3 and
    // VCOFINS 15.2.
    putNumber(row, f("VPIS"), total * pis / 100);
    putNumber(row, f("VCOFINS"), total * cofins / 100);
}

void setCompanyRates(store::Table& row, double pis, double cofins)
{
    // A FieldCache for this one row, used when no cache from a walk of lines is at hand.
    FieldCache f(row);
    setCompanyRates(row, f, pis, cofins);
}

} // namespace korvan::importer
