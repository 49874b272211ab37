#pragma once
// Internal to the expression engine: the functions an expression may call, and the call node.
#include <string>
#include <string_view>
#include <vector>

#include "store/expr_detail.h"

namespace korvan::store::expr_detail {

enum class Fn { Upper, Lower, Substr, Left, Right, Str, Dtos, Dtoc, Val, Rtrim, Ltrim, Alltrim, Padl,
                Padr, Iif, Deleted, Recno, Empty, Year, Month, Day, Ctod, Strzero, Descend, Transform, Len,
                Cdow, Cmonth };

struct FnDef {
    const char* name;
    Fn fn;
    int minArgs, maxArgs;
};

// Finds a function by its name or, as xBase allows, by the first four or more letters of it.
const FnDef* findFunction(const std::string& upper);

struct Call : Node {
    Fn fn;
    std::vector<NodeP> args;
    char padChar = ' ';

    const Value& arg(int i, const Ctx& c) const { return args[size_t(i)]->eval(c); }
    int intArg(int i, const Ctx& c) const;
    const Value& eval(const Ctx& c) const override;
};

// Checks the arguments of `call` (of function `def`) and sets its result's type and width.
// `text` is the expression, for the message of an ExprError.
void typeCall(Call& call, const FnDef& def, std::string_view text);

} // namespace korvan::store::expr_detail
