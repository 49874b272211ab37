// A local fake of the national environment's two services the DF-e work talks to, for the tests
// and for trying the window by hand. HTTPS on 127.0.0.1 only, demanding a client certificate
// signed by the test CA:
//
//     fake_sefaz PKI_DIR STATE_DIR      (prints the port it listens on, then serves until killed)
//
// PKI_DIR holds ca.pem, server.pem, server.key (tests/dfe/make_pki.sh). STATE_DIR drives it:
//   docs/<NSU, 15 digits>_<schema>   the documents of the distribution, in NSU order; their bytes
//                                    go out as base64 of gzip (a name ending in ".semgzip": base64
//                                    of the bytes as they are)
//   lote                             the most documents per answer (default 50)
//   cstat                            a forced answer of the distribution ("656")
//   cstat-evento                     a forced answer of every valid event: its cStat, a space, its
//                                    reason ("573 Rejeicao: Duplicidade de evento")
//   completas/<key>.xml              the full invoice a valid 210210/210200 event on <key> releases
//                                    as the next document (procNFe)
//   consultas.log, eventos.log       one line per request served
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "company/xml_signature.h"

namespace fs = std::filesystem;

namespace {

// Directory given as the second argument; every helper resolves the state files against it, so
// main sets it before the first connection is accepted.
fs::path state;

// A missing file reads as an empty string, which the callers take as "not set" for cstat, lote and
// cstat-evento.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void appendLine(const char* file, const std::string& line)
{
    // The file is reopened for each line, so logs written by earlier requests stay on disk while
    // the server keeps running.
    std::ofstream(state / file, std::ios::app) << line << '\n';
}

// Text between the first `open` and the next `close` after it, e.g. between("<ultNSU>7</ultNSU>",
// "<ultNSU>", "</ultNSU>") is "7"; either tag missing gives an empty string.
std::string between(const std::string& s, const std::string& open, const std::string& close)
{
    const size_t a = s.find(open);
    if (a == std::string::npos) return {};
    const size_t b = s.find(close, a + open.size());
    return b == std::string::npos ? std::string() : s.substr(a + open.size(), b - a - open.size());
}

// windowBits 16 + MAX_WBITS asks zlib for a gzip header and trailer; the buffer is deflateBound
// plus room for that wrapper, so one deflate call with Z_FINISH writes the whole stream.
std::string gzip(const std::string& in)
{
    z_stream zs = {};
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(in.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string base64(const std::string& in)
{
    // EVP_EncodeBlock writes 4 characters per 3 input bytes, padded, with no line breaks, plus a
    // terminating NUL: 5 bytes need 4 * ((5 + 2) / 3) = 8 characters and 1 NUL, and the result is
    // cut to the 8.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
    out.resize(size_t(n));
    return out;
}

std::string envelope(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
           "<soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// One file of docs/: the 15-digit NSU and the schema taken from its name, with the path to read
// its bytes from.
struct Doc {
    std::string nsu, schema;
    fs::path path;
};

std::vector<Doc> documents()
{
    std::vector<Doc> docs;
    // The error_code form makes a missing docs folder give an empty list instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(state / "docs", ec)) {
        const std::string name = e.path().filename().string();
        // Names must be 15 characters, then '_', then a schema: "000000000000003_resNFe_v1.01.xsd"
        // gives NSU "000000000000003" and schema "resNFe_v1.01.xsd"; anything else is skipped.
        if (name.size() < 17 || name[15] != '_') continue;
        docs.push_back({name.substr(0, 15), name.substr(16), e.path()});
    }
    // Plain string order equals numeric order here because every NSU is zero-padded to the same 15
    // digits.
    std::sort(docs.begin(), docs.end(), [](const Doc& a, const Doc& b) { return a.nsu < b.nsu; });
    return docs;
}

// Zero-pads to the 15-digit form the file names use, e.g. 4 becomes "000000000000004".
std::string pad15(unsigned long long n)
{
    std::string s = std::to_string(n);
    return std::string(15 - s.size(), '0') + s;
}

// Answers one distribution request: a forced cStat wins; otherwise the documents above the
// client's ultNSU go out, at most `lote` of them, and ultNSU in the answer is the last NSU sent
// while maxNSU is the highest on disk.
std::string distribution(const std::string& request)
{
    const std::string ult = between(request, "<ultNSU>", "</ultNSU>");
    // Logged before any answer is chosen, so consultas.log counts every request, forced or not.
    appendLine("consultas.log", "ultNSU=" + ult);
    const std::vector<Doc> docs = documents();
    const std::string maxNsu = docs.empty() ? pad15(0) : docs.back().nsu;
    std::string forced = readFile(state / "cstat");
    while (!forced.empty() && (forced.back() == '\n' || forced.back() == ' ')) forced.pop_back();
    size_t lote = 50;
    if (const std::string l = readFile(state / "lote"); !l.empty()) lote = std::stoul(l);
    auto answer = [&](const std::string& cStat, const std::string& motivo, const std::string& ultNsu,
                      const std::string& lot) {
        return envelope("<nfeDistDFeInteresseResponse xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\">"
                        "<nfeDistDFeInteresseResult><retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
                        "<tpAmb>1</tpAmb><verAplic>FAKE</verAplic><cStat>" + cStat + "</cStat><xMotivo>" + motivo +
                        "</xMotivo><dhResp>2026-12-14T10:00:00-03:00</dhResp><ultNSU>" + ultNsu + "</ultNSU><maxNSU>" +
                        maxNsu + "</maxNSU>" + lot + "</retDistDFeInt></nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse>");
    };
    // A forced answer keeps the client's own ultNSU and carries no documents.
    if (!forced.empty()) return answer(forced, "Rejeicao: Consumo Indevido", ult, "");
    std::string lot;
    std::string last = ult;
    size_t count = 0;
    for (const Doc& d : docs) {
        // NSUs compare as strings, so the client must send the 15-digit form. With ultNSU
        // "000000000000001", lote 1 and documents 1, 2, 3, only NSU 2 is sent: ultNSU 2, maxNSU 3.
        if (d.nsu <= ult || count == lote) continue;
        const std::string bytes = readFile(d.path);
        // The 8 characters of ".semgzip" are cut from the schema reported to the client, and the
        // bytes go out as base64 without gzip.
        const bool raw = d.schema.ends_with(".semgzip");
        const std::string schema = raw ? d.schema.substr(0, d.schema.size() - 8) : d.schema;
        lot += "<docZip NSU=\"" + d.nsu + "\" schema=\"" + schema + "\">" + base64(raw ? bytes : gzip(bytes)) + "</docZip>";
        last = d.nsu;
        ++count;
    }
    // Nothing above ultNSU: 137 with the client's ultNSU unchanged.
    if (count == 0) return answer("137", "Nenhum documento localizado", ult, "");
    return answer("138", "Documento localizado", last, "<loteDistDFeInt>" + lot + "</loteDistDFeInt>");
}

// Depth-first, in document order, over the descendants of `n` (not `n` itself), matching the local
// name only; a null `n` gives null.
xmlNode* find(xmlNode* n, const char* name)
{
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (xmlStrEqual(c->name, BAD_CAST name)) return c;
        if (xmlNode* f = find(c, name)) return f;
    }
    return nullptr;
}

// The whole text content of the first match, including its descendants; an absent element gives an
// empty string.
std::string textOf(xmlNode* n, const char* name)
{
    xmlNode* f = find(n, name);
    if (!f) return {};
    xmlChar* t = xmlNodeGetContent(f);
    std::string s = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return s;
}

// Answers one event request. The checks run in order and the first failure decides: signature,
// signer CNPJ against the CNPJ in the event, justification length, Id format, then any forced
// answer. Every rejection clears the protocol, so nProt appears only with 135.
std::string event(const std::string& request)
{
    auto answer = [](const std::string& cStat, const std::string& motivo, const std::string& chave, const std::string& tp,
                     const std::string& prot) {
        return envelope("<nfeRecepcaoEventoNFResult xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4\">"
                        "<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote>"
                        "<tpAmb>1</tpAmb><verAplic>FAKE</verAplic><cOrgao>91</cOrgao><cStat>128</cStat>"
                        "<xMotivo>Lote de Evento Processado</xMotivo><retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb>"
                        "<verAplic>FAKE</verAplic><cOrgao>91</cOrgao><cStat>" + cStat + "</cStat><xMotivo>" + motivo +
                        "</xMotivo><chNFe>" + chave + "</chNFe><tpEvento>" + tp + "</tpEvento><nSeqEvento>1</nSeqEvento>"
                        "<dhRegEvento>2026-12-14T10:00:00-03:00</dhRegEvento>" + (prot.empty() ? "" : "<nProt>" + prot + "</nProt>") +
                        "</infEvento></retEvento></retEnvEvento></nfeRecepcaoEventoNFResult>");
    };
    // The signed envEvento exactly as sent, verified as a document of its own.
    const size_t a = request.find("<envEvento");
    // The element is cut out byte for byte, since the signature covers the bytes as the client
    // signed them; 12 is the length of "</envEvento>".
    const size_t b = request.find("</envEvento>");
    if (a == std::string::npos || b == std::string::npos) return answer("215", "Rejeicao: Falha no schema XML", "", "", "");
    const std::string xml = request.substr(a, b + 12 - a);
    // XML_PARSE_NONET keeps libxml2 from fetching anything over the network while parsing.
    xmlDoc* doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc) return answer("215", "Rejeicao: Falha no schema XML", "", "", "");
    xmlNode* root = xmlDocGetRootElement(doc);
    xmlNode* inf = find(root, "infEvento");
    std::string id;
    if (inf)
        if (xmlChar* v = xmlGetProp(inf, BAD_CAST "Id")) {
            id = reinterpret_cast<const char*>(v);
            xmlFree(v);
        }
    // With no infEvento, `inf` is null and these all come back empty, so the request ends up
    // rejected.
    const std::string chave = textOf(inf, "chNFe"), tp = textOf(inf, "tpEvento"), cnpj = textOf(inf, "CNPJ");
    const std::string just = textOf(inf, "xJust");
    const korvan::company::nfe::SignatureCheck check = korvan::company::nfe::verifyEnvelopedSignature(doc, "infEvento", id);
    // The texts were already copied into std::string, so the tree can be freed before the checks
    // that follow.
    xmlFreeDoc(doc);
    std::string cStat = "135", motivo = "Evento registrado e vinculado a NF-e", prot = "135260000000001";
    if (check.result != korvan::company::nfe::SignatureCheck::Valid) {
        cStat = "297";
        motivo = "Rejeicao: Assinatura difere do calculado (" + check.reason + ")";
        prot.clear();
    } else if (check.signerCnpj != cnpj) {
        cStat = "213";
        motivo = "Rejeicao: CNPJ-Base do Autor difere do CNPJ-Base do Certificado Digital";
        prot.clear();
    } else if (tp == "210240" && (just.size() < 15 || just.size() > 255)) {
        cStat = "215";
        motivo = "Rejeicao: Falha no schema XML (xJust)";
        prot.clear();
    } else if (id != "ID" + tp + chave + "01") {
        cStat = "215";
        motivo = "Rejeicao: Falha no schema XML (Id)";
        prot.clear();
    } else if (std::string forced = readFile(state / "cstat-evento"); !forced.empty()) {
        while (!forced.empty() && (forced.back() == '\n' || forced.back() == ' ')) forced.pop_back();
        const size_t espaco = forced.find(' ');
        cStat = forced.substr(0, espaco);
        // A file with no space gives the whole text as cStat and "Rejeicao" as its reason.
        motivo = espaco == std::string::npos ? std::string("Rejeicao") : forced.substr(espaco + 1);
        prot.clear();
    }
    // One line per event, "type key cStat", written for rejections as well.
    appendLine("eventos.log", tp + " " + chave + " " + cStat);
    // A registered 210210 or 210200 event moves the queued full invoice into docs as the next NSU,
    // e.g. after 000000000000003 it becomes 000000000000004_procNFe_v4.00.xsd; because the file is
    // moved, a repeated event releases nothing more.
    if (cStat == "135" && (tp == "210210" || tp == "210200")) {
        const fs::path full = state / "completas" / (chave + ".xml");
        if (fs::exists(full)) {
            const std::vector<Doc> docs = documents();
            unsigned long long next = docs.empty() ? 1 : std::stoull(docs.back().nsu) + 1;
            fs::create_directories(state / "docs");
            fs::rename(full, state / "docs" / (pad15(next) + "_procNFe_v4.00.xsd"));
        }
    }
    return answer(cStat, motivo, chave, tp, prot);
}

// Reads one request per connection: headers up to the blank line, then the body up to
// Content-Length. A read that fails or ends early drops the connection without any answer.
void serve(SSL* ssl)
{
    std::string in;
    char buf[16384];
    size_t headerEnd = std::string::npos;
    while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) return;
        in.append(buf, size_t(n));
    }
    std::string headers = in.substr(0, headerEnd);
    std::string lower = headers;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    size_t length = 0;
    // The header is searched in lower case, so any capitalisation matches; 15 is the length of
    // "content-length:".
    if (const size_t p = lower.find("content-length:"); p != std::string::npos) length = std::stoul(lower.substr(p + 15));
    std::string body = in.substr(headerEnd + 4);
    while (body.size() < length) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) return;
        body.append(buf, size_t(n));
    }
    std::string status = "200 OK", out;
    // Content-Type is checked before the path, so a wrong type gets 415 even on an unknown path;
    // 415 and 404 go out with an empty body.
    if (lower.find("content-type: application/soap+xml") == std::string::npos) {
        status = "415 Unsupported Media Type";
    } else if (headers.find("POST /NFeDistribuicaoDFe/") == 0) {
        out = distribution(body);
    } else if (headers.find("POST /NFeRecepcaoEvento4/") == 0) {
        out = event(body);
    } else {
        status = "404 Not Found";
    }
    const std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                                 std::to_string(out.size()) + "\r\nConnection: close\r\n\r\n" + out;
    SSL_write(ssl, response.data(), int(response.size()));
}

} // namespace

