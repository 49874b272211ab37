#pragma once
// The work tables of one run: XDADOS (the header, named by command-line parameter 2) and XITEM (the
// item lines, parameter 3), each with its own index file "x" + name, in the company folder; and the
// association table SIFPROD with its index sicdfpro.
//
//     WorkTables work(company, "XDADOS01", "XITEM01");
//     work.CriaTabelaTempProd();      // at window creation: both re-created empty
//     work.CriaTabelaTempDados();
//     work.openForLoad();             // a load: both held exclusively and emptied
//     work.dados().append(); ...
//
// Failures are shown through the dialog routine with the ERP's texts and the run goes on.
#include <filesystem>
#include <memory>
#include <string>

#include "importer/company_access.h"
#include "store/table.h"

namespace korvan::importer {

class WorkTables {
public:
    WorkTables(CompanyAccess& company, std::string headerName, std::string itemName);
    ~WorkTables();

    const std::string& headerName() const { return headerName_; }
    const std::string& itemName() const { return itemName_; }
    // The table files as the data module names them (name + ".dbf") and where they lie.
    std::string headerFileName() const { return headerName_ + ".dbf"; }
    std::string itemFileName() const { return itemName_ + ".dbf"; }
    std::filesystem::path headerPath() const;
    std::filesystem::path itemPath() const;

    // Re-create XITEM / XDADOS empty (leftovers of the table or its index deleted first).
    void CriaTabelaTempProd();
    void CriaTabelaTempDados();
    // Creates SIFPROD and its index when missing (only the index when the table exists).
    void CriaTabelaSIFPROD();
    // Makes sure index file `sIndice` (one tag `sIndice` on `sChave`) exists for `sTabela`.
    void criaIndices(const std::string& sTabela, const std::string& sIndice, const std::string& sChave);

    // Closes both, opens them exclusively (item table first) and empties them. Throws StoreError.
    void openForLoad();
    bool isOpen() const { return dados_ && itens_; }
    store::Table& dados();
    store::Table& itens();
    // Empties both work tables (XDADOS first), opening them when closed: a cancelled invoice.
    void empty();
    void close();

private:
    void recreate(const std::string& name, const std::string& key, bool header);
    std::unique_ptr<store::Table> openExclusive(const std::string& name);

    CompanyAccess& company_;
    std::string headerName_, itemName_;
    std::unique_ptr<store::Table> dados_, itens_;
};

} // namespace korvan::importer
