/*
 * Builds the import window's context from the data module. It carries the company, the program
 * folder and INI, and the work-table names and user from parameters 2 to 4. It also carries search
 * callbacks that open the program's search windows. Each key search reports success by whether a
 * non-empty key came back.
 */
#include "app/import_context.h"

#include "app/data_module.h"
#include "company/paths.h"
#include "search/pesq_item.h"
#include "search/pesquisa_geral.h"
#include "toolkit/open_form.h"

namespace korvan::app {

window::ImportWindowContext importContext(TDM1& dm)
{
    window::ImportWindowContext c;
    c.company = &dm.company();
    c.programFolder = company::programFolder();
    c.programIniPath = company::programIniPath();
    c.headerTable = dm.ParamStr(2);
    c.itemTable = dm.ParamStr(3);
    // This is the raw parameter 4, so an absent user is empty here, unlike CommandLine::user(),
    // which gives "IMP".
    c.user = dm.ParamStr(4);
    // F8 on the supplier code and on the branch: the program's search windows.
    c.buscaFornecedor = [](bool qryCarregado, store::sql::Query& query, QString& chave) {
        search::BuscaFornecedor(qryCarregado, &query, chave);
        return !chave.isEmpty();
    };
    c.buscaFilial = [](bool qryCarregado, store::sql::Query& query, QString& chave) {
        search::BuscaFilial(qryCarregado, &query, chave);
        return !chave.isEmpty();
    };
    // The supplier panel's state, and the movement-type list (whatever row it stands on).
    c.buscaEstado = [](bool qryCarregado, store::sql::Query& query, QString& chave) {
        search::BuscaEstado(qryCarregado, &query, chave);
        return !chave.isEmpty();
    };
    // Returns codigo_tm from the row the query stands on after the modal search closes, or empty
    // text when the query is closed or at its end.
    c.buscaTipoMov = [&dm]() {
        search::TfrmPesqTMov frm(dm.AdsConnection1);
        toolkit::execModal(&frm);
        return frm.ibqPesquisa.active() && !frm.ibqPesquisa.eof()
                   ? QString::fromStdString(frm.ibqPesquisa.asString("codigo_tm"))
                   : QString();
    };
    return c;
}

} // namespace korvan::app
