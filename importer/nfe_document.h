#pragma once
// Reading an NF-e document (layouts 2.00, 3.10 and 4.00): the file, its three root shapes, and the look-up and
// value rules every read of the loader follows.
//
// - A child is found by its exact, case-sensitive local name among the direct children of the
//   element in hand that share that element's namespace; the first one of that name is taken.
// - A text is the element's text; absent or empty gives "". An element with child elements where a
//   text is expected is an error.
// - A number is written with a point as decimal separator, whatever the machine's settings.
//
// The file is read whole. A byte-order mark selects UTF-8 or UTF-16; without one the file is
// UTF-8. A document type declaration (DTD, entities) is refused: an NF-e never carries one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace korvan::importer {

class NfeDocument {
public:
    // Reads and parses the file and finds infNFe. Throws LoadError.
    explicit NfeDocument(const std::filesystem::path& file);

    pugi::xml_node infNFe() const { return infNFe_; }
    // The root element ("nfeProc", "NFe", "enviNFe", ...).
    pugi::xml_node root() const { return doc_.document_element(); }
    // The file as read (what its signature covers).
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    pugi::xml_document doc_;
    pugi::xml_node infNFe_;
};

// The element's name without its prefix.
std::string_view localName(pugi::xml_node node);

// The first child of `parent` named `name` in `parent`'s namespace; null when none.
pugi::xml_node child(pugi::xml_node parent, std::string_view name);
// The same, a missing one being an error naming the group.
pugi::xml_node group(pugi::xml_node parent, std::string_view name);
// True when the element exists and has child elements (a group that is really there).
bool hasChildElements(pugi::xml_node node);

// Text of child `name` ("" when absent or empty). LoadError when it has child elements.
std::string text(pugi::xml_node parent, std::string_view name);
// Number of child `name`, required: LoadError when absent, empty or not a number.
double required(pugi::xml_node parent, std::string_view name);
// Number of child `name` when it exists and is not empty; LoadError when it is not a number.
std::optional<double> ifPresent(pugi::xml_node parent, std::string_view name);

// A decimal number with a point: [+-]digits[.digits] (or .digits). Nothing else is accepted.
std::optional<double> parseDecimal(std::string_view text);

} // namespace korvan::importer
