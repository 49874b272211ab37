#include "importer/authorization.h"

#include "company/nfe.h"
#include "importer/loader_host.h"
#include "importer/nfe_document.h"

namespace korvan::importer {

namespace {

// "dd/mm/yyyy hh:mm" of a layout date-time ("2012-03-05T10:42:17", with or without UTC offset).
std::string dateTime(const std::string& dh)
{
    if (dh.size() < 10) return dh;
    std::string s = dh.substr(8, 2) + "/" + dh.substr(5, 2) + "/" + dh.substr(0, 4);
    if (dh.size() >= 16 && dh[10] == 'T') s += " " + dh.substr(11, 5);
    return s;
}

std::string signatureText(const company::nfe::SignatureCheck& s)
{
    using company::nfe::SignatureCheck;
    switch (s.result) {
    case SignatureCheck::Absent: return "sem assinatura digital";
    case SignatureCheck::Valid:
        return "assinatura válida" + (s.signer.empty() ? std::string() : " (" + s.signer + ")") + ", certificado não verificado";
    case SignatureCheck::Invalid: return "assinatura inválida: " + s.reason;
    }
    return {};
}

} // namespace

bool AuthorizationStatus::authorized() const
{
    return hasProtocol && (cStat == "100" || cStat == "150") && chNFe == key;
}

std::vector<std::string> AuthorizationStatus::problems() const
{
    std::vector<std::string> p;
    if (hasProtocol && cStat != "100" && cStat != "150")
        p.push_back("O protocolo da NF-e não é de uso autorizado: " + cStat + " - " + xMotivo + ".");
    if (hasProtocol && chNFe != key)
        p.push_back("O protocolo de autorização é de outra NF-e (chave " + chNFe + ").");
    if (!keyValid) p.push_back("A chave de acesso " + key + " é inválida (dígito verificador errado ou não tem 44 dígitos).");
    if (signature.result == company::nfe::SignatureCheck::Invalid) p.push_back("A assinatura digital é inválida: " + signature.reason + ".");
    return p;
}

AuthorizationStatus::Color AuthorizationStatus::color() const
{
    if (!problems().empty()) return Color::Red;
    return hasProtocol ? Color::Green : Color::Amber;
}

std::string AuthorizationStatus::text() const
{
    std::string s;
    if (!hasProtocol) s = "NF-e sem protocolo de autorização";
    else if (authorized()) s = "NF-e autorizada: protocolo " + nProt + " de " + dateTime(dhRecbto) + " (" + cStat + " - " + xMotivo + ")";
    else if (cStat != "100" && cStat != "150") s = "NF-e não autorizada: " + cStat + " - " + xMotivo;
    else s = "Protocolo de autorização de outra NF-e (chave " + chNFe + ")";
    if (!keyValid) s += "; chave de acesso inválida";
    return s + "; " + signatureText(signature);
}

std::string AuthorizationStatus::confirmationText() const
{
    std::string s;
    for (const std::string& p : problems()) s += p + "\r";
    return s + "Confirma a importação?";
}

AuthorizationStatus checkAuthorization(const NfeDocument& document)
{
    AuthorizationStatus s;
    const std::string id = document.infNFe().attribute("Id").value();
    s.key = id.starts_with("NFe") ? id.substr(3) : id;
    s.keyValid = company::nfe::validAccessKey(s.key);

    // The protocol sits beside the NFe in the processed form ("nfeProc"); a bare NFe or a sending
    // batch has none.
    const pugi::xml_node root = document.root();
    const std::string_view shape = localName(root);
    if (shape != "NFe" && shape != "enviNFe")
        if (const pugi::xml_node inf = child(child(root, "protNFe"), "infProt")) {
            s.hasProtocol = true;
            auto value = [&](const char* name) {
                const pugi::xml_node e = child(inf, name);
                return std::string(e.text().get());
            };
            s.cStat = value("cStat");
            s.xMotivo = value("xMotivo");
            s.chNFe = value("chNFe");
            s.nProt = value("nProt");
            s.dhRecbto = value("dhRecbto");
        }

    // The signature, when the NFe carries one (the library parses the document again).
    bool signed_ = false;
    for (pugi::xml_node c = document.infNFe().parent().first_child(); c && !signed_; c = c.next_sibling())
        signed_ = c.type() == pugi::node_element && localName(c) == "Signature";
    if (signed_) {
        try {
            s.signature = company::nfe::verifyNfeSignature(document.bytes(), id);
        } catch (const std::exception& e) {
            s.signature = {company::nfe::SignatureCheck::Invalid, std::string("não foi possível verificá-la: ") + e.what(), {}};
        }
    }
    return s;
}

bool confirmImport(const AuthorizationStatus& status)
{
    return !status.needsConfirmation() || ask(status.confirmationText());
}

} // namespace korvan::importer
