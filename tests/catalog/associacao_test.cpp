// The association of an invoice line with an ERP item, headless: item-code rules, storing the
// SIFPROD row (and finding it again on the next invoice), the ICMS credit of expense and
// consumption items, the PIS/COFINS edits, the NCM written into the item, and the new item proposed
// from the line.
#include <gtest/gtest.h>

#include <stdexcept>

#include "catalog/associacao.h"
#include "catalog_fixture.h"

namespace korvan::test {
namespace {

using catalog::Associacao;
using catalog::Tributo;

// Drives catalog::codigoItem and catalog::Associacao over invoices loaded by the CatalogTest
// fixture, then checks the ERP tables afterwards. Each TEST_F loads an invoice, stands on a line
// and builds an Associacao from linha(). It then calls the steps in the order the association
// window would: editaLinha, defineCodigo or the CST and rate exits, and finally armazenacodsif,
// gravaLinha, cancelaLinha, gravaNcm or novoItem. count and find reopen the company table on each
// call, so they see only what was written. dialogs_ is cleared before the step under check, so its
// messages belong to that step.
TEST(CodigoItem, FreeFormCodesStayAsTypedOthersAreRightAligned)
{
    // Each row holds the typed code, TIPO_ITEM, the item code width and the expected stored code.
    // With type 4 the text is kept byte for byte. Any other type trims it, cuts it to the width
    // and pads it left with spaces: "1234567" at width 6 gives "123456", and " 12 " gives "
    // 12".
    struct Case {
        const char* typed;
        int tipoItem, tamItem;
        const char* stored;
    } cases[] = {
        {"123", 1, 6, "   123"}, {"123", 4, 6, "123"},       {" 12 ", 1, 6, "    12"},
        {"1234567", 1, 6, "123456"}, {" ab-1 ", 4, 6, " ab-1 "}, {"7", 0, 14, "             7"},
    };
    // The typed code is streamed into the failure message, so a failing row can be told apart from
    // the others.
    for (const Case& c : cases) EXPECT_EQ(catalog::codigoItem(c.typed, c.tipoItem, c.tamItem), c.stored) << c.typed;
}

class AssociacaoTest : public CatalogTest {};

TEST_F(AssociacaoTest, TypedCodeFollowsTipoItem)
{
    loadInvoice();
    // TIPO_ITEM "1" pads "123" to the demo's width of six, while TIPO_ITEM "4" stores it as typed.
    for (auto [tipo, stored] : {std::pair{"1", "   123"}, {"4", "123"}}) {
        setDadosSis("TIPO_ITEM", tipo);
        Associacao a(linha());
        EXPECT_EQ(a.defineCodigo("123"), stored);
        // defineCodigo leaves the work line posted, so it can be read back without a post by the
        // caller.
        EXPECT_EQ(work->itens().state(), store::Table::State::Browse);   // posted
        EXPECT_EQ(item(1).asString("CODITEM"), stored);
    }
}

TEST_F(AssociacaoTest, StoredAssociationIsFoundByTheNextInvoiceOfTheSameSupplier)
{
    loadInvoice(threeLines(), 2);
    const int before = count("SIFPROD");
    Associacao a(linha());
    a.editaLinha();
    a.defineCodigo("3");
    // armazenacodsif adds one SIFPROD row, keyed by the issuer's CNPJ and the supplier's product
    // code.
    a.armazenacodsif();
    EXPECT_EQ(count("SIFPROD"), before + 1);
    auto row = find("SIFPROD", "cnpj;codpxml", {kIssuerCnpj, "A2"});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->asString("CODITEM"), "     3");
    // The invoice product carried CFOP 5102, yet the row holds 1102. What is stored is the line's
    // CFOP column, as the next test shows by editing that column to 2949.
    EXPECT_EQ(row->asString("CFOP"), "1102");
    // The table stays on the line.
    EXPECT_EQ(work->itens().asString("CODPXML"), "A2");

