#pragma once
// A loaded invoice of n lines (A1, A2, ...) from the fixture's issuer, with helpers to associate
// lines, read SIFPROD and put rows into the ERP's tables, for the operations that follow a load.
#include <map>
#include <string>
#include <vector>

#include "loader_support.h"
#include "store/table.h"
#include "toolkit/dialogs.h"

namespace korvan::test {

class SettleTest : public LoaderTest {
protected:
    // Loads an invoice whose lines carry the issuer CFOPs `cfops` (codes A1, A2, ...).
    std::string loadLines(const std::vector<std::string>& cfops, Nfe nfe = {})
    {
        nfe.dets.clear();
        for (size_t i = 0; i < cfops.size(); ++i)
            nfe.dets.push_back(det(int(i) + 1, prod("A" + std::to_string(i + 1), cfops[i], "100.00"), icms00()));
        return load(nfe);
    }
    std::string loadLines(int n) { return loadLines(std::vector<std::string>(size_t(n), "5102")); }

    // A SIFPROD association with its movement type.
    void associate(const std::string& codpxml, const std::string& coditem, const std::string& tipomov = "",
                   const std::string& cfop = "", const std::string& cnpj = kIssuerCnpj)
    {
        auto t = company->openTable(importer::CompanyTable::Sifprod);
        t->appendFields({{"CNPJ", cnpj}, {"CODPXML", codpxml}, {"CODITEM", coditem}, {"TIPOMOV", tipomov}, {"CFOP", cfop}});
    }
    // SIFPROD rows: cnpj + "/" + codpxml -> (coditem, tipomov, cfop) joined by "|".
    std::map<std::string, std::string> sifprod()
    {
        std::map<std::string, std::string> out;
        auto t = company->openTable(importer::CompanyTable::Sifprod);
        for (bool more = t->first(); more; more = t->next())
            out[t->asString("CNPJ") + "/" + t->asString("CODPXML")] =
                t->asString("CODITEM") + "|" + t->asString("TIPOMOV") + "|" + t->asString("CFOP");
        return out;
    }
    // Appends a row to an ERP table of the company's list.
    void addRow(const char* table, const std::vector<std::pair<std::string, std::string>>& fields)
    {
        erp->open(table)->appendFields(fields);
    }
    // Sets `column` of XITEM line n (1-based).
    void setLine(int n, const std::string& column, const std::string& value)
    {
        store::Table& t = item(n);
        t.edit();
        t.setString(column, value);
        t.post();
    }
    std::string line(int n, const std::string& column) { return item(n).asString(column); }
    std::string head(const std::string& column) { return header().asString(column); }

    std::vector<QString> texts() const
    {
        std::vector<QString> out;
        for (const auto& s : dialogs_.shown()) out.push_back(s.text());
        return out;
    }
    bool shown(const QString& text) const
    {
        for (const auto& s : dialogs_.shown())
            if (s.text() == text) return true;
        return false;
    }
};

} // namespace korvan::test
