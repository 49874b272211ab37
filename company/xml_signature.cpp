/*
 * Verifies and makes the enveloped XML signatures of NF-e documents with xmlsec over OpenSSL and
 * libxml2. Every public entry that touches xmlsec first calls startLibrary, which sets the
 * libraries up once per process and installs a callback that, while an ErrorScope lives on the
 * same thread, keeps the first xmlsec error text for the messages returned or thrown. Verification
 * checks the Signature's one Reference and its KeyInfo by walking the tree itself, builds the key
 * from the embedded certificate, lets xmlsec verify with only NF-e transforms enabled, then, given
 * a trusted-roots folder, checks the certificate chain. Signing parses the bytes, loads a PEM key
 * and certificate, fills each Signature template under elements of a given name, and writes the
 * root back after the document's own declaration.
 */
#include "company/xml_signature.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keys.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

namespace korvan::company::nfe {

namespace {

// ---- the library, set up once ------------------------------------------------------------------

// The first error xmlsec reports during one call (its own callback prints to standard error).
thread_local std::string* firstError = nullptr;

// Keeps only the first error of a scope: once firstError holds text, later reports are dropped.
// The text is the table message for `reason`, then the subject (else the object) after ": ", then
// `msg` in parentheses, e.g. "M: S (m)".
void onXmlSecError(const char*, int, const char*, const char* errorObject, const char* errorSubject, int reason,
                   const char* msg)
{
    if (!firstError || !firstError->empty()) return;
    std::string text;
    // The table ends at the first entry without a message; the first entry whose code equals
    // `reason` gives the text, else it stays empty.
    for (std::size_t i = 0; i < XMLSEC_ERRORS_MAX_NUMBER && xmlSecErrorsGetMsg(i); ++i)
        if (xmlSecErrorsGetCode(i) == reason) {
            text = xmlSecErrorsGetMsg(i);
            break;
        }
    if (errorSubject && *errorSubject) text += std::string(text.empty() ? "" : ": ") + errorSubject;
    else if (errorObject && *errorObject) text += std::string(text.empty() ? "" : ": ") + errorObject;
    if (msg && *msg) text += std::string(" (") + msg + ")";
    *firstError = text;
}

// If any set-up step fails, `ready` stays false and every later call throws, because call_once
// does not run a lambda again once it has returned normally.
void startLibrary()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        xmlInitParser();
        // xmlSecCheckVersion returns 1 only when the loaded xmlsec matches the headers this code
        // was built with.
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            return;
        xmlSecErrorsSetCallback(onXmlSecError);
        // At 65536 characters per line a 256-byte RSA-2048 signature (344 base64 characters) and a
        // typical certificate never wrap.
        xmlSecBase64SetDefaultLineSize(1 << 16);   // base64 on one line, as NF-e signatures are written
        ready = true;
    });
    if (!ready) throw std::runtime_error("a biblioteca de assinaturas XML (xmlsec) não pôde ser iniciada");
}

// Collects the first error of the calls made while it lives.
struct ErrorScope {
    std::string text;
    // Only one scope is meant to be live per thread: the destructor sets the pointer to null, so
    // errors after the call are not written into a destroyed string.
    ErrorScope() { firstError = &text; }
    ~ErrorScope() { firstError = nullptr; }
};

// Deleters that let unique_ptr free each library object with its own function, so every early
// return and throw below releases what was made.
struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct MngrFree {
    void operator()(xmlSecKeysMngr* m) const { xmlSecKeysMngrDestroy(m); }
};
struct CtxFree {
    void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};
