/*
 * Turns an NF-e file or byte buffer into a read-only element tree, and offers checked accessors
 * and a canonical form over it. The constructor reads the bytes (regular files only, capped in
 * size). decodeXmlText turns them into UTF-8 under a rewritten declaration, and refuseDoctype and
 * libxml2 then check them. pugixml's in-place parse of that text is kept when sameElement finds it
 * equal to libxml2's tree; otherwise copyElement copies libxml2's tree. infNFe_ then points at the
 * invoice. The accessors match children by local name and namespace and throw LoadError naming the
 * element's path. canonicalXml writes an element as canonical XML without comments.
 */
#include "importer/nfe_document.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "importer/load_error.h"
#include "store/codepage.h"

namespace korvan::importer {

namespace {

// Everything before the first colon of the element's name, empty when the name has none: "nfe:det"
// gives "nfe".
std::string_view prefixOf(pugi::xml_node node)
{
    std::string_view n = node.name();
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? std::string_view() : n.substr(0, colon);
}

// The namespace URI `prefix` stands for at `node` (declarations of the node and its ancestors).
std::string_view namespaceAt(pugi::xml_node node, std::string_view prefix)
{
    // The default namespace is declared by a bare xmlns attribute, and a prefix p by xmlns:p.
    const std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    // Walks up from the node itself, so the nearest declaration wins; the walk ends at the
    // document node.
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
    // Empty both for an undeclared prefix and for an unprefixed name with no default namespace in
    // force, so those two compare equal.
    return {};
}

std::string_view namespaceOf(pugi::xml_node node) { return namespaceAt(node, prefixOf(node)); }

// Any xmlns attribute counts, even one repeating the URI already in force; child() then compares
// URIs instead of taking its shortcut.
bool declaresNamespace(pugi::xml_node node)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view n = a.name();
        if (n == "xmlns" || n.starts_with("xmlns:")) return true;
    }
    return false;
}

// The path runs from the node up to infNFe, which is left out: prod inside an item gives
// "det/prod". A det ends the path, so the item's number does not appear. infNFe itself gives an
// empty path.
std::string describe(pugi::xml_node node)
{
    std::string path;
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
        if (localName(n) == "infNFe") break;
        if (localName(n) == "det") {
            path = path.empty() ? std::string("det") : "det/" + path;
            break;
        }
        path = path.empty() ? std::string(localName(n)) : std::string(localName(n)) + "/" + path;
    }
    return path;
}

// where(prod, "vProd") gives "<vProd> em det/prod"; with infNFe as the parent it gives "<ide> em
// infNFe".
std::string where(pugi::xml_node parent, std::string_view name)
{
    const std::string p = describe(parent);
    return "<" + std::string(name) + ">" + (p.empty() ? std::string(" em infNFe") : " em " + p);
}

} // namespace

// Everything after the first colon, or the whole name when there is none.
std::string_view localName(pugi::xml_node node)
{
    std::string_view n = node.name();
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Returns the first element child with local name `name` in the parent's namespace. A null parent
// or no match gives a null node, and a same-named child in another namespace is passed over.
pugi::xml_node child(pugi::xml_node parent, std::string_view name)
{
    if (!parent) return {};
    std::string_view parentNs;
    bool parentNsKnown = false;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        // Most siblings differ in their first letter: passed over without measuring their names.
        const char* cn = c.name();
        // Only an unprefixed name can be ruled out by its first letter, because a prefixed one's
        // local part starts after the colon.
        if (!name.empty() && cn[0] != name[0] && !std::strchr(cn, ':')) continue;
        if (localName(c) != name) continue;
        // Usual case: same prefix, no declaration of its own, so the same namespace.
        if (prefixOf(c) == prefixOf(parent) && !declaresNamespace(c)) return c;
        // The parent's URI is looked up at most once per call, and only when some candidate needs
        // it.
        if (!parentNsKnown) parentNs = namespaceOf(parent), parentNsKnown = true;
        if (namespaceOf(c) == parentNs) return c;
    }
    return {};
}

bool hasChildElements(pugi::xml_node node)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return true;
    return false;
}

// Like child(), but a missing group is an error, for example "Elemento <ide> em infNFe não
// encontrado no XML".
pugi::xml_node group(pugi::xml_node parent, std::string_view name)
{
    pugi::xml_node g = child(parent, name);
    if (!g) throw LoadError("Elemento " + where(parent, name) + " não encontrado no XML");
    return g;
}

// Resolves `n` names in one pass over the children. found[i] ends up as child(parent, names[i])
// would give it, and is null when the name is absent.
void findChildren(pugi::xml_node parent, const std::string_view* names, size_t n, pugi::xml_node* found)
{
    for (size_t i = 0; i < n; ++i) found[i] = pugi::xml_node();
    if (!parent) return;
    // The found set is a 64-bit mask, so a longer list falls back to one child() call per name.
    if (n > 64) {
        for (size_t i = 0; i < n; ++i) found[i] = child(parent, names[i]);
        return;
    }
    size_t left = n;
    uint64_t have = 0;   // bit i: names[i] found
    std::string_view parentNs;
    bool parentNsKnown = false;
    // The pass ends early once every name has been found.
    for (pugi::xml_node c = parent.first_child(); c && left; c = c.next_sibling()) {
        const std::string_view local = localName(c);   // "" for a text
        // Texts have an empty name in pugixml and are skipped here.
        if (local.empty()) continue;
        for (size_t i = 0; i < n; ++i) {
            // Names already found are skipped, so the first matching element wins, as in child().
            // Length and first letter are checked before the full comparison.
            if ((have >> i & 1) || names[i].size() != local.size() || names[i][0] != local[0] || names[i] != local) continue;
            // A node with that name that is not an element, such as a processing instruction,
            // matches no entry.
            if (c.type() != pugi::node_element) break;
            // child()'s rule: the same prefix without a declaration of its own, else the same namespace.
            bool same = prefixOf(c) == prefixOf(parent) && !declaresNamespace(c);
            if (!same) {
                if (!parentNsKnown) parentNs = namespaceOf(parent), parentNsKnown = true;
                same = namespaceOf(c) == parentNs;
            }
            if (same) found[i] = c, have |= uint64_t(1) << i, --left;
        }
    }
}

