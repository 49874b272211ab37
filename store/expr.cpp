/*
 * Compiles xBase expression text into a tree of typed nodes by recursive descent, then evaluates
 * that tree on raw records. Parser reads tokens from Lexer, one method per precedence level, and
 * checks each operand's type letter while building Logic, Compare, Concat, Arith, Negate, Literal,
 * FieldNode and Call nodes, so type mismatches are found when the expression is compiled. The
 * Expression constructor trims and parses the text, then uses collectJoined to find keys that are
 * only character fields joined by '+'. appendKey copies those fields' bytes directly; every other
 * evaluation passes a Ctx of record pointer and record number down the tree.
 */
#include "store/expr.h"

#include <algorithm>
#include <cctype>

#include "store/expr_detail.h"
#include "store/expr_functions.h"
#include "store/expr_lexer.h"
#include "store/expr_nodes.h"
#include "store/key_encoding.h"
#include "store/path.h"

namespace korvan::store {

namespace {

using namespace expr_detail;

// Levels from loosest to tightest: OR, AND, NOT, comparison, additive, multiplicative, unary sign,
// primary. Each level parses its operands by calling the next tighter level.
class Parser {
public:
    Parser(std::string_view text, const TableSchema& schema) : s_(text), schema_(schema), lex_(text) {}

    // The whole text must be consumed: for "A B", A is parsed and the leftover B fails as
    // unexpected text.
    NodeP parseAll()
    {
        NodeP n = parseOr();
        if (tok_.kind != Tok::End)
            fail("Texto inesperado \"" + tok_.text + "\"", s_);
        return n;
    }

private:
    std::string_view s_;
    const TableSchema& schema_;
    Lexer lex_;
    // A reference to the lexer's current token, which changes on every advance; code that needs a
    // token after advancing copies it first. It must stay declared after lex_, because it is bound
    // while lex_ is being initialized.
    const Token& tok_ = lex_.token();

    void advance() { lex_.advance(); }
    bool isOp(const char* op) const { return lex_.isOp(op); }

    // Fails with `what` in the message unless the node's type letter is `t`.
    static void needType(const Node& n, char t, const char* what, std::string_view text)
    {
        if (n.type != t)
            fail(std::string("Tipo incompatível em ") + what, text);
    }

    NodeP parseOr()
    {
        NodeP a = parseAnd();
        // The loop makes OR left-associative: "a OR b OR c" becomes Logic(Logic(a, b), c). Both
        // operands are parsed before their types are checked.
        while (isOp("OR")) {
            advance();
            NodeP b = parseAnd();
            needType(*a, 'L', ".OR.", s_);
            needType(*b, 'L', ".OR.", s_);
            a = std::make_unique<Logic>(std::move(a), std::move(b), '|');
        }
        return a;
    }

    NodeP parseAnd()
    {
        NodeP a = parseNot();
        while (isOp("AND")) {
            advance();
            NodeP b = parseNot();
            needType(*a, 'L', ".AND.", s_);
            needType(*b, 'L', ".AND.", s_);
            a = std::make_unique<Logic>(std::move(a), std::move(b), '&');
        }
        return a;
    }

    NodeP parseNot()
    {
        // Recursing on itself lets ".NOT. .NOT. x" nest. NOT binds looser than comparisons, so
        // "NOT a = b" negates the whole comparison.
        if (isOp("NOT")) {
            advance();
            NodeP a = parseNot();
            needType(*a, 'L', ".NOT.", s_);
            return std::make_unique<Logic>(std::move(a), nullptr, '!');
        }
        return parseComparison();
    }

    NodeP parseComparison()
    {
        NodeP a = parseAdditive();
        // At most one comparison per level: in "a = b = c", the second operator is left over and
        // rejected higher up as unexpected text or a missing ')'.
        static const char* ops[] = {"=", "==", "<>", "#", "!=", "<", ">", "<=", ">=", "$"};
        for (const char* op : ops) {
            if (isOp(op)) {
                // The operator text is copied before advance() replaces the token it lives in.
                std::string o = tok_.text;
                advance();
                NodeP b = parseAdditive();
                // Both sides must have the same type letter, and '$' also requires characters:
                // comparing a number with a date fails here.
                if (a->type != b->type || (o == "$" && a->type != 'C'))
                    fail("Tipos diferentes comparados com " + o, s_);
                return std::make_unique<Compare>(std::move(a), std::move(b), o);
            }
        }
        return a;
    }