struct KeyFree {
    void operator()(xmlSecKey* k) const { xmlSecKeyDestroy(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// The bytes as libxml2 reads them: blanks kept (they are signed), no network, no DTD.
Doc parse(std::string_view bytes)
{
    // A null Doc means unreadable; no XML_PARSE_NOBLANKS, so whitespace text nodes stay in the
    // tree.
    Doc doc(xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // Any DOCTYPE, internal or external, makes the result null, as if the bytes were unreadable.
    if (doc && (doc->intSubset || doc->extSubset)) doc.reset();
    return doc;
}

// Null-safe, and compares only the local name; isDsig adds the namespace test.
bool isNamed(const xmlNode* n, const char* name) { return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name); }

// Every attribute "Id" of the tree registered as an XML ID (what a reference "#..." names); how
// many elements carry `id`.
int registerIds(xmlDoc* doc, const std::string& id)
{
    static const xmlChar* ids[] = {BAD_CAST "Id", nullptr};
    // Without a DTD nothing is an ID, so this registration is what lets xmlGetID and "#..."
    // references find the element.
    xmlSecAddIDs(doc, xmlDocGetRootElement(doc), ids);
    int count = 0;
    // Iterative depth-first walk with an explicit stack; the count is taken separately because the
    // ID table maps each value to a single attribute and cannot show duplicates.
    std::vector<xmlNode*> stack{xmlDocGetRootElement(doc)};
    while (!stack.empty()) {
        xmlNode* n = stack.back();
        stack.pop_back();
        for (xmlAttr* a = n->properties; a; a = a->next)
            if (xmlStrEqual(a->name, BAD_CAST "Id")) {
                xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
                // The content may be null; an empty `id` (as signEnveloped passes) counts only
                // empty Id attributes, and that count is not used.
                if (v && id == reinterpret_cast<const char*>(v)) ++count;
                xmlFree(v);
            }
        for (xmlNode* c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
    }
    return count;
}

// The subject's common name as UTF-8, whatever string type the certificate holds it in (UTF8String,
// BMPString, a Latin-1 T61String, ...).
std::string commonName(X509* cert)
{
    if (!cert) return {};
    const X509_NAME* name = X509_get_subject_name(cert);
    // Only the first CN entry of the subject is read.
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at < 0) return {};
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 returns a negative length on failure, which, like an empty name, yields
    // an empty string.
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    std::string text = n > 0 ? std::string(reinterpret_cast<const char*>(utf8), size_t(n)) : std::string();
    OPENSSL_free(utf8);
    return text;
}

void enableNfeTransforms(xmlSecDSigCtx* ctx)
{
    // Enabling transforms turns xmlsec's lists into allow-lists: any other algorithm in a
    // Reference (here c14n forms, enveloped, SHA-1/SHA-256) makes processing fail.
    for (xmlSecTransformId t : {xmlSecTransformInclC14NId, xmlSecTransformInclC14NWithCommentsId, xmlSecTransformExclC14NId,
                                xmlSecTransformEnvelopedId, xmlSecTransformSha1Id, xmlSecTransformSha256Id})
        xmlSecDSigCtxEnableReferenceTransform(ctx, t);
    // SignedInfo may likewise use only the c14n forms and RSA with SHA-1 or SHA-256.
    for (xmlSecTransformId t : {xmlSecTransformInclC14NId, xmlSecTransformInclC14NWithCommentsId, xmlSecTransformExclC14NId,
                                xmlSecTransformRsaSha1Id, xmlSecTransformRsaSha256Id})
        xmlSecDSigCtxEnableSignatureTransform(ctx, t);
    // References may only point into the same document, so no file or network URI is ever
    // resolved.
    ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
}

// Brace order follows SignatureCheck's fields: result, reason, signer, signerCnpj, signerCpf,
// chainVerified, digested; only the reason is set.
SignatureCheck invalid(std::string reason) { return {SignatureCheck::Invalid, std::move(reason), {}, {}, {}, false, {}}; }

// A null node gives an empty list; text and comment nodes are skipped, so whitespace between
// elements never counts as a child.
std::vector<xmlNode*> childElements(xmlNode* n)
{
    std::vector<xmlNode*> out;
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    return out;
}

bool isDsig(const xmlNode* n, const char* name)
{
    return isNamed(n, name) && n->ns && xmlStrEqual(n->ns->href, xmlSecDSigNs);
}

// "12.345.678/0001-95" becomes "12345678000195".
std::string digitsOnly(std::string_view s)
{
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

// The holder's CNPJ or CPF: the ICP-Brasil alternative names, else the digits after the last ":" of
// the common name ("EMPRESA LTDA:12345678000195").
void readHolder(X509* cert, SignatureCheck& check)
{
    // Returns null when the certificate has no subject alternative name extension; then only the
    // common name is tried.
    if (auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr))) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
            const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, i);
            if (gn->type != GEN_OTHERNAME || !gn->d.otherName || !gn->d.otherName->value) continue;
            char oid[64] = {};
            OBJ_obj2txt(oid, sizeof oid, gn->d.otherName->type_id, 1);
            const ASN1_TYPE* v = gn->d.otherName->value;
            // Values of other ASN.1 types are skipped rather than read.
            if (v->type != V_ASN1_OCTET_STRING && v->type != V_ASN1_PRINTABLESTRING && v->type != V_ASN1_UTF8STRING &&
                v->type != V_ASN1_IA5STRING)
                continue;
            const ASN1_STRING* str = v->value.asn1_string;
            const std::string value(reinterpret_cast<const char*>(ASN1_STRING_get0_data(str)), size_t(ASN1_STRING_length(str)));
            // The first CNPJ entry wins; its first 14 characters are kept as digits.
            if (std::string_view(oid) == "2.16.76.1.3.3" && check.signerCnpj.empty())
                check.signerCnpj = digitsOnly(value.substr(0, 14));
            else if (std::string_view(oid) == "2.16.76.1.3.1" && check.signerCpf.empty() && value.size() >= 19)
                check.signerCpf = digitsOnly(value.substr(8, 11));
        }
        GENERAL_NAMES_free(names);
    }
    // The common name is used only when the alternative names gave neither number.
    if (!check.signerCnpj.empty() || !check.signerCpf.empty()) return;
    const size_t colon = check.signer.rfind(':');
    if (colon == std::string::npos) return;
    const std::string tail = check.signer.substr(colon + 1);
    // The tail must be all digits: "NOME:12345678000195" gives a CNPJ, "NOME:123" gives nothing,
    // and a 14-digit tail is never read as a CPF.
    if (digitsOnly(tail) != tail) return;
    if (tail.size() == 14) check.signerCnpj = tail;
    else if (tail.size() == 11) check.signerCpf = tail;
}

