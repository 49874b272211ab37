#pragma once
// The invoice's branch (XDADOS FILIAL), one operation for the import window's branch field and the
// unattended mode's --filial: with accounting integration (DADOSSIS INTE_CT "S") a code must be a
// CTFILIAL row; the header row takes it at once (posted).
//
//     Filial filial(company, work);
//     if (filial.integra()) field = filial.proposta();           // at start
//     switch (filial.defineFilial(field)) { ... }                // the field left, or --filial
#include <string>

#include "importer/company_access.h"
#include "importer/work_tables.h"

namespace korvan::importer {

enum class ResultadoFilial {
    SemFiliais,      // the company does not integrate accounting: nothing checked, nothing written
    NaoCadastrada,   // no CTFILIAL row: "  Filial não Cadastrada!  " shown, the header's FILIAL emptied
    Gravada,         // the header's FILIAL is the code
};

class Filial {
public:
    // Both must outlive this object.
    Filial(CompanyAccess& company, WorkTables& work) : company_(company), work_(work) {}

    // The company works with branches (DADOSSIS INTE_CT "S").
    bool integra();
    // The branch proposed at start: the first CTFILIAL row's code ("" when none).
    std::string proposta();
    // Whether CTFILIAL holds `codigo`.
    bool existe(const std::string& codigo);

    // The branch given: checked and written into the header row (when the work tables are open and
    // it has its row), as ResultadoFilial says.
    ResultadoFilial defineFilial(const std::string& codigo);
    // The header row's FILIAL := `codigo` unchecked (the proposal taken as it stands), posted.
    void grava(const std::string& codigo);

private:

    CompanyAccess& company_;
    WorkTables& work_;
};

} // namespace korvan::importer
