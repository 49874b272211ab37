// Registering a new ERP item from an invoice line, headless: what creation prepares (DADOSSIS,
// the CST table of the system folder, consumption mode), the sale CFOP, the checks of
// "&Cadastrar" in their order, and the registration itself.
#include <gtest/gtest.h>

#include "catalog/cadastro_produto.h"
#include "catalog/tabela_cst.h"
#include "catalog_fixture.h"
#include "company/codigos_efd.h"

namespace korvan::test {
namespace {

using catalog::Associacao;
using catalog::CadastroProduto;
using catalog::ItemPendente;

class CadastroTest : public CatalogTest {
protected:
    // pendente is filled by novoItem before the CadastroProduto that works on it is built. Tests
    // that change pendente afterwards act on the same object.
    void SetUp() override
    {
        CatalogTest::SetUp();
        loadInvoice();
        associacao = std::make_unique<Associacao>(linha());
        pendente = associacao->novoItem();
        cadastro = std::make_unique<CadastroProduto>(*associacao, pendente);
    }
    // The CST table lives in the demo's system folder, not in the company folder.
    fs::path tabcstpc() const { return demoResult.systemDir / "TABCSTPC.DBF"; }
    // Reopens TABCSTPC on each call, so rows added by a second prepara would be counted.
    int cstRows()
    {
        auto t = erp->open("TABCSTPC");
        int n = 0;
        for (bool more = t->first(); more; more = t->next()) ++n;
        return n;
    }

    std::unique_ptr<Associacao> associacao;
    ItemPendente pendente;
    std::unique_ptr<CadastroProduto> cadastro;
};

TEST_F(CadastroTest, EfdCompanyOfType5GetsTheCstTableAndOnlyTheOutputCodes)
{
    setDadosSis("TP_EMPRESA", "5");
    // Line codes are put into the proposal here, so their clearing by prepara can be seen.
    pendente.define("COD_PIS", "01");
    pendente.define("CST_COFINS", "50");
    ASSERT_FALSE(fs::exists(tabcstpc()));
    // With type 5 and EFD on: efdpc is on, entrada is off, and the CST table is usable.
    const catalog::ConfiguracaoCadastro cfg = cadastro->prepara();
    EXPECT_TRUE(cfg.efdpc);
    EXPECT_FALSE(cfg.entrada);
    EXPECT_TRUE(cfg.tabelaCst);
    // All four PIS/COFINS code columns stay in the proposal but are emptied, including the 01 and
    // 50 put there above.
    for (const char* c : {"COD_PIS", "COD_COFINS", "CST_PIS", "CST_COFINS"}) {
        EXPECT_TRUE(pendente.tem(c)) << c;
        EXPECT_EQ(pendente.valor(c), "") << c;
    }
    // The table: created once, 33 rows in code order, readable by SQL over the system folder.
    EXPECT_EQ(cstRows(), 33);
    // A second prepara finds the table already there and adds no rows.
    cadastro->prepara();
    EXPECT_EQ(cstRows(), 33);
    // Read through SQL over the system connection, CST 70 is found by its code together with its
    // description.
    store::sql::Query q(erp->systemConnection);
    q.setText("select codigo, descricao from tabcstpc where codigo = ?");
    q.bindText(1, "70");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.asString("descricao"), "Operação de Aquisição sem Direito a Crédito");
    auto t = erp->open("TABCSTPC");
    // The description column is 1000 characters wide.
    EXPECT_EQ(t->field(t->fieldIndex("DESCRICAO")).width, 1000);
    std::vector<std::string> codes;
    for (bool more = t->first(); more; more = t->next()) codes.push_back(t->asString("CODIGO"));
    ASSERT_EQ(codes.size(), company::codigosCstPis().size());
    // The rows come in the order of company::codigosCstPis, code by code.
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], company::codigosCstPis()[i].codigo);
}

TEST_F(CadastroTest, WithoutEfdNoCstTableAndTheLineCodesStay)
{
    // CFG_EFDPC "N" turns EFD off for this company.
    setDadosSis("CFG_EFDPC", "N");
    pendente.define("COD_PIS", "50");   // as a line with PIS CST 50 gives it
    const catalog::ConfiguracaoCadastro cfg = cadastro->prepara();
    EXPECT_FALSE(cfg.efdpc);
    EXPECT_FALSE(cfg.entrada);
    // No TABCSTPC is created, and the PIS code 50 stays in the proposal.
    EXPECT_FALSE(fs::exists(tabcstpc()));
    EXPECT_EQ(pendente.valor("COD_PIS"), "50");
}

