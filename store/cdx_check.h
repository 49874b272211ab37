#pragma once
// Proving and rebuilding the tags of a CDX file against the table they index.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvan::store {

class Table;

struct TagCheck {
    std::string tag;
    uint32_t expected = 0;            // keys the table's records call for
    uint32_t found = 0;               // keys the tag holds
    std::vector<std::string> problems;  // one UTF-8 line each: missing, extra, misplaced keys, counts
    bool ok() const { return problems.empty(); }
};

// Walks every tag of the index file at `path` and compares each entry with the key computed from
// its record (key expression, FOR condition, unique rule, order, count), and reports leaves in a
// layout other engines cannot write back (entries under 3 bytes; a re-index mends them). Reads only. Throws
// StoreError when the file cannot be read or an expression cannot be evaluated. Lists at most
// `maxProblems` lines per tag (then a count of the rest).
std::vector<TagCheck> checkIndexFile(Table& table, const std::filesystem::path& path, size_t maxProblems = 50);

// Builds every tag of the index file again from the table (same names, expressions, FOR
// conditions and flags), compacting the file. The tag definitions are read before anything is
// written; the new file is written beside the old one (its name + ".tmp"), flushed to disk and
// renamed over it, so a crash or a full disk leaves the old file whole. The table must be open
// exclusively; it reopens the index file if it holds it.
void reindexFile(Table& table, const std::filesystem::path& path);

} // namespace korvan::store