    loadInvoice();
    EXPECT_EQ(item(1).asString("CODITEM"), "");
    EXPECT_EQ(item(2).asString("CODITEM"), "     3");
}

TEST_F(AssociacaoTest, ExistingAssociationIsRewrittenKeepingItsMovementType)
{
    // A row for A3 already exists with item 1 and CFOP 2102. Its TIPOMOV is then set by hand, so
    // the rewrite can be seen to keep it.
    addAssociation(kIssuerCnpj, "A3", "     1", "2102");
    {
        auto t = find("SIFPROD", "cnpj;codpxml", {kIssuerCnpj, "A3"});
        ASSERT_TRUE(t);
        t->edit();
        t->setString("TIPOMOV", "0007");
        t->post();
    }
    loadInvoice(threeLines(), 3);
    const int before = count("SIFPROD");
    Associacao a(linha());
    // defineCodigo runs before editaLinha here, the reverse of the previous test. editaLinha
    // reopens the posted line for the CFOP change.
    a.defineCodigo("2");
    a.editaLinha();
    work->itens().setString("CFOP", "2949");   // the user corrected the line's CFOP
    a.armazenacodsif();
    // The unchanged count shows the existing row was rewritten, not duplicated. CODITEM and CFOP
    // are replaced, while TIPOMOV survives.
    EXPECT_EQ(count("SIFPROD"), before);
    auto row = find("SIFPROD", "cnpj;codpxml", {kIssuerCnpj, "A3"});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->asString("CODITEM"), "     2");
    EXPECT_EQ(row->asString("CFOP"), "2949");
    EXPECT_EQ(row->asString("TIPOMOV"), "0007");
}

TEST_F(AssociacaoTest, ExpenseAndConsumptionItemsTakeNoIcmsCreditOnTheFirstLineWithTheirCode)
{
    // Demo items: 13 is "U" (use and consumption), 14 "L" (packaging), 1 "1" (goods).
    struct Case {
        const char* code;
        const char* first;   // APROV_ICMS of line 1 afterwards
    } cases[] = {{"13", "N"}, {"14", "S"}, {"1", "S"}, {"999", "S"}};
    // Each case reloads the invoice, so APROV_ICMS starts again from the loader's "S" on every
    // line.
    for (const Case& c : cases) {
        loadInvoice();
        // Lines 1 and 3 carry the same item; the association is made from line 3.
        item(1);
        Associacao(linha()).defineCodigo(c.code);
        item(3);
        Associacao a(linha());
        a.defineCodigo(c.code);
        a.armazenacodsif();
        EXPECT_EQ(item(1).asString("APROV_ICMS"), c.first) << c.code;
        EXPECT_EQ(item(3).asString("APROV_ICMS"), "S") << c.code;
        EXPECT_EQ(item(2).asString("APROV_ICMS"), "S") << c.code;
    }
}

TEST_F(AssociacaoTest, PisAndCofinsEditsFollowTheCstAndTheRate)
{
    loadInvoice();   // line 1: total 100.00; company PIS 1.65 %, COFINS 7.60 %
    struct Case {
        Tributo tributo;
        const char* cst;
        bool accepted;
        double aliquota, base, valor;   // afterwards (the loader's values when refused)
    } cases[] = {
        {Tributo::Pis, "51", true, 1.65, 100, 1.65},     {Tributo::Pis, "73", true, 0, 0, 0},
        {Tributo::Pis, "5", false, 1.65, 100, 1.65},     {Tributo::Pis, "49", false, 1.65, 100, 1.65},
        {Tributo::Cofins, "50", true, 7.60, 100, 7.60},  {Tributo::Cofins, "70", true, 0, 0, 0},
        {Tributo::Cofins, "01", false, 7.60, 100, 7.60},
    };
    // The CST, rate, base and value column names for each tax; col picks PIS or COFINS by case.
    const char* cols[2][4] = {{"CSTPIS", "PPIS", "VBCPIS", "VPIS"}, {"CSTCOFINS", "PCOFINS", "VBCCOFINS", "VCOFINS"}};
    for (const Case& c : cases) {
        loadInvoice();
        const auto& col = cols[c.tributo == Tributo::Pis ? 0 : 1];
        Associacao a(linha());
        // The demo company allows the PIS/COFINS edits. TP_EMPRESA "4" makes editaPisCofins answer
        // false, as the next test shows.
        ASSERT_TRUE(a.editaPisCofins());
        a.editaLinha();
        work->itens().setString(col[0], c.cst);
        // Cleared here, so the count below covers only what saiCst showed.
        dialogs_.clear();
        // Accepted input CSTs 51 and 50 keep the company rate: 1.65 % of 100.00 gives 1.65, and
        // 7.60 % gives 7.60. Accepted 73 and 70 zero the rate, base and value. Refused codes (5,
        // 49 and 01) show one warning and leave the loader's values.
        EXPECT_EQ(a.saiCst(c.tributo), c.accepted) << c.cst;
        EXPECT_EQ(dialogs_.shown().size(), c.accepted ? 0u : 1u) << c.cst;
        if (!c.accepted) {
            EXPECT_EQ(dialogs_.last()->text(), QStringLiteral("Entre com um CST de entrada válido!"));
        }
        // gravaLinha commits the line whatever saiCst returned, so refused cases read back the
        // loader's values.
        a.gravaLinha();
        EXPECT_DOUBLE_EQ(item(1).asFloat(col[1]), c.aliquota) << c.cst;
        EXPECT_DOUBLE_EQ(item(1).asFloat(col[2]), c.base) << c.cst;
        EXPECT_DOUBLE_EQ(item(1).asFloat(col[3]), c.valor) << c.cst;
    }

    // A rate typed afterwards: value = rate / 100 x base.
    loadInvoice();
    Associacao a(linha());
    a.editaLinha();
    work->itens().setString("CSTPIS", "51");
    a.saiCst(Tributo::Pis);
    work->itens().setString("PPIS", "2.50");
    // saiAliquota recomputes the value from the typed rate: 2.50 / 100 × 100.00 = 2.50.
    a.saiAliquota(Tributo::Pis);
    a.gravaLinha();
    EXPECT_DOUBLE_EQ(item(1).asFloat("VPIS"), 2.50);
}

