#pragma once
// ItemPendente: a new ERP item (a row of ITEM) held aside while the user completes it. Nothing
// reaches ITEM until it is registered (CadastroProduto::cadastra): a registration the user
// cancels, or one whose code proposal fails, leaves no half-written row in the ERP's register.
//
//     ItemPendente item;
//     item.define("DESCRICAO", "PARAFUSO 1/4");
//     item.valor("descricao");          // "PARAFUSO 1/4" (names without regard to case)
//
// Values are UTF-8 text as the store takes them (numbers with a point: "12.5").
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvan::catalog {

class ItemPendente {
public:
    // The column's value ("" when not set).
    std::string valor(std::string_view coluna) const;
    // Sets (or replaces) a column's value; the first setting fixes the column's place.
    void define(std::string_view coluna, std::string valor);
    bool tem(std::string_view coluna) const;
    // Every column set, in the order they were first set (names in capitals).
    const std::vector<std::pair<std::string, std::string>>& campos() const { return campos_; }

    // The code was proposed by the program (max + 1), not typed: it is computed again when the
    // item is registered, so that two registrations never share a code.
    bool codigoProposto = false;

private:
    std::vector<std::pair<std::string, std::string>> campos_;
};

} // namespace korvan::catalog
