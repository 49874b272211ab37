#include "importer/nfe_document.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "importer/load_error.h"

namespace korvan::importer {

namespace {

std::string_view prefixOf(pugi::xml_node node)
{
    std::string_view n = node.name();
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? std::string_view() : n.substr(0, colon);
}

// The namespace URI `prefix` stands for at `node` (declarations of the node and its ancestors).
std::string_view namespaceAt(pugi::xml_node node, std::string_view prefix)
{
    const std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
    return {};
}

std::string_view namespaceOf(pugi::xml_node node) { return namespaceAt(node, prefixOf(node)); }

bool declaresNamespace(pugi::xml_node node)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view n = a.name();
        if (n == "xmlns" || n.starts_with("xmlns:")) return true;
    }
    return false;
}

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

std::string where(pugi::xml_node parent, std::string_view name)
{
    const std::string p = describe(parent);
    return "<" + std::string(name) + ">" + (p.empty() ? std::string(" em infNFe") : " em " + p);
}

std::string parseMessage(const pugi::xml_parse_result& r)
{
    std::string why;
    switch (r.status) {
    case pugi::status_no_document_element: why = "o arquivo está vazio ou não contém nenhum elemento"; break;
    case pugi::status_end_element_mismatch:
    case pugi::status_bad_end_element: why = "o arquivo está incompleto ou tem marcas que não se fecham"; break;
    default: why = std::string("o XML está mal formado (") + r.description() + ")"; break;
    }
    return why + ", posição " + std::to_string(r.offset);
}

} // namespace

std::string_view localName(pugi::xml_node node)
{
    std::string_view n = node.name();
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node parent, std::string_view name)
{
    if (!parent) return {};
    std::string_view parentNs;
    bool parentNsKnown = false;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || localName(c) != name) continue;
        // Usual case: same prefix, no declaration of its own, so the same namespace.
        if (prefixOf(c) == prefixOf(parent) && !declaresNamespace(c)) return c;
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

pugi::xml_node group(pugi::xml_node parent, std::string_view name)
{
    pugi::xml_node g = child(parent, name);
    if (!g) throw LoadError("Elemento " + where(parent, name) + " não encontrado no XML");
    return g;
}

std::string text(pugi::xml_node parent, std::string_view name)
{
    pugi::xml_node e = child(parent, name);
    if (!e) return {};
    if (hasChildElements(e))
        throw LoadError("O elemento " + where(parent, name) + " contém outros elementos em vez de um valor");
    return e.text().get();
}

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
    if (s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> ifPresent(pugi::xml_node parent, std::string_view name)
{
    const std::string t = text(parent, name);
    if (t.empty()) return std::nullopt;
    const auto v = parseDecimal(t);
    if (!v) throw LoadError("O valor \"" + t + "\" de " + where(parent, name) + " não é um número");
    return v;
}

double required(pugi::xml_node parent, std::string_view name)
{
    if (!child(parent, name) || text(parent, name).empty())
        throw LoadError("Valor obrigatório " + where(parent, name) + " ausente ou vazio no XML");
    return *ifPresent(parent, name);
}

NfeDocument::NfeDocument(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw LoadError("Não foi possível ler o arquivo " + file.string());
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw LoadError("Não foi possível ler o arquivo " + file.string());
    const std::string& bytes = bytes_;

    pugi::xml_encoding enc = pugi::encoding_utf8;
    auto starts = [&](std::string_view bom) { return std::string_view(bytes).starts_with(bom); };
    if (starts("\xFF\xFE")) enc = pugi::encoding_utf16_le;
    else if (starts("\xFE\xFF")) enc = pugi::encoding_utf16_be;

    const unsigned options = pugi::parse_default | pugi::parse_doctype;
    const pugi::xml_parse_result r = doc_.load_buffer(bytes.data(), bytes.size(), options, enc);
    if (!r) throw LoadError("Arquivo XML inválido: " + parseMessage(r));
    for (pugi::xml_node n = doc_.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            throw LoadError("Arquivo XML inválido: declarações de tipo de documento (DOCTYPE, ENTITY) não são aceitas");

    const pugi::xml_node root = doc_.document_element();
    auto firstElement = [](pugi::xml_node n) {
        pugi::xml_node c = n.first_child();
        while (c && c.type() != pugi::node_element) c = c.next_sibling();
        return c;
    };
    pugi::xml_node inf;
    if (localName(root) == "enviNFe") {
        inf = firstElement(child(root, "NFe"));
    } else if (pugi::xml_node c = child(firstElement(root), "infNFe")) {
        inf = c;
    } else {
        inf = firstElement(root);
    }
    if (!inf || localName(inf) != "infNFe")
        throw LoadError("O arquivo não é uma NF-e: elemento <infNFe> não encontrado (raiz <" + std::string(localName(root)) + ">)");
    infNFe_ = inf;
}

} // namespace korvan::importer
