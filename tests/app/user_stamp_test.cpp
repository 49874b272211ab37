// The user stamp: its text for a given moment and user, and its writing into USUARIO by every post
// of ITEM and FORNECED through the data module.
#include "tests/app/data_module_fixture.h"

#include "app/data_module.h"
#include "store/table.h"

namespace korvan::test {
namespace {

using app::CommandLine;
using company::FixedClock;
using app::TDM1;

QDateTime at(int hour, int minute) { return QDateTime(QDate(2012, 12, 12), QTime(hour, minute, 41)); }

struct StampCase {
    int hour, minute;
    const char* user;
    const char* stamp;
};

TEST(UserStamp, DateUserAndTime)
{
    const StampCase cases[] = {
        {9, 5, "MARIA", "1212MAR095"},  {14, 35, "MARIA", "1212MAR143"}, {0, 0, "MARIA", "1212MAR000"},
        {10, 0, "MARIA", "1212MAR100"}, {23, 59, "MARIA", "1212MAR235"}, {9, 5, "JO", "1212JO095"},
        {9, 5, "IMP", "1212IMP095"},    {9, 5, "JOÃO", "1212JOÃ095"},   {9, 5, "", "1212095"},
    };
    FixedClock clock(at(0, 0));
    TDM1 dm(CommandLine::parse({"ImportacaoXML"}), clock);
    for (const StampCase& c : cases) {
        clock.set(at(c.hour, c.minute));
        dm.vgbUsuario = QString::fromUtf8(c.user);
        EXPECT_EQ(dm.ReturnaUsuario(), QString::fromUtf8(c.stamp)) << c.hour << ":" << c.minute << " " << c.user;
    }
}

TEST(UserStamp, DayAndMonthComeFromTheClock)
{
    FixedClock clock(QDateTime(QDate(2013, 3, 5), QTime(9, 5)));
    TDM1 dm(CommandLine::parse({"ImportacaoXML"}), clock);
    dm.vgbUsuario = "MARIA";
    EXPECT_EQ(dm.ReturnaUsuario(), "0503MAR095");
}

class StampOnPostTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        writeCompany({.indexes = true, .samples = false});
    }
    FixedClock clock_{at(14, 35)};
};

// Every post through the data module's ITEM and FORNECED datasets stamps USUARIO, whether the
// record is edited or new.
TEST_F(StampOnPostTest, EditAndAppendOfItemAndSupplierWriteTheStamp)
{
    TDM1 dm(CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01", "MARIA"}), clock_);
    dm.DataModuleCreate();
    ASSERT_FALSE(dm.encerrar());
    dm.vgbUsuario = dm.commandLine().user();

    for (company::Dataset* ds : {&dm.ibditem, &dm.ibdForneced}) {
        SCOPED_TRACE(ds->componentName().toStdString());
        ds->open();
        store::Table& t = ds->table();
        ASSERT_TRUE(t.first());
        EXPECT_NE(t.asString("USUARIO"), "1212MAR143");
        t.edit();
        t.post();
        EXPECT_EQ(t.asString("USUARIO"), "1212MAR143");

        clock_.set(at(9, 5));
        t.append();
        t.setString(ds == &dm.ibditem ? "CODITEM" : "CODIGO_FOR", "   99");
        t.post();
        const uint32_t added = t.recno();
        ds->close();

        // Read back from the file, not from the cursor.
        store::OpenOptions opts;
        opts.oem = true;
        auto check = store::Table::open(ds->nativeFilePath(), opts);
        ASSERT_TRUE(check->go(1));
        EXPECT_EQ(check->asString("USUARIO"), "1212MAR143");
        ASSERT_TRUE(check->go(added));
        EXPECT_EQ(check->asString("USUARIO"), "1212MAR095");
        clock_.set(at(14, 35));
    }
}

TEST_F(StampOnPostTest, OtherTablesAreNotStamped)
{
    TDM1 dm(CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01", "MARIA"}), clock_);
    dm.DataModuleCreate();
    dm.vgbUsuario = "MARIA";
    dm.ibdGrupo.open();
    store::Table& t = dm.ibdGrupo.table();
    t.append();
    t.setString("CODIGO_GRU", "09.09.009");
    EXPECT_NO_THROW(t.post());   // SIGRUPO has no USUARIO column: no hook runs on it
}

} // namespace
} // namespace korvan::test
