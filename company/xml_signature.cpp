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
#include <openssl/x509.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keys.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

namespace korvan::company::nfe {

namespace {

// ---- the library, set up once ------------------------------------------------------------------

// The first error xmlsec reports during one call (its own callback prints to standard error).
thread_local std::string* firstError = nullptr;

void onXmlSecError(const char*, int, const char*, const char* errorObject, const char* errorSubject, int reason,
                   const char* msg)
{
    if (!firstError || !firstError->empty()) return;
    std::string text;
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

void startLibrary()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        xmlInitParser();
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            return;
        xmlSecErrorsSetCallback(onXmlSecError);
        xmlSecBase64SetDefaultLineSize(1 << 16);   // base64 on one line, as NF-e signatures are written
        ready = true;
    });
    if (!ready) throw std::runtime_error("a biblioteca de assinaturas XML (xmlsec) não pôde ser iniciada");
}

// Collects the first error of the calls made while it lives.
struct ErrorScope {
    std::string text;
    ErrorScope() { firstError = &text; }
    ~ErrorScope() { firstError = nullptr; }
};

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
    Doc doc(xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (doc && (doc->intSubset || doc->extSubset)) doc.reset();
    return doc;
}

bool isNamed(const xmlNode* n, const char* name) { return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name); }

// Every attribute "Id" of the tree registered as an XML ID (what a reference "#..." names); how
// many elements carry `id`.
int registerIds(xmlDoc* doc, const std::string& id)
{
    static const xmlChar* ids[] = {BAD_CAST "Id", nullptr};
    xmlSecAddIDs(doc, xmlDocGetRootElement(doc), ids);
    int count = 0;
    std::vector<xmlNode*> stack{xmlDocGetRootElement(doc)};
    while (!stack.empty()) {
        xmlNode* n = stack.back();
        stack.pop_back();
        for (xmlAttr* a = n->properties; a; a = a->next)
            if (xmlStrEqual(a->name, BAD_CAST "Id")) {
                xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
                if (v && id == reinterpret_cast<const char*>(v)) ++count;
                xmlFree(v);
            }
        for (xmlNode* c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
    }
    return count;
}

std::string commonName(X509* cert)
{
    if (!cert) return {};
    char buf[256] = {};
    const int n = X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

void enableNfeTransforms(xmlSecDSigCtx* ctx)
{
    for (xmlSecTransformId t : {xmlSecTransformInclC14NId, xmlSecTransformInclC14NWithCommentsId, xmlSecTransformExclC14NId,
                                xmlSecTransformEnvelopedId, xmlSecTransformSha1Id, xmlSecTransformSha256Id})
        xmlSecDSigCtxEnableReferenceTransform(ctx, t);
    for (xmlSecTransformId t : {xmlSecTransformInclC14NId, xmlSecTransformInclC14NWithCommentsId, xmlSecTransformExclC14NId,
                                xmlSecTransformRsaSha1Id, xmlSecTransformRsaSha256Id})
        xmlSecDSigCtxEnableSignatureTransform(ctx, t);
    ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
}

SignatureCheck invalid(std::string reason) { return {SignatureCheck::Invalid, std::move(reason), {}}; }

} // namespace

SignatureCheck verifyNfeSignature(std::string_view document, const std::string& infNFeId)
{
    startLibrary();
    ErrorScope errors;
    const Doc doc = parse(document);
    if (!doc || !xmlDocGetRootElement(doc.get())) return invalid("o documento não pôde ser lido para a verificação");

    const int copies = registerIds(doc.get(), infNFeId);
    xmlAttr* idAttr = infNFeId.empty() ? nullptr : xmlGetID(doc.get(), BAD_CAST infNFeId.c_str());
    xmlNode* inf = idAttr ? idAttr->parent : nullptr;
    if (!isNamed(inf, "infNFe") || !inf->parent) return invalid("elemento infNFe com Id \"" + infNFeId + "\" não encontrado");
    xmlNode* signature = xmlSecFindChild(inf->parent, xmlSecNodeSignature, xmlSecDSigNs);
    if (!signature) return {};
    // Two elements with the same Id: which one was signed is not what is loaded.
    if (copies != 1) return invalid("o Id \"" + infNFeId + "\" aparece em mais de um elemento");

    std::unique_ptr<xmlSecKeysMngr, MngrFree> mngr(xmlSecKeysMngrCreate());
    if (!mngr || xmlSecCryptoAppDefaultKeysMngrInit(mngr.get()) < 0)
        throw std::runtime_error("a verificação de assinaturas XML não pôde ser preparada");
    std::unique_ptr<xmlSecDSigCtx, CtxFree> ctx(xmlSecDSigCtxCreate(mngr.get()));
    if (!ctx) throw std::runtime_error("a verificação de assinaturas XML não pôde ser preparada");
    // The key is the embedded certificate's; its chain and dates are not checked.
    ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
    enableNfeTransforms(ctx.get());

    if (xmlSecDSigCtxVerify(ctx.get(), signature) < 0)
        return invalid("a assinatura não pôde ser processada" + (errors.text.empty() ? std::string() : " (" + errors.text + ")"));

    // Exactly one reference, to this infNFe.
    xmlSecPtrList* refs = &ctx->signedInfoReferences;
    if (xmlSecPtrListGetSize(refs) != 1) return invalid("a assinatura deve ter uma única referência, ao infNFe");
    auto* ref = static_cast<xmlSecDSigReferenceCtx*>(xmlSecPtrListGetItem(refs, 0));
    const std::string uri = ref && ref->uri ? reinterpret_cast<const char*>(ref->uri) : "";
    if (uri != "#" + infNFeId) return invalid("a assinatura se refere a \"" + uri + "\", não ao infNFe da nota");

    SignatureCheck check;
    if (ctx->signKey)
        if (xmlSecKeyDataPtr x509 = xmlSecKeyGetData(ctx->signKey, xmlSecOpenSSLKeyDataX509Id))
            check.signer = commonName(xmlSecOpenSSLKeyDataX509GetKeyCert(x509));
    if (ctx->status == xmlSecDSigStatusSucceeded) {
        check.result = SignatureCheck::Valid;
        return check;
    }
    check.result = SignatureCheck::Invalid;
    check.reason = ref->status != xmlSecDSigStatusSucceeded
                       ? "o conteúdo da nota foi alterado depois de assinado (o resumo não confere)"
                       : "o valor da assinatura não confere com o certificado";
    return check;
}

SigningKey makeSigningKey(const std::string& commonName)
{
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_RSA_gen(2048));
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!pkey || !cert) throw std::runtime_error("não foi possível criar a chave");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_set_pubkey(cert.get(), pkey.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, BAD_CAST "BR", -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, BAD_CAST commonName.c_str(), -1, -1, 0) != 1)
        throw std::runtime_error("nome inválido para o certificado (até 64 caracteres): " + commonName);
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), pkey.get(), EVP_sha256()) <= 0) throw std::runtime_error("não foi possível criar o certificado");

    auto pem = [](auto write) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
        if (!bio || write(bio.get()) != 1) throw std::runtime_error("não foi possível gravar a chave");
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, size_t(n));
    };
    SigningKey k;
    k.keyPem = pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    k.certificatePem = pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
    return k;
}

