#pragma once
// One record's edit or append as a scope:
//
//     EditGuard e(table);            // edit() of the current record (EditGuard::Append: append())
//     table.setString("NOME", n);
//     e.commit();                    // post(): the change is saved
//
// Leaving the scope without commit() (an exception, an early return) cancels the change; so does
// a commit() that fails, before its exception goes on. An edit already begun is joined: the guard
// then saves or cancels it as its own.
#include "store/table.h"

namespace korvan::store {

class EditGuard {
public:
    enum Mode { Edit, Append };
    explicit EditGuard(Table& table, Mode mode = Edit) : table_(table)
    {
        if (mode == Append) table_.append();
        else table_.edit();
    }
    ~EditGuard()
    {
        if (!done_) table_.cancel();
    }
    EditGuard(const EditGuard&) = delete;
    EditGuard& operator=(const EditGuard&) = delete;

    void commit()
    {
        done_ = true;
        try {
            table_.post();
        } catch (...) {
            table_.cancel();
            throw;
        }
    }
    // Drops the change now (the destructor would).
    void cancel()
    {
        done_ = true;
        table_.cancel();
    }

private:
    Table& table_;
    bool done_ = false;
};

} // namespace korvan::store
