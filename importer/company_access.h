#pragma once
// What the import work needs of the company: its folder, its tables opened with their index files
// and code pages, SQL over the folder, and the company settings kept in DADOSSIS.
//
// This is the one place the import work opens company tables; a company layer below the importer
// can take its place without the rest of importer/ changing.
//
//     CompanyAccess company("C:\\SIS\\FIRMA1", "C:\\Sis");
//     auto forneced = company.openTable(CompanyTable::Forneced);
//     const CompanySettings& s = company.settings();
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/sql/connection.h"
#include "store/table.h"

namespace korvan::importer {

// The company's tables the import work opens record by record.
enum class CompanyTable { DadosSis, Forneced, Item, Sifprod };

// DADOSSIS values the import work reads (text as stored, right-trimmed).
struct CompanySettings {
    std::string tipoEmpresa;     // tp_empresa: "1" to "5"
    int tamItem = 0;             // tam_item: width of the ERP item codes
    double alePis = 0;           // ale_pis, ale_cofins: percentages (1.65 is 1.65 %), read for
    double aleCofins = 0;        //   company types 1 to 3 only
    std::string aprovST;         // lap_st: ICMS-ST taken as credit ("S"/"N")
    std::string aprovIPI;        // lap_ipi: IPI taken as credit
    std::string mascCT;          // MASC_CT: accounting mask, 9.9.99.999
    std::string mascFil;         // MASC_FIL: branch-code mask
    std::string codctA;          // codct_a: "S" when every supplier gets an account code
    std::string forsitA;         // forsit_a: prefix of supplier accounts
};

class CompanyAccess {
public:
    // `companyDir` and `systemDir` are ERP paths (C:\SIS\FIRMA1, C:\Sis) or native folders.
    CompanyAccess(std::string companyDir, std::string systemDir);
    ~CompanyAccess();
    CompanyAccess(const CompanyAccess&) = delete;
    CompanyAccess& operator=(const CompanyAccess&) = delete;

    const std::string& companyDirectory() const { return companyDir_; }   // as given
    const std::string& systemDirectory() const { return systemDir_; }     // as given
    std::filesystem::path directory() const;      // the company folder on this machine

    // A company table with its index files, in its code page. Throws store::StoreError.
    std::unique_ptr<store::Table> openTable(CompanyTable which, store::ShareMode mode = store::ShareMode::Shared,
                                            bool readOnly = false);
    // A file of the company folder, any letter case (the name as written when none exists).
    std::filesystem::path file(const std::string& name) const;

    // SQL over the company folder, text read as OEM, with the index files of the tables above.
    store::sql::Connection& sql() { return sql_; }

    // DADOSSIS, read on first use (StoreError when it cannot be read); reread() reads it again.
    const CompanySettings& settings();
    void reread() { settingsRead_ = false; }
    // One DADOSSIS column of the first row as text ("" when the table has no such column).
    std::string dadosSis(const std::string& column);

    // "S": a registered supplier's names are stored in capitals (INI GERAL CadForMaiusculo).
    std::string cadForMaiusculo;
    // Runs before every post of a FORNECED record (the data module's user stamp).
    std::function<void(store::Table&)> fornecedBeforePost;

private:
    std::string companyDir_;
    std::string systemDir_;
    store::sql::Connection sql_;
    CompanySettings settings_;
    bool settingsRead_ = false;
};

} // namespace korvan::importer
