#pragma once
// The item lines of an NF-e: one XITEM row per "det", in document order, with the entry CFOP, the
// ICMS, IPI, PIS, COFINS and ISSQN values, the credit flags and the associated ERP item.
#include <functional>
#include <string>

#include <pugixml.hpp>

#include "importer/columns.h"
#include "importer/company_access.h"
#include "store/table.h"

namespace korvan::importer {

// The entry CFOP for the issuer's CFOP (5102 gives 1102, 6404 gives 2403, 7101 gives 3101).
std::string entryCfop(const std::string& issuerCfop);
// The service-list item as layout 2.00 writes it: "14.06" (layouts 3.10 and 4.00) gives "1406",
// "01.01" gives "101"; any other text stays as it is.
std::string serviceListCode(const std::string& code);
// The CST a Simples Nacional CSOSN stands for ("" when none: 300, for one).
std::string cstOfCsosn(long long csosn);

// Totals over the lines of one document.
struct ItemTotals {
    double icmsBase = 0;
    double icmsValue = 0;
    double simplesCredit = 0;
    int lines = 0;
};

// Writes the XITEM rows of `infNFe` into `itens`. `sifprod` (with its index) and ITEM (given by
// `item` when the same-code rule needs it) are read for the associations; `progress` hears
// (0, lines) first and (n, lines) after each line. Throws LoadError; rows already posted stay.
ItemTotals writeItemLines(pugi::xml_node infNFe, store::Table& itens, store::Table& sifprod,
                          const std::function<store::Table&()>& item, const CompanySettings& settings,
                          const std::function<void(int done, int total)>& progress = {});

// The company's own PIS and COFINS rates (percentages) on the row being written: PPIS, PCOFINS,
// the bases (VRTOTAL) and the values (VRTOTAL x rate / 100). writeItemLines applies them to every
// line for company types 1 to 3.
void setCompanyRates(store::Table& row, double pis, double cofins);
// The same with the row's columns found through `columns` (a line after another).
void setCompanyRates(store::Table& row, FieldCache& columns, double pis, double cofins);

} // namespace korvan::importer
