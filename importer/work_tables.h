#pragma once
// The work tables of one run: XDADOS (the header, named by command-line parameter 2) and XITEM (the
// item lines, parameter 3), each with its own index file "x" + name, in the company folder; and the
// association table SIFPROD with its index sicdfpro.
//
//     WorkTables work(company, "XDADOS01", "XITEM01");
//     work.CriaTabelaTempProd();      // at window creation: the run's lock, both re-created empty
//     work.CriaTabelaTempDados();
//     work.openForLoad();             // a load: both held exclusively and emptied
//     work.dados().append(); ...      // the header row being prepared
//     work.entrega();                 // the hand-over: the header row reaches XDADOS, last
//
// What the ERP finds. The ERP reads the work tables after the program has ended, and an empty
// XDADOS tells it that nothing is to be imported. So XDADOS on disk stays empty for the whole run:
// the header row is prepared in a table of the same layout in a private folder (dados()), and
// entrega() appends it to XDADOS as the very last write of a hand-over, after SIFPROD, the
// archive copy and every line. A run that ends any other way empties both tables (empty()); a run
// that is killed leaves XDADOS empty whatever it was doing, and the next start re-creates both.
//
// One run at a time. The first re-creation takes a lock on a side file per work table
// (<name>.lck in the company folder) and holds it until this object goes; a second instance with
// the same names is refused before it deletes anything (LockError), also when another program
// holds the tables themselves.
//
// Failures are shown through the company access's Messages with the ERP's texts and the run goes on.
#include <chrono>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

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

    // Re-create XITEM / XDADOS empty (leftovers of the table or its index deleted first). The
    // first one takes the run's lock: LockError, with nothing touched, when another run holds it.
    void CriaTabelaTempProd();
    void CriaTabelaTempDados();
    // Takes the run's lock on both work tables now (done by the first re-creation otherwise).
    // Throws store::LockError naming the tables when another process holds them.
    void reserva();
    bool reservada() const;
    // Creates SIFPROD and its index when missing (only the index when the table exists).
    void CriaTabelaSIFPROD();
    // Makes sure index file `sIndice` (one tag `sIndice` on `sChave`) exists for `sTabela`.
    void criaIndices(const std::string& sTabela, const std::string& sIndice, const std::string& sChave);

    // Closes both, opens them exclusively (item table first) and empties them, with a new empty
    // header row table. Throws StoreError.
    void openForLoad();
    bool isOpen() const { return dados_ && itens_; }
    // The header row being prepared (not XDADOS itself until entrega()).
    store::Table& dados();
    store::Table& itens();
    // The hand-over's last write: XDADOS emptied and given the prepared header row. After it the
    // work tables hold the invoice for the ERP. Throws StoreError (XDADOS then stays empty).
    void entrega();
    bool entregue() const { return entregue_; }
    // Empties both work tables (XDADOS first) and the prepared header, opening them when closed:
    // a cancelled invoice, or any end of the run without a hand-over.
    void empty();
    void close();

private:
    void recreate(const std::string& name, const std::string& key, bool header);
    std::unique_ptr<store::Table> openExclusive(const std::string& name);
    // A new, empty header-row table in the private folder.
    void novoRascunho();
    void removeRascunho();

    CompanyAccess& company_;
    std::string headerName_, itemName_;
    std::unique_ptr<store::Table> dados_, itens_;
    std::unique_ptr<store::Table> xdados_;   // XDADOS itself, held exclusively while loaded
    std::filesystem::path rascunho_;         // the private folder of the header row
    std::vector<int> locks_;                 // the run's side files, locked
    bool entregue_ = false;
};

// The lock wait of the INI setting GERAL EsperaBloqueio: seconds, decimals with a comma or a point
// ("3", "0,5"); nothing for an empty or unreadable text (the default stands).
std::optional<std::chrono::milliseconds> esperaBloqueio(const std::string& texto);

} // namespace korvan::importer
