#pragma once
// The catalogue of prepared searches of the general search window: for each one the method that
// opens it, the window title, the table name the statement is built from, the key column(s)
// (several joined by ";"), the column focused when the window opens, whether the method passes
// the caller's "query already loaded" flag on, and the grid columns.
#include <string_view>
#include <vector>

#include "company/codigos_efd.h"
#include "toolkit/br_format.h"

namespace korvan::search {

struct ColunaPesquisa {
    const char* titulo;
    const char* campo;
    int largura;
    // How the column shows its values (money, quantities, rates, dates); plain: as stored.
    toolkit::DisplayFormat formato = {};
};

struct PesquisaPreparada {
    const char* metodo;          // "PreparaPesquisaFornecedor"
    const char* titulo;          // window caption
    const char* tabela;          // table name for the statement
    const char* chave;           // campoChavePrimaria
    int foco;                    // focused column, from 0
    bool repassaCarregado;       // the method passes qryCarregado on (else always false)
    std::vector<ColunaPesquisa> colunas;
};

// The 49 table searches, the window's own ones first, in the window's order.
const std::vector<PesquisaPreparada>& catalogoPesquisas();
// A search by method name; throws std::out_of_range for an unknown one.
const PesquisaPreparada& pesquisa(std::string_view metodo);

// The two code lists of the EFD (company/codigos_efd.h).
using company::CodigoEfd;
using company::codigosBaseCredito437;
using company::codigosCstPis;

} // namespace korvan::search
