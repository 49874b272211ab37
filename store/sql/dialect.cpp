// Token-level rewrite of the ERP's SQL dialect into SQLite's (see dialect.h).
//
// The text is cut into tokens the way SQLite's own tokenizer would (literals, quoted names,
// comments, numbers, words, operators), plus one token SQLite lacks: a Windows path. Only the
// significant tokens take part in the rewrite; the output is the input with some tokens replaced
// and some text inserted after others, so spacing, comments and literals pass through unchanged.
#include "store/sql/dialect.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace korvan::store::sql {
namespace {

enum class Kind { Space, Comment, String, QuotedName, Number, Word, Path, Param, Op };

struct Token {
    Kind kind;
    size_t begin, end;        // offsets in the source
    int depth = 0;            // parentheses open before this token (a paren has its outer depth)
    int match = -1;           // for '(' and ')': the significant index of the other one
    bool consumed = false;    // a FROM or FOR of substring(...), not a clause keyword
    std::string replacement;  // used instead of the source text when `replaced`
    bool replaced = false;
    std::string after;        // inserted after the token
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool isWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }
bool isWordChar(char c) { return isWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A path runs to the next blank, comma, parenthesis or semicolon.
bool isPathEnd(char c) { return isSpace(c) || c == ',' || c == '(' || c == ')' || c == ';'; }

// `damaged` is set when a literal, quoted name or comment runs to the end of the text.
std::vector<Token> tokenize(std::string_view s, bool& damaged)
{
    std::vector<Token> out;
    damaged = false;
    const size_t n = s.size();
    size_t i = 0;
    auto at = [&](size_t k) { return k < n ? s[k] : '\0'; };
    while (i < n) {
        const size_t b = i;
        const char c = s[i];
        Kind kind;
        if (isSpace(c)) {
            while (i < n && isSpace(s[i])) ++i;
            kind = Kind::Space;
        } else if (c == '-' && at(i + 1) == '-') {
            while (i < n && s[i] != '\n') ++i;
            kind = Kind::Comment;
        } else if (c == '/' && at(i + 1) == '*') {
            i += 2;
            while (i < n && !(s[i] == '*' && at(i + 1) == '/')) ++i;
            if (i >= n) damaged = true;
            i = std::min(n, i + 2);
            kind = Kind::Comment;
        } else if (c == '\'' || ((c == 'x' || c == 'X') && at(i + 1) == '\'')) {
            if (c != '\'') ++i;
            ++i;
            for (;;) {
                if (i >= n) { damaged = true; break; }
                if (s[i] == '\'') {
                    if (at(i + 1) == '\'') { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            kind = Kind::String;
        } else if (c == '"' || c == '`') {
            ++i;
            for (;;) {
                if (i >= n) { damaged = true; break; }
                if (s[i] == c) {
                    if (at(i + 1) == c) { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            kind = Kind::QuotedName;
        } else if (c == '[') {
            while (i < n && s[i] != ']') ++i;
            if (i >= n) damaged = true;
            i = std::min(n, i + 1);
            kind = Kind::QuotedName;
        } else if (c == '\\' || (std::isalpha(static_cast<unsigned char>(c)) && at(i + 1) == ':' && (at(i + 2) == '\\' || at(i + 2) == '/'))) {
            while (i < n && !isPathEnd(s[i])) ++i;
            kind = Kind::Path;
        } else if (isDigit(c) || (c == '.' && isDigit(at(i + 1)))) {
            if (c == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
                i += 2;
                while (i < n && std::isxdigit(static_cast<unsigned char>(s[i]))) ++i;
            } else {
                while (i < n && isDigit(s[i])) ++i;
                if (at(i) == '.') {
                    ++i;
                    while (i < n && isDigit(s[i])) ++i;
                }
                if ((at(i) == 'e' || at(i) == 'E') && (isDigit(at(i + 1)) || ((at(i + 1) == '+' || at(i + 1) == '-') && isDigit(at(i + 2))))) {
                    i += 2;
                    while (i < n && isDigit(s[i])) ++i;
                }
            }
            kind = Kind::Number;
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(s[i])) ++i;
            kind = Kind::Word;
        } else if (c == '?') {
            ++i;
            while (i < n && isDigit(s[i])) ++i;
            kind = Kind::Param;
        } else if ((c == ':' || c == '@' || c == '$') && isWordChar(at(i + 1))) {
            ++i;
            while (i < n && isWordChar(s[i])) ++i;
            kind = Kind::Param;
        } else {
            static constexpr std::array<std::string_view, 9> twoChar = {"<>", "<=", ">=", "!=", "==", "||", "<<", ">>", "->"};
            ++i;
            for (auto op : twoChar)
                if (c == op[0] && at(b + 1) == op[1]) {
                    i = b + 2;
                    if (op == "->" && at(i) == '>') ++i;
                    break;
                }
            kind = Kind::Op;
        }
        Token t{kind, b, i, 0, -1, false, {}, false, {}};
        out.push_back(std::move(t));
    }
    return out;
}

bool equalsUpper(std::string_view word, std::string_view upper)
{
    if (word.size() != upper.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(word[i])) != upper[i]) return false;
    return true;
}

bool isOneOf(std::string_view w, std::initializer_list<std::string_view> upper)
{
    for (auto k : upper)
        if (equalsUpper(w, k)) return true;
    return false;
}

// Words after which an expression goes on (an operator, or the start of a construct).
bool continuesExpression(std::string_view w)
{
    return isOneOf(w, {"AND", "OR", "NOT", "IS", "IN", "LIKE", "GLOB", "MATCH", "REGEXP", "BETWEEN", "COLLATE",
                       "ESCAPE", "CASE", "WHEN", "THEN", "ELSE", "AS", "DISTINCT", "ALL", "SELECT", "EXISTS", "CAST"});
}

// Words that are values or end an expression, never a column or an alias.
bool isValueWord(std::string_view w)
{
    return isOneOf(w, {"NULL", "TRUE", "FALSE", "END", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "ISNULL", "NOTNULL"});
}

// Words that may not name a table after FROM or JOIN (a clause or join keyword follows instead).
bool isClauseWord(std::string_view w)
{
    return isOneOf(w, {"SELECT", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION", "INTERSECT", "EXCEPT", "WINDOW",
                       "RETURNING", "ON", "USING", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL", "OUTER",
                       "VALUES", "SET", "AS"});
}

// Words that end a select list or a FROM list at their own depth.
bool endsClause(std::string_view w)
{
    static constexpr std::string_view words[] = {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION",
                                                 "INTERSECT", "EXCEPT", "WINDOW", "RETURNING"};
    for (auto k : words)
        if (equalsUpper(w, k)) return true;
    return false;
}

std::string castType(std::string_view w)
{
    if (equalsUpper(w, "SQL_INTEGER")) return "INTEGER";
    if (equalsUpper(w, "SQL_CHAR") || equalsUpper(w, "SQL_VARCHAR")) return "TEXT";
    if (equalsUpper(w, "SQL_DOUBLE") || equalsUpper(w, "SQL_FLOAT") || equalsUpper(w, "SQL_NUMERIC")) return "REAL";
    return {};
}

std::string unquote(std::string_view q)
{
    if (q.size() < 2) return std::string(q);
    const char open = q.front();
    const char close = open == '[' ? ']' : open;
    std::string out;
    for (size_t i = 1; i + 1 < q.size(); ++i) {
        out += q[i];
        if (q[i] == close && open != '[' && i + 2 < q.size() && q[i + 1] == close) ++i;
    }
    return out;
}

std::string quoteName(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

class Rewriter {
public:
    explicit Rewriter(std::string_view sql) : src_(sql), all_(tokenize(sql, damaged_))
    {
        for (size_t i = 0; i < all_.size(); ++i)
            if (all_[i].kind != Kind::Space && all_[i].kind != Kind::Comment) sig_.push_back(i);
        computeDepths();
    }

    RewrittenStatement run()
    {
        // An unterminated literal: SQLite's own message about it is clearer than any rewrite.
        if (damaged_) return RewrittenStatement{std::string(src_), {}};
        for (size_t k = 0; k < sig_.size(); ++k) {
            if (isWord(k, "SUBSTRING") && isOp(k + 1, "(")) rewriteSubstring(k + 1);
            if (isWord(k, "CAST") && isOp(k + 1, "(")) rewriteCast(k + 1);
        }
        for (size_t k = 0; k < sig_.size(); ++k) {
            if (tok(k).kind == Kind::Path) {
                tok(k).replacement = quoteName(text(k));
                tok(k).replaced = true;
            }
        }
        for (size_t k = 0; k < sig_.size(); ++k) {
            if (isWord(k, "SELECT")) nameExpressionColumns(k);
            if ((isWord(k, "FROM") && !tok(k).consumed)) fromList(k);
            if (isWord(k, "JOIN") || isWord(k, "INTO") || isWord(k, "UPDATE")) tableAt(k + 1);
        }
        RewrittenStatement r;
        for (const Token& t : all_) {
            if (t.replaced) r.sql += t.replacement;
            else r.sql.append(src_.substr(t.begin, t.end - t.begin));
            r.sql += t.after;
        }
        r.tables = std::move(tables_);
        return r;
    }

private:
    Token& tok(size_t k) { return all_[sig_[k]]; }
    std::string_view text(size_t k) const
    {
        const Token& t = all_[sig_[k]];
        return src_.substr(t.begin, t.end - t.begin);
    }
    bool valid(size_t k) const { return k < sig_.size(); }
    bool isWord(size_t k, std::string_view upper) const
    {
        return valid(k) && all_[sig_[k]].kind == Kind::Word && equalsUpper(text(k), upper);
    }
    bool isOp(size_t k, std::string_view op) const
    {
        return valid(k) && all_[sig_[k]].kind == Kind::Op && text(k) == op;
    }
    int depth(size_t k) const { return all_[sig_[k]].depth; }

    void computeDepths()
    {
        std::vector<size_t> open;
        for (size_t k = 0; k < sig_.size(); ++k) {
            Token& t = tok(k);
            if (isOp(k, "(")) {
                t.depth = int(open.size());
                open.push_back(k);
            } else if (isOp(k, ")") && !open.empty()) {
                const size_t o = open.back();
                open.pop_back();
                t.depth = int(open.size());
                t.match = int(o);
                tok(o).match = int(k);
            } else {
                t.depth = int(open.size());
            }
        }
    }

    // The last significant index inside the parentheses opened at `open` (exclusive end).
    size_t closeOf(size_t open) const
    {
        const int m = all_[sig_[open]].match;
        return m < 0 ? sig_.size() : size_t(m);
    }

    void replace(size_t k, std::string with)
    {
        tok(k).replacement = std::move(with);
        tok(k).replaced = true;
    }

    // substring(x from a for b): FROM and FOR at the call's own level become commas.
    void rewriteSubstring(size_t open)
    {
        const int inner = depth(open) + 1;
        const size_t close = closeOf(open);
        bool hadFrom = false;
        for (size_t k = open + 1; k < close; ++k) {
            if (depth(k) != inner) continue;
            if (isWord(k, "FROM")) {
                replace(k, ",");
                tok(k).consumed = true;
                hadFrom = true;
            } else if (isWord(k, "FOR")) {
                replace(k, hadFrom ? "," : ", 1,");
                tok(k).consumed = true;
            }
        }
    }

    void rewriteCast(size_t open)
    {
        const int inner = depth(open) + 1;
        const size_t close = closeOf(open);
        for (size_t k = open + 1; k + 1 < close; ++k) {
            if (depth(k) == inner && isWord(k, "AS") && tok(k + 1).kind == Kind::Word) {
                std::string t = castType(text(k + 1));
                if (!t.empty()) replace(k + 1, std::move(t));
            }
        }
    }

    // A token that can end an expression, so a name after it is an alias.
    bool endsExpression(size_t k) const
    {
        const Token& t = all_[sig_[k]];
        switch (t.kind) {
        case Kind::String:
        case Kind::QuotedName:
        case Kind::Number:
        case Kind::Param:
            return true;
        case Kind::Word:
            return !continuesExpression(text(k));
        case Kind::Op:
            return text(k) == ")";
        default:
            return false;
        }
    }

    // True when the select-list item [a, b] has a name of its own: *, t.*, a column, or an alias.
    bool itemIsNamed(size_t a, size_t b) const
    {
        const Token& last = all_[sig_[b]];
        if (a == b) {
            if (isOp(a, "*")) return true;
            return (last.kind == Kind::Word && !isValueWord(text(a))) || last.kind == Kind::QuotedName;
        }
        // t.* or t.column or schema.t.column
        bool dotted = true;
        for (size_t k = a; k <= b; ++k) {
            const bool nameSlot = (k - a) % 2 == 0;
            if (nameSlot) {
                const Kind kind = all_[sig_[k]].kind;
                const bool ok = (kind == Kind::Word && !isValueWord(text(k))) || kind == Kind::QuotedName || (k == b && isOp(k, "*"));
                if (!ok) { dotted = false; break; }
            } else if (!isOp(k, ".")) {
                dotted = false;
                break;
            }
        }
        if (dotted && (b - a) % 2 == 0) return true;
        // An alias: "expr AS name" or "expr name".
        const bool aliasToken = (last.kind == Kind::Word && !isValueWord(text(b)) && !continuesExpression(text(b))) ||
                                last.kind == Kind::QuotedName ||
                                last.kind == Kind::String;
        if (!aliasToken) return false;
        if (isWord(b - 1, "AS")) return true;
        return last.kind != Kind::String && endsExpression(b - 1);
    }

    void nameExpressionColumns(size_t select)
    {
        const int d = depth(select);
        size_t k = select + 1;
        if (isWord(k, "DISTINCT") || isWord(k, "ALL")) ++k;
        int unnamed = 0;
        size_t itemStart = k;
        auto finishItem = [&](size_t end) {   // end: exclusive
            if (end <= itemStart) return;
            if (!itemIsNamed(itemStart, end - 1)) {
                tok(end - 1).after += unnamed == 0 ? " AS EXPR" : " AS EXPR_" + std::to_string(unnamed);
                ++unnamed;
            }
        };
        for (; k < sig_.size(); ++k) {
            if (depth(k) < d) break;
            if (depth(k) > d) continue;
            if (isOp(k, ";")) break;
            if (tok(k).kind == Kind::Word && endsClause(text(k)) && !tok(k).consumed) break;
            if (isOp(k, ",")) {
                finishItem(k);
                itemStart = k + 1;
            }
        }
        finishItem(k);
    }

    void addTable(std::string name, bool isPath)
    {
        for (const auto& t : tables_)
            if (t.isPath == isPath && t.name.size() == name.size() &&
                std::equal(t.name.begin(), t.name.end(), name.begin(), [](char x, char y) {
                    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
                }))
                return;
        tables_.push_back(TableReference{std::move(name), isPath});
    }

    // The token at `k` names a table when it is a name not followed by "." (schema) or "(" (a
    // table-valued function).
    void tableAt(size_t k)
    {
        if (!valid(k)) return;
        if (isOp(k + 1, ".") || isOp(k + 1, "(")) return;
        const Token& t = tok(k);
        if (t.kind == Kind::Word && !isClauseWord(text(k))) addTable(std::string(text(k)), false);
        else if (t.kind == Kind::QuotedName) addTable(unquote(text(k)), false);
        else if (t.kind == Kind::Path) addTable(std::string(text(k)), true);
    }

    // FROM a [alias], b [alias] ...: the first name and every name after a comma at this level.
    void fromList(size_t from)
    {
        const int d = depth(from);
        tableAt(from + 1);
        for (size_t k = from + 1; k < sig_.size(); ++k) {
            if (depth(k) < d) break;
            if (depth(k) > d) continue;
            if (isOp(k, ";")) break;
            if (tok(k).kind == Kind::Word && endsClause(text(k)) && !isWord(k, "FROM")) break;
            if (isWord(k, "SELECT")) break;
            if (isOp(k, ",")) tableAt(k + 1);
        }
    }

    std::string_view src_;
    bool damaged_ = false;
    std::vector<Token> all_;
    std::vector<size_t> sig_;     // indices into all_ of the significant tokens
    std::vector<TableReference> tables_;
};

} // namespace

RewrittenStatement rewriteStatement(std::string_view sql)
{
    return Rewriter(sql).run();
}

std::string_view withoutFinalOrderBy(std::string_view sql)
{
    bool damaged = false;
    const std::vector<Token> tokens = tokenize(sql, damaged);
    if (damaged) return sql;
    auto text = [&](const Token& t) { return sql.substr(t.begin, t.end - t.begin); };
    int depth = 0;
    size_t orderAt = std::string_view::npos;   // the ORDER of the last ORDER BY at depth 0
    bool after = false;                         // tokens seen after it
    bool keep = false;                          // something after it that the statement needs
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Kind::Space || t.kind == Kind::Comment) continue;
        const std::string_view w = text(t);
        if (t.kind == Kind::Op && w == "(") ++depth;
        else if (t.kind == Kind::Op && w == ")") --depth;
        if (depth < 0) return sql;
        if (depth == 0 && t.kind == Kind::Word && equalsUpper(w, "ORDER")) {
            size_t j = i + 1;
            while (j < tokens.size() && (tokens[j].kind == Kind::Space || tokens[j].kind == Kind::Comment)) ++j;
            if (j < tokens.size() && tokens[j].kind == Kind::Word && equalsUpper(text(tokens[j]), "BY")) {
                orderAt = t.begin;
                after = false;
                keep = false;
                i = j;
                continue;
            }
        }
        if (orderAt == std::string_view::npos) continue;
        after = true;
        // A limit or a parameter in the terms (its value bound by position) stays; so does
        // anything past the statement's end.
        if (t.kind == Kind::Param || (t.kind == Kind::Op && w == ";") ||
            (depth == 0 && t.kind == Kind::Word && isOneOf(w, {"LIMIT", "OFFSET"})))
            keep = true;
    }
    if (orderAt == std::string_view::npos || !after || keep || depth != 0) return sql;
    return sql.substr(0, orderAt);
}

std::optional<std::string> withRowLocator(std::string_view sql)
{
    bool damaged = false;
    const std::vector<Token> tokens = tokenize(sql, damaged);
    if (damaged) return std::nullopt;
    auto text = [&](const Token& t) { return sql.substr(t.begin, t.end - t.begin); };
    // The significant tokens at depth 0 (and the opening parenthesis of each group).
    std::vector<size_t> top;
    int depth = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Kind::Space || t.kind == Kind::Comment) continue;
        const std::string_view w = text(t);
        if (t.kind == Kind::Op && w == ")") {
            if (--depth < 0) return std::nullopt;
            continue;
        }
        if (depth == 0) top.push_back(i);
        if (t.kind == Kind::Op && w == "(") ++depth;
    }
    if (depth != 0 || top.empty()) return std::nullopt;
    auto word = [&](size_t k, std::initializer_list<std::string_view> upper) {
        return k < top.size() && tokens[top[k]].kind == Kind::Word && isOneOf(text(tokens[top[k]]), upper);
    };
    if (!word(0, {"SELECT"})) return std::nullopt;
    if (word(1, {"DISTINCT"})) return std::nullopt;
    size_t from = 0;
    for (size_t k = 1; k < top.size(); ++k) {
        const Token& t = tokens[top[k]];
        if (t.kind == Kind::Op && text(t) == ";") {
            // Nothing but blanks may follow the statement.
            if (k + 1 != top.size()) return std::nullopt;
            break;
        }
        if (word(k, {"UNION", "INTERSECT", "EXCEPT", "RIGHT", "FULL", "WITH", "VALUES", "SELECT"})) return std::nullopt;
        // A row of groups, of a window or of a limited result is only found by computing them
        // all again: such a statement is better read whole.
        if (word(k, {"GROUP", "HAVING", "WINDOW", "OVER", "LIMIT", "OFFSET"})) return std::nullopt;
        if (word(k, {"COUNT", "SUM", "AVG", "MIN", "MAX", "TOTAL", "GROUP_CONCAT"}) && k + 1 < top.size() &&
            tokens[top[k + 1]].kind == Kind::Op && text(tokens[top[k + 1]]) == "(")
            return std::nullopt;
        if (!from && word(k, {"FROM"})) from = k;
    }
    if (!from || from + 1 >= top.size()) return std::nullopt;
    // The first FROM item: a table name (or a path), then its alias, with or without AS.
    const Token& table = tokens[top[from + 1]];
    if (table.kind != Kind::Word && table.kind != Kind::QuotedName && table.kind != Kind::Path) return std::nullopt;
    size_t k = from + 2;
    if (k < top.size() && tokens[top[k]].kind == Kind::Op && text(tokens[top[k]]) == ".") return std::nullopt;   // schema.table
    if (word(k, {"AS"})) ++k;
    std::string qualifier;
    const bool aliased = k < top.size() &&
                         (tokens[top[k]].kind == Kind::QuotedName ||
                          (tokens[top[k]].kind == Kind::Word &&
                           !isOneOf(text(tokens[top[k]]), {"WHERE", "LEFT", "INNER", "CROSS", "JOIN", "NATURAL", "ORDER", "GROUP",
                                                           "LIMIT", "ON", "USING", "HAVING", "WINDOW", "INDEXED", "NOT"})));
    if (aliased) qualifier = text(tokens[top[k]]);
    else if (table.kind == Kind::Path) return std::nullopt;   // a path names its table only through an alias
    else qualifier = text(table);
    // After SELECT (and ALL).
    const size_t at = word(1, {"ALL"}) ? tokens[top[1]].end : tokens[top[0]].end;
    std::string out;
    out.reserve(sql.size() + qualifier.size() + 10);
    out.append(sql.substr(0, at));
    out += ' ';
    out += qualifier;
    out += ".rowid,";
    out.append(sql.substr(at));
    return out;
}

std::string quoteName(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

} // namespace korvan::store::sql
