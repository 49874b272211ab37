// An invoice's green status must be earned. Hostile NF-e documents, made here as an attacker would
// make them (signatures made with test keys): each is refused with its reason or shown red; the
// genuine signed and authorised invoice stays green; encodings are decoded once, properly.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "company/nfe.h"
#include "company/xml_signature.h"
#include "importer/authorization.h"
#include "loader_support.h"
#include "store/codepage.h"
#include "tools/demo/nfe_samples.h"

namespace korvan::test {
namespace {

using importer::AuthorizationStatus;
using Color = AuthorizationStatus::Color;
namespace sig = company::nfe;

// Keeps the first 43 characters of the default key and appends the digit from accessKeyCheckDigit,
// giving a 44-character key whose check digit is correct.
std::string validKey()
{
    const std::string k43 = Nfe{}.key.substr(0, 43);
    return k43 + std::to_string(sig::accessKeyCheckDigit(k43));
}

// The issuer's certificate as ICP-Brasil issues it: its CNPJ in the alternative name.
const sig::SigningKey& issuerKey()
{
    // Being static, the key is generated once and every call returns the same certificate, so
    // documents signed in different tests share one issuer certificate.
    static const sig::SigningKey k = sig::makeSigningKey("FERRAGENS SAO JOAO LTDA", kIssuerCnpj);
    return k;
}

// Replaces only the first occurrence. When `from` is absent it records a test failure naming it
// and returns the text unchanged.
std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// Returns the text between the first `open` and the first `close` after it, or an empty string
// when either is missing.
std::string between(const std::string& s, const std::string& open, const std::string& close)
{
    const size_t a = s.find(open), b = s.find(close, a);
    return a == std::string::npos || b == std::string::npos ? std::string() : s.substr(a + open.size(), b - a - open.size());
}

// An invoice that went through the authority: signed by `key`, its protocol's digVal the
// signature's digest (what the authority signs off).
std::string authorised(Nfe nfe, const sig::SigningKey& key = issuerKey())
{
    // The nfeProc root makes the document carry its authorisation protocol; a caller's own key is
    // kept, and only the default key is replaced.
    nfe.root = "nfeProc";
    nfe.key = nfe.key == Nfe{}.key ? validKey() : nfe.key;
    nfe.signature = sig::signatureTemplate("NFe" + nfe.key);
    // The digest is known only after signing, so a placeholder is written first and then swapped
    // for the DigestValue copied from the signed XML.
    nfe.protocol.digVal = "PENDENTE";
    const std::string xml = sig::signNfe(nfe.xml(), key);
    return replaced(xml, "<digVal>PENDENTE</digVal>", "<digVal>" + between(xml, "<DigestValue>", "</DigestValue>") + "</digVal>");
}

// UTF-8 text (Latin-1 range) as UTF-16LE with its byte-order mark.
std::string utf16le(const std::string& utf8)
{
    // Only two-byte UTF-8 sequences are combined: bytes 0xC3 0xA9 give (0x03 << 6) | 0x29 = 0xE9,
    // written as E9 00, low byte first. Any other byte is copied as its own code point.
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned cp = c;
        size_t n = 1;
        if (c >= 0xC0) cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F), n = 2;
        out += char(cp & 0xFF);
        out += char(cp >> 8);
        i += n;
    }
    return out;
}

