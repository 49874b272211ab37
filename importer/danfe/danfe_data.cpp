/*
 * Builds the Danfe record the DANFE layout prints from an NF-e document and its authorization
 * status. readDanfe walks the groups under infNFe (ide, emit, dest, cobr, total, transp, each det,
 * infAdic), and each text it takes goes through value, which normalizes blanks and caps length.
 * Amounts, dates, keys and identifiers are then formatted by the danfe_format helpers. Numbers
 * that must be added up (volumes, per-item ISSQN) are parsed with parseDecimal, summed as doubles
 * and formatted once at the end. An absent element leaves its field empty rather than failing.
 */
#include "importer/danfe/danfe_data.h"

#include <optional>

#include "importer/authorization.h"
#include "importer/danfe/danfe_format.h"
#include "importer/nfe_document.h"

namespace korvan::danfe {

namespace {

using importer::child;
using importer::localName;

// No text of the layout is longer than this (the longest, infCpl, has 5,000 characters): a longer
// one is cut here, so that outside input cannot make the layout slow.
constexpr size_t kLongestText = 20000;

// The element's text with line breaks and tabs made blanks and blanks collapsed; "" when absent
// (an element with child elements where a text is expected also gives "").
std::string value(pugi::xml_node parent, std::string_view name)
{
    const pugi::xml_node n = child(parent, name);
    if (!n) return {};
    std::string out;
    bool blank = true;   // drops leading blanks
    // Every control character counts as a blank, so "  A\n\tB  " gives "A B": leading blanks are
    // dropped by the initial flag, inner runs become one blank, and the trailing one is removed
    // below.
    for (const char* p = n.text().get(); *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The cut waits for a byte that is not a UTF-8 continuation byte (10xxxxxx), so a
        // multi-byte character is never split; the result may pass the cap by up to three bytes.
        if (out.size() >= kLongestText && (c & 0xC0) != 0x80) break;   // at a character's start
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c < 0x20) {
            if (!blank) out += ' ';
            blank = true;
        } else {
            out += char(c);
            blank = false;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string money(pugi::xml_node parent, std::string_view name) { return brazilianNumber(value(parent, name), 2, 2); }

// The first child element of `parent` (the ICMS situation group, whatever its name).
pugi::xml_node firstElement(pugi::xml_node parent)
{
    // Skips non-element children such as text or comments, so the ICMS group is found whatever it
    // is named (ICMS00, ICMSSN102 and so on).
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return c;
    return {};
}

std::optional<double> number(const std::string& text)
{
    return importer::parseDecimal(text);
}

std::string freightBy(const std::string& modFrete, bool modern)
{
    // Layouts after 2.00 name code 0 as the sender (CIF) and add codes 3 and 4; older layouts use
    // the earlier labels. Any unlisted code is returned as written.
    if (modern) {
        if (modFrete == "0") return "0-REMETENTE (CIF)";
        if (modFrete == "1") return "1-DESTINATÁRIO (FOB)";
        if (modFrete == "2") return "2-TERCEIROS";
        if (modFrete == "3") return "3-PRÓPRIO REMETENTE";
        if (modFrete == "4") return "4-PRÓPRIO DESTINATÁRIO";
        if (modFrete == "9") return "9-SEM TRANSPORTE";
    } else {
        if (modFrete == "0") return "0-EMITENTE";
        if (modFrete == "1") return "1-DESTINATÁRIO";
        if (modFrete == "2") return "2-TERCEIROS";
        if (modFrete == "9") return "9-SEM FRETE";
    }
    return modFrete;
}

Party party(pugi::xml_node group, std::string_view addressName)
{
    Party p;
    p.name = value(group, "xNome");
    std::string id = value(group, "CNPJ");
    if (id.empty()) id = value(group, "CPF");
    // CNPJ is preferred over CPF, and either one is formatted; a foreign identifier is used only
    // when both are empty, and it is kept unformatted.
    p.cnpjCpf = id.empty() ? value(group, "idEstrangeiro") : cnpjCpf(id);
    p.ie = value(group, "IE");
    p.ieSt = value(group, "IEST");
    const pugi::xml_node a = child(group, addressName);
    p.street = value(a, "xLgr");
    const std::string nro = value(a, "nro"), cpl = value(a, "xCpl");
    // Number and complement are appended only when present, e.g. "Rua A", "10", "fundos" gives
    // "Rua A, 10 - fundos".
    if (!nro.empty()) p.street += ", " + nro;
    if (!cpl.empty()) p.street += " - " + cpl;
    p.district = value(a, "xBairro");
    p.cep = cep(value(a, "CEP"));
    p.city = value(a, "xMun");
    p.uf = value(a, "UF");
    p.phone = telephone(value(a, "fone"));
    return p;
}

Item item(pugi::xml_node det)
{
    Item it;
    const pugi::xml_node prod = child(det, "prod");
    it.code = value(prod, "cProd");
    it.description = value(prod, "xProd");
    const std::string adProd = value(det, "infAdProd");
    // The item's additional information is shown as part of its description, after one blank.
    if (!adProd.empty()) it.description += " " + adProd;
    it.ncm = value(prod, "NCM");
    it.cfop = value(prod, "CFOP");
    it.unit = value(prod, "uCom");
    it.quantity = brazilianNumber(value(prod, "qCom"), 4, 4);
    it.unitValue = brazilianNumber(value(prod, "vUnCom"), 2, 10);
    it.total = money(prod, "vProd");

    const pugi::xml_node imposto = child(det, "imposto");
    if (const pugi::xml_node icms = firstElement(child(imposto, "ICMS"))) {
        std::string cst = value(icms, "CST");
        if (cst.empty()) cst = value(icms, "CSOSN");
        // Origin and situation code are joined, e.g. orig "0" and CST "60" give "060"; under
        // Simples Nacional, CSOSN "102" gives "0102".
        it.cst = value(icms, "orig") + cst;
        it.icmsBase = money(icms, "vBC");
        it.icmsValue = money(icms, "vICMS");
        it.icmsRate = money(icms, "pICMS");
    }
    // Only a taxed IPI group (IPITrib) fills the IPI columns; other IPI groups leave them empty.
    if (const pugi::xml_node ipi = child(child(imposto, "IPI"), "IPITrib")) {
        it.ipiValue = money(ipi, "vIPI");
        it.ipiRate = money(ipi, "pIPI");
    }
    return it;
}

} // namespace

Danfe readDanfe(const importer::NfeDocument& document, const importer::AuthorizationStatus& status)
{
    Danfe d;
    const pugi::xml_node inf = document.infNFe();
    d.layout = inf.attribute("versao").value();
    // An empty versao is treated like the old layouts, so freightBy uses the older labels for it.
    const bool modern = d.layout != "2.00" && d.layout != "1.10" && !d.layout.empty();
    d.key = status.key;
    d.keyGroups = keyGroups(d.key);

    const pugi::xml_node ide = child(inf, "ide");
    d.direction = value(ide, "tpNF");
    d.number = invoiceNumber(value(ide, "nNF"));
    d.series = series(value(ide, "serie"));
    d.operation = value(ide, "natOp");
    d.homologation = value(ide, "tpAmb") == "2";
    // The date-time field (dhEmi, dhSaiEnt) is used when present, and the date-only field of the
    // older layouts otherwise.
    const std::string emission = value(ide, "dhEmi").empty() ? value(ide, "dEmi") : value(ide, "dhEmi");
    d.issueDate = date(emission);
    const std::string exit = value(ide, "dhSaiEnt").empty() ? value(ide, "dSaiEnt") : value(ide, "dhSaiEnt");
    d.exitDate = date(exit);
    // An explicit hSaiEnt wins; otherwise the time is taken from the exit date-time itself.
    d.exitTime = value(ide, "hSaiEnt").empty() ? timeOf(exit) : value(ide, "hSaiEnt");

    if (status.hasProtocol) {
        d.protocol = status.nProt;
        // Cutting the trailing blanks removes the gap left when timeOf yields nothing for
        // dhRecbto, e.g. "123 - 01/02/2020 " becomes "123 - 01/02/2020".
        const std::string when = date(status.dhRecbto) + " " + timeOf(status.dhRecbto);
        if (!status.dhRecbto.empty()) d.protocol += " - " + when;
        while (!d.protocol.empty() && d.protocol.back() == ' ') d.protocol.pop_back();
    }

    const pugi::xml_node emit = child(inf, "emit");
    d.issuer = party(emit, "enderEmit");
    d.recipient = party(child(inf, "dest"), "enderDest");
    d.municipalRegistration = value(emit, "IM");

    const pugi::xml_node cobr = child(inf, "cobr");
    const pugi::xml_node fat = child(cobr, "fat");
    d.invoiceNumber = value(fat, "nFat");
    d.invoiceOriginal = money(fat, "vOrig");
    d.invoiceDiscount = money(fat, "vDesc");
    d.invoiceNet = money(fat, "vLiq");
    // localName ignores namespace prefixes, so every dup under cobr is listed in document order.
    for (pugi::xml_node c = cobr.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && localName(c) == "dup")
            d.installments.push_back({value(c, "nDup"), date(value(c, "dVenc")), money(c, "vDup")});

    const pugi::xml_node total = child(inf, "total");
    const pugi::xml_node tot = child(total, "ICMSTot");
    d.icmsBase = money(tot, "vBC");
    d.icmsValue = money(tot, "vICMS");
    d.icmsStBase = money(tot, "vBCST");
    d.icmsStValue = money(tot, "vST");
    d.productsTotal = money(tot, "vProd");
    d.freight = money(tot, "vFrete");
    d.insurance = money(tot, "vSeg");
    d.discount = money(tot, "vDesc");
    d.otherCosts = money(tot, "vOutro");
    d.ipiValue = money(tot, "vIPI");
    d.importTax = money(tot, "vII");
    d.pisValue = money(tot, "vPIS");
    d.cofinsValue = money(tot, "vCOFINS");
    d.invoiceTotal = money(tot, "vNF");
    d.approximateTaxes = money(tot, "vTotTrib");
    // Totals from ISSQNtot take precedence; the per-item sums further down are used only when this
    // group is absent.
    if (const pugi::xml_node iss = child(total, "ISSQNtot")) {
        d.hasIssqn = true;
        d.servicesTotal = money(iss, "vServ");
        d.issqnBase = money(iss, "vBC");
        d.issqnValue = money(iss, "vISS");
    }

    const pugi::xml_node transp = child(inf, "transp");
    d.freightBy = freightBy(value(transp, "modFrete"), modern);
    if (const pugi::xml_node t = child(transp, "transporta")) {
        d.carrierName = value(t, "xNome");
        const std::string id = value(t, "CNPJ").empty() ? value(t, "CPF") : value(t, "CNPJ");
        d.carrierCnpjCpf = cnpjCpf(id);
        d.carrierIe = value(t, "IE");
        d.carrierAddress = value(t, "xEnder");
        d.carrierCity = value(t, "xMun");
        d.carrierUf = value(t, "UF");
    }
    if (const pugi::xml_node v = child(transp, "veicTransp")) {
        d.vehiclePlate = value(v, "placa");
        d.vehicleUf = value(v, "UF");
        d.vehicleRntc = value(v, "RNTC");
    }
    // Volumes: the quantities and weights of every group added up, the texts of the first.
    double quantity = 0, gross = 0, net = 0;
    // The flags keep a field empty when no group gave a parsable value, instead of printing zero.
    bool anyVolume = false, anyQuantity = false, anyGross = false, anyNet = false;
    for (pugi::xml_node c = transp.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || localName(c) != "vol") continue;
        if (!anyVolume) {
            d.volumeKind = value(c, "esp");
            d.volumeBrand = value(c, "marca");
            d.volumeNumbering = value(c, "nVol");
        }
        anyVolume = true;
        // For example, two vol groups with pesoB 1.5 and 2.25 give a gross weight of 3.75,
        // formatted with three decimals; esp, marca and nVol come from the first group only.
        if (auto q = number(value(c, "qVol"))) quantity += *q, anyQuantity = true;
        if (auto g = number(value(c, "pesoB"))) gross += *g, anyGross = true;
        if (auto n = number(value(c, "pesoL"))) net += *n, anyNet = true;
    }
    if (anyQuantity) d.volumeQuantity = brazilianNumber(quantity, 0);
    if (anyGross) d.grossWeight = brazilianNumber(gross, 3);
    if (anyNet) d.netWeight = brazilianNumber(net, 3);

    double servicesFromItems = 0, issBase = 0, issValue = 0;
    bool itemIssqn = false;
    for (pugi::xml_node c = inf.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || localName(c) != "det") continue;
        d.items.push_back(item(c));
        if (const pugi::xml_node iss = child(child(c, "imposto"), "ISSQN")) {
            itemIssqn = true;
            // Each item's ISSQN base is added both to the services total and to the ISSQN base, so
            // these two fields always come out equal when they are derived here.
            if (auto v = number(value(iss, "vBC"))) servicesFromItems += *v, issBase += *v;
            if (auto v = number(value(iss, "vISSQN"))) issValue += *v;
        }
    }
    if (itemIssqn && !d.hasIssqn) {
        d.hasIssqn = true;
        d.servicesTotal = brazilianNumber(servicesFromItems);
        d.issqnBase = brazilianNumber(issBase);
        d.issqnValue = brazilianNumber(issValue);
    }

    const pugi::xml_node infAdic = child(inf, "infAdic");
    const std::string fisco = value(infAdic, "infAdFisco"), cpl = value(infAdic, "infCpl");
    if (!fisco.empty()) d.additionalInfo = "INFORMAÇÕES DE INTERESSE DO FISCO: " + fisco;
    // The tax authority's text comes first, with its heading; the taxpayer's text follows after
    // one blank, or stands alone when there is no tax authority text.
    if (!cpl.empty()) d.additionalInfo += (d.additionalInfo.empty() ? "" : " ") + cpl;

    using Color = importer::AuthorizationStatus::Color;
    // Any status other than green (for example cancelled or not authorized) prints the status text
    // as a watermark.
    if (status.color() != Color::Green) d.watermark = status.text();
    return d;
}

} // namespace korvan::danfe
