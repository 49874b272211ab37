// Unattended: a line proposed by its barcode is not associated at the hand-over unless --gtin
// confirms the proposals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "store/path.h"
#include "store/table.h"
#include "tests/app/company_fixture.h"

namespace korvan::test {
namespace {

// Result of one run of the program: its exit status (-1 when it did not exit normally) and what it
// wrote to standard output and standard error.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};

class InboxBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(drive());
        // The demo company is written under drive(), which each run passes to the program as
        // KORVAN_DRIVE, so the company path '\SIS\FIRMA1' resolves inside this test's temporary
        // folder.
        company_ = demo::writeCompany({.root = drive()});
    }
    fs::path drive() const { return dir_.path() / "drive"; }
    ProgramRun run(const std::string& options)
    {
        const fs::path out = dir_.path() / "stdout", err = dir_.path() / "stderr";
        // Output goes to files that are read back after the run; standard input comes from
        // /dev/null so a batch run cannot wait for an answer.
        const std::string cmd = "KORVAN_DRIVE='" + drive().string() + "' '" KORVAN_PROGRAM "' '\\SIS\\FIRMA1' XDADOS01 XITEM01 MARIA --batch --load '" +
                                company_.samples.at(0).string() + "' " + options + " >'" + out.string() + "' 2>'" + err.string() +
                                "' </dev/null";
        ProgramRun r;
        const int rc = std::system(cmd.c_str());
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = readFile(out);
        r.err = readFile(err);
        return r;
    }
    bool sifprodHas(const std::string& codpxml, std::string* coditem = nullptr)
    {
        // findFile locates sifprod.dbf whatever its letter case; false when no row has this
        // codpxml, and coditem is filled only when asked for.
        auto t = store::Table::open(store::findFile(company_.companyDir, "sifprod.dbf"), {});
        if (!t->locate("codpxml", {codpxml})) return false;
        if (coditem) *coditem = t->asString("CODITEM");
        return true;
    }

    TempDir dir_;
    demo::Result company_;
};

TEST_F(InboxBatchTest, ProposalsCountOnlyWhenConfirmed)
{
    // The lock (FP-3005) is only proposed: the hand-over refuses the invoice, SIFPROD untouched.
    ProgramRun r = run("--tipomov 5 --import");
    // Exit status 1 marks the refused hand-over.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Favor associar todos os produtos"), std::string::npos) << r.err;
    EXPECT_FALSE(sifprodHas("FP-3005"));

    // --gtin confirms it: the association stored, the invoice handed over with the item.
    r = run("--gtin --tipomov 5 --import");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Linhas associadas pelo GTIN: 1"), std::string::npos) << r.out;
    std::string coditem;
    EXPECT_TRUE(sifprodHas("FP-3005", &coditem));
    EXPECT_EQ(coditem, "     3");
    // The work table's line must carry the confirmed item too, not only SIFPROD.
    auto itens = store::Table::open(store::findFile(company_.companyDir, "XITEM01.dbf"), {});
    ASSERT_TRUE(itens->locate("codpxml", {"FP-3005"}));
    EXPECT_EQ(itens->asString("CODITEM"), "     3");
}

} // namespace
} // namespace korvan::test
