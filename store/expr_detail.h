#pragma once
// Internal to the expression engine (expr.cpp, expr_lexer, expr_nodes, expr_functions): the
// compiled tree's node, what it is evaluated on, and the helpers its parts share.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "store/expr.h"
#include "store/value.h"

namespace korvan::store::expr_detail {

struct Ctx {
    const uint8_t* rec;
    uint32_t recno;
};

// One node of the compiled tree. Each node keeps its result in `tmp` so that evaluating a key
// allocates nothing once the strings have grown to their size.
struct Node {
    char type = 'C';     // C N D L
    int width = 0;       // C: most bytes the result can have
    mutable Value tmp;
    virtual ~Node() = default;
    virtual const Value& eval(const Ctx& c) const = 0;
    // Character fields joined with '+' only: appends the raw bytes of the result to `out`.
    virtual void appendPlain(const Ctx& c, std::string& out) const { out.append(eval(c).text); }
};


using NodeP = std::unique_ptr<Node>;

// An ExprError naming the expression `text`.
[[noreturn]] void fail(const std::string& what, std::string_view text);

// The Julian day of a real calendar date, 0 for anything else (31/02, month 13, year 0).
int32_t validJulian(int y, int m, int d);

// xBase comparison of texts with SET EXACT OFF: the left side is cut to (or blank-padded to)
// the right side's length.
int compareText(const std::string& a, const std::string& b);

} // namespace korvan::store::expr_detail
