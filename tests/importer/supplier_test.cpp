// Supplier matching by CNPJ, and registration: the new row held aside until it is confirmed, its
// code computed again at insertion, the CEP looked up in SICEP, the names in capitals on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "importer/load_error.h"
#include "importer/supplier.h"
#include "toolkit/text.h"
#include "loader_support.h"

namespace korvan::test {
namespace {

using toolkit::ModalResult;

// The question asked when the issuer is not in FORNECED. Dialogs are matched against it exactly,
// so the "\r" break must stay as it is.
const QString kQuestion = "Código do Fornecedor não existe\rDeseja cadastrar automaticamente o fornecedor?";
// The warning shown when the issuer's CEP is not found in SICEP.
const QString kNoCep = "CEP não foi encontrado!\r\nFavor modificar o cadastro de Fornecedor depois e colocar o CEP correto.";

class SupplierTest : public LoaderTest {
protected:
    // FORNECED rows whose CGC_FOR is the issuer's.
    std::vector<std::map<std::string, std::string>> issuerRows()
    {
        // Each FORNECED row carrying the issuer's CNPJ, as a column-to-text map. This lets a test
        // see whether none, one or more were written.
        std::vector<std::map<std::string, std::string>> out;
        auto t = company->openTable(importer::CompanyTable::Forneced);
        for (bool more = t->first(); more; more = t->next())
            if (t->asString("CGC_FOR") == kIssuerCnpj) {
                std::map<std::string, std::string> r;
                for (int i = 0; i < t->fieldCount(); ++i) r[t->field(i).name] = t->asString(i);
                out.push_back(r);
            }
        return out;
    }
    void removeIssuer()
    {
        // Deletes the row that SetUp added, so the next load asks whether to register the issuer.
        auto t = company->openTable(importer::CompanyTable::Forneced);
        for (bool more = t->first(); more; more = t->next())
            if (t->asString("CGC_FOR") == kIssuerCnpj) t->remove();
    }
};

TEST_F(SupplierTest, KnownIssuerIsShownAndItsCodeGoesToTheHeader)
{
    // The issuer from SetUp is found by CNPJ, so "  321" reaches the host and CODFOR, and no
    // registration question appears.
    ASSERT_EQ(load(Nfe{}), "");
    EXPECT_EQ(host.code, "  321");
    EXPECT_EQ(host.name, "FERRAGENS SAO JOAO");
    EXPECT_EQ(host.city, "CAMPINAS");
    EXPECT_EQ(host.state, "SP");
    EXPECT_EQ(header().asString("CODFOR"), "  321");
    for (const auto& s : dialogs_.shown()) EXPECT_NE(s.text(), kQuestion);
    EXPECT_FALSE(loader->pendingSupplier());
}

TEST_F(SupplierTest, AnswerNoEmptiesTheFieldsOfThePreviousSupplier)
{
    // The first load fills the host with "  321". After the row is removed and the answer is No,
    // those fields must be cleared, not left from that load.
    ASSERT_EQ(load(Nfe{}), "");
    removeIssuer();
    dialogs_.clear();
    dialogs_.answer(ModalResult::No);
    ASSERT_EQ(load(Nfe{}), "");
    EXPECT_EQ(dialogs_.shown().at(0).text(), kQuestion);
    // The previous invoice's supplier is not this one's: no code, no name, no city.
    EXPECT_EQ(host.code, "");
    EXPECT_EQ(host.name, "");
    EXPECT_EQ(host.city, "");
    EXPECT_EQ(header().asString("CODFOR"), "");
    EXPECT_FALSE(loader->pendingSupplier());
    EXPECT_TRUE(issuerRows().empty());
}

TEST_F(SupplierTest, RegisteredSupplierReachesForneced_OnlyWhenConfirmed)
{
    removeIssuer();
    // Four mask levels, the last of width 4: code "  124" would give account "2.1.01.0124", as
    // computed for CDCONT_FOR below.
    setDadosSis("MASC_CT", "9.9.99.9999");
    dialogs_.answer(ModalResult::Yes);
    ASSERT_EQ(load(Nfe{}), "");
    // Answering Yes holds the new supplier pending: FORNECED is untouched, yet the panel and
    // CODFOR already show the code.
    ASSERT_TRUE(loader->pendingSupplier());
    EXPECT_TRUE(issuerRows().empty());   // held aside
    EXPECT_TRUE(host.panelShown);
    const std::string shown = host.code;
    EXPECT_EQ(header().asString("CODFOR"), shown);
    EXPECT_EQ(host.name, "Ferragens São João Ltda");
    EXPECT_EQ(host.city, "Campinas");

    // Writes the row with state code "26", stored in COD_EST as " 26", and returns the code
    // written. Here it is the one shown, as no row took it meanwhile.
    const std::string code = loader->confirmSupplier("26");
    EXPECT_EQ(code, shown);
    const auto rows = issuerRows();
    ASSERT_EQ(rows.size(), 1u);
    const std::map<std::string, std::string> expected = {
        {"CODIGO_FOR", code},          {"NOME_FOR", "Ferragens São João Ltda"}, {"FANT_FOR", "Ferragens SJ"},
        {"END_FOR", "Rua das Acácias"}, {"COMPL_FOR", "Galpão 2"},             {"BAIRRO_FOR", "Centro"},
        {"CIDADE_FOR", "Campinas"},    {"ESTADO_FOR", "SP"},                   {"CEP_FOR", "13015-002"},
        {"NRO_FOR", "120"},            {"FONE_FOR", "1932316677"},             {"CGC_FOR", kIssuerCnpj},
        {"CPF_FOR", ""},               {"INSEST_FOR", "244123456119"},         {"COD_EST", " 26"},
        {"CDCONT_FOR", "2.1.01." + toolkit::padZeros(4, 0, std::stod(code))},
    };
    for (const auto& [column, value] : expected) EXPECT_EQ(rows[0].at(column), value) << column;
    EXPECT_FALSE(loader->pendingSupplier());

    // FORNECED is an OEM table: the accented letters are stored in CP850 (ã is 0xC6).
    auto t = company->openTable(importer::CompanyTable::Forneced);
    ASSERT_TRUE(t->locate("CGC_FOR", {kIssuerCnpj}));
    std::string raw;
    // The raw bytes are read so the check sees the stored encoding rather than text converted
    // back.
    t->rawText(t->fieldIndex("NOME_FOR"), raw);
    EXPECT_EQ(raw, "Ferragens S\xC6o Jo\xC6o Ltda");
    // And the next load finds it.
    ASSERT_EQ(load(Nfe{}), "");
    EXPECT_EQ(host.code, code);
}

TEST_F(SupplierTest, NextCodeAfterTheHighestCodeText)
{
    // The next code is one more than the highest CODIGO_FOR compared as text, right-aligned to
    // five. "00099" sorts above "  124" because '0' sorts above ' ', so 99 + 1 gives "  100"; an
    // empty table gives "    1".
    struct Case {
        const char* name;
        std::vector<std::string> codes;
        const char* next;
    };
    const Case cases[] = {
        {"empty table", {}, "    1"},
        {"99 and 124", {"   99", "  124"}, "  125"},
        {"a code with leading zeros sorts above", {"  124", "00099"}, "  100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptySuppliers();
        // The CNPJ is built from the code's last three characters so that each row gets its own.
        for (const auto& code : c.codes) addSupplier(code, "X", "00000000000" + code.substr(2), "", "");
        EXPECT_EQ(importer::nextSupplierCode(*company), c.next);
    }
    emptySuppliers();
    addSupplier("  12A", "X", "1", "", "");
    // A highest code that is not a number, "  12A", throws LoadError instead of yielding a code.
    EXPECT_THROW(importer::nextSupplierCode(*company), importer::LoadError);
}

TEST_F(SupplierTest, TwoPendingSuppliersNeverShareACode)
{
    removeIssuer();
    dialogs_.answer(ModalResult::Yes);
    ASSERT_EQ(load(Nfe{}), "");
    const std::string first = host.code;
    // Another program (or window) registers a supplier with the code shown meanwhile.
    addSupplier(first, "OUTRO", "11111111000111", "", "");
    const std::string code = loader->confirmSupplier("");
    EXPECT_NE(code, first);
    EXPECT_EQ(std::stoi(code), std::stoi(first) + 1);
    EXPECT_EQ(header().asString("CODFOR"), code);
    EXPECT_EQ(host.code, code);
}

TEST_F(SupplierTest, ANewLoadDiscardsThePendingSupplierWithAMessage)
{
    removeIssuer();
    dialogs_.answer(ModalResult::Yes);
    ASSERT_EQ(load(Nfe{}), "");
    ASSERT_TRUE(loader->pendingSupplier());
    dialogs_.clear();
    // The second load first shows the discard notice (answered Ok), then the registration question
    // (answered No), which is why texts 0 and 1 are checked in that order.
    dialogs_.answer({ModalResult::Ok, ModalResult::No});
    ASSERT_EQ(load(Nfe{}), "");
    EXPECT_EQ(shownTexts().at(1), kQuestion);
    EXPECT_NE(shownTexts().at(0).indexOf("não foi confirmado e foi descartado"), -1);
    EXPECT_FALSE(loader->pendingSupplier());
    EXPECT_TRUE(issuerRows().empty());
}

TEST_F(SupplierTest, CepNotInSicepIsLeftEmptyWithAWarning)
{
    removeIssuer();
    Nfe nfe;
    // "99999123" is not in SICEP; registration goes on and stores CEP_FOR empty.
    nfe.emit = std::regex_replace(nfe.emit, std::regex("13015002"), "99999123");
    dialogs_.answer(ModalResult::Yes);
    ASSERT_EQ(load(nfe), "");
    EXPECT_NE(std::find(shownTexts().begin(), shownTexts().end(), kNoCep), shownTexts().end());
    loader->confirmSupplier("");
    ASSERT_EQ(issuerRows().size(), 1u);
    EXPECT_EQ(issuerRows()[0].at("CEP_FOR"), "");
}

TEST_F(SupplierTest, CapitalsOnRequestAndTradeNameFromTheName)
{
    removeIssuer();
    // "S" writes every text field in capitals, accented letters included. With xFant removed,
    // FANT_FOR takes the name, and CODCT_A "N" leaves CDCONT_FOR empty.
    company->cadForMaiusculo = "S";
    setDadosSis("CODCT_A", "N");
    Nfe nfe;
    nfe.emit = std::regex_replace(nfe.emit, std::regex("<xFant>Ferragens SJ</xFant>"), "");
    dialogs_.answer(ModalResult::Yes);
    ASSERT_EQ(load(nfe), "");
    loader->confirmSupplier("");
    const auto r = issuerRows().at(0);
    EXPECT_EQ(r.at("NOME_FOR"), "FERRAGENS SÃO JOÃO LTDA");   // accented letters too
    EXPECT_EQ(r.at("FANT_FOR"), "FERRAGENS SÃO JOÃO LTDA");
    EXPECT_EQ(r.at("END_FOR"), "RUA DAS ACÁCIAS");
    EXPECT_EQ(r.at("COMPL_FOR"), "GALPÃO 2");
    EXPECT_EQ(r.at("CIDADE_FOR"), "CAMPINAS");
    EXPECT_EQ(r.at("CDCONT_FOR"), "");   // codct_a not "S"
}

TEST_F(SupplierTest, CharactersFornecedLacksBecomeTheirPlainFormsSaidOnce)
{
    removeIssuer();
    company->cadForMaiusculo = "S";
    Nfe nfe;
    // Curly quotes become straight ones, the en dash "-" and the euro sign "EUR". The dash occurs
    // in both name and city, yet the single message lists it once.
    nfe.emit = std::regex_replace(nfe.emit, std::regex("<xNome>Ferragens São João Ltda</xNome>"),
                                  "<xNome>Ferragens “São João” – Ltda €</xNome>");
    nfe.emit = std::regex_replace(nfe.emit, std::regex("<xMun>Campinas</xMun>"), "<xMun>Campo Mourão – PR</xMun>");
    dialogs_.answer(ModalResult::Yes);
    ASSERT_EQ(load(nfe), "");
    int said = 0;
    for (const QString& t : shownTexts())
        if (t.contains(QStringLiteral("forma simples mais próxima"))) {
            ++said;
            EXPECT_EQ(t, QStringLiteral("O cadastro de fornecedores não aceita alguns caracteres do emitente; eles serão "
                                        "gravados na forma simples mais próxima: “ como \"\"\", ” como \"\"\", – como "
                                        "\"-\", € como \"EUR\"."));
        }
    EXPECT_EQ(said, 1);
    loader->confirmSupplier("26");
    const auto r = issuerRows().at(0);
    EXPECT_EQ(r.at("NOME_FOR"), "FERRAGENS \"SÃO JOÃO\" - LTDA EUR");
    EXPECT_EQ(r.at("CIDADE_FOR"), "CAMPO MOURÃO - PR");
    // Nothing became '?' on disk.
    auto t = company->openTable(importer::CompanyTable::Forneced);
    ASSERT_TRUE(t->locate("CGC_FOR", {kIssuerCnpj}));
    std::string raw;
    t->rawText(t->fieldIndex("NOME_FOR"), raw);
    // No '?' in the stored bytes: each replaced character reached the file in its plain form.
    EXPECT_EQ(raw.find('?'), std::string::npos) << raw;
}

TEST_F(SupplierTest, IssuersIdentifiedByCpfKeepTheirOwnAssociations)
{
    // Two issuers identified by CPF, both with a product "X-77", associated differently.
    const std::string cpfA = "12345678909", cpfB = "98765432100";
    // Both issuers share product code "X-77", so only the CPF half of the SIFPROD key tells their
    // items "     1" and "     2" apart.
    addAssociation(cpfA, "X-77", "     1", "");
    addAssociation(cpfB, "X-77", "     2", "");
    for (const auto& [cpf, coditem] : {std::pair{cpfA, "     1"}, std::pair{cpfB, "     2"}}) {
        SCOPED_TRACE(cpf);
        Nfe nfe;
        nfe.emit = std::regex_replace(nfe.emit, std::regex("<CNPJ>12345678000195</CNPJ>"), "<CPF>" + cpf + "</CPF>");
        nfe.dets = {det(1, prod("X-77", "5102", "100.00"), icms00())};
        // These CPFs are not in FORNECED, so the registration question comes and is declined.
        dialogs_.answer(ModalResult::No);
        ASSERT_EQ(load(nfe), "");
        EXPECT_EQ(header().asString("CPFE"), cpf);
        EXPECT_EQ(item(1).asString("CNPJ"), cpf);   // what the ERP sees: the CPF in the key's first half
        EXPECT_EQ(item(1).asString("CODITEM"), coditem);
    }
}

TEST(SupplierAccount, WidthOfTheMasksLastLevel)
{
    // The width of the mask's last level sets the padding: "9999" gives "0124" and "999" gives
    // "124". A one-level "99999" pads to "00007", and an empty mask just drops the spaces, "F17".
    EXPECT_EQ(importer::supplierAccount("9.9.99.9999", "2.1.01.", "  124"), "2.1.01.0124");
    EXPECT_EQ(importer::supplierAccount("9.9.99.999", "2.1.01.", "  124"), "2.1.01.124");
    EXPECT_EQ(importer::supplierAccount("99999", "F", "    7"), "F00007");
    EXPECT_EQ(importer::supplierAccount("", "F", "   17"), "F17");
}

TEST_F(SupplierTest, IssuerWithCpfIsLookedUpByCpf)
{
    {
        // A row holding only CPF_FOR, matched when the emitter carries CPF in place of CNPJ.
        auto t = company->openTable(importer::CompanyTable::Forneced);
        t->append();
        t->setString("CODIGO_FOR", "  777");
        t->setString("NOME_FOR", "JOSE DA SILVA");
        t->setString("CPF_FOR", "12345678909");
        t->post();
    }
    Nfe nfe;
    nfe.emit = std::regex_replace(nfe.emit, std::regex("<CNPJ>12345678000195</CNPJ>"), "<CPF>12345678909</CPF>");
    ASSERT_EQ(load(nfe), "");
    EXPECT_EQ(host.code, "  777");
    EXPECT_EQ(item(1).asString("CNPJ"), "12345678909");   // the association key's first half: the CPF
}

} // namespace
} // namespace korvan::test
