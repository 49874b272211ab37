#pragma once
// Whether a loaded NF-e is an authorised invoice: its protocol of authorisation (an "nfeProc"
// document), its access key's check digit, and its XML signature. Shown, never blocking by itself:
// the import asks the user to confirm an invoice whose status is not valid.
//
//     const AuthorizationStatus s = checkAuthorization(doc);       // after NfeDocument
//     window.showStatus(s.text(), s.color());
//     if (!confirmImport(s, messages)) return;                     // "Impor&tar"
//
// Green is earned: a protocol 100 or 150 for this key whose digest ("digVal") is the digest of the
// canonical infNFe read, the key's check digit right, and a valid signature over exactly the infNFe
// the loader read, made with a certificate of the issuer (same CNPJ base, or the same CPF). Amber:
// no protocol (a bare NFe or a sending batch, common and no error), or a protocol on an unsigned
// NFe (anyone can compute a digest). Red: a protocol of another status or for another key, a digest
// that does not match ("conteúdo alterado após a autorização"), a cancellation event for the key in
// the file, a wrong check digit, an invalid signature or a certificate of someone else.
#include <string>
#include <vector>

#include "company/xml_signature.h"
#include "importer/messages.h"

namespace korvan::importer {

class NfeDocument;

struct AuthorizationStatus {
    enum class Color { Green, Amber, Red };

    std::string key;              // the document's access key (infNFe "Id" without "NFe")
    bool keyValid = false;        // a key of the published layout (company::nfe::validAccessKey)

    bool hasProtocol = false;     // protNFe/infProt of an nfeProc
    std::string cStat, xMotivo, chNFe, nProt, dhRecbto, digVal;
    bool digestMatches = false;   // digVal is the SHA-1 (or SHA-256) digest of the canonical infNFe

    // A registered cancellation event (procEventoNFe, tpEvento 110111) for this key in the file.
    bool cancelled = false;
    std::string cancelNProt, cancelDh;

    // The issuer as the document names it (emit/CNPJ or emit/CPF).
    std::string emitCnpj, emitCpf;

    company::nfe::SignatureCheck signature;

    bool authorized() const;                // protocol 100 or 150 for this document's key
    Color color() const;
    // What makes the invoice not valid, one Portuguese sentence each (empty when nothing does).
    std::vector<std::string> problems() const;
    // The import asks before going on (problems() not empty).
    bool needsConfirmation() const { return !problems().empty(); }
    // The status line: protocol, key and signature.
    std::string text() const;
    // The question "Impor&tar" asks: the reasons, then "Confirma a importação?".
    std::string confirmationText() const;
};

// The status of the document as read (the tree the loader reads; the signature is verified over the
// same tree). `trust` names the trusted-roots folder (empty: the chain is not checked).
AuthorizationStatus checkAuthorization(const NfeDocument& document, const company::nfe::TrustSettings& trust = {});

// "Impor&tar"'s question, asked through `messages` when the status needs it (--answer decides it
// in unattended mode); true when the import may go on.
bool confirmImport(const AuthorizationStatus& status, Messages& messages);

} // namespace korvan::importer
