#pragma once
// Small helpers for the operations that change a loaded invoice after the load: one row edited
// and posted (cancelled when a value does not fit), every line of XITEM changed as one write, the
// header row edited, and the conversion error of a text that is no whole number.
#include <cstdint>
#include <functional>
#include <string>

#include "store/table.h"

namespace korvan::importer {

// Posts a change left pending on the table (none of the headless classes leaves one; a caller
// standing on a row in edit may).
void settle(store::Table& t);

// Edits the current row, calls `change` and posts; cancels and rethrows when `change` or the post
// fails.
void editRow(store::Table& t, const std::function<void(store::Table&)>& change);

// Stands on row `recno` (a change pending elsewhere posted first) in edit and calls `change` (the
// association window on an item line); what it left pending is posted, as moving off the row
// would. A failure cancels the row's pending change and is rethrown.
void editLine(store::Table& t, uint32_t recno, const std::function<void(store::Table&)>& change);

// Edits XDADOS's one row (or the change already pending on it), calls `change` and posts. Throws
// LoadError when the table has no row.
void editHeader(store::Table& dados, const std::function<void(store::Table&)>& change);

// Calls `change` on every row of `t` in record order, each edited and posted, as one write: when
// one fails nothing of the walk stays.
void forEachLine(store::Table& t, const std::function<void(store::Table&)>& change);

// The message of a text that is read as a whole number and is none: "'x' não é um valor inteiro válido".
std::string conversionError(const std::string& text);

} // namespace korvan::importer