    NodeP parseAdditive()
    {
        NodeP a = parseMultiplicative();
        while (isOp("+") || isOp("-")) {
            char op = tok_.text[0];
            advance();
            NodeP b = parseMultiplicative();
            // The type table for '+' and '-': C with C is concatenation ('-' is the blank-moving
            // form); N with N gives N; D plus or minus N gives D; N + D gives D, but N - D fails;
            // D - D gives N, a count of days. Every other pairing fails.
            if (a->type == 'C' && b->type == 'C')
                a = std::make_unique<Concat>(std::move(a), std::move(b), op == '-');
            else if (a->type == 'N' && b->type == 'N')
                a = std::make_unique<Arith>(std::move(a), std::move(b), op, 'N');
            else if (a->type == 'D' && b->type == 'N')
                a = std::make_unique<Arith>(std::move(a), std::move(b), op, 'D');
            else if (a->type == 'N' && b->type == 'D' && op == '+')
                a = std::make_unique<Arith>(std::move(a), std::move(b), op, 'D');
            else if (a->type == 'D' && b->type == 'D' && op == '-')
                a = std::make_unique<Arith>(std::move(a), std::move(b), op, 'N');
            else
                fail(std::string("Tipos incompatíveis em '") + op + "'", s_);
        }
        return a;
    }

    NodeP parseMultiplicative()
    {
        NodeP a = parseUnary();
        while (isOp("*") || isOp("/") || isOp("%")) {
            char op = tok_.text[0];
            advance();
            NodeP b = parseUnary();
            // '*', '/' and '%' take numbers only.
            if (a->type != 'N' || b->type != 'N')
                fail(std::string("Tipos incompatíveis em '") + op + "'", s_);
            a = std::make_unique<Arith>(std::move(a), std::move(b), op, 'N');
        }
        return a;
    }

    NodeP parseUnary()
    {
        if (isOp("-") || isOp("+")) {
            bool neg = tok_.text == "-";
            advance();
            NodeP a = parseUnary();
            needType(*a, 'N', "sinal", s_);
            // Unary '+' only checks the type and adds no node. "- -x" nests two Negate nodes.
            if (!neg)
                return a;
            return std::make_unique<Negate>(std::move(a));
        }
        return parsePrimary();
    }

    NodeP parsePrimary()
    {
        // A copy, because advance() below replaces the token tok_ refers to.
        Token t = tok_;
        switch (t.kind) {
        case Tok::Number: advance(); return std::make_unique<Literal>(Value::num(t.number));
        case Tok::String: advance(); return std::make_unique<Literal>(Value::chars(t.text));
        case Tok::Date: advance(); return std::make_unique<Literal>(Value::date(t.julian));
        case Tok::Logical: advance(); return std::make_unique<Literal>(Value::boolean(t.logical));
        case Tok::LParen: {
            advance();
            NodeP n = parseOr();
            if (tok_.kind != Tok::RParen)
                fail("Falta ')'", s_);
            advance();
            return n;
        }
        case Tok::Ident: {
            advance();
            if (tok_.kind == Tok::LParen)
                return parseCall(t.text);
            if (isOp("->")) {   // alias->field: the alias is the table itself
                advance();
                if (tok_.kind != Tok::Ident)
                    fail("Falta o campo depois de ->", s_);
                // The field name after "->" replaces the alias text, which is dropped without any
                // check.
                t = tok_;
                advance();
            }
            int i = schema_.indexOf(t.text);
            // Raised directly rather than through fail(), so that the message can name the table
            // as well as the expression.
            if (i < 0)
                throw ExprError("Campo " + t.text + " não existe em " + schema_.tableName +
                                " (expressão \"" + std::string(s_) + "\")");
            const FieldDesc& f = schema_.fields[size_t(i)];
            // Fields whose type letter is not in this list are rejected at compile time.
            if (std::string_view("CNFIBYDL").find(f.type) == std::string_view::npos)
                fail("Campo " + f.name + " do tipo " + f.type + " não pode ser usado", s_);
            return std::make_unique<FieldNode>(f, i, schema_.isVisualFoxPro());
        }
        // fail() never returns, so the switch needs no return after these cases.
        case Tok::End: fail("Expressão incompleta", s_);
        default: fail("Texto inesperado \"" + t.text + "\"", s_);
        }
    }

