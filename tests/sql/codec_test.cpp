// One field codec: numbers exact on every path (table, SQL, the dump, an independent reader),
// unreadable values NULL everywhere, number and date text parsed alike.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "store/expr.h"
#include "store/field_codec.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "sql_support.h"

using namespace korvan::store;
using namespace korvan::store::sql;
using korvan::test::TempDir;

namespace {

// The interpreter that runs the independent reader; the checks using it are skipped when it cannot
// import dbfread.
const std::string kPython = "/usr/bin/python3";

// Exit code 0 means dbfread can be imported; otherwise the cross-check is skipped.
bool haveDbfread() { return korvan::test::run(kPython + " -c 'import dbfread' 2>/dev/null") == 0; }

// What an independent reader (python3-dbfread) sees in field `field` of every record, one per line.
std::string dbfreadColumn(const TempDir& dir, const std::filesystem::path& table, const std::string& field)
{
    // The script prints repr() of the field in each record, one line per record, so the output
    // compares line by line with the expected text.
    korvan::test::writeFile(dir / "read.py", "import dbfread\n"
                                             "for r in dbfread.DBF('" + table.string() + "', raw=False):\n"
                                             "    print(repr(r['" + field + "']))\n");
    std::string out;
    // A nonzero exit fails the test and shows the script's own output.
    EXPECT_EQ(korvan::test::run(kPython + " " + (dir / "read.py").string() + " 2>&1", &out), 0) << out;
    return out;
}

TEST(ExactNumbers, RoundTheShortestDecimalTextHalfAwayFromZeroOnEveryPath)
{
    struct Case {
        int width, decimals;
        double value;
        const char* stored;    // right-aligned in the field
    };
    // Each case gives a field's width and decimals, the value written, and the text that must be
    // stored, rounded half away from zero in decimal: 2.675 at two places gives "2.68".
    const Case cases[] = {
        {12, 3, 826808.604, "826808.604"},
        {14, 2, 5000000.01, "5000000.01"},
        {15, 4, 99999.9999, "99999.9999"},
        {14, 2, 6000000, "6000000.00"},
        {12, 0, 600000000, "600000000"},
        {12, 3, 123456.7894, "123456.789"},
        {12, 3, 123456.7895, "123456.790"},
        {6, 2, 2.675, "2.68"},          // the decimal text says half: away from zero
        {6, 2, -2.675, "-2.68"},
        {6, 2, 1.005, "1.01"},
        {6, 2, 0.004, "0.00"},
        {6, 2, -0.004, "0.00"},         // never "-0.00"
        {6, 2, 9.995, "10.00"},
        {10, 0, -0.5, "-1"},
        {20, 4, 12345678901.2345, "12345678901.2345"},
        {18, 2, 0.1 + 0.2, "0.30"},
    };
    // One field per case, one record: each path reads every case at once.
    TempDir dir;
    // Each case gets its own field in a single record, so every path reads all of them at once.
    const auto p = dir / "NUM.DBF";
    std::vector<korvan::test::FieldDef> fields;
    std::vector<std::string> names;
    for (size_t k = 0; k < std::size(cases); ++k) names.push_back("V" + std::to_string(k));
    // The field names are held in `names`, so the c_str() pointers stay valid while `fields` is
    // used.
    for (size_t k = 0; k < std::size(cases); ++k) fields.push_back({names[k].c_str(), 'N', cases[k].width, cases[k].decimals});
    korvan::test::makeTable(p, fields, {});
    {
        auto t = Table::open(p, {});
        t->append();
        for (size_t k = 0; k < std::size(cases); ++k) t->setFloat(names[k], cases[k].value);
        t->post();
    }
    auto t = Table::open(p, {});
    ASSERT_TRUE(t->first());
    Connection conn(dir.path().string());
    Query q(conn);
    q.setText("select * from num");
    q.open();
    ASSERT_TRUE(q.first());
    std::string independent;
    // Without dbfread, `independent` stays empty and the per-line checks below never run.
    if (haveDbfread()) {
        korvan::test::writeFile(dir / "read.py", "import dbfread\n"
                                                 "for r in dbfread.DBF('" + p.string() + "'):\n"
                                                 "    for v in r.values(): print(repr(v))\n");
        EXPECT_EQ(korvan::test::run(kPython + " " + (dir / "read.py").string() + " 2>&1", &independent), 0) << independent;
    }
    if (!independent.empty()) {
        // One record with one value per field means exactly one printed line per case.
        EXPECT_EQ(size_t(std::count(independent.begin(), independent.end(), '\n')), std::size(cases)) << independent;
    }
    std::istringstream lines(independent);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const std::string what = std::to_string(c.value) + " N(" + std::to_string(c.width) + "," + std::to_string(c.decimals) + ")";
        const FieldDesc& f = t->field(int(k));
        // The raw bytes must hold the stored text right-aligned in the field with space padding:
        // width 6 and "2.68" give two spaces in front.
        std::string expected(size_t(c.width) - std::strlen(c.stored), ' ');
        expected += c.stored;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->rawRecord()) + f.offset, size_t(f.width)), expected) << what;
        EXPECT_EQ(t->asString(int(k)), c.stored) << what;
        // SQL must return exactly the double that the stored decimal text parses to, not the value
        // written.
        EXPECT_EQ(q.asFloat(names[k]), std::strtod(c.stored, nullptr)) << what;
        std::string line;
        if (std::getline(lines, line)) {
            // The independent reader must land on that same double.
            EXPECT_EQ(std::strtod(line.c_str(), nullptr), std::strtod(c.stored, nullptr)) << what << ": dbfread " << line;
        }
    }
}