std::string signatureTemplate(const std::string& infNFeId)
{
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
    startLibrary();
    ErrorScope errors;
    auto fail = [&](const std::string& what) {
        return std::runtime_error(what + (errors.text.empty() ? std::string() : " (" + errors.text + ")"));
    };
    const Doc doc = parse(document);
    if (!doc || !xmlDocGetRootElement(doc.get())) throw fail("documento ilegível para assinar");
    registerIds(doc.get(), {});

    std::unique_ptr<xmlSecKey, KeyFree> k(xmlSecCryptoAppKeyLoadMemory(
        reinterpret_cast<const xmlSecByte*>(key.keyPem.data()), static_cast<xmlSecSize>(key.keyPem.size()), xmlSecKeyDataFormatPem,
        nullptr, nullptr, nullptr));
    if (!k || xmlSecCryptoAppKeyCertLoadMemory(k.get(), reinterpret_cast<const xmlSecByte*>(key.certificatePem.data()),
                                                static_cast<xmlSecSize>(key.certificatePem.size()), xmlSecKeyDataFormatPem) < 0)
        throw fail("chave ou certificado ilegível");

    // Every NFe's Signature, in document order.
    std::vector<xmlNode*> signatures;
    std::vector<xmlNode*> stack{xmlDocGetRootElement(doc.get())};
    while (!stack.empty()) {
        xmlNode* n = stack.back();
        stack.pop_back();
        if (isNamed(n, "NFe"))
            if (xmlNode* s = xmlSecFindChild(n, xmlSecNodeSignature, xmlSecDSigNs)) signatures.push_back(s);
        for (xmlNode* c = n->last; c; c = c->prev)
            if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
    }
    for (xmlNode* s : signatures) {
        std::unique_ptr<xmlSecDSigCtx, CtxFree> ctx(xmlSecDSigCtxCreate(nullptr));
        if (!ctx) throw fail("não foi possível assinar");
        ctx->signKey = xmlSecKeyDuplicate(k.get());
        if (!ctx->signKey || xmlSecDSigCtxSign(ctx.get(), s) < 0) throw fail("não foi possível assinar");
    }

    // The document as it came (its declaration kept), its root element written again.
    std::string out;
    if (document.starts_with("<?xml")) {
        const size_t end = document.find("?>");
        size_t after = end == std::string_view::npos ? 0 : end + 2;
        while (after < document.size() && (document[after] == '\n' || document[after] == '\r')) ++after;
        out = std::string(document.substr(0, after));
    }
    xmlBuffer* buf = xmlBufferCreate();
    xmlNodeDump(buf, doc.get(), xmlDocGetRootElement(doc.get()), 0, 0);
    out.append(reinterpret_cast<const char*>(xmlBufferContent(buf)), size_t(xmlBufferLength(buf)));
    xmlBufferFree(buf);
    return out;
}

} // namespace korvan::company::nfe
