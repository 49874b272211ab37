// Key and FOR functions other engines write into their indexes, and index create's options, end to
// end: a foreign tag on them keeps its table writable and exact.
#include <gtest/gtest.h>

#include "store/cdx_check.h"
#include "store/expr.h"
#include "store/index.h"
#include "store/table.h"
#include "tests/store/test_support.h"

using namespace korvan::store;
using korvan::test::TempDir;

namespace {

// CODE N5, NAME C10, DT D, OK L
struct Fixture {
    TempDir dir;
    std::filesystem::path dbf = dir / "K.DBF";
    // Builds K.DBF with three records. Record 1 is 42 with a leap-day date and a true flag. Record
    // 2 is -7 with every other field blank. Record 3 is 1234, dated 5 January 2023, with a false
    // flag. Dates are given day first.
    Fixture()
    {
        TableBuilder b(dbf);
        b.addField("CODE", 'N', 5, 0);
        b.addField("NAME", 'C', 10);
        b.addField("DT", 'D', 8);
        b.addField("OK", 'L', 1);
        EXPECT_TRUE(b.execute()) << b.error();
        auto t = Table::open(dbf, {});
        t->appendRecord({"42", "Caf\xc3\xa9 bom", "29/02/2024", "T"});
        t->appendRecord({"-7", "", "", ""});
        t->appendRecord({"1234", "abc", "05/01/2023", "F"});
    }
    // Reopens the table on every call, so each value is computed from the record as stored in the
    // file, read raw at recno.
    Value eval(const std::string& expr, uint32_t recno)
    {
        auto t = Table::open(dbf, {});
        EXPECT_TRUE(t->go(recno));
        Expression e(expr, t->schema());
        return e.evaluate(t->rawRecord(), recno);
    }
};

TEST(KeyFunctions, ValuesOnARealRecord)
{
    Fixture f;
    struct Case { const char* expr; uint32_t recno; const char* text; };
    // STRZERO(CODE/4,8,2) on 1234 is 308.5, zero-padded to 8 wide with 2 decimals: "00308.50".
    // STRZERO keeps the sign ahead of the zeros, so -7 gives "-00007". STR(CODE) with no width
    // gives 10 characters. An impossible date such as 31/02 gives a blank DTOC. 1234000 cannot fit
    // the picture 9999, so TRANSFORM fills it with stars.
    const Case texts[] = {
        {"STRZERO(CODE,6)", 1, "000042"},
        {"STRZERO(CODE,6)", 2, "-00007"},
        {"STRZERO(CODE)", 3, "0000001234"},
        {"STRZERO(CODE/4,8,2)", 3, "00308.50"},
        {"STR(CODE)", 1, "        42"},
        {"STR(CODE,4)", 1, "  42"},
        {"STR(CODE/4,7,1)", 3, "  308.5"},
        {"DTOC(CTOD('05/01/23'))", 1, "05/01/2023"},
        {"DTOC(CTOD('31/02/2023'))", 1, "  /  /    "},
        {"DTOC(DT)", 1, "29/02/2024"},
        {"CDOW(DT)", 1, "Thursday"},
        {"CMONTH(DT)", 3, "January"},
        {"CDOW(DT)", 2, ""},
        {"IIF(EMPTY(DT),'vazio','data')", 2, "vazio"},
        {"TRANSFORM(CODE,'@E 99,999.99')", 3, " 1.234,00"},
        {"TRANSFORM(CODE,'99,999')", 1, "    42"},
        {"TRANSFORM(CODE/100,'999.99')", 1, "  0.42"},
        {"TRANSFORM(CODE,'@Z 9999')", 2, "  -7"},
        {"TRANSFORM(CODE*1000,'9999')", 3, "****"},
        {"TRANSFORM(NAME,'@!')", 3, "ABC       "},
        {"TRANSFORM('12345678000199','@R 99.999.999/9999-99')", 1, "12.345.678/0001-99"},
        {"DESCEND('AB')", 1, "\xbf\xbe"},
    };
    // Each case must give a Char value equal to the expected text byte for byte, trailing spaces
    // included. For example, TRANSFORM(NAME,'@!') keeps the padding of the 10-wide field.
    for (const Case& c : texts) {
        const Value v = f.eval(c.expr, c.recno);
        EXPECT_EQ(v.kind, Value::Kind::Char) << c.expr;
        EXPECT_EQ(v.text, c.text) << c.expr;
    }
    struct NumCase { const char* expr; uint32_t recno; double value; };
    // VAL reads up to the comma, so '12,5' is 12. YEAR of the blank date is 0. DESCEND on a number
    // gives its negative. Record 3's flag is false, so IIF picks 2.
    const NumCase numbers[] = {
        {"YEAR(DT)", 1, 2024}, {"MONTH(DT)", 1, 2}, {"DAY(DT)", 1, 29}, {"YEAR(DT)", 2, 0},
        {"LEN(NAME)", 1, 10}, {"LEN(TRIM(NAME))", 3, 3}, {"VAL('12,5')", 1, 12}, {"VAL(STR(CODE))", 2, -7},
        {"DESCEND(CODE)", 1, -42}, {"IIF(OK, 1, 2)", 3, 2},
    };
    for (const NumCase& c : numbers) {
        const Value v = f.eval(c.expr, c.recno);
        EXPECT_EQ(v.kind, Value::Kind::Number) << c.expr;
        EXPECT_DOUBLE_EQ(v.number, c.value) << c.expr;
    }
    struct BoolCase { const char* expr; uint32_t recno; bool value; };
    // EMPTY is true for a blank date or name, a false logical and an all-space string. It is false
    // for -7, since that number is not zero.
    const BoolCase logicals[] = {
        {"EMPTY(DT)", 2, true}, {"!EMPTY(DT)", 1, true}, {"EMPTY(NAME)", 2, true}, {"EMPTY(CODE)", 2, false},
        {"EMPTY(OK)", 3, true}, {"EMPTY(OK)", 1, false}, {"EMPTY('  ')", 1, true},
    };
    for (const BoolCase& c : logicals) {
        const Value v = f.eval(c.expr, c.recno);
        EXPECT_EQ(v.kind, Value::Kind::Logical) << c.expr;
        EXPECT_EQ(v.logical, c.value) << c.expr;
    }
}

// A tag another engine wrote on these functions (FOR !EMPTY(DT), descending, unique) keeps the
// table writable; the index stays exact through appends and edits. An unknown function is still
// refused without writing.
TEST(KeyFunctions, TagsOnThemKeepTheTableWritableAndExact)
{
    Fixture f;
    const auto cdx = f.dir / "K.CDX";
    {
        // The four tags are built while the table is held exclusively, and this scope closes it
        // before the shared open below.
        auto t = Table::open(f.dbf, {ShareMode::Exclusive, false, false, {}});
        // The options are given as FOR, descending and unique, in that order. The header checks
        // further down confirm this: DATADA has a FOR, CODDESC is descending and ANO is unique.
        createIndexTag(*t, cdx, "DATADA", "DTOS(DT)", {"!EMPTY(DT)", false, false});
        createIndexTag(*t, cdx, "CODDESC", "STRZERO(CODE,6)", {"", true, false});
        createIndexTag(*t, cdx, "ANO", "STR(YEAR(DT),4)", {"", false, true});
        createIndexTag(*t, cdx, "MASC", "TRANSFORM(CODE,'@E 99,999')+UPPER(NAME)", {});
    }
    auto t = Table::open(f.dbf, {ShareMode::Shared, false, false, {cdx}});
    EXPECT_FALSE(t->readOnly()) << (t->warnings().empty() ? "" : t->warnings().front());
    // The second append has a blank date, so DATADA's FOR leaves it out. The edit gives record 2,
    // which had no date, a date and so brings it into DATADA.
    t->appendRecord({"9", "novo", "01/03/2024", "T"});
    t->appendRecord({"10", "sem data", "", "F"});
    ASSERT_TRUE(t->go(2));
    t->edit();
    t->setString("DT", "02/01/2024");
    t->post();
    // checkIndexFile must find no problem in any tag after these writes.
    for (const auto& r : checkIndexFile(*t, cdx)) {
        EXPECT_TRUE(r.problems.empty()) << r.tag << ": " << (r.problems.empty() ? "" : r.problems.front());
    }
    for (const TagInfo& tag : t->indexFiles().front()->tags()) {
        if (tag.name == "DATADA") {
            EXPECT_EQ(tag.forExpr, "!EMPTY(DT)");
        } else if (tag.name == "CODDESC") {
            EXPECT_TRUE(tag.descending);
        } else if (tag.name == "ANO") {
            EXPECT_TRUE(tag.unique);
        }
    }

    // An unknown function: the tag cannot be created and nothing is written to the index.
    const std::string before = korvan::test::readFile(cdx);
    auto ex = Table::open(f.dbf, {ShareMode::Shared, false, false, {}});
    // An unknown function makes createIndexTag raise ExprError. The file's bytes are compared with
    // the earlier copy to show that nothing was written.
    EXPECT_THROW(createIndexTag(*ex, cdx, "BAD", "SOUNDEX(NAME)", {}), ExprError);
    EXPECT_EQ(korvan::test::readFile(cdx), before);

    // The tool's options build the same kinds of tag.
    ex.reset();
    t.reset();
    const std::string tool = KORVAN_DBF_TOOL;
    std::string out;
    // The tool must exit 0 when it makes a tag with all three options, and its list output must
    // name the FOR expression and the words unique and descending.
    ASSERT_EQ(korvan::test::run(tool + " index create " + f.dbf.string() + " " + (f.dir / "T2.CDX").string() +
                                    " T2 'STRZERO(CODE,6)' --for '!EMPTY(DT)' --descending --unique 2>&1", &out), 0) << out;
    ASSERT_EQ(korvan::test::run(tool + " index list " + (f.dir / "T2.CDX").string(), &out), 0);
    EXPECT_NE(out.find("!EMPTY(DT)"), std::string::npos) << out;
    EXPECT_NE(out.find("unique"), std::string::npos) << out;
    EXPECT_NE(out.find("descending"), std::string::npos) << out;
    // An unknown option is refused with exit code 2.
    EXPECT_EQ(korvan::test::run(tool + " index create " + f.dbf.string() + " " + (f.dir / "T3.CDX").string() + " T3 CODE --sideways 2>&1", &out), 2);
}

} // namespace