TEST(ExactNumbers, IntegersOfEighteenDigitsStayExactEndToEnd)
{
    TempDir dir;
    const auto p = dir / "BIG.DBF";
    korvan::test::makeTable(p, {{"N", 'N', 19, 0}, {"ID", 'C', 3}}, {});
    // Each of the first three has more significant digits than a double holds exactly, so a path
    // through double would change them.
    const int64_t values[] = {123456789012345678, -999999999999999999, 900719925474099311, 1};
    {
        auto t = Table::open(p, {});
        for (int64_t v : values) {
            t->append();
            t->setInteger("N", v);
            t->post();
        }
        t->append();
        // Text with spaces on both sides is stored exactly too, without going through a double.
        t->setString("N", " 123456789012345679 ");   // typed text goes in exactly too
        t->post();
    }
    std::vector<int64_t> all(std::begin(values), std::end(values));
    all.push_back(123456789012345679);

    auto t = Table::open(p, {});
    Connection conn(dir.path().string());
    Query q(conn);
    // Ordering by rowid returns the records in the order they were appended, so row k matches
    // record k+1.
    q.setText("select n from big order by rowid");
    q.open();
    ASSERT_TRUE(q.first());
    std::string expectedLines;
    // The comma expression steps the query along with k; the record is chosen separately with
    // go().
    for (size_t k = 0; k < all.size(); ++k, q.next()) {
        ASSERT_TRUE(t->go(uint32_t(k + 1)));
        EXPECT_EQ(t->asInteger("N"), all[k]);
        EXPECT_EQ(t->asString("N"), std::to_string(all[k]));
        EXPECT_EQ(q.asInteger("n"), all[k]);
        EXPECT_EQ(q.asString("n"), std::to_string(all[k]));
        expectedLines += std::to_string(all[k]) + "\n";
    }
    if (haveDbfread()) {
        EXPECT_EQ(dbfreadColumn(dir, p, "N"), expectedLines);
    }
}