// Both an absent element and a blank one give an empty string.
std::string text(pugi::xml_node parent, std::string_view name) { return textOf(parent, name, child(parent, name)); }

// `e` is the element already found, null when absent; `parent` and `name` only place it in
// messages. A returned value keeps its own surrounding blanks.
std::string textOf(pugi::xml_node parent, std::string_view name, pugi::xml_node e)
{
    if (!e) return {};
    // A group found where a value is expected is refused rather than read as its text.
    if (hasChildElements(e))
        throw LoadError("O elemento " + where(parent, name) + " contém outros elementos em vez de um valor");
    // The first text child; copyElement joins adjacent texts, so in a copied tree this is the
    // whole value.
    std::string t = e.text().get();
    // Blanks alone are no value (the blanks between elements are kept in the tree: they are signed).
    if (t.find_first_not_of(" \t\r\n") == std::string::npos) return {};
    // Refuses C0 controls other than tab, LF and CR, as well as DEL and the C1 controls (U+0080 to
    // U+009F, which UTF-8 writes as 0xC2 followed by 0x80 to 0x9F). The position is 1-based in
    // bytes: "A\x01" reports posição 2.
    for (size_t i = 0; i < t.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        const bool c1 = c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(t[i + 1]) <= 0x9F;
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F || c1)
            throw LoadError("O elemento " + where(parent, name) + " contém um caractere de controle (posição " +
                            std::to_string(i + 1) + "), que não é aceito num texto");
    }
    return t;
}

// After XML blanks are trimmed, accepts an optional sign, digits, and an optional point with
// digits, with at least one digit in all. "12.", ".5" and "-3" pass; "1e3", "1,5" and "" give
// nullopt.
std::optional<double> parseDecimal(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0 || i != s.size()) return std::nullopt;
    // std::from_chars accepts a leading '-' but not a '+'.
    if (s.front() == '+') s.remove_prefix(1);
    double v = 0;
    // The fixed format keeps exponents out. A value too large for a double gives an error code,
    // and so nullopt.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> ifPresent(pugi::xml_node parent, std::string_view name)
{
    return ifPresentOf(parent, name, child(parent, name));
}

// Absent or blank gives nullopt. Anything else must be a non-negative number, or LoadError is
// thrown.
std::optional<double> ifPresentOf(pugi::xml_node parent, std::string_view name, pugi::xml_node e)
{
    const std::string t = textOf(parent, name, e);
    if (t.empty()) return std::nullopt;
    const auto v = parseDecimal(t);
    if (!v) throw LoadError("O valor \"" + t + "\" de " + where(parent, name) + " não é um número");
    // No quantity, value, rate or total of an NF-e is negative (the layout's number types have no sign).
    if (*v < 0 || t.find('-') != std::string::npos)
        throw LoadError("O valor \"" + t + "\" de " + where(parent, name) + " é negativo, o que uma NF-e não admite");
    return v;
}

double required(pugi::xml_node parent, std::string_view name) { return requiredOf(parent, name, child(parent, name)); }

// Absent or blank is an error here; a malformed or negative value throws the same errors as in
// ifPresentOf.
double requiredOf(pugi::xml_node parent, std::string_view name, pugi::xml_node e)
{
    const std::optional<double> v = ifPresentOf(parent, name, e);
    if (!v) throw LoadError("Valor obrigatório " + where(parent, name) + " ausente ou vazio no XML");
    return *v;
}

// ---- decoding ---------------------------------------------------------------------------------------

