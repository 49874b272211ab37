#include "importer/filial.h"

#include "importer/work_edits.h"
#include "store/sql/query.h"

namespace korvan::importer {

bool Filial::integra() { return company_.settings().integraContabil; }

std::string Filial::proposta()
{
    store::sql::Query q(company_.sql());
    q.setText(" select * from ctfilial ");
    q.open();
    return q.recordCount() > 0 ? q.asString("codigo_fil") : std::string();
}

bool Filial::existe(const std::string& codigo)
{
    store::sql::Query q(company_.sql());
    q.setText(" select codigo_fil from CTFILIAL where CODIGO_FIL = ? ");
    q.bindText(1, codigo);
    q.open();
    return q.recordCount() > 0;
}

ResultadoFilial Filial::defineFilial(const std::string& codigo)
{
    if (!integra()) return ResultadoFilial::SemFiliais;
    if (!existe(codigo)) {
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
    if (dados.state() == store::Table::State::Browse && !dados.first()) return;
    editRow(dados, [&](store::Table& t) { t.setString("FILIAL", codigo); });
}

} // namespace korvan::importer