// Bytes that hold no value of their field's type read as NULL through the table, SQL and keys.
TEST(UnreadableValues, ReadAsNullOnEveryPath)
{
    TempDir dir;
    const auto p = dir / "BAD.DBF";
    korvan::test::makeTable(p, {{"ID", 'C', 2}, {"V", 'N', 8, 2}, {"OK", 'L', 1}, {"D", 'D', 8}},
                            {{"1", "1", "T", "01/02/2024"}, {"2", "1", "T", "01/02/2024"}, {"3", "1", "T", "01/02/2024"},
                             {"4", "", "", ""}});
    // Damage records 1-3 the way other programs leave them.
    std::string raw = korvan::test::readFile(p);
    // A DBF header is 32 bytes, plus 32 per field (four here), plus one terminator byte; a record
    // is one deletion flag plus the widths 2+8+1+8.
    const size_t header = 32 + 4 * 32 + 1, rec = 1 + 2 + 8 + 1 + 8;
    // Offsets are measured from the start of the record: 3 skips the flag and ID to reach V, 11
    // reaches OK, 12 reaches D.
    auto put = [&](int recno, size_t offset, const std::string& bytes) { raw.replace(header + size_t(recno - 1) * rec + offset, bytes.size(), bytes); };
    // Record 1 gets a non-number in V, an invalid logical in OK and an impossible date (month 13)
    // in D.
    put(1, 3, "    12AB"); put(1, 11, "X"); put(1, 12, "20241399");
    // Record 2 gets an overflow marker of asterisks in V.
    put(2, 3, "********");
    // Record 3 gets a decimal comma in V.
    put(3, 3, "    1,50");
    korvan::test::writeFile(p, raw);

    auto t = Table::open(p, {});
    struct Expect { bool numberNull, logicalNull, dateNull; };
    // Records 1 to 3 damage the number, record 1 also damages the logical and the date, and record
    // 4 is blank in all three.
    const Expect expect[] = {{true, true, true}, {true, false, false}, {true, false, false}, {true, true, true}};
    for (uint32_t r = 1; r <= 4; ++r) {
        ASSERT_TRUE(t->go(r));
        EXPECT_EQ(t->isNull("V"), expect[r - 1].numberNull) << r;
        // Only damaged bytes are marked unreadable; record 4 is NULL because it is blank, not
        // because it is unreadable.
        EXPECT_EQ(t->fieldValue(t->fieldIndex("V")).unreadable, r <= 3) << r;
        // A NULL number reads as empty text and as 0, whether it is damaged or blank.
        EXPECT_EQ(t->asString("V"), "") << r;
        EXPECT_EQ(t->asFloat("V"), 0) << r;
        EXPECT_EQ(t->isNull("OK"), expect[r - 1].logicalNull) << r;
        EXPECT_EQ(t->isNull("D"), expect[r - 1].dateNull) << r;
    }
    Connection conn(dir.path().string());
    // SQL sees the same NULLs: only records 1 and 4 are NULL in all three fields.
    EXPECT_EQ(korvan::test::run(conn, "select id from bad where v is null and ok is null and d is null order by id"),
              (korvan::test::Rows{{"1"}, {"4"}}));
    // All four records have a NULL V.
    EXPECT_EQ(korvan::test::run(conn, "select count(*) n from bad where v is null"), (korvan::test::Rows{{"4"}}));
    // An index key computed on a damaged number uses the empty value, 0, as on a blank one.
    Expression e("V", t->schema());
    ASSERT_TRUE(t->go(1));
    EXPECT_EQ(e.evaluate(t->rawRecord(), 1).number, 0);
}

// Memo text whose memo file is missing is reported where it is read, never shown as empty; the
// rest of the record still reads.
TEST(UnreadableValues, MemoTextWithoutItsMemoFileIsReported)
{
    TempDir dir;
    const auto p = dir / "NOTAS.DBF";
    // A dBase III table whose OBS field points at memo block 1, without NOTAS.DBT beside it.
    korvan::test::makeTable(p, {{"ID", 'C', 2}, {"OBS", 'C', 10}}, {{"1", "         1"}, {"2", ""}});
    std::string raw = korvan::test::readFile(p);
    // Second field descriptor (at 32+32), type byte at offset 11: OBS becomes a memo field, and
    // its text "1" points at a block of a memo file that is not there.
    raw[32 + 32 + 11] = 'M';
    korvan::test::writeFile(p, raw);

    auto t = Table::open(p, {});
    ASSERT_TRUE(t->first());
    // Fields other than the memo still read.
    EXPECT_EQ(t->asString("ID"), "1");
    try {
        const std::string text = t->asString("OBS");
        ADD_FAILURE() << "read as '" << text << "'";
    } catch (const StoreError& e) {
        // The error must name the table whose memo file is missing.
        EXPECT_NE(std::string(e.what()).find("Arquivo de memo da tabela NOTAS.DBF não encontrado"), std::string::npos)
            << e.what();
    }
    ASSERT_TRUE(t->next());
    // Record 2's OBS is blank, so no memo block is fetched and nothing is reported.
    EXPECT_EQ(t->asString("OBS"), "");   // no memo text to miss

    Connection conn(dir.path().string());
    // A query that does not select the memo runs normally.
    EXPECT_EQ(korvan::test::run(conn, "select id from notas order by id"), (korvan::test::Rows{{"1"}, {"2"}}));
    Query q(conn);
    q.setText("select obs from notas");
    // Selecting the memo fails when the query opens, not later.
    EXPECT_THROW(q.open(), SqlError);
}

