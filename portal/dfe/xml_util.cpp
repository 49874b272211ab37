/*
 * Helpers for reading XML with pugixml by local name, ignoring any prefix. parseXml loads a
 * document and refuses a DOCTYPE. child, childrenLocal and findLocal select elements by the name
 * after the first colon, and text trims a child's text.
 */
#include "portal/dfe/xml_util.h"

#include <cstring>

namespace korvan::portal::dfe {

bool parseXml(pugi::xml_document& doc, const std::string& xml)
{
    const pugi::xml_parse_result r =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    // parse_doctype keeps the DOCTYPE as a node so the loop below can find it and refuse the
    // document. Input with no root element fails here.
    if (!r || !doc.document_element()) return false;
    for (pugi::xml_node n : doc.children())
        if (n.type() == pugi::node_doctype) return false;
    return true;
}

std::string localName(const pugi::xml_node& n)
{
    const char* name = n.name();
    // Example: "soap:Body" gives "Body", and "Body" stays "Body".
    const char* colon = std::strchr(name, ':');
    return colon ? std::string(colon + 1) : std::string(name);
}

pugi::xml_node child(const pugi::xml_node& n, const char* name)
{
    for (pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element && localName(c) == name) return c;
    return {};
}

std::vector<pugi::xml_node> childrenLocal(const pugi::xml_node& n, const char* name)
{
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element && localName(c) == name) out.push_back(c);
    return out;
}

pugi::xml_node findLocal(const pugi::xml_node& n, const char* name)
{
    // find_node walks without recursion: a deeply nested answer cannot exhaust the stack.
    return n.find_node([&](const pugi::xml_node& c) { return c.type() == pugi::node_element && localName(c) == name; });
}

std::string text(const pugi::xml_node& n, const char* name)
{
    std::string s = child(n, name).text().get();
    // Trims spaces, tabs, CR and LF at both ends. An all-blank text, or a missing child, gives an
    // empty string.
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

} // namespace korvan::portal::dfe