namespace {

// Every decoding failure reads "Arquivo XML inválido: " followed by the reason.
LoadError notDecodable(const std::string& why) { return LoadError("Arquivo XML inválido: " + why); }

// Callers pass code points up to U+10FFFF. For example, U+00E7 gives 0xC3 0xA7, that is 0xC0 |
// 0x03 and then 0x80 | 0x27.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The offset of the first byte that is not well-formed UTF-8 (overlong forms, surrogates and code
// points above U+10FFFF included), or npos.
size_t invalidUtf8At(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int n;
        char32_t cp, min;
        // The lead byte gives the number of continuation bytes, its payload bits, and the smallest
        // code point that length may carry. A continuation byte, or a byte from 0xF8 up, used as a
        // lead is invalid.
        if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07, min = 0x10000;
        else return i;
        // The n continuation bytes sit at i+1 to i+n, so i + n must be below the size; a sequence
        // cut off by the end of the text is invalid.
        if (i + size_t(n) >= s.size()) return i;
        for (int k = 1; k <= n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((cc & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms fall below `min` (0xC0 0x80 gives 0), leads 0xF5 to 0xF7 exceed U+10FFFF,
        // and encoded surrogates are refused.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += size_t(n) + 1;
    }
    return std::string_view::npos;
}

// Converts UTF-16, with any mark already removed, to UTF-8. The positions in its messages are byte
// offsets into `s`.
std::string fromUtf16(std::string_view s, bool bigEndian)
{
    if (s.size() % 2 != 0) throw notDecodable("o arquivo UTF-16 tem um número ímpar de bytes");
    std::string out;
    out.reserve(s.size());
    auto unit = [&](size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        return bigEndian ? char32_t(a << 8 | b) : char32_t(b << 8 | a);
    };
    for (size_t i = 0; i < s.size(); i += 2) {
        char32_t c = unit(i);
        // A high surrogate needs a complete low one after it. D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = U+1F600, and the loop then skips the second unit.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 3 >= s.size() || unit(i + 2) < 0xDC00 || unit(i + 2) > 0xDFFF)
                throw notDecodable("sequência UTF-16 inválida na posição " + std::to_string(i));
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            throw notDecodable("sequência UTF-16 inválida na posição " + std::to_string(i));
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool xmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The XML declaration at the start of `text` (ASCII in every encoding read here without a mark):
// its length (0 when there is none), its version and its encoding.
struct Declaration {
    size_t length = 0;
    std::string version, encoding;
};

// Only "<?xml" followed by a blank starts a declaration, so "<?xml-stylesheet" is not one.
// Pseudo-attributes may come in any order with either quote. A repeated one keeps its last value,
// and a name other than version, encoding or standalone is refused.
Declaration readDeclaration(std::string_view text)
{
    Declaration d;
    if (!text.starts_with("<?xml") || text.size() < 6 || !xmlSpace(text[5])) return d;
    const size_t end = text.find("?>");
    // The first "?>" in the text must lie within its first 400 characters.
    if (end == std::string_view::npos || end > 400) throw notDecodable("a declaração XML não se fecha");
    // The length includes "?>", so decodeXmlText can cut the declaration off whole.
    d.length = end + 2;
    std::string_view body = text.substr(5, end - 5);
    while (true) {
        while (!body.empty() && xmlSpace(body.front())) body.remove_prefix(1);
        if (body.empty()) break;
        const size_t eq = body.find('=');
        if (eq == std::string_view::npos) throw notDecodable("a declaração XML está mal formada");
        std::string_view name = body.substr(0, eq);
        while (!name.empty() && xmlSpace(name.back())) name.remove_suffix(1);
        body.remove_prefix(eq + 1);
        while (!body.empty() && xmlSpace(body.front())) body.remove_prefix(1);
        if (body.empty() || (body.front() != '"' && body.front() != '\'')) throw notDecodable("a declaração XML está mal formada");
        const char quote = body.front();
        const size_t close = body.find(quote, 1);
        if (close == std::string_view::npos) throw notDecodable("a declaração XML está mal formada");
        const std::string value(body.substr(1, close - 1));
        body.remove_prefix(close + 1);
        if (name == "version") d.version = value;
        else if (name == "encoding") d.encoding = value;
        else if (name != "standalone") throw notDecodable("a declaração XML está mal formada");
    }
    if (d.version.empty()) throw notDecodable("a declaração XML não tem a versão");
    return d;
}

std::string refusedEncoding(const std::string& name)
{
    return "a codificação declarada \"" + name + "\" não é aceita (somente UTF-8, UTF-16, ISO-8859-1 ou Windows-1252)";
}

} // namespace

// Returns the document as UTF-8 behind a new declaration. A byte-order mark, or the "<?" pattern
// of unmarked UTF-16, decides first; otherwise the declared encoding decides, and no declared
// encoding means UTF-8. Every path ends with the UTF-8 check.
std::string decodeXmlText(std::string_view bytes)
{
    enum class Source { Utf8Bom, Utf16, Bytes } source = Source::Bytes;
    std::string text;
    auto starts = [&](std::string_view mark) { return bytes.starts_with(mark); };
    using namespace std::string_view_literals;
    // Checked before the UTF-16 marks, because the UTF-32 little-endian mark begins with the
    // UTF-16 one.
    if (starts("\xFF\xFE\x00\x00"sv) || starts("\x00\x00\xFE\xFF"sv) || starts("\x00\x00\x00\x3C"sv) ||
        starts("\x3C\x00\x00\x00"sv))
        throw notDecodable("a codificação UTF-32 não é aceita (somente UTF-8, UTF-16, ISO-8859-1 ou Windows-1252)");
    // The UTF-8 mark is dropped and the remaining bytes are kept as they are.
    if (starts("\xEF\xBB\xBF")) {
        source = Source::Utf8Bom;
        text = bytes.substr(3);
    } else if (starts("\xFF\xFE")) {
        source = Source::Utf16;
        text = fromUtf16(bytes.substr(2), false);
    } else if (starts("\xFE\xFF")) {
        source = Source::Utf16;
        text = fromUtf16(bytes.substr(2), true);
    } else if (starts("\x3C\x00\x3F\x00"sv)) {   // "<?" in UTF-16 without a mark
        source = Source::Utf16;
        text = fromUtf16(bytes, false);
    } else if (starts("\x00\x3C\x00\x3F"sv)) {
        source = Source::Utf16;
        text = fromUtf16(bytes, true);
    }

    // For UTF-16 the declaration is read from the converted text; for plain bytes it is read from
    // the bytes themselves, where it is ASCII.
    const Declaration decl = readDeclaration(source == Source::Bytes ? bytes : std::string_view(text));
    // The version is checked only when there is a declaration; without one the document is taken
    // as 1.0.
    if (!decl.version.empty() && decl.version != "1.0")
        throw notDecodable("a versão de XML \"" + decl.version + "\" não é aceita (somente 1.0)");
    const std::string enc = lowerAscii(decl.encoding);
    const bool saysUtf8 = enc.empty() || enc == "utf-8" || enc == "utf8";
    const bool saysUtf16 = enc == "utf-16" || enc == "utf-16le" || enc == "utf-16be" || enc == "utf16";
    const bool saysLatin = enc == "iso-8859-1" || enc == "iso8859-1" || enc == "iso_8859-1" || enc == "latin1" ||
                           enc == "windows-1252" || enc == "cp1252";
    const bool saysAscii = enc == "us-ascii" || enc == "ascii";

    switch (source) {
    case Source::Utf16:
    case Source::Utf8Bom:
        // The byte-order mark decides; what the declaration says is not read again by anyone.
        break;
    case Source::Bytes:
        if (saysUtf8 || saysAscii) {
            text = bytes;
        } else if (saysLatin) {
            // ISO-8859-1 is read as Windows-1252, its superset (the bytes 0x80 to 0x9F are control
            // characters in ISO-8859-1 and punctuation in Windows-1252, which is what such files hold).
            for (unsigned char c : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
                if (const size_t at = bytes.find(char(c)); at != std::string_view::npos)
                    throw notDecodable("o byte " + std::to_string(c) + " na posição " + std::to_string(at) +
                                       " não é um caractere em " + decl.encoding);
            text = store::toUtf8(bytes, store::CodePage::Win1252);
        } else if (saysUtf16) {
            throw notDecodable("o arquivo declara UTF-16 mas não está nessa codificação");
        } else {
            throw notDecodable(refusedEncoding(decl.encoding));
        }
        // ASCII is read as UTF-8, but any byte from 0x80 up is refused with its offset.
        if (saysAscii)
            for (size_t i = 0; i < text.size(); ++i)
                if (static_cast<unsigned char>(text[i]) >= 0x80)
                    throw notDecodable("o byte na posição " + std::to_string(i) + " não é ASCII, como o arquivo declara");
        break;
    }
    // This check also runs on converted UTF-16 and on marked UTF-8. The hint about a missing
    // declaration is added only for unmarked bytes that declare no encoding.
    if (const size_t bad = invalidUtf8At(text); bad != std::string::npos)
        throw notDecodable("sequência de bytes inválida em UTF-8 na posição " + std::to_string(bad) +
                           (source == Source::Bytes && enc.empty() ? " (um arquivo sem declaração de codificação é lido como UTF-8)" : ""));
    // The declaration written again for the text as it now is; anything that follows is the
    // document's own (a second declaration is refused by the parser).
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + text.substr(decl.length);
}

// ---- parsing --------------------------------------------------------------------------------------

namespace {

// Deleter that frees the parser context on every exit from parse().
struct CtxtFree {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

// What the parser's error means, in Portuguese.
std::string parseError(const xmlError* e)
{
    std::string why;
    if (!e) return "o XML está mal formado";
    switch (e->code) {
    case XML_ERR_DOCUMENT_EMPTY: why = "o arquivo está vazio ou não contém nenhum elemento"; break;
    case XML_ERR_DOCUMENT_END: why = "há conteúdo depois do elemento raiz"; break;
    case XML_ERR_RESERVED_XML_NAME: why = "há uma segunda declaração XML (<?xml ... ?>) no meio do documento"; break;
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY: why = "o XML usa uma entidade que não existe (só &amp; &lt; &gt; &quot; &apos; são aceitas)"; break;
    case XML_ERR_TAG_NAME_MISMATCH:
    case XML_ERR_TAG_NOT_FINISHED:
    case XML_ERR_LTSLASH_REQUIRED:
    case XML_ERR_GT_REQUIRED: why = "o arquivo está incompleto ou tem marcas que não se fecham"; break;
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_CHARREF: why = "o XML contém um caractere que não é permitido"; break;
    case XML_ERR_ATTRIBUTE_REDEFINED: why = "um elemento repete o mesmo atributo"; break;
    default: {
        std::string msg = e->message ? e->message : "";
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        why = "o XML está mal formado (" + msg + ")";
    }
    }
    return why + ", linha " + std::to_string(e->line);
}

// The prolog (after the declaration): blanks, comments and processing instructions; a DOCTYPE there
// is refused before anything is parsed (no DTD, no entity is ever read).
void refuseDoctype(std::string_view text)
{
    // Starts after the first "?>", which ends the declaration that decodeXmlText always writes
    // first.
    size_t i = text.find("?>") + 2;
    while (i < text.size()) {
        if (xmlSpace(text[i])) {
            ++i;
        } else if (text.compare(i, 4, "<!--") == 0) {
            const size_t end = text.find("-->", i + 4);
            // An unclosed comment or instruction ends the scan without a refusal; the parser then
            // rejects the text.
            if (end == std::string_view::npos) return;
            i = end + 3;
        } else if (text.compare(i, 2, "<?") == 0) {
            const size_t end = text.find("?>", i + 2);
            if (end == std::string_view::npos) return;
            i = end + 2;
        } else {
            break;
        }
    }
    // Only the exact spelling "<!DOCTYPE" is caught here; parse() also checks the parsed tree for
    // a DTD subset.
    if (text.compare(i, 9, "<!DOCTYPE") == 0)
        throw LoadError("Arquivo XML inválido: declarações de tipo de documento (DOCTYPE, ENTITY) não são aceitas");
}

// libxml2's tree copied into pugixml's: elements (prefixed names as written), namespace
// declarations as xmlns attributes, attributes, and the texts (CDATA as text; adjacent texts of an
// element joined, comments left out, as canonicalisation without comments reads them).
// Processing instructions and entity references are refused inside the document.
void copyElement(xmlNode* c, pugi::xml_node to)
{
    std::string name;
    // The prefix comes from the resolved namespace, so the name reads as it was written.
    if (c->ns && c->ns->prefix) name = std::string(reinterpret_cast<const char*>(c->ns->prefix)) + ":";
    name += reinterpret_cast<const char*>(c->name);
    pugi::xml_node e = to.append_child(name.c_str());
    for (xmlNs* ns = c->nsDef; ns; ns = ns->next) {
        // A declaration without a prefix becomes the bare xmlns attribute, and a missing href is
        // written as an empty value.
        const std::string attr = ns->prefix ? "xmlns:" + std::string(reinterpret_cast<const char*>(ns->prefix)) : "xmlns";
        e.append_attribute(attr.c_str()).set_value(ns->href ? reinterpret_cast<const char*>(ns->href) : "");
    }
    for (xmlAttr* a = c->properties; a; a = a->next) {
        std::string an;
        if (a->ns && a->ns->prefix) an = std::string(reinterpret_cast<const char*>(a->ns->prefix)) + ":";
        an += reinterpret_cast<const char*>(a->name);
        // Attribute values are joined from their child nodes, with entity references replaced.
        xmlChar* v = xmlNodeListGetString(c->doc, a->children, 1);
        e.append_attribute(an.c_str()).set_value(v ? reinterpret_cast<const char*>(v) : "");
        xmlFree(v);
    }
    std::string text;
    bool inText = false;
    auto flush = [&]() {
        // inText is set even by an empty text or CDATA section, so such a section still leaves an
        // empty text node.
        if (inText) e.append_child(pugi::node_pcdata).set_value(text.c_str());
        text.clear();
        inText = false;
    };
    for (xmlNode* k = c->children; k; k = k->next) {
        switch (k->type) {
        case XML_ELEMENT_NODE:
            flush();
            copyElement(k, e);
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (k->content) text += reinterpret_cast<const char*>(k->content);
            inText = true;
            break;
        // A comment neither ends nor adds to the current text run: "a<!--x-->b" gives the single
        // text "ab".
        case XML_COMMENT_NODE: break;
        case XML_PI_NODE:
            throw LoadError("Arquivo XML inválido: instruções de processamento (<?" +
                            std::string(reinterpret_cast<const char*>(k->name)) + " ... ?>) não são aceitas dentro de uma NF-e");
        // Any other node type, such as an entity reference the parser left in place, refuses the
        // document.
        default: throw LoadError("Arquivo XML inválido: o documento contém referências a entidades, que não são aceitas numa NF-e");
        }
    }
    flush();
}

// True when `p` is exactly the element copyElement makes of `c`: the same name, namespace
// declarations and attributes in the same order with the same values, and the same children (each
// run of texts, CDATA sections and comments one text node holding the texts joined). Anything else
// (a processing instruction, an entity reference, a text the two parsers read apart) is false.
bool sameElement(const xmlNode* c, pugi::xml_node p)
{
    auto chars = [](const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; };
    // `written` is `prefix:local` (or `local` without a prefix).
    auto sameName = [&](const char* written, const xmlChar* prefix, const xmlChar* local) {
        if (prefix) {
            const size_t n = std::strlen(chars(prefix));
            if (std::strncmp(written, chars(prefix), n) != 0 || written[n] != ':') return false;
            written += n + 1;
        }
        return std::strcmp(written, chars(local)) == 0;
    };
    if (p.type() != pugi::node_element || !sameName(p.name(), c->ns ? c->ns->prefix : nullptr, c->name)) return false;
    pugi::xml_attribute a = p.first_attribute();
    // Namespace declarations must come first among the attributes, in libxml2's order, as
    // copyElement writes them.
    for (const xmlNs* ns = c->nsDef; ns; ns = ns->next, a = a.next_attribute()) {
        if (!a) return false;
        const char* n = a.name();
        if (std::strncmp(n, "xmlns", 5) != 0) return false;
        // The default declaration must be exactly "xmlns", and a prefixed one "xmlns:" followed by
        // the prefix.
        if (ns->prefix ? n[5] != ':' || std::strcmp(n + 6, chars(ns->prefix)) != 0 : n[5] != '\0') return false;
        if (std::strcmp(a.value(), chars(ns->href)) != 0) return false;
    }
    for (const xmlAttr* x = c->properties; x; x = x->next, a = a.next_attribute()) {
        if (!a || !sameName(a.name(), x->ns ? x->ns->prefix : nullptr, x->name)) return false;
        const xmlNode* v = x->children;
        // No value nodes means an empty value. A single text is compared directly; otherwise the
        // joined value, with entity references replaced, is compared.
        if (!v) {
            if (*a.value()) return false;
        } else if (v->type == XML_TEXT_NODE && !v->next) {
            if (std::strcmp(a.value(), chars(v->content)) != 0) return false;
        } else {
            xmlChar* joined = xmlNodeListGetString(c->doc, v, 1);
            const bool same = std::strcmp(a.value(), chars(joined)) == 0;
            xmlFree(joined);
            if (!same) return false;
        }
    }
    // Attributes left over on the pugixml side make the trees differ.
    if (a) return false;
    pugi::xml_node k = p.first_child();
    // Each pugixml child is consumed in step with libxml2's children, and comments outside a text
    // run are skipped.
    for (const xmlNode* x = c->children; x;) {
        switch (x->type) {
        case XML_ELEMENT_NODE:
            if (!k || !sameElement(x, k)) return false;
            k = k.next_sibling();
            x = x->next;
            break;
        case XML_COMMENT_NODE: x = x->next; break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE: {
            if (!k || k.type() != pugi::node_pcdata) return false;
            const char* v = k.value();
            // A run of texts, CDATA sections and comments must match one pugixml text node equal
            // to the texts joined, with the comments left out.
            for (; x && (x->type == XML_TEXT_NODE || x->type == XML_CDATA_SECTION_NODE || x->type == XML_COMMENT_NODE); x = x->next) {
                if (x->type == XML_COMMENT_NODE) continue;
                const char* t = chars(x->content);
                const size_t n = std::strlen(t);
                if (std::strncmp(v, t, n) != 0) return false;
                v += n;
            }
            // Text left over in the pugixml node means the libxml2 run was shorter.
            if (*v) return false;
            k = k.next_sibling();
            break;
        }
        default: return false;
        }
    }
    // A pugixml child with no libxml2 counterpart makes the trees differ.
    return !k;
}

} // namespace

void NfeDocument::TreeFree::operator()(_xmlDoc* d) const { xmlFreeDoc(d); }

NfeDocument::~NfeDocument() = default;

// The bytes are taken over and parsed at once, so a failure throws from the constructor.
NfeDocument::NfeDocument(XmlBytes bytes) : bytes_(std::move(bytes.data)) { parse(); }

NfeDocument::NfeDocument(const std::filesystem::path& file, std::uintmax_t maxBytes)
{
    const std::string name = file.string();
    // Opened without waiting (a named pipe would block) and only when it is a regular file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // errno is saved before anything can change it. Only a missing file and a refused
        // permission get their own message.
        const int err = errno;
        if (err == ENOENT) throw LoadError("O arquivo " + name + " não existe");
        if (err == EACCES) throw LoadError("Sem permissão para ler o arquivo " + name);
        throw LoadError("Não foi possível abrir o arquivo " + name);
    }
    // Closes the descriptor on every exit, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw LoadError("Não foi possível ler o arquivo " + name);
    if (S_ISDIR(st.st_mode)) throw LoadError(name + " é uma pasta, não um arquivo XML");
    if (!S_ISREG(st.st_mode))
        throw LoadError(name + " não é um arquivo comum (é um dispositivo, uma fila ou um soquete) e não pode ser lido como XML");
    // The cap in MB, with a decimal comma and trailing zeros dropped: 1572864 bytes gives "1,5",
    // and 10485760 gives "10".
    auto tooLarge = [&]() {
        const double mb = double(maxBytes) / (1024.0 * 1024.0);
        char limit[32];
        std::snprintf(limit, sizeof limit, "%.2f", mb);
        std::string l = limit;
        while (l.ends_with("0")) l.pop_back();
        if (l.ends_with(".")) l.pop_back();
        for (char& c : l)
            if (c == '.') c = ',';
        return LoadError("O arquivo " + name + " é grande demais para uma NF-e (mais de " + l + " MB)");
    };
    // A size that fstat reports above the cap is refused early; the read below still enforces the
    // cap on what actually arrives.
    if (std::uintmax_t(st.st_size) > maxBytes) throw tooLarge();
    // Read up to one byte past the cap: a file growing meanwhile is still refused.
    std::string data;
    // The buffer holds one byte more than the file or the cap allows, so a read that fills it
    // shows the file is larger than stated.
    data.resize(size_t(std::min<std::uintmax_t>(std::uintmax_t(st.st_size), maxBytes) + 1));
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw LoadError("Não foi possível ler o arquivo " + name);
        if (n == 0) break;
        got += size_t(n);
        // A full buffer still within the cap means the file grew after fstat, so the buffer
        // doubles, but not beyond cap + 1. With size 100 and cap 1000: 101 bytes are read, the
        // buffer becomes 202, and so on until end of file or 1001 bytes.
        if (got == data.size() && got <= maxBytes) data.resize(std::min<size_t>(data.size() * 2, size_t(maxBytes) + 1));
    }
    // More than the cap arrived, so the file grew past it while being read.
    if (got > maxBytes) throw tooLarge();
    data.resize(got);
    bytes_ = std::move(data);
    parse();
}

void NfeDocument::parse()
{
    // Every encoding problem is thrown here, before the parser sees the text.
    std::string text = decodeXmlText(bytes_);
    // The DOCTYPE is refused before libxml2 could read any DTD or entity.
    refuseDoctype(text);
    // xmlCtxtReadMemory takes an int length.
    if (text.size() > size_t(INT32_MAX)) throw LoadError("Arquivo XML grande demais");
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    // A failure to allocate the context is reported as std::bad_alloc.
    if (!ctxt) throw std::bad_alloc();
    // The text is UTF-8 (what it says is ignored); no network, no DTD loaded, entities not
    // substituted; blanks kept (they are signed); the parser's limits on depth and sizes kept;
    // short texts held in their nodes (one allocation less for most values: the tree is only read).
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC | XML_PARSE_COMPACT;
    tree_.reset(xmlCtxtReadMemory(ctxt.get(), text.data(), int(text.size()), nullptr, "UTF-8", options));
    // Namespace errors, such as an undeclared prefix, leave nsWellFormed false and are refused
    // like other errors.
    if (!tree_ || !ctxt->wellFormed || !ctxt->nsWellFormed) {
        const xmlError* e = xmlCtxtGetLastError(ctxt.get());
        // The partial tree is dropped before the error is raised, so tree_ is null after a
        // failure.
        tree_.reset();
        throw LoadError("Arquivo XML inválido: " + parseError(e));
    }
    // Catches any DTD subset that refuseDoctype's scan of the prolog did not see.
    if (tree_->intSubset || tree_->extSubset)
        throw LoadError("Arquivo XML inválido: declarações de tipo de documento (DOCTYPE, ENTITY) não são aceitas");
    xmlNode* rootNode = xmlDocGetRootElement(tree_.get());
    if (!rootNode) throw LoadError("Arquivo XML inválido: o arquivo está vazio ou não contém nenhum elemento");
    // The root element and its subtree (comments and processing instructions around it are not
    // part of the invoice). The loader's tree is pugixml's own reading of the same text, in place,
    // kept only when it is node for node what a copy of libxml2's tree would be; otherwise (a CDATA
    // section, a comment inside a text, anything the two read apart) libxml2's tree is copied.
    text_ = std::move(text);
    // No CDATA, comment or instruction flag is given, so pugixml drops those nodes and sameElement
    // then sends such a document to the copy. Blank texts are kept, as libxml2 keeps them.
    const unsigned flags = pugi::parse_ws_pcdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute;
    const pugi::xml_parse_result read = doc_.load_buffer_inplace(text_.data(), text_.size(), flags, pugi::encoding_utf8);
    const pugi::xml_node only = doc_.first_child();
    // Any further node at the top of pugixml's tree, or any difference from libxml2's tree,
    // discards the in-place tree.
    if (!read || !only || only.next_sibling() || !sameElement(rootNode, only)) {
        doc_.reset();
        // The buffer is released, since the copy holds its own strings.
        text_ = std::string();
        copyElement(rootNode, doc_);
    }

    const pugi::xml_node root = doc_.document_element();
    // The first child that is an element, skipping the blank texts between elements.
    auto firstElement = [](pugi::xml_node n) {
        pugi::xml_node c = n.first_child();
        while (c && c.type() != pugi::node_element) c = c.next_sibling();
        return c;
    };
    pugi::xml_node inf;
    // There are three layouts. A batch (enviNFe) takes the first element of its first NFe. A
    // wrapper such as nfeProc takes infNFe below its first element: nfeProc > NFe > infNFe finds
    // child(NFe, "infNFe"). Otherwise the root's first element is taken: in NFe > infNFe, infNFe
    // has no infNFe child, so the third branch gives infNFe itself.
    if (localName(root) == "enviNFe") {
        inf = firstElement(child(root, "NFe"));
    } else if (pugi::xml_node c = child(firstElement(root), "infNFe")) {
        inf = c;
    } else {
        inf = firstElement(root);
    }
    // Whichever branch was taken, the element found must be infNFe.
    if (!inf || localName(inf) != "infNFe")
        throw LoadError("O arquivo não é uma NF-e: elemento <infNFe> não encontrado (raiz <" + std::string(localName(root)) + ">)");
    infNFe_ = inf;
}

// ---- canonical form -------------------------------------------------------------------------------

namespace {

// Text escaping of canonical XML: &, <, > and a carriage return become references, and every other
// character passes unchanged.
void escapeText(std::string& out, std::string_view s)
{
    // Runs without anything to escape go out whole.
    while (!s.empty()) {
        const size_t at = s.find_first_of("&<>\r");
        out.append(s.substr(0, at));
        if (at == std::string_view::npos) return;
        switch (s[at]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += "&#xD;";
        }
        s.remove_prefix(at + 1);
    }
}

// Attribute escaping of canonical XML: &, <, the double quote, tab, LF and CR become references,
// while > stays as it is.
void escapeAttribute(std::string& out, std::string_view s)
{
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#x9;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        default: out += c;
        }
    }
}

using Namespaces = std::map<std::string, std::string>;   // prefix ("" for the default) -> URI

bool isNsAttr(std::string_view n) { return n == "xmlns" || n.starts_with("xmlns:"); }
// "xmlns:ns1" gives "ns1", and the bare xmlns gives the empty default prefix.
std::string nsPrefix(std::string_view n) { return n == "xmlns" ? std::string() : std::string(n.substr(6)); }

bool declaresNamespaces(pugi::xml_node e)
{
    for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute())
        if (isNsAttr(a.name())) return true;
    return false;
}

void canonical(pugi::xml_node e, const Namespaces& inScope, const Namespaces& rendered, std::string& out,
               const std::vector<std::pair<std::string, std::string>>& inheritedXmlAttrs, bool renderedIsScope);

// An element that declares no namespace, below one whose declarations in force were all written
// (what every element inside an invoice is): nothing to declare, its attributes need no namespace
// (an "xml:" one aside), and its children see the same scope; no map is copied.
void canonicalPlain(pugi::xml_node e, const Namespaces& scope, std::string& out)
{
    const pugi::xml_attribute first = e.first_attribute();
    if (first && (first.next_attribute() || std::string_view(first.name()).find(':') != std::string_view::npos)) {
        // Two or more attributes, or a qualified one: the general rule orders them.
        canonical(e, scope, scope, out, {}, false);
        return;
    }
    out += '<';
    out += e.name();
    if (first) {
        out += ' ';
        out += first.name();
        out += "=\"";
        escapeAttribute(out, first.value());
        out += '"';
    }
    out += '>';
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
            // A child that declares namespaces takes the general rule, with the current scope as
            // what has already been written.
            if (declaresNamespaces(c)) canonical(c, scope, scope, out, {}, false);
            else canonicalPlain(c, scope, out);
        } else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            escapeText(out, c.value());
        }
    }
    out += "</";
    out += e.name();
    out += '>';
}

