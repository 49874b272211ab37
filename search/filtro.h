#pragma once
// FiltroAdicional: the extra condition a caller adds to a search. Its text is written by the
// program and by nothing else: it can only be made from string literals (checked when compiling:
// the constructor is consteval), and every value that comes from data, a user or a document goes
// in as a bound parameter ("?"), never into the text.
//
//     FiltroAdicional f("substring(CODIGO_CFS,1,1) = ?");
//     f.valor(digito);                           // bound, whatever it holds
//     f.e(" vrtot_NF<>0 ");                      // " ... AND vrtot_NF<>0 "
//
// A filter never holds text typed by a user or read from an NF-e: such text would change what the
// statement does. Keep it so.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::store::sql {
class Query;
}

namespace korvan::search {

// A piece of SQL written in the program's source: only a string literal converts to it.
class TextoDoPrograma {
public:
    template <std::size_t N>
    consteval TextoDoPrograma(const char (&texto)[N]) : texto_(texto, N - 1)
    {
    }
    std::string_view texto() const { return texto_; }

private:
    std::string_view texto_;
};

class FiltroAdicional {
public:
    FiltroAdicional() = default;
    // The condition, without "where".
    explicit FiltroAdicional(TextoDoPrograma condicao) : condicao_(condicao.texto()) {}

    // The value of the next "?" of the condition, bound as text.
    FiltroAdicional& valor(std::string v)
    {
        valores_.push_back(std::move(v));
        return *this;
    }
    // Adds a further condition of the program: " AND " + it when there is a condition already,
    // else the condition itself.
    FiltroAdicional& e(TextoDoPrograma outra);

    bool vazio() const { return condicao_.empty(); }
    const std::string& condicao() const { return condicao_; }
    const std::vector<std::string>& valores() const { return valores_; }

    // Binds the values to the query's parameters `primeiro`, `primeiro` + 1, ...
    void vincula(store::sql::Query& query, int primeiro = 1) const;

private:
    std::string condicao_;
    std::vector<std::string> valores_;
};

} // namespace korvan::search