TEST_F(CadastroTest, CstTableThatCannotBeOpenedLeavesTheRegistrationUsable)
{
    // A text file in place of the table makes opening it fail.
    writeFile(tabcstpc(), "isto não é uma tabela");
    const catalog::ConfiguracaoCadastro cfg = cadastro->prepara();
    EXPECT_TRUE(cfg.efdpc);
    // efdpc stays true, but the table is reported as unusable.
    EXPECT_FALSE(cfg.tabelaCst);
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.last()->text(),
              QStringLiteral("         Erro ao abrir as tabelas\r\nFavor, entre em contato com o suporte "));
    EXPECT_EQ(dialogs_.last()->caption(), QStringLiteral("Korvan7 Informa !"));
    // The unreadable file is left as it was, not replaced.
    EXPECT_EQ(readFile(tabcstpc()), "isto não é uma tabela");
    // The item is still registered.
    EXPECT_TRUE(cadastro->verifica("5.102", "50"));
    // Registration still works: 17 is one above the demo's largest code.
    EXPECT_EQ(cadastro->cadastra(), "    17");
}

TEST_F(CadastroTest, ConsumptionModeMakesAnItemOfUseThatMovesNoStock)
{
    // linha(true) gives the line in consumption mode. This second CadastroProduto works on the
    // fixture's pendente too.
    Associacao a(linha(true));
    CadastroProduto c(a, pendente);
    c.prepara();
    EXPECT_EQ(pendente.valor("TP_PRODUTO"), "U");
    EXPECT_EQ(pendente.valor("MOV_EST"), "N");
}

TEST_F(CadastroTest, SaleCfopMustBeginWith5AndExist)
{
    // The cases share one proposal and run in order, so each starts where the previous one left
    // COD_CFO. The second sets 5.102, the blank third keeps it, and the fourth clears it.
    struct Case {
        const char* typed;
        bool accepted;
        const char* message;   // nullptr: none
        const char* codCfo;
    } cases[] = {
        {"1.102", false, "Utilize um CFOP de saída com o inicio \"5\".", ""},
        {"5.102", true, nullptr, "5.102"},
        {" . ", true, nullptr, "5.102"},   // nothing typed: nothing happens
        {"5.999", false, "CFOP não encontrado!", ""},
    };
    for (const Case& c : cases) {
        dialogs_.clear();
        // A purchase CFOP beginning with 1 and the unknown 5.999 are each refused with one
        // warning, and COD_CFO is emptied.
        EXPECT_EQ(cadastro->saiCfop(c.typed), c.accepted) << c.typed;
        if (c.message) {
            ASSERT_EQ(dialogs_.shown().size(), 1u) << c.typed;
            EXPECT_EQ(dialogs_.last()->text(), QString::fromUtf8(c.message));
            EXPECT_EQ(dialogs_.last()->type(), toolkit::DialogType::Warning);
        } else {
            EXPECT_TRUE(dialogs_.shown().empty()) << c.typed;
        }
        EXPECT_EQ(pendente.valor("COD_CFO"), c.codCfo) << c.typed;
    }
}