TEST_F(AssociacaoTest, CstThatIsNoWholeNumberChangesNothing)
{
    // The company type is changed before the load. saiCst is then called without asking
    // editaPisCofins first.
    setDadosSis("TP_EMPRESA", "2");
    loadInvoice();
    Associacao a(linha());
    a.editaLinha();
    work->itens().setString("CSTCOFINS", "");
    // An empty CST cannot be read as a whole number, so saiCst throws std::invalid_argument.
    EXPECT_THROW(a.saiCst(Tributo::Cofins), std::invalid_argument);
    // cancelaLinha drops the edit, and the COFINS value stays at the loader's 7.60.
    a.cancelaLinha();
    EXPECT_DOUBLE_EQ(item(1).asFloat("VCOFINS"), 7.60);
    setDadosSis("TP_EMPRESA", "4");
    EXPECT_FALSE(Associacao(linha()).editaPisCofins());
}

TEST_F(AssociacaoTest, NcmGoesOnlyIntoAnItemThatExistsAndHasNone)
{
    loadInvoice();   // the line's NCM is 73181500
    const int items = count("ITEM");
    struct Case {
        const char* code;
        const char* message;
        const char* ncmAfter;   // nullptr: no such item
    } cases[] = {
        {"    14", "NCM cadastrado com sucesso!", "73181500"},
        {"    14", "NCM já existe, portanto não é possível cadastrá-lo novamente!", "73181500"},
        {"     2", "NCM já existe, portanto não é possível cadastrá-lo novamente!", "83021000"},
        {"   777", "Produto \"777\" não cadastrado: o NCM não foi gravado.", nullptr},
    };
    // The cases run in order over one loaded invoice. The second attempt on item 14 therefore
    // meets the NCM that the first attempt wrote.
    for (const Case& c : cases) {
        dialogs_.clear();
        // gravaNcm shows exactly one message in each case: success, an item that already has an
        // NCM, or an item that does not exist.
        Associacao(linha()).gravaNcm(c.code);
        ASSERT_EQ(dialogs_.shown().size(), 1u) << c.code;
        EXPECT_EQ(dialogs_.last()->text(), QString::fromUtf8(c.message)) << c.code;
        auto row = find("ITEM", "CODITEM", {c.code});
        if (c.ncmAfter) {
            ASSERT_TRUE(row) << c.code;
            EXPECT_EQ(row->asString("COD_NCM"), c.ncmAfter) << c.code;
        } else {
            // No ITEM row is created for the unknown code 777.
            EXPECT_FALSE(row) << c.code;
        }
    }
    // Across all four cases, ITEM gains no row.
    EXPECT_EQ(count("ITEM"), items);
}

