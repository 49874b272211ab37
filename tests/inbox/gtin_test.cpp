// Barcodes: which texts are GTINs, their compared form, and matching lines to ITEM's barcodes.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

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

// ITEM's barcodes are read once and kept while ITEM's file is the same file, unchanged: a barcode
// edited in place, a record appended, or another file renamed into ITEM's place is seen by the next
// match, even with the file's time of last write set back to what it was.
TEST_F(GtinMatchTest, AChangedItemFileIsReadAgain)
{
    loadTwoLines();
    const std::filesystem::path file = company->openTable(importer::CompanyTable::Item)->path();
    const time_t longAgo = std::time(nullptr) - 3600;
    auto setWritten = [&](const std::filesystem::path& p) {
        const timespec times[2] = {{longAgo, 0}, {longAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    struct Change {
        const char* what;
        std::function<void()> apply;
        std::vector<std::string> items;   // the items line 1 is matched with afterwards
    };
    const Change changes[] = {
        {"barcode edited in place", [&] { setBarcode("     5", ""); }, {}},
        {"record appended",
         [&] {
             auto t = company->openTable(importer::CompanyTable::Item);
             t->append();
             t->setString("CODITEM", "   777");
             t->setString("COD_BARRA", "7891234567895");
             t->setString("STATUS_ITM", "A");
             t->post();
         },
         {"     5", "   777"}},
        {"another file renamed into its place",
         [&] {
             const std::filesystem::path copy = file.string() + ".novo";
             std::filesystem::copy_file(file, copy);
             std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
             std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
             const size_t at = bytes.find("7891234567895");
             ASSERT_NE(at, std::string::npos);
             f.seekp(std::streamoff(at));
             f.write("             ", 13);
             f.close();
             setWritten(copy);
             std::filesystem::rename(copy, file);
         },
         {"   777"}},   // item 5's barcode blanked; the one appended before stays
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        setBarcode("     5", "7891234567895");
        setWritten(file);
        auto m = match();   // read and kept: the file was last written long before
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0].items.front(), "     5");
        c.apply();
        setWritten(file);
        m = match();
        if (c.items.empty()) {
            EXPECT_TRUE(m.empty());
        } else {
            ASSERT_EQ(m.size(), 2u);
            EXPECT_EQ(m[0].items, c.items);
        }
    }
}

} // namespace
} // namespace korvan::test
