#pragma once
// The XML signature of an NF-e (xmlsec1 over OpenSSL): an enveloped signature, child of "NFe", over
// the element "infNFe" it names by its "Id", with the signer's X.509 certificate inside.
//
//     const SignatureCheck c = verifyNfeSignature(bytes, "NFe3512...");   // the file as read
//     if (c.result == SignatureCheck::Invalid) show("assinatura inválida: " + c.reason);
//
// Verification takes the key from the embedded certificate and checks neither its chain nor its
// dates (no trust store for the national roots here). Only what an NF-e signature uses is
// accepted: one same-document reference to that infNFe, the enveloped-signature and
// canonicalisation transforms, SHA-1/SHA-256 digests and RSA signatures; nothing is fetched.
//
// Signing (the demo generator's samples and the tests) fills a signature template already in place
// with a key and certificate the caller made (makeSigningKey); there is no built-in key.
#include <string>
#include <string_view>

namespace korvan::company::nfe {

struct SignatureCheck {
    enum Result { Absent, Valid, Invalid };
    Result result = Absent;
    std::string reason;        // Portuguese, why it is invalid
    std::string signer;        // the certificate's subject common name, when it could be read
};

// Verifies the signature of the infNFe whose attribute "Id" is `infNFeId`, in `document` (the
// bytes of the file; a byte-order mark selects its encoding). Absent when that NFe carries no
// "Signature".
SignatureCheck verifyNfeSignature(std::string_view document, const std::string& infNFeId);

// A private key (PEM) and a self-signed certificate for it (PEM), made now: RSA 2048, SHA-256,
// subject "C=BR, CN=`commonName`" (at most 64 characters).
struct SigningKey {
    std::string keyPem;
    std::string certificatePem;
};
SigningKey makeSigningKey(const std::string& commonName);

// The xmldsig template an NF-e carries after its infNFe (c14n, RSA-SHA1, enveloped), values empty.
std::string signatureTemplate(const std::string& infNFeId);

// `document` with every Signature template of an NFe in it signed with `key`. Throws
// std::runtime_error when the document cannot be parsed or signed.
std::string signNfe(std::string_view document, const SigningKey& key);

} // namespace korvan::company::nfe