// `base` with its subject and issuer "C=BR, CN=..." the common name held as the ASN.1 string type
// `type` with the bytes `cn` (the alternative names kept), signed again with its key.
sig::SigningKey withCommonName(const sig::SigningKey& base, int type, const std::string& cn)
{
    // The PEM certificate and key are parsed, and a name of C=BR plus a common name of the given
    // ASN.1 type is set as both subject and issuer. The certificate is then re-signed with
    // SHA-256, and every OpenSSL object is freed before returning.
    BIO* certIn = BIO_new_mem_buf(base.certificatePem.data(), int(base.certificatePem.size()));
    BIO* keyIn = BIO_new_mem_buf(base.keyPem.data(), int(base.keyPem.size()));
    X509* cert = PEM_read_bio_X509(certIn, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyIn, nullptr, nullptr, nullptr);
    X509_NAME* name = X509_NAME_new();
    // The && chain runs each step only if every step before it succeeded.
    const bool made = cert && key && name &&
                      X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("BR"), -1, -1, 0) == 1 &&
                      X509_NAME_add_entry_by_NID(name, NID_commonName, type, reinterpret_cast<const unsigned char*>(cn.data()),
                                                 int(cn.size()), -1, 0) == 1 &&
                      X509_set_subject_name(cert, name) == 1 && X509_set_issuer_name(cert, name) == 1 &&
                      X509_sign(cert, key, EVP_sha256()) > 0;
    EXPECT_TRUE(made);
    // Starting from a copy of base keeps the key PEM; only certificatePem is replaced, and only
    // when the new certificate was written.
    sig::SigningKey k = base;
    BIO* out = BIO_new(BIO_s_mem());
    if (made && PEM_write_bio_X509(out, cert) == 1) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(out, &data);
        k.certificatePem.assign(data, size_t(n));
    }
    BIO_free(out);
    X509_NAME_free(name);
    EVP_PKEY_free(key);
    X509_free(cert);
    BIO_free(keyIn);
    BIO_free(certIn);
    return k;
}

// Joins the problems one per line, for failure messages and substring searches.
std::string problemsOf(const AuthorizationStatus& s)
{
    std::string p;
    for (const std::string& x : s.problems()) p += x + "\n";
    return p;
}

class TrustTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        dialogs_.setFallback(toolkit::ModalResult::No);   // no supplier registered by these loads
    }
    // The status of a document that loads.
    AuthorizationStatus status(const std::string& xml)
    {
        EXPECT_EQ(loadXml(xml), "");
        EXPECT_TRUE(loader->authorization().has_value());
        return loader->authorization().value_or(AuthorizationStatus{});
    }
};

// With no trusted roots folder configured, the genuine invoice is green while its text still says
// the certificate was not verified.
TEST_F(TrustTest, GenuineAuthorisedInvoicesStayGreen)
{
    const AuthorizationStatus s = status(authorised(Nfe{}));
    EXPECT_EQ(s.color(), Color::Green) << s.text() << "\n" << problemsOf(s);
    EXPECT_TRUE(s.digestMatches);
    EXPECT_EQ(s.signature.signerCnpj, kIssuerCnpj);
    EXPECT_NE(s.text().find("certificado não verificado"), std::string::npos) << s.text();
    EXPECT_DOUBLE_EQ(header().asFloat("VRTOTNOTA"), 118.0);

    // A branch's invoice signed with the head office's certificate: same CNPJ base.
    Nfe branch;
    // The branch CNPJ shares the issuer's first eight digits, with check digits computed for
    // branch 0002. A certificate of the same CNPJ base keeps it green.
    const std::string branchCnpj = sig::cnpjWithCheckDigits("123456780002");
    branch.emit = replaced(branch.emit, kIssuerCnpj, branchCnpj);
    const AuthorizationStatus b = status(authorised(branch));
    EXPECT_EQ(b.color(), Color::Green) << problemsOf(b);

    // An issuer identified by CPF, with that person's certificate.
    Nfe person;
    // The CNPJ in the issuer block is swapped for a CPF, and the key is made for that same CPF.
    person.emit = replaced(person.emit, "<CNPJ>12345678000195</CNPJ>", "<CPF>11144477735</CPF>");
    const AuthorizationStatus p = status(authorised(person, sig::makeSigningKey("JOAO DA SILVA", "11144477735")));
    EXPECT_EQ(p.color(), Color::Green) << problemsOf(p);

    // Written by another program: line breaks and indentation between elements, a comment, CDATA,
    // escaped characters and a prefixed namespace in the signed part. What is read is what is signed.
    Nfe styled;
    // Each edit sits inside the signed part. The header fields must come out with CDATA unwrapped
    // and entities decoded, proving the parsed text is the signed text.
    styled.emit = replaced(styled.emit, "</CNPJ>", "</CNPJ>\r\n    <!-- emitente -->");
    styled.emit = replaced(styled.emit, "<xNome>Ferragens São João Ltda</xNome>", "<xNome><![CDATA[Ferragens São João & Cia]]></xNome>");
    styled.emit = replaced(styled.emit, "<xFant>Ferragens SJ</xFant>", "<xFant x:tipo=\"a&quot;b\" xmlns:x=\"urn:x\">F &lt;SJ&gt;</xFant>");
    styled.infAdic = "\n\t<infCpl>Pedido 12\r\nEntrega &amp; montagem</infCpl>\n";
    const AuthorizationStatus st = status(authorised(styled));
    EXPECT_EQ(st.color(), Color::Green) << st.text() << "\n" << problemsOf(st);
    EXPECT_EQ(header().asString("NOMEE"), "Ferragens São João & Cia");
    EXPECT_EQ(header().asString("FANTE"), "F <SJ>");

    // The demo's processed samples, signed by their issuers and authorised.
    int processed = 0;
    // Only the demo samples with an nfeProc root are checked, and the count afterwards proves the
    // loop ran at least once.
    for (const demo::SampleInvoice& sample : demo::sampleInvoices()) {
        if (sample.root != "nfeProc") continue;
        SCOPED_TRACE(sample.fileName);
        ++processed;
        const AuthorizationStatus d = status(sample.xml);
        EXPECT_EQ(d.color(), Color::Green) << d.text() << "\n" << problemsOf(d);
    }
    EXPECT_GT(processed, 0);
}