TEST(FieldCodec, TextCallersGiveParsesOneWay)
{
    struct Case { const char* text; Parsed result; const char* decimal; };
    const Case cases[] = {
        {"  12.50 ", Parsed::Ok, "12.5"}, {"1,50", Parsed::Ok, "1.5"}, {"+7", Parsed::Ok, "7"},
        {"-0", Parsed::Ok, "0"}, {"1e3", Parsed::Ok, "1000"}, {"", Parsed::Blank, ""}, {"   ", Parsed::Blank, ""},
        {"1.234,56", Parsed::Invalid, ""}, {"12AB", Parsed::Invalid, ""}, {"-", Parsed::Invalid, ""},
        {"123456789012345678", Parsed::Ok, "123456789012345678"}, {".5", Parsed::Ok, "0.5"},
    };
    for (const Case& c : cases) {
        double d = 0;
        std::string decimal;
        // The text is sorted into Ok, Blank or Invalid, and on Ok the decimal text comes back
        // normalized: "1,50" gives "1.5". A thousands point together with a decimal comma, as in
        // "1.234,56", is refused.
        EXPECT_EQ(parseNumberText(c.text, d, &decimal), c.result) << c.text;
        if (c.result == Parsed::Ok) {
            EXPECT_EQ(decimal, c.decimal) << c.text;
        }
    }
    struct DateCase { const char* text; Parsed result; Date date; };
    // Accepted forms are dd/mm/yyyy, yyyymmdd and yyyy-mm-dd with two-digit day and month; 29/02
    // of a non-leap year is Invalid.
    const DateCase dates[] = {
        {"29/02/2024", Parsed::Ok, {2024, 2, 29}}, {"20240229", Parsed::Ok, {2024, 2, 29}},
        {"2024-02-29", Parsed::Ok, {2024, 2, 29}}, {"29/02/2023", Parsed::Invalid, {}},
        {"  ", Parsed::Blank, {}}, {"1/2/2024", Parsed::Invalid, {}},
    };
    for (const DateCase& c : dates) {
        Date d;
        EXPECT_EQ(parseDateText(c.text, d), c.result) << c.text;
        if (c.result == Parsed::Ok) {
            EXPECT_EQ(d, c.date) << c.text;
        }
    }
    // The last date a field can hold maps exactly to kLastJulianDay.
    EXPECT_EQ(julianDay(9999, 12, 31), kLastJulianDay);
}

// Numbers as fields store them: each form read to the kind and value the general reader gives
// (integers exact, decimals as from_chars reads them), whichever path reads it.
TEST(FieldCodec, StoredNumbersReadAsTheirKindAndValue)
{
    // `integer` is for values a double literal cannot hold exactly; otherwise the integer is taken
    // from `value`.
    struct Case { const char* raw; Parsed result; FieldValue::Kind kind; double value; int64_t integer = 0; };
    using K = FieldValue::Kind;
    // Text without a decimal point or exponent reads as Integer and anything else as Real; blank
    // is Blank, and a second point, an inner sign or a lone "." or "-" is Invalid.
    const Case cases[] = {
        {"     1234.56", Parsed::Ok, K::Real, 1234.56}, {"       -0.50", Parsed::Ok, K::Real, -0.5},
        {"        -0.00", Parsed::Ok, K::Real, 0}, {"          42", Parsed::Ok, K::Integer, 42},
        {"         -42", Parsed::Ok, K::Integer, -42}, {"   5.", Parsed::Ok, K::Real, 5},
        {"   .25", Parsed::Ok, K::Real, 0.25}, {"  -.25", Parsed::Ok, K::Real, -0.25},
        {"+7", Parsed::Ok, K::Integer, 7}, {"12  ", Parsed::Ok, K::Integer, 12}, {"\t12", Parsed::Ok, K::Integer, 12},
        {"123456789012345678", Parsed::Ok, K::Integer, 0, 123456789012345678},
        {"1234567890123.45", Parsed::Ok, K::Real, 1234567890123.45},
        {"1.2345678901234567", Parsed::Ok, K::Real, 1.2345678901234567},   // more digits than a plain read keeps exact
        {"     1e3", Parsed::Ok, K::Real, 1000}, {"            ", Parsed::Blank, K::Null, 0},
        {"  12.3.4", Parsed::Invalid, K::Null, 0}, {"   1-2", Parsed::Invalid, K::Null, 0},
        {"   -", Parsed::Invalid, K::Null, 0}, {"  .", Parsed::Invalid, K::Null, 0}, {" 1 2", Parsed::Invalid, K::Null, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.raw + "]");
        FieldValue v;
        ASSERT_EQ(decodeStoredNumber(c.raw, v), c.result);
        if (c.result != Parsed::Ok) continue;
        EXPECT_EQ(v.kind, c.kind);
        if (c.kind == K::Integer) {
            EXPECT_EQ(v.integer, c.integer != 0 ? c.integer : int64_t(c.value));
        } else {
            EXPECT_EQ(v.real, c.value);
            // A stored "-0.00" must not come back as a negative zero.
            EXPECT_FALSE(std::signbit(v.real) && v.real == 0);   // never a negative zero
        }
    }
}

} // namespace
