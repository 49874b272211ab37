// NF-e check digits (CNPJ, CPF, access keys) and the compact XML writer.
#include <gtest/gtest.h>

#include "company/nfe.h"

namespace korvan::test {
namespace {

using namespace company::nfe;

TEST(NfeCheckDigits, CnpjAndAccessKeys)
{
    struct Case {
        const char* text;
        bool cnpj;       // a valid CNPJ
        bool key;        // a valid access key
    } const cases[] = {
        {"11444777000161", true, false},
        {"11222333000181", true, false},
        {"11444777000162", false, false},          // last digit wrong
        {"1144477700016", false, false},           // 13 digits
        {"11.444.777/0001-61", false, false},      // punctuation is not taken
        {"351201612843170001915500100000165210000165200", false, false},  // 45 digits
        {"3512016128431700019155001000001652100001652", false, false},    // 43 digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(validCnpj(c.text), c.cnpj);
        EXPECT_EQ(validAccessKey(c.text), c.key);
    }
    EXPECT_EQ(cnpjWithCheckDigits("114447770001"), "11444777000161");

    // A key made with its check digit is valid; any one digit changed makes it invalid.
    const std::string first43 = "3512016128431700019155001000001652100001652";
    const std::string key = first43 + char('0' + accessKeyCheckDigit(first43));
    EXPECT_TRUE(validAccessKey(key));
    for (size_t i = 0; i < key.size(); ++i) {
        std::string wrong = key;
        wrong[i] = wrong[i] == '9' ? '0' : char(wrong[i] + 1);
        EXPECT_FALSE(validAccessKey(wrong)) << i;
    }
}

// A key of the published layout: state, year and month, the issuer's CNPJ, and the check digit.
TEST(NfeCheckDigits, AccessKeyLayout)
{
    // State 35, 2012-01, CNPJ 61.284.317/0001-91, model 55, series 1, number 1652.
    auto key = [](std::string first43) { return first43 + char('0' + accessKeyCheckDigit(first43)); };
    struct Case {
        std::string key;
        const char* fault;   // empty: valid
    } const cases[] = {
        {key("3512016128431700019155001000001652100001652"), ""},
        {key("5312016128431700019155001000001652100001652"), ""},                  // Distrito Federal
        {key("2012016128431700019155001000001652100001652"), "código da UF inexistente"},
        {key("0012016128431700019155001000001652100001652"), "código da UF inexistente"},
        {key("3512136128431700019155001000001652100001652"), "ano e mês de emissão inválidos"},
        {key("3512006128431700019155001000001652100001652"), "ano e mês de emissão inválidos"},
        {key("3504016128431700019155001000001652100001652"), "ano e mês de emissão inválidos"},
        {key("3512016128431700019255001000001652100001652"), "CNPJ do emitente inválido"},
        {"35120161284317000191550010000016521000016521", "dígito verificador errado"},
        {"3512016128431700019155001000001652100001652", "não tem 44 dígitos"},
        {"3512 016128431700010655001000001652100001652", "não tem 44 dígitos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(accessKeyFault(c.key), c.fault);
        EXPECT_EQ(validAccessKey(c.key), std::string(c.fault).empty());
    }
}

TEST(NfeCheckDigits, Cpf)
{
    const std::pair<const char*, bool> cases[] = {
        {"11144477735", true},
        {"12345678909", true},
        {"52998224725", true},
        {"11144477736", false},       // last digit wrong
        {"11144477725", false},       // first check digit wrong
        {"1114447773", false},        // 10 digits
        {"111.444.777-35", false},    // punctuation is not taken
        {" 11144477735", false},
        {"1114447773A", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(validCpf(text), valid);
    }
}

TEST(NfeXml, NumbersAndEscapedText)
{
    EXPECT_EQ(decimal(1234.5), "1234.50");
    EXPECT_EQ(decimal(0.6667, 4), "0.6667");
    EXPECT_EQ(quantity(10), "10");
    EXPECT_EQ(quantity(12.5), "12.5");
    EXPECT_EQ(quantity(0.12345), "0.1235");
    XmlWriter x;
    x.open("det", "nItem=\"1\"").leaf("xProd", "Parafuso <M6> & \"porca\"").opt("cEAN", "").close("det");
    EXPECT_EQ(x.str(), "<det nItem=\"1\"><xProd>Parafuso &lt;M6&gt; &amp; &quot;porca&quot;</xProd></det>");
}

} // namespace
} // namespace korvan::test
