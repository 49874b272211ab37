#pragma once
// What the import window takes from the program that opens it: the company's folders and INI
// files (read and written with company::IniFile), the command-line names of the work tables and the user, the shared SQL query, and the
// data module's few services it calls back (user, user stamp, closing the shared datasets, the
// searches). The window depends on nothing above the import layer; the program fills this from
// its data module.
#include <QString>

#include <functional>

namespace korvan::company {
class Company;
}

namespace korvan::store {
class Table;
namespace sql {
class Connection;
class Query;
} // namespace sql
} // namespace korvan::store

namespace korvan::window {

struct ImportWindowContext {
    QString companyDirectory;   // ERP path of the company folder (C:\SIS\FIRMA1)
    QString systemDirectory;    // ERP path of the system folder (C:\Sis)
    QString systemIniPath;      // C:\Sis\KORVAN.INI
    QString programFolder;      // the program's own folder (native path)
    QString programIniPath;     // ImportacaoXML.ini in the program's folder
    QString headerTable;        // command-line parameter 2 (XDADOS)
    QString itemTable;          // command-line parameter 3 (XITEM)
    QString user;               // command-line parameter 4 as given (may be empty)

    company::Company* company = nullptr;            // the company layer (tables, SQL, user stamp)
    store::sql::Connection* connection = nullptr;   // the company's SQL connection
    store::sql::Query* query = nullptr;             // the shared query over it

    // The data module's user (vgbUsuario), set once by the window.
    std::function<void(const QString& user)> setUser;
    // Closes the shared datasets the window's work used (ITEM, SIFPROD, DADOSSIS) and the query.
    std::function<void()> closeDatasets;

    // Searches on the shared query: true and the key in `chave` when the user picked a row.
    using Search = std::function<bool(bool qryCarregado, store::sql::Query& query, QString& chave)>;
    Search buscaFornecedor;   // defaults to the window's own pick lists when empty
    Search buscaFilial;
};

} // namespace korvan::window