// The certificates of the trusted folder (PEM files with one or more certificates, or DER files);
// an empty string when they could be read, else why not.
std::string loadTrusted(X509_STORE* store, const std::filesystem::path& folder)
{
    std::error_code ec;
    int count = 0, files = 0;
    // An unreadable folder yields no entries and sets `ec`, reported after the loop.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // At most 2000 entries are looked at, directories and other non-files included.
        if (++files > 2000) break;
        std::error_code e2;
        // Non-regular files and files above 1 MiB (1 << 20 bytes) are skipped.
        if (!entry.is_regular_file(e2) || entry.file_size(e2) > (1u << 20)) continue;
        std::unique_ptr<BIO, BioFree> bio(BIO_new_file(entry.path().c_str(), "rb"));
        if (!bio) continue;
        int here = 0;
        // Reads every PEM certificate in the file; the store keeps its own reference, so each
        // parsed copy is freed here.
        while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            if (X509_STORE_add_cert(store, x) == 1) ++here;
            X509_free(x);
        }
        // The PEM reader leaves an error on the queue at the end of the data, cleared so it cannot
        // appear in later messages.
        ERR_clear_error();
        // Only a file that held no PEM certificate is read again from its start as a single DER
        // certificate.
        if (here == 0) {
            BIO_reset(bio.get());
            BIO_seek(bio.get(), 0);
            if (X509* x = d2i_X509_bio(bio.get(), nullptr)) {
                if (X509_STORE_add_cert(store, x) == 1) ++here;
                X509_free(x);
            }
            ERR_clear_error();
        }
        count += here;
    }
    if (ec) return "a pasta de certificados confiáveis " + folder.string() + " não pôde ser lida";
    // A readable folder with no usable certificate is an error, not an empty trust list.
    if (count == 0) return "a pasta de certificados confiáveis " + folder.string() + " não tem nenhum certificado";
    return {};
}

struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};

// The chain of `cert` up to a certificate of the trusted folder, valid at `at`; "" when it holds.
std::string checkChain(X509* cert, const TrustSettings& trust)
{
    // A new store per call, so the folder is read again on every check.
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store) return "a verificação do certificado não pôde ser preparada";
    if (std::string why = loadTrusted(store.get(), trust.trustedRoots); !why.empty()) return why;
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    // No untrusted chain is passed, so intermediate authorities must themselves be in the trusted
    // folder.
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), cert, nullptr) != 1)
        return "a verificação do certificado não pôde ser preparada";
    // With `at` zero OpenSSL checks the validity dates against the current time.
    if (trust.at != 0) X509_STORE_CTX_set_time(ctx.get(), 0, trust.at);
    if (X509_verify_cert(ctx.get()) == 1) return {};
    const int err = X509_STORE_CTX_get_error(ctx.get());
    switch (err) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return "o certificado do emitente estava vencido";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "o certificado do emitente ainda não era válido";
    // These four codes all mean no path to a trusted certificate and share one message.
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        return "o certificado do emitente não é de uma autoridade certificadora confiável";
    default: return std::string("o certificado do emitente não pôde ser validado (") + X509_verify_cert_error_string(err) + ")";
    }
}

} // namespace

std::string sha1Base64(std::string_view bytes)
{
    // EVP_Digest fills `md` with 20 bytes for SHA-1; base64 of those is 28 characters.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha1(), nullptr);
    // Sized for the largest digest: 64 bytes encode to 88 characters plus the terminating NUL
    // EVP_EncodeBlock writes, and no line breaks are added.
    unsigned char out[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int len = EVP_EncodeBlock(out, md, int(n));
    return std::string(reinterpret_cast<const char*>(out), size_t(len));
}

std::string sha256Base64(std::string_view bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // SHA-256 gives 32 bytes, 44 base64 characters.
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
    unsigned char out[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int len = EVP_EncodeBlock(out, md, int(n));
    return std::string(reinterpret_cast<const char*>(out), size_t(len));
}

SignatureCheck verifyNfeSignature(xmlDoc* doc, const std::string& infNFeId, const TrustSettings& trust)
{
    return verifyEnvelopedSignature(doc, "infNFe", infNFeId, trust);
}

SignatureCheck verifyEnvelopedSignature(xmlDoc* doc, const std::string& element, const std::string& infNFeId,
                                        const TrustSettings& trust)
{
    startLibrary();
    ErrorScope errors;
    if (!doc || !xmlDocGetRootElement(doc)) return invalid("o documento não pôde ser lido para a verificação");

    // The caller's tree is changed only by this ID registration; copies are counted before the
    // lookup.
    const int copies = registerIds(doc, infNFeId);
    // An empty id skips the lookup and ends in the "not found" result.
    xmlAttr* idAttr = infNFeId.empty() ? nullptr : xmlGetID(doc, BAD_CAST infNFeId.c_str());
    xmlNode* inf = idAttr ? idAttr->parent : nullptr;
    // The element must have a parent, since the Signature is looked for among its siblings.
    if (!isNamed(inf, element.c_str()) || !inf->parent)
        return invalid("elemento " + element + " com Id \"" + infNFeId + "\" não encontrado");
    xmlNode* signature = xmlSecFindChild(inf->parent, xmlSecNodeSignature, xmlSecDSigNs);
    // No Signature beside the element returns a default SignatureCheck, whose result is Absent;
    // this happens before the duplicate-Id test.
    if (!signature) return {};
    // Two elements with the same Id: which one was signed is not what is loaded.
    if (copies != 1) return invalid("o Id \"" + infNFeId + "\" aparece em mais de um elemento");

    // One reference, to this infNFe, checked before the library resolves anything (no XPointer
    // expression of the sender's is ever evaluated).
    {
        xmlNode* signedInfo = nullptr;
        // The last SignedInfo child is used; with none, the next loop sees no children and the
        // reference count stays 0.
        for (xmlNode* c : childElements(signature))
            if (isDsig(c, "SignedInfo")) signedInfo = c;
        int references = 0;
        std::string uri;
        for (xmlNode* c : childElements(signedInfo))
            if (isDsig(c, "Reference")) {
                ++references;
                xmlChar* u = xmlGetProp(c, BAD_CAST "URI");
                // Only the last Reference's URI is kept, which is enough because more than one is
                // rejected next.
                uri = u ? reinterpret_cast<const char*>(u) : "";
                xmlFree(u);
            }
        if (references != 1) return invalid("a assinatura deve ter uma única referência, ao " + element);
        // For Id "NFe35..." the URI must be exactly "#NFe35..."; an empty URI (whole document) or
        // any XPointer form is rejected.
        if (uri != "#" + infNFeId) return invalid("a assinatura se refere a \"" + uri + "\", não ao " + element + (element == "infNFe" ? " da nota" : " do documento"));
    }

    // The key: the one certificate in KeyInfo/X509Data, and nothing else there.
    xmlNode* keyInfo = nullptr;
    for (xmlNode* c : childElements(signature))
        if (isDsig(c, "KeyInfo")) {
            if (keyInfo) return invalid("a assinatura tem mais de um KeyInfo");
            keyInfo = c;
        }
    if (!keyInfo) return invalid("a assinatura não traz o certificado do emitente (KeyInfo ausente)");
    const std::vector<xmlNode*> keyParts = childElements(keyInfo);
    // KeyInfo must have exactly one child, and it must be ds:X509Data.
    if (keyParts.size() != 1 || !isDsig(keyParts[0], "X509Data")) {
        std::string other = "nada";
        for (xmlNode* c : keyParts)
            if (!isDsig(c, "X509Data") || keyParts.size() > 1) other = "<" + std::string(reinterpret_cast<const char*>(c->name)) + ">";
        return invalid("a chave da assinatura deve vir só do certificado X.509 do emitente (KeyInfo traz " + other + ")");
    }
    const std::vector<xmlNode*> certParts = childElements(keyParts[0]);
    if (certParts.size() != 1 || !isDsig(certParts[0], "X509Certificate"))
        return invalid("a assinatura deve trazer um único certificado X.509 (X509Certificate) e nada mais em X509Data");
    std::unique_ptr<X509, X509Free> cert;
    {
        xmlChar* b64 = xmlNodeGetContent(certParts[0]);
        std::string text = b64 ? reinterpret_cast<const char*>(b64) : "";
        xmlFree(b64);
        // Base64 always decodes to fewer bytes than it has characters, so this buffer is large
        // enough.
        std::vector<xmlSecByte> der(text.size() + 1);
        // Empty content gives -1, which leaves `cert` null and reports the certificate unreadable.
        const int n = text.empty() ? -1 : xmlSecBase64Decode(BAD_CAST text.c_str(), der.data(), der.size());
        const unsigned char* p = der.data();
        if (n > 0) cert.reset(d2i_X509(nullptr, &p, n));
        // d2i_X509 advances `p` past what it parsed; `p` must end exactly at the decoded length,
        // so bytes after the certificate are rejected.
        if (!cert || p != der.data() + n) {
            ERR_clear_error();
            return invalid("o certificado da assinatura não pôde ser lido");
        }
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> publicKey(X509_get_pubkey(cert.get()));
    // Only RSA keys are accepted, matching the RSA signature transforms enabled.
    if (!publicKey || EVP_PKEY_base_id(publicKey.get()) != EVP_PKEY_RSA)
        return invalid("o certificado da assinatura não tem uma chave RSA");

    std::unique_ptr<xmlSecKey, KeyFree> key(xmlSecKeyCreate());
    // On success xmlSecOpenSSLEvpKeyAdopt takes over the EVP_PKEY, so ownership is released only
    // after it returned non-null; on failure publicKey still frees it.
    xmlSecKeyDataPtr keyData = xmlSecOpenSSLEvpKeyAdopt(publicKey.get());
    if (!key || !keyData) throw std::runtime_error("a verificação de assinaturas XML não pôde ser preparada");
    publicKey.release();
    // If the value cannot be set the key does not own keyData, so it is destroyed here; set-up
    // failures throw instead of returning Invalid.
    if (xmlSecKeySetValue(key.get(), keyData) < 0) {
        xmlSecKeyDataDestroy(keyData);
        throw std::runtime_error("a verificação de assinaturas XML não pôde ser preparada");
    }

    // No keys manager: the key is the certificate's, set before the signature is processed, so
    // KeyInfo is never read by the library (no retrieval, no key names, no key values).
    std::unique_ptr<xmlSecDSigCtx, CtxFree> ctx(xmlSecDSigCtxCreate(nullptr));
    if (!ctx) throw std::runtime_error("a verificação de assinaturas XML não pôde ser preparada");
    // The context now owns the key and destroys it with itself.
    ctx->signKey = key.release();
    ctx->keyInfoReadCtx.maxRetrievalMethodLevel = 0;
    ctx->keyInfoReadCtx.maxEncryptedKeyLevel = 0;
    // Keeps each reference context in signedInfoReferences and records its pre-digest bytes, both
    // read after verification.
    ctx->flags |= XMLSEC_DSIG_FLAGS_STORE_SIGNEDINFO_REFERENCES;
    enableNfeTransforms(ctx.get());

    // A negative return means the signature could not be processed (bad structure, a transform not
    // enabled); a mismatch returns 0 with a failed status, handled below.
    if (xmlSecDSigCtxVerify(ctx.get(), signature) < 0)
        return invalid("a assinatura não pôde ser processada" + (errors.text.empty() ? std::string() : " (" + errors.text + ")"));

    // Exactly one reference, to this infNFe.
    xmlSecPtrList* refs = &ctx->signedInfoReferences;
    // Checked again on what the library actually resolved, not just on the attributes read before.
    if (xmlSecPtrListGetSize(refs) != 1) return invalid("a assinatura deve ter uma única referência, ao " + element);
    auto* ref = static_cast<xmlSecDSigReferenceCtx*>(xmlSecPtrListGetItem(refs, 0));
    const std::string uri = ref && ref->uri ? reinterpret_cast<const char*>(ref->uri) : "";
    if (uri != "#" + infNFeId) return invalid("a assinatura se refere a \"" + uri + "\", não ao " + element + (element == "infNFe" ? " da nota" : " do documento"));

    SignatureCheck check;
    check.signer = commonName(cert.get());
    readHolder(cert.get(), check);
    // The canonical bytes of the element after its transforms, i.e. what the digest covers.
    if (xmlSecBufferPtr digested = xmlSecDSigReferenceCtxGetPreDigestBuffer(ref))
        check.digested.assign(reinterpret_cast<const char*>(xmlSecBufferGetData(digested)), xmlSecBufferGetSize(digested));
    // A failed reference status means the digest differs (content changed); otherwise the
    // SignatureValue does not match the key. Signer and holder are filled either way.
    if (ctx->status != xmlSecDSigStatusSucceeded) {
        check.result = SignatureCheck::Invalid;
        check.reason = ref->status != xmlSecDSigStatusSucceeded
                           ? "o conteúdo da nota foi alterado depois de assinado (o resumo não confere)"
                           : "o valor da assinatura não confere com o certificado";
        return check;
    }
    // The chain is checked only after the cryptographic check passed and only when a folder is
    // given.
    if (!trust.trustedRoots.empty()) {
        if (std::string why = checkChain(cert.get(), trust); !why.empty()) {
            check.result = SignatureCheck::Invalid;
            check.reason = why;
            return check;
        }
        check.chainVerified = true;
    }
    check.result = SignatureCheck::Valid;
    return check;
}

SigningKey makeSigningKey(const std::string& commonName, const std::string& holder)
{
    // RSA with a 2048-bit modulus.
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_RSA_gen(2048));
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!pkey || !cert) throw std::runtime_error("não foi possível criar a chave");
    // Version value 2 is X.509 v3, needed for the alternative-name extension.
    X509_set_version(cert.get(), 2);
    // Every certificate made here has serial number 1.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid since long before the invoices the tests and the demo date (their emission dates).
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -20L * 365 * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_set_pubkey(cert.get(), pkey.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    // add_entry fails, for example, on a CN longer than 64 characters.
    if (X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, BAD_CAST "BR", -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, BAD_CAST commonName.c_str(), -1, -1, 0) != 1)
        throw std::runtime_error("nome inválido para o certificado (até 64 caracteres): " + commonName);
    // Issuer equals subject: the certificate is self-signed.
    X509_set_issuer_name(cert.get(), name);
    if (!holder.empty()) {
        // ICP-Brasil: the company's CNPJ under 2.16.76.1.3.3; a person's birth date, CPF and further
        // numbers under 2.16.76.1.3.1.
        const bool company = holder.size() == 14;
        // A CPF value is 8 + 11 + 26 = 45 characters, read back by readHolder from character 8.
        const std::string value = company ? holder : "01011980" + holder + std::string(11 + 15, '0');
        GENERAL_NAME* gn = GENERAL_NAME_new();
        ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
        ASN1_TYPE* type = ASN1_TYPE_new();
        ASN1_OBJECT* oid = OBJ_txt2obj(company ? "2.16.76.1.3.3" : "2.16.76.1.3.1", 1);
        ASN1_OCTET_STRING_set(os, reinterpret_cast<const unsigned char*>(value.data()), int(value.size()));
        ASN1_TYPE_set(type, V_ASN1_OCTET_STRING, os);
        // `gn` takes `oid` and `type`, `type` already holds `os`, and the stack takes `gn`, so
        // freeing `names` releases them all once the extension has been encoded into the
        // certificate.
        GENERAL_NAME_set0_othername(gn, oid, type);
        GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
        sk_GENERAL_NAME_push(names, gn);
        const int added = X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
        GENERAL_NAMES_free(names);
        if (added != 1) throw std::runtime_error("não foi possível gravar o CNPJ/CPF no certificado");
    }
    // Signs with the same key the certificate carries, over SHA-256.
    if (X509_sign(cert.get(), pkey.get(), EVP_sha256()) <= 0) throw std::runtime_error("não foi possível criar o certificado");

    // Writes into a memory BIO and copies the bytes out before the BIO is freed.
    auto pem = [](auto write) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
        if (!bio || write(bio.get()) != 1) throw std::runtime_error("não foi possível gravar a chave");
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, size_t(n));
    };
    SigningKey k;
    // The private key is written without a cipher, so the PEM is unencrypted.
    k.keyPem = pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    k.certificatePem = pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
    return k;
}