TEST_F(AssociacaoTest, NewItemIsProposedFromTheLine)
{
    loadInvoice();
    // The line's unit is set to "UN", so the proposed unidade can be checked against it.
    setLine("UN", "UN");
    Associacao a(linha());
    const int items = count("ITEM");
    const catalog::ItemPendente p = a.novoItem();
    // novoItem writes nothing to ITEM; the proposal lives only in the returned ItemPendente.
    EXPECT_EQ(count("ITEM"), items);   // held aside
    EXPECT_TRUE(p.codigoProposto);
    EXPECT_EQ(p.valor("CODITEM"), "    17");   // the demo's largest code is 16
    const std::pair<const char*, const char*> expected[] = {
        {"descricao", "PRODUTO A1"}, {"codtribut", "00"}, {"unidade", "UN"},      {"cod_cfo", "5.102"},
        {"cod_ncm", "73181500"},     {"salinicial", "0"}, {"status_itm", "A"},    {"CDTRIBI", "0"},
        {"grupo", "01.01.001"}, {"TP_PRODUTO", "1"}, {"cod_barra", "7891234567895"},
        {"ean_unpro", "7891234567896"}, {"cod_ipi", "0"},
    };
    // Each expected column is compared in turn and named in the failure message.
    for (const auto& [column, value] : expected) EXPECT_EQ(p.valor(column), value) << column;
    EXPECT_DOUBLE_EQ(std::stod(p.valor("VENDANORM")), 50);   // the unit price
}

TEST_F(AssociacaoTest, CodtributTakesTheLastTwoDigitsOfTheCst)
{
    loadInvoice();
    // "100" yields its last two digits, "00". "0" is padded to "00". Two-digit CSTs pass through
    // unchanged.
    for (auto [cst, codtribut] : {std::pair{"100", "00"}, {"10", "10"}, {"0", "00"}, {"60", "60"}}) {
        setLine("CST", cst);
        EXPECT_EQ(Associacao(linha()).novoItem().valor("codtribut"), codtribut) << cst;
    }
}

TEST_F(AssociacaoTest, CodeProposal)
{
    loadInvoice();
    // With TIPO_ITEM "4" no code is proposed, and CODITEM stays empty.
    setDadosSis("TIPO_ITEM", "4");
    EXPECT_FALSE(Associacao(linha()).novoItem().codigoProposto);
    EXPECT_EQ(Associacao(linha()).novoItem().valor("CODITEM"), "");
    setDadosSis("TIPO_ITEM", "1");
    // With ITEM emptied by zap, the first proposal is 1, right-aligned to six.
    emptyItems();
    EXPECT_EQ(Associacao(linha()).novoItem().valor("CODITEM"), "     1");
    // A largest code that is not a number: the conversion error, nothing held and nothing written.
    {
        auto t = erp->open("ITEM");
        // A row coded "ABC" becomes the largest code, so the numeric conversion in novoItem fails.
        t->appendFields({{"CODITEM", "ABC"}, {"DESCRICAO", "X"}});
    }
    EXPECT_THROW(Associacao(linha()).novoItem(), std::invalid_argument);
    // The only row left is the one just appended, so the failed proposal wrote nothing.
    EXPECT_EQ(count("ITEM"), 1);
}

TEST_F(AssociacaoTest, MissingUnitAndSaleCfopAreRegistered)
{
    loadInvoice();
    {
        auto t = find("SIESTUNI", "CODIGO_UNI", {"CX"});
        ASSERT_TRUE(t);
        // Removing CX makes the line's unit unknown before novoItem runs.
        t->remove();
    }
    // A unit typed in lower case is registered under the upper-case code CX, with the line's own
    // spelling as its name.
    setLine("UN", "cx");
    setLine("CFOP", "1949");   // 5.949 is not in the demo's LFCODCFO
    const int units = count("SIESTUNI"), cfops = count("LFCODCFO");
    // novoItem registers both the missing unit and the sale CFOP 5.949, which is derived from the
    // line's 1949.
    Associacao(linha()).novoItem();
    auto unit = find("SIESTUNI", "CODIGO_UNI", {"CX"});
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->asString("NOME_UNI"), "cx");
    EXPECT_TRUE(find("LFCODCFO", "CODIGO_CFS", {"5.949"}));
    EXPECT_EQ(count("SIESTUNI"), units + 1);
    EXPECT_EQ(count("LFCODCFO"), cfops + 1);
    // Present now: nothing more is added.
    Associacao(linha()).novoItem();
    // A second proposal finds both already present and adds nothing.
    EXPECT_EQ(count("SIESTUNI"), units + 1);
    EXPECT_EQ(count("LFCODCFO"), cfops + 1);
}

} // namespace
} // namespace korvan::test