// The holder's name is shown as the certificate holds it, accented capitals included, whatever
// string type carries it.
TEST_F(TrustTest, SignerNameIsShownAsTheCertificateHoldsIt)
{
    // The same name goes in as UTF8String, as big-endian two-byte BMPString units and as Latin-1
    // T61String bytes, and each must come out as the same UTF-8 text.
    const std::string shown = "INDÚSTRIA E COMÉRCIO SÃO JOÃO LTDA";
    const struct {
        const char* what;
        int type;
        std::string bytes;
    } cases[] = {
        {"UTF8String", V_ASN1_UTF8STRING, shown},
        {"BMPString", V_ASN1_BMPSTRING,
         [&] {
             std::string ucs2;   // big-endian UCS-2 of a Latin-1 text
             // Each Windows-1252 byte becomes a zero high byte followed by that byte, which is
             // correct only because every character of the name fits in one byte.
             for (unsigned char c : store::fromUtf8(shown, store::CodePage::Win1252)) ucs2 += std::string{'\0', char(c)};
             return ucs2;
         }()},
        {"T61String as Latin-1", V_ASN1_T61STRING, store::fromUtf8(shown, store::CodePage::Win1252)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AuthorizationStatus s = status(authorised(Nfe{}, withCommonName(issuerKey(), c.type, c.bytes)));
        EXPECT_EQ(s.color(), Color::Green) << s.text() << "\n" << problemsOf(s);
        EXPECT_EQ(s.signature.signer, shown);
        EXPECT_NE(s.text().find("assinatura válida (" + shown + ")"), std::string::npos) << s.text();
    }

    // The demo's certificates name their holders in capitals, accented letters too.
    const auto samples = demo::sampleInvoices();
    // The sample is found by its issuer's name, and its signer is checked by prefix through
    // rfind(..., 0) == 0.
    const auto embalagens = std::find_if(samples.begin(), samples.end(), [](const demo::SampleInvoice& d) {
        return d.xml.find("<xNome>Embalagens Contagem") != std::string::npos;
    });
    ASSERT_NE(embalagens, samples.end());
    const AuthorizationStatus d = status(embalagens->xml);
    EXPECT_EQ(d.signature.signer.rfind("EMBALAGENS CONTAGEM INDÚSTRIA E COMÉRC", 0), 0u) << d.signature.signer;
}

TEST_F(TrustTest, HostileFilesAreRefusedWithTheirReason)
{
    // `good` is the signed, authorised invoice. withEmit edits the issuer block of an unsigned
    // Nfe, and withLine replaces its lines with a single one.
    const std::string good = authorised(Nfe{});
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    auto withEmit = [](const std::string& from, const std::string& to) {
        Nfe n;
        n.emit = replaced(n.emit, from, to);
        return n.xml();
    };
    auto withLine = [](const std::string& prodXml) {
        Nfe n;
        n.dets = {det(1, prodXml, icms00())};
        return n.xml();
    };
    struct Case {
        const char* attack;
        std::string xml;
        const char* reason;   // part of the message
    };
    // Each case must be refused with a message containing `reason`. In the control-character case
    // the literal is split after \x7F because otherwise the hex escape would take in the following
    // "A".
    const Case cases[] = {
        // Plain text to one parser, a comment opener to another: one decoding, and UTF-7 is none of it.
        {"declared UTF-7 hiding a forged infNFe",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?>" + replaced(good, decl, "") , "\"UTF-7\" não é aceita"},
        {"UTF-32 byte-order mark", std::string("\xFF\xFE\x00\x00", 4) + good, "UTF-32"},
        {"invalid UTF-8", replaced(good, "Ferragens S", "Ferragens \xC3\x28"), "inválida em UTF-8"},
        {"UTF-16 cut in the middle of a character", utf16le(good).substr(0, 301), "número ímpar de bytes"},
        {"UTF-16 with a lone surrogate", utf16le(good).replace(200, 2, std::string("\x00\xD8", 2)), "UTF-16 inválida"},
        {"declared UTF-16 without being it", replaced(good, "encoding=\"UTF-8\"", "encoding=\"UTF-16\""), "declara UTF-16"},
        {"XML 1.1", replaced(good, "version=\"1.0\"", "version=\"1.1\""), "1.1"},
        {"second declaration", replaced(good, "<nfeProc", "<?xml version=\"1.0\" encoding=\"UTF-7\"?><nfeProc"), "segunda declaração"},
        {"content after the root element", good + "<NFe/>", "depois do elemento raiz"},
        {"document type with entities", replaced(good, decl, decl + "<!DOCTYPE nfeProc [<!ENTITY x \"y\">]>"), "DOCTYPE"},
        {"processing instruction inside", replaced(good, "<ide>", "<ide><?x y?>"), "instruções de processamento"},
        {"control character in a text", withLine(prod("A1", "5102", "100.00")).replace(
             withLine(prod("A1", "5102", "100.00")).find("PRODUTO A1"), 10, "PRODUTO\x7F" "A1"), "caractere de controle"},
        {"C1 control character in a text", withEmit("Ferragens São", "Ferragens\xC2\x85São"), "caractere de controle"},
        // Identifiers as the layout writes them, or the load stops naming the value.
        {"punctuated CNPJ", withEmit("12345678000195", "61.284.317/0001-91"), "CNPJ \"61.284.317/0001-91\" do emitente"},
        {"blanks around the CNPJ", withEmit("12345678000195", " 12345678000195"), "CNPJ \" 12345678000195\""},
        {"wrong CNPJ check digits", withEmit("12345678000195", "12345678000196"), "dígitos verificadores"},
        {"wrong CPF check digits", withEmit("<CNPJ>12345678000195</CNPJ>", "<CPF>11144477736</CPF>"), "CPF \"11144477736\""},
        {"punctuated CPF", withEmit("<CNPJ>12345678000195</CNPJ>", "<CPF>111.444.777-35</CPF>"), "CPF \"111.444.777-35\""},
        {"no CNPJ nor CPF", withEmit("<CNPJ>12345678000195</CNPJ>", ""), "nem CPF"},
        {"carrier's CNPJ punctuated",
         [] { Nfe n; n.transp = "<modFrete>0</modFrete><transporta><CNPJ>11.222.333/0001-81</CNPJ><xNome>T</xNome></transporta>"; return n.xml(); }(),
         "do transportador"},
        // A code cut to its column would tie two products to one association.
        {"cProd longer than the association keeps", withLine(prod(std::string(51, 'X'), "5102", "100.00")), "mais que os 50"},
        {"negative quantity", withLine(replaced(prod("A1", "5102", "100.00"), "<qCom>2.0000", "<qCom>-2.0000")), "negativo"},
        {"negative unit value", withLine(replaced(prod("A1", "5102", "100.00"), "<vUnCom>50", "<vUnCom>-50")), "negativo"},
        {"negative total", replaced(Nfe{}.xml(), "<vNF>118.00", "<vNF>-118.00"), "negativo"},
    };
    // A refused load must leave the loader incomplete and write no item rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attack);
        const std::string error = loadXml(c.xml);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(loader->completed());
        EXPECT_EQ(itemCount(), 0);
    }
    // A file that is not one: a folder, a named pipe (never waited on), a file above the size cap.
    const fs::path folder = root() / "pasta.xml";
    fs::create_directories(folder);
    const fs::path fifo = root() / "fila.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = root() / "grande.xml";
    writeFile(big, good);
    const std::pair<fs::path, const char*> files[] = {
        {folder, "é uma pasta, não um arquivo XML"}, {fifo, "não é um arquivo comum"}, {big, "grande demais para uma NF-e (mais de 0 MB)"}};
    // The cap is set after the files are written. The message gives it in whole megabytes, so 1024
    // bytes shows as 0 MB.
    company->maxXmlBytes = 1024;
    for (const auto& [file, reason] : files) {
        SCOPED_TRACE(file.filename().string());
        // The loader reads the path from host; any std::exception is accepted as long as its text
        // holds the reason.
        host.path = file.string();
        try {
            loader->carregaxml();
            ADD_FAILURE() << "carregou";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

// Each case still loads, but its status must be red, name the reason among its problems and
// require confirmation.
TEST_F(TrustTest, ForgedSignaturesAndChangedContentAreRed)
{
    const std::string good = authorised(Nfe{});
    // The size check proves the whole KeyInfo element was found, so each replacement below hits
    // the real block.
    const std::string keyInfo = "<KeyInfo>" + between(good, "<KeyInfo>", "</KeyInfo>") + "</KeyInfo>";
    ASSERT_GT(keyInfo.size(), 40u);
    Nfe changed;
    // Same invoice with a changed total, for the re-signed case.
    changed.icmsTot = replaced(changed.icmsTot, "<vNF>118.00", "<vNF>1180.00");
    struct Case {
        const char* attack;
        std::string xml;
        const char* reason;   // part of the reasons
    };
    const Case cases[] = {
        // The key only from the embedded certificate: the signature value still matches these keys.
        {"bare RSA key value", replaced(good, keyInfo, "<KeyInfo><KeyValue><RSAKeyValue><Modulus>AQAB</Modulus>"
                                                       "<Exponent>AQAB</Exponent></RSAKeyValue></KeyValue></KeyInfo>"),
         "KeyInfo traz <KeyValue>"},
        {"key name", replaced(good, keyInfo, "<KeyInfo><KeyName>emitente</KeyName></KeyInfo>"), "KeyInfo traz <KeyName>"},
        {"retrieval method beside the certificate",
         replaced(good, "</X509Data></KeyInfo>", "</X509Data><RetrievalMethod URI=\"file:///dev/zero\"/></KeyInfo>"),
         "KeyInfo traz <RetrievalMethod>"},
        {"two certificates", replaced(good, "</X509Certificate>", "</X509Certificate><X509Certificate>AAAA</X509Certificate>"),
         "um único certificado"},
        // Re-signed with a self-made certificate: the issuer's name copied, another CNPJ or none.
        {"certificate of another CNPJ", authorised(Nfe{}, sig::makeSigningKey("FERRAGENS SAO JOAO LTDA", "99888777000166")),
         "não é do emitente (CNPJ/CPF 99888777000166"},
        {"certificate with the name only", authorised(Nfe{}, sig::makeSigningKey("FERRAGENS SAO JOAO LTDA")), "não traz CNPJ nem CPF"},
        // The authority's word: the digest it signed off.
        {"signature removed and the total changed",
         [&] { std::string x = replaced(good, "<vNF>118.00", "<vNF>1180.00");
               // The whole Signature element is removed from the document with the changed total,
               // so nothing signed covers the new total and only the protocol's digVal is left to
               // disagree.
               return replaced(x, "<Signature" + between(x, "<Signature", "</Signature>") + "</Signature>", ""); }(),
         "Conteúdo alterado após a autorização"},
        {"protocol of the original on changed content, re-signed",
         [&] { Nfe n = changed; n.root = "nfeProc"; n.key = validKey(); n.signature = sig::signatureTemplate("NFe" + n.key);
               // A new document with the changed total is signed by the issuer again but given the
               // original protocol's digVal, which no longer matches the new signature's digest.
               n.protocol.digVal = between(good, "<digVal>", "</digVal>"); return sig::signNfe(n.xml(), issuerKey()); }(),
         "Conteúdo alterado após a autorização"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attack);
        const AuthorizationStatus s = status(c.xml);
        EXPECT_EQ(s.color(), Color::Red) << s.text();
        EXPECT_NE(problemsOf(s).find(c.reason), std::string::npos) << problemsOf(s);
        EXPECT_TRUE(s.needsConfirmation());
    }

    // Signature removed, content untouched: the protocol alone is no proof: amber, never green.
    const std::string unsigned_ = replaced(good, "<Signature" + between(good, "<Signature", "</Signature>") + "</Signature>", "");
    const AuthorizationStatus u = status(unsigned_);
    EXPECT_EQ(u.color(), Color::Amber) << problemsOf(u);
    EXPECT_NE(u.text().find("sem assinatura digital"), std::string::npos);
}

// A non-blocking listener on loopback stands in for a key server. accept() failing afterwards
// shows no connection was ever queued during the loads.
TEST_F(TrustTest, KeyInfoRetrievalReachesNoServerAndNoFile)
{
    // A real server on loopback: the document points its key at it.
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(server, 0);
    // Binding with port 0 lets the system choose a free port, which getsockname then reads back
    // for the URL.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(server, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/chave";

    const std::string good = authorised(Nfe{});
    const std::string keyInfo = "<KeyInfo>" + between(good, "<KeyInfo>", "</KeyInfo>") + "</KeyInfo>";
    // The retrieval target is the local server or a local file; each must turn red for carrying a
    // RetrievalMethod.
    for (const std::string& uri : {url, std::string("file:///dev/zero"), std::string("file:///etc/passwd")}) {
        SCOPED_TRACE(uri);
        const AuthorizationStatus s = status(replaced(good, keyInfo, "<KeyInfo><RetrievalMethod URI=\"" + uri + "\"/></KeyInfo>"));
        EXPECT_EQ(s.color(), Color::Red);
        EXPECT_NE(problemsOf(s).find("KeyInfo traz <RetrievalMethod>"), std::string::npos) << problemsOf(s);
    }
    EXPECT_LT(accept(server, nullptr, nullptr), 0) << "o servidor recebeu uma conexão";
    close(server);
}

TEST_F(TrustTest, CancellationEventInTheFileIsRed)
{
    // Builds a signed-off event record from an event type, the invoice key it refers to and the
    // authority's status code.
    const std::string key = validKey();
    auto event = [&](const std::string& tpEvento, const std::string& chNFe, const std::string& cStat) {
        return "<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID" + tpEvento + chNFe + "01\">"
               "<cOrgao>35</cOrgao><tpAmb>1</tpAmb><CNPJ>12345678000195</CNPJ><chNFe>" + chNFe + "</chNFe>"
               "<dhEvento>2012-03-06T08:59:00-03:00</dhEvento><tpEvento>" + tpEvento + "</tpEvento><nSeqEvento>1</nSeqEvento>"
               "<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>135120145873210</nProt>"
               "<xJust>Erro na emissao da nota</xJust></detEvento></infEvento></evento>"
               "<retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><cStat>" + cStat + "</cStat>"
               "<xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" + chNFe + "</chNFe><tpEvento>" + tpEvento +
               "</tpEvento><dhRegEvento>2012-03-06T09:00:12-03:00</dhRegEvento><nProt>135120000000001</nProt>"
               "</infEvento></retEvento></procEventoNFe>";
    };
    std::string otherKey = key;
    // Changing one digit at index 30 makes a key for another invoice; its check digit is not
    // recomputed.
    otherKey[30] = otherKey[30] == '9' ? '8' : '9';
    struct Case {
        const char* what;
        std::string events;
        bool cancelled;
    };
    const Case cases[] = {
        {"registered cancellation", event("110111", key, "135"), true},
        {"cancellation out of time", event("110111", key, "155"), true},
        {"correction letter", event("110110", key, "135"), false},
        {"cancellation of another invoice", event("110111", otherKey, "135"), false},
        {"cancellation refused by the authority", event("110111", key, "573"), false},
    };
    // Events are appended after the protocol. Only the cases marked cancelled must turn red, with
    // the cancellation time and event protocol at the start of the status text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Nfe nfe;
        nfe.afterProtocol = c.events;
        const AuthorizationStatus s = status(authorised(nfe));
        EXPECT_EQ(s.cancelled, c.cancelled);
        if (c.cancelled) {
            EXPECT_EQ(s.color(), Color::Red);
            EXPECT_EQ(s.text().rfind("NF-e cancelada em 06/03/2012 09:00 protocolo 135120000000001", 0), 0u) << s.text();
            EXPECT_NE(problemsOf(s).find("NF-e cancelada em 06/03/2012 09:00 protocolo 135120000000001"), std::string::npos);
        } else {
            EXPECT_EQ(s.color(), Color::Green) << problemsOf(s);
        }
    }
}

// The issuer's self-signed certificate placed as a root gives green and "certificado verificado".
// A folder holding another root, an empty folder or a missing folder each give red with its own
// message.
TEST_F(TrustTest, TrustedRootsFolderChecksTheChain)
{
    const std::string good = authorised(Nfe{});
    const fs::path trusted = root() / "confiaveis", stranger = root() / "outros", empty = root() / "vazia";
    fs::create_directories(trusted);
    fs::create_directories(stranger);
    fs::create_directories(empty);
    writeFile(trusted / "raiz.pem", issuerKey().certificatePem);   // self-signed: its own root
    writeFile(stranger / "raiz.pem", sig::makeSigningKey("AC QUALQUER").certificatePem);
    struct Case {
        fs::path folder;
        Color color;
        const char* says;
    };
    const Case cases[] = {
        {trusted, Color::Green, "certificado verificado"},
        {stranger, Color::Red, "não é de uma autoridade certificadora confiável"},
        {empty, Color::Red, "não tem nenhum certificado"},
        {root() / "nao-existe", Color::Red, "não pôde ser lida"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.filename().string());
        company->trustedRoots = c.folder;
        const AuthorizationStatus s = status(good);
        EXPECT_EQ(s.color(), c.color) << problemsOf(s);
        EXPECT_NE((s.text() + problemsOf(s)).find(c.says), std::string::npos) << s.text() << "\n" << problemsOf(s);
    }
    // The setting as the INI gives it: megabytes and a folder.
    company->readNfeSettings("2,5", trusted.string());
    EXPECT_EQ(company->maxXmlBytes, std::uintmax_t(2.5 * 1024 * 1024));
    EXPECT_EQ(company->trustedRoots, trusted);
    company->readNfeSettings("", "");
    EXPECT_TRUE(company->trustedRoots.empty());
}

// The same invoice as UTF-8, UTF-8 with a byte-order mark, ISO-8859-1, Windows-1252 and UTF-16LE
// with a mark must all load with the same accented names.
TEST_F(TrustTest, EncodingsAreDecodedOnceAndProperly)
{
    Nfe nfe;
    const std::string utf8 = nfe.xml();
    // ISO-8859-1 (and Windows-1252, its superset), declared: the accents as written.
    std::string latin = store::fromUtf8(replaced(utf8, "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""), store::CodePage::Win1252);
    ASSERT_EQ(latin.find("S\xE3o"), latin.find("S\xE3o Jo"));
    // UTF-16 with its mark.
    const std::string utf16 = utf16le(replaced(utf8, "encoding=\"UTF-8\"", "encoding=\"UTF-16\""));
    const std::pair<const char*, std::string> files[] = {
        {"UTF-8", utf8}, {"UTF-8 with mark", "\xEF\xBB\xBF" + utf8}, {"ISO-8859-1", latin},
        {"Windows-1252", replaced(latin, "ISO-8859-1", "windows-1252")}, {"UTF-16LE with mark", utf16}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        ASSERT_EQ(loadXml(bytes), "");
        EXPECT_EQ(header().asString("NOMEE"), "Ferragens São João Ltda");
        EXPECT_EQ(header().asString("ENDE"), "Rua das Acácias");
    }
}

} // namespace
} // namespace korvan::test
