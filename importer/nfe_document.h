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
// One document, one truth: the file (a regular file, at most the size cap) is decoded once into
// UTF-8 (decodeXmlText) and parsed once, by libxml2, with no network, no DTD and no entities; the
// tree the loader reads (pugixml's, checked node by node against libxml2's, or copied from it) and
// the tree the signature check verifies (libxml2's, tree()) are the same document. canonicalXml gives the canonical form of
// what the loader reads, to compare with what the signature covers.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

struct _xmlDoc;

namespace korvan::importer {

// The default cap on an NF-e file's size: far above any real invoice (a few hundred kilobytes).
inline constexpr std::uintmax_t kDefaultMaxXmlBytes = 10u * 1024 * 1024;

// The bytes of a document given in memory (the fuzz target, tests).
struct XmlBytes {
    std::string data;
};

class NfeDocument {
public:
    // Reads, decodes and parses the file and finds infNFe. Throws LoadError: not a regular file,
    // larger than `maxBytes`, an encoding other than UTF-8, UTF-16, ISO-8859-1 or Windows-1252,
    // invalid bytes, a DTD, not well-formed (a second declaration and content after the root
    // element included), or no infNFe.
    explicit NfeDocument(const std::filesystem::path& file, std::uintmax_t maxBytes = kDefaultMaxXmlBytes);
    explicit NfeDocument(XmlBytes bytes);
    ~NfeDocument();
    NfeDocument(const NfeDocument&) = delete;
    NfeDocument& operator=(const NfeDocument&) = delete;

    pugi::xml_node infNFe() const { return infNFe_; }
    // The root element ("nfeProc", "NFe", "enviNFe", ...).
    pugi::xml_node root() const { return doc_.document_element(); }
    // The file as read.
    const std::string& bytes() const { return bytes_; }
    // libxml2's tree the loader's tree was checked against or copied from (what the signature
    // check is given); null after releaseTree().
    _xmlDoc* tree() const { return tree_.get(); }
    // Frees libxml2's tree once the signature has been checked (the loader reads only its own
    // tree): the memory of the larger tree is given back before the lines are written.
    void releaseTree() { tree_.reset(); }

private:
    void parse();

    struct TreeFree {
        void operator()(_xmlDoc* d) const;
    };
    std::string bytes_;
    std::string text_;   // the decoded text, read in place by pugixml (its names and values)
    std::unique_ptr<_xmlDoc, TreeFree> tree_;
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

// The children of one group found in one pass over them: for each of `names`, the child that
// child(parent, name) finds (null when none).
//
//     const Children<3> c(prod, {"cProd", "xProd", "vProd"});
//     text(c, 0); required(c, 2);            // as text(prod, "cProd"), required(prod, "vProd")
template <size_t N>
struct Children {
    Children(pugi::xml_node parent, const std::string_view (&names)[N]);
    pugi::xml_node parent;
    const std::string_view* names;
    pugi::xml_node found[N];
};
// Fills `found` (names.size() entries) as child() would for each name.
void findChildren(pugi::xml_node parent, const std::string_view* names, size_t n, pugi::xml_node* found);
template <size_t N>
Children<N>::Children(pugi::xml_node p, const std::string_view (&n)[N]) : parent(p), names(n)
{
    findChildren(p, n, N, found);
}
// text, required and ifPresent of the child `i` of a Children (same values, same errors).
std::string textOf(pugi::xml_node parent, std::string_view name, pugi::xml_node element);
std::optional<double> ifPresentOf(pugi::xml_node parent, std::string_view name, pugi::xml_node element);
double requiredOf(pugi::xml_node parent, std::string_view name, pugi::xml_node element);
template <size_t N>
std::string text(const Children<N>& c, size_t i) { return textOf(c.parent, c.names[i], c.found[i]); }
template <size_t N>
std::optional<double> ifPresent(const Children<N>& c, size_t i) { return ifPresentOf(c.parent, c.names[i], c.found[i]); }
template <size_t N>
double required(const Children<N>& c, size_t i) { return requiredOf(c.parent, c.names[i], c.found[i]); }

// The text of an XML file in UTF-8, decoded once: a byte-order mark decides (UTF-8, UTF-16; the
// declaration's encoding is then not consulted), else
// the declaration's encoding (UTF-8, UTF-16, ISO-8859-1 read as Windows-1252, its superset,
// Windows-1252, US-ASCII), else UTF-8; the declaration is written again as version 1.0 in UTF-8.
// LoadError naming the reason for any other encoding, UTF-32, or bytes invalid in the encoding.
std::string decodeXmlText(std::string_view bytes);

// The canonical form (inclusive XML canonicalisation 1.0, without comments) of `element` and its
// subtree as read: the namespaces in scope on it, attributes in canonical order, texts escaped.
std::string canonicalXml(pugi::xml_node element);

// A decimal number with a point: [+-]digits[.digits] (or .digits). Nothing else is accepted.
std::optional<double> parseDecimal(std::string_view text);

} // namespace korvan::importer
