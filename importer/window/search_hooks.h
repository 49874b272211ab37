#pragma once
// The searches the import window opens: suppliers ("Cod. Forn.") and branches ("Filial(F8):").
// Each runs its statement on the query it is given, shows the rows in a modal pick list and, when
// the user confirms a row, returns its key in `chave`.
//
// These are the window's own minimal lists, with the signature of the program's search functions;
// the window reaches them only through ImportWindowContext's search hooks.
#include <QString>

namespace korvan::store::sql {
class Query;
}

namespace korvan::window {

// `qryCarregado`: the query already holds the statement to show (otherwise it is replaced).
bool BuscaFornecedor(bool qryCarregado, store::sql::Query& query, QString& chave);
bool BuscaFilial(bool qryCarregado, store::sql::Query& query, QString& chave);

} // namespace korvan::window
