#pragma once
// Matching the invoice's issuer with a supplier of FORNECED, and registering a new one.
//
// A supplier registered from the invoice is held aside (PendingSupplier) and reaches FORNECED only
// when the user confirms it (insertSupplier); its code is computed again at that moment, so two
// pending suppliers never share a code.
#include <optional>
#include <string>

#include "importer/company_access.h"
#include "importer/loader_host.h"
#include "store/table.h"

namespace korvan::importer {

// The FORNECED row of a supplier registered from an invoice, not yet inserted.
struct PendingSupplier {
    std::string code;    // the code shown to the user, right-aligned in 5
    std::string nome, fant, end, complemento, bairro, cidade, estado, cep, nro, fone, cgc, cpf, insest;
};

// The highest supplier code plus 1, right-aligned in 5 (the highest code text in character order,
// read as a whole number; none gives 1). LoadError when that code is not a whole number.
std::string nextSupplierCode(CompanyAccess& company);

// `s` in capitals, accented letters included (the supplier's names with CadForMaiusculo "S").
std::string upperName(const std::string& s);

// The state code of SIESTEST for the state `uf` (the lowest CODIGO_EST whose UF_EST it is), as the
// supplier panel converts it (a whole number as text); nothing when the state has none.
std::optional<std::string> stateCodeOf(CompanyAccess& company, const std::string& uf);

// The supplier account: forsit_a + the code zero-padded to the width of the mask's last level.
std::string supplierAccount(const std::string& mascCT, const std::string& prefix, const std::string& code);

// The supplier step of a load: looks the issuer of the XDADOS row `dados` (in edit state) up by
// its CNPJ, asks whether to register it when unknown, and sets CODFOR. Returns the supplier held
// aside when the user chose to register it; answering No empties the supplier fields (CODFOR
// blank), so that no earlier invoice's supplier is handed over with this one.
std::optional<PendingSupplier> matchSupplier(CompanyAccess& company, LoaderHost& host, store::Table& dados);

// Inserts `supplier` into FORNECED under a freshly computed code, with the state code `codEst`
// (right-aligned in 3) and, when the company keeps supplier accounts, its account. Returns the
// code given. Throws LoadError or store::StoreError.
std::string insertSupplier(CompanyAccess& company, const PendingSupplier& supplier, const std::string& codEst);

} // namespace korvan::importer
