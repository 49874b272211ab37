/*
 * Checks a branch code against CTFILIAL when the company integrates accounting, then writes that
 * code, or an empty one, into the work header row's FILIAL field.
 */
#include "importer/filial.h"

#include "importer/work_edits.h"
#include "store/sql/query.h"

namespace korvan::importer {

bool Filial::integra() { return company_.settings().integraContabil; }

std::string Filial::proposta()
{
    // The first row's codigo_fil, or "" when CTFILIAL has no rows.
    return store::sql::firstValue(company_.sql(), " select * from ctfilial ", "codigo_fil").value_or("");
}

bool Filial::existe(const std::string& codigo)
{
    return store::sql::firstValue(company_.sql(), " select codigo_fil from CTFILIAL where CODIGO_FIL = ? ", "codigo_fil",
                                  {codigo})
        .has_value();
}

ResultadoFilial Filial::defineFilial(const std::string& codigo)
{
    if (!integra()) return ResultadoFilial::SemFiliais;
    if (!existe(codigo)) {
        // Empties FILIAL so that an earlier code does not stay beside the warning.
        grava({});
        company_.messages().warn("  Filial não Cadastrada!  ");
        return ResultadoFilial::NaoCadastrada;
    }
    grava(codigo);
    return ResultadoFilial::Gravada;
}

void Filial::grava(const std::string& codigo)
{
    if (!work_.isOpen()) return;
    store::Table& dados = work_.dados();
    // In Browse state it moves to the first row; with no row, nothing is written.
    if (dados.state() == store::Table::State::Browse && !dados.first()) return;
    editRow(dados, [&](store::Table& t) { t.setString("FILIAL", codigo); });
}

} // namespace korvan::importer