    NodeP parseCall(const std::string& name)
    {
        const Function* def = findFunction(name);
        if (!def)
            throw ExprError("Função desconhecida " + name + "() na expressão \"" + std::string(s_) + "\"");
        advance();   // (
        auto call = std::make_unique<Call>();
        call->fn = def;
        // "()" gives zero arguments. Each argument is a full expression, so arguments may
        // themselves contain comparisons, logic or calls.
        if (tok_.kind != Tok::RParen) {
            for (;;) {
                call->args.push_back(parseOr());
                if (tok_.kind == Tok::Comma) {
                    advance();
                    continue;
                }
                break;
            }
        }
        if (tok_.kind != Tok::RParen)
            fail("Falta ')' em " + name + "()", s_);
        advance();
        // Checks the argument count and applies the function's type rule, which sets the call's
        // type and width.
        typeCall(*call, s_);
        return call;
    }
};

// The fields of an expression that is exactly field names joined with '+' (a single field
// included), in order; `ok` false for anything else. `chars` stays true while they are all
// character fields.
void collectJoined(const Node* n, std::vector<int>& out, bool& ok, bool& chars)
{
    // Example: "NAME+CITY" is Concat(FieldNode, FieldNode), so both field indexes are appended in
    // order. Any other node sets ok false, but recursion into siblings continues, so `out` can
    // still grow afterwards.
    if (auto* f = dynamic_cast<const FieldNode*>(n)) {
        if (f->ftype != 'C')
            chars = false;
        out.push_back(f->index);
        return;
    }
    if (auto* c = dynamic_cast<const Concat*>(n); c && !c->minus) {
        collectJoined(c->a.get(), out, ok, chars);
        collectJoined(c->b.get(), out, ok, chars);
        return;
    }
    ok = false;
}

} // namespace

Expression::Expression(std::string_view text, const TableSchema& schema) : text_(text)
{
    // Only the parsed view is trimmed; text_ keeps the caller's text unchanged for messages and
    // text().
    std::string_view t = text;
    while (!t.empty() && std::isspace(uint8_t(t.back())))
        t.remove_suffix(1);
    // Empty or whitespace-only text is rejected before any parsing.
    if (t.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw ExprError("Expressão vazia");
    Parser p(t, schema);
    root_ = p.parseAll();
    bool ok = true, chars = true;
    collectJoined(root_.get(), joined_, ok, chars);
    // collectJoined may already have pushed indexes before it reached a node that is not a field,
    // so they are discarded here.
    if (!ok)
        joined_.clear();
    // The raw-byte key path is used only when the shape is right and every joined field is a
    // character field.
    plainChars_ = ok && chars;
}

Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

char Expression::type() const { return root_->type; }
int Expression::width() const { return root_->width; }

Value Expression::evaluate(const uint8_t* record, uint32_t recno) const
{
    // Returns a copy of the root's scratch value, so the result stays valid after the next
    // evaluation.
    return root_->eval(Ctx{record, recno});
}

bool Expression::isTrue(const uint8_t* record, uint32_t recno) const
{
    // The type is checked on every call, not at construction, so a non-logical expression fails
    // only when it is used as a condition.
    if (root_->type != 'L')
        throw ExprError("A expressão \"" + text_ + "\" não é lógica");
    return root_->eval(Ctx{record, recno}).logical;
}

void Expression::appendKey(const uint8_t* record, uint32_t recno, int keyLength, std::string& out) const
{
    // Example: two 10-byte fields with a key length of 15 append 20 bytes, and the resize then
    // cuts them to 15. With a key length of 25, it pads them to 25 with blanks.
    if (plainChars_) {
        // Character fields joined with '+': their bytes, padded with blanks or cut as appendKey does.
        const size_t start = out.size();
        root_->appendPlain(Ctx{record, recno}, out);
        out.resize(start + size_t(keyLength), ' ');
        return;
    }
    const Value& v = root_->eval(Ctx{record, recno});
    // All other expressions are evaluated, and the shared key encoder formats the value according
    // to the root's type letter.
    store::appendKey(v, root_->type, keyLength, out);
}

} // namespace korvan::store
