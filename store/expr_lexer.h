#pragma once
// Internal to the expression engine: the tokens of an expression's text.
#include <cstdint>
#include <string>
#include <string_view>

namespace korvan::store::expr_detail {

enum class Tok { End, Ident, Number, String, Date, Logical, Op, LParen, RParen, Comma };

struct Token {
    Tok kind = Tok::End;
    std::string text;   // identifiers upper case; operators as written upper case
    double number = 0;
    int32_t julian = 0;
    bool logical = false;
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) { advance(); }
    const Token& token() const { return tok_; }
    void advance();
    bool isOp(const char* op) const { return tok_.kind == Tok::Op && tok_.text == op; }

private:
    bool matchDotted(const char* word);
    int32_t parseDateLiteral(std::string body);

    std::string_view s_;
    size_t pos_ = 0;
    Token tok_;
};

} // namespace korvan::store::expr_detail
