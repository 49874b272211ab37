#pragma once
// What the import window takes from the program that opens it: the company layer (folders, the
// system INI file, the SQL connection and shared query, the datasets, the user), the program's
// folder and its INI file, the command-line names of the work tables and the user, and the search
// functions. The window depends on nothing above the import layer; the program fills this from its
// data module.
#include <QString>

#include <functional>

namespace korvan::company {
class Company;
}

namespace korvan::store::sql {
class Query;
}

namespace korvan::window {

struct ImportWindowContext {
    // The company: folders, the system INI file, SQL connection and shared query, datasets, the
    // configuration's user. Must outlive the window.
    company::Company* company = nullptr;
    QString programFolder;      // the program's own folder (native path)
    QString programIniPath;     // ImportacaoXML.ini in the program's folder
    QString headerTable;        // command-line parameter 2 (XDADOS)
    QString itemTable;          // command-line parameter 3 (XITEM)
    QString user;               // command-line parameter 4 as given (may be empty)

    // Searches on the shared query: true and the key in `chave` when the user picked a row.
    using Search = std::function<bool(bool qryCarregado, store::sql::Query& query, QString& chave)>;
    Search buscaFornecedor;   // the program's search windows (empty: F8 does nothing)
    Search buscaFilial;
    Search buscaEstado;       // the state search (SIESTEST) of the supplier panel
    // The movement-type list: the code of the row it stands on when it closes, whether the user
    // confirmed or not ("" when the list has no row; empty function: F8 does nothing).
    std::function<QString()> buscaTipoMov;
};

} // namespace korvan::window