std::string signatureTemplate(const std::string& infNFeId)
{
    // xmlsec fills the empty DigestValue and SignatureValue, and writes the certificate loaded
    // with the key into the empty X509Data; every algorithm named here is one enableNfeTransforms
    // accepts.
    return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
           "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
           "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
           "<Reference URI=\"#" + infNFeId + "\"><Transforms>"
           "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
           "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
           "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue></DigestValue></Reference>"
           "</SignedInfo><SignatureValue></SignatureValue><KeyInfo><X509Data/></KeyInfo></Signature>";
}

std::string signNfe(std::string_view document, const SigningKey& key)
{
    return signEnveloped(document, "NFe", key);
}

CertificateHolder certificateHolder(std::string_view der)
{
    // Parses the whole DER; unreadable input leaves all fields empty, and the error queue is
    // cleared either way.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, long(der.size())));
    ERR_clear_error();
    CertificateHolder h;
    if (!cert) return h;
    // A temporary SignatureCheck lets readHolder's rules serve here unchanged.
    SignatureCheck check;
    check.signer = commonName(cert.get());
    readHolder(cert.get(), check);
    h.commonName = check.signer;
    h.cnpj = check.signerCnpj;
    h.cpf = check.signerCpf;
    return h;
}

std::string signEnveloped(std::string_view document, const std::string& parent, const SigningKey& key)
{
    startLibrary();
    ErrorScope errors;
    auto fail = [&](const std::string& what) {
        return std::runtime_error(what + (errors.text.empty() ? std::string() : " (" + errors.text + ")"));
    };
    const Doc doc = parse(document);
    if (!doc || !xmlDocGetRootElement(doc.get())) throw fail("documento ilegível para assinar");
    // Registers every Id so each template's "#..." reference resolves.
    registerIds(doc.get(), {});

    // The PEM key is loaded without a password.
    std::unique_ptr<xmlSecKey, KeyFree> k(xmlSecCryptoAppKeyLoadMemory(
        reinterpret_cast<const xmlSecByte*>(key.keyPem.data()), static_cast<xmlSecSize>(key.keyPem.size()), xmlSecKeyDataFormatPem,
        nullptr, nullptr, nullptr));
    // The certificate is attached to the key so signing can fill X509Data.
    if (!k || xmlSecCryptoAppKeyCertLoadMemory(k.get(), reinterpret_cast<const xmlSecByte*>(key.certificatePem.data()),
                                                static_cast<xmlSecSize>(key.certificatePem.size()), xmlSecKeyDataFormatPem) < 0)
        throw fail("chave ou certificado ilegível");

    // Every Signature of a `parent` element, in document order.
    std::vector<xmlNode*> signatures;
    // Children are pushed last to first, so they are popped, and signatures collected, in document
    // order.
    std::vector<xmlNode*> stack{xmlDocGetRootElement(doc.get())};
    while (!stack.empty()) {
        xmlNode* n = stack.back();
        stack.pop_back();
        if (isNamed(n, parent.c_str()))
            if (xmlNode* s = xmlSecFindChild(n, xmlSecNodeSignature, xmlSecDSigNs)) signatures.push_back(s);
        for (xmlNode* c = n->last; c; c = c->prev)
            if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
    }
    for (xmlNode* s : signatures) {
        std::unique_ptr<xmlSecDSigCtx, CtxFree> ctx(xmlSecDSigCtxCreate(nullptr));
        if (!ctx) throw fail("não foi possível assinar");
        // Each context gets its own copy of the key because destroying the context destroys its
        // signKey.
        ctx->signKey = xmlSecKeyDuplicate(k.get());
        if (!ctx->signKey || xmlSecDSigCtxSign(ctx.get(), s) < 0) throw fail("não foi possível assinar");
    }

    // The document as it came (its declaration kept), its root element written again.
    std::string out;
    // The declaration and the line breaks right after it are copied byte for byte; without "?>"
    // nothing is copied.
    if (document.starts_with("<?xml")) {
        const size_t end = document.find("?>");
        size_t after = end == std::string_view::npos ? 0 : end + 2;
        while (after < document.size() && (document[after] == '\n' || document[after] == '\r')) ++after;
        out = std::string(document.substr(0, after));
    }
    xmlBuffer* buf = xmlBufferCreate();
    // Level 0 and format 0: no indentation is added, so whitespace stays as parsed and the signed
    // bytes are unchanged.
    xmlNodeDump(buf, doc.get(), xmlDocGetRootElement(doc.get()), 0, 0);
    out.append(reinterpret_cast<const char*>(xmlBufferContent(buf)), size_t(xmlBufferLength(buf)));
    xmlBufferFree(buf);
    return out;
}

} // namespace korvan::company::nfe
