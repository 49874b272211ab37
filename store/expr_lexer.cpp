/*
 * Turns an expression's text into tokens one at a time. advance() skips blanks, reads the next
 * token into tok_ and moves pos_ past it, so the parser alternates token() and advance(), starting
 * from the token the constructor already read. Dotted words, numbers, quoted text, braced dates,
 * identifiers and operators are tried in that order. Any malformed piece throws an ExprError
 * through fail(), with the whole expression in its message.
 */
#include "store/expr_lexer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "store/expr_detail.h"
#include "store/path.h"

namespace korvan::store::expr_detail {

namespace {

// Bytes of 0x80 and above start identifiers, so a name in a multibyte encoding such as UTF-8 lexes
// as one identifier.
bool isIdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_' || uint8_t(c) >= 0x80; }
bool isIdentChar(char c) { return isIdentStart(c) || std::isdigit(uint8_t(c)); }

} // namespace

// Matches an upper-case `word` at pos_ without regard to case, and consumes it only on a match;
// ".and." matches ".AND.".
bool Lexer::matchDotted(const char* word)
{
    size_t n = std::strlen(word);
    if (pos_ + n > s_.size())
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(uint8_t(s_[pos_ + i])) != word[i])
            return false;
    pos_ += n;
    return true;
}

void Lexer::advance()
{
    // Reset first so that, once the text is used up, the token left is Tok::End.
    tok_ = Token{};
    while (pos_ < s_.size() && std::isspace(uint8_t(s_[pos_])))
        ++pos_;
    if (pos_ >= s_.size())
        return;
    char c = s_[pos_];
    if (c == '.') {
        // When no dotted word matches, a '.' falls through to be read as a number such as ".5"; a
        // lone '.' reaches the switch below and fails as an unexpected character.
        static const struct { const char* w; Tok k; const char* op; bool val; } dotted[] = {
            {".AND.", Tok::Op, "AND", false}, {".OR.", Tok::Op, "OR", false},
            {".NOT.", Tok::Op, "NOT", false}, {".T.", Tok::Logical, "", true},
            {".F.", Tok::Logical, "", false}, {".Y.", Tok::Logical, "", true},
            {".N.", Tok::Logical, "", false},
        };
        for (const auto& d : dotted) {
            if (matchDotted(d.w)) {
                tok_.kind = d.k;
                tok_.text = d.op;
                tok_.logical = d.val;
                return;
            }
        }
    }
    // Digits and points are taken greedily, so "1.2.3" becomes one piece, which from_chars then
    // rejects because it stops before the end.
    if (std::isdigit(uint8_t(c)) || (c == '.' && pos_ + 1 < s_.size() && std::isdigit(uint8_t(s_[pos_ + 1])))) {
        size_t b = pos_;
        while (pos_ < s_.size() && (std::isdigit(uint8_t(s_[pos_])) || s_[pos_] == '.'))
            ++pos_;
        tok_.kind = Tok::Number;
        tok_.text = std::string(s_.substr(b, pos_ - b));
        auto r = std::from_chars(s_.data() + b, s_.data() + pos_, tok_.number);
        if (r.ec != std::errc() || r.ptr != s_.data() + pos_)
            fail("Número inválido \"" + tok_.text + "\"", s_);
        return;
    }
    // Text runs to the first matching closer and has no escapes, so a quote cannot appear inside
    // quotes of its own kind; brackets can enclose text that holds both kinds of quote.
    if (c == '\'' || c == '"' || c == '[') {
        char close = c == '[' ? ']' : c;
        size_t e = s_.find(close, pos_ + 1);
        if (e == std::string_view::npos)
            fail("Texto sem fim", s_);
        tok_.kind = Tok::String;
        tok_.text = std::string(s_.substr(pos_ + 1, e - pos_ - 1));
        pos_ = e + 1;
        return;
    }
    if (c == '{') {
        size_t e = s_.find('}', pos_ + 1);
        if (e == std::string_view::npos)
            fail("Data sem fim", s_);
        std::string body(s_.substr(pos_ + 1, e - pos_ - 1));
        pos_ = e + 1;
        tok_.kind = Tok::Date;
        tok_.julian = parseDateLiteral(body);
        return;
    }
    if (isIdentStart(c)) {
        size_t b = pos_;
        while (pos_ < s_.size() && isIdentChar(s_[pos_]))
            ++pos_;
        tok_.kind = Tok::Ident;
        tok_.text = upperAscii(s_.substr(b, pos_ - b));
        // AND and OR directly followed by '(' stay identifiers so they can be called as functions;
        // NOT is always an operator.
        if (tok_.text == "AND" || tok_.text == "OR" || tok_.text == "NOT") {
            size_t p = pos_;
            while (p < s_.size() && std::isspace(uint8_t(s_[p])))
                ++p;
            if (p >= s_.size() || s_[p] != '(' || tok_.text == "NOT")
                tok_.kind = Tok::Op;
        }
        return;
    }
    // pos_ already points past c here, so the look-ahead below reads the character after the
    // operator.
    ++pos_;
    tok_.kind = Tok::Op;
    switch (c) {
    case '(': tok_.kind = Tok::LParen; return;
    case ')': tok_.kind = Tok::RParen; return;
    case ',': tok_.kind = Tok::Comma; return;
    case '=':
        tok_.text = (pos_ < s_.size() && s_[pos_] == '=') ? (++pos_, "==") : "=";
        return;
    case '<':
        if (pos_ < s_.size() && (s_[pos_] == '=' || s_[pos_] == '>')) {
            tok_.text = std::string("<") + s_[pos_++];
            return;
        }
        tok_.text = "<";
        return;
    case '>':
        tok_.text = (pos_ < s_.size() && s_[pos_] == '=') ? (++pos_, ">=") : ">";
        return;
    case '!':
        // A lone '!' becomes the NOT operator, the same token as the word NOT.
        tok_.text = (pos_ < s_.size() && s_[pos_] == '=') ? (++pos_, "!=") : "NOT";
        return;
    case '-':
        if (pos_ < s_.size() && s_[pos_] == '>') {
            ++pos_;
            tok_.text = "->";
            return;
        }
        tok_.text = "-";
        return;
    case '+': case '*': case '/': case '%': case '#': case '$':
        tok_.text = std::string(1, c);
        return;
    default:
        fail(std::string("Caractere inesperado '") + c + "'", s_);
    }
}

// Blanks are removed first. "{^yyyy-mm-dd}" reads year, month and day in that order, and otherwise
// the order is day, month, year; any single character separates the parts. Empty braces give 0,
// the empty date.
int32_t Lexer::parseDateLiteral(std::string body)
{
    body.erase(std::remove(body.begin(), body.end(), ' '), body.end());
    if (body.empty())
        return 0;
    int y = 0, m = 0, d = 0;
    char sep1 = 0, sep2 = 0;
    bool ok = false;
    if (body[0] == '^')
        ok = std::sscanf(body.c_str() + 1, "%d%c%d%c%d", &y, &sep1, &m, &sep2, &d) == 5;
    else
        ok = std::sscanf(body.c_str(), "%d%c%d%c%d", &d, &sep1, &m, &sep2, &y) == 5;
    // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
    if (ok && y < 100)
        y += y < 50 ? 2000 : 1900;
    // validJulian gives 0 for a date that does not exist, so such a date and a body that does not
    // scan both fail.
    int32_t jd = ok ? validJulian(y, m, d) : 0;
    if (jd == 0)
        fail("Data inválida {" + body + "}", s_);
    return jd;
}

} // namespace korvan::store::expr_detail
