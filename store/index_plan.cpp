/*
 * Turns a schema's index tags into look-up plans. keyFields compiles each key text once and caches
 * its fields, plan checks a tag against the header's rules, and choose passes the plans to
 * chooseTag with each plan's field list as its key.
 */
#include "store/index_plan.h"

#include "store/expr.h"

namespace korvan::store {

const std::vector<int>& IndexPlanner::keyFields(const std::string& keyExpr)
{
    // try_emplace leaves an empty list the first time a key is seen, so a key that fails to
    // compile stays cached as empty and is never compiled twice.
    auto [it, fresh] = keyFields_.try_emplace(keyExpr);
    if (fresh) {
        try {
            it->second = Expression(keyExpr, schema_).joinedFields();
        } catch (const ExprError&) {
            // A key that cannot be compiled serves no look-up (the table opens read-only anyway).
        }
    }
    return it->second;
}

std::optional<TagPlan> IndexPlanner::plan(const TagInfo& tag)
{
    if (!tag.forExpr.empty() || tag.unique) return std::nullopt;
    const std::vector<int>& fields = keyFields(tag.keyExpr);
    if (fields.empty()) return std::nullopt;
    const FieldDesc& first = schema_.fields[size_t(fields.front())];
    char type;
    if (fields.size() > 1 || first.type == 'C') {
        int width = 0;
        for (int f : fields) {
            const FieldDesc& d = schema_.fields[size_t(f)];
            if (d.type != 'C') return std::nullopt;
            width += d.width;
        }
        // Fields C(10)+C(5) serve only a character tag whose key length is 15.
        if (tag.keyType != 'C' || tag.keyLength != width) return std::nullopt;
        type = 'C';
    } else if (first.type == 'N' || first.type == 'F') {
        // N and F fields need only a numeric key type; the key length is not checked here.
        if (tag.keyType != 'N') return std::nullopt;
        type = 'N';
    } else if (first.type == 'D') {
        if (tag.keyType != 'D') return std::nullopt;
        type = 'D';
    } else {
        return std::nullopt;
    }
    return TagPlan{tag.name, type, fields};
}

std::optional<TagChoice> IndexPlanner::choose(const std::vector<TagPlan>& plans,
                                              const std::function<bool(int field)>& hasEquality)
{
    return chooseTag(plans, [](const TagPlan& p) -> const std::vector<int>& { return p.fields; }, hasEquality);
}

} // namespace korvan::store
