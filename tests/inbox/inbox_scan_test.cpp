// The inbox's rows for the demo company's samples: what each waiting invoice says before it is
// opened, a damaged file as a row with its reason, and the cache between scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "company/nfe.h"
#include "importer/columns.h"
#include "importer/company_access.h"
#include "importer/inbox.h"
#include "tests/app/company_fixture.h"
#include "tools/demo/nfe_samples.h"

namespace korvan::test {
namespace {

using importer::AuthorizationStatus;
using importer::InboxRow;

class InboxScanTest : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        demoResult = writeCompany();
        erp = std::make_unique<company::Company>(company::systemClock(), QStringLiteral("C:"));
        erp->setCompanyDirectory(QStringLiteral("C:\\SIS\\FIRMA1"));
        access = std::make_unique<importer::CompanyAccess>(*erp);
        scanner = std::make_unique<importer::InboxScanner>(*access);
    }
    void TearDown() override
    {
        scanner.reset();
        access.reset();
        erp.reset();
        CompanyTest::TearDown();
    }

    std::vector<InboxRow> scan() { return scanner->scan({demoResult.xmlDir}); }
    static const InboxRow& row(const std::vector<InboxRow>& rows, const std::string& numero)
    {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const InboxRow& r) { return r.numero == numero; });
        if (it == rows.end()) throw std::runtime_error("no row " + numero);
        return *it;
    }

    demo::Result demoResult;
    std::unique_ptr<company::Company> erp;
    std::unique_ptr<importer::CompanyAccess> access;
    std::unique_ptr<importer::InboxScanner> scanner;
};

TEST_F(InboxScanTest, EverySampleWithItsProblems)
{
    const auto rows = scan();
    ASSERT_EQ(rows.size(), demo::sampleInvoices().size());
    for (const InboxRow& r : rows) EXPECT_TRUE(r.legivel()) << r.file << ": " << r.error;

    // The hardware supplier's invoice: authorised, registered, two lines by SIFPROD, the lock by
    // its barcode.
    const InboxRow& atual = row(rows, "1873");
    EXPECT_EQ(atual.emissao, "05/03/2012");
    EXPECT_EQ(atual.layout, "2.00");
    EXPECT_EQ(atual.cor, AuthorizationStatus::Color::Green);
    EXPECT_TRUE(atual.cadastrado);
    EXPECT_FALSE(atual.lancada);
    EXPECT_EQ(atual.linhas, 3);
    EXPECT_EQ(atual.associadas, 2);
    EXPECT_EQ(atual.porGtin, 1);
    EXPECT_EQ(atual.associacaoTexto(), "3/3 (1 GTIN)");
    EXPECT_FALSE(atual.pronta());   // a proposal is not an association
    EXPECT_GT(atual.total, 0);

    // The invoice the ERP already holds.
    const InboxRow& lancada = row(rows, "1652");
    EXPECT_TRUE(lancada.lancada);
    EXPECT_EQ(lancada.codigoNf, "000121");
    EXPECT_FALSE(lancada.pronta());

    // The new supplier's bare NFe: not authorised (amber, with its reason), supplier unknown.
    const InboxRow& nova = row(rows, "3312");
    EXPECT_EQ(nova.cor, AuthorizationStatus::Color::Amber);
    EXPECT_NE(nova.situacao.find("protocolo"), std::string::npos) << nova.situacao;
    EXPECT_FALSE(nova.cadastrado);
    EXPECT_EQ(nova.associacaoTexto(), "0/3");

    // Layout 4.00 (dhEmi).
    const InboxRow& hoje = row(rows, "48217");
    EXPECT_EQ(hoje.layout, "4.00");
    EXPECT_EQ(hoje.emissao, "16/09/2024");
}

TEST_F(InboxScanTest, AllAssociatedIsReady)
{
    {
        auto t = access->openTable(importer::CompanyTable::Sifprod);
        t->appendFields({{"CNPJ", demo::cnpjWithCheckDigits(demo::kCnpjFerragens)}, {"CODPXML", "FP-3005"},
                         {"CODITEM", "     3"}, {"TIPOMOV", "0001"}});
    }
    const auto rows = scan();
    const InboxRow& atual = row(rows, "1873");
    EXPECT_EQ(atual.associacaoTexto(), "3/3");
    EXPECT_TRUE(atual.pronta());
}

TEST_F(InboxScanTest, UnreadableFilesAreRowsWithTheirReason)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"cortado.xml", "<?xml version=\"1.0\"?><nfeProc><NFe><infNFe Id=\"NFe1\"><ide>", ""},
        {"vazio.xml", "", ""},
        {"outro.xml", "<?xml version=\"1.0\"?><pedido><numero>1</numero></pedido>", "infNFe"},
    };
    for (const Case& c : cases) writeFile(demoResult.xmlDir / c.name, c.bytes);
    const auto rows = scan();
    ASSERT_EQ(rows.size(), demo::sampleInvoices().size() + 3);
    for (const Case& c : cases) {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const InboxRow& r) { return r.file.filename() == c.name; });
        ASSERT_NE(it, rows.end()) << c.name;
        EXPECT_FALSE(it->legivel()) << c.name;
        EXPECT_NE(it->error.find(c.reasonPart), std::string::npos) << c.name << ": " << it->error;
        EXPECT_EQ(it->associacaoTexto(), "");
    }
}

