/*
 * Builds an AuthorizationStatus for an NF-e document and turns it into a verdict and messages.
 * checkAuthorization reads the key and issuer from infNFe, the protocol from a protNFe beside the
 * NFe, any cancellation event anywhere in the file, compares the protocol's digest with the
 * canonical infNFe, and verifies a Signature found beside infNFe. problems() derives the
 * user-facing faults from those fields, color() maps them to Red, Green or Amber, and text() and
 * confirmationText() word them. confirmImport asks the user through Messages only when the status
 * calls for confirmation.
 */
#include "importer/authorization.h"

#include <ctime>
#include <stdexcept>
#include <vector>

#include "company/nfe.h"
#include "importer/nfe_document.h"

namespace korvan::importer {

namespace {

// "dd/mm/yyyy hh:mm" of a layout date-time ("2012-03-05T10:42:17", with or without UTC offset).
std::string dateTime(const std::string& dh)
{
    // Anything shorter than a date is returned as is; "2012-03-05T10:42:17-03:00" gives
    // "05/03/2012 10:42", and a plain "2012-03-05" gives "05/03/2012" with no time.
    if (dh.size() < 10) return dh;
    std::string s = dh.substr(8, 2) + "/" + dh.substr(5, 2) + "/" + dh.substr(0, 4);
    if (dh.size() >= 16 && dh[10] == 'T') s += " " + dh.substr(11, 5);
    return s;
}

std::string signatureText(const company::nfe::SignatureCheck& s)
{
    using company::nfe::SignatureCheck;
    // A result outside the three cases falls through to the empty string below.
    switch (s.result) {
    case SignatureCheck::Absent: return "sem assinatura digital";
    case SignatureCheck::Valid:
        // With signer "X" and an unverified chain this gives "assinatura válida (X), certificado
        // não verificado".
        return "assinatura válida" + (s.signer.empty() ? std::string() : " (" + s.signer + ")") +
               (s.chainVerified ? ", certificado verificado" : ", certificado não verificado");
    case SignatureCheck::Invalid: return "assinatura inválida: " + s.reason;
    }
    return {};
}

} // namespace

bool AuthorizationStatus::authorized() const
{
    // Only the protocol, its status, its key and the cancellation count here; the digest and the
    // signature are left to problems() and color().
    return hasProtocol && (cStat == "100" || cStat == "150") && chNFe == key && !cancelled;
}

namespace {

bool sameIssuer(const company::nfe::SignatureCheck& s, const std::string& cnpj, const std::string& cpf)
{
    // With a CNPJ on both sides, only the first eight of the fourteen characters must agree, so
    // "12345678000199" accepts a signer "12345678000270"; a CNPJ of any other length never
    // matches.
    if (!cnpj.empty()) return s.signerCnpj.size() == 14 && cnpj.size() == 14 && s.signerCnpj.compare(0, 8, cnpj, 0, 8) == 0;
    // The CPF is compared only when the issuer has no CNPJ; an issuer with neither never matches,
    // so any valid signature on such a note is reported.
    if (!cpf.empty()) return s.signerCpf == cpf;
    return false;
}

} // namespace

std::vector<std::string> AuthorizationStatus::problems() const
{
    std::vector<std::string> p;
    // The three protocol checks run only when a protocol was read; a missing protocol is not a
    // problem by itself and leads to Amber, not Red.
    if (hasProtocol && cStat != "100" && cStat != "150")
        p.push_back("O protocolo da NF-e não é de uso autorizado: " + cStat + " - " + xMotivo + ".");
    if (hasProtocol && chNFe != key)
        p.push_back("O protocolo de autorização é de outra NF-e (chave " + chNFe + ").");
    if (hasProtocol && !digestMatches)
        p.push_back("Conteúdo alterado após a autorização: o resumo (digVal) do protocolo não confere com o infNFe lido.");
    if (cancelled)
        p.push_back("NF-e cancelada em " + dateTime(cancelDh) + " protocolo " + cancelNProt + ".");
    if (!keyValid) p.push_back("A chave de acesso " + key + " é inválida (" + company::nfe::accessKeyFault(key) + ").");
    if (signature.result == company::nfe::SignatureCheck::Invalid) p.push_back("A assinatura digital é inválida: " + signature.reason + ".");
    if (signature.result == company::nfe::SignatureCheck::Valid && !sameIssuer(signature, emitCnpj, emitCpf))
        p.push_back("O certificado da assinatura não é do emitente (" +
                    (signature.signerCnpj.empty() && signature.signerCpf.empty()
                         ? std::string("não traz CNPJ nem CPF")
                         : "CNPJ/CPF " + (signature.signerCnpj.empty() ? signature.signerCpf : signature.signerCnpj)) +
                    ", emitente " + (emitCnpj.empty() ? emitCpf : emitCnpj) + ").");
    return p;
}

AuthorizationStatus::Color AuthorizationStatus::color() const
{
    // Any problem makes the status Red; a protocol with an absent signature has no problem and
    // stays Amber, since only a Valid signature together with a protocol earns Green.
    if (!problems().empty()) return Color::Red;
    // The protocol's word counts only on a signed NFe: without the signature anyone can write it.
    return hasProtocol && signature.result == company::nfe::SignatureCheck::Valid ? Color::Green : Color::Amber;
}

std::string AuthorizationStatus::text() const
{
    std::string s;
    // The first matching case wins, so a cancellation is reported even when the protocol is
    // missing or refused.
    if (cancelled) s = "NF-e cancelada em " + dateTime(cancelDh) + " protocolo " + cancelNProt;
    else if (!hasProtocol) s = "NF-e sem protocolo de autorização";
    else if (authorized()) s = "NF-e autorizada: protocolo " + nProt + " de " + dateTime(dhRecbto) + " (" + cStat + " - " + xMotivo + ")";
    else if (cStat != "100" && cStat != "150") s = "NF-e não autorizada: " + cStat + " - " + xMotivo;
    else s = "Protocolo de autorização de outra NF-e (chave " + chNFe + ")";
    if (hasProtocol && !digestMatches) s += "; conteúdo alterado após a autorização";
    if (!keyValid) s += "; chave de acesso inválida";
    return s + "; " + signatureText(signature);
}

std::string AuthorizationStatus::confirmationText() const
{
    std::string s;
    // Each problem ends with a carriage return, so the question follows the last one on a line of
    // its own.
    for (const std::string& p : problems()) s += p + "\r";
    return s + "Confirma a importação?";
}

namespace {

std::string textOf(pugi::xml_node parent, const char* name) { return child(parent, name).text().get(); }

// A registered cancellation of `key` among the events the file carries (procEventoNFe, anywhere in
// it: beside the NFe in an nfeProc, or in a wrapper holding both).
void readCancellation(pugi::xml_node root, AuthorizationStatus& s)
{
    // An explicit stack instead of recursion keeps deeply nested input off the call stack; the
    // walk stops at the first cancellation found.
    std::vector<pugi::xml_node> stack{root};
    while (!stack.empty() && !s.cancelled) {
        const pugi::xml_node n = stack.back();
        stack.pop_back();
        if (localName(n) == "procEventoNFe") {
            const pugi::xml_node ev = child(child(n, "evento"), "infEvento");
            const pugi::xml_node ret = child(child(n, "retEvento"), "infEvento");
            const std::string cStat = textOf(ret, "cStat");
            // An event counts only if its type, its key and the status in retEvento all match; any
            // other event is skipped and the walk goes on.
            if (textOf(ev, "tpEvento") == "110111" && textOf(ev, "chNFe") == s.key &&
                (cStat == "135" || cStat == "136" || cStat == "155")) {
                s.cancelled = true;
                s.cancelNProt = textOf(ret, "nProt");
                s.cancelDh = textOf(ret, "dhRegEvento");
                // Without a registration time the event's own time is shown.
                if (s.cancelDh.empty()) s.cancelDh = textOf(ev, "dhEvento");
            }
            // The event's own subtree is not searched further.
            continue;
        }
        if (localName(n) == "infNFe") continue;   // the invoice itself holds no events
        for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling())
            if (c.type() == pugi::node_element) stack.push_back(c);
    }
}

} // namespace

