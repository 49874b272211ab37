#pragma once
// Which index tag serves a look-up by field values: the one rule Table::locate and the SQL module
// follow.
//
// A tag serves look-ups when it holds a key for every record and its key is plain fields: exactly
// character fields joined with '+' (the key as long as the fields together), or one numeric or
// date field of the key's type. A tag with a FOR condition leaves records out; so does a unique
// tag, which keeps only the lowest record of each key (while that record is deleted, a live record
// with the same key is in no entry). Neither can answer a look-up.
//
// Among the tags that serve, a look-up uses the one whose leading key fields are most covered by
// its equality conditions; a tag covered in full wins over one covered further but not in full.
// The caller reads the records the probe gives (key_probe.h) and still checks each one against
// all its conditions, so a tag covering only some of them answers rightly.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/dbf_file.h"
#include "store/index.h"

namespace korvan::store {

struct TagPlan {
    std::string tag;            // the tag's name
    char keyType = 'C';         // 'C', 'N' or 'D'
    std::vector<int> fields;    // the key's fields (positions in the schema), in key order
};

struct TagChoice {
    size_t plan = 0;            // index into the plans chosen from
    size_t covered = 0;         // leading key fields with an equality condition
    bool full = false;          // every key field covered
};

class IndexPlanner {
public:
    // For tables of `schema`, which must outlive the planner.
    explicit IndexPlanner(const TableSchema& schema) : schema_(schema) {}

    // The fields of `keyExpr` when it is exactly field names joined with '+' (one field alone
    // counts), in key order; empty for any other key. A key text is parsed once per planner.
    const std::vector<int>& keyFields(const std::string& keyExpr);

    // The plan of `tag`, or nothing when it cannot serve look-ups (see above).
    std::optional<TagPlan> plan(const TagInfo& tag);

    // The tag of `plans` that serves equality conditions on the fields `hasEquality` is true
    // for; nothing when no tag has its first key field among them.
    static std::optional<TagChoice> choose(const std::vector<TagPlan>& plans,
                                           const std::function<bool(int field)>& hasEquality);

private:
    const TableSchema& schema_;
    std::unordered_map<std::string, std::vector<int>> keyFields_;
};

// The same choice over plans of the caller's own kind: `keyOf(plan)` gives a plan's key fields
// (a std::vector<int>, in the numbering `hasEquality` takes).
template <class Plans, class KeyOf, class HasEquality>
std::optional<TagChoice> chooseTag(const Plans& plans, KeyOf keyOf, HasEquality hasEquality)
{
    std::optional<TagChoice> best;
    size_t t = 0;
    for (const auto& plan : plans) {
        const std::vector<int>& key = keyOf(plan);
        size_t covered = 0;
        while (covered < key.size() && hasEquality(key[covered])) ++covered;
        const bool full = covered == key.size();
        if (covered > 0 && (!best || (full && !best->full) || (full == best->full && covered > best->covered)))
            best = TagChoice{t, covered, full};
        ++t;
    }
    return best;
}

} // namespace korvan::store
