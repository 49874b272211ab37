#pragma once
// The statements of the searches, by table name, as the general search window runs them on the
// caller's query (headless: the tests read them without a window).
#include <string>
#include <string_view>
#include <vector>

#include "search/filtro.h"

namespace korvan::search {

// How a statement names `tabela`: the name in upper case, a file of the folder of the connection
// that runs it (the company's); for a table the company's list puts in the ERP's system folder
// (SICEP, TABCSTPC), the path of its file there on the program drive ("C:\Sis\SICEP"), so the
// search reads that table whatever connection runs it.
std::string tabelaNaConsulta(std::string_view tabela);

// The lines of the statement for `tabela` (any case): the fixed statement of ITEM, SINF, SINFENT2,
// SINFSERV, COBRANCA and SIPVENDA, or " SELECT * FROM " + tabelaNaConsulta; then, with a
// filter, the line " where " + its condition (for SIPVENDA, whose statement ends "where 1=1", the
// line " AND (" + condition + ")").
std::vector<std::string> linhasPesquisa(std::string_view tabela, const FiltroAdicional& filtro);

// Closes `query`, puts the statement's lines into it and binds the filter's values.
void preparaQuery(store::sql::Query& query, std::string_view tabela, const FiltroAdicional& filtro);

} // namespace korvan::search
