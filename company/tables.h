#pragma once
// The one list of the company's tables: for every table the program reads or writes, its logical
// name, its file, the folder it lies in, the index files opened and kept exact with it (and the key
// of each file's one tag), and whether its text is kept in the OEM (DOS) code page. The data
// module's datasets, the SQL connections, Company::open and the demo generator all read it; a
// table that is not in it is read in the code page its header's language byte names.
//
//     const TableDef* item = findTable("ITEM");
//     item->codePage();                       // CP850
//     item->indexes[0].file;                  // "CODITEM"
#include <string>
#include <string_view>
#include <vector>

#include "store/codepage.h"

namespace korvan::company {

// Where a table lies: the company directory (alias "DB"), the root directory that holds every
// company directory (alias "ibdRaiz") or the ERP's system folder ("\Sis").
enum class Folder { Company, Root, System };

struct IndexDef {
    std::string file;       // index file without extension (".cdx"); its one tag has the same name
    std::string key;        // key expression of that tag
    // Made by the program when it is missing; opened with the table whenever it exists.
    bool madeByProgram = false;
};

struct TableDef {
    std::string name;                 // logical name, upper case ("ITEM", "XDADOS")
    std::string file;                 // file name as the ERP names it ("ITEM.dbf", "DADOSSIS")
    Folder folder = Folder::Company;
    bool oem = true;                  // text in CP850; else Windows-1252
    std::vector<IndexDef> indexes;
    std::string component;            // the data module's dataset ("ibditem"), empty when none
    bool stampsUser = false;          // USUARIO gets the user stamp on every post
    // A work table: its file and index names come from the command line at start (parameter 2
    // for XDADOS, 3 for XITEM; the index file is "x" + that name).
    bool workTable = false;

    store::CodePage codePage() const { return oem ? store::CodePage::Cp850 : store::CodePage::Win1252; }
    // The file name without folder and extension, upper case ("ITEM", "SIFPROD").
    std::string baseName() const;
};

// Every table of the list, the data module's datasets first.
const std::vector<TableDef>& companyTables();

// The table of that logical name, or whose file has that base name, without regard to case
// ("item", "ITEM.DBF", "sifprod"); nullptr when the list does not hold it.
const TableDef* findTable(std::string_view name);

} // namespace korvan::company