TEST_F(InboxScanTest, SecondScanReadsOnlyChangedFilesAndTables)
{
    auto rows = scan();
    EXPECT_EQ(scanner->filesRead(), int(rows.size()));
    rows = scan();
    EXPECT_EQ(scanner->filesRead(), 0);
    EXPECT_FALSE(row(rows, "3312").cadastrado);

    // A file replaced by a damaged one is read again; the others are not.
    const auto damaged = std::find_if(rows.begin(), rows.end(), [](const InboxRow& r) { return r.numero == "20544"; })->file;
    writeFile(damaged, "<NFe>");
    rows = scan();
    EXPECT_EQ(scanner->filesRead(), 1);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const InboxRow& r) { return !r.legivel(); }), 1);

    // A table that changed: the look-ups again, no file read.
    {
        auto t = access->openTable(importer::CompanyTable::Forneced);
        t->appendFields({{"CODIGO_FOR", "  900"}, {"NOME_FOR", "EMBALAGENS CONTAGEM"},
                         {"CGC_FOR", demo::cnpjWithCheckDigits(demo::kCnpjEmbalagens)}});
    }
    rows = scan();
    EXPECT_EQ(scanner->filesRead(), 0);
    EXPECT_TRUE(row(rows, "3312").cadastrado);
    EXPECT_EQ(row(rows, "3312").codigoFornecedor, "900");

    // A file gone is no row.
    fs::remove(damaged);
    rows = scan();
    EXPECT_EQ(rows.size(), demo::sampleInvoices().size() - 1);
}

TEST_F(InboxScanTest, WhatTheDistributionKnowsJoinsTheFiles)
{
    const auto files = scan();
    const InboxRow& atual = row(files, "1873");
    const InboxRow& lancada = row(files, "1652");
    // A summary of a key no file carries (issued by the registered hardware supplier, number 77
    // series 2), a summary whose file is here, and a cancellation of the invoice already entered.
    const std::string cnpj = demo::cnpjWithCheckDigits(demo::kCnpjFerragens);
    const std::string d43 = "3526" "12" + cnpj + "55" "002" "000000077" "1" "12345678";
    const std::string novaChave = d43 + std::to_string(company::nfe::accessKeyCheckDigit(d43));
    importer::InboxDfe novo{.key = novaChave, .resumo = true, .emissaoIso = "2026-12-10", .fornecedor = "FERRAGENS",
                            .cnpj = cnpj, .total = 99.9, .manifestacao = "Ciência da Operação (135)"};
    importer::InboxDfe comArquivo{.key = atual.key, .resumo = true, .emissaoIso = "2012-03-05", .fornecedor = "X", .cnpj = cnpj,
                                  .manifestacao = "Confirmação da Operação (135)"};
    importer::InboxDfe cancelada{.key = lancada.key, .cancelada = true};

    auto rows = scanner->scan({demoResult.xmlDir}, {}, {novo, comArquivo, cancelada});
    ASSERT_EQ(rows.size(), files.size() + 1);
    EXPECT_EQ(scanner->filesRead(), 0);
    const InboxRow& resumo = rows.back();
    EXPECT_TRUE(resumo.somenteResumo);
    EXPECT_EQ(resumo.key, novaChave);
    EXPECT_EQ(resumo.situacao, importer::kSomenteResumo);
    EXPECT_EQ(resumo.numero, "77");
    EXPECT_EQ(resumo.serie, "2");
    EXPECT_EQ(resumo.emissao, "10/12/2026");
    EXPECT_TRUE(resumo.cadastrado);
    EXPECT_EQ(resumo.codigoFornecedor, "1");
    EXPECT_EQ(resumo.manifestacao, "Ciência da Operação (135)");
    EXPECT_FALSE(resumo.pronta());
    EXPECT_TRUE(resumo.file.empty());
    // The file's row keeps its own facts and takes the manifestation.
    EXPECT_FALSE(row(rows, "1873").somenteResumo);
    EXPECT_EQ(row(rows, "1873").fornecedor, atual.fornecedor);
    EXPECT_EQ(row(rows, "1873").manifestacao, "Confirmação da Operação (135)");
    EXPECT_EQ(row(rows, "1873").cor, atual.cor);
    // Cancelled: red, said so, whatever the file's own status.
    EXPECT_TRUE(row(rows, "1652").cancelada);
    EXPECT_EQ(row(rows, "1652").cor, AuthorizationStatus::Color::Red);
    EXPECT_NE(row(rows, "1652").situacao.find("cancelada"), std::string::npos);

    // The distribution's part alone changing is seen at once (no file read again).
    rows = scanner->scan({demoResult.xmlDir}, {}, {});
    EXPECT_EQ(rows.size(), files.size());
    EXPECT_EQ(scanner->filesRead(), 0);
    EXPECT_FALSE(row(rows, "1652").cancelada);
    EXPECT_EQ(row(rows, "1652").cor, lancada.cor);
}

TEST(InboxFolders, StandardThenUserWithoutRepeats)
{
    const auto f = importer::inboxFolders({"/a/entrada", "", "/home/u/Downloads"}, {"/x/notas", "/a/entrada/", "/a/./entrada"});
    EXPECT_EQ(f, (std::vector<std::filesystem::path>{"/a/entrada", "/home/u/Downloads", "/x/notas"}));
}

} // namespace
} // namespace korvan::test
