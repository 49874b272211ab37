/*
 * Wraps store::Table edits so that each change is posted or undone as a unit. editRow relies on an
 * EditGuard committed only after `change` returns. editLine and forEachLine first post any edit
 * left pending on the table, and forEachLine also runs its whole walk inside one WriteScope.
 */
#include "importer/work_edits.h"

#include "importer/load_error.h"
#include "store/edit_guard.h"
#include "store/write_scope.h"

namespace korvan::importer {

void settle(store::Table& t)
{
    if (t.state() != store::Table::State::Browse) t.post();
}

void editRow(store::Table& t, const std::function<void(store::Table&)>& change)
{
    store::EditGuard guard(t);
    change(t);
    guard.commit();
}

void editLine(store::Table& t, uint32_t recno, const std::function<void(store::Table&)>& change)
{
    settle(t);
    t.go(recno);
    editRow(t, change);
}

void editHeader(store::Table& dados, const std::function<void(store::Table&)>& change)
{
    // In Browse the cursor is moved to the first row. An edit already pending is kept on its own
    // row.
    if (dados.state() == store::Table::State::Browse && !dados.first())
        throw LoadError("A tabela " + dados.name() + " não tem a linha do cabeçalho da nota");
    editRow(dados, change);
}

void forEachLine(store::Table& t, const std::function<void(store::Table&)>& change)
{
    settle(t);
    store::WriteScope scope(t);
    for (bool more = t.first(); more; more = t.next()) editRow(t, change);
    scope.commit();
}

std::string conversionError(const std::string& text) { return "'" + text + "' não é um valor inteiro válido"; }

} // namespace korvan::importer
