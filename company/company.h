#pragma once
// Company: everything the program knows about the company it works for, without any window. Its
// folders (company, root and system directories, as the ERP names them), its tables reached by
// logical name with their index files and code page (company/tables.h), its configuration read
// from DADOSSIS, the user stamp written into ITEM and FORNECED, the two SQL connections and the
// one shared query. The data module TDM1 owns one and gives it the names the windows use; the
// import logic takes a Company& and needs nothing above this layer.
//
//     Company company;
//     company.setCompanyDirectory(companyDirectory(company.programDrive(), "\\SIS\\FIRMA1"));
//     company.setWorkTables("XDADOS01", "XITEM01");
//     company.readConfiguration();                 // throws store::StoreError
//     auto itens = company.open("XITEM");          // XITEM01.dbf with xXITEM01.cdx, Windows-1252
//     company.dataset("ITEM").open();              // the shared dataset; posts stamp USUARIO
#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "company/clock.h"
#include "company/dataset.h"
#include "company/paths.h"
#include "company/tables.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"

namespace korvan::company {

// The company configuration of DADOSSIS (first record), as text exactly as the table gives it,
// and the user of this run.
struct Configuration {
    QString aprovST;       // lap_st
    QString aprovIPI;      // lap_ipi
    QString cgc;           // cgc
    QString vendaCusto;    // VENDA_CUST
    QString tipoEmpresa;   // CFG_TPEMP
    QString tipoNF;        // TIPONF
    QString tipoFAT;       // TIPOFAT
    QString mascCT;        // MASC_CT
    QString user;          // command-line parameter 4, or "IMP"
    bool read = false;     // readConfiguration() has filled the fields above
};

class Company {
public:
    // `clock` must outlive the company. The program drive is fixed here (see paths.h).
    explicit Company(const Clock& clock = systemClock(), QString programDrive = company::programDrive());
    ~Company();
    Company(const Company&) = delete;
    Company& operator=(const Company&) = delete;

    // The company directory (ERP form, "C:\SIS\FIRMA1"): the data path of alias "DB", the path of
    // the SQL connection; the root directory follows from it.
    void setCompanyDirectory(const QString& erpDir);
    // The work tables' names for this run (command-line parameters 2 and 3, without extension).
    void setWorkTables(const QString& xdados, const QString& xitem);

    const QString& programDrive() const { return programDrive_; }
    const QString& companyDirectory() const { return DataBase.dataPath; }
    const QString& rootDirectory() const { return ApDataBaseRaiz.dataPath; }
    const QString& systemDirectory() const { return Sistema.dataPath; }   // drive + "\Sis"
    QString systemIniPath() const;                                         // drive + "\Sis\KORVAN.INI"
    const QString& folder(Folder f) const;

    // A table of the list by logical name (or file base name); throws store::StoreError when the
    // list does not hold it.
    static const TableDef& table(std::string_view name);
    // Its file name and index files for this run (a work table's come from setWorkTables).
    QString fileName(const TableDef& t) const;
    QStringList indexFiles(const TableDef& t) const;
    // Where the ERP would look for the index file of that name in the table's folder.
    QString indexFilePath(const TableDef& t, const QString& indexFile) const;

    // Opens a table of the list by logical name in its folder, with its index files (those the
    // program makes only when they exist), its code page and, for ITEM and FORNECED, the user
    // stamp on every post. Throws store::StoreError / store::LockError.
    std::unique_ptr<store::Table> open(std::string_view name,
                                       store::ShareMode mode = store::ShareMode::Shared) const;
    // The shared dataset of a table of the list (closed until someone opens it); throws
    // store::StoreError for a table without one.
    Dataset& dataset(std::string_view name);
    // Points a dataset at a table of the list (folder, file, index files, code page, user stamp).
    void configure(Dataset& ds, const TableDef& t) const;

    // Reads the configuration fields from the first record of DADOSSIS (an empty table leaves them
    // empty). Throws store::StoreError when DADOSSIS cannot be opened or lacks one of the columns.
    void readConfiguration();
    Configuration config;

    // The user stamp: date "ddmm", the first three characters of config.user, and the first three
    // characters of the time as "hh" + minutes without leading zero (09:05 gives 095).
    QString userStamp() const;
    // Writes the user stamp into the USUARIO field of the record being posted.
    void stampUser(store::Table& t) const;

    // Makes sure index file `index` with one tag `index` on `key` exists for table `table` + ".DBF"
    // in `dir` (an ERP path joined directly to the file names; empty for the current folder).
    // Clears the table file's read-only attribute and opens it exclusively to build the index.
    // Throws on failure.
    static void ensureIndex(const QString& dir, const QString& table, const QString& index, const QString& key);

    // Database aliases: "DB" (company directory), "ibdRaiz" (root directory) and the system folder.
    Database DataBase{QStringLiteral("DB"), {}};
    Database ApDataBaseRaiz{QStringLiteral("ibdRaiz"), {}};
    Database Sistema{QStringLiteral("Sis"), {}};

    // SQL over the company directory, reading the tables as OEM text with the index files of the
    // list; a second connection, unset until someone points it at the system directory. Deleted
    // records are never seen; dates read as dd/mm/yyyy.
    store::sql::Connection connection;
    store::sql::Connection systemConnection;
    // The one query all windows share for look-ups: each user closes it, sets its text (values
    // bound as parameters), opens it and reads its first row; the result stays until the next user.
    store::sql::Query query{connection};

    // The code page of the table file at `path` (resolved, on this machine) when it is one of the
    // list's in its folder for this run; nothing otherwise. The company installs this as the
    // store's code-page resolver (codepage.h) while it exists, so every table and SQL statement
    // reads a company table in the list's code page whatever its header says.
    std::optional<store::CodePage> codePageOf(const std::filesystem::path& path) const;

private:
    void declareIndexFiles();
    void installCodePages();

    const Clock& clock_;
    QString programDrive_;
    QString xdados_, xitem_;
    std::vector<std::pair<const TableDef*, std::unique_ptr<Dataset>>> datasets_;
    // Folder + upper-case file base name -> code page, for the resolver (rebuilt when the
    // directories or the work tables change).
    std::shared_ptr<const std::map<std::pair<std::filesystem::path, std::string>, store::CodePage>> codePages_;
};

} // namespace korvan::company
