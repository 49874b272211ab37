/*
 * Columns are kept as name/value pairs in the order first set, and every call upper-cases the name
 * and scans the list, so "descricao" and "DESCRICAO" are one column.
 */
#include "catalog/item_pendente.h"

namespace korvan::catalog {

namespace {

std::string maiusculas(std::string_view s)
{
    std::string out(s);
    // Only ASCII a–z change; the UTF-8 bytes of accented letters pass through, so "ç" and "Ç" stay
    // different names.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

} // namespace

std::string ItemPendente::valor(std::string_view coluna) const
{
    const std::string nome = maiusculas(coluna);
    for (const auto& [c, v] : campos_)
        if (c == nome) return v;
    return {};
}

bool ItemPendente::tem(std::string_view coluna) const
{
    const std::string nome = maiusculas(coluna);
    for (const auto& [c, v] : campos_)
        if (c == nome) return true;
    return false;
}

void ItemPendente::define(std::string_view coluna, std::string valor)
{
    std::string nome = maiusculas(coluna);
    for (auto& [c, v] : campos_)
        if (c == nome) {
            v = std::move(valor);
            return;
        }
    // A new column goes to the end, which keeps campos() in first-set order.
    campos_.emplace_back(std::move(nome), std::move(valor));
}

} // namespace korvan::catalog
