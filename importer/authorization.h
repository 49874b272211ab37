#pragma once
// Whether a loaded NF-e is an authorised invoice: its protocol of authorisation (an "nfeProc"
// document), its access key's check digit, and its XML signature. Shown, never blocking by itself:
// the import asks the user to confirm an invoice whose status is not valid.
//
//     const AuthorizationStatus s = checkAuthorization(doc);       // after NfeDocument
//     window.showStatus(s.text(), s.color());
//     if (!confirmImport(s)) return;                               // "Impor&tar"
//
// Green: a protocol 100 or 150 for this key, the key's check digit right, the signature valid or
// absent. Amber: the same without protocol (a bare NFe or a sending batch, common and no error).
// Red: a protocol of another status or for another key, a wrong check digit, an invalid signature.
#include <string>
#include <vector>

#include "company/xml_signature.h"

namespace korvan::importer {

class NfeDocument;

struct AuthorizationStatus {
    enum class Color { Green, Amber, Red };

    std::string key;              // the document's access key (infNFe "Id" without "NFe")
    bool keyValid = false;        // 44 digits, the last the modulo-11 check digit of the others

    bool hasProtocol = false;     // protNFe/infProt of an nfeProc
    std::string cStat, xMotivo, chNFe, nProt, dhRecbto;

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

// The status of the document as read (its bytes and tree).
AuthorizationStatus checkAuthorization(const NfeDocument& document);

// "Impor&tar"'s question through the dialog routine when the status needs it (--answer decides it
// in unattended mode); true when the import may go on.
bool confirmImport(const AuthorizationStatus& status);

} // namespace korvan::importer
