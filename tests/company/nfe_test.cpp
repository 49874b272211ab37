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
        {"35120161284317000106550010000016521000016520", false, false},   // 45 digits
        {"3512016128431700010655001000001652100001652", false, false},    // 43 digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(validCnpj(c.text), c.cnpj);
        EXPECT_EQ(validAccessKey(c.text), c.key);
    }
    EXPECT_EQ(cnpjWithCheckDigits("114447770001"), "11444777000161");

    // A key made with its check digit is valid; any one digit changed makes it invalid.
    const std::string first43 = "3512016128431700010655001000001652100001652";
    const std::string key = first43 + char('0' + accessKeyCheckDigit(first43));
    EXPECT_TRUE(validAccessKey(key));
    for (size_t i = 0; i < key.size(); ++i) {
        std::string wrong = key;
        wrong[i] = wrong[i] == '9' ? '0' : char(wrong[i] + 1);
        EXPECT_FALSE(validAccessKey(wrong)) << i;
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
