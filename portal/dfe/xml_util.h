#pragma once
// Reading the services' answers and documents with pugixml: elements by local name (the
// documents come with or without prefixes), texts trimmed. A document type declaration is
// refused (no entity of a stranger's is ever expanded).
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace korvan::portal::dfe {

// Parses `xml` into `doc`; false when it is not well-formed, is empty or declares a document type.
bool parseXml(pugi::xml_document& doc, const std::string& xml);
std::string localName(const pugi::xml_node& n);
// The first child element of that local name (an empty node when there is none).
pugi::xml_node child(const pugi::xml_node& n, const char* name);
std::vector<pugi::xml_node> childrenLocal(const pugi::xml_node& n, const char* name);
// The first element of that local name anywhere below `n`, in document order.
pugi::xml_node findLocal(const pugi::xml_node& n, const char* name);
// The trimmed text of the child element `name` of `n`.
std::string text(const pugi::xml_node& n, const char* name);

} // namespace korvan::portal::dfe
