/*
 * Each node evaluates one operand or operator against a record context and returns a reference to
 * its own `tmp`, so a result stays valid only until that node is evaluated again. Constructors fix
 * the result type letter ('C', 'N', 'D', 'L') and the width, and set tmp's kind once; eval then
 * writes only the matching member. Children are owned through NodeP members and evaluated before
 * the parent combines their values.
 */
#pragma once
// Internal to the expression engine: the nodes of the compiled tree other than function calls
// (literals, fields, concatenation, arithmetic, comparisons, logic).
#include <cmath>
#include <cstring>
#include <string>

#include "store/dbf_file.h"
#include "store/expr_detail.h"
#include "store/field_codec.h"

namespace korvan::store::expr_detail {

// Stores its value in tmp and returns it unchanged. Text is as wide as its length, numbers and
// dates take 8, and any other kind is a logical of width 1.
struct Literal : Node {
    explicit Literal(Value v)
    {
        tmp = std::move(v);
        switch (tmp.kind) {
        case Value::Kind::Char: type = 'C'; width = int(tmp.text.size()); break;
        case Value::Kind::Number: type = 'N'; width = 8; break;
        case Value::Kind::Date: type = 'D'; width = 8; break;
        default: type = 'L'; width = 1; break;
        }
    }
    const Value& eval(const Ctx&) const override { return tmp; }
};

// offset and size locate the field's bytes in the record; desc is kept for decodeField.
struct FieldNode : Node {
    int offset = 0, size = 0, index = 0;
    char ftype = 'C';
    FieldDesc desc;
    bool vfp = false;
    FieldNode(const FieldDesc& f, int idx, bool visualFoxPro)
        : offset(f.offset), size(f.width), index(idx), ftype(f.type), desc(f), vfp(visualFoxPro)
    {
        // Field types outside these cases leave the node's type, width and tmp's kind as they
        // were.
        switch (ftype) {
        case 'C': type = 'C'; width = f.width; tmp.kind = Value::Kind::Char; break;
        case 'N': case 'F': case 'I': case 'B': case 'Y':
            type = 'N'; width = 8; tmp.kind = Value::Kind::Number; break;
        case 'D': type = 'D'; width = 8; tmp.kind = Value::Kind::Date; break;
        case 'L': type = 'L'; width = 1; tmp.kind = Value::Kind::Logical; break;
        default: break;
        }
    }
    // Appends the field's bytes exactly as stored, padding included.
    void appendPlain(const Ctx& c, std::string& out) const override
    {
        out.append(reinterpret_cast<const char*>(c.rec) + offset, size_t(size));
    }
    const Value& eval(const Ctx& c) const override
    {
        // Character fields return the stored bytes untrimmed, so a field of width 10 always yields
        // 10 characters.
        if (ftype == 'C') {
            tmp.text.assign(reinterpret_cast<const char*>(c.rec) + offset, size_t(size));
            return tmp;
        }
        // Blank and unreadable values are the type's empty value: 0, the empty date, .F.
        const FieldValue v = decodeField(desc, c.rec, vfp);
        switch (type) {
        case 'N': tmp.number = v.number(); break;
        // A datetime field read as a date keeps only its day.
        case 'D': tmp.julian = v.kind == FieldValue::Kind::Date || v.kind == FieldValue::Kind::DateTime ? v.julian : 0; break;
        case 'L': tmp.logical = v.kind == FieldValue::Kind::Logical && v.logical; break;
        default: break;
        }
        return tmp;
    }
};

struct Concat : Node {
    NodeP a, b;
    bool minus;
    Concat(NodeP x, NodeP y, bool m) : a(std::move(x)), b(std::move(y)), minus(m)
    {
        type = 'C';
        width = a->width + b->width;
        tmp.kind = Value::Kind::Char;
    }
    // Appends each side's plain form in order, without building this node's value.
    void appendPlain(const Ctx& c, std::string& out) const override
    {
        a->appendPlain(c, out);
        b->appendPlain(c, out);
    }
    const Value& eval(const Ctx& c) const override
    {
        const Value& x = a->eval(c);
        tmp.text.assign(x.text);
        const Value& y = b->eval(c);
        // With minus, the left side's trailing blanks move to the end: "AB  " and "CD" give "ABCD
        // ", the same length as with '+'.
        if (!minus) {
            tmp.text.append(y.text);
        } else {
            size_t n = tmp.text.size();
            while (n > 0 && tmp.text[n - 1] == ' ')
                --n;
            size_t blanks = tmp.text.size() - n;
            tmp.text.resize(n);
            tmp.text.append(y.text);
            tmp.text.append(blanks, ' ');
        }
        return tmp;
    }
};

struct Arith : Node {
    NodeP a, b;
    char op;
    Arith(NodeP x, NodeP y, char o, char resultType) : a(std::move(x)), b(std::move(y)), op(o)
    {
        type = resultType;
        width = 8;
        tmp.kind = resultType == 'D' ? Value::Kind::Date : Value::Kind::Number;
    }
    // A date enters arithmetic as its Julian day number, so a date plus 30 is 30 days later and
    // one date minus another is a count of days.
    static double num(const Value& v) { return v.kind == Value::Kind::Date ? double(v.julian) : v.number; }
    const Value& eval(const Ctx& c) const override
    {
        double x = num(a->eval(c));
        double y = num(b->eval(c));
        double r = 0;
        switch (op) {
        case '+': r = x + y; break;
        case '-': r = x - y; break;
        case '*': r = x * y; break;
        // Division or remainder by zero yields 0 rather than an infinity or NaN.
        case '/': r = y == 0 ? 0 : x / y; break;
        case '%': r = y == 0 ? 0 : std::fmod(x, y); break;
        }
        // A date result is truncated toward zero to a whole Julian day.
        if (type == 'D')
            tmp.julian = int32_t(r);
        else
            tmp.number = r;
        return tmp;
    }
};

struct Negate : Node {
    NodeP a;
    explicit Negate(NodeP x) : a(std::move(x)) { type = 'N'; width = 8; tmp.kind = Value::Kind::Number; }
    const Value& eval(const Ctx& c) const override
    {
        tmp.number = -a->eval(c).number;
        return tmp;
    }
};

struct Compare : Node {
    NodeP a, b;
    std::string op;
    Compare(NodeP x, NodeP y, std::string o) : a(std::move(x)), b(std::move(y)), op(std::move(o))
    {
        type = 'L';
        width = 1;
        tmp.kind = Value::Kind::Logical;
    }
    const Value& eval(const Ctx& c) const override
    {
        const Value& x = a->eval(c);
        const Value& y = b->eval(c);
        int cmp = 0;
        // "$" tests whether the left text occurs in the right one: "B" $ "ABC" is true, and an
        // empty left side is never found.
        if (op == "$") {
            tmp.logical = x.text.empty() ? false : y.text.find(x.text) != std::string::npos;
            return tmp;
        }
        switch (x.kind) {
        case Value::Kind::Char:
            // "==" needs identical text, length included; the other operators go through
            // compareText, under which "ABC" = "AB" is true.
            if (op == "==") {
                tmp.logical = x.text == y.text;
                return tmp;
            }
            cmp = compareText(x.text, y.text);
            break;
        case Value::Kind::Number:
            cmp = x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
            break;
        case Value::Kind::Date:
            cmp = x.julian < y.julian ? -1 : x.julian > y.julian ? 1 : 0;
            break;
        default:
            // Logicals order .F. before .T..
            cmp = int(x.logical) - int(y.logical);
            break;
        }
        if (op == "=" || op == "==")
            tmp.logical = cmp == 0;
        else if (op == "<>" || op == "#" || op == "!=")
            tmp.logical = cmp != 0;
        else if (op == "<")
            tmp.logical = cmp < 0;
        else if (op == ">")
            tmp.logical = cmp > 0;
        else if (op == "<=")
            tmp.logical = cmp <= 0;
        else
            tmp.logical = cmp >= 0;
        return tmp;
    }
};

struct Logic : Node {
    NodeP a, b;
    char op;   // '&', '|', '!'
    Logic(NodeP x, NodeP y, char o) : a(std::move(x)), b(std::move(y)), op(o)
    {
        type = 'L';
        width = 1;
        tmp.kind = Value::Kind::Logical;
    }
    const Value& eval(const Ctx& c) const override
    {
        // '!' reads only a; && and || skip b once a decides the result.
        if (op == '!')
            tmp.logical = !a->eval(c).logical;
        else if (op == '&')
            tmp.logical = a->eval(c).logical && b->eval(c).logical;
        else
            tmp.logical = a->eval(c).logical || b->eval(c).logical;
        return tmp;
    }
};

} // namespace korvan::store::expr_detail
