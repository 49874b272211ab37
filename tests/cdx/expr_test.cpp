// xBase expressions over raw records: values, operators, functions, key padding, and errors that
// name what is wrong.
#include <gtest/gtest.h>

#include <cstring>

#include "store/expr.h"
#include "store/key_encoding.h"

using namespace korvan::store;

namespace {

// CODE C6, NAME C10, PRICE N10.2, DAY D, OK L
TableSchema schema()
{
    TableSchema s;
    s.tableName = "T.DBF";
    // Offsets start at 1 because byte 0 of each record is the deletion flag that record() writes.
    // The fields then follow with no gaps: CODE at 1, NAME at 7, PRICE at 17, DAY at 27 and OK at
    // 35.
    int off = 1;
    auto add = [&](const char* n, char t, int w, int d) {
        FieldDesc f;
        f.name = n;
        f.type = t;
        f.width = w;
        f.decimals = d;
        f.offset = off;
        off += w;
        s.fields.push_back(f);
    };
    add("CODE", 'C', 6, 0);
    add("NAME", 'C', 10, 0);
    add("PRICE", 'N', 10, 2);
    add("DAY", 'D', 8, 0);
    add("OK", 'L', 1, 0);
    // The record length is 36: the flag byte plus 6+10+10+8+1.
    s.recordLength = off;
    return s;
}

// Builds a raw record image laid out as schema() describes. The flag byte is '*' when del is set,
// character fields are left-aligned and padded with blanks, and the price is right-aligned in its
// 10 columns.
std::string record(const char* code, const char* name, const char* price, const char* day, char ok, bool del = false)
{
    std::string r(1, del ? '*' : ' ');
    // resize pads with blanks or cuts the value, so each field takes exactly its width.
    auto put = [&](const char* v, size_t w) {
        std::string f(v);
        f.resize(w, ' ');
        r += f;
    };
    put(code, 6);
    put(name, 10);
    std::string p(price);
    // The number is right-justified as numeric fields are stored, e.g. "-1234.5" gets three
    // leading blanks.
    r += std::string(10 - p.size(), ' ') + p;
    // An empty day becomes 8 blanks, which the tests below read as the empty date.
    put(day, 8);
    r += ok;
    return r;
}

// The shared record: CODE "  42" padded to "  42  ", a NAME holding a byte outside ASCII, a
// leap-day date and OK set to 'T'.
const std::string kRec = record("  42", "Caf\xe9 bom", "-1234.5", "20240229", 'T');

// Compiles expr against a fresh schema and evaluates it over rec as record number recno. A
// non-character result is reported, but its text is still returned.
std::string text(const std::string& expr, const std::string& rec = kRec, uint32_t recno = 7)
{
    Expression e(expr, schema());
    Value v = e.evaluate(reinterpret_cast<const uint8_t*>(rec.data()), recno);
    EXPECT_EQ(v.kind, Value::Kind::Char) << expr;
    return v.text;
}

// Always uses kRec as record 7, which the RECNO() check below relies on.
double number(const std::string& expr)
{
    Expression e(expr, schema());
    Value v = e.evaluate(reinterpret_cast<const uint8_t*>(kRec.data()), 7);
    EXPECT_EQ(v.kind, Value::Kind::Number) << expr;
    return v.number;
}

// isTrue wants a logical expression; the last test shows it throws ExprError for a character one.
bool truth(const std::string& expr, const std::string& rec = kRec)
{
    Expression e(expr, schema());
    return e.isTrue(reinterpret_cast<const uint8_t*>(rec.data()), 7);
}

TEST(Expression, TextFunctions)
{
    struct {
        const char* expr;
        const char* want;
    } cases[] = {
        {"code", "  42  "},
        {"Code+NAME", "  42  Caf\xe9 bom  "},
        {"T->CODE", "  42  "},
        {"UPPER(name)", "CAF\xe9 BOM  "},      // ASCII letters only, as the ERP's engine
        {"lower('ABC')", "abc"},
        {"SUBSTR(NAME,2,3)", "af\xe9"},
        {"SUBS(NAME,5)", " bom  "},            // four-letter abbreviation
        {"SUBSTR(NAME,20,2)", ""},
        {"LEFT(NAME,3)+RIGHT(NAME,4)", "Cafom  "},
        {"TRIM(CODE)+'|'", "  42|"},
        {"RTRIM(CODE)+LTRIM(CODE)+ALLTRIM(CODE)", "  4242  42"},
        {"PADL(ALLTRIM(CODE),5,'0')", "00042"},
        {"PADR('ab',4)+'|'", "ab  |"},
        {"STR(PRICE,12,2)", "    -1234.50"},
        {"STR(PRICE)", "     -1235"},
        {"STR(2.675,5,2)", " 2.68"},
        {"STR(123456,3)", "***"},
        {"STR(PRICE,7,2)", "-1234.5"},       // fewer decimals when it does not fit
        {"DTOS(DAY)", "20240229"},
        {"DTOC(DAY)", "29/02/2024"},
        {"DTOS({^2023-01-05})", "20230105"},
        {"DTOS({})", "        "},
        {"CODE-'x'", "  42x  "},
        {"IIF(OK,'S','N')", "S"},
        {"[a]+\"b\"", "ab"},
    };
    // Each case compiles and evaluates on its own.
    for (const auto& c : cases)
        EXPECT_EQ(text(c.expr), c.want) << c.expr;
}

TEST(Expression, NumbersDatesAndLogic)
{
    EXPECT_DOUBLE_EQ(number("PRICE"), -1234.5);
    EXPECT_DOUBLE_EQ(number("VAL('  12.5xyz')"), 12.5);
    // VAL reads "  42" as 42, so 42*2+1 gives 85.
    EXPECT_DOUBLE_EQ(number("VAL(CODE)*2+1"), 85);
    EXPECT_DOUBLE_EQ(number("RECNO()"), 7);
    // Subtracting two dates gives the days between them: 29 February minus 1 February is 28.
    EXPECT_DOUBLE_EQ(number("DAY-{^2024-02-01}"), 28);
    EXPECT_DOUBLE_EQ(number("-(3-5)"), 2);

    EXPECT_TRUE(truth("NAME='Caf'"));            // "=" compares over the right side's length
    EXPECT_FALSE(truth("NAME=='Caf'"));
    EXPECT_TRUE(truth("'Caf' $ NAME"));
    EXPECT_TRUE(truth("CODE <> '42' .AND. .NOT. DELETED()"));
    EXPECT_TRUE(truth("PRICE < 0 .OR. 1/0 = 0"));
    EXPECT_TRUE(truth("DAY > {29/02/2020} and OK"));
    // Holds whichever way "!" and "=" group: OK is true, so both (!OK)=.F. and !(OK=.F.) are true.
    EXPECT_TRUE(truth("!OK = .F."));
    EXPECT_TRUE(truth("DELETED()", record("1", "x", "0", "", ' ', true)));
    EXPECT_FALSE(truth("OK", record("1", "x", "0", "", ' ')));
    // Blank numbers and dates read as zero and the empty date.
    EXPECT_TRUE(truth("PRICE = 0 .AND. DTOS(DAY) = '        '", record("1", "x", "", "", ' ')));
}

TEST(Expression, KeysArePaddedOrCutToTheKeyLength)
{
    // The declared width counts CODE's full 6 columns plus NAME's 10. TRIM then leaves a 14-byte
    // value, which appendKey pads to 16 with two blanks.
    Expression e("TRIM(CODE)+NAME", schema());
    EXPECT_EQ(e.type(), 'C');
    EXPECT_EQ(e.width(), 16);
    std::string k;
    e.appendKey(reinterpret_cast<const uint8_t*>(kRec.data()), 1, 16, k);
    EXPECT_EQ(k, std::string("  42Caf\xe9 bom    ", 16));
    k.clear();
    // A key length of 5 cuts the same value down to "  42C".
    e.appendKey(reinterpret_cast<const uint8_t*>(kRec.data()), 1, 5, k);
    EXPECT_EQ(k, "  42C");

    Expression n("PRICE", schema());
    EXPECT_EQ(n.type(), 'N');
    k.clear();
    // A numeric key takes 8 bytes whatever the field's width, matches appendNumberKey's encoding
    // and decodes back to the value.
    n.appendKey(reinterpret_cast<const uint8_t*>(kRec.data()), 1, 8, k);
    std::string want;
    appendNumberKey(-1234.5, want);
    EXPECT_EQ(k, want);
    EXPECT_DOUBLE_EQ(decodeNumberKey(reinterpret_cast<const uint8_t*>(k.data())), -1234.5);

    EXPECT_EQ(Expression("SUBSTR(NAME,3,4)", schema()).width(), 4);
    // The widths add up: 12 from STR plus 6 from CODE gives 18. On the next line, DTOS's 8 plus
    // IIF, which takes the wider of CODE (6) and NAME (10), also gives 18.
    EXPECT_EQ(Expression("STR(PRICE,12,2)+CODE", schema()).width(), 18);
    EXPECT_EQ(Expression("DTOS(DAY)+IIF(OK,CODE,NAME)", schema()).width(), 18);
    EXPECT_EQ(Expression("code+name", schema()).joinedFields(), (std::vector<int>{0, 1}));
    // Wrapping a field in a function means the expression is no longer a plain join of fields, so
    // no field indexes are reported.
    EXPECT_TRUE(Expression("UPPER(code)+name", schema()).joinedFields().empty());
}

TEST(KeyEncoding, NumbersAndDatesOrderAsBytes)
{
    // The values are in ascending order; each 8-byte key must compare greater than the one before
    // it as a string.
    const double values[] = {-1e300, -1234.5, -1, -0.001, 0, 1e-9, 0.5, 1, 2, 1234.5, 1e300};
    std::string prev;
    for (double v : values) {
        std::string k;
        appendNumberKey(v, k);
        ASSERT_EQ(k.size(), 8u);
        if (!prev.empty()) {
            EXPECT_LT(prev, k) << v;
        }
        prev = k;
    }
    std::string zero, negZero;
    appendNumberKey(0.0, zero);
    appendNumberKey(-0.0, negZero);
    // Positive and negative zero must get the same key.
    EXPECT_EQ(zero, negZero);
    EXPECT_EQ(keyText(encodeKey(Value::date(julianDay(2024, 2, 29)), 'D', 8), 'D'), "20240229");
    EXPECT_EQ(keyText(encodeKey(Value::date(0), 'D', 8), 'D'), "");
    EXPECT_EQ(keyText(encodeKey(Value::num(-12.25), 'N', 8), 'N'), "-12.25");
    EXPECT_EQ(encodeKey(Value::boolean(true), 'L', 1), "T");
    // Encoding a number as a character key is refused.
    EXPECT_THROW(encodeKey(Value::num(1), 'C', 4), StoreError);
}

TEST(Expression, ErrorsNameTheCulprit)
{
    struct {
        const char* expr;
        const char* mentions;
    } cases[] = {
        {"SOUNDEX(NAME)", "SOUNDEX"},
        {"NOPE+CODE", "NOPE"},
        {"CODE+PRICE", "+"},
        {"UPPER(PRICE)", "UPPER"},
        {"SUBSTR(NAME)", "SUBSTR"},
        {"(CODE", ")"},
        {"CODE 'x'", "x"},
        {"'abc", "Texto"},
        {"{31/02/2020}", "Data"},
        {"", "vazia"},
    };
    // Each expression must fail to compile with a message that contains the listed piece.
    for (const auto& c : cases) {
        try {
            Expression e(c.expr, schema());
            ADD_FAILURE() << c.expr << " compiled";
        } catch (const ExprError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.expr << ": " << e.what();
        }
    }
    // CODE compiles, but as a character value it cannot be tested for truth.
    EXPECT_THROW(Expression("CODE", schema()).isTrue(reinterpret_cast<const uint8_t*>(kRec.data()), 1), ExprError);
}

} // namespace
