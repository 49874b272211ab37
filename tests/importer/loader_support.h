/*
 * Builds a fresh company for each test: a demo company on the drive root "C:", a CompanyAccess
 * over it, the XDADOS01/XITEM01 work tables and a Loader, all reporting to one FieldsHost. It then
 * registers the default issuer so that loads find their supplier. Each object takes a reference to
 * the one built before it, which fixes the setup order. TearDown releases them in reverse so
 * nothing outlives what it refers to. Tests load by writing XML to a file under the test root and
 * calling carregaxml, then read results from the host and from the work tables. Other helpers edit
 * DADOSSIS, FORNECED and SIFPROD directly to arrange a case.
 */
#pragma once
// A demo company under a temporary drive root with the work tables XDADOS01 and XITEM01 created as
// the window does at start, a loader over it, and helpers to load a document and read the rows.
#include <memory>
#include <string>
#include <vector>

#include "importer/company_access.h"
#include "importer/loader.h"
#include "importer/window/dialog_messages.h"
#include "importer/work_tables.h"
#include "nfe_builder.h"
#include "store/table.h"
#include "tests/app/company_fixture.h"

namespace korvan::test {

// The issuer of Nfe's default document, registered in FORNECED by SetUp.
inline constexpr const char* kIssuerCnpj = "12345678000195";

class LoaderTest : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        demo::Options o;
        o.samples = false;
        demoResult = writeCompany(o);
        erp = std::make_unique<company::Company>(company::systemClock(), QStringLiteral("C:"));
        erp->setCompanyDirectory(QStringLiteral("C:\\SIS\\FIRMA1"));
        erp->setWorkTables(QStringLiteral("XDADOS01"), QStringLiteral("XITEM01"));
        company = std::make_unique<importer::CompanyAccess>(*erp, &window::DialogMessages::instance());
        work = std::make_unique<importer::WorkTables>(*company, "XDADOS01", "XITEM01");
        // Both work tables exist before the Loader is built over them.
        work->CriaTabelaTempProd();
        work->CriaTabelaTempDados();
        loader = std::make_unique<importer::Loader>(*company, *work, host);
        // The code is right-aligned to five characters, the form the supplier tests expect back in
        // host.code and CODFOR.
        addSupplier("  321", "FERRAGENS SAO JOAO", kIssuerCnpj, "CAMPINAS", "SP");
    }

    void TearDown() override
    {
        loader.reset();
        work.reset();
        company.reset();
        erp.reset();
        CompanyTest::TearDown();
    }

    fs::path companyDir() const { return demoResult.companyDir; }

    // Writes `xml` to a file and loads it; returns the error text ("" when the load completed).
    std::string loadXml(const std::string& xml, const std::string& name = "nota.xml")
    {
        // Every load rewrites the same file unless a name is given; host.path is how the loader
        // finds it.
        const fs::path file = root() / name;
        writeFile(file, xml);
        host.path = file.string();
        // A thrown failure becomes its message through loadErrorMessage. A load that returns but
        // is not completed gives "(incompleta)", so "" means only a finished load.
        try {
            loader->carregaxml();
        } catch (const std::exception& e) {
            return importer::loadErrorMessage(e);
        }
        return loader->completed() ? std::string() : std::string("(incompleta)");
    }
    std::string load(const Nfe& nfe) { return loadXml(nfe.xml()); }

    // The XDADOS row and the XITEM rows as the loader left them.
    store::Table& header()
    {
        // EXPECT rather than ASSERT: an empty table records a failure but the table is still
        // returned.
        EXPECT_TRUE(work->dados().first());
        return work->dados();
    }
    int itemCount()
    {
        int n = 0;
        for (bool more = work->itens().first(); more; more = work->itens().next()) ++n;
        return n;
    }
    // This moves the table's shared cursor, so the reference reads line n only until something
    // else moves it. For example, itemCount leaves the cursor past the end.
    store::Table& item(int n)   // 1-based
    {
        store::Table& t = work->itens();
        t.first();
        for (int i = 1; i < n; ++i) t.next();
        return t;
    }

    // Changes one column of DADOSSIS's first row under exclusive access, then calls reread so that
    // a following load runs against the changed row.
    void setDadosSis(const std::string& column, const std::string& value)
    {
        store::OpenOptions opts;
        opts.mode = store::ShareMode::Exclusive;
        auto t = store::Table::open(company->file("DADOSSIS.DBF"), opts);
        t->first();
        t->edit();
        t->setString(column, value);
        t->post();
        company->reread();
    }

    void addSupplier(const std::string& code, const std::string& name, const std::string& cnpj, const std::string& city,
                     const std::string& state)
    {
        auto t = company->openTable(importer::CompanyTable::Forneced);
        t->append();
        t->setString("CODIGO_FOR", code);
        t->setString("NOME_FOR", name);
        t->setString("CGC_FOR", cnpj);
        t->setString("CIDADE_FOR", city);
        t->setString("ESTADO_FOR", state);
        t->post();
    }

    void emptySuppliers()
    {
        // zap needs exclusive access; it empties FORNECED, including the issuer added by SetUp.
        auto t = company->openTable(importer::CompanyTable::Forneced, store::ShareMode::Exclusive);
        t->zap();
    }

    // Writes one SIFPROD row linking an issuer's CNPJ or CPF and its product code in the XML to an
    // ERP item code, optionally for one CFOP.
    void addAssociation(const std::string& cnpj, const std::string& codpxml, const std::string& coditem,
                        const std::string& cfop)
    {
        auto t = company->openTable(importer::CompanyTable::Sifprod);
        t->append();
        t->setString("CNPJ", cnpj);
        t->setString("CODPXML", codpxml);
        t->setString("CODITEM", coditem);
        t->setString("CFOP", cfop);
        t->post();
    }

    demo::Result demoResult;
    // Receives what the loader shows: supplier code, name, city, state and dates. Tests read it
    // after each load.
    importer::FieldsHost host;
    std::unique_ptr<company::Company> erp;
    std::unique_ptr<importer::CompanyAccess> company;
    std::unique_ptr<importer::WorkTables> work;
    std::unique_ptr<importer::Loader> loader;
};

} // namespace korvan::test
