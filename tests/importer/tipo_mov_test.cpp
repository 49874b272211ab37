// The movement type: the proposal after a load, a typed code written with four digits, its
// application to the header and the invoice's associations, the PIS/COFINS CSTs by company type,
// a code picked from the list for the current line only, and the CFOP association.
#include <gtest/gtest.h>

#include "importer/load_error.h"
#include "importer/tipo_mov.h"
#include "settle_support.h"

namespace korvan::test {
namespace {

using toolkit::ModalResult;

// Issuer key used for associations that belong to a supplier other than the loaded invoice's
// issuer. The tests check that changes made for the current invoice leave these rows alone.
const std::string kOther = "99888777000166";   // another supplier

// Fixture built on SettleTest. tm() builds a new TipoMov over the fixture's company and work on
// each call, so every call reads the tables as they stand at that moment.
class TipoMovTest : public SettleTest {
protected:
    importer::TipoMov tm() { return importer::TipoMov(*company, *work); }
    // Inserts a TIPOMOV row described as "TIPO " plus the code, with the same value (default "50")
    // in COD_PIS and COD_COFINS.
    void addTipoMov(const std::string& code, const std::string& cfo, const std::string& pis = "50")
    {
        addRow("TIPOMOV", {{"CODIGO_TM", code}, {"DESC_TM", "TIPO " + code}, {"COD_CFO_TM", cfo}, {"COD_PIS", pis},
                           {"COD_COFINS", pis}});
    }
    // Edits one column of an existing item row found by CODITEM. If the seek fails, the ASSERT
    // returns from the helper, so edit and post never run on a missing row.
    void setItem(const std::string& coditem, const std::string& column, const std::string& value)
    {
        auto t = company->openTable(importer::CompanyTable::Item);
        ASSERT_TRUE(t->seek("CODITEM", coditem));
        t->edit();
        t->setString(column, value);
        t->post();
    }
};

// codigo trims blanks and left-pads with zeros, so " 12 " becomes "0012". Empty, non-numeric and
// decimal input throws LoadError with the quoted value, and so does anything above 9999.
TEST(TipoMovCode, TypedCodeIsWrittenWithFourDigits)
{
    const std::pair<const char*, const char*> ok[] = {{"5", "0005"}, {" 12 ", "0012"}, {"0010", "0010"}, {"9999", "9999"}};
    // Streaming the typed text makes a failing case name its own input.
    for (const auto& [typed, code] : ok) EXPECT_EQ(importer::TipoMov::codigo(typed), code) << typed;
    const std::pair<const char*, const char*> bad[] = {
        {"", "'' não é um valor inteiro válido"},
        {"abc", "'abc' não é um valor inteiro válido"},
        {"1.5", "'1.5' não é um valor inteiro válido"},
        {"12345", "O tipo de movimento \"12345\" não cabe em quatro dígitos (0 a 9999)"},
    };
    // ADD_FAILURE is reached only when codigo returns instead of throwing.
    for (const auto& [typed, message] : bad) {
        try {
            importer::TipoMov::codigo(typed);
            ADD_FAILURE() << typed;
        } catch (const importer::LoadError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// The first digit of a line CFOP is mapped and a dot is put after it: 5102 gives 1.102, 6102 gives
// 2.102 and 7101 gives 3.101. A CFOP already starting with 1 or 2 keeps its digit, and an empty
// CFOP gives just ".".
TEST(TipoMovCode, LineCfopMapsToTheMovementsCfop)
{
    const std::pair<const char*, const char*> cases[] = {
        {"5102", "1.102"}, {"6102", "2.102"}, {"7101", "3.101"}, {"1102", "1.102"}, {"2403", "2.403"}, {"", "."}};
    for (const auto& [line, tm] : cases) EXPECT_EQ(importer::TipoMov::cfopDoTipo(line), tm) << line;
}

TEST_F(TipoMovTest, ProposalFollowsTheFirstLinesCfop)
{
    addTipoMov("0031", "3.101");
    addTipoMov("0009", "1.102");   // a second movement with 1.102: the lowest code is proposed
    const std::pair<const char*, const char*> cases[] = {
        {"5102", "0001"}, {"6102", "0002"}, {"7101", "0031"}, {"1102", "0001"}, {"5999", ""}};
    // One invoice line is loaded once; an empty string means the load raised no error.
    ASSERT_EQ(loadLines(1), "");
    for (const auto& [cfop, code] : cases) {
        SCOPED_TRACE(cfop);
        setLine(1, "CFOP", cfop);
        const importer::Proposta p = tm().tipomov();
        EXPECT_EQ(p.codigo, code);
        // Every code proposed here is four characters long, so no conversion is asked for.
        EXPECT_FALSE(p.converter);
        if (std::string(code) == "0001") {
            EXPECT_EQ(p.tipo.cfop, "1.102");
            EXPECT_EQ(p.tipo.descricao, "COMPRA PARA COMERCIALIZAÇÃO");
        } else if (std::string(code).empty()) {
            EXPECT_EQ(p.tipo.cfop, "");
        }
    }
}

TEST_F(TipoMovTest, ProposalTakesTheAssociationsOfTheFirstTwoLinesOnly)
{
    struct Case {
        const char* what;
        int lines;
        std::vector<std::pair<std::string, std::string>> associations;   // codpxml, tipomov
        std::string expected;
    };
    const Case cases[] = {
        {"none: the CFOP's movement", 3, {}, "0001"},
        {"third line's is ignored", 3, {{"A3", "0007"}}, "0001"},
        {"second line's wins over the first's", 3, {{"A1", "0005"}, {"A2", "0007"}}, "0007"},
        {"first line's over the CFOP's", 3, {{"A1", "0005"}}, "0005"},
        {"second line's even when empty", 2, {{"A2", ""}}, ""},
        {"a single line's", 1, {{"A1", "0005"}}, "0005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting the fixture keeps associations made in earlier cases from leaking into the
        // next one.
        TearDown();
        SetUp();
        // Every association ties its product code to item "     1", padded as the item table
        // stores it.
        for (const auto& [codpxml, tipomov] : c.associations) associate(codpxml, "     1", tipomov);
        ASSERT_EQ(loadLines(c.lines), "");
        EXPECT_EQ(tm().tipomov().codigo, c.expected);
    }
}

// A movement code shorter than four characters sets converter and shows exactly one message.
TEST_F(TipoMovTest, ACodeThatIsNotFourCharactersLongAsksForConversion)
{
    // CFOP 1.910 is the movement CFOP that cfopDoTipo gives for the line's 5910, so this row is
    // proposed.
    addTipoMov("12", "1.910");
    ASSERT_EQ(loadLines({"5910"}), "");
    // Clearing the dialogs first means only the dialogs raised by tipomov() are counted.
    dialogs_.clear();
    const importer::Proposta p = tm().tipomov();
    EXPECT_TRUE(p.converter);
    EXPECT_EQ(texts(), std::vector<QString>{"Tipo de Movimento precisa ser convertido!\rFavor entrar em contato com o Suporte!"});
}

// aplicaTipoMov writes the code to CODMOV and rewrites the movement of the issuer's associations
// for the invoice's products. kOther's row for A2 keeps 0001, and A3, which had no association,
// gets none. The returned TipoMovimento carries the TIPOMOV row's description, CFOP and CSTs.
TEST_F(TipoMovTest, TypingFiveStores0005InTheHeaderAndInTheInvoicesAssociationsOnly)
{
    associate("A1", "     1", "0001");
    associate("A2", "     2", "0001");
    associate("A2", "     7", "0001", "", kOther);
    ASSERT_EQ(loadLines(3), "");
    const importer::TipoMovimento t = tm().aplicaTipoMov(importer::TipoMov::codigo("5"));
    EXPECT_EQ(head("CODMOV"), "0005");
    const std::string issuer = kIssuerCnpj;
    const auto rows = sifprod();
    // sifprod() is keyed "issuer/product code", and each value starts with the item, then the
    // movement.
    EXPECT_EQ(rows.at(issuer + "/A1"), "     1|0005|");
    EXPECT_EQ(rows.at(issuer + "/A2"), "     2|0005|");
    EXPECT_EQ(rows.at(kOther + "/A2"), "     7|0001|");
    EXPECT_EQ(rows.count(issuer + "/A3"), 0u);
    EXPECT_EQ(t.descricao, "COMPRA MATERIAL USO E CONSUMO");
    EXPECT_EQ(t.cfop, "1.556");
    EXPECT_EQ(t.cstPis, "70");
    EXPECT_EQ(t.cstCofins, "70");

    // A code TIPOMOV lacks is still written; the window shows nothing for it.
    const importer::TipoMovimento none = tm().aplicaTipoMov("0099");
    EXPECT_FALSE(none.encontrado);
    EXPECT_EQ(none.cfop, "");
    EXPECT_EQ(head("CODMOV"), "0099");
}

// aplicaCsts is driven by TP_EMPRESA and CFG_PISCOF. Lines given CST 70 have their PIS/COFINS base
// and values zeroed. A movement without CSTs blanks them and warns once per line, while company
// types 4 and 5 leave the lines as loaded.
TEST_F(TipoMovTest, CstsComeFromTheItemOrTheMovementByCompanyType)
{
    // Line 1: item 1 (CST 50/50); line 2: item 13 (70/70); line 3: item 6 with only its PIS CST.
    struct Case {
        const char* what;
        std::string tipoEmpresa, cfgPisCof, movimento;
        std::vector<std::string> csts;   // CSTPIS/CSTCOFINS per line; "as loaded" when empty
        std::vector<bool> pisZeroed;
        int warnings;
    };
    const Case cases[] = {
        {"item's CSTs, movement's when the item lacks one", "1", "S", "0001", {"50", "70", "50"}, {false, true, false}, 0},
        {"movement's CSTs without CFG_PISCOF", "2", "N", "0005", {"70", "70", "70"}, {true, true, true}, 0},
        {"movement without CSTs", "3", "N", "0099", {"", "", ""}, {false, false, false}, 3},
        {"company type 4 untouched", "4", "S", "0005", {}, {false, false, false}, 0},
        {"company type 5 untouched", "5", "S", "0005", {}, {false, false, false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        associate("A1", "     1");
        associate("A2", "    13");
        associate("A3", "     6");
        setItem("     6", "CST_COFINS", "");
        Nfe nfe;
        // The default lines are replaced by three lines with CST 01 and non-zero PIS/COFINS
        // values, so any zeroing shows.
        nfe.dets.clear();
        const std::string pis = "<PIS><PISAliq><CST>01</CST><vBC>100.00</vBC><pPIS>1.65</pPIS><vPIS>1.65</vPIS></PISAliq></PIS>"
                                "<COFINS><COFINSAliq><CST>01</CST><vBC>100.00</vBC><pCOFINS>7.60</pCOFINS>"
                                "<vCOFINS>7.60</vCOFINS></COFINSAliq></COFINS>";
        for (int i = 1; i <= 3; ++i) nfe.dets.push_back(det(i, prod("A" + std::to_string(i), "5102", "100.00"), icms00() + pis));
        ASSERT_EQ(load(nfe), "");
        // Both settings are written after the load, so they affect only aplicaCsts.
        setDadosSis("TP_EMPRESA", c.tipoEmpresa);
        setDadosSis("CFG_PISCOF", c.cfgPisCof);
        std::vector<std::string> before;
        // Snapshot of each line before the call, compared only by the cases that expect no change.
        for (int i = 1; i <= 3; ++i) before.push_back(line(i, "CSTPIS") + "/" + line(i, "CSTCOFINS") + "/" + line(i, "VPIS"));
        dialogs_.clear();

        const importer::TipoMovimento t = tm().aplicaTipoMov(c.movimento);
        // aplicaCsts takes the TipoMovimento returned by aplicaTipoMov, so the movement must be
        // applied first.
        tm().aplicaCsts(t);

        EXPECT_EQ(int(dialogs_.shown().size()), c.warnings);
        for (int i = 1; i <= 3; ++i) {
            SCOPED_TRACE(i);
            if (c.csts.empty()) {
                EXPECT_EQ(line(i, "CSTPIS") + "/" + line(i, "CSTCOFINS") + "/" + line(i, "VPIS"), before[size_t(i - 1)]);
                continue;
            }
            const std::string& cst = c.csts[size_t(i - 1)];
            EXPECT_EQ(line(i, "CSTPIS"), cst);
            EXPECT_EQ(line(i, "CSTCOFINS"), cst);
            const bool zeroed = c.pisZeroed[size_t(i - 1)];
            // Each of VPIS, VBCPIS, PCOFINS and VCOFINS must be zero exactly when the case expects
            // zeroing.
            EXPECT_EQ(item(i).asFloat("VPIS") == 0, zeroed);
            EXPECT_EQ(item(i).asFloat("VBCPIS") == 0, zeroed);
            EXPECT_EQ(item(i).asFloat("PCOFINS") == 0, zeroed);
            EXPECT_EQ(item(i).asFloat("VCOFINS") == 0, zeroed);
        }
        if (c.warnings) {
            EXPECT_EQ(dialogs_.last()->text(),
                      "CST do PIS ou COFINS não cadastrado no Tipo de Movimento ou no Produto.\r\n"
                      "Favor Cadastrar antes de lançar a nota fiscal.");
        }
    }
}

// An empty TP_EMPRESA makes aplicaCsts throw LoadError. The CODMOV already written by
// aplicaTipoMov stays, and the line's CST is left untouched.
TEST_F(TipoMovTest, CompanyTypeThatIsNoNumberStopsAfterTheMovementIsApplied)
{
    associate("A1", "     1", "0001");
    ASSERT_EQ(loadLines(1), "");
    setDadosSis("TP_EMPRESA", "");
    const importer::TipoMovimento t = tm().aplicaTipoMov("0005");
    EXPECT_THROW(tm().aplicaCsts(t), importer::LoadError);
    EXPECT_EQ(head("CODMOV"), "0005");
    EXPECT_EQ(line(1, "CSTPIS"), "");
}

TEST_F(TipoMovTest, PickFromTheListChangesTheCurrentLinesAssociationOnly)
{
    associate("A1", "     1", "0001");
    associate("A2", "     7", "0001", "", kOther);
    ASSERT_EQ(loadLines(2), "");
    // Lines are addressed by record number.
    const uint32_t first = item(1).recno(), second = item(2).recno();
    const auto before = sifprod();

    EXPECT_FALSE(tm().associaLinha(second, "0005"));   // no association of its own: none made
    EXPECT_FALSE(tm().associaLinha(first, ""));
    EXPECT_EQ(sifprod(), before);

    EXPECT_TRUE(tm().associaLinha(first, "0005"));
    EXPECT_EQ(sifprod().at(std::string(kIssuerCnpj) + "/A1"), "     1|0005|");
    EXPECT_EQ(sifprod().at(kOther + "/A2"), "     7|0001|");
    // The count is unchanged, so the successful call edited a row and added none.
    EXPECT_EQ(sifprod().size(), before.size());
}

// associarcfoptm asks for confirmation first. No keeps the CFOPs as the load converted them (5102
// to 1102, 5405 to 1403), and Yes gives every line the movement's CFOP without its dot (1.556 to
// 1556). An empty movement CFOP shows a warning without asking.
TEST_F(TipoMovTest, CfopAssociationAsksAndGivesEveryLineTheMovementsCfop)
{
    // All cases share this one load, so the third case still sees the 1556 written by the second.
    ASSERT_EQ(loadLines({"5102", "5405"}), "");
    struct Case {
        const char* what;
        std::string cfopTm;
        ModalResult answer;
        std::string expected1, expected2;
        toolkit::DialogType shown;
    };
    const Case cases[] = {
        {"No changes nothing", "1.556", ModalResult::No, "1102", "1403", toolkit::DialogType::Confirmation},
        {"Yes", "1.556", ModalResult::Yes, "1556", "1556", toolkit::DialogType::Confirmation},
        {"no movement CFOP: refused before asking", "", ModalResult::Yes, "1556", "1556", toolkit::DialogType::Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_.clear();
        // An answer is queued only when a confirmation is expected; the warning needs none.
        if (c.shown == toolkit::DialogType::Confirmation) dialogs_.answer(c.answer);
        tm().associarcfoptm(c.cfopTm);
        ASSERT_EQ(dialogs_.shown().size(), 1u);
        EXPECT_EQ(dialogs_.last()->type(), c.shown);
        if (c.shown == toolkit::DialogType::Confirmation) {
            EXPECT_EQ(dialogs_.last()->text(), "Deseja associar o CFOP do tipo de movimento ao dos produtos?");
        }
        EXPECT_EQ(line(1, "CFOP"), c.expected1);
        EXPECT_EQ(line(2, "CFOP"), c.expected2);
    }
}

} // namespace
} // namespace korvan::test
