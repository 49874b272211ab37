#pragma once
// Matching an invoice line to an ERP item by its barcode (GTIN).
//
//     normalizeGtin("7891234530057")   -> "07891234530057"   (14 digits, the form compared)
//     normalizeGtin("SEM GTIN")        -> nullopt
//
//     GtinCatalog catalog = GtinCatalog::read(*item, wanted);   // one pass over ITEM
//     catalog.items("07891234530057")                            // the active items with it
//
// A GTIN is 8, 12, 13 or 14 digits whose last digit is the modulo-10 check digit of the others
// (weights 3 and 1 from the right). Blanks, "SEM GTIN" and anything else are no GTIN. Leading
// zeros do not tell GTINs apart: every GTIN is compared in its 14-digit form.
//
// ITEM is read once for all the lines (and invoices) in hand: the caller gathers the GTINs it
// wants, and the pass over ITEM's COD_BARRA and EAN_UNPRO keeps only the active items (STATUS_ITM
// other than "I") that carry one of them. A line is proposed with an item only when exactly one
// item carries its GTIN; two or more are candidates for the association window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvan::store {
class Table;
}

namespace korvan::importer {

// True when `digits` is 8, 12, 13 or 14 digits with a sound check digit.
bool gtinValid(std::string_view digits);
// The 14-digit form of a valid GTIN (blanks around ignored); nullopt for anything else.
std::optional<std::string> normalizeGtin(std::string_view text);

// The GTINs of one invoice line (cEAN and cEANTrib), normalised, without repeats.
std::vector<std::string> lineGtins(std::string_view cEAN, std::string_view cEANTrib);

class GtinCatalog {
public:
    // One pass over `item` (ITEM, any position; its cursor is moved): the active items whose
    // COD_BARRA or EAN_UNPRO is one of `wanted` (14-digit forms). Throws store::StoreError.
    static GtinCatalog read(store::Table& item, const std::unordered_set<std::string>& wanted);

    // The codes (CODITEM as stored) of the active items carrying `gtin14`, without repeats.
    const std::vector<std::string>& items(const std::string& gtin14) const;
    // The codes of the items carrying any of `gtins`, without repeats, in the order found.
    std::vector<std::string> items(const std::vector<std::string>& gtins) const;
    void add(const std::string& gtin14, const std::string& coditem);

private:
    std::unordered_map<std::string, std::vector<std::string>> byGtin_;
};

// What matching found for one line without an association.
struct GtinMatch {
    uint32_t recno = 0;                   // the XITEM record
    int line = 0;                         // its place among the lines, from 1
    std::string codpxml;                  // the supplier's product code
    std::vector<std::string> gtins;       // the line's GTINs (14-digit forms)
    std::vector<std::string> items;       // the active items carrying them (one: a proposal)
    bool proposed() const { return items.size() == 1; }
};

// The lines of `itens` (XITEM, after a load) with a blank CODITEM and a GTIN that some active
// ITEM row carries, in record order; ITEM is read once. The tables' cursors are moved.
std::vector<GtinMatch> matchLines(store::Table& itens, store::Table& item);

} // namespace korvan::importer