// General rule: writes the declarations that differ from what the nearest written ancestor
// declared, then the attributes sorted, then the children. It recurses with the element's scope
// and with what this element wrote.
void canonical(pugi::xml_node e, const Namespaces& inScope, const Namespaces& rendered, std::string& out,
               const std::vector<std::pair<std::string, std::string>>& inheritedXmlAttrs, bool renderedIsScope)
{
    // When everything in scope has already been written, nothing is inherited and nothing is
    // declared here, the fast path gives the same output.
    if (renderedIsScope && inheritedXmlAttrs.empty() && !declaresNamespaces(e)) {
        canonicalPlain(e, inScope, out);
        return;
    }
    Namespaces scope = inScope;
    for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute())
        if (isNsAttr(a.name())) scope[nsPrefix(a.name())] = a.value();

    // Namespace declarations to write: those whose value differs from what the output ancestor
    // declared (an empty default only when a non-empty one is in force there).
    std::vector<std::pair<std::string, std::string>> decls;
    Namespaces renderedHere = rendered;
    for (const auto& [prefix, uri] : scope) {
        const auto r = rendered.find(prefix);
        const std::string before = r == rendered.end() ? std::string() : r->second;
        const bool known = r != rendered.end();
        // xmlns="" below a written default namespace is written; with no default written above, it
        // is left out.
        if (prefix.empty() && uri.empty()) {
            if (known && !before.empty()) decls.emplace_back(prefix, uri), renderedHere[prefix] = uri;
            continue;
        }
        // A declaration repeating the URI that the output ancestor already wrote is dropped.
        if (!known || before != uri) decls.emplace_back(prefix, uri), renderedHere[prefix] = uri;
    }
    // Attributes by namespace URI, then local name (unqualified ones first).
    struct Attr {
        std::string uri, local, name, value;
    };
    std::vector<Attr> attrs;
    for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view n = a.name();
        if (isNsAttr(n)) continue;
        const size_t colon = n.find(':');
        Attr at{{}, std::string(colon == std::string_view::npos ? n : n.substr(colon + 1)), std::string(n), a.value()};
        if (colon != std::string_view::npos) {
            const std::string p(n.substr(0, colon));
            // The xml prefix is bound to the XML namespace without any declaration.
            if (p == "xml") at.uri = "http://www.w3.org/XML/1998/namespace";
            else if (auto f = scope.find(p); f != scope.end()) at.uri = f->second;
        }
        attrs.push_back(std::move(at));
    }
    // Inherited xml: attributes are written on this element unless it carries its own of the same
    // name; only the apex is given any.
    for (const auto& inherited : inheritedXmlAttrs) {
        const std::string& n = inherited.first;
        const bool own = std::any_of(attrs.begin(), attrs.end(), [&](const Attr& a) { return a.name == n; });
        if (!own) attrs.push_back({"http://www.w3.org/XML/1998/namespace", n.substr(4), n, inherited.second});
    }
    // Unqualified attributes have an empty URI and so come first.
    std::sort(attrs.begin(), attrs.end(), [](const Attr& a, const Attr& b) {
        return a.uri != b.uri ? a.uri < b.uri : a.local < b.local;
    });
    // Declarations sort by prefix, with the default (empty) one first.
    std::sort(decls.begin(), decls.end());

    out += '<';
    out += e.name();
    for (const auto& [prefix, uri] : decls) {
        out += prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"";
        escapeAttribute(out, uri);
        out += '"';
    }
    for (const Attr& a : attrs) {
        out += ' ';
        out += a.name;
        out += "=\"";
        escapeAttribute(out, a.value);
        out += '"';
    }
    out += '>';
    // Children may take the fast path only when every declaration in scope has been written.
    const bool same = scope == renderedHere;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) canonical(c, scope, renderedHere, out, {}, same);
        else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) escapeText(out, c.value());
    }
    out += "</";
    out += e.name();
    out += '>';
}

} // namespace

