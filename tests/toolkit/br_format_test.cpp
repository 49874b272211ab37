// The Brazilian notation of values: formatting money, unit values, quantities, percentages and
// dates, and reading numbers typed with a decimal comma and thousands points.
#include <gtest/gtest.h>

#include <QDate>

#include <cmath>

#include "toolkit/br_format.h"

using namespace korvan::toolkit;

namespace {

// One formatting case: a formatter from double to text, its input, and the expected UTF-8 text.
// The wrappers below fit formatters that need extra arguments into this one signature.
struct FromNumber {
    const char* what;
    QString (*format)(double);
    double value;
    const char* shown;
};

// Each wrapper fixes the decimals argument. money and percent keep their defaults, which the cases
// show as two decimals.
QString money(double v) { return formatMoney(v); }
QString unit6(double v) { return formatUnitValue(v, 6); }
QString unit2(double v) { return formatUnitValue(v, 2); }
QString quantity4(double v) { return formatQuantity(v, 4); }
QString percent(double v) { return formatPercent(v); }
QString percent4(double v) { return formatPercent(v, 4); }

TEST(BrFormat, NumbersAsTheUserReadsThem)
{
    // The cases trace rounding. 0.125 gives R$ 0,13 because halves round up. -0.001 rounds to zero
    // and loses its minus. 999.995 carries to 1.000,00, so a thousands point appears. unitValue(6)
    // shows at least two and at most six decimals: 1.23456 keeps five, and 0.12345678 rounds to
    // 0,123457.
    const FromNumber cases[] = {
        {"money", money, 2490, "R$ 2.490,00"},
        {"money, cents", money, 27.9, "R$ 27,90"},
        {"money, rounded half up", money, 0.125, "R$ 0,13"},
        {"money, millions", money, 1234567.891, "R$ 1.234.567,89"},
        {"money, negative", money, -2490.5, "-R$ 2.490,50"},
        {"money, negative rounding to zero", money, -0.001, "R$ 0,00"},
        {"money, rounding carries into thousands", money, 999.995, "R$ 1.000,00"},
        {"unit value, whole", unit6, 2490, "2.490,00"},
        {"unit value, one decimal", unit6, 27.9, "27,90"},
        {"unit value, needs five", unit6, 1.23456, "1,23456"},
        {"unit value, past the stored decimals", unit6, 0.12345678, "0,123457"},
        {"unit value, stored with two", unit2, 3490.456, "3.490,46"},
        {"quantity, no currency", quantity4, 1234.5, "1.234,50"},
        {"quantity, four decimals", quantity4, 0.0125, "0,0125"},
        {"quantity, negative", quantity4, -3, "-3,00"},
        {"percent", percent, 18, "18,00%"},
        {"percent, one decimal", percent, 7.6, "7,60%"},
        {"percent, rounded", percent, 1.655, "1,66%"},
        {"percent, stored with four", percent4, 0.5625, "0,5625%"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels any failure with the case's description.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.format(c.value), QString::fromUtf8(c.shown));
    }
    // A NaN amount formats as an empty QString.
    EXPECT_EQ(formatMoney(std::nan("")), QString());
}

// Like FromNumber, but the input is stored text. The "beyond a double's digits" case expects all
// twenty digits back, which a double could not carry.
struct FromText {
    const char* what;
    QString (*format)(std::string_view);
    const char* stored;
    const char* shown;
};

TEST(BrFormat, StoredDecimalTextExactly)
{
    // Leading blanks and zeros are dropped, and -.5 gains its leading zero. ,895 rounds half up to
    // ,90 with every integer digit kept. Text that is not a number, or is empty, comes back
    // unchanged. YYYYMMDD and ISO dates become DD/MM/YYYY, and an all-blank date becomes empty.
    const FromText cases[] = {
        {"money from a field", [](std::string_view s) { return formatMoney(s); }, "   2490.00", "R$ 2.490,00"},
        {"unit value from N(15,6)", [](std::string_view s) { return formatUnitValue(s, 6); }, "2490.000000", "2.490,00"},
        {"beyond a double's digits", [](std::string_view s) { return formatMoney(s); }, "12345678901234567.895",
         "R$ 12.345.678.901.234.567,90"},
        {"no leading digit", [](std::string_view s) { return formatQuantity(s, 3); }, "-.5", "-0,50"},
        {"leading zeros", [](std::string_view s) { return formatPercent(s); }, "0018.0", "18,00%"},
        {"not a number: as it came", [](std::string_view s) { return formatMoney(s); }, "n/d", "n/d"},
        {"blank: as it came", [](std::string_view s) { return formatMoney(s); }, "", ""},
        {"DBF date", [](std::string_view s) { return formatDate(s); }, "20240305", "05/03/2024"},
        {"ISO date", [](std::string_view s) { return formatDate(s); }, "2024-12-31", "31/12/2024"},
        {"date already shown", [](std::string_view s) { return formatDate(s); }, "01/02/2023", "01/02/2023"},
        {"blank date", [](std::string_view s) { return formatDate(s); }, "        ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.format(c.stored), QString::fromUtf8(c.shown));
    }
    // The QDate overload gives the same form, and a null QDate gives an empty string.
    EXPECT_EQ(formatDate(QDate(2024, 3, 5)), QStringLiteral("05/03/2024"));
    EXPECT_EQ(formatDate(QDate()), QString());
}

struct InFormat {
    const char* what;
    DisplayFormat format;
    const char* stored;
    const char* shown;
};

// The description a grid column or a field carries, over the values the store gives.
TEST(BrFormat, ValuesInTheirColumnsFormat)
{
    // plain returns the stored text with its blanks. The other formats return empty for blank text
    // and return the text unchanged when it is not a number.
    const InFormat cases[] = {
        {"money", DisplayFormat::money(), "2490.00", "R$ 2.490,00"},
        {"money, negative", DisplayFormat::money(), "-3.5", "-R$ 3,50"},
        {"unit value N(18,6)", DisplayFormat::unitValue(6), "2490.000000", "2.490,00"},
        {"unit value, six needed", DisplayFormat::unitValue(6), "12345.678901", "12.345,678901"},
        {"quantity: no currency sign", DisplayFormat::quantity(2), "1500.00", "1.500,00"},
        {"quantity N(15,4)", DisplayFormat::quantity(4), "0.0125", "0,0125"},
        {"percent", DisplayFormat::percent(), "18", "18,00%"},
        {"percent N(15,4)", DisplayFormat::percent(4), "41.6667", "41,6667%"},
        {"date as the store gives it", DisplayFormat::date(), "05/03/2024", "05/03/2024"},
        {"date as DBF keeps it", DisplayFormat::date(), "20240305", "05/03/2024"},
        {"plain: a code as stored", DisplayFormat::plain(), "1556", "1556"},
        {"plain keeps its blanks", DisplayFormat::plain(), "    17", "    17"},
        {"blank money", DisplayFormat::money(), "   ", ""},
        {"blank quantity", DisplayFormat::quantity(3), "", ""},
        {"blank date", DisplayFormat::date(), "", ""},
        {"not a number", DisplayFormat::money(), "n/d", "n/d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(formatValue(c.stored, c.format), QString::fromUtf8(c.shown));
    }
    // formatValue also takes a double directly.
    EXPECT_EQ(formatValue(2490.0, DisplayFormat::money()), QStringLiteral("R$ 2.490,00"));
    EXPECT_EQ(formatValue(1234.5, DisplayFormat::quantity(4)), QStringLiteral("1.234,50"));

    // The same formats as a spreadsheet writes them, so an export reads as the grid does.
    EXPECT_EQ(spreadsheetFormat(DisplayFormat::money()), "\"R$ \"#,##0.00;-\"R$ \"#,##0.00");
    // Two required decimals and four optional ones, matching the two-to-six range shown on screen.
    EXPECT_EQ(spreadsheetFormat(DisplayFormat::unitValue(6)), "#,##0.00####");
    EXPECT_EQ(spreadsheetFormat(DisplayFormat::quantity(2)), "#,##0.00");
    EXPECT_EQ(spreadsheetFormat(DisplayFormat::percent()), "#,##0.00\"%\"");
    EXPECT_EQ(spreadsheetFormat(DisplayFormat::date()), "dd/mm/yyyy");
    // plain has no spreadsheet format, so the result is an empty string.
    EXPECT_EQ(spreadsheetFormat(DisplayFormat::plain()), "");
}

// decimal is the canonical text parseDecimal must return: digits with a point, and a minus sign
// only when the number is negative.
struct Typed {
    const char* text;
    const char* decimal;   // nullptr: refused
};

TEST(BrFormat, NumbersTypedWithDecimalCommaAndThousandsPoints)
{
    // A point is only ever a thousands point: after a first group of one to three digits, each
    // group must have exactly three. The comma is the single decimal mark and may have nothing on
    // one side. A currency sign, a percent sign and outer blanks are dropped, but inner blanks and
    // exponents are refused.
    const Typed cases[] = {
        {"1.234,5", "1234.5"},
        {"1234,50", "1234.50"},
        {"1.556", "1556"},
        {"1.234.567,89", "1234567.89"},
        {"  42 ", "42"},
        {"-1.234", "-1234"},
        {"+7,6", "7.6"},
        {",5", "0.5"},
        {"12,", "12"},
        {"R$ 2.490,00", "2490.00"},
        {"-R$ 2,00", "-2.00"},
        {"R$ -2,00", "-2.00"},
        {"18,00%", "18.00"},
        {"0", "0"},
        {"27.9", nullptr},          // a point is a thousands point: groups of three only
        {"1234.5", nullptr},
        {"12.34,5", nullptr},
        {"1.2345", nullptr},
        {".556", nullptr},
        {"1,2,3", nullptr},
        {"1 234", nullptr},
        {"abc", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"-", nullptr},
        {"R$", nullptr},
        {"1e5", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = parseDecimal(QString::fromUtf8(c.text));
        if (!c.decimal) {
            EXPECT_FALSE(d.has_value()) << *d;
            // parseNumber must refuse everything parseDecimal refuses.
            EXPECT_FALSE(parseNumber(QString::fromUtf8(c.text)).has_value());
            continue;
        }
        ASSERT_TRUE(d.has_value());
        // parseDecimal keeps the typed decimals, so "1234,50" gives "1234.50". parseNumber must
        // match stod of that same text.
        EXPECT_EQ(*d, c.decimal);
        const auto n = parseNumber(QString::fromUtf8(c.text));
        ASSERT_TRUE(n.has_value());
        EXPECT_DOUBLE_EQ(*n, std::stod(c.decimal));
    }
}

struct TypedInteger {
    const char* text;
    // nullopt marks text that parseInteger refuses.
    std::optional<int64_t> value;
};

TEST(BrFormat, WholeNumbersTyped)
{
    // Points are thousands points here too, so "15.56" is refused. A comma part is accepted only
    // when it is all zeros. Eighteen nines are accepted, but a 1 followed by eighteen zeros has
    // nineteen digits and is refused.
    const TypedInteger cases[] = {
        {"1.556", 1556},                  // a CFOP as shown
        {"1556", 1556},                   // and without its point
        {"5.102", 5102},
        {"0042", 42},
        {"-12", -12},
        {"3,00", 3},                      // zero decimals are still whole
        {"3,5", std::nullopt},
        {"15.56", std::nullopt},
        {"999.999.999.999.999.999", 999999999999999999},
        {"1.000.000.000.000.000.000", std::nullopt},   // past 18 digits
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseInteger(QString::fromUtf8(c.text)), c.value);
    }
}

// Formatting and then parsing must give the value back. Money is given v already rounded to cents
// because it shows two decimals. Unit value at six decimals and percent at four hold every value
// here exactly.
TEST(BrFormat, WhatIsShownReadsBackAsTheSameNumber)
{
    for (double v : {0.0, 0.01, 27.9, 1234.5, 2490.0, -98765.4321, 1234567.89}) {
        SCOPED_TRACE(v);
        EXPECT_DOUBLE_EQ(*parseNumber(formatMoney(std::round(v * 100) / 100)), std::round(v * 100) / 100);
        EXPECT_DOUBLE_EQ(*parseNumber(formatUnitValue(v, 6)), v);
        EXPECT_DOUBLE_EQ(*parseNumber(formatPercent(v, 4)), v);
    }
}

} // namespace