// Serves one connection at a time, in order of arrival; the port goes to stdout first so whoever
// started the process can connect to it.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "uso: fake_sefaz PASTA_PKI PASTA_ESTADO\n";
        // Exit code 2 for wrong usage, 1 for a TLS or socket setup failure.
        return 2;
    }
    const fs::path pki = argv[1];
    state = argv[2];
    fs::create_directories(state / "docs");
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    // Older protocols than TLS 1.2 fail the handshake.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_file(ctx, (pki / "server.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, (pki / "server.key").c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_load_verify_locations(ctx, (pki / "ca.pem").c_str(), nullptr) != 1) {
        ERR_print_errors_fp(stderr);
        return 1;
    }
    // A client without a certificate, or with one not signed by ca.pem, fails the handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // Sends the CA's name in the handshake so the client can pick a certificate issued by it.
    SSL_CTX_set_client_CA_list(ctx, SSL_load_client_CA_file((pki / "ca.pem").c_str()));

    const int s = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 from the zeroed address lets the kernel pick a free loopback port, which getsockname
    // then reads back.
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 16) != 0) {
        perror("fake_sefaz");
        return 1;
    }
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    // std::endl flushes, so the port reaches a reader of the pipe before the server blocks in
    // accept.
    std::cout << ntohs(addr.sin_port) << std::endl;
    for (;;) {
        const int c = accept(s, nullptr, nullptr);
        if (c < 0) continue;
        // A 10-second receive timeout makes SSL_read fail on a stalled client, so serve returns
        // and the loop moves on.
        timeval tv{10, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) == 1) {
            serve(ssl);
            SSL_shutdown(ssl);
        } else {
            // Failed handshakes are counted in recusas.log; the OpenSSL error queue is cleared so
            // it does not carry over to the next connection.
            appendLine("recusas.log", "handshake");
            ERR_clear_error();
        }
        SSL_free(ssl);
        close(c);
    }
}