AuthorizationStatus checkAuthorization(const NfeDocument& document, const company::nfe::TrustSettings& trust)
{
    AuthorizationStatus s;
    const pugi::xml_node inf = document.infNFe();
    // An Id without the "NFe" prefix is taken whole as the key.
    const std::string id = inf.attribute("Id").value();
    s.key = id.starts_with("NFe") ? id.substr(3) : id;
    s.keyValid = company::nfe::validAccessKey(s.key);
    s.emitCnpj = textOf(child(inf, "emit"), "CNPJ");
    s.emitCpf = textOf(child(inf, "emit"), "CPF");

    // The protocol sits beside the NFe in the processed form ("nfeProc"); a bare NFe or a sending
    // batch has none.
    const pugi::xml_node root = document.root();
    const std::string_view shape = localName(root);
    // The protocol is looked for only under a root that is neither a bare NFe nor a sending batch,
    // and only as a direct protNFe/infProt child of it.
    if (shape != "NFe" && shape != "enviNFe")
        if (const pugi::xml_node prot = child(child(root, "protNFe"), "infProt")) {
            s.hasProtocol = true;
            s.cStat = textOf(prot, "cStat");
            s.xMotivo = textOf(prot, "xMotivo");
            s.chNFe = textOf(prot, "chNFe");
            s.nProt = textOf(prot, "nProt");
            s.dhRecbto = textOf(prot, "dhRecbto");
            s.digVal = textOf(prot, "digVal");
        }
    readCancellation(root, s);

    // What the loader reads, in canonical form: what the signature and the protocol must cover.
    const std::string canonical = canonicalXml(inf);
    // An empty digVal never matches; otherwise either a SHA-1 or a SHA-256 digest of the canonical
    // infNFe, in Base64, is accepted.
    if (s.hasProtocol)
        s.digestMatches = !s.digVal.empty() &&
                          (s.digVal == company::nfe::sha1Base64(canonical) || s.digVal == company::nfe::sha256Base64(canonical));

    // The signature, when the NFe carries one, verified over the tree the loader reads.
    bool signed_ = false;
    // The Signature is searched only among the siblings of infNFe, not deeper and not elsewhere in
    // the file.
    for (pugi::xml_node c = inf.parent().first_child(); c && !signed_; c = c.next_sibling())
        signed_ = c.type() == pugi::node_element && localName(c) == "Signature";
    if (signed_) {
        company::nfe::TrustSettings t = trust;
        // A verification time is chosen only when roots are configured and the caller set none:
        // the first 19 characters of dhRecbto (else dhEmi) read as UTC, with any offset ignored,
        // else dEmi at midnight; if nothing parses, t.at stays 0.
        if (!t.trustedRoots.empty() && t.at == 0) {
            // The certificate must have been valid when the authority received the invoice (else
            // when it was issued).
            const std::string when = !s.dhRecbto.empty() ? s.dhRecbto : textOf(child(inf, "ide"), "dhEmi");
            struct tm tm {};
            if (when.size() >= 19 && strptime(when.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) t.at = timegm(&tm);
            else if (const std::string d = textOf(child(inf, "ide"), "dEmi"); d.size() == 10 && strptime(d.c_str(), "%Y-%m-%d", &tm))
                t.at = timegm(&tm);
        }
        // Any exception during verification becomes an Invalid signature with its reason, so the
        // status turns Red instead of failing the whole check.
        try {
            if (!document.tree()) throw std::runtime_error("a árvore do documento já foi liberada");
            s.signature = company::nfe::verifyNfeSignature(document.tree(), id, t);
        } catch (const std::exception& e) {
            s.signature = {company::nfe::SignatureCheck::Invalid, std::string("não foi possível verificá-la: ") + e.what(), {}, {}, {}, false, {}};
        }
        // The signed bytes must be the infNFe read, byte for byte in canonical form.
        if (s.signature.result == company::nfe::SignatureCheck::Valid && s.signature.digested != canonical) {
            s.signature.result = company::nfe::SignatureCheck::Invalid;
            s.signature.reason = "o conteúdo assinado não é o conteúdo lido da nota";
        }
    }
    return s;
}

bool confirmImport(const AuthorizationStatus& status, Messages& messages)
{
    // Short-circuits: the user is asked only when needsConfirmation() holds, and the import goes
    // on only on a Yes.
    return !status.needsConfirmation() || messages.ask(status.confirmationText());
}

} // namespace korvan::importer
