#pragma once
// The demo company with an invoice of the tests' own loaded into the work tables (XDADOS01,
// XITEM01), and the association work over one of its lines, as the import window hands it over.
#include <memory>
#include <string>
#include <vector>

#include "catalog/associacao.h"
#include "company/company.h"
#include "store/table.h"
#include "tests/importer/loader_support.h"

namespace korvan::test {

class CatalogTest : public LoaderTest {
protected:
    // Loads `nfe` (three lines A1, A2, A3 by default) and stands on line `n` (1-based).
    void loadInvoice(Nfe nfe = threeLines(), int n = 1)
    {
        ASSERT_EQ(load(nfe), "");
        item(n);
        dialogs_.clear();   // the load's own messages (no movement type in the demo for these)
    }
    static Nfe threeLines()
    {
        Nfe nfe;
        nfe.dets = {det(1, prod("A1", "5102", "100.00"), icms00()), det(2, prod("A2", "5102", "40.00"), icms00()),
                    det(3, prod("A3", "6108", "60.00"), icms00())};
        return nfe;
    }

    // The line as the import window hands it over: the company access whose settings the loader
    // read (the demo's tam_item 6, type 1, PIS 1.65 and COFINS 7.60).
    catalog::LinhaXml linha(bool consumo = false)
    {
        return catalog::LinhaXml{*company, work->itens(), &work->dados(), consumo};
    }

    // Rows of a company table, read afresh.
    int count(const char* table)
    {
        auto t = erp->open(table);
        int n = 0;
        for (bool more = t->first(); more; more = t->next()) ++n;
        return n;
    }
    // A company table standing on the row whose `field` is `value` (nullptr when none).
    std::unique_ptr<store::Table> find(const char* table, const std::string& fields, const std::vector<std::string>& values)
    {
        auto t = erp->open(table);
        return t->locate(fields, values) ? std::move(t) : nullptr;
    }
    // Sets a column of the current XITEM line (posted).
    void setLine(const char* column, const std::string& value)
    {
        store::Table& t = work->itens();
        t.edit();
        t.setString(column, value);
        t.post();
    }
    void emptyItems()
    {
        auto t = erp->open("ITEM", store::ShareMode::Exclusive);
        t->zap();
    }
    std::vector<QString> texts() const { return shownTexts(); }
};

} // namespace korvan::test
