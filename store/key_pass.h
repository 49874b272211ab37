#pragma once
// The key pass of a tag build: the records of a table read a block at a time, each one's key
// computed by the tag's expression into one buffer sized for the whole table.
#include <cstdint>
#include <string>
#include <vector>

namespace korvan::store {

class Expression;
class Table;

// Appends to `keys` the key (`keyLength` bytes, computed by `key`) and to `recnos` the number of
// every record of `table`, deleted ones included, for which `cond` (when given) is true, in record
// order. The record count is read again first.
void collectKeys(Table& table, const Expression& key, const Expression* cond, int keyLength, std::string& keys,
                 std::vector<uint32_t>& recnos);

} // namespace korvan::store
