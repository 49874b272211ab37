// Barcodes: which texts are GTINs, their compared form, and matching lines to ITEM's barcodes.
#include <gtest/gtest.h>

#include "importer/columns.h"
#include "importer/gtin.h"
#include "tests/importer/loader_support.h"

namespace korvan::test {
namespace {

using importer::normalizeGtin;

struct GtinCase {
    const char* text;
    const char* normal;   // nullptr: no GTIN
};

TEST(Gtin, CheckDigitsLengthsAndForms)
{
    const GtinCase cases[] = {
        {"96385074", "00000096385074"},          // GTIN-8
        {"036000291452", "00036000291452"},      // GTIN-12 (UPC-A)
        {"4006381333931", "04006381333931"},     // GTIN-13
        {"10012345678902", "10012345678902"},    // GTIN-14
        {"0036000291452", "00036000291452"},     // the same GTIN-12 with a leading zero
        {"  4006381333931 ", "04006381333931"},  // blanks around
        {"4006381333932", nullptr},              // wrong check digit
        {"96385075", nullptr},
        {"400638133393", nullptr},               // a GTIN-13 cut to 12 digits
        {"123456789", nullptr},                  // nine digits: no GTIN length
        {"400638133393100", nullptr},            // fifteen
        {"SEM GTIN", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"40063813339-1", nullptr},
        {"00000000000000", nullptr},             // zeros only: sound digit, no product
    };
    for (const GtinCase& c : cases) {
        const auto got = normalizeGtin(c.text);
        if (c.normal) {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, c.normal) << c.text;
        } else {
            EXPECT_FALSE(got) << c.text << " -> " << got.value_or("");
        }
    }
}

TEST(Gtin, LineGtinsWithoutRepeats)
{
    EXPECT_EQ(importer::lineGtins("4006381333931", "04006381333931"), std::vector<std::string>{"04006381333931"});
    EXPECT_EQ(importer::lineGtins("SEM GTIN", "96385074"), std::vector<std::string>{"00000096385074"});
    EXPECT_TRUE(importer::lineGtins("SEM GTIN", "SEM GTIN").empty());
}

// Lines loaded from test documents (every line's cEAN 7891234567895), matched against ITEM.
class GtinMatchTest : public LoaderTest {
protected:
    void setBarcode(const std::string& coditem, const std::string& codBarra, const std::string& eanUnpro = {},
                    const std::string& status = "A")
    {
        auto t = company->openTable(importer::CompanyTable::Item);
        ASSERT_TRUE(t->locate("coditem", {coditem}));
        t->edit();
        t->setString("COD_BARRA", codBarra);
        t->setString("EAN_UNPRO", eanUnpro);
        t->setString("STATUS_ITM", status);
        t->post();
    }
    std::vector<importer::GtinMatch> match()
    {
        auto item = company->openTable(importer::CompanyTable::Item);
        return importer::matchLines(work->itens(), *item);
    }
    void loadTwoLines()
    {
        Nfe n;
        n.dets = {det(1, prod("A-1", "5102", "100.00"), icms00()), det(2, prod("B-2", "5102", "100.00"), icms00())};
        ASSERT_EQ(load(n), "");
    }
};

TEST_F(GtinMatchTest, OneActiveItemIsProposedTwoAreCandidates)
{
    loadTwoLines();
    setBarcode("     5", "7891234567895");
    auto m = match();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_TRUE(m[0].proposed());
    EXPECT_EQ(m[0].items, std::vector<std::string>{"     5"});
    EXPECT_EQ(m[0].codpxml, "A-1");
    EXPECT_EQ(m[1].line, 2);

    // A second item carrying the same GTIN in its unit barcode: candidates, not a proposal.
    setBarcode("     9", "", "07891234567895");
    m = match();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_FALSE(m[0].proposed());
    EXPECT_EQ(m[0].items, (std::vector<std::string>{"     5", "     9"}));

    // An inactive item does not count.
    setBarcode("     9", "", "07891234567895", "I");
    m = match();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_TRUE(m[0].proposed());
}

TEST_F(GtinMatchTest, AssociatedLinesAndNoGtinAreLeftAlone)
{
    addAssociation(kIssuerCnpj, "A-1", "     1", "");
    Nfe n;
    std::string semGtin = prod("C-3", "5102", "100.00");
    semGtin.replace(semGtin.find("7891234567895"), 13, "SEM GTIN");
    semGtin.replace(semGtin.find("7891234567896"), 13, "SEM GTIN");
    n.dets = {det(1, prod("A-1", "5102", "100.00"), icms00()), det(2, semGtin, icms00())};
    ASSERT_EQ(load(n), "");
    setBarcode("     5", "7891234567895");
    EXPECT_TRUE(match().empty());
}

TEST_F(GtinMatchTest, LoadingProposesButWritesNothing)
{
    setBarcode("     5", "7891234567895");
    loadTwoLines();
    ASSERT_EQ(loader->gtinMatches().size(), 2u);
    EXPECT_TRUE(loader->gtinMatches()[0].proposed());
    // The lines keep no item, and SIFPROD has no row for them until a proposal is confirmed.
    EXPECT_EQ(importer::trimmed(item(1).asString("CODITEM")), "");
    auto sifprod = company->openTable(importer::CompanyTable::Sifprod);
    EXPECT_FALSE(sifprod->locate("cnpj;codpxml", {kIssuerCnpj, "A-1"}));
}

} // namespace
} // namespace korvan::test
