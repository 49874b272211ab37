#pragma once
// What the import work needs of the company, taken from the company layer: the company folder, the
// tables of the company's list opened with their index files, code pages and user stamp, SQL over
// the folder, and the DADOSSIS settings the import reads beyond the company configuration.
//
//     company::Company company;                       // set up by the data module or a test
//     CompanyAccess access(company, &messages);       // the window's or the unattended mode's
//     auto forneced = access.openTable(CompanyTable::Forneced);
//     const CompanySettings& s = access.settings();
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "company/company.h"
#include "importer/messages.h"
#include "store/sql/connection.h"
#include "store/table.h"

namespace korvan::importer {

// The company's tables the import work opens record by record.
enum class CompanyTable { DadosSis, Forneced, Item, Sifprod };

// DADOSSIS values the import work, the import window and the catalogue work read: the one place
// they are read (text as stored). lap_st, lap_ipi and MASC_CT are the company configuration's
// (company::Company::config) once it has been read. A column the table lacks reads as empty (0).
struct CompanySettings {
    bool row = false;            // DADOSSIS has a row
    std::string tipoEmpresa;     // tp_empresa: "1" to "5"
    int tamItem = 0;             // tam_item: width of the ERP item codes
    int tipoItem = 0;            // tipo_item: 4 for free-form item codes
    bool taxasLidas = false;     // the company type is 1 to 3, so ale_pis and ale_cofins were read
    double alePis = 0;           // ale_pis, ale_cofins: percentages (1.65 is 1.65 %), read for
    double aleCofins = 0;        //   company types 1 to 3 only
    std::string aprovST;         // lap_st: ICMS-ST taken as credit ("S"/"N")
    std::string aprovIPI;        // lap_ipi: IPI taken as credit
    std::string mascCT;          // MASC_CT: accounting mask, 9.9.99.999
    std::string mascFil;         // MASC_FIL: branch-code mask
    std::string codctA;          // codct_a: "S" when every supplier gets an account code
    std::string forsitA;         // forsit_a: prefix of supplier accounts
    std::string uf;              // uf: the company's state
    bool integraContabil = false;   // inte_ct "S": the company works with branches (CTFILIAL)
    bool cfgPisCof = false;      // cfg_piscof "S": PIS/COFINS CSTs from the ERP item
    bool cfgEfdpc = false;       // cfg_efdpc "S": the EFD PIS/COFINS codes in item registration
};

class CompanyAccess {
public:
    // `company` must outlive this object, with its company directory set; so must `messages`, through
    // which every class of the import work given this object speaks to the user (none given:
    // Messages::standardError()).
    explicit CompanyAccess(company::Company& company, Messages* messages = nullptr);
    ~CompanyAccess();
    CompanyAccess(const CompanyAccess&) = delete;
    CompanyAccess& operator=(const CompanyAccess&) = delete;

    company::Company& company() { return company_; }
    Messages& messages() { return *messages_; }
    std::string systemDirectory() const;          // ERP path of the system folder (SICEP)
    std::filesystem::path directory() const;      // the company folder on this machine

    // A company table with its index files, in its code page (FORNECED and ITEM stamp USUARIO on
    // every post). Throws store::StoreError.
    std::unique_ptr<store::Table> openTable(CompanyTable which, store::ShareMode mode = store::ShareMode::Shared);
    // A file of the company folder, any letter case (the name as written when none exists).
    std::filesystem::path file(const std::string& name) const;

    // SQL over the company folder (text as OEM, the list's index files declared).
    store::sql::Connection& sql() { return company_.connection; }

    // DADOSSIS, read on first use (StoreError when it cannot be read); reread() reads it again.
    const CompanySettings& settings();
    void reread() { settingsRead_ = false; }

    // "S": a registered supplier's names are stored in capitals (INI GERAL CadForMaiusculo).
    std::string cadForMaiusculo;
    // NF-e files: the size cap in bytes (INI NFE TamanhoMaximoXML, in megabytes; 10 by default)
    // and the folder of trusted ICP-Brasil certificates (INI NFE CertificadosConfiaveis; empty: the
    // signer's certificate chain is not checked).
    std::uintmax_t maxXmlBytes = 10u * 1024 * 1024;
    std::filesystem::path trustedRoots;
    // Both read from the system INI file (keys above; a size that is not a positive number keeps the
    // default).
    void readNfeSettings(const std::string& tamanhoMaximoMb, const std::string& certificadosConfiaveis);

private:
    company::Company& company_;
    Messages* messages_;
    CompanySettings settings_;
    bool settingsRead_ = false;
};

} // namespace korvan::importer
