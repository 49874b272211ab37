#pragma once
// The XML signature of an NF-e (xmlsec1 over OpenSSL): an enveloped signature, child of "NFe", over
// the element "infNFe" it names by its "Id", with the signer's X.509 certificate inside.
//
//     const SignatureCheck c = verifyNfeSignature(tree, "NFe3512...", trust);  // the tree the loader reads
//     if (c.result == SignatureCheck::Invalid) show("assinatura inválida: " + c.reason);
//
// The verifier works on the document tree it is given (parsed once by the loader) and never parses
// the file again. The key is only the X.509 certificate inside the signature: KeyInfo must hold one
// X509Data with one X509Certificate and nothing else (no key value, key name, retrieval method or
// anything else that would make the library look for a key); nothing is fetched or read from disk
// but the trusted-roots folder the caller names. Only what an NF-e signature uses is accepted: one
// same-document reference to that infNFe, the enveloped-signature and canonicalisation transforms,
// SHA-1/SHA-256 digests and RSA signatures.
//
// With a trusted-roots folder (PEM or DER certificates of the ICP-Brasil roots and authorities) the
// certificate's chain and dates are checked and a failure makes the signature invalid; without one
// they are not checked (chainVerified false).
//
// Signing (the demo generator's samples and the tests) fills a signature template already in place
// with a key and certificate the caller made (makeSigningKey); there is no built-in key.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

struct _xmlDoc;

namespace korvan::company::nfe {

struct SignatureCheck {
    enum Result { Absent, Valid, Invalid };
    Result result = Absent;
    std::string reason;        // Portuguese, why it is invalid
    std::string signer;        // the certificate's subject common name, when it could be read
    // The holder the certificate names: the ICP-Brasil alternative name (OID 2.16.76.1.3.3 for a
    // company, 2.16.76.1.3.1 for a person), else the digits after the last ":" of the common name.
    std::string signerCnpj, signerCpf;
    bool chainVerified = false;   // a trusted-roots folder was given and the chain and dates passed
    // The canonical bytes the reference's digest was computed over (when the signature could be
    // processed): what the signature covers, to compare with what was read.
    std::string digested;
};

struct TrustSettings {
    std::filesystem::path trustedRoots;   // folder of trusted certificates; empty: chain not checked
    std::time_t at = 0;                   // the moment the certificate must be valid at (0: now)
};

// Verifies the signature of the infNFe whose attribute "Id" is `infNFeId` in the parsed document
// `doc` (libxml2's tree; only its ID table is touched). Absent when that NFe carries no "Signature".
SignatureCheck verifyNfeSignature(_xmlDoc* doc, const std::string& infNFeId, const TrustSettings& trust = {});

// The same checks for the enveloped signature over any signed element of the national layouts
// (`element` "infNFe", "infEvento", ...) whose "Id" is `id`; the Signature is that element's
// next sibling, as in an NF-e.
SignatureCheck verifyEnvelopedSignature(_xmlDoc* doc, const std::string& element, const std::string& id,
                                        const TrustSettings& trust = {});

// The holder a DER certificate names (as SignatureCheck reads it); empty fields when unreadable.
struct CertificateHolder {
    std::string commonName, cnpj, cpf;
};
CertificateHolder certificateHolder(std::string_view der);

// Base64 of the SHA-1 and SHA-256 digests of `bytes` (the protocol's "digVal" notation).
std::string sha1Base64(std::string_view bytes);
std::string sha256Base64(std::string_view bytes);

// A private key (PEM) and a self-signed certificate for it (PEM), made now: RSA 2048, SHA-256,
// subject "C=BR, CN=`commonName`" (at most 64 characters); with `holder` (14 digits of a CNPJ or 11
// of a CPF) the certificate carries it as ICP-Brasil certificates do, in an alternative name.
struct SigningKey {
    std::string keyPem;
    std::string certificatePem;
};
SigningKey makeSigningKey(const std::string& commonName, const std::string& holder = {});

// The xmldsig template an NF-e carries after its infNFe (c14n, RSA-SHA1, enveloped), values empty.
std::string signatureTemplate(const std::string& infNFeId);

// `document` with every Signature template of an NFe in it signed with `key`. Throws
// std::runtime_error when the document cannot be parsed or signed.
std::string signNfe(std::string_view document, const SigningKey& key);
// The same for every Signature template that is a child of an element named `parent` ("NFe",
// "evento"): the event of a recipient's manifestation is signed this way.
std::string signEnveloped(std::string_view document, const std::string& parent, const SigningKey& key);

} // namespace korvan::company::nfe
