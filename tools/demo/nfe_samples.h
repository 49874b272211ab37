#pragma once
// Sample NF-e documents (layout 2.00, one of 4.00) of the demo company's suppliers, written from a small model
// so that every total, tax value and access key adds up. They cover the three root shapes the
// import accepts (nfeProc, a bare NFe and a sending batch enviNFe), a Simples Nacional issuer,
// ICMS-ST, IPI and a service line taxed by ISSQN.
//
// Every NF-e is signed (xmldsig over its infNFe, as issuers sign them) with a key and self-signed
// certificate per issuer made on first use in the run: the signatures verify, their certificates
// chain to nothing, and no key is kept anywhere.
#include <string>
#include <string_view>
#include <vector>

#include "company/nfe.h"

namespace korvan::demo {

using company::nfe::accessKeyCheckDigit;
using company::nfe::cnpjWithCheckDigits;

struct SampleInvoice {
    std::string fileName;          // as written into the company's NF-e folder
    std::string root;              // "nfeProc", "NFe" or "enviNFe"
    std::string versao = "2.00";   // the layout: "2.00" or "4.00"
    std::string xml;               // the whole document, UTF-8 without byte-order mark
    std::vector<std::string> keys; // access key of every NF-e inside, in document order
    // Each NF-e of the document as a standalone NFe document (what the schema validates; the
    // schema set has no root element for a sending batch).
    std::vector<std::string> standaloneNFe;
    std::string issuerCnpj;
    std::string summary;           // one line for the demo's listing
    bool alreadyEntered = false;   // the invoice the company's SINFENT2 already holds
};

// The demo's samples, in a fixed order: the supplier's processed invoice with IPI and ICMS-ST,
// the new Simples Nacional supplier's bare NFe, the equipment supplier's batch with a service
// line, the older invoice that the company has already entered (alreadyEntered), and the same
// supplier's invoice of today in layout 4.00.
std::vector<SampleInvoice> sampleInvoices();

// CNPJ of the demo's suppliers that issue the samples (the first 12 digits; see
// cnpjWithCheckDigits). Embalagens Contagem is not in the demo's supplier table: loading its
// invoice registers it.
inline constexpr const char* kCnpjFerragens = "612843170001";
inline constexpr const char* kCnpjEquipamentos = "234569800001";
inline constexpr const char* kCnpjEmbalagens = "097315420001";

// The company that receives every sample (destinatário).
struct DemoFirm {
    static std::string cnpj();
    static constexpr const char* razao = "COMERCIAL VALE VERDE LTDA";
    static constexpr const char* ie = "244123456110";
};

} // namespace korvan::demo