TEST_F(CadastroTest, ChecksRunInOrderAndStopAtTheFirstFailure)
{
    // Each row passes every check before the one it targets, so the expected message names the
    // first check that fails.
    struct Case {
        const char* cfop;
        const char* code;        // typed into "Código " (nullptr: the proposal)
        const char* descricao;
        const char* preco;
        const char* message;     // nullptr: every check passes
    } cases[] = {
        {".", "", "", "", "Digite um CFOP !"},
        {"5.102", "", "", "", "Digite o código do produto antes de cadastra-lo"},
        {"5.102", "3", "", "", "Código do item já cadastrado! Favor utilizar outro código!"},
        {"5.102", "300", "", "", "Digite a descrição do produto antes de cadastra-lo"},
        {"5.102", "300", "PARAFUSO", "", "Digite o preço do produto antes de cadastra-lo"},
        {"5.102", "300", "PARAFUSO", "1,50", nullptr},
        {"5.102", nullptr, "PARAFUSO", "1,50", nullptr},
    };
    for (const Case& c : cases) {
        // A fresh proposal and CadastroProduto per case, so typing from an earlier case does not
        // carry over.
        ItemPendente p = associacao->novoItem();
        CadastroProduto k(*associacao, p);
        if (c.code) {
            // Clearing the proposed code makes the typed one the only code. The empty typed code
            // then fails the code check.
            p.define("CODITEM", "");
            k.saiCodigo(c.code);
        }
        p.define("DESCRICAO", c.descricao);
        dialogs_.clear();
        const int items = count("ITEM");
        // Code 3 is refused because the demo already has item 3; code 300 is free.
        EXPECT_EQ(k.verifica(c.cfop, c.preco), c.message == nullptr) << c.code;
        if (c.message) {
            ASSERT_EQ(dialogs_.shown().size(), 1u);
            EXPECT_EQ(dialogs_.last()->text(), QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(dialogs_.shown().empty());
        }
        // verifica writes no ITEM row, whether it passes or fails.
        EXPECT_EQ(count("ITEM"), items);
    }
}

TEST_F(CadastroTest, RegistrationWritesTheItemTheLineAndTheAssociation)
{
    // User MARIA: the ITEM stamp carries the user's first three letters at offset 4.
    erp->config.user = QStringLiteral("MARIA");
    cadastro->prepara();
    cadastro->saiCfop("5.102");
    // A margin set in the proposal reaches ITEM unchanged.
    pendente.define("MARG_LUCRO", "30");
    ASSERT_TRUE(cadastro->verifica("5.102", "50"));
    const int items = count("ITEM");
    EXPECT_EQ(cadastro->cadastra(), "    17");
    EXPECT_EQ(count("ITEM"), items + 1);
    auto row = find("ITEM", "CODITEM", {"    17"});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->asString("DESCRICAO"), "PRODUTO A1");
    EXPECT_EQ(row->asString("COD_CFO"), "5.102");
    EXPECT_DOUBLE_EQ(row->asFloat("VENDANORM"), 50);
    EXPECT_DOUBLE_EQ(row->asFloat("MARG_LUCRO"), 30);
    EXPECT_EQ(row->asString("STATUS_ITM"), "A");
    EXPECT_EQ(row->asString("USUARIO").substr(4, 3), "MAR");   // the user stamp
    EXPECT_EQ(item(1).asString("CODITEM"), "    17");
    auto sif = find("SIFPROD", "cnpj;codpxml", {kIssuerCnpj, "A1"});
    ASSERT_TRUE(sif);
    EXPECT_EQ(sif->asString("CODITEM"), "    17");
}

TEST_F(CadastroTest, ProposedCodeTakenMeanwhileIsComputedAgain)
{
    // Another registration takes the proposed code between the proposal and "&Cadastrar".
    {
        auto t = erp->open("ITEM");
        // Code 17 is taken after the proposal was made.
        t->appendFields({{"CODITEM", "    17"}, {"DESCRICAO", "OUTRA ESTAÇÃO"}});
    }
    ASSERT_TRUE(cadastro->verifica("5.102", "50"));
    EXPECT_EQ(cadastro->cadastra(), "    18");
    EXPECT_EQ(pendente.valor("CODITEM"), "    18");
    EXPECT_EQ(item(1).asString("CODITEM"), "    18");
    int seventeen = 0;
    auto t = erp->open("ITEM");
    // 17 appears once, as the other registration's row; no second row carries it.
    for (bool more = t->first(); more; more = t->next()) seventeen += t->asString("CODITEM") == "    17";
    EXPECT_EQ(seventeen, 1);
}

TEST_F(CadastroTest, TypedCodeTakenMeanwhileIsRefusedAndNothingIsWritten)
{
    // A typed code, unlike a proposed one, is not recomputed when taken.
    cadastro->saiCodigo("300");
    ASSERT_TRUE(cadastro->verifica("5.102", "50"));
    {
        auto t = erp->open("ITEM");
        // 300 is taken after verifica has already passed.
        t->appendFields({{"CODITEM", "   300"}, {"DESCRICAO", "OUTRA"}});
    }
    const int items = count("ITEM");
    // cadastra throws std::runtime_error and writes neither the item nor the line's code.
    EXPECT_THROW(cadastro->cadastra(), std::runtime_error);
    EXPECT_EQ(count("ITEM"), items);
    EXPECT_EQ(item(1).asString("CODITEM"), "");
}

} // namespace
} // namespace korvan::test
