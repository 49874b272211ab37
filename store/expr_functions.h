#pragma once
// Internal to the expression engine: the functions an expression may call, and the call node.
#include <string>
#include <string_view>
#include <vector>

#include "store/expr_detail.h"

namespace korvan::store::expr_detail {

struct Call;
struct Args;

// A function an expression may call (the table of them is in expr_functions.cpp).
struct Function {
    const char* name;
    int minArgs, maxArgs;
    // Checks the arguments (ExprError naming the function) and sets the call's type and width.
    void (*type)(const Args& args);
    // The call's value on a record, kept in the call's `tmp` (or an argument's value as it is).
    const Value& (*eval)(const Call& call, const Ctx& c);
};

// Finds a function by its name or, as xBase allows, by the first four or more letters of it.
const Function* findFunction(const std::string& upper);

struct Call : Node {
    const Function* fn = nullptr;
    std::vector<NodeP> args;

    const Value& arg(int i, const Ctx& c) const { return args[size_t(i)]->eval(c); }
    // A number argument as an int, clamped to +-1e9.
    int intArg(int i, const Ctx& c) const;
    const Value& eval(const Ctx& c) const override { return fn->eval(*this, c); }
};

// Checks the number of arguments of `call` and applies its function's type rule. `text` is the
// expression, for the message of an ExprError.
void typeCall(Call& call, std::string_view text);

} // namespace korvan::store::expr_detail