// Writes `element` as the apex of the output: the namespace declarations in scope from its
// ancestors are written on it, and the xml: attributes it inherits are added. A null or
// non-element node gives an empty string.
std::string canonicalXml(pugi::xml_node element)
{
    if (!element || element.type() != pugi::node_element) return {};
    // In scope on the element: every declaration of its ancestors (the nearest one wins), and the
    // xml: attributes it inherits from them.
    Namespaces inScope;
    std::vector<std::pair<std::string, std::string>> xmlAttrs;
    std::vector<pugi::xml_node> chain;
    // Ancestors are collected upward and then applied from the outermost, so nearer declarations
    // and xml: attributes overwrite farther ones.
    for (pugi::xml_node n = element.parent(); n && n.type() == pugi::node_element; n = n.parent()) chain.push_back(n);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (pugi::xml_attribute a = it->first_attribute(); a; a = a.next_attribute()) {
            const std::string_view n = a.name();
            if (isNsAttr(n)) inScope[nsPrefix(n)] = a.value();
            else if (n.starts_with("xml:")) {
                auto f = std::find_if(xmlAttrs.begin(), xmlAttrs.end(), [&](const auto& p) { return p.first == n; });
                if (f != xmlAttrs.end()) f->second = a.value();
                else xmlAttrs.emplace_back(std::string(n), a.value());
            }
        }
    std::string out;
    // Nothing is written yet, so the apex writes every namespace in scope: infNFe below NFe
    // xmlns="U" starts with "<infNFe xmlns="U"".
    canonical(element, inScope, {}, out, xmlAttrs, false);
    return out;
}

} // namespace korvan::importer
